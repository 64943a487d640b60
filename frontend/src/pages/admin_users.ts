import { ApiError } from "../api";
import type { Context, Page } from "../context";
import type { Route, UserSearch } from "../routes";
import type { AdminUser, AdminUserPage } from "../types";
import { h } from "../ui/dom";
import { input, outcome } from "../ui/form";
import { actionsFor, badgesOf, formatWhen, needsConfirmation, requestFor, type UserAction } from "../users";
import { API } from "../paths";
import { adminUserPage, changedUser } from "../answers";

/** Accounts per page. */
export const PAGE_SIZE = 20;

type AdminUsersRoute = Extract<Route, { name: "admin-users" }>;

const ACTION_TEXT: Record<UserAction, string> = {
  approve: "admin.action_approve",
  deactivate: "admin.action_deactivate",
  reactivate: "admin.action_reactivate",
  "make-admin": "admin.action_make_admin",
  "remove-admin": "admin.action_remove_admin",
  "resend-verification": "admin.action_resend",
};
const DONE_TEXT: Record<UserAction, string> = {
  approve: "admin.done_approve",
  deactivate: "admin.done_deactivate",
  reactivate: "admin.done_reactivate",
  "make-admin": "admin.done_make_admin",
  "remove-admin": "admin.done_remove_admin",
  "resend-verification": "admin.done_resend",
};
const CONFIRM_TEXT: Partial<Record<UserAction, string>> = {
  deactivate: "admin.confirm_deactivate",
  "make-admin": "admin.confirm_make_admin",
  "remove-admin": "admin.confirm_remove_admin",
};
const PROVIDER_TEXT: Record<string, string> = {
  local: "admin.provider_local",
  google: "admin.provider_google",
};

/** The administrators' page of accounts: search, a page of accounts with their state, and the
 *  actions on each. */
export function adminUsersPage(ctx: Context, route: AdminUsersRoute): Page {
  const title = ctx.t("admin.title");
  const heading = h("h1", { tabindex: "-1" }, title);
  if (ctx.user?.role !== "admin") {
    return {
      title,
      body: h("section", { class: "card narrow" }, heading, h("p", null, ctx.t("admin.only_admins"))),
    };
  }
  const lang = ctx.lang.iso_code;
  const query = input({ label: ctx.t("admin.search_label"), type: "search", value: route.search.query });
  const form = h(
    "form",
    {
      class: "user-search",
      role: "search",
      novalidate: true,
      onsubmit: (event: SubmitEvent) => {
        event.preventDefault();
        ctx.navigate({ name: "admin-users", lang, search: { query: query.control.value.trim(), page: 1 } });
      },
    },
    query.row,
    h("div", { class: "actions" }, h("button", { type: "submit" }, ctx.t("admin.search"))),
  );

  const status = h("p", { class: "outcome", role: "status", "aria-live": "polite" }, ctx.t("common.loading"));
  const result = outcome();
  result.element.tabIndex = -1;
  const results = h("div", { class: "results" });
  void load(ctx, route.search, status, result, results);
  return {
    title,
    body: h("section", { class: "card wide" }, heading, form, status, result.element, results),
  };
}

