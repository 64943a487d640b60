import { describe, expect, it } from "vitest";
import { spokenName, toolbarStep } from "../src/ui/editor_toolbar";

describe("toolbarStep", () => {
  it.each([
    ["ArrowRight", 0, 3, 1],
    ["ArrowRight", 2, 3, 0],
    ["ArrowLeft", 0, 3, 2],
    ["ArrowLeft", 2, 3, 1],
    ["Home", 2, 3, 0],
    ["End", 0, 3, 2],
    ["ArrowDown", 1, 3, -1],
    ["Tab", 1, 3, -1],
  ])("%s from %i of %i goes to %i", (key, at, count, to) => {
    expect(toolbarStep(key, at, count)).toBe(to);
  });
});

describe("spokenName", () => {
  it.each([
    // Single letters and symbols are not said; the label alone names the button.
    ["B", "Bold", "Bold"],
    ["•", "Bulleted list", "Bulleted list"],
    ["¶", "Paragraph", "Paragraph"],
    ["↶", "Undo", "Undo"],
    // What can be said is in the name, so that a voice command for it reaches the button.
    ["1.", "Numbered list", "1. Numbered list"],
    ["H3", "Heading H3", "Heading H3"],
  ])("%s with %s: %s", (face, label, name) => {
    expect(spokenName(face, label)).toBe(name);
  });
});
