import type { Translate } from "../i18n";
import { indexOfPlace, type MarkupVerdict } from "../place";
import { h, uid } from "./dom";
import { hideImages, KEPT_PREFIX, restoreImages } from "./images";
import { imagesSwitch, previewFrame } from "./preview";

/** An editor for one markup field: formatted editing or the HTML source, and a live preview. */
export interface HtmlEditor {
  row: HTMLElement;
  /** The text as edited (not yet normalised for the server). */
  value(): string;
  setValue(html: string): void;
  setError(text?: string): void;
  focus(): void;
}

interface Command {
  key: string;
  command: string;
  argument?: string;
  label: string;
}

// What the formatted view may show: the editor lives in this page, so nothing that could run
// script or load another document is put into it.
const UNSAFE_ELEMENTS =
  "script,style,iframe,frame,frameset,object,embed,link,meta,base,form,input,button,select,textarea,template,svg,math";

/** Copies `html` into `target` without anything that could act on this page, and without
 *  loading its images unless `images`; true when something had to be left out (the text is
 *  then better edited as source). */
function showSafely(target: HTMLElement, html: string, images: boolean): boolean {
  // The parsed document is inert: nothing in it loads until it is imported below.
  const doc = new DOMParser().parseFromString(`<body>${html}</body>`, "text/html");
  let dropped = false;
  doc.body.querySelectorAll(UNSAFE_ELEMENTS).forEach((el) => {
    el.remove();
    dropped = true;
  });
  doc.body.querySelectorAll("*").forEach((el) => {
    for (const attr of [...el.attributes]) {
      const name = attr.name.toLowerCase();
      // Addresses that run script when followed; embedded images (data:image/...) are harmless.
      const address = attr.value.replace(/[\s\p{Cc}]/gu, "").toLowerCase();
      const scripted =
        (name === "href" || name === "src") &&
        (/^(javascript|vbscript):/.test(address) ||
          (address.startsWith("data:") && !address.startsWith("data:image/")));
      if (name.startsWith("on") || scripted) {
        el.removeAttribute(attr.name);
        dropped = true;
      }
    }
  });
  if (!images) doc.body.querySelectorAll("*").forEach(hideImages);
  target.replaceChildren(...[...doc.body.childNodes].map((n) => document.importNode(n, true)));
  return dropped;
}

/** The formatted view's content as markup, with the image addresses kept aside given back;
 *  loose text at the top becomes a paragraph, since the server wants at least one element. */
function markupOf(editable: HTMLElement): string {
  // Worked on in a template's inert content: an image of this document would load at once. The
  // nodes are copied, not the markup parsed again: the parser would end a paragraph at a list
  // inside it and leave stray empty paragraphs behind.
  const inert = document.createElement("template");
  const inertDocument = inert.content.ownerDocument;
  for (const node of editable.childNodes) inert.content.append(inertDocument.importNode(node, true));
  if (inert.innerHTML.includes(KEPT_PREFIX)) inert.content.querySelectorAll("*").forEach(restoreImages);
  strongForBold(inert.content);
  liftBlocksOutOfParagraphs(inert.content);
  const html = inert.innerHTML;
  const hasElement = [...editable.childNodes].some((n) => n.nodeType === Node.ELEMENT_NODE);
  return !hasElement && editable.textContent?.trim() ? `<p>${html}</p>` : html;
}

/** The server's verdict on a text, and the text it judged (what a save would send). */
export type MarkupCheck = (html: string) => Promise<{ text: string; verdict: MarkupVerdict } | undefined>;

// How long typing pauses before the text is checked again.
const CHECK_DELAY_MS = 400;

// What an HTML parser ends a paragraph at: such an element inside <p> is re-parsed by the shop
// as a sibling with stray empty paragraphs around it.
const BLOCKS = new Set([
  "ADDRESS",
  "ARTICLE",
  "ASIDE",
  "BLOCKQUOTE",
  "DETAILS",
  "DIV",
  "DL",
  "FIELDSET",
  "FIGURE",
  "FOOTER",
  "FORM",
  "H1",
  "H2",
  "H3",
  "H4",
  "H5",
  "H6",
  "HEADER",
  "HR",
  "MAIN",
  "NAV",
  "OL",
  "P",
  "PRE",
  "SECTION",
  "TABLE",
  "UL",
]);

/** The browser's bold writes <b>; the shop's texts use <strong>, which means the same. */
function strongForBold(root: DocumentFragment): void {
  root.querySelectorAll("b").forEach((b) => {
    const strong = document.createElement("strong");
    for (const attr of [...b.attributes]) strong.setAttribute(attr.name, attr.value);
    strong.append(...b.childNodes);
    b.replaceWith(strong);
  });
}

/** Splits every paragraph around the blocks it holds (lists above all, which the browser's list
 *  command puts there): the text before and after each stays in a paragraph of its own, an
 *  empty part goes. */
