// The translation jobs' glossary as the glossary page works with it: the entries the server
// keeps per source→target language pair, the body of a creation or a replacement, and which
// field of the form a refusal belongs to.
import { arrayOf, boolean, type Decoder, integer, nullable, object, string } from "./decode";
import type { Language } from "./types";

/** One term of a language pair: its required translation, or none for a term that stays as
 *  it is. */
export interface GlossaryEntry {
  id: number;
  source_lang_id: number;
  target_lang_id: number;
  term: string;
  /** null for a term that is not translated. */
  translation: string | null;
  do_not_translate: boolean;
  case_sensitive: boolean;
  created_by: number | null;
  created_at: string | null;
  updated_at: string | null;
}

export interface GlossaryPage {
  items: GlossaryEntry[];
  count: number;
}

export const glossaryEntry = object<GlossaryEntry>({
  id: integer,
  source_lang_id: integer,
  target_lang_id: integer,
  term: string,
  translation: nullable(string),
  do_not_translate: boolean,
  case_sensitive: boolean,
  created_by: nullable(integer),
  created_at: nullable(string),
  updated_at: nullable(string),
});

export const glossaryEntryPage = object<GlossaryPage>({ items: arrayOf(glossaryEntry), count: integer });

/** The answer of a creation or a replacement. */
export const oneGlossaryEntry = object<{ entry: GlossaryEntry }>({ entry: glossaryEntry });

/** The answer of a removal. */
export const deletedEntry: Decoder<{ deleted: number }> = object<{ deleted: number }>({ deleted: integer });

/** The longest term and translation the server keeps, in characters. */
export const MAX_TERM = 200;

/** What the form holds. */
export interface GlossaryDraft {
  sourceLangId: number;
  targetLangId: number;
  term: string;
  translation: string;
  doNotTranslate: boolean;
  caseSensitive: boolean;
}

/** The body of POST and PUT …/glossary: a term that is not translated sends no translation. */
export function entryBody(draft: GlossaryDraft) {
  return {
    source_lang_id: draft.sourceLangId,
    target_lang_id: draft.targetLangId,
    term: draft.term,
    translation: draft.doNotTranslate ? null : draft.translation,
    do_not_translate: draft.doNotTranslate,
    case_sensitive: draft.caseSensitive,
  };
}

/** The draft that edits `entry`. */
export function draftOf(entry: GlossaryEntry): GlossaryDraft {
  return {
    sourceLangId: entry.source_lang_id,
    targetLangId: entry.target_lang_id,
    term: entry.term,
    translation: entry.translation ?? "",
    doNotTranslate: entry.do_not_translate,
    caseSensitive: entry.case_sensitive,
  };
}

/** Where the form shows a refusal. */
export type RefusedPart = "term" | "translation" | "pair" | "form";

const characters = (text: string) => [...text].length;

/** Whether the server refuses this text as a term or a translation: empty or blank, holding a
 *  line break, or longer than it keeps once trimmed. */
function badText(text: string): boolean {
  const trimmed = text.trim();
  return trimmed === "" || /[\r\n]/.test(trimmed) || characters(trimmed) > MAX_TERM;
}

/** The part of the form the server's refusal of `draft` (with this HTTP status) is about, told
 *  by the rules the server applies, in its order: the term, the pair of languages, then the
 *  translation. A term the pair holds already (409) is the term's; a refusal none of the rules
 *  explains (an entry removed meanwhile, a language switched off) is the form's. */
export function refusedPart(status: number, draft: GlossaryDraft): RefusedPart {
  if (status === 409) return "term";
  if (status !== 400) return "form";
  if (badText(draft.term)) return "term";
  if (draft.sourceLangId === draft.targetLangId) return "pair";
  if (!draft.doNotTranslate && badText(draft.translation)) return "translation";
  return "form";
}

/** The language pair a page shows when its address names none (or only one side): the given
 *  source, else the default language; the given target, else the first other active language.
 *  Undefined sides stay undefined when there are not two languages. */
export function pairFor(
  langs: readonly Language[],
  sourceLangId?: number,
  targetLangId?: number,
): { sourceLangId?: number; targetLangId?: number } {
  const known = (id?: number) => (id !== undefined && langs.some((l) => l.id === id) ? id : undefined);
  const source = known(sourceLangId) ?? (langs.find((l) => l.is_default) ?? langs[0])?.id;
  const target = known(targetLangId) ?? langs.find((l) => l.id !== source)?.id;
  return { sourceLangId: source, targetLangId: target };
}
