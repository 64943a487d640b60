import type { Translate } from "../i18n";
import { h, uid } from "./dom";
import { activeTools, commandRunner, editorToolbar, worksOnSource } from "./editor_toolbar";
import { formatSource, markupOf, showSafely } from "./formatted_view";
import { markupStatus, type MarkupCheck } from "./markup_status";
import { imagesSwitch, previewFrame } from "./preview";

export type { MarkupCheck } from "./markup_status";

/** An editor for one markup field: formatted editing or the HTML source, and a live preview. */
export interface HtmlEditor {
  row: HTMLElement;
  /** The text as edited (not yet normalised for the server). */
  value(): string;
  setValue(html: string): void;
  setError(text?: string): void;
  focus(): void;
}

/** The two views of a field's text, each labelled by the field and described by its error. */
function editingViews(id: string, labelId: string, errorId: string) {
  const described = { "aria-labelledby": labelId, "aria-describedby": errorId };
  const editable = h("div", {
    id,
    class: "rich",
    contenteditable: "true",
    role: "textbox",
    "aria-multiline": "true",
    spellcheck: "true",
    ...described,
  });
  const source = h("textarea", {
    id: `${id}-source`,
    class: "source",
    rows: 8,
    spellcheck: "false",
    hidden: true,
    ...described,
  });
  return { editable, source };
}

/** Builds the editor for a field labelled `label`, starting with `initial`. With `check`, the
 *  text is checked while it is edited and a refusal is shown with its place. */
export function htmlEditor(options: {
  label: string;
  initial: string;
  t: Translate;
  lang: string;
  onInput(): void;
  check?: MarkupCheck;
}): HtmlEditor {
  const { t } = options;
  const id = uid("html");
  const labelId = `${id}-label`;
  const errorId = `${id}-error`;
  // The text as edited, whichever view edits it; the other views follow it.
  let value = options.initial;
  let sourceMode = false;
  let images = false;

  const { editable, source } = editingViews(id, labelId, errorId);
  const preview = previewFrame(t("editor.preview_of", { field: options.label }), options.lang);
  const note = h("p", { class: "field-hint", hidden: true }, t("editor.unsafe_shown_as_source"));
  const error = h("p", { class: "field-error", id: errorId, hidden: true });
  const status = markupStatus({
    t,
    check: options.check,
    current: () => value,
    onShowPlace(text, index) {
      setSourceMode(true);
      // The place is in the text as it would be sent; the source shows that text, which means
      // the same to a browser.
      if (source.value !== text) {
        source.value = text;
        changed(text);
      }
      source.focus();
      source.setSelectionRange(index, Math.min(index + 1, text.length));
    },
  });
  const runCommand = commandRunner(editable, t, () => row.isConnected);
  const toolbar = editorToolbar({
    t,
    label: options.label,
    controls: id,
    onCommand(command) {
      if (worksOnSource(command.key)) {
        history(command.command);
        return;
      }
      void runCommand(command).then((done) => {
        if (done) changed(markupOf(editable));
        showActive();
      });
    },
    onToggleSource: () => setSourceMode(!sourceMode),
  });

  /** Undoes or redoes in the view being edited, on that view's own history. */
  function history(command: string): void {
    const view = sourceMode ? source : editable;
    view.focus();
    // Both views keep the browser's history; execCommand reaches it for the focused one.
    document.execCommand(command);
    changed(sourceMode ? source.value : markupOf(editable));
    showActive();
  }

  function showActive(): void {
    toolbar.showActive(
      sourceMode ? new Set() : activeTools(document.getSelection()?.anchorNode ?? null, editable),
    );
  }

  function changed(next: string): void {
    value = next;
    preview.show(value);
    options.onInput();
    status.changed();
  }

  function setSourceMode(on: boolean): void {
    sourceMode = on;
    toolbar.setSourceMode(on);
    if (on) {
      // Laid out a block a line; the field's text changes only when the source is edited.
      source.value = formatSource(value);
    } else {
      note.hidden = !showSafely(editable, value, images);
    }
    source.hidden = !on;
    editable.hidden = on;
  }

  editable.addEventListener("input", () => changed(markupOf(editable)));
  source.addEventListener("input", () => changed(source.value));
  // The toolbar follows the caret while it is in the formatted view.
  const followCaret = () => {
    if (!row.isConnected) {
      document.removeEventListener("selectionchange", followCaret);
      return;
    }
    if (editable.contains(document.getSelection()?.anchorNode ?? null)) showActive();
  };
  document.addEventListener("selectionchange", followCaret);
  for (const view of [editable, source] as HTMLElement[]) {
    view.addEventListener("keydown", (event: KeyboardEvent) => {
      // Ctrl+Z undoes in both views as browsers do; Ctrl+Y redoes on every system, not only
      // where the browser binds it.
      if (
        (event.ctrlKey || event.metaKey) &&
        !event.altKey &&
        !event.shiftKey &&
        event.key.toLowerCase() === "y"
      ) {
        event.preventDefault();
        history("redo");
      }
    });
  }

  const previewHead = h(
    "div",
    { class: "pane-head" },
    h("span", { class: "pane-label", "aria-hidden": "true" }, t("editor.preview")),
    imagesSwitch(t, (on) => {
      images = on;
      // The formatted view shows them too; its text stays as it is.
      if (!sourceMode) showSafely(editable, value, images);
      preview.showImages(on);
    }),
  );
  const row = h(
    "div",
    { class: "field html-field" },
    h("span", { class: "label", id: labelId }, options.label),
    toolbar.element,
    h(
      "div",
      { class: "html-panes" },
      h("div", { class: "pane" }, editable, source, note),
      h("div", { class: "pane" }, previewHead, preview.frame),
    ),
    status.element,
    error,
  );

  function setValue(html: string): void {
    value = html;
    if (sourceMode) source.value = html;
    else if (showSafely(editable, html, images)) {
      // What the formatted view cannot show safely is kept by editing the source instead.
      setSourceMode(true);
      note.hidden = false;
    } else {
      note.hidden = true;
    }
    preview.show(html);
    status.changed();
  }
  setValue(options.initial);

  return {
    row,
    value: () => value,
    setValue,
    setError(text) {
      error.textContent = text ?? "";
      error.hidden = !text;
      row.classList.toggle("invalid", Boolean(text));
      for (const el of [editable, source]) {
        if (text) el.setAttribute("aria-invalid", "true");
        else el.removeAttribute("aria-invalid");
      }
    },
    focus: () => (sourceMode ? source : editable).focus(),
  };
}
