type Child = Node | string | null | undefined | false;
/** An attribute's value, a property's value or an event listener. */
export type PropValue = string | number | boolean | null | undefined | ((event: never) => unknown);
export type Props = Record<string, PropValue>;

/**
 * Creates an element. Props whose name starts with "on" and whose value is a function become
 * event listeners ("onclick" -> click); `value` and `checked` are set as properties; `true`
 * writes an empty attribute; false, null and undefined write nothing. Strings become text
 * nodes, never markup.
 */
export function h<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  props: Props | null = null,
  ...children: (Child | Child[])[]
): HTMLElementTagNameMap[K] {
  const el = document.createElement(tag);
  for (const [name, value] of Object.entries(props ?? {})) {
    if (value === undefined || value === null || value === false) continue;
    if (name.startsWith("on") && typeof value === "function") {
      el.addEventListener(name.slice(2), value as EventListener);
    } else if (typeof value === "function") {
      // A listener needs an "on" name; anything else would only write the function's text.
      continue;
    } else if (name === "value" || name === "checked") {
      (el as unknown as Record<string, unknown>)[name] = value;
    } else {
      el.setAttribute(name, value === true ? "" : String(value));
    }
  }
  append(el, children);
  return el;
}

/** Appends children (text, nodes, nested lists; empty ones skipped). */
export function append(el: Node, children: (Child | Child[])[]): void {
  for (const child of children.flat()) {
    if (child === null || child === undefined || child === false) continue;
    el.appendChild(typeof child === "string" ? document.createTextNode(child) : child);
  }
}

let lastId = 0;

/** An id unique within the page, for label and description links. */
export function uid(prefix: string): string {
  lastId += 1;
  return `${prefix}-${lastId}`;
}

/** Text hidden on screen but read by screen readers. */
export function srOnly(text: string): HTMLSpanElement {
  return h("span", { class: "sr-only" }, text);
}
