import { hasTexts, type ProductStatus } from "./catalogue_status";

/** What the editor shows when the texts of a language could not be read:
 *  - `missing`: the product has no texts in that language yet; `sources` are the languages it
 *    has texts in, in the status's order, and `preferred` the one offered first: the language
 *    the page was opened from when it is one of them, else the first;
 *  - `failure`: the product has texts there, or is not the shop's at all (or the language is
 *    not an active one): the refusal is shown as it is. */
export type RowDecision =
  { kind: "missing"; sources: number[]; preferred: number | undefined } | { kind: "failure" };

export function missingRowDecision(
  product: ProductStatus | undefined,
  langId: number,
  fromLangId: number | undefined,
): RowDecision {
  const target = product?.languages.find((l) => l.lang_id === langId);
  if (!product || !target || hasTexts(target)) return { kind: "failure" };
  const sources = product.languages.filter((l) => l.lang_id !== langId && hasTexts(l)).map((l) => l.lang_id);
  const preferred = fromLangId !== undefined && sources.includes(fromLangId) ? fromLangId : sources[0];
  return { kind: "missing", sources, preferred };
}
