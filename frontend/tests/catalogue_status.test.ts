import { describe, expect, it } from "vitest";
import {
  badgeOf,
  collectMatching,
  filterQuery,
  hasTextIn,
  isFiltered,
  STATUS_PAGE_LIMIT,
  translatableSelection,
  type FieldState,
  type ProductStatus,
  type StatusPage,
} from "../src/catalogue_status";
import { UPDATABLE } from "../src/fields";
import { parseRoute, pathOf, type Route } from "../src/routes";

/** The eight fields in `rest`, but for those named. */
function fields(rest: FieldState, named: Partial<Record<string, FieldState>> = {}) {
  return Object.fromEntries(UPDATABLE.map((f) => [f, named[f] ?? rest])) as Record<
    (typeof UPDATABLE)[number],
    FieldState
  >;
}

function product(id: number, perLanguage: Record<number, Record<string, FieldState>>): ProductStatus {
  return {
    product_id: id,
    name: `P${id}`,
    name_lang_id: 1,
    languages: Object.entries(perLanguage).map(([lang, f]) => ({
      lang_id: Number(lang),
      state: badgeOf(f).state,
      fields: f,
    })),
  };
}

describe("a language's badge", () => {
  it.each<[string, Partial<Record<string, FieldState>>, FieldState, number, number]>([
    ["no row: every field missing", fields("missing"), "missing", 8, 8],
    [
      "one empty field outweighs seven reviewed ones",
      fields("reviewed", { usage: "missing" }),
      "missing",
      1,
      8,
    ],
    ["stale before unreviewed", fields("machine", { name: "stale", description: "stale" }), "stale", 2, 8],
    ["unreviewed before edited", fields("edited", { meta_title: "machine" }), "machine", 1, 8],
    ["edited before reviewed", fields("reviewed", { name: "edited" }), "edited", 1, 8],
    ["reviewed before a person's own text", fields("present", { name: "reviewed" }), "reviewed", 1, 8],
    ["all a person's own text", fields("present"), "present", 8, 8],
    ["fields the answer leaves out do not count", { name: "machine", usage: undefined }, "machine", 1, 1],
    ["no fields at all: nothing to do", {}, "present", 0, 0],
  ])("%s", (_, given, state, count, total) => {
    expect(badgeOf(given)).toEqual({ state, count, total });
  });
});

describe("the status filters in the list's address", () => {
  const list = (search: Partial<Extract<Route, { name: "products" }>["search"]>): Route => ({
    name: "products",
    lang: "en",
    search: { shopId: 1, query: "", page: 1, ...search },
  });

  it.each<[string, string, Route]>([
    ["missing in Polish", "?lang=1&missing=2", list({ langId: 1, missingIn: 2 })],
    ["stale in English", "?stale=1", list({ staleIn: 1 })],
    [
      "unreviewed, with a search and a page",
      "?q=mug&page=2&unreviewed=3",
      list({ query: "mug", page: 2, unreviewedIn: 3 }),
    ],
    [
      "all three together",
      "?missing=2&stale=2&unreviewed=1",
      list({ missingIn: 2, staleIn: 2, unreviewedIn: 1 }),
    ],
    // A filter's value must be a language id; anything else sets no filter rather than a bad one.
    ["an empty value", "?missing=", list({})],
    ["a word", "?stale=pl", list({})],
    ["zero", "?unreviewed=0", list({})],
    ["a negative id", "?missing=-2", list({})],
    ["digits with a sign", "?missing=%2B2", list({})],
  ])("%s: %s", (_, query, route) => {
    expect(parseRoute("/en/products", query)).toEqual(route);
    if (route.name !== "products") return;
    // Written back, the address reads as the same list: back, forward and reload keep it.
    const url = new URL(pathOf(route), "http://x");
    expect(parseRoute(url.pathname, url.search)).toEqual(route);
  });

  // A product opened from a filtered list keeps the filters, for its way back and to the
  // list's next and previous products.
  it.each<[string, Route]>([
    [
      "?shop=1&lang=1&page=2&missing=2",
      {
        name: "product",
        lang: "en",
        productId: 7,
        shopId: 1,
        langId: 1,
        list: { query: "", page: 2, missingIn: 2 },
      },
    ],
    [
      "?shop=1&stale=2&unreviewed=1",
      {
        name: "product",
        lang: "en",
        productId: 7,
        shopId: 1,
        list: { query: "", page: 1, staleIn: 2, unreviewedIn: 1 },
      },
    ],
    [
      "?shop=1&missing=x",
      { name: "product", lang: "en", productId: 7, shopId: 1, list: { query: "", page: 1 } },
    ],
  ])("a product opened from the list %s", (query, route) => {
    expect(parseRoute("/en/products/7", query)).toEqual(route);
    const url = new URL(pathOf(route), "http://x");
    expect(parseRoute(url.pathname, url.search)).toEqual(route);
  });

  it("writes only the filters that are set, under their own keys", () => {
    expect(pathOf(list({ langId: 1, missingIn: 2 }))).toBe("/en/products?shop=1&lang=1&missing=2");
    expect(pathOf(list({ staleIn: 3, unreviewedIn: 4 }))).toBe("/en/products?shop=1&stale=3&unreviewed=4");
  });

  it.each([
    [{}, false, {}],
    [{ missingIn: 2 }, true, { missingLangID: 2 }],
    [{ staleIn: 1, unreviewedIn: 2 }, true, { staleLangID: 1, unreviewedLangID: 2 }],
  ])("asks the server for %o", (filters, filtered, query) => {
    expect(isFiltered(filters)).toBe(filtered);
    // Unset filters stay out of the request's query.
    expect(JSON.parse(JSON.stringify(filterQuery(filters)))).toEqual(query);
  });
});

