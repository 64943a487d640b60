// What the product list knows of each language of a product: the states of its fields as the
// server's catalogue status tells them, the badge the list draws of them, the status filters
// of the list's address, and the products of a selection that a job can take.
import { arrayOf, integer, nullable, object, oneOf, string, type Decoder } from "./decode";
import { UPDATABLE, type UpdatableField } from "./fields";
import type { Selection } from "./jobs";

/** A field's states, the one most in need of work first. */
export const FIELD_STATES = ["missing", "stale", "machine", "edited", "reviewed", "present"] as const;
export type FieldState = (typeof FIELD_STATES)[number];

/** One language of one product. */
export interface LanguageStatus {
  lang_id: number;
  /** The server's badge: the worst of `fields`. */
  state: FieldState;
  fields: Record<UpdatableField, FieldState>;
}

/** One product of the status listing. */
export interface ProductStatus {
  product_id: number;
  /** The name in the listed language, else in the default language, else in any; "" if none. */
  name: string;
  /** The language `name` is in; null when the product has no name at all. */
  name_lang_id: number | null;
  languages: LanguageStatus[];
}

/** A language the statuses are told for. */
export interface StatusLanguage {
  id: number;
  iso_code: string;
  name: string;
}

/** One page of GET …/product-description/catalogue-status, and how many products match. */
export interface StatusPage {
  languages: StatusLanguage[];
  items: ProductStatus[];
  count: number;
}

const fieldState = oneOf(...FIELD_STATES);

export const statusPage: Decoder<StatusPage> = object<StatusPage>({
  languages: arrayOf(object<StatusLanguage>({ id: integer, iso_code: string, name: string })),
  items: arrayOf(
    object<ProductStatus>({
      product_id: integer,
      name: string,
      name_lang_id: nullable(integer),
      languages: arrayOf(
        object<LanguageStatus>({
          lang_id: integer,
          state: fieldState,
          fields: object<Record<UpdatableField, FieldState>>(
            Object.fromEntries(UPDATABLE.map((f) => [f, fieldState])) as Record<
              UpdatableField,
              Decoder<FieldState>
            >,
          ),
        }),
      ),
    }),
  ),
  count: integer,
});

/** What a language's badge says: its worst field's state, and how many of its fields are in
 *  that state out of how many. */
export interface Badge {
  state: FieldState;
  count: number;
  total: number;
}

/** The badge of a language's field states: the worst state among them (an empty set of fields
 *  shows as present, there being nothing to do). */
export function badgeOf(fields: Partial<Record<string, FieldState>>): Badge {
  const states = Object.values(fields).filter((s): s is FieldState => s !== undefined);
  const worst = FIELD_STATES.find((s) => states.includes(s)) ?? "present";
  return { state: worst, count: states.filter((s) => s === worst).length, total: states.length };
}

/** The status filters of the list: only products with a field missing, stale or machine-made
 *  and unreviewed in the language each names. Given together, all must hold. */
export interface StatusFilters {
  missingIn?: number;
  staleIn?: number;
  unreviewedIn?: number;
}

/** The address keys of the filters, and the catalogue status's query keys for them. */
export const FILTER_KEYS: readonly { filter: keyof StatusFilters; address: string; query: string }[] = [
  { filter: "missingIn", address: "missing", query: "missingLangID" },
  { filter: "staleIn", address: "stale", query: "staleLangID" },
  { filter: "unreviewedIn", address: "unreviewed", query: "unreviewedLangID" },
];

/** The status filters of a search or a list place, and nothing else of it. */
export function filtersOf(from: StatusFilters): StatusFilters {
  const filters: StatusFilters = {};
  for (const k of FILTER_KEYS) {
    const id = from[k.filter];
    if (id !== undefined) filters[k.filter] = id;
  }
  return filters;
}

/** Whether any filter is set. */
export function isFiltered(filters: StatusFilters): boolean {
  return FILTER_KEYS.some((k) => filters[k.filter] !== undefined);
}

/** The catalogue status's query for the filters (keys of unset filters are left out). */
export function filterQuery(filters: StatusFilters): Record<string, number | undefined> {
  return Object.fromEntries(FILTER_KEYS.map((k) => [k.query, filters[k.filter]]));
}

/** Whether a product has a text in `langId` to translate from: a job refuses products without
 *  a row in its source language, and a row whose fields are all empty gives it nothing to do.
 *  A product whose status does not name the language counts as having none. */
export function hasTextIn(product: ProductStatus, langId: number): boolean {
  const language = product.languages.find((l) => l.lang_id === langId);
  return language !== undefined && hasTexts(language);
}

/** Whether a language of a product has texts: a field there that is not missing. A row whose
 *  texts are all empty counts as none, which is also all it could give a translation. */
export function hasTexts(language: LanguageStatus): boolean {
  return Object.values(language.fields).some((s) => s !== "missing");
}

/** The most products one job takes, as the job API caps them. */
export const MAX_JOB_PRODUCTS = 10_000;

/** The catalogue status's largest page. */
export const STATUS_PAGE_LIMIT = 100;

/** Every product a filter finds, read page by page through `readPage(afterId, limit)` (the
 *  products with a greater id; 0 for the first page) until a page comes back short. Paging by
 *  the last id read, a product that enters or leaves the filter meanwhile moves none of the
 *  others. At most `max` products are read. */
export async function collectMatching(
  readPage: (afterId: number, limit: number) => Promise<StatusPage>,
  max = MAX_JOB_PRODUCTS,
): Promise<ProductStatus[]> {
  const found = new Map<number, ProductStatus>();
  let after = 0;
  while (found.size < max) {
    const page = await readPage(after, STATUS_PAGE_LIMIT);
    for (const item of page.items) {
      if (found.size < max) found.set(item.product_id, item);
      after = Math.max(after, item.product_id);
    }
    if (page.items.length < STATUS_PAGE_LIMIT) break;
  }
  return [...found.values()];
}

/** The products a job can take from `products` for the source language, and how many it
 *  cannot (without a text there), as a selection of ids. */
export function translatableSelection(
  products: readonly ProductStatus[],
  sourceLangId: number,
): { selection: Selection; leftOut: number } {
  const ids = new Set<number>();
  for (const p of products) if (hasTextIn(p, sourceLangId)) ids.add(p.product_id);
  return { selection: { kind: "ids", ids }, leftOut: products.length - ids.size };
}
