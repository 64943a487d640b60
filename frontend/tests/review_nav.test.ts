import { describe, expect, it } from "vitest";
import { afterRemoval, moveTo, reviewKey, type ReviewKey } from "../src/review_nav";

// Three products: 7 with three fields, 8 with one, 9 with two; 7 appears again into another
// language, which is another product of the queue.
const queue = [
  { productId: 7, langId: 2 },
  { productId: 7, langId: 2 },
  { productId: 7, langId: 2 },
  { productId: 8, langId: 2 },
  { productId: 9, langId: 2 },
  { productId: 9, langId: 2 },
  { productId: 7, langId: 3 },
];

describe("moving through the review queue", () => {
  it.each<[number, ReviewKey, number]>([
    [0, "next-field", 1],
    [6, "next-field", 6],
    [1, "previous-field", 0],
    [0, "previous-field", 0],
    [1, "next-product", 3],
    [3, "next-product", 4],
    [5, "next-product", 6],
    [6, "next-product", 6],
    [5, "previous-product", 3],
    [4, "previous-product", 3],
    [3, "previous-product", 0],
    [2, "previous-product", 0],
    [6, "previous-product", 4],
    // An index past the end (the queue shrank) counts from the last entry.
    [20, "previous-field", 5],
  ])("from %i, %s goes to %i", (from, key, to) => {
    expect(moveTo(queue, from, key)).toBe(to);
  });

  it("has nowhere to go in an empty queue", () => {
    expect(moveTo([], 0, "next-field")).toBe(-1);
  });

  it.each([
    [5, 2, 2],
    [5, 5, 4],
    [0, 0, -1],
  ])("with %i left after removing entry %i, the review goes on at %i", (length, current, next) => {
    expect(afterRemoval(length, current)).toBe(next);
  });
});

describe("the review's keys", () => {
  const on = (tagName: string, type?: string) => ({ tagName, type });
  it.each<[string, object, ReviewKey | undefined]>([
    ["j", {}, "next-field"],
    ["k", {}, "previous-field"],
    ["J", {}, "next-product"],
    ["K", {}, "previous-product"],
    ["n", {}, "next-product"],
    ["p", {}, "previous-product"],
    ["a", { target: on("BUTTON") }, "accept"],
    ["r", { target: on("INPUT", "checkbox") }, "reject"],
    ["x", {}, undefined],
    // Typing is the person's writing, and modified keys are the browser's.
    ["a", { target: on("TEXTAREA") }, undefined],
    ["j", { target: on("INPUT", "text") }, undefined],
    ["j", { target: on("INPUT") }, undefined],
    ["r", { target: on("SELECT") }, undefined],
    ["a", { target: { tagName: "DIV", isContentEditable: true } }, undefined],
    ["r", { ctrlKey: true }, undefined],
    ["a", { metaKey: true }, undefined],
    ["constructor", {}, undefined],
  ])("%s %j is %s", (key, rest, expected) => {
    expect(reviewKey({ key, ...rest })).toBe(expected);
  });
});
