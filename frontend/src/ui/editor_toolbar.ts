import type { Translate } from "../i18n";
import { h } from "./dom";
import { askForLink, linkMarkup } from "./link_dialog";

/** One formatting button: the browser's editing command it runs and its argument. */
export interface Command {
  key: string;
  command: string;
  argument?: string;
  label: string;
}

/** The formatting commands of a markup field, in the toolbar's order. */
export function editorCommands(t: Translate): Command[] {
  return [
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

/** Where the arrow, Home and End keys move the focus among `count` buttons from `at`; -1 for
 *  other keys. */
export function toolbarStep(key: string, at: number, count: number): number {
  switch (key) {
    case "ArrowRight":
      return (at + 1) % count;
    case "ArrowLeft":
      return (at - 1 + count) % count;
    case "Home":
      return 0;
    case "End":
      return count - 1;
    default:
      return -1;
  }
}

/** The toolbar of a markup field: the formatting buttons and the switch to the HTML source. */
export interface Toolbar {
  element: HTMLElement;
  /** Disables the formatting buttons while the source is edited, and shows the switch pressed. */
  setSourceMode(on: boolean): void;
}

/** A toolbar with one tab stop whose arrows move within it (the ARIA toolbar pattern). */
export function editorToolbar(options: {
  t: Translate;
  label: string;
  /** The id of the field the toolbar formats. */
  controls: string;
  onCommand(command: Command): void;
  onToggleSource(): void;
}): Toolbar {
  const { t } = options;
  const toolButtons = editorCommands(t).map((c, i) =>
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
        onclick: () => options.onCommand(c),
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
      onclick: () => options.onToggleSource(),
    },
    t("editor.html_source"),
  );
  const allTools = [...toolButtons, sourceToggle];
  const element = h(
    "div",
    {
      class: "toolbar",
      role: "toolbar",
      "aria-label": t("editor.toolbar", { field: options.label }),
      "aria-controls": options.controls,
      onkeydown: (e: KeyboardEvent) => {
        const usable = allTools.filter((b) => !b.disabled);
        const at = usable.indexOf(document.activeElement as HTMLButtonElement);
        if (at < 0) return;
        const to = toolbarStep(e.key, at, usable.length);
        if (to < 0) return;
        e.preventDefault();
        allTools.forEach((b) => (b.tabIndex = -1));
        usable[to].tabIndex = 0;
        usable[to].focus();
      },
    },
    ...allTools,
  );

  return {
    element,
    setSourceMode(on) {
      sourceToggle.setAttribute("aria-pressed", String(on));
      toolButtons.forEach((b) => (b.disabled = on));
      // Keep one tab stop reachable in the toolbar whichever buttons are disabled.
      allTools.forEach((b) => (b.tabIndex = -1));
      (on ? sourceToggle : toolButtons[0]).tabIndex = 0;
    },
  };
}

/**
 * Runs the toolbar's commands on `editable`, at the selection the person last made in it (a
 * click on a button may have moved it). The selection is followed until the field has left the
 * page; `isConnected` tells that.
 */
export function commandRunner(
  editable: HTMLElement,
  t: Translate,
  isConnected: () => boolean,
): (command: Command) => Promise<boolean> {
  let savedRange: Range | undefined;
  const remember = () => {
    // The page may have been left; the listener then goes with the editor.
    if (!isConnected() && savedRange) {
      document.removeEventListener("selectionchange", remember);
      return;
    }
    const selection = document.getSelection();
    if (selection && selection.rangeCount > 0 && editable.contains(selection.anchorNode)) {
      savedRange = selection.getRangeAt(0).cloneRange();
    }
  };
  document.addEventListener("selectionchange", remember);
  editable.addEventListener("focus", () => {
    // Enter then starts a paragraph, not a div.
    document.execCommand("defaultParagraphSeparator", false, "p");
  });

  const restore = () => {
    editable.focus();
    const selection = document.getSelection();
    if (savedRange && selection) {
      selection.removeAllRanges();
      selection.addRange(savedRange);
    }
  };

  return async (c) => {
    if (c.command === "createLink") {
      const choice = await askForLink(t, savedRange?.toString() ?? "");
      if (!choice) {
        // Back in the text, the words that were selected are selected again.
        if (document.activeElement === editable) restore();
        return false;
      }
      restore();
      // One insertion writes the address, the text and the target together and is one step of
      // the browser's undo history.
      document.execCommand("insertHTML", false, linkMarkup(choice));
      return true;
    }
    restore();
    // execCommand is old but the only editing API every browser has; it keeps the browser's
    // own undo history, which a hand-written editor would lose.
    document.execCommand(c.command, false, c.argument);
    return true;
  };
}
