import type { Translate } from "../i18n";
import { h, uid } from "./dom";
import { activeTools, commandRunner, editorToolbar, worksOnSource } from "./editor_toolbar";
import { formatSource, markupOf, showSafely } from "./formatted_view";
import { markupStatus, type MarkupCheck } from "./markup_status";
import { imagesSwitch, previewFrame } from "./preview";
import { tabList } from "./tabs";

export type { MarkupCheck } from "./markup_status";

/** The views of a markup field, one shown at a time: formatted editing, the HTML source and the
 *  preview. */
type HtmlView = "edit" | "source" | "preview";

/** An editor for one markup field: formatted editing, the HTML source and a live preview, one
 *  at a time. */
export interface HtmlEditor {
  row: HTMLElement;
  /** The text as edited (not yet normalised for the server). */
  value(): string;
  setValue(html: string): void;
  setError(text?: string): void;
  focus(): void;
}

/** The two views of a field's text, each labelled by the field and described by its error
 *  (and its counter, when it has one). */
function editingViews(id: string, labelId: string, describedBy: string) {
  const described = { "aria-labelledby": labelId, "aria-describedby": describedBy };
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
    ...described,
  });
  return { editable, source };
}

/** Builds the editor for a field labelled `label`, starting with `initial`. With `check`, the
 *  text is checked while it is edited and a refusal is shown with its place. The view chosen
 *  is remembered under `memory` while the page is open. */
export function htmlEditor(options: {
  label: string;
  initial: string;
  t: Translate;
  lang: string;
  onInput(): void;
  check?: MarkupCheck;
  memory?: string;
  /** Shown below the text and read with it, such as a count against a limit; it needs an id. */
  counter?: HTMLElement;
}): HtmlEditor {
  const { t } = options;
  const id = uid("html");
  const labelId = `${id}-label`;
  const errorId = `${id}-error`;
  // The text as edited, whichever view edits it; the other views follow it.
  let value = options.initial;
  let view: HtmlView = "edit";
  // The editing view last shown, where the focus goes back to from the preview.
  let editingView: Exclude<HtmlView, "preview"> = "edit";
  // Whether the formatted view or the source still shows an older text than `value`: each is
  // filled again only when shown, so that moving between the views keeps its undo history.
  let formattedBehind = false;
  let sourceBehind = true;
  let images = false;

  const counter = options.counter ?? null;
  const { editable, source } = editingViews(
    id,
    labelId,
    [counter?.id ?? "", errorId].filter(Boolean).join(" "),
  );
  const preview = previewFrame(t("editor.preview_of", { field: options.label }), options.lang);
  const note = h("p", { class: "field-hint", hidden: true }, t("editor.unsafe_shown_as_source"));
  const error = h("p", { class: "field-error", id: errorId, hidden: true });
  const status = markupStatus({
    t,
    check: options.check,
    current: () => value,
    onShowPlace(text, index) {
      views.select("source");
      // The place is in the text as it would be sent; the source shows that text, which means
      // the same to a browser.
      if (source.value !== text) {
        source.value = text;
        changed(text, "source");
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
        if (done) changed(markupOf(editable), "edit");
        showActive();
      });
    },
  });

  /** Undoes or redoes in the view being edited, on that view's own history. */
  function history(command: string): void {
    const inSource = view === "source";
    (inSource ? source : editable).focus();
    // Both views keep the browser's history; execCommand reaches it for the focused one.
    document.execCommand(command);
    changed(inSource ? source.value : markupOf(editable), inSource ? "source" : "edit");
    showActive();
  }

  function showActive(): void {
    toolbar.showActive(
      view === "source" ? new Set() : activeTools(document.getSelection()?.anchorNode ?? null, editable),
    );
  }

  /** The text was edited in `by`; the other views follow. */
  function changed(next: string, by: Exclude<HtmlView, "preview">): void {
    value = next;
    if (by === "edit") sourceBehind = true;
    else formattedBehind = true;
    preview.show(value);
    options.onInput();
    status.changed();
  }

  /** Shows `next`, filling it with the text first when it shows an older one. */
  function showView(next: HtmlView): void {
    view = next;
    if (next === "source") {
      editingView = "source";
      if (sourceBehind) {
        // Laid out a block a line; the field's text changes only when the source is edited.
        source.value = formatSource(value);
        sourceBehind = false;
      }
      sourcePanel.prepend(toolbar.element);
    } else if (next === "edit") {
      editingView = "edit";
      if (formattedBehind) {
        note.hidden = !showSafely(editable, value, images);
        formattedBehind = false;
      }
      editPanel.prepend(toolbar.element);
    }
    toolbar.setSourceMode(next === "source");
  }

  editable.addEventListener("input", () => changed(markupOf(editable), "edit"));
  source.addEventListener("input", () => changed(source.value, "source"));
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

  const editPanel = h("div", { class: "view" }, editable);
  const sourcePanel = h("div", { class: "view" }, source);
  const previewPanel = h(
    "div",
    { class: "view" },
    h(
      "div",
      { class: "view-head" },
      imagesSwitch(t, (on) => {
        images = on;
        // The formatted view shows them too; its text stays as it is. Shown later, it is
        // filled again anyway.
        if (!formattedBehind) showSafely(editable, value, images);
        preview.showImages(on);
      }),
    ),
    preview.frame,
  );
  const views = tabList<HtmlView>({
    label: t("editor.views", { field: options.label }),
    tabs: [
      { key: "edit", label: t("editor.view_edit"), panel: editPanel },
      { key: "source", label: t("editor.html_source"), panel: sourcePanel },
      { key: "preview", label: t("editor.preview"), panel: previewPanel },
    ],
    initial: "edit",
    memory: options.memory,
    onSelect: showView,
  });
  const row = h(
    "div",
    { class: "field html-field" },
    h(
      "div",
      { class: "html-field-head" },
      h("span", { class: "label", id: labelId }, options.label),
      views.list,
    ),
    editPanel,
    sourcePanel,
    previewPanel,
    note,
    status.element,
    counter,
    error,
  );

  function setValue(html: string): void {
    value = html;
    const dropped = showSafely(editable, html, images);
    formattedBehind = false;
    note.hidden = !dropped;
    if (view === "source") {
      source.value = formatSource(html);
      sourceBehind = false;
    } else {
      sourceBehind = true;
      // What the formatted view cannot show safely is kept by editing the source instead.
      if (dropped && view === "edit") views.select("source");
    }
    preview.show(html);
    status.changed();
  }
  showView(views.selected());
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
    focus() {
      // From the preview, back to the view the text was last edited in.
      if (view === "preview") views.select(editingView);
      (view === "source" ? source : editable).focus();
    },
  };
}
