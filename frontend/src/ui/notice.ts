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
