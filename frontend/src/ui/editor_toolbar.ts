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
    { key: "undo", command: "undo", label: t("editor.undo") },
    { key: "redo", command: "redo", label: t("editor.redo") },
  ];
}

/** The buttons that show whether the text at the caret has their format. */
export const STATEFUL_TOOLS = ["bold", "italic", "ul", "ol", "link"] as const;
export type StatefulTool = (typeof STATEFUL_TOOLS)[number];

/** Commands that work in the HTML source as well, on its own undo history. */
export function worksOnSource(key: string): boolean {
  return key === "undo" || key === "redo";
}

/**
 * The formats of the text at `node` (the caret's place) within the editable `root`: bold and
 * italic from any enclosing element that gives them, the list kind from the nearest list, and a
 * link from an enclosing link. Nothing outside `root` counts.
 */
export function activeTools(node: Node | null, root: HTMLElement): Set<StatefulTool> {
  const active = new Set<StatefulTool>();
  if (!node || !root.contains(node)) return active;
  let listSeen = false;
  for (let at: Node | null = node; at && at !== root; at = at.parentNode) {
    if (at.nodeType !== Node.ELEMENT_NODE) continue;
    switch ((at as Element).tagName) {
      case "STRONG":
      case "B":
        active.add("bold");
        break;
      case "EM":
      case "I":
        active.add("italic");
        break;
      case "UL":
      case "OL":
        if (!listSeen) active.add((at as Element).tagName === "UL" ? "ul" : "ol");
        listSeen = true;
        break;
      case "A":
        if ((at as Element).hasAttribute("href")) active.add("link");
        break;
      default:
        break;
    }
  }
  return active;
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
    case "undo":
      return "↶";
    case "redo":
      return "↷";
    // The others say what they do in words.
    default:
      return "";
  }
}

/** The name a button with the short face `face` is announced by: its label, with the face in
 *  front where the face is a word or a number one may say to reach the button by voice, so that
 *  the name contains what is seen. Single letters and symbols are not said. */
export function spokenName(face: string, label: string): string {
  const sayable = [...face].length > 1 && /[\p{L}\p{N}]/u.test(face);
  return sayable && !label.toLowerCase().includes(face.toLowerCase()) ? `${face} ${label}` : label;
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

/** The toolbar of a markup field: its formatting buttons, and undo and redo. */
export interface Toolbar {
  element: HTMLElement;
  /** Disables the formatting buttons while the source is edited. */
  setSourceMode(on: boolean): void;
  /** Shows which formats the text at the caret has. */
  showActive(active: Set<StatefulTool>): void;
}

/** A toolbar with one tab stop whose arrows move within it (the ARIA toolbar pattern). */
export function editorToolbar(options: {
  t: Translate;
  label: string;
  /** The id of the field the toolbar formats. */
  controls: string;
  onCommand(command: Command): void;
}): Toolbar {
  const { t } = options;
  const commands = editorCommands(t);
  const toolButtons = commands.map((c, i) =>
    h(
      "button",
      {
        type: "button",
        class: `tool tool-${c.key}`,
        tabindex: i === 0 ? "0" : "-1",
        "aria-pressed": (STATEFUL_TOOLS as readonly string[]).includes(c.key) ? "false" : undefined,
        "aria-label": toolFace(c.key) ? spokenName(toolFace(c.key), c.label) : undefined,
        title: toolFace(c.key) ? c.label : undefined,
        // Keeps the selection in the text when the button is clicked.
        onmousedown: (e: MouseEvent) => e.preventDefault(),
        onclick: () => options.onCommand(c),
      },
      toolFace(c.key) ? h("span", { "aria-hidden": "true" }, toolFace(c.key)) : c.label,
    ),
  );
  const element = h(
    "div",
    {
      class: "toolbar",
      role: "toolbar",
      "aria-label": t("editor.toolbar", { field: options.label }),
      "aria-controls": options.controls,
      onkeydown: (e: KeyboardEvent) => {
        const usable = toolButtons.filter((b) => !b.disabled);
        const at = usable.indexOf(document.activeElement as HTMLButtonElement);
        if (at < 0) return;
        const to = toolbarStep(e.key, at, usable.length);
        if (to < 0) return;
        e.preventDefault();
        toolButtons.forEach((b) => (b.tabIndex = -1));
        usable[to].tabIndex = 0;
        usable[to].focus();
      },
    },
    ...toolButtons,
  );

  return {
    element,
    setSourceMode(on) {
      toolButtons.forEach((b, i) => (b.disabled = on && !worksOnSource(commands[i].key)));
      // Keep one tab stop reachable in the toolbar whichever buttons are disabled.
      toolButtons.forEach((b) => (b.tabIndex = -1));
      (toolButtons.find((b) => !b.disabled) ?? toolButtons[0]).tabIndex = 0;
    },
    showActive(active) {
      commands.forEach((c, i) => {
        if ((STATEFUL_TOOLS as readonly string[]).includes(c.key)) {
          toolButtons[i].setAttribute("aria-pressed", String(active.has(c.key as StatefulTool)));
        }
      });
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
