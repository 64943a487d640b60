import { h, uid } from "./dom";

/** A labelled control with its hint and the place for its error message. */
export interface Field<E extends HTMLElement> {
  row: HTMLDivElement;
  control: E;
  /** Shows a message below the control and marks it invalid, or clears both. */
  setError(text?: string): void;
}

interface FieldOptions {
  label: string;
  hint?: string;
  id?: string;
  /** Shown below the control and read with it, such as a count against a limit; it needs an id. */
  counter?: HTMLElement;
}

/** Wires label, hint and error to a control so screen readers announce all three. */
export function field<E extends HTMLElement>(control: E, options: FieldOptions): Field<E> {
  const id = options.id ?? uid("field");
  control.id = id;
  const errorId = `${id}-error`;
  const hintId = `${id}-hint`;
  const error = h("p", { class: "field-error", id: errorId, hidden: true });
  const hint = options.hint ? h("p", { class: "field-hint", id: hintId }, options.hint) : null;
  const counter = options.counter ?? null;
  control.setAttribute(
    "aria-describedby",
    [hint ? hintId : "", counter?.id ?? "", errorId].filter(Boolean).join(" "),
  );
  const row = h(
    "div",
    { class: "field" },
    h("label", { for: id }, options.label),
    hint,
    control,
    counter,
    error,
  );
  return {
    row,
    control,
    setError(text) {
      error.textContent = text ?? "";
      error.hidden = !text;
      row.classList.toggle("invalid", Boolean(text));
      if (text) control.setAttribute("aria-invalid", "true");
      else control.removeAttribute("aria-invalid");
    },
  };
}

/** A text input in a field. */
export function input(
  options: FieldOptions & {
    type?: string;
    value?: string;
    autocomplete?: string;
    required?: boolean;
    maxlength?: number;
  },
): Field<HTMLInputElement> {
  return field(
    h("input", {
      type: options.type ?? "text",
      value: options.value ?? "",
      autocomplete: options.autocomplete,
      required: options.required,
      maxlength: options.maxlength,
    }),
    options,
  );
}

/** A multi-line text box in a field. */
export function textarea(
  options: FieldOptions & { value?: string; rows?: number; maxlength?: number },
): Field<HTMLTextAreaElement> {
  return field(
    h("textarea", { rows: options.rows ?? 3, value: options.value ?? "", maxlength: options.maxlength }),
    options,
  );
}

/** A box for the outcome of a form: a polite status for success, an alert for failure. */
export function outcome(): {
  element: HTMLDivElement;
  success(text: string): void;
  error(text: string): void;
  clear(): void;
} {
  const element = h("div", { class: "outcome", role: "status", "aria-live": "polite" });
  const show = (kind: string, text: string) => {
    element.className = `outcome ${kind}`;
    element.setAttribute("role", kind === "error" ? "alert" : "status");
    element.textContent = text;
  };
  return {
    element,
    success: (text) => show("success", text),
    error: (text) => show("error", text),
    clear: () => show("", ""),
  };
}

/** Disables a form's button while a request runs, and marks the form busy. */
export async function busy<T>(form: HTMLFormElement, work: () => Promise<T>): Promise<T> {
  const buttons = [...form.querySelectorAll("button")];
  form.setAttribute("aria-busy", "true");
  buttons.forEach((b) => (b.disabled = true));
  try {
    return await work();
  } finally {
    form.removeAttribute("aria-busy");
    buttons.forEach((b) => (b.disabled = false));
  }
}
