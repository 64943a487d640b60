import { describe, expect, it } from "vitest";
import { conflicts, versionAfterSave } from "../src/conflict";
import { UPDATABLE, type UpdatableField } from "../src/fields";

function texts(overrides: Partial<Record<UpdatableField, string>> = {}) {
  return { ...Object.fromEntries(UPDATABLE.map((f) => [f, `${f} text`])), ...overrides } as Record<
    UpdatableField,
    string
  >;
}

describe("conflicts of a refused save", () => {
  it.each<
    [string, Partial<Record<UpdatableField, string>>, Partial<Record<UpdatableField, string>>, unknown[]]
  >([
    ["nobody changed anything", {}, {}, []],
    ["only the person changed a field", { name: "Mine" }, {}, []],
    [
      "someone else changed a field the person left",
      {},
      { name: "Theirs" },
      [{ field: "name", mine: "name text", theirs: "Theirs" }],
    ],
    [
      "both changed the same field differently",
      { usage: "<p>Mine</p>" },
      { usage: "<p>Theirs</p>" },
      [{ field: "usage", mine: "<p>Mine</p>", theirs: "<p>Theirs</p>" }],
    ],
    ["both wrote the same text", { name: "Same" }, { name: "Same" }, []],
    [
      "they changed other fields than the person",
      { name: "Mine" },
      { meta_title: "Theirs" },
      [{ field: "meta_title", mine: "meta_title text", theirs: "Theirs" }],
    ],
  ])("%s", (_name, mine, theirs, expected) => {
    expect(conflicts(texts(), mine, texts(theirs))).toEqual(expected);
  });
});

describe("the version after a save", () => {
  it.each<[string, Partial<Record<UpdatableField, string>>, string | undefined]>([
    ["the row holds what was saved", {}, '"new"'],
    ["someone saved between the save and the read", { name: "Theirs" }, '"old"'],
  ])("%s", (_name, reread, expected) => {
    expect(versionAfterSave(texts(), texts(reread), '"new"', '"old"')).toBe(expected);
  });
});
