import { ApiError, type Api } from "./api";
import * as answers from "./answers";
import { APPROVAL_TEXT_QUERY, notApprovedText, waitsForApproval } from "./approval";
import { makeTranslator, SCOPE, textsOf, type Texts, type Translate } from "./i18n";
import { API } from "./paths";
import type { Language } from "./types";

/** The server's texts in each language, each fetched once. */
export interface LanguageTexts {
  /** The translator of a language's interface texts; the keys show when they cannot be had. */
  translator(lang: Language): Promise<Translate>;
  /** Whether `err` is the server's refusal of an account that waits for approval. */
  waitsForApproval(err: unknown, lang: Language | undefined): Promise<boolean>;
}

export function languageTexts(api: Api): LanguageTexts {
  const interfaceTexts = new Map<number, Texts>();
  // The server's not-approved text by language id, fetched when a refusal might be it.
  const approvalTexts = new Map<number, string | undefined>();

  return {
    async translator(lang) {
      let texts = interfaceTexts.get(lang.id);
      if (!texts) {
        try {
          const env = await api.get(API.translations, {
            decode: answers.envelope(answers.anyAnswer),
            query: { lang_id: lang.id, scope: SCOPE },
          });
          texts = textsOf(env.items, lang.id);
        } catch {
          // Without texts the keys show; the pages still work.
          texts = {};
        }
        interfaceTexts.set(lang.id, texts);
      }
      return makeTranslator(texts);
    },

    async waitsForApproval(err, lang) {
      if (!(err instanceof ApiError) || err.status !== 403 || !lang) return false;
      const id = lang.id;
      if (!approvalTexts.has(id)) {
        try {
          const env = await api.get(API.translations, {
            decode: answers.envelope(answers.anyAnswer),
            query: { lang_id: id, ...APPROVAL_TEXT_QUERY },
          });
          approvalTexts.set(id, notApprovedText(env.items, id));
        } catch {
          // Asked again next time; meanwhile only the text's key is recognised.
          return waitsForApproval(err, undefined);
        }
      }
      return waitsForApproval(err, approvalTexts.get(id));
    },
  };
}
