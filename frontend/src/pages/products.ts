import { ApiError } from "../api";
import { languageById, languageName, type Context, type Page } from "../context";
import type { ProductSearch, Route } from "../routes";
import type { ProductSearchResult } from "../types";
import { h, srOnly } from "../ui/dom";
import { field, input } from "../ui/form";
import { approvalNotice } from "../ui/notice";
import { API } from "../paths";
import { productSearchResult } from "../answers";
import { effectivePageSize, PAGE_SIZES, pageView, rememberPageSize } from "../paging";
import {
  isSelected,
  NOTHING_SELECTED,
  pageState,
  selectedCount,
  toggled,
  withPage,
  type Selection,
} from "../jobs";
import { translateDialog } from "../ui/translate_dialog";

type ProductsRoute = Extract<Route, { name: "products" }>;

/** Finds products by name within a shop and a language, a page at a time. */
export function productsPage(ctx: Context, route: ProductsRoute): Page {
  const lang = ctx.lang.iso_code;
  const search = route.search;
  const langId = search.langId ?? ctx.lang.id;
  const size = effectivePageSize(search.size, localStorage);

  const shop = input({ label: ctx.t("products.shop"), type: "number", value: String(search.shopId) });
  shop.control.min = "1";
  shop.control.inputMode = "numeric";
  const language = field(
    h(
      "select",
      null,
      ctx.langs.map((l) => h("option", { value: String(l.id), selected: l.id === langId }, l.name)),
    ),
    { label: ctx.t("products.language") },
  );
  const query = input({ label: ctx.t("products.name_contains"), type: "search", value: search.query });
  const pageSize = field(
    h(
      "select",
      {
        onchange: () => {
          const chosen = Number(pageSize.control.value);
          rememberPageSize(localStorage, chosen);
          ctx.navigate({ name: "products", lang, search: { ...search, langId, page: 1, size: chosen } });
        },
      },
      PAGE_SIZES.map((n) => h("option", { value: String(n), selected: n === size }, String(n))),
    ),
    { label: ctx.t("products.page_size") },
  );
  const form = h(
    "form",
    {
      class: "search-form",
      role: "search",
      novalidate: true,
      onsubmit: (event: SubmitEvent) => {
        event.preventDefault();
        const shopId = Number(shop.control.value);
        if (!Number.isInteger(shopId) || shopId < 1) {
          shop.setError(ctx.t("products.shop_invalid"));
          shop.control.focus();
          return;
        }
        shop.setError();
        ctx.navigate({
          name: "products",
          lang,
          search: {
            shopId,
            langId: Number(language.control.value),
            query: query.control.value.trim(),
            page: 1,
            size,
          },
        });
      },
    },
    shop.row,
    language.row,
    query.row,
    pageSize.row,
    h("div", { class: "actions" }, h("button", { type: "submit" }, ctx.t("products.search"))),
  );

  const status = h("p", { class: "outcome", role: "status", "aria-live": "polite" }, ctx.t("common.loading"));
  const results = h("div", { class: "results" });
  const chosen: Chosen = { selection: NOTHING_SELECTED, matching: 0 };
  const dialog = translateDialog(ctx, {
    shopId: search.shopId,
    sourceLangId: langId,
    selection: () => chosen.selection,
    search: () => search.query,
    count: () => selectedCount(chosen.selection, chosen.matching),
  });
  void load(ctx, { ...search, langId, size }, status, results, form, chosen, () => dialog.open());

  return {
    title: ctx.t("products.title"),
    body: h(
      "section",
      { class: "card" },
      h("h1", { tabindex: "-1" }, ctx.t("products.title")),
      form,
      status,
      results,
      dialog.element,
    ),
  };
}

/** The products chosen for translation, and how many the search finds. */
interface Chosen {
  selection: Selection;
  matching: number;
}

/** The bar over the list that tells what is chosen and offers the translation of it, and the
 *  way to draw the checkboxes again once the choice changed. */
function selectionBar(
  ctx: Context,
  chosen: Chosen,
  pageIds: number[],
  openDialog: () => void,
): { bar: HTMLElement; pageBox: HTMLInputElement; boxes: Map<number, HTMLInputElement> } {
  const boxes = new Map<number, HTMLInputElement>();
  const count = h("span", { class: "selected-count", role: "status", "aria-live": "polite" });
  const pageBox = h("input", {
    type: "checkbox",
    id: "select-page",
    "aria-label": ctx.t("jobs.select_page"),
  });
  const matching = h("button", { type: "button", class: "link-button", "data-select": "matching" });
  const clear = h(
    "button",
    { type: "button", class: "link-button", "data-select": "none" },
    ctx.t("jobs.select_none"),
  );
  const translate = h(
    "button",
    { type: "button", class: "translate-selection" },
    ctx.t("jobs.translate_selection"),
  );
  const redraw = () => {
    const n = selectedCount(chosen.selection, chosen.matching);
    count.textContent = ctx.t("jobs.selected_count", { count: n });
    const state = pageState(chosen.selection, pageIds);
    pageBox.checked = state === "all";
    pageBox.indeterminate = state === "some";
    for (const [id, box] of boxes) box.checked = isSelected(chosen.selection, id);
    matching.hidden = chosen.selection.kind === "matching" || chosen.matching <= pageIds.length;
    matching.textContent = ctx.t("jobs.select_matching", { count: chosen.matching });
    clear.hidden = n === 0;
    translate.disabled = n === 0;
  };
  pageBox.addEventListener("change", () => {
    chosen.selection = withPage(chosen.selection, pageIds, pageBox.checked);
    redraw();
  });
  matching.addEventListener("click", () => {
    chosen.selection = { kind: "matching" };
    redraw();
  });
  clear.addEventListener("click", () => {
    chosen.selection = NOTHING_SELECTED;
    redraw();
  });
  translate.addEventListener("click", openDialog);
  for (const id of pageIds) {
    const box = h("input", { type: "checkbox", "data-product": String(id) });
    box.addEventListener("change", () => {
      chosen.selection = toggled(chosen.selection, id, box.checked, pageIds);
      redraw();
    });
    boxes.set(id, box);
  }
  const bar = h(
    "div",
    { class: "selection-bar" },
    h("label", { class: "check", for: "select-page" }, pageBox, ctx.t("jobs.select_page")),
    count,
    matching,
    clear,
    translate,
  );
  redraw();
  return { bar, pageBox, boxes };
}

