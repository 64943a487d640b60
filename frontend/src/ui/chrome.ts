import type { Context, Page } from "../context";
import type { Route } from "../routes";
import type { Language } from "../types";
import { h } from "./dom";

interface ChromeActions {
  onLanguage(lang: Language): void;
  /** Ends this session, or with `everywhere` every session of the account. */
  onSignOut(everywhere: boolean): Promise<void>;
}

function languageSwitch(ctx: Context, actions: ChromeActions): HTMLElement {
  const select = h(
    "select",
    {
      id: "lang-switch",
      onchange: () => {
        const next = ctx.langs.find((l) => String(l.id) === select.value);
        if (next && next.id !== ctx.lang.id) actions.onLanguage(next);
        // Still here when leaving was declined: show the language the page is in.
        select.value = String(ctx.lang.id);
      },
    },
    ctx.langs.map((l) =>
      h("option", { value: String(l.id), selected: l.id === ctx.lang.id, lang: l.iso_code }, l.name),
    ),
  );
  return h(
    "div",
    { class: "lang-switch" },
    h("label", { for: "lang-switch" }, ctx.t("common.language")),
    select,
  );
}

function account(ctx: Context, actions: ChromeActions): HTMLElement | null {
  if (!ctx.user) return null;
  const who = [ctx.user.first_name, ctx.user.last_name].filter(Boolean).join(" ") || ctx.user.email;
  const signOut = (everywhere: boolean, text: string) => {
    const button = h(
      "button",
      {
        type: "button",
        class: "link-button",
        onclick: async () => {
          button.disabled = true;
          await actions.onSignOut(everywhere);
          button.disabled = false;
        },
      },
      text,
    );
    return button;
  };
  return h(
    "div",
    { class: "account" },
    h("span", { class: "who" }, ctx.t("common.signed_in_as", { name: who })),
    signOut(false, ctx.t("auth.sign_out")),
    signOut(true, ctx.t("auth.sign_out_everywhere")),
  );
}

/** Draws the frame around a page: skip link, header with navigation, account and language
 *  switcher, the page itself in `main` (with a pending message above it), and the footer with
 *  the application's name and version. */
export function renderChrome(
  root: HTMLElement,
  ctx: Context,
  route: Route,
  page: Page,
  flash: { text: string; warning: boolean },
  actions: ChromeActions,
): void {
  const home: Route = ctx.user
    ? { name: "products", lang: ctx.lang.iso_code, search: { shopId: 1, query: "", page: 1 } }
    : { name: "sign-in", lang: ctx.lang.iso_code };
  const nav = ctx.user
    ? h(
        "nav",
        { "aria-label": ctx.t("common.main_navigation") },
        ctx.link(
          { name: "products", lang: ctx.lang.iso_code, search: { shopId: 1, query: "", page: 1 } },
          ctx.t("products.nav"),
          route.name === "products" || route.name === "product" ? { "aria-current": "page" } : {},
        ),
        ctx.link(
          { name: "jobs", lang: ctx.lang.iso_code, page: 1 },
          ctx.t("jobs.nav"),
          route.name === "jobs" || route.name === "job" || route.name === "job-review"
            ? { "aria-current": "page" }
            : {},
        ),
        ctx.link(
          { name: "glossary", lang: ctx.lang.iso_code, pair: { query: "", page: 1 } },
          ctx.t("jobs.glossary_nav"),
          route.name === "glossary" ? { "aria-current": "page" } : {},
        ),
        // The server refuses the page's endpoints to everyone else as well.
        ctx.user.role === "admin"
          ? ctx.link(
              { name: "admin-users", lang: ctx.lang.iso_code, search: { query: "", page: 1 } },
              ctx.t("admin.nav"),
              route.name === "admin-users" ? { "aria-current": "page" } : {},
            )
          : null,
      )
    : null;
  const { version } = ctx.settings;
  root.replaceChildren(
    h("a", { class: "skip-link", href: "#main" }, ctx.t("common.skip_to_content")),
    h(
      "header",
      { class: "top" },
      h(
        "div",
        { class: "brand" },
        ctx.link(home, ctx.settings.app.name),
        h("span", { class: "tagline" }, ctx.t("common.tagline")),
      ),
      nav,
      h("div", { class: "top-tools" }, account(ctx, actions), languageSwitch(ctx, actions)),
    ),
    h(
      "main",
      { id: "main", tabindex: "-1" },
      flash.text
        ? h(
            "div",
            { class: flash.warning ? "flash warning" : "flash", role: flash.warning ? "alert" : "status" },
            flash.text,
          )
        : null,
      page.body,
    ),
    h(
      "footer",
      { class: "bottom" },
      h(
        "span",
        { class: "app-version" },
        `${ctx.settings.app.name} ${version.version || ctx.t("common.version_unknown")}`,
      ),
      version.commit
        ? h("span", { class: "commit" }, ctx.t("common.commit", { commit: version.commit.slice(0, 12) }))
        : null,
      version.build_date
        ? h(
            "span",
            { class: "build-date" },
            ctx.t("common.built", { date: new Date(version.build_date).toLocaleString(ctx.lang.iso_code) }),
          )
        : null,
    ),
  );
}
