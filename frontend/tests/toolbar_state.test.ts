// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { activeTools } from "../src/ui/editor_toolbar";

/** The editable root holding `html`, and the text node that contains `marker`. */
function caretAt(html: string, marker: string): { root: HTMLElement; node: Node | null } {
  const root = document.createElement("div");
  root.innerHTML = html;
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (n.textContent?.includes(marker)) return { root, node: n };
  }
  return { root, node: null };
}

describe("activeTools at the caret", () => {
  it.each([
    ["<p>plain</p>", "plain", []],
    ["<p><strong>bold</strong> plain</p>", "bold", ["bold"]],
    ["<p><b>old bold</b></p>", "old bold", ["bold"]],
    ["<p><em><strong>both</strong></em></p>", "both", ["bold", "italic"]],
    ["<p><i>slanted</i></p>", "slanted", ["italic"]],
    ["<ul><li>item</li></ul>", "item", ["ul"]],
    ["<ol><li>step</li></ol>", "step", ["ol"]],
    // Only the nearest list says what kind of list the caret is in.
    ["<ul><li>outer<ol><li>inner</li></ol></li></ul>", "inner", ["ol"]],
    ['<p><a href="/x">linked <strong>bold</strong></a></p>', "bold", ["bold", "link"]],
    // An anchor without an address is no link.
    ['<p><a name="top">anchor</a></p>', "anchor", []],
  ])("%s at %s", (html, marker, expected) => {
    const { root, node } = caretAt(html, marker);
    expect([...activeTools(node, root)].sort()).toEqual([...expected].sort());
  });

  it("ignores what lies outside the editable root", () => {
    const outer = document.createElement("strong");
    const { root, node } = caretAt("<p>inside</p>", "inside");
    outer.append(root);
    expect([...activeTools(node, root)]).toEqual([]);
    expect([...activeTools(outer, root)]).toEqual([]);
    expect([...activeTools(null, root)]).toEqual([]);
  });
});
