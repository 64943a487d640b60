import type { Translate } from "../i18n";
import { indexOfPlace, type MarkupVerdict } from "../place";
import { h } from "./dom";

/** The server's verdict on a text, and the text it judged (what a save would send). */
export type MarkupCheck = (html: string) => Promise<{ text: string; verdict: MarkupVerdict } | undefined>;

// How long typing pauses before the text is checked again.
const CHECK_DELAY_MS = 400;

/** The live verdict of the server's markup check below a field. */
export interface MarkupStatus {
  element: HTMLElement;
  /** The text changed: the shown verdict goes, and a check follows once typing pauses. */
  changed(): void;
}

/**
 * Checks the field's text with `check` while it is edited and shows the verdict; a refusal at
 * a line and column gets a button that calls `onShowPlace` with the judged text and the index
 * of that place in it. `current` is the field's text now: a verdict on another text is not
 * shown, and only the newest check speaks.
 */
export function markupStatus(options: {
  t: Translate;
  check?: MarkupCheck;
  current(): string;
  onShowPlace(text: string, index: number): void;
}): MarkupStatus {
  const { t, check } = options;
  const checkText = h("span", null);
  const placeButton = h(
    "button",
    { type: "button", class: "link-button", hidden: true },
    t("editor.markup_show_place"),
  );
  const element = h(
    "p",
    { class: "markup-check", role: "status", hidden: true },
    checkText,
    " ",
    placeButton,
  );
  let timer: ReturnType<typeof setTimeout> | undefined;
  let run = 0;
  let place: { text: string; index: number } | undefined;

  function show(answer: { text: string; verdict: MarkupVerdict } | undefined): void {
    place = undefined;
    if (!answer) {
      element.hidden = true;
      return;
    }
    const { verdict } = answer;
    element.hidden = false;
    element.classList.toggle("refused", !verdict.ok);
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

  async function runCheck(): Promise<void> {
    const mine = ++run;
    const checked = options.current();
    const answer = await check?.(checked).catch(() => undefined);
    if (mine !== run || checked !== options.current()) return;
    show(answer);
  }

  placeButton.addEventListener("click", () => {
    if (place) options.onShowPlace(place.text, place.index);
  });

  return {
    element,
    changed() {
      if (!check) return;
      // A verdict on an earlier text would mislead: it goes until the new one arrives.
      element.hidden = true;
      place = undefined;
      clearTimeout(timer);
      timer = setTimeout(() => void runCheck(), CHECK_DELAY_MS);
    },
  };
}
