import { describe, expect, it } from "vitest";
import { indexOfPlace } from "../src/place";

describe("the place of a refusal in the source", () => {
  it.each<[string, number, number, number]>([
    ["<p>", 1, 1, 0],
    ["<p>x", 1, 4, 3],
    ["<p>\n<b>", 2, 1, 4],
    ["<p>\r\n<b>", 2, 1, 5],
    // "ż" is one character and one index; the emoji is one character but two indices.
    ["<p>ż<", 1, 5, 4],
    ["<p>😀<", 1, 5, 5],
    ["<p>😀\n  <b>", 2, 3, 8],
    // Past the end of the line or of the text.
    ["ab\ncd", 1, 9, 2],
    ["ab\r\ncd", 1, 9, 2],
    ["ab", 5, 1, 2],
  ])("%j line %i column %i is index %i", (text, line, column, index) => {
    expect(indexOfPlace(text, line, column)).toBe(index);
  });
});
