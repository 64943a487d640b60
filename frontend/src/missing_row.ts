import { arrayOf, integer, nullable, object, oneOf, string, type Decoder } from "./decode";

/** A field's state in one language, as GET …/catalogue-status names it. */
export type FieldState = "missing" | "stale" | "edited" | "reviewed" | "machine" | "present";

const fieldState = oneOf("missing", "stale", "edited", "reviewed", "machine", "present");

/** One product's fields in one language: only what the editor reads of it. */
export interface LanguageStatus {
  lang_id: number;
  state: FieldState;
  fields: Record<string, FieldState>;
}

/** One product of the status list, with its languages. */
export interface ProductStatus {
  product_id: number;
  name: string;
  name_lang_id: number | null;
  languages: LanguageStatus[];
}

export interface ProductStatusPage {
  items: ProductStatus[];
  count: number;
}

/** The field states of one language, every one of them a known state. */
const fieldStates: Decoder<Record<string, FieldState>> = (value, at = "") => {
  // Checks that it is an object at all.
  object<object>({})(value, at);
  return Object.fromEntries(
    Object.entries(value as Record<string, unknown>).map(([name, state]) => [
      name,
      fieldState(state, `${at}.${name}`),
    ]),
  );
};

/** GET …/catalogue-status, as the editor asks it for one product. */
export const productStatusPage = object<ProductStatusPage>({
  items: arrayOf(
    object<ProductStatus>({
      product_id: integer,
      name: string,
      name_lang_id: nullable(integer),
      languages: arrayOf(
        object<LanguageStatus>({ lang_id: integer, state: fieldState, fields: fieldStates }),
      ),
    }),
  ),
  count: integer,
});

/** Whether the product has texts in a language: a field there that is not missing. A row whose
 *  texts are all empty counts as none, which is also all it could give a translation. */
function hasTexts(status: LanguageStatus): boolean {
  return Object.values(status.fields).some((state) => state !== "missing");
}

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