describe("the products a job can take", () => {
  const EN = 1;
  const PL = 2;
  const withEnglish = product(1, { [EN]: fields("present"), [PL]: fields("missing") });
  const partlyEnglish = product(2, { [EN]: fields("missing", { name: "present" }), [PL]: fields("missing") });
  const polishOnly = product(3, { [EN]: fields("missing"), [PL]: fields("present") });
  const unknownLanguage = product(4, { [PL]: fields("present") });

  it.each<[string, ProductStatus, number, boolean]>([
    ["a text in every field", withEnglish, EN, true],
    ["a name alone is something to translate", partlyEnglish, EN, true],
    ["no row in the source language", polishOnly, EN, false],
    ["the other way round", polishOnly, PL, true],
    ["a language the status does not name", unknownLanguage, EN, false],
  ])("%s", (_, p, lang, expected) => {
    expect(hasTextIn(p, lang)).toBe(expected);
  });

  it("leaves out those without a source text, and says how many", () => {
    const all = [withEnglish, partlyEnglish, polishOnly, unknownLanguage];
    const taken = translatableSelection(all, EN);
    expect(taken.leftOut).toBe(2);
    expect(taken.selection).toEqual({ kind: "ids", ids: new Set([1, 2]) });
    expect(translatableSelection([polishOnly], EN)).toEqual({
      selection: { kind: "ids", ids: new Set() },
      leftOut: 1,
    });
  });
});

describe("every product a filter finds", () => {
  /** A listing of the products `ids` read a page at a time after an id, as the server pages
   *  by afterProductID; `between` runs after each page, for a change elsewhere meanwhile. */
  function listing(ids: number[], between: (ids: number[]) => number[] = (x) => x) {
    const reads: [number, number][] = [];
    let current = ids;
    const readPage = (after: number, limit: number): Promise<StatusPage> => {
      reads.push([after, limit]);
      const later = current.filter((id) => id > after).sort((a, b) => a - b);
      const page = later.slice(0, limit);
      current = between(current);
      return Promise.resolve({
        languages: [],
        items: page.map((id) => product(id, {})),
        count: later.length,
      });
    };
    return { reads, readPage };
  }
  const ids = (n: number, from = 1) => Array.from({ length: n }, (_, i) => i + from);

  it.each<[string, number, [number, number][]]>([
    ["none", 0, [[0, STATUS_PAGE_LIMIT]]],
    ["fewer than a page", 7, [[0, 100]]],
    // A full page may be the last: the next, empty one says so.
    [
      "exactly a page",
      100,
      [
        [0, 100],
        [100, 100],
      ],
    ],
    [
      "a few hundred, in pages of the server's largest size after the last id read",
      350,
      [
        [0, 100],
        [100, 100],
        [200, 100],
        [300, 100],
      ],
    ],
  ])("%s", async (_, total, reads) => {
    const l = listing(ids(total));
    const found = await collectMatching(l.readPage);
    expect(found.map((p) => p.product_id)).toEqual(ids(total));
    expect(l.reads).toEqual(reads);
  });

  it("misses none when products read already leave the filter, and takes one that joins later", async () => {
    // After each page the first products of the listing leave it (their texts were written),
    // and a product after them all joins: an offset would skip as many as left.
    const l = listing(ids(250), (current) => [...current.slice(30), 5000 + current.length]);
    const found = (await collectMatching(l.readPage)).map((p) => p.product_id);
    expect(new Set(found).size).toBe(found.length);
    expect(found.slice(0, 250)).toEqual(ids(250));
    expect(found.slice(250).every((id) => id > 5000)).toBe(true);
  });

  it("stops at the cap instead of reading everything", async () => {
    const l = listing(ids(1000));
    const found = await collectMatching(l.readPage, 250);
    expect(found.map((p) => p.product_id)).toEqual(ids(250));
    expect(l.reads).toHaveLength(3);
  });
});
