// The checks' verdicts on one field of the review queue, and the words that tell them. A stored
// proposal passed the workers' tag and length checks (a text that failed them is never kept)
// and carries the glossary's findings in its `checks`; once the reviewer edits the text, the
// tags and the length are checked again here, and a glossary finding counts as settled when the
// edited text holds what was expected.
import { arrayOf, type Decoder, object, string } from "./decode";
import type { FieldLimit } from "./field_limits";
import { isHtmlField } from "./fields";
import type { Translate } from "./i18n";

/** One finding of the server's checks, as `GET …/proposals` gives it: for the glossary, the
 *  term the source holds and what the proposal should hold for it. */
export interface ProposalCheck {
  check: string;
  term: string;
  expected: string;
}

export const proposalCheck: Decoder<ProposalCheck> = object<ProposalCheck>({
  check: string,
  term: string,
  expected: string,
});

export const proposalChecks: Decoder<ProposalCheck[]> = arrayOf(proposalCheck);

/** What one check says about a field's text. */
export type Verdict =
  | { check: "tags"; ok: boolean }
  | { check: "length"; ok: boolean; length: number; max: number; unit: "characters" | "bytes" }
  | { check: "glossary"; ok: true }
  | { check: "glossary"; ok: false; term: string; expected: string; kept: boolean }
  | { check: "other"; ok: false; name: string; term: string; expected: string };

/** The elements of an HTML text in order, opening and closing, each with its `href` and `src`;
 *  two texts with the same skeleton differ only in their words and their other attributes. */
export function markupSkeleton(html: string): string[] {
  const out: string[] = [];
  const tag = /<!--[\s\S]*?-->|<(\/?)([A-Za-z][A-Za-z0-9:-]*)((?:[^>"']|"[^"]*"|'[^']*')*)>/g;
  for (const m of html.matchAll(tag)) {
    if (m[2] === undefined) continue;
    const name = m[2].toLowerCase();
    if (m[1]) {
      out.push(`</${name}>`);
      continue;
    }
    const attributes = m[3] ?? "";
    const links: string[] = [];
    const attribute = /(?:^|\s)(href|src)\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>]+))/gi;
    for (const a of attributes.matchAll(attribute)) {
      links.push(` ${a[1].toLowerCase()}="${decodeReferences(a[2] ?? a[3] ?? a[4] ?? "")}"`);
    }
    out.push(`<${name}${links.join("")}>`);
    if (/\/\s*$/.test(attributes)) out.push(`</${name}>`);
  }
  return out;
}

function decodeReferences(text: string): string {
  return text.replace(/&(#x[0-9a-f]+|#[0-9]+|amp|lt|gt|quot|apos);/gi, (whole, ref: string) => {
    const lower = ref.toLowerCase();
    if (lower.startsWith("#x")) return String.fromCodePoint(parseInt(lower.slice(2), 16));
    if (lower.startsWith("#")) return String.fromCodePoint(parseInt(lower.slice(1), 10));
    return { amp: "&", lt: "<", gt: ">", quot: '"', apos: "'" }[lower] ?? whole;
  });
}

/** The words of a text as a reader sees them: for markup, without its tags. */
function visibleText(field: string, text: string): string {
  if (!isHtmlField(field)) return text;
  return decodeReferences(text.replace(/<!--[\s\S]*?-->|<[^>]*>/g, " "));
}

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

/** Whether `text` holds `word` as a whole word, in any letter case: no letter or digit right
 *  before or after it. */
export function holdsWord(text: string, word: string): boolean {
  if (!word) return true;
  return new RegExp(`(?<![\\p{L}\\p{N}])${escapeRegExp(word)}(?![\\p{L}\\p{N}])`, "iu").test(text);
}

const utf8 = new TextEncoder();

/** The verdicts on `text`, the field's text as the reviewer has it now, of the proposal
 *  `proposed` made from `source`, with the server's findings `checks` on the proposal and the
 *  field's `limit` when it is known. Tags are checked for markup fields only. */
export function fieldVerdicts(input: {
  field: string;
  source: string;
  proposed: string;
  text: string;
  checks: readonly ProposalCheck[];
  limit?: FieldLimit;
}): Verdict[] {
  const { field, source, proposed, text, checks, limit } = input;
  const edited = text !== proposed;
  const verdicts: Verdict[] = [];
  if (isHtmlField(field)) {
    // The workers compared the proposal with its source already.
    const same = !edited || markupSkeleton(text).join("") === markupSkeleton(source).join("");
    verdicts.push({ check: "tags", ok: same });
  }
  if (limit) {
    const length = [...text].length;
    const bytes = utf8.encode(text).length;
    const maxCharacters = limit.max_characters;
    if (
      limit.max_bytes !== null &&
      bytes > limit.max_bytes &&
      (maxCharacters === null || length <= maxCharacters)
    ) {
      verdicts.push({ check: "length", ok: false, length: bytes, max: limit.max_bytes, unit: "bytes" });
    } else if (maxCharacters !== null) {
      verdicts.push({
        check: "length",
        ok: length <= maxCharacters,
        length,
        max: maxCharacters,
        unit: "characters",
      });
    }
  }
  const visible = visibleText(field, text);
  const glossary = checks.filter((c) => c.check === "glossary");
  for (const c of glossary) {
    const kept = edited && holdsWord(visible, c.expected);
    verdicts.push({ check: "glossary", ok: false, term: c.term, expected: c.expected, kept });
  }
  if (glossary.length === 0) verdicts.push({ check: "glossary", ok: true });
  for (const c of checks.filter((c) => c.check !== "glossary")) {
    verdicts.push({ check: "other", ok: false, name: c.check, term: c.term, expected: c.expected });
  }
  return verdicts;
}

/** Whether a verdict asks the reviewer to look before accepting: a failed check, or a glossary
 *  finding that the text does not settle. */
export function isProblem(v: Verdict): boolean {
  if (v.check === "glossary" && !v.ok) return !v.kept;
  return !v.ok;
}

/** Whether the field is flagged by the glossary: a term it should hold and does not. */
export function glossaryFlagged(verdicts: readonly Verdict[]): boolean {
  return verdicts.some((v) => v.check === "glossary" && isProblem(v));
}

/** A verdict in words, whole sentences that say whether the check passed. */
export function verdictText(t: Translate, v: Verdict): string {
  switch (v.check) {
    case "tags":
      return t(v.ok ? "jobs.check_tags_ok" : "jobs.check_tags_differ");
    case "length": {
      const params = { length: v.length, max: v.max };
      if (v.unit === "bytes") return t("jobs.check_length_bytes", params);
      return t(v.ok ? "jobs.check_length_ok" : "jobs.check_length_over", {
        ...params,
        over: v.length - v.max,
      });
    }
    case "glossary":
      if (v.ok) return t("jobs.check_glossary_ok");
      if (v.kept) return t("jobs.check_glossary_kept", { term: v.term, expected: v.expected });
      return t(v.term === v.expected ? "jobs.check_glossary_keep" : "jobs.check_glossary_missing", {
        term: v.term,
        expected: v.expected,
      });
    default:
      return t("jobs.check_other", { check: v.name, term: v.term, expected: v.expected });
  }
}
