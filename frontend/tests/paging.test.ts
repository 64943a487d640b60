import { describe, expect, it } from "vitest";
import {
  effectivePageSize,
  neighbours,
  neighbourWindow,
  PAGE_SIZE_KEY,
  pageSizeOf,
  pageView,
  rememberPageSize,
} from "../src/paging";

describe("pageView", () => {
  it.each([
    // count, page, size, view
    [0, 1, 20, { kind: "empty" }],
    [0, 5, 20, { kind: "empty" }],
    [5, 1, 20, { kind: "shown", first: 1, last: 5, pages: 1 }],
    [40, 2, 20, { kind: "shown", first: 21, last: 40, pages: 2 }],
    [41, 3, 20, { kind: "shown", first: 41, last: 41, pages: 3 }],
    [143, 8, 20, { kind: "shown", first: 141, last: 143, pages: 8 }],
    // The page the list once had: never "Products 1961–1960 of 143".
    [143, 99, 20, { kind: "beyond", lastPage: 8 }],
    [143, 9, 20, { kind: "beyond", lastPage: 8 }],
    [143, 2, 100, { kind: "shown", first: 101, last: 143, pages: 2 }],
    [100, 2, 100, { kind: "beyond", lastPage: 1 }],
  ])("%i hits, page %i of %i each", (count, page, size, view) => {
    expect(pageView(count, page, size)).toEqual(view);
  });
});

describe("the neighbours of a list entry", () => {
  it.each([
    // page, size, window
    [1, 20, { offset: 0, limit: 21 }],
    [2, 20, { offset: 19, limit: 22 }],
    [3, 50, { offset: 99, limit: 52 }],
  ])("page %i of %i a page asks for %o", (page, size, window) => {
    expect(neighbourWindow(page, size)).toEqual(window);
  });

  it.each([
    // offset, index, length, size, previous, next
    [0, 0, 21, 20, undefined, { index: 1, page: 1 }],
    [0, 19, 21, 20, { index: 18, page: 1 }, { index: 20, page: 2 }],
    // Page 2's window starts at the last entry of page 1.
    [19, 1, 22, 20, { index: 0, page: 1 }, { index: 2, page: 2 }],
    [19, 20, 22, 20, { index: 19, page: 2 }, { index: 21, page: 3 }],
    // The end of the list.
    [19, 5, 6, 20, { index: 4, page: 2 }, undefined],
    [0, 0, 1, 20, undefined, undefined],
  ])("offset %i, entry %i of %i", (offset, index, length, size, previous, next) => {
    expect(neighbours(offset, index, length, size)).toEqual({ previous, next });
  });
});

describe("the page size", () => {
  const store = (kept: string | null) => ({
    getItem: (key: string) => (key === PAGE_SIZE_KEY ? kept : null),
  });

  it.each([
    ["20", 20],
    ["50", 50],
    ["100", 100],
    ["30", undefined],
    ["050", undefined],
    ["50.0", undefined],
    ["", undefined],
    [null, undefined],
  ])("%j in an address is %s", (text, size) => {
    expect(pageSizeOf(text)).toBe(size);
  });

  it.each([
    [undefined, null, 20],
    [undefined, "100", 100],
    [undefined, "17", 20],
    [50, "100", 50],
  ])("named %s, remembered %j: %i", (named, kept, size) => {
    expect(effectivePageSize(named, store(kept))).toBe(size);
  });

  it("survives a browser that refuses storage", () => {
    const refusing = {
      getItem: (): string | null => {
        throw new Error("SecurityError");
      },
      setItem: () => {
        throw new Error("QuotaExceededError");
      },
    };
    expect(effectivePageSize(undefined, refusing)).toBe(20);
    expect(() => rememberPageSize(refusing, 50)).not.toThrow();
  });

  it("reads back what was remembered", () => {
    const kept = new Map<string, string>();
    const storage = {
      getItem: (k: string) => kept.get(k) ?? null,
      setItem: (k: string, v: string) => void kept.set(k, v),
    };
    rememberPageSize(storage, 100);
    expect(effectivePageSize(undefined, storage)).toBe(100);
  });
});
