import { ApiError } from "../api";
import type { Context } from "../context";
import { h } from "./dom";

/** What a page shows in place of its content while the signed-in account waits for an
 *  administrator's approval. */
export function approvalNotice(ctx: Context): HTMLElement {
  return h(
    "div",
    { class: "notice waiting", role: "status", tabindex: "-1" },
    h("h2", null, ctx.t("common.waiting_title")),
    h("p", null, ctx.t("common.waiting_text")),
  );
}

/** A failed read shown where the page's content would be: the approval notice when the account
 *  waits for approval, else the refusal in `status`; nothing once the page is no longer shown. */
export async function showFailure(ctx: Context, err: unknown, status: HTMLElement): Promise<void> {
  if (await ctx.waitsForApproval(err)) {
    if (ctx.isCurrent()) status.replaceWith(approvalNotice(ctx));
    return;
  }
  if (!ctx.isCurrent()) return;
  status.className = "outcome error";
  status.setAttribute("role", "alert");
  status.textContent = err instanceof ApiError ? err.message : ctx.t("common.unexpected_error");
}
