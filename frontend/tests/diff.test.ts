import { describe, expect, it } from "vitest";
import { wordDiff, type DiffPart } from "../src/diff";

const side = (parts: DiffPart[], op: DiffPart["op"]) =>
  parts
    .filter((p) => p.op === "same" || p.op === op)
    .map((p) => p.text)
    .join("");

describe("wordDiff", () => {
  it.each([
    ["identical", "a b c", "a b c", [{ op: "same", text: "a b c" }]],
    [
      "one word replaced",
      "a red mug",
      "a green mug",
      [
        { op: "same", text: "a " },
        { op: "removed", text: "red " },
        { op: "added", text: "green " },
        { op: "same", text: "mug" },
      ],
    ],
    [
      "added at the end",
      "mug ",
      "mug 350 ml",
      [
        { op: "same", text: "mug " },
        { op: "added", text: "350 ml" },
      ],
    ],
    [
      "leading blanks kept",
      "  a",
      "  b",
      [
        { op: "same", text: "  " },
        { op: "removed", text: "a" },
        { op: "added", text: "b" },
      ],
    ],
    ["from empty", "", "new", [{ op: "added", text: "new" }]],
    ["to empty", "old", "", [{ op: "removed", text: "old" }]],
    ["both empty", "", "", []],
  ])("%s", (_name, before, after, expected) => {
    expect(wordDiff(before, after)).toEqual(expected);
  });

  it("never splits a word and rebuilds both texts", () => {
    const before = "<p>Hand-thrown stoneware mug, 350&#160;ml, forest green glaze.</p>";
    const after = "<p>Ręcznie toczony kubek z kamionki, 350&#160;ml, zielone szkliwo.</p>";
    const parts = wordDiff(before, after);
    expect(side(parts, "removed")).toBe(before);
    expect(side(parts, "added")).toBe(after);
    expect(parts.filter((p) => p.op === "same").map((p) => p.text)).toContain("350&#160;ml, ");
  });

  it("keeps markup the translation left alone unmarked", () => {
    expect(wordDiff("<p>A <b>red</b> mug</p>", "<p>Kubek <b>czerwony</b></p>")).toEqual([
      { op: "same", text: "<p>" },
      { op: "removed", text: "A " },
      { op: "added", text: "Kubek " },
      { op: "same", text: "<b>" },
      { op: "removed", text: "red" },
      { op: "added", text: "czerwony" },
      { op: "same", text: "</b>" },
      { op: "removed", text: " mug" },
      { op: "same", text: "</p>" },
    ]);
  });

  it.each([["1 < 2 <b"], ["a<"], ["<<p>>"]])("rebuilds text with stray angle brackets: %s", (text) => {
    expect(
      wordDiff(text, "x")
        .filter((p) => p.op !== "added")
        .map((p) => p.text)
        .join(""),
    ).toBe(text);
  });

  it("gives up on texts too long to compare and shows them replaced whole", () => {
    const before = "x ".repeat(2500);
    const after = "y ".repeat(2500);
    expect(wordDiff(before, after)).toEqual([
      { op: "removed", text: before },
      { op: "added", text: after },
    ]);
  });
});
