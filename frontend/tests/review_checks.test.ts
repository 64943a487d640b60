/// <reference types="vite/client" />
import { describe, expect, it } from "vitest";
import { makeTranslator, type Texts } from "../src/i18n";
import {
  fieldVerdicts,
  glossaryFlagged,
  holdsWord,
  isProblem,
  markupSkeleton,
  verdictText,
  type ProposalCheck,
  type Verdict,
} from "../src/review_checks";
import translationsSql from "../../db/translations.sql?raw";

const MUG: ProposalCheck = { check: "glossary", term: "mug", expected: "kubek" };
const BRAND: ProposalCheck = { check: "glossary", term: "Brevando", expected: "Brevando" };
const SOURCE = '<p><a href="/mugs">A <b>mug</b></a> by Brevando</p>';
const PROPOSED = '<p><a href="/mugs"><b>Filiżanka</b></a> od Brevando</p>';
const LIMIT = { max_characters: 40, max_bytes: null };

/** The English texts of the translations file, as the page gets them. */
function englishTexts(): Texts {
  const row = /\(@en, @frontend, @fe_([a-z_]+), '([a-z_]+)',\s*'((?:[^']|'')*)'\)/g;
  const texts: Texts = {};
  for (const m of translationsSql.matchAll(row)) {
    texts[m[1]] ??= {};
    texts[m[1]][m[2]] = m[3].replace(/''/g, "'");
  }
  return texts;
}

describe("the checks' verdicts on a field of the review", () => {
  const base = { field: "description", source: SOURCE, proposed: PROPOSED, text: PROPOSED, checks: [MUG] };
  it.each<[string, Parameters<typeof fieldVerdicts>[0], Verdict[]]>([
    [
      "a proposal as the workers kept it, one term missing",
      base,
      [
        { check: "tags", ok: true },
        { check: "glossary", ok: false, term: "mug", expected: "kubek", kept: false },
      ],
    ],
    [
      "an edit that gives the term and keeps the tags",
      { ...base, text: '<p><a href="/mugs"><b>Kubek</b></a> od Brevando</p>', limit: LIMIT },
      [
        { check: "tags", ok: true },
        { check: "length", ok: false, length: 51, max: 40, unit: "characters" },
        { check: "glossary", ok: false, term: "mug", expected: "kubek", kept: true },
      ],
    ],
    [
      "an edit that holds the term only inside a longer word, and loses a link",
      { ...base, text: "<p><b>Kubeks</b> od Brevando</p>" },
      [
        { check: "tags", ok: false },
        { check: "glossary", ok: false, term: "mug", expected: "kubek", kept: false },
      ],
    ],
    [
      "a plain field within its limit, every term kept",
      {
        field: "name",
        source: "Brevando mug",
        proposed: "Kubek Brevando",
        text: "Kubek Brevando",
        checks: [],
        limit: LIMIT,
      },
      [
        { check: "length", ok: true, length: 14, max: 40, unit: "characters" },
        { check: "glossary", ok: true },
      ],
    ],
    [
      "a text within its characters but over its bytes",
      {
        field: "description_short",
        source: "<p>x</p>",
        proposed: "<p>x</p>",
        text: "<p>żółć</p>",
        checks: [],
        limit: { max_characters: 100, max_bytes: 12 },
      },
      [
        { check: "tags", ok: true },
        { check: "length", ok: false, length: 15, max: 12, unit: "bytes" },
        { check: "glossary", ok: true },
      ],
    ],
    [
      "a finding of a check this page does not know",
      {
        field: "name",
        source: "a",
        proposed: "b",
        text: "b",
        checks: [{ check: "style", term: "a", expected: "c" }],
      },
      [
        { check: "glossary", ok: true },
        { check: "other", ok: false, name: "style", term: "a", expected: "c" },
      ],
    ],
  ])("%s", (_name, input, verdicts) => {
    expect(fieldVerdicts(input)).toEqual(verdicts);
  });

  it("flags a field by the glossary only while a term stays missing", () => {
    const flagged = (text: string, checks = [MUG, BRAND]) =>
      glossaryFlagged(fieldVerdicts({ ...base, text, checks }));
    expect(flagged(PROPOSED)).toBe(true);
    expect(flagged('<p><a href="/mugs"><b>Kubek</b></a> od Brevando</p>')).toBe(false);
    // One of two settled: still flagged.
    expect(flagged('<p><a href="/mugs"><b>Kubek</b></a> od firmy</p>')).toBe(true);
    // A term in an attribute is no word of the text.
    expect(flagged('<p><a href="/kubek"><b>Filiżanka</b></a> od Brevando</p>', [MUG])).toBe(true);
    // A length or tags problem is no glossary flag.
    expect(flagged("<p>Kubek od Brevando</p>", [MUG])).toBe(false);
  });
});

