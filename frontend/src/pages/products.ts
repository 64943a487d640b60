import { ApiError } from "../api";
import { languageById, languageName, type Context, type Page } from "../context";
import type { ProductSearch, Route } from "../routes";
import { h, srOnly } from "../ui/dom";
import { field, input } from "../ui/form";
import { approvalNotice } from "../ui/notice";
import { API } from "../paths";
import {
  badgeOf,
  collectMatching,
  FILTER_KEYS,
  filterQuery,
  filtersOf,
  isFiltered,
  MAX_JOB_PRODUCTS,
  statusPage,
  translatableSelection,
  type FieldState,
  type LanguageStatus,
  type ProductStatus,
  type StatusFilters,
  type StatusPage,
} from "../catalogue_status";
import { UPDATABLE } from "../fields";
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

/** The words of each field state, as the badges and the per-field lists show them. */
const STATE_TEXT: Record<FieldState, string> = {
  missing: "products.state_missing",
  stale: "products.state_stale",
  machine: "products.state_machine",
  edited: "products.state_edited",
  reviewed: "products.state_reviewed",
  present: "products.state_present",
};

const FILTER_TEXT: Record<keyof StatusFilters, string> = {
  missingIn: "products.filter_missing",
  staleIn: "products.filter_stale",
  unreviewedIn: "products.filter_unreviewed",
};

/** Lists a shop's products with the state of their texts in every language, a page at a time:
 *  by a name in any language and by what is missing, stale or unreviewed in a language. The
 *  products are those with a row in any language of the shop, so one without a row in the
 *  listed language is there, its badge saying so. */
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
  const filters = FILTER_KEYS.map((k) => ({
    key: k.filter,
    field: field(
      h(
        "select",
        { "data-filter": k.address },
        h("option", { value: "" }, ctx.t("products.filter_none")),
        ctx.langs.map((l) =>
          h("option", { value: String(l.id), selected: l.id === search[k.filter] }, l.name),
        ),
      ),
      { label: ctx.t(FILTER_TEXT[k.filter]) },
    ),
  }));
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
        const chosenFilters: StatusFilters = {};
        for (const f of filters) {
          const id = Number(f.field.control.value);
          if (id > 0) chosenFilters[f.key] = id;
        }
        ctx.navigate({
          name: "products",
          lang,
          search: {
            shopId,
            langId: Number(language.control.value),
            query: query.control.value.trim(),
            page: 1,
            size,
            ...chosenFilters,
          },
        });
      },
    },
    shop.row,
    language.row,
    query.row,
    pageSize.row,
    h(
      "fieldset",
      { class: "status-filters" },
      h("legend", null, ctx.t("products.filters")),
      filters.map((f) => f.field.row),
    ),
    h("div", { class: "actions" }, h("button", { type: "submit" }, ctx.t("products.search"))),
  );

  const status = h("p", { class: "outcome", role: "status", "aria-live": "polite" }, ctx.t("common.loading"));
  const results = h("div", { class: "results" });
  const listed = { ...search, langId, size };
  const chosen: Chosen = { selection: NOTHING_SELECTED, matching: 0, pageItems: [] };
  const dialog = translateDialog(ctx, {
    shopId: search.shopId,
    sourceLangId: langId,
    selection: () => chosen.selection,
    search: () => search.query,
    count: () => selectedCount(chosen.selection, chosen.matching),
    resolve: async (selection, sourceLangId, progress) => {
      let products: ProductStatus[];
      let read = 0;
      if (selection.kind === "matching") {
        if (chosen.matching > MAX_JOB_PRODUCTS) {
          return { refused: ctx.t("products.too_many", { max: MAX_JOB_PRODUCTS }) };
        }
        products = await collectMatching(async (after, limit) => {
          const page = await readStatus(ctx, listed, { after, limit });
          read += page.items.length;
          progress(ctx.t("products.collected", { count: read, total: chosen.matching }));
          return page;
        });
      } else {
        products = chosen.pageItems.filter((p) => selection.ids.has(p.product_id));
      }
      const source = languageName(languageById(ctx, sourceLangId), sourceLangId);
      const taken = translatableSelection(products, sourceLangId);
      if (taken.selection.kind === "ids" && taken.selection.ids.size === 0) {
        return { refused: ctx.t("products.none_translatable", { language: source }) };
      }
      return {
        selection: taken.selection,
        notice:
          taken.leftOut > 0 ? ctx.t("products.left_out", { count: taken.leftOut, language: source }) : "",
      };
    },
  });
  void load(ctx, listed, status, results, form, chosen, () => dialog.open());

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