function liftBlocksOutOfParagraphs(root: DocumentFragment): void {
  for (;;) {
    const block = [...root.querySelectorAll("p *")].find((el) => BLOCKS.has(el.tagName));
    if (!block) return;
    const paragraph = block.parentElement?.closest("p");
    if (!paragraph) return;
    // Everything from the block on moves after the paragraph: the block, then a paragraph with
    // the rest; inline elements on the way are split so that each part keeps its formatting.
    const before = document.createRange();
    before.setStart(paragraph, 0);
    before.setEndBefore(block);
    const after = document.createRange();
    after.setStartAfter(block);
    after.setEnd(paragraph, paragraph.childNodes.length);
    const head = before.cloneContents();
    const tail = after.cloneContents();
    const parts: Node[] = [];
    const keep = (content: DocumentFragment) => {
      const p = paragraph.cloneNode(false) as HTMLElement;
      p.append(content);
      if (p.textContent?.trim() || p.querySelector("img")) parts.push(p);
    };
    keep(head);
    parts.push(block);
    keep(tail);
    paragraph.replaceWith(...parts);
  }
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
  let value = options.initial;
  let sourceMode = false;
  let images = false;
  let savedRange: Range | undefined;

  const editable = h("div", {
    id,
    class: "rich",
    contenteditable: "true",
    role: "textbox",
    "aria-multiline": "true",
    "aria-labelledby": labelId,
    "aria-describedby": errorId,
    spellcheck: "true",
  });
  const source = h("textarea", {
    id: `${id}-source`,
    class: "source",
    rows: 8,
    spellcheck: "false",
    hidden: true,
    "aria-labelledby": labelId,
    "aria-describedby": errorId,
  });
  const preview = previewFrame(t("editor.preview_of", { field: options.label }), options.lang);
  const note = h("p", { class: "field-hint", hidden: true }, t("editor.unsafe_shown_as_source"));
  const error = h("p", { class: "field-error", id: errorId, hidden: true });

  const commands: Command[] = [
    { key: "bold", command: "bold", label: t("editor.bold") },
    { key: "italic", command: "italic", label: t("editor.italic") },
    { key: "h3", command: "formatBlock", argument: "h3", label: t("editor.heading") },
    { key: "p", command: "formatBlock", argument: "p", label: t("editor.paragraph") },
    { key: "ul", command: "insertUnorderedList", label: t("editor.bulleted_list") },
    { key: "ol", command: "insertOrderedList", label: t("editor.numbered_list") },
    { key: "link", command: "createLink", label: t("editor.link") },
    { key: "unlink", command: "unlink", label: t("editor.unlink") },
    { key: "clear", command: "removeFormat", label: t("editor.clear_formatting") },
  ];

  // The live verdict of the server's markup check, with the way to its place in the source.
  const checkText = h("span", null);
  const placeButton = h(
    "button",
    { type: "button", class: "link-button", hidden: true },
    t("editor.markup_show_place"),
  );
  const checkStatus = h(
    "p",
    { class: "markup-check", role: "status", hidden: true },
    checkText,
    " ",
    placeButton,
  );
  let checkTimer: ReturnType<typeof setTimeout> | undefined;
  let checkRun = 0;
  let place: { text: string; index: number } | undefined;

  function scheduleCheck(): void {
    if (!options.check) return;
    // A verdict on an earlier text would mislead: it goes until the new one arrives.
    checkStatus.hidden = true;
    place = undefined;
    clearTimeout(checkTimer);
    checkTimer = setTimeout(() => void runCheck(), CHECK_DELAY_MS);
  }

  async function runCheck(): Promise<void> {
    const run = ++checkRun;
    const checked = value;
    const answer = await options.check?.(checked).catch(() => undefined);
    // Only the newest check speaks, and only of the text still in the field.
    if (run !== checkRun || checked !== value) return;
    place = undefined;
    if (!answer) {
      checkStatus.hidden = true;
      return;
    }
    const { verdict } = answer;
    checkStatus.hidden = false;
    checkStatus.classList.toggle("refused", !verdict.ok);
    if (verdict.ok) {
      checkText.textContent = t("editor.markup_ok");
      placeButton.hidden = true;
    } else if (verdict.line !== null && verdict.column !== null) {
      checkText.textContent = t("editor.markup_refused_at", {
        line: verdict.line,
        column: verdict.column,
        reason: verdict.reason,
      });
      place = { text: answer.text, index: indexOfPlace(answer.text, verdict.line, verdict.column) };
      placeButton.hidden = false;
    } else {
      checkText.textContent = t("editor.markup_refused", { reason: verdict.reason });
      placeButton.hidden = true;
    }
  }

  placeButton.addEventListener("click", () => {
    if (!place) return;
    const { text, index } = place;
    setSourceMode(true);
    // The place is in the text as it would be sent; the source shows that text, which means
    // the same to a browser.
    if (source.value !== text) {
      source.value = text;
      changed(text);
    }
    source.focus();
    source.setSelectionRange(index, Math.min(index + 1, text.length));
  });

  function changed(next: string): void {
    value = next;
    preview.show(value);
    options.onInput();
    scheduleCheck();
  }

  function run(c: Command): void {
    editable.focus();
    const selection = document.getSelection();
    if (savedRange && selection) {
      selection.removeAllRanges();
      selection.addRange(savedRange);
    }
    let argument = c.argument;
    if (c.command === "createLink") {
      const address = window.prompt(t("editor.link_prompt"), "https://");
      if (!address) return;
      argument = address;
    }
    // execCommand is old but the only editing API every browser has; it keeps the browser's
    // own undo history, which a hand-written editor would lose.
    document.execCommand(c.command, false, argument);
    changed(markupOf(editable));
  }

  const toolButtons = commands.map((c, i) =>
    h(
      "button",
      {
        type: "button",
        class: `tool tool-${c.key}`,
        tabindex: i === 0 ? "0" : "-1",
        "aria-label": toolFace(c.key) ? c.label : undefined,
        title: toolFace(c.key) ? c.label : undefined,
        // Keeps the selection in the text when the button is clicked.
        onmousedown: (e: MouseEvent) => e.preventDefault(),
        onclick: () => run(c),
      },
      toolFace(c.key) ? h("span", { "aria-hidden": "true" }, toolFace(c.key)) : c.label,
    ),
  );
  const sourceToggle = h(
    "button",
    {
      type: "button",
      class: "tool toggle-source",
      tabindex: "-1",
      "aria-pressed": "false",
      onclick: () => setSourceMode(!sourceMode),
    },
    t("editor.html_source"),
  );
  const allTools = [...toolButtons, sourceToggle];
  const toolbar = h(
    "div",
    {
      class: "toolbar",
      role: "toolbar",
      "aria-label": t("editor.toolbar", { field: options.label }),
      "aria-controls": id,
      onkeydown: (e: KeyboardEvent) => {
        // One tab stop for the whole toolbar; arrows move within it (the ARIA toolbar pattern).
        const usable = allTools.filter((b) => !b.disabled);
        const at = usable.indexOf(document.activeElement as HTMLButtonElement);
        if (at < 0) return;
        const to =
          e.key === "ArrowRight"
            ? (at + 1) % usable.length
            : e.key === "ArrowLeft"
              ? (at - 1 + usable.length) % usable.length
              : e.key === "Home"
                ? 0
                : e.key === "End"
                  ? usable.length - 1
                  : -1;
        if (to < 0) return;
        e.preventDefault();
        allTools.forEach((b) => (b.tabIndex = -1));
        usable[to].tabIndex = 0;
        usable[to].focus();
      },
    },
    ...allTools,
  );

  function setSourceMode(on: boolean): void {
    sourceMode = on;
    sourceToggle.setAttribute("aria-pressed", String(on));
    toolButtons.forEach((b) => (b.disabled = on));
    // Keep one tab stop reachable in the toolbar whichever buttons are disabled.
    allTools.forEach((b) => (b.tabIndex = -1));
    (on ? sourceToggle : toolButtons[0]).tabIndex = 0;
    if (on) {
      source.value = value;
    } else {
      note.hidden = !showSafely(editable, value, images);
    }
    source.hidden = !on;
    editable.hidden = on;
  }

  editable.addEventListener("input", () => changed(markupOf(editable)));
  editable.addEventListener("focus", () => {
    // Enter then starts a paragraph, not a div.
    document.execCommand("defaultParagraphSeparator", false, "p");
  });
  const remember = () => {
    // The page may have been left; the listener then goes with the editor.
    if (!row.isConnected && savedRange) {
      document.removeEventListener("selectionchange", remember);
      return;
    }
    const selection = document.getSelection();
    if (selection && selection.rangeCount > 0 && editable.contains(selection.anchorNode)) {
      savedRange = selection.getRangeAt(0).cloneRange();
    }
  };
  document.addEventListener("selectionchange", remember);
  source.addEventListener("input", () => changed(source.value));

  const row = h(
    "div",
    { class: "field html-field" },
    h("span", { class: "label", id: labelId }, options.label),
    toolbar,
    h(
      "div",
      { class: "html-panes" },
      h("div", { class: "pane" }, editable, source, note),
      h(
        "div",
        { class: "pane" },
        h(
          "div",
          { class: "pane-head" },
          h("span", { class: "pane-label", "aria-hidden": "true" }, t("editor.preview")),
          imagesSwitch(t, (on) => {
            images = on;
            // The formatted view shows them too; its text stays as it is.
            if (!sourceMode) showSafely(editable, value, images);
            preview.showImages(on);
          }),
        ),
        preview.frame,
      ),
    ),
    checkStatus,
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
    scheduleCheck();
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

/** The short face of a formatting button, or "" for those labelled in words. */
function toolFace(key: string): string {
  switch (key) {
    case "bold":
      return "B";
    case "italic":
      return "I";
    case "h3":
      return "H";
    case "p":
      return "¶";
    case "ul":
      return "•";
    case "ol":
      return "1.";
    // The others say what they do in words.
    default:
      return "";
  }
}
