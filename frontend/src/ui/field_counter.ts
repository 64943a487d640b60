import { measure, type FieldLimit, type Measure } from "../field_limits";
import type { Translate } from "../i18n";
import { h, uid } from "./dom";

/** A field's count against its limit, below the field; its id goes into the control's
 *  `aria-describedby`. */
export interface FieldCounter {
  element: HTMLElement;
  id: string;
  /** Counts `text` against the limit once it is known. */
  update(text: string): void;
  setLimit(limit: FieldLimit | undefined): void;
  /** The last measure, undefined while no limit is known. */
  current(): Measure | undefined;
}

/** The counter's words: "12 / 128 characters", and how many over when over. The markup fields
 *  count the bytes of their HTML as it is saved, tags included, which `markup` says. */
export function counterText(t: Translate, m: Measure, markup: boolean): string {
  const key =
    m.unit === "bytes"
      ? markup
        ? "editor.count_bytes_html"
        : "editor.count_bytes"
      : "editor.count_characters";
  const text = t(key, { count: m.count, limit: m.limit });
  return m.state === "over" ? `${text} ${t("editor.count_over", { over: m.count - m.limit })}` : text;
}

/** A counter for one field. `measured` turns the field's value into the text the save sends
 *  (the markup fields normalise theirs), so the count is the server's. The state is announced
 *  when the field goes over its limit or back within it, not at every key. */
export function fieldCounter(options: {
  t: Translate;
  label: string;
  markup?: boolean;
  measured?: (value: string) => string;
}): FieldCounter {
  const { t } = options;
  const id = uid("counter");
  const shown = h("span", { class: "count" });
  const announce = h("span", { class: "sr-only", role: "status", "aria-live": "polite" });
  const element = h("p", { class: "counter", id, hidden: true }, shown, announce);
  let limit: FieldLimit | undefined;
  let last: Measure | undefined;
  let text = "";

  const draw = () => {
    const before = last?.state;
    last = measure(options.measured ? options.measured(text) : text, limit);
    element.hidden = !last;
    if (!last) return;
    shown.textContent = counterText(t, last, options.markup ?? false);
    element.className = `counter ${last.state}`;
    element.closest(".field, .html-field")?.classList.toggle("over-limit", last.state === "over");
    if (before !== undefined && (before === "over") !== (last.state === "over")) {
      announce.textContent =
        last.state === "over"
          ? t("editor.count_now_over", { field: options.label, limit: last.limit })
          : t("editor.count_now_within", { field: options.label });
    }
  };
  return {
    element,
    id,
    update(value) {
      text = value;
      if (limit) draw();
    },
    setLimit(next) {
      limit = next;
      draw();
    },
    current: () => last,
  };
}