async function load(
  ctx: Context,
  search: ProductSearch & { langId: number; size: number },
  status: HTMLElement,
  results: HTMLElement,
  form: HTMLElement,
  chosen: Chosen,
  openDialog: () => void,
): Promise<void> {
  const lang = ctx.lang.iso_code;
  let found: ProductSearchResult;
  try {
    found = await ctx.api.get(API.products.search, {
      decode: productSearchResult,
      query: {
        productShopID: search.shopId,
        productLangID: search.langId,
        query: search.query,
        limit: search.size,
        offset: (search.page - 1) * search.size,
      },
    });
  } catch (err) {
    if (!ctx.isCurrent()) return;
    if (await ctx.waitsForApproval(err)) {
      if (!ctx.isCurrent()) return;
      // Nothing here can be searched yet.
      form.hidden = true;
      status.replaceWith(approvalNotice(ctx));
      return;
    }
    if (!ctx.isCurrent()) return;
    status.className = "outcome error";
    status.setAttribute("role", "alert");
    status.textContent = err instanceof ApiError ? err.message : ctx.t("common.unexpected_error");
    return;
  }
  if (!ctx.isCurrent()) return;
  const view = pageView(found.count, search.page, search.size);
  if (view.kind === "empty") {
    status.textContent = ctx.t("products.none_found");
    return;
  }
  if (view.kind === "beyond") {
    // An old bookmark or a list that shrank: say so and lead to the pages there are.
    status.textContent = ctx.t("products.beyond_end", { page: search.page, pages: view.lastPage });
    results.replaceChildren(
      h(
        "p",
        { class: "actions" },
        ctx.link(
          { name: "products", lang, search: { ...search, page: view.lastPage } },
          ctx.t("products.to_last_page", { page: view.lastPage }),
          { class: "button" },
        ),
      ),
    );
    return;
  }
  const pages = view.pages;
  status.textContent = ctx.t("products.found", { first: view.first, last: view.last, count: found.count });
  const list = { query: search.query, page: search.page, size: search.size };
  chosen.matching = found.count;
  const pageIds = found.items.map((hit) => hit.product_id);
  const { bar, boxes } = selectionBar(ctx, chosen, pageIds, openDialog);
  const table = h(
    "table",
    { class: "hits" },
    h("caption", { class: "sr-only" }, ctx.t("products.results_caption")),
    h(
      "thead",
      null,
      h(
        "tr",
        null,
        h("th", { scope: "col" }, h("span", { class: "sr-only" }, ctx.t("jobs.col_select"))),
        h("th", { scope: "col" }, ctx.t("products.col_id")),
        h("th", { scope: "col" }, ctx.t("products.col_name")),
        h("th", { scope: "col" }, ctx.t("products.col_language")),
        h("th", { scope: "col" }, h("span", { class: "sr-only" }, ctx.t("products.col_actions"))),
      ),
    ),
    h(
      "tbody",
      null,
      found.items.map((hit) =>
        h(
          "tr",
          null,
          h(
            "td",
            { class: "select" },
            h(
              "label",
              { class: "row-select" },
              boxes.get(hit.product_id) ?? null,
              srOnly(ctx.t("jobs.select_named", { name: hit.name || String(hit.product_id) })),
            ),
          ),
          h("td", { class: "num" }, String(hit.product_id)),
          h("td", null, hit.name || ctx.t("products.unnamed")),
          h("td", null, languageName(languageById(ctx, hit.lang_id), hit.lang_id)),
          h(
            "td",
            null,
            ctx.link(
              {
                name: "product",
                lang,
                productId: hit.product_id,
                shopId: hit.shop_id,
                langId: hit.lang_id,
                list,
              },
              ctx.t("products.open"),
              { "aria-label": ctx.t("products.open_named", { name: hit.name || String(hit.product_id) }) },
            ),
          ),
        ),
      ),
    ),
  );
  const pageLink = (page: number, text: string, rel: string) =>
    ctx.link({ name: "products", lang, search: { ...search, page } }, text, { rel });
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
  results.replaceChildren(bar, h("div", { class: "table-wrap" }, table), pager ?? "");
}