describe("the words of a verdict", () => {
  const t = makeTranslator(englishTexts());
  it.each<[Verdict, string[], boolean]>([
    [{ check: "tags", ok: true }, ["Tags", "passed"], false],
    [{ check: "tags", ok: false }, ["Tags", "problem", "differ"], true],
    [{ check: "length", ok: true, length: 12, max: 128, unit: "characters" }, ["passed", "12", "128"], false],
    [
      { check: "length", ok: false, length: 130, max: 128, unit: "characters" },
      ["problem", "130", "2 more", "128"],
      true,
    ],
    [
      { check: "length", ok: false, length: 70000, max: 65535, unit: "bytes" },
      ["problem", "70000 bytes", "65535"],
      true,
    ],
    [{ check: "glossary", ok: true }, ["Glossary", "passed"], false],
    [
      { check: "glossary", ok: false, term: "mug", expected: "kubek", kept: false },
      ["Glossary", "problem", "“mug”", "“kubek”", "lacks"],
      true,
    ],
    [
      { check: "glossary", ok: false, term: "Brevando", expected: "Brevando", kept: false },
      ["problem", "must stay “Brevando”"],
      true,
    ],
    [
      { check: "glossary", ok: false, term: "mug", expected: "kubek", kept: true },
      ["settled", "“kubek”"],
      false,
    ],
    [{ check: "other", ok: false, name: "style", term: "a", expected: "c" }, ["“style”", "problem"], true],
  ])("%o", (verdict, words, problem) => {
    const text = verdictText(t, verdict);
    for (const word of words) expect(text).toContain(word);
    expect(text).not.toMatch(/[{}]/);
    expect(isProblem(verdict)).toBe(problem);
  });
});

describe("the skeleton of markup", () => {
  it.each<[string, string, string, boolean]>([
    [
      "attributes other than links and the way they are written",
      '<a href="/x" class="a">x</a>',
      "<A class='b' HREF=/x>y</A>",
      true,
    ],
    ["a link to elsewhere", '<a href="/x">x</a>', '<a href="/y">x</a>', false],
    ["a link's references decoded", '<a href="/x?a=1&amp;b=2">x</a>', '<a href="/x?a=1&#38;b=2">x</a>', true],
    ["an element left out", "<p><b>x</b></p>", "<p>x</p>", false],
    ["a self-closed element as its start and end", '<img src="/a.png"/>', '<img src="/a.png"></img>', true],
    ["a comment", "<p>x</p>", "<p><!-- <b> -->x</p>", true],
    ["elements in another order", "<b><i>x</i></b>", "<i><b>x</b></i>", false],
    ["a > inside a quoted attribute", '<a title="a>b" href="/x">x</a>', '<a href="/x">x</a>', true],
  ])("%s", (_name, a, b, same) => {
    expect(markupSkeleton(a).join("") === markupSkeleton(b).join("")).toBe(same);
  });
});

describe("whole words", () => {
  it.each<[string, string, boolean]>([
    ["Kubek Brevando", "kubek", true],
    ["kubeks", "kubek", false],
    ["żółwik", "żółw", false],
    ["(żółw)", "żółw", true],
    ["a.b", "a.b", true],
    ["axb", "a.b", false],
    ["mug2", "mug", false],
  ])("%s holds %s: %s", (text, word, holds) => {
    expect(holdsWord(text, word)).toBe(holds);
  });
});
