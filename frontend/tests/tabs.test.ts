// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import { forgetTabs, rememberedTab, tabList } from "../src/ui/tabs";

const KEYS = ["edit", "source", "preview"] as const;
type Key = (typeof KEYS)[number];

/** A tab list over three panels in the page, and what it reported. */
function threeTabs(options: { memory?: string; initial?: Key } = {}) {
  const panels = KEYS.map(() => document.createElement("div"));
  const reported: [Key, boolean][] = [];
  const tabs = tabList<Key>({
    label: "Views of Usage",
    tabs: KEYS.map((key, i) => ({ key, label: key.toUpperCase(), panel: panels[i] })),
    initial: options.initial ?? "edit",
    memory: options.memory,
    onSelect: (key, byPerson) => reported.push([key, byPerson]),
  });
  document.body.append(tabs.list, ...panels);
  const buttons = [...tabs.list.querySelectorAll<HTMLButtonElement>("[role=tab]")];
  /** The key of the panel shown, checking that it is the only one and its tab the only tab stop. */
  const shown = (): Key => {
    const visible = panels.filter((p) => !p.hidden);
    expect(visible).toHaveLength(1);
    const at = panels.indexOf(visible[0]);
    expect(buttons.map((b) => b.getAttribute("aria-selected"))).toEqual(KEYS.map((_, i) => String(i === at)));
    expect(buttons.map((b) => b.tabIndex)).toEqual(KEYS.map((_, i) => (i === at ? 0 : -1)));
    return KEYS[at];
  };
  return { tabs, panels, buttons, reported, shown };
}

beforeEach(() => {
  document.body.replaceChildren();
  forgetTabs();
});

describe("tabList", () => {
  it("ties each tab to its panel and shows the first chosen one only", () => {
    const { tabs, panels, buttons, shown } = threeTabs({ initial: "source" });
    expect(tabs.list.getAttribute("role")).toBe("tablist");
    expect(tabs.list.getAttribute("aria-label")).toBe("Views of Usage");
    buttons.forEach((button, i) => {
      expect(button.getAttribute("role")).toBe("tab");
      expect(button.getAttribute("aria-controls")).toBe(panels[i].id);
      expect(panels[i].getAttribute("role")).toBe("tabpanel");
      expect(panels[i].getAttribute("aria-labelledby")).toBe(button.id);
      expect(document.getElementById(panels[i].id)).toBe(panels[i]);
    });
    expect(shown()).toBe("source");
    expect(tabs.selected()).toBe("source");
  });

  it.each([
    // key pressed, on the tab of, then shown and focused
    ["ArrowRight", "edit", "source"],
    ["ArrowRight", "preview", "edit"],
    ["ArrowLeft", "edit", "preview"],
    ["ArrowLeft", "source", "edit"],
    ["Home", "preview", "edit"],
    ["End", "edit", "preview"],
  ] as [string, Key, Key][])("%s on %s shows and focuses %s", (key, from, to) => {
    const { buttons, reported, shown, tabs } = threeTabs({ initial: from });
    buttons[KEYS.indexOf(from)].focus();
    const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true });
    buttons[KEYS.indexOf(from)].dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    expect(shown()).toBe(to);
    expect(tabs.selected()).toBe(to);
    expect(document.activeElement).toBe(buttons[KEYS.indexOf(to)]);
    expect(reported).toEqual([[to, true]]);
  });

  it.each(["ArrowDown", "Enter", "a"])("leaves %s to the browser", (key) => {
    const { buttons, reported, shown } = threeTabs();
    buttons[0].focus();
    const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true });
    buttons[0].dispatchEvent(event);
    expect(event.defaultPrevented).toBe(false);
    expect(shown()).toBe("edit");
    expect(reported).toEqual([]);
  });

  it("reports a change of tab once, and whether the person made it", () => {
    const { buttons, reported, shown, tabs } = threeTabs();
    buttons[2].click();
    buttons[2].click();
    tabs.select("source");
    tabs.select("source");
    expect(shown()).toBe("source");
    expect(reported).toEqual([
      ["preview", true],
      ["source", false],
    ]);
  });
});

describe("the remembered tab", () => {
  it("is the one the person chose last, not the one the page chose", () => {
    const first = threeTabs({ memory: "editor.usage" });
    first.buttons[2].click();
    // The page moves the field to its source (a refused place, a text it cannot format).
    first.tabs.select("source");
    expect(threeTabs({ memory: "editor.usage" }).shown()).toBe("preview");
  });

  it("belongs to one field only, and to none without a name", () => {
    threeTabs({ memory: "editor.usage" }).buttons[1].click();
    expect(threeTabs({ memory: "editor.description" }).shown()).toBe("edit");
    expect(threeTabs().shown()).toBe("edit");
    threeTabs().buttons[2].click();
    expect(threeTabs().shown()).toBe("edit");
  });

  it("is ignored where the tab list has no such tab", () => {
    threeTabs({ memory: "review.usage" }).buttons[1].click();
    expect(rememberedTab("review.usage", ["changes", "preview"] as const, "changes")).toBe("changes");
    expect(rememberedTab("review.usage", KEYS, "edit")).toBe("source");
    expect(rememberedTab(undefined, KEYS, "preview")).toBe("preview");
  });
});
