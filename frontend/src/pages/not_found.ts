import type { Context, Page } from "../context";
import { h } from "../ui/dom";

/** Any address the application does not know. */
export function notFoundPage(ctx: Context): Page {
  return {
    title: ctx.t("common.not_found_title"),
    body: h(
      "section",
      { class: "card narrow" },
      h("h1", { tabindex: "-1" }, ctx.t("common.not_found_title")),
      h("p", null, ctx.t("common.not_found_text")),
      h("p", null, ctx.link({ name: "home", lang: ctx.lang.iso_code }, ctx.t("common.to_start"))),
    ),
  };
}
