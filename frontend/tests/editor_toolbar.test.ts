import { describe, expect, it } from "vitest";
import { toolbarStep } from "../src/ui/editor_toolbar";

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
