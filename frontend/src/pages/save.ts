import { ApiError } from "../api";
import type { Context } from "../context";
import { refusedMarkupField, type UpdatableField } from "../fields";
import { tooLongField } from "../field_limits";
import { isWellFormed } from "../ui/well_formed";
import { API } from "../paths";
import { confirmation } from "../answers";

/** The query that names one row of product texts. */
export function rowKey(productId: number, shopId: number, langId: number) {
  return { productID: productId, productShopID: shopId, productLangID: langId };
}

/** Saves `fields` into one row; on a refusal shows the server's text beside the field it
 *  belongs to (the one a text too long names, the markup field the check refused, or the only
 *  one sent), or returns it for the form. Resolves to the server's message on success. With
 *  `ifMatch` (the row's ETag) the save is written only while the row is at that version;
 *  otherwise `changed` is set. */
export async function saveFields(
  ctx: Context,
  key: ReturnType<typeof rowKey>,
  fields: Partial<Record<UpdatableField, string>>,
  besideField: (field: UpdatableField, text: string) => void,
  ifMatch?: string,
): Promise<{ ok: true; message: string } | { ok: false; message?: string; changed?: boolean }> {
  try {
    const headers: Record<string, string> = ifMatch ? { "If-Match": ifMatch } : {};
    const answer = await ctx.api.post(API.products.save, {
      decode: confirmation,
      query: key,
      json: fields,
      headers,
    });
    return { ok: true, message: answer.message };
  } catch (err) {
    const text = err instanceof ApiError ? err.message : ctx.t("common.unexpected_error");
    if (err instanceof ApiError && err.status === 412) return { ok: false, message: text, changed: true };
    if (err instanceof ApiError && err.status === 400) {
      const sent = Object.keys(fields) as UpdatableField[];
      const named = tooLongField(err.body);
      const culprit =
        (named !== undefined && sent.includes(named) ? named : undefined) ??
        refusedMarkupField(fields, isWellFormed) ??
        (sent.length === 1 ? sent[0] : undefined);
      if (culprit) {
        besideField(culprit, text);
        return { ok: false };
      }
    }
    return { ok: false, message: text };
  }
}
