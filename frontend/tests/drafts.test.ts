import { describe, expect, it } from "vitest";
import { draftKey, dropDraft, keepDraft, readDraft, type Draft, type DraftStore } from "../src/drafts";
import { UPDATABLE } from "../src/fields";

/** A storage that keeps its items in a map, as the browser's does across a reload. */
function memoryStore(): DraftStore & { items: Map<string, string> } {
  const items = new Map<string, string>();
  return {
    items,
    getItem: (k) => items.get(k) ?? null,
    setItem: (k, v) => void items.set(k, v),
    removeItem: (k) => void items.delete(k),
  };
}

const base = Object.fromEntries(UPDATABLE.map((f) => [f, `${f} stored`])) as Draft["base"];
const draft: Draft = {
  fields: { name: "Edited", usage: "<p>Mine</p>" },
  base,
  keptAt: "2026-12-21T20:00:00.000Z",
};

describe("drafts kept in the browser", () => {
  it("keeps a draft per product, shop and language", () => {
    const store = memoryStore();
    expect(keepDraft(store, draftKey(3, 1, 2), draft)).toBe(true);
    expect(readDraft(store, draftKey(3, 1, 2))).toEqual(draft);
    expect(readDraft(store, draftKey(3, 1, 1))).toBeUndefined();
    expect(readDraft(store, draftKey(3, 2, 2))).toBeUndefined();
    dropDraft(store, draftKey(3, 1, 2));
    expect(readDraft(store, draftKey(3, 1, 2))).toBeUndefined();
  });

  it("says so when the browser refuses to keep it", () => {
    const full: DraftStore = {
      getItem: () => null,
      setItem: () => {
        throw new DOMException("full", "QuotaExceededError");
      },
      removeItem: () => {},
    };
    expect(keepDraft(full, "k", draft)).toBe(false);
  });

  it.each<[string, string]>([
    ["no JSON", "{not json"],
    ["no fields", JSON.stringify({ ...draft, fields: {} })],
    ["a field that cannot be saved", JSON.stringify({ ...draft, fields: { link_rewrite: "x" } })],
    ["a text that is no string", JSON.stringify({ ...draft, fields: { name: 5 } })],
    ["a base without every field", JSON.stringify({ ...draft, base: { name: "x" } })],
    ["no time", JSON.stringify({ fields: draft.fields, base })],
    ["null", "null"],
  ])("reads nothing from %s", (_name, text) => {
    const store = memoryStore();
    store.items.set("k", text);
    expect(readDraft(store, "k")).toBeUndefined();
  });
});