async function load(
  ctx: Context,
  search: UserSearch,
  status: HTMLElement,
  result: ReturnType<typeof outcome>,
  results: HTMLElement,
): Promise<void> {
  const lang = ctx.lang.iso_code;
  let found: AdminUserPage;
  try {
    found = await ctx.api.get(API.adminUsers.list, {
      decode: adminUserPage,
      query: { query: search.query, limit: PAGE_SIZE, offset: (search.page - 1) * PAGE_SIZE },
    });
  } catch (err) {
    if (!ctx.isCurrent()) return;
    status.className = "outcome error";
    status.setAttribute("role", "alert");
    status.textContent = err instanceof ApiError ? err.message : ctx.t("common.unexpected_error");
    return;
  }
  if (!ctx.isCurrent()) return;
  if (found.count === 0 || found.items.length === 0) {
    status.textContent = ctx.t("admin.none_found");
    return;
  }
  const first = (search.page - 1) * PAGE_SIZE + 1;
  status.textContent = ctx.t("admin.found", {
    first,
    last: first + found.items.length - 1,
    count: found.count,
  });
  const table = h(
    "table",
    { class: "hits users" },
    h("caption", { class: "sr-only" }, ctx.t("admin.results_caption")),
    h(
      "thead",
      null,
      h(
        "tr",
        null,
        h("th", { scope: "col" }, ctx.t("admin.col_name")),
        h("th", { scope: "col" }, ctx.t("admin.col_email")),
        h("th", { scope: "col" }, ctx.t("admin.col_state")),
        h("th", { scope: "col" }, ctx.t("admin.col_provider")),
        h("th", { scope: "col" }, ctx.t("admin.col_last_sign_in")),
        h("th", { scope: "col" }, ctx.t("admin.col_created")),
        h("th", { scope: "col" }, ctx.t("admin.col_actions")),
      ),
    ),
    h(
      "tbody",
      null,
      found.items.map((user) => userRow(ctx, user, result)),
    ),
  );
  const pages = Math.max(1, Math.ceil(found.count / PAGE_SIZE));
  const pageLink = (page: number, text: string, rel: string) =>
    ctx.link({ name: "admin-users", lang, search: { ...search, page } }, text, { rel });
  const pager =
    pages > 1
      ? h(
          "nav",
          { class: "pager", "aria-label": ctx.t("products.pages") },
          search.page > 1 ? pageLink(search.page - 1, ctx.t("products.previous"), "prev") : null,
          h("span", { "aria-current": "page" }, ctx.t("products.page_of", { page: search.page, pages })),
          search.page < pages ? pageLink(search.page + 1, ctx.t("products.next"), "next") : null,
        )
      : null;
  results.replaceChildren(h("div", { class: "table-wrap" }, table), pager ?? "");
}

function userRow(ctx: Context, user: AdminUser, result: ReturnType<typeof outcome>): HTMLTableRowElement {
  const selfId = ctx.user?.user_id;
  const locale = ctx.lang.lang_code || ctx.lang.iso_code;
  const name = [user.first_name, user.last_name].filter(Boolean).join(" ") || ctx.t("admin.unnamed");
  const buttons = actionsFor(user, selfId).map((action) => {
    const button: HTMLButtonElement = h(
      "button",
      {
        type: "button",
        class: action === "deactivate" || action === "remove-admin" ? "secondary danger" : "secondary",
        "aria-label": ctx.t("admin.action_named", { action: ctx.t(ACTION_TEXT[action]), email: user.email }),
        onclick: () => void run(action),
      },
      ctx.t(ACTION_TEXT[action]),
    );
    return button;
  });
  const row: HTMLTableRowElement = h(
    "tr",
    null,
    h(
      "td",
      null,
      name,
      user.user_id === selfId ? h("span", { class: "you" }, ` ${ctx.t("admin.you")}`) : null,
    ),
    h("td", { class: "email" }, user.email),
    h(
      "td",
      null,
      h(
        "ul",
        { class: "badges" },
        badgesOf(user).map((b) =>
          h("li", { class: b.attention ? "badge attention" : "badge" }, ctx.t(b.key)),
        ),
      ),
    ),
    h("td", null, PROVIDER_TEXT[user.provider] ? ctx.t(PROVIDER_TEXT[user.provider]) : user.provider),
    h("td", null, formatWhen(user.last_login_at, locale) ?? ctx.t("admin.never")),
    h("td", null, formatWhen(user.created_at, locale) ?? ""),
    h("td", null, h("div", { class: "row-actions" }, buttons)),
  );

  async function run(action: UserAction): Promise<void> {
    const question = CONFIRM_TEXT[action];
    if (needsConfirmation(action) && question && !window.confirm(ctx.t(question, { email: user.email })))
      return;
    result.clear();
    buttons.forEach((b) => (b.disabled = true));
    try {
      const { path, query, json } = requestFor(action, user.user_id);
      const answer = await ctx.api.post(path, { decode: changedUser, query, json });
      if (!ctx.isCurrent()) return;
      row.replaceWith(userRow(ctx, answer.user, result));
      result.success(ctx.t(DONE_TEXT[action], { email: user.email }));
    } catch (err) {
      if (!ctx.isCurrent()) return;
      buttons.forEach((b) => (b.disabled = false));
      result.error(err instanceof ApiError ? err.message : ctx.t("common.unexpected_error"));
    }
    // The pressed button may be gone with its row; the message is where the work goes on.
    result.element.focus();
  }

  return row;
}
