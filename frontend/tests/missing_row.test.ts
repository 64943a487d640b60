import { describe, expect, it } from "vitest";
import {
  statusPage,
  type FieldState,
  type LanguageStatus,
  type ProductStatus,
} from "../src/catalogue_status";
import { UPDATABLE, type UpdatableField } from "../src/fields";
import { missingRowDecision } from "../src/missing_row";

const EN = 1;
const PL = 2;
const DE = 3;

/** A language whose fields are all in `state`, but those named in `others`. */
function lang(
  id: number,
  state: FieldState,
  others: Partial<Record<string, FieldState>> = {},
): LanguageStatus {
  const fields = Object.fromEntries(UPDATABLE.map((f) => [f, others[f] ?? state])) as Record<
    UpdatableField,
    FieldState
  >;
  return { lang_id: id, state, fields };
}

function product(...languages: LanguageStatus[]): ProductStatus {
  return { product_id: 7, name: "Mug", name_lang_id: EN, languages };
}

describe("what the editor shows when a language's texts cannot be read", () => {
  it.each([
    // [case, status of the product, language opened, language opened from, decision]
    [
      "no Polish texts, English has some: translate from English",
      product(lang(EN, "present"), lang(PL, "missing")),
      PL,
      undefined,
      { kind: "missing", sources: [EN], preferred: EN },
    ],
    [
      "several sources, none opened from: the first is offered first",
      product(lang(EN, "present"), lang(PL, "missing"), lang(DE, "machine")),
      PL,
      undefined,
      { kind: "missing", sources: [EN, DE], preferred: EN },
    ],
    [
      "several sources: the one the page was opened from comes first",
      product(lang(EN, "present"), lang(PL, "missing"), lang(DE, "machine")),
      PL,
      DE,
      { kind: "missing", sources: [EN, DE], preferred: DE },
    ],
    [
      "opened from a language without texts: the first source instead",
      product(lang(EN, "missing"), lang(PL, "missing"), lang(DE, "reviewed")),
      PL,
      EN,
      { kind: "missing", sources: [DE], preferred: DE },
    ],
    [
      "a source with only one field is a source",
      product(lang(EN, "missing", { name: "present" }), lang(PL, "missing")),
      PL,
      undefined,
      { kind: "missing", sources: [EN], preferred: EN },
    ],
    [
      "no language has texts: only starting empty",
      product(lang(EN, "missing"), lang(PL, "missing")),
      PL,
      undefined,
      { kind: "missing", sources: [], preferred: undefined },
    ],
    [
      "the language has texts: the read failed for another reason",
      product(lang(EN, "present"), lang(PL, "missing", { name: "machine" })),
      PL,
      undefined,
      { kind: "failure" },
    ],
    [
      "the language is not among the active ones",
      product(lang(EN, "present")),
      PL,
      undefined,
      { kind: "failure" },
    ],
    ["the product is not the shop's", undefined, PL, undefined, { kind: "failure" }],
  ] as const)("%s", (_, status, langId, from, decision) => {
    expect(missingRowDecision(status, langId, from)).toEqual(decision);
  });
});

/** The fields of one language as the server sends them: every editable one, all in `state`. */
function allFields(state: FieldState): Record<string, string> {
  return Object.fromEntries(UPDATABLE.map((f) => [f, state]));
}

describe("the status answer for one product", () => {
  const answer = {
    languages: [{ id: 1, iso_code: "en", name: "English" }],
    items: [
      {
        product_id: 7,
        name: "Mug",
        name_lang_id: 1,
        languages: [
          { lang_id: 1, state: "present", counts: { present: 8 }, fields: allFields("present") },
          { lang_id: 2, state: "missing", counts: { missing: 8 }, fields: allFields("missing") },
        ],
      },
    ],
    count: 1,
  };

  it("decodes what the editor reads", () => {
    const page = statusPage(answer);
    expect(page.items[0].languages.map((l) => [l.lang_id, l.fields.name])).toEqual([
      [1, "present"],
      [2, "missing"],
    ]);
  });

  it("refuses a state it does not know, naming where", () => {
    const bad = structuredClone(answer);
    bad.items[0].languages[1].fields.name = "gone";
    expect(() => statusPage(bad)).toThrow("items[0].languages[1].fields.name");
  });
});
