import { ApiError } from "./api";

/** Where the server keeps the text of its refusal of accounts that wait for approval. */
export const APPROVAL_TEXT_QUERY = { scope: "Backend", components: "error" } as const;
const COMPONENT = "error";
const KEY = "err_account_not_approved";

/** The server's not-approved text for one language, out of the `items` of
 *  GET /api/v1/translations?lang_id=…&scope=Backend&components=error; undefined without it. */
export function notApprovedText(items: unknown, langId: number): string | undefined {
  let node: unknown = items;
  for (const step of [String(langId), APPROVAL_TEXT_QUERY.scope, COMPONENT, KEY]) {
    if (!node || typeof node !== "object") return undefined;
    node = (node as Record<string, unknown>)[step];
  }
  return typeof node === "string" && node ? node : undefined;
}

/**
 * Whether a refusal says that the signed-in account waits for an administrator's approval: a 403
 * whose text is the server's not-approved text (`text`), or the text's key, which the server
 * sends when it has no texts loaded. Other refusals with 403 (a switched-off account, an
 * administrators' page) are not this one.
 */
export function waitsForApproval(err: unknown, text: string | undefined): boolean {
  if (!(err instanceof ApiError) || err.status !== 403) return false;
  return err.message === `${COMPONENT}.${KEY}` || (text !== undefined && err.message === text);
}
