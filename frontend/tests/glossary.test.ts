import { describe, expect, it } from "vitest";
import { DecodeError } from "../src/decode";
import {
  entryBody,
  glossaryEntry,
  pairFor,
  refusedPart,
  type GlossaryDraft,
  type RefusedPart,
} from "../src/glossary";
import type { Language } from "../src/types";

const DRAFT: GlossaryDraft = {
  sourceLangId: 1,
  targetLangId: 2,
  term: "mug",
  translation: "kubek",
  doNotTranslate: false,
  caseSensitive: false,
};

describe("the part of the glossary form a refusal belongs to", () => {
  it.each<[string, number, Partial<GlossaryDraft>, RefusedPart]>([
    ["a term the pair has already", 409, {}, "term"],
    ["a blank term", 400, { term: "  \t " }, "term"],
    ["a term over two lines", 400, { term: "mug\ncup" }, "term"],
    ["a term one character too long", 400, { term: "m".repeat(201) }, "term"],
    // Characters, not UTF-16 units: 200 emoji are 400 units and still a term the server keeps.
    ["the longest term, in emoji", 400, { term: "☕".repeat(200), translation: "" }, "translation"],
    ["the longest term, between spaces that are trimmed", 400, { term: ` ${"m".repeat(200)} ` }, "form"],
    ["the same language twice", 400, { targetLangId: 1 }, "pair"],
    // The server looks at the term before the languages.
    ["the same language twice and no term", 400, { targetLangId: 1, term: "" }, "term"],
    ["no translation", 400, { translation: " " }, "translation"],
    ["a translation too long", 400, { translation: "k".repeat(201) }, "translation"],
    ["a translation over two lines", 400, { translation: "ku\nbek" }, "translation"],
    ["no translation for a term kept as it is", 400, { translation: "", doNotTranslate: true }, "form"],
    ["a language switched off meanwhile", 400, {}, "form"],
    ["an entry removed meanwhile", 404, {}, "form"],
    ["a failing server", 500, { term: "" }, "form"],
  ])("%s (%i)", (_name, status, change, part) => {
    expect(refusedPart(status, { ...DRAFT, ...change })).toBe(part);
  });
});

describe("the glossary's bodies and answers", () => {
  it("sends no translation for a term kept as it is, even one typed before the box was ticked", () => {
    expect(entryBody({ ...DRAFT, doNotTranslate: true, caseSensitive: true, term: "Brevando" })).toEqual({
      source_lang_id: 1,
      target_lang_id: 2,
      term: "Brevando",
      translation: null,
      do_not_translate: true,
      case_sensitive: true,
    });
    expect(entryBody(DRAFT)).toMatchObject({ translation: "kubek", do_not_translate: false });
  });

  it("reads an entry kept as it is, and refuses a translation of another type with its place", () => {
    const entry = {
      id: 3,
      source_lang_id: 1,
      target_lang_id: 2,
      term: "Brevando",
      translation: null,
      do_not_translate: true,
      case_sensitive: true,
      created_by: 1,
      created_at: "2027-01-03T22:00:00Z",
      updated_at: "2027-01-03T22:00:00Z",
    };
    expect(glossaryEntry(entry)).toEqual(entry);
    expect(() => glossaryEntry({ ...entry, translation: 5 }, "entry")).toThrow(
      new DecodeError("entry.translation", "a string"),
    );
  });
});

describe("the language pair a glossary page shows", () => {
  const lang = (id: number, isDefault = false): Language => ({
    id,
    name: `L${id}`,
    iso_code: `l${id}`,
    lang_code: `l${id}`,
    rtl: false,
    is_default: isDefault,
    active: true,
    flag: "",
  });
  const three = [lang(1), lang(2, true), lang(3)];
  it.each<[string, Language[], number | undefined, number | undefined, object]>([
    [
      "none named: the default, then the first other",
      three,
      undefined,
      undefined,
      { sourceLangId: 2, targetLangId: 1 },
    ],
    ["both named", three, 3, 1, { sourceLangId: 3, targetLangId: 1 }],
    ["the source named", three, 1, undefined, { sourceLangId: 1, targetLangId: 2 }],
    ["an unknown source", three, 9, 3, { sourceLangId: 2, targetLangId: 3 }],
    // The page says so, instead of choosing another pair than the address named.
    ["the same twice", three, 3, 3, { sourceLangId: 3, targetLangId: 3 }],
    ["one language only", [lang(1)], undefined, undefined, { sourceLangId: 1, targetLangId: undefined }],
  ])("%s", (_name, langs, source, target, pair) => {
    expect(pairFor(langs, source, target)).toEqual(pair);
  });
});
