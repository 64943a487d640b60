import { h, uid } from "./dom";
import { toolbarStep } from "./editor_toolbar";

/** One tab: the key it is chosen by, its text and the panel it shows. */
export interface Tab<K extends string> {
  key: K;
  label: string;
  panel: HTMLElement;
}

/** A tab list over its panels (the ARIA tabs pattern); one panel shows at a time. */
export interface Tabs<K extends string> {
  /** The tab list, to be placed before the panels. */
  list: HTMLElement;
  /** The tab chosen now. */
  selected(): K;
  /** Shows the panel of `key`, as the page decides (the choice is not remembered). */
  select(key: K): void;
}

// The tab each remembered tab list showed last, while the page is open: a field opened again
// (another product, the same product after a save) shows the view its person chose.
const remembered = new Map<string, string>();

/** The tab remembered under `memory` if it is one of `keys`, else `fallback`. */
export function rememberedTab<K extends string>(
  memory: string | undefined,
  keys: readonly K[],
  fallback: K,
): K {
  const chosen = memory === undefined ? undefined : remembered.get(memory);
  return keys.find((k) => k === chosen) ?? fallback;
}

/** Forgets every remembered tab (a test starts from nothing). */
export function forgetTabs(): void {
  remembered.clear();
}

/**
 * Builds a tab list named `label` over `tabs`, showing `initial` first, or the tab remembered
 * under `memory` when there is one. A tab chosen by the person (click or keys) is remembered
 * there; every change of the tab is reported to `onSelect`; the arrow keys, Home and End
 * move between the tabs and show each at once, and only the chosen tab is a tab stop.
 */
export function tabList<K extends string>(options: {
  label: string;
  tabs: Tab<K>[];
  initial: K;
  memory?: string;
  onSelect?(key: K, byPerson: boolean): void;
}): Tabs<K> {
  const keys = options.tabs.map((t) => t.key);
  let current = rememberedTab(options.memory, keys, options.initial);
  const buttons = options.tabs.map((tab) => {
    const id = uid(`tab-${tab.key}`);
    if (!tab.panel.id) tab.panel.id = `${id}-panel`;
    tab.panel.setAttribute("role", "tabpanel");
    tab.panel.setAttribute("aria-labelledby", id);
    return h(
      "button",
      {
        type: "button",
        role: "tab",
        id,
        class: "tab",
        "aria-controls": tab.panel.id,
        onclick: () => choose(tab.key, true),
      },
      tab.label,
    );
  });

  const list = h("div", {
    role: "tablist",
    class: "tabs",
    "aria-label": options.label,
    onkeydown: (event: KeyboardEvent) => {
      const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
      if (at < 0) return;
      const to = toolbarStep(event.key, at, buttons.length);
      if (to < 0) return;
      event.preventDefault();
      choose(keys[to], true);
      buttons[to].focus();
    },
  });
  list.append(...buttons);

  function show(): void {
    options.tabs.forEach((tab, i) => {
      const on = tab.key === current;
      buttons[i].setAttribute("aria-selected", String(on));
      buttons[i].tabIndex = on ? 0 : -1;
      tab.panel.hidden = !on;
    });
  }

  function choose(key: K, byPerson: boolean): void {
    if (byPerson && options.memory !== undefined) remembered.set(options.memory, key);
    if (key === current) return;
    current = key;
    show();
    options.onSelect?.(key, byPerson);
  }

  show();
  return { list, selected: () => current, select: (key) => choose(key, false) };
}
