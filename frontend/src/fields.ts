import type { ProductDescription } from "./types";

/** The eight texts that a save may change, in the order the server checks them. */
export const UPDATABLE = [
  "description",
  "description_short",
  "meta_description",
  "meta_title",
  "name",
  "available_now",
  "available_later",
  "usage",
] as const;

/** The texts that must be well-formed markup. */
export const HTML_FIELDS = ["description", "description_short", "usage"] as const;

/** The seven values that are shown but never sent. */
export const READ_ONLY = [
  "product_id",
  "shop_id",
  "lang_id",
  "link_rewrite",
  "meta_keywords",
  "delivery_in_stock",
  "delivery_out_stock",
] as const;

export type UpdatableField = (typeof UPDATABLE)[number];
export type HtmlField = (typeof HTML_FIELDS)[number];

/** Whether a field holds markup. */
export function isHtmlField(field: string): field is HtmlField {
  return (HTML_FIELDS as readonly string[]).includes(field);
}

/**
 * The fields of `current` that differ from `saved`, ready to send: markup fields pass through
 * `normalise` first, and a field whose normalised text equals the saved one is no change.
 */
export function changedFields(
  saved: Pick<ProductDescription, UpdatableField>,
  current: Partial<Record<UpdatableField, string>>,
  normalise: (html: string) => string,
): Partial<Record<UpdatableField, string>> {
  const out: Partial<Record<UpdatableField, string>> = {};
  for (const field of UPDATABLE) {
    const value = current[field];
    if (value === undefined) continue;
    const sendable = isHtmlField(field) ? normalise(value) : value;
    if (sendable !== saved[field]) out[field] = sendable;
  }
  return out;
}

/**
 * Which field a refusal of the markup check belongs to. The server checks the markup fields in
 * a fixed order and refuses at the first bad one without naming it, so the first sent field
 * that `isWellFormed` rejects is the one; undefined when none is (the refusal then belongs to
 * the whole form).
 */
export function refusedMarkupField(
  sent: Partial<Record<UpdatableField, string>>,
  isWellFormed: (html: string) => boolean,
): HtmlField | undefined {
  return HTML_FIELDS.find((f) => sent[f] !== undefined && !isWellFormed(sent[f]));
}

/** The translated texts to save: the accepted fields, with markup normalised. */
export function acceptedTexts(
  proposal: Pick<ProductDescription, UpdatableField>,
  accepted: ReadonlySet<UpdatableField>,
  normalise: (html: string) => string,
): Partial<Record<UpdatableField, string>> {
  const out: Partial<Record<UpdatableField, string>> = {};
  for (const field of UPDATABLE) {
    if (accepted.has(field)) {
      out[field] = isHtmlField(field) ? normalise(proposal[field]) : proposal[field];
    }
  }
  return out;
}

/** The fields to accept at first: all of them, or with `onlyEmpty` those the target lacks. */
export function initialAcceptance(
  target: Partial<Record<UpdatableField, string>> | undefined,
  onlyEmpty: boolean,
): Set<UpdatableField> {
  return new Set(UPDATABLE.filter((f) => !onlyEmpty || !(target?.[f] ?? "").trim()));
}