/** The products chosen for translation, how many the search finds, and the statuses of the
 *  products of the page shown. */
interface Chosen {
  selection: Selection;
  matching: number;
  pageItems: ProductStatus[];
}

/** One page of the catalogue status for the list's search and filters: at an offset, or the
 *  products after an id. */
function readStatus(
  ctx: Context,
  search: ProductSearch & { langId: number },
  page: { limit: number } & ({ offset: number } | { after: number }),
): Promise<StatusPage> {
  return ctx.api.get(API.products.catalogueStatus, {
    decode: statusPage,
    query: {
      productShopID: search.shopId,
      productLangID: search.langId,
      query: search.query,
      ...filterQuery(search),
      limit: page.limit,
      offset: "offset" in page ? page.offset : undefined,
      afterProductID: "after" in page ? page.after : undefined,
    },
  });
}

/** A language's badge in a product's row: the worst state of its fields in words, which opens
 *  onto every field's state. */
function statusCell(ctx: Context, status: LanguageStatus | undefined): HTMLElement {
  if (!status) return h("td", { class: "lang-status" });
  const badge = badgeOf(status.fields);
  const word = ctx.t(STATE_TEXT[badge.state]);
  const text =
    badge.count < badge.total
      ? ctx.t("products.badge_part", { state: word, count: badge.count, total: badge.total })
      : word;
  const perField = UPDATABLE.map((f) => `${ctx.t(`fields.${f}`)}: ${ctx.t(STATE_TEXT[status.fields[f]])}`);
  return h(
    "td",
    { class: "lang-status", "data-lang": String(status.lang_id), "data-state": badge.state },
    h(
      "details",
      null,
      h(
        "summary",
        { title: perField.join("\n") },
        h("span", { class: `badge state-${badge.state}` }, text),
        srOnly(ctx.t("products.field_states")),
      ),
      h(
        "ul",
        { class: "field-states" },
        UPDATABLE.map((f) =>
          h(
            "li",
            { "data-field": f, "data-state": status.fields[f] },
            h("span", null, ctx.t(`fields.${f}`)),
            " ",
            h("span", { class: `state-word state-${status.fields[f]}` }, ctx.t(STATE_TEXT[status.fields[f]])),
          ),
        ),
      ),
    ),
  );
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
  let found: StatusPage;
  try {
    found = await readStatus(ctx, search, { offset: (search.page - 1) * search.size, limit: search.size });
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
    status.textContent = ctx.t(isFiltered(search) ? "products.none_filtered" : "products.none_found");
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
  const list = { query: search.query, page: search.page, size: search.size, ...filtersOf(search) };
  chosen.matching = found.count;
  chosen.pageItems = found.items;
  const pageIds = found.items.map((item) => item.product_id);
  const { bar, boxes } = selectionBar(ctx, chosen, pageIds, openDialog);
  const named = (item: ProductStatus) => item.name || String(item.product_id);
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
        found.languages.map((l) =>
          h(
            "th",
            { scope: "col", class: "lang-status", "data-lang": String(l.id) },
            h("abbr", { title: ctx.t("products.status_in", { language: l.name }) }, l.name),
          ),
        ),
        h("th", { scope: "col" }, h("span", { class: "sr-only" }, ctx.t("products.col_actions"))),
      ),
    ),
    h(
      "tbody",
      null,
      found.items.map((item) =>
        h(
          "tr",
          { "data-product": String(item.product_id) },
          h(
            "td",
            { class: "select" },
            h(
              "label",
              { class: "row-select" },
              boxes.get(item.product_id) ?? null,
              srOnly(ctx.t("jobs.select_named", { name: named(item) })),
            ),
          ),
          h("td", { class: "num" }, String(item.product_id)),
          h("td", null, item.name || ctx.t("products.unnamed")),
          h(
            "td",
            null,
            item.name_lang_id === null
              ? ""
              : languageName(languageById(ctx, item.name_lang_id), item.name_lang_id),
          ),
          found.languages.map((l) =>
            statusCell(
              ctx,
              item.languages.find((s) => s.lang_id === l.id),
            ),
          ),
          h(
            "td",
            null,
            ctx.link(
              {
                name: "product",
                lang,
                productId: item.product_id,
                shopId: search.shopId,
                langId: search.langId,
                list,
              },
              ctx.t("products.open"),
              { "aria-label": ctx.t("products.open_named", { name: named(item) }) },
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
