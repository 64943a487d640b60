import { ApiError } from "../api";
import { conflicts, versionAfterSave, type Conflict } from "../conflict";
import { draftKey, dropDraft, keepDraft, readDraft } from "../drafts";
import { languageById, languageName, type Context, type Page } from "../context";
import { changedFields, isHtmlField, READ_ONLY, UPDATABLE, type UpdatableField } from "../fields";
import { normaliseMarkup } from "../markup";
import type { Route } from "../routes";
import type { ProductDescription } from "../types";
import { h } from "../ui/dom";
import { field, input, outcome, textarea } from "../ui/form";
import { htmlEditor } from "../ui/html_editor";
import { approvalNotice } from "../ui/notice";
import { rowKey, saveFields } from "./save";
import { productJobView, translationPanel } from "./translate";
import { API } from "../paths";
import { markupVerdict, productDescription } from "../answers";
import {
  filterQuery,
  filtersOf,
  statusPage,
  type ProductStatus,
  type StatusFilters,
} from "../catalogue_status";
import { effectivePageSize, neighbours, neighbourWindow } from "../paging";
import { fieldLimits } from "../field_limits";
import { missingRowDecision } from "../missing_row";
import { jobOf } from "../product_jobs";
import { fieldCounter, type FieldCounter } from "../ui/field_counter";

type ProductRoute = Extract<Route, { name: "product" }>;

/** What every kind of editable field offers the page. */
interface Editor {
  row: HTMLElement;
  value(): string;
  setValue(text: string): void;
  setError(text?: string): void;
  focus(): void;
}

/** One product's texts in one language: seven values shown, eight edited and saved, and the
 *  machine translation into another language. */
export function productPage(ctx: Context, route: ProductRoute): Page {
  const langId = route.langId ?? ctx.lang.id;
  const key = rowKey(route.productId, route.shopId, langId);
  const heading = h("h1", { tabindex: "-1" }, ctx.t("editor.title_loading"));
  const status = h("p", { class: "outcome", role: "status" }, ctx.t("common.loading"));
  const body = h("div", { class: "product" });
  const around = h("nav", { class: "neighbours", "aria-label": ctx.t("editor.neighbours") });
  const section = h(
    "section",
    { class: "card wide" },
    h("div", { class: "editor-top" }, backLink(ctx, route, langId), around),
    heading,
    status,
    body,
  );
  void neighbourLinks(ctx, route, langId, around);

  void (async () => {
    let row: ProductDescription;
    let version: string | undefined;
    try {
      row = await ctx.api.get(API.products.get, {
        decode: productDescription,
        query: key,
        onHeaders: (headers) => (version = headers.get("ETag") ?? undefined),
      });
    } catch (err) {
      if (!ctx.isCurrent()) return;
      const waiting = await ctx.waitsForApproval(err);
      if (!ctx.isCurrent()) return;
      if (waiting) {
        heading.textContent = ctx.t("editor.title_missing");
        status.replaceWith(approvalNotice(ctx));
        return;
      }
      // The get answers a row that is not there as a failure like any other; the catalogue's
      // status tells whether the language simply has no texts yet.
      const missing =
        err instanceof ApiError && err.status >= 400 ? await missingTexts(ctx, route, langId) : undefined;
      if (!ctx.isCurrent()) return;
      if (missing) {
        status.remove();
        body.append(noTextsYet(ctx, route, langId, missing, heading));
        return;
      }
      heading.textContent = ctx.t("editor.title_missing");
      status.className = "outcome error";
      status.setAttribute("role", "alert");
      status.textContent = err instanceof ApiError ? err.message : ctx.t("common.unexpected_error");
      return;
    }
    if (!ctx.isCurrent()) return;
    status.remove();
    heading.textContent = ctx.t("editor.title", { name: row.name || String(row.product_id) });
    document.title = `${heading.textContent} – ${ctx.settings.app.name}`;
    body.append(
      ...editForm(ctx, route, row, version, (name) => {
        heading.textContent = ctx.t("editor.title", { name: name || String(row.product_id) });
        document.title = `${heading.textContent} – ${ctx.settings.app.name}`;
      }),
    );
  })();

  return { title: ctx.t("editor.title_loading"), body: section };
}

/** The product's status when the language `langId` has no texts of it, with what to offer
 *  instead; undefined when the status says otherwise or cannot be read. */
async function missingTexts(
  ctx: Context,
  route: ProductRoute,
  langId: number,
): Promise<{ product: ProductStatus; sources: number[]; preferred: number | undefined } | undefined> {
  let found;
  try {
    found = await ctx.api.get(API.products.catalogueStatus, {
      decode: statusPage,
      query: { productShopID: route.shopId, productLangID: langId, productID: route.productId, limit: 1 },
    });
  } catch {
    return undefined;
  }
  const product = found.items.find((p) => p.product_id === route.productId);
  const decision = missingRowDecision(product, langId, route.from);
  if (!product || decision.kind !== "missing") return undefined;
  return { product, sources: decision.sources, preferred: decision.preferred };
}

/** A product without texts in `langId`: a translation from a language that has them (the one
 *  the page was opened from first, a choice when there are several), kept for review like any
 *  job, or the ordinary editor with empty fields, whose save makes the row. */
function noTextsYet(
  ctx: Context,
  route: ProductRoute,
  langId: number,
  missing: { product: ProductStatus; sources: number[]; preferred: number | undefined },
  heading: HTMLElement,
): HTMLElement {
  const lang = languageById(ctx, langId);
  const language = languageName(lang, langId);
  const productName = missing.product.name || String(route.productId);
  heading.textContent = ctx.t("editor.no_texts_title", { language });
  document.title = `${heading.textContent} – ${ctx.settings.app.name}`;
  const sources = missing.sources
    .map((id) => languageById(ctx, id))
    .filter((l): l is NonNullable<typeof l> => l !== undefined);
  const preferred = languageById(ctx, missing.preferred) ?? sources[0];
  const jobView = productJobView(ctx, () => ctx.navigate(route, { replace: true, force: true }));
  const startEmpty = h("button", { type: "button", class: "secondary" }, ctx.t("editor.start_empty"));
  const content = h(
    "div",
    { class: "no-texts" },
    h("p", null, ctx.t("editor.no_texts_intro", { language, name: productName })),
  );
  const actions = h("div", { class: "actions" });
  if (sources.length > 0 && preferred) {
    const translate = h(
      "button",
      { type: "button" },
      ctx.t("editor.translate_from", { language: preferred.name }),
    );
    let from = preferred;
    if (sources.length > 1) {
      const choice = field(
        h(
          "select",
          {
            onchange: (event: Event) => {
              from = languageById(ctx, Number((event.target as HTMLSelectElement).value)) ?? preferred;
              translate.textContent = ctx.t("editor.translate_from", { language: from.name });
            },
          },
          sources.map((l) => h("option", { value: String(l.id), selected: l.id === preferred.id }, l.name)),
        ),
        { label: ctx.t("editor.translate_from_label") },
      );
      content.append(choice.row);
    }
    translate.addEventListener("click", () => {
      // One translation at a time: a second click while one runs would only start another.
      if (jobView.running()) return;
      translate.disabled = true;
      void jobView
        .start(
          { productId: route.productId, shopId: route.shopId, sourceLangId: from.id, targetLangId: langId },
          false,
        )
        .finally(() => (translate.disabled = false));
    });
    actions.append(translate);
  } else {
    content.append(h("p", null, ctx.t("editor.no_source")));
  }
  actions.append(startEmpty);
  content.append(actions, jobView.element);
  startEmpty.addEventListener("click", () => {
    // The ordinary editor over empty texts; its first save inserts the row.
    const empty: ProductDescription = {
      product_id: route.productId,
      shop_id: route.shopId,
      lang_id: langId,
      description: "",
      description_short: "",
      link_rewrite: "",
      meta_description: "",
      meta_keywords: "",
      meta_title: "",
      name: "",
      available_now: "",
      available_later: "",
      delivery_in_stock: "",
      delivery_out_stock: "",
      usage: "",
    };
    heading.textContent = ctx.t("editor.title", { name: productName });
    document.title = `${heading.textContent} – ${ctx.settings.app.name}`;
    content.replaceWith(
      ...editForm(ctx, route, empty, undefined, (name) => {
        heading.textContent = ctx.t("editor.title", { name: name || productName });
        document.title = `${heading.textContent} – ${ctx.settings.app.name}`;
      }),
    );
    heading.focus();
  });
  // A translation into this language started here before shows again.
  const kept = jobOf(localStorage, route.productId, route.shopId, { targetLangId: langId });
  if (kept) jobView.resume(kept);
  return content;
}

/** The list the editor was opened from: its filter, status filters, page and page size. */
function listOf(route: ProductRoute): { query: string; page: number; size: number } & StatusFilters {
  const list = route.list ?? { query: "", page: 1 };
  return {
    query: list.query,
    page: list.page,
    size: effectivePageSize(list.size, localStorage),
    ...filtersOf(list),
  };
}

function backLink(ctx: Context, route: ProductRoute, langId: number): HTMLElement {
  const list = listOf(route);
  return h(
    "p",
    { class: "back" },
    ctx.link(
      {
        name: "products",
        lang: ctx.lang.iso_code,
        search: {
          shopId: route.shopId,
          langId,
          query: list.query,
          page: list.page,
          size: route.list?.size,
          ...filtersOf(list),
        },
      },
      ctx.t("editor.back_to_list"),
    ),
  );
}

/** Fills `nav` with links to the products before and after this one in the list it was opened
 *  from; leaving through them asks first like every other way of leaving. A product that is not
 *  (or no longer) on that page of the list gets none. */
async function neighbourLinks(
  ctx: Context,
  route: ProductRoute,
  langId: number,
  nav: HTMLElement,
): Promise<void> {
  const list = listOf(route);
  const span = neighbourWindow(list.page, list.size);
  let found;
  try {
    // The list's own listing: every product with a row in any language, by the filters.
    found = await ctx.api.get(API.products.catalogueStatus, {
      decode: statusPage,
      query: {
        productShopID: route.shopId,
        productLangID: langId,
        query: list.query,
        ...filterQuery(list),
        limit: span.limit,
        offset: span.offset,
      },
    });
  } catch {
    // Only the way to the neighbours is missing; the editor itself reports its own failures.
    return;
  }
  if (!ctx.isCurrent()) return;
  const index = found.items.findIndex((hit) => hit.product_id === route.productId);
  if (index < 0) return;
  const near = neighbours(span.offset, index, found.items.length, list.size);
  const linkTo = (at: { index: number; page: number } | undefined, key: string, rel: string) => {
    if (!at) return null;
    const hit = found.items[at.index];
    const name = hit.name || String(hit.product_id);
    return ctx.link(
      {
        name: "product",
        lang: ctx.lang.iso_code,
        productId: hit.product_id,
        shopId: route.shopId,
        langId,
        list: { query: list.query, page: at.page, size: route.list?.size, ...filtersOf(list) },
      },
      ctx.t(key, { name }),
      { rel, class: "button secondary" },
    );
  };
  nav.replaceChildren(
    ...[
      linkTo(near.previous, "editor.previous_product", "prev"),
      linkTo(near.next, "editor.next_product", "next"),
    ].filter((a): a is HTMLAnchorElement => a !== null),
  );
}

/** The updatable texts of a row. */
function pick(row: ProductDescription): Pick<ProductDescription, UpdatableField> {
  return Object.fromEntries(UPDATABLE.map((f) => [f, row[f]])) as Pick<ProductDescription, UpdatableField>;
}

/** Reads the row again: its texts and its version. */
async function reread(
  ctx: Context,
  row: ProductDescription,
): Promise<{ row: ProductDescription; version?: string }> {
  let version: string | undefined;
  const fresh = await ctx.api.get(API.products.get, {
    decode: productDescription,
    query: rowKey(row.product_id, row.shop_id, row.lang_id),
    onHeaders: (headers) => (version = headers.get("ETag") ?? undefined),
  });
  return { row: fresh, version };
}

function editForm(
  ctx: Context,
  route: ProductRoute,
  row: ProductDescription,
  initialVersion: string | undefined,
  onNameSaved: (name: string) => void,
): HTMLElement[] {
  const rowLang = languageById(ctx, row.lang_id);
  let saved: ProductDescription = { ...row };
  // The version of `saved` that the next save names in If-Match.
  let version = initialVersion;
  const conflictNotes: HTMLElement[] = [];
  const draftStorageKey = draftKey(row.product_id, row.shop_id, row.lang_id);
  const clearConflicts = () => conflictNotes.splice(0).forEach((n) => n.remove());
  const dirty = new Set<UpdatableField>();
  const result = outcome();

  const otherLanguages = h(
    "p",
    { class: "row-languages" },
    ctx.t("editor.other_languages"),
    " ",
    ...ctx.langs
      .filter((l) => l.id !== row.lang_id)
      .flatMap((l, i) => [
        i > 0 ? ", " : "",
        ctx.link({ ...route, langId: l.id, from: row.lang_id }, l.name, { lang: l.iso_code }),
      ]),
  );

  const readOnly = h(
    "fieldset",
    { class: "read-only" },
    h("legend", null, ctx.t("editor.read_only_legend")),
    // Values nobody may change here are text, not disabled inputs: no tab stops, and long
    // values wrap instead of being cut off.
    h(
      "dl",
      { class: "grid" },
      READ_ONLY.map((name) => {
        const shown =
          name === "lang_id" ? `${row.lang_id} – ${languageName(rowLang, row.lang_id)}` : String(row[name]);
        return h(
          "div",
          { class: "field fixed" },
          h("dt", null, ctx.t(`fields.${name}`)),
          h("dd", null, shown === "" ? "—" : shown),
        );
      }),
    ),
  );

  const editors = new Map<UpdatableField, Editor>();
  const counters = new Map<UpdatableField, FieldCounter>();
  const onInput = (name: UpdatableField) => () => {
    dirty.add(name);
    const editor = editors.get(name);
    editor?.setError();
    if (editor) counters.get(name)?.update(editor.value());
  };
  for (const name of UPDATABLE) {
    const label = ctx.t(`fields.${name}`);
    // The markup fields count what the save sends: the text with its markup normalised.
    const counter = fieldCounter({
      t: ctx.t,
      label,
      markup: isHtmlField(name),
      measured: isHtmlField(name) ? normaliseMarkup : undefined,
    });
    counters.set(name, counter);
    if (isHtmlField(name)) {
      editors.set(
        name,
        htmlEditor({
          label,
          initial: row[name],
          t: ctx.t,
          lang: rowLang?.iso_code ?? ctx.lang.iso_code,
          onInput: onInput(name),
          counter: counter.element,
          // Each field opens in the view last chosen for it, on any product.
          memory: `editor.${name}`,
          check: async (html) => {
            const text = normaliseMarkup(html);
            return {
              text,
              verdict: await ctx.api.post(API.products.checkMarkup, {
                decode: markupVerdict,
                json: { text },
              }),
            };
          },
        }),
      );
    } else {
      const f =
        name === "meta_description"
          ? textarea({
              label,
              value: row[name],
              rows: 3,
              hint: ctx.t("editor.meta_description_hint"),
              counter: counter.element,
            })
          : input({ label, value: row[name], counter: counter.element });
      f.control.addEventListener("input", onInput(name));
      editors.set(name, {
        row: f.row,
        value: () => f.control.value,
        setValue: (v) => (f.control.value = v),
        setError: (text) => f.setError(text),
        focus: () => f.control.focus(),
      });
    }
    // Every way a text changes (a save, a discard, a draft, the stored text) recounts it.
    const editor = editors.get(name);
    if (editor) {
      editors.set(name, {
        ...editor,
        setValue: (text) => {
          editor.setValue(text);
          counter.update(editor.value());
        },
      });
      counter.update(editor.value());
    }
  }
  fieldLimits(ctx.api).then(
    (limits) => {
      if (!ctx.isCurrent()) return;
      for (const [name, counter] of counters) counter.setLimit(limits[name]);
    },
    // Without the limits the fields simply show no counter; the save still checks them.
    () => {},
  );

  /** What a save would send now: the edited fields whose text differs from the saved one. */
  const pendingChanges = () => {
    const current: Partial<Record<UpdatableField, string>> = {};
    for (const name of dirty) current[name] = editors.get(name)?.value();
    return changedFields(saved, current, normaliseMarkup);
  };
  const hasChanges = () => Object.keys(pendingChanges()).length > 0;

  const saveButton = h("button", { type: "submit" }, ctx.t("editor.save"));
  const discardButton = h(
    "button",
    {
      type: "button",
      class: "secondary",
      onclick: () => {
        for (const [name, editor] of editors) {
          editor.setValue(saved[name]);
          editor.setError();
        }
        dirty.clear();
        clearConflicts();
        dropDraft(localStorage, draftStorageKey);
        result.success(ctx.t("editor.discarded"));
      },
    },
    ctx.t("editor.discard"),
  );

  const form: HTMLFormElement = h(
    "form",
    {
      class: "edit-form",
      novalidate: true,
      onsubmit: async (event: SubmitEvent) => {
        event.preventDefault();
        result.clear();
        editors.forEach((e) => e.setError());
        clearConflicts();
        const fields = pendingChanges();
        if (Object.keys(fields).length === 0) {
          result.success(ctx.t("editor.nothing_to_save"));
          return;
        }
        // A disabled button loses the focus; it gets it back when the save is over.
        const focusOnButton = document.activeElement === saveButton;
        saveButton.disabled = true;
        form.setAttribute("aria-busy", "true");
        const outcomeOfSave = await saveFields(
          ctx,
          rowKey(row.product_id, row.shop_id, row.lang_id),
          fields,
          (name, text) => {
            const editor = editors.get(name);
            editor?.setError(text);
            editor?.focus();
          },
          version,
        );
        if (outcomeOfSave.ok) {
          dropDraft(localStorage, draftStorageKey);
          const believed = { ...saved, ...fields };
          try {
            const fresh = await reread(ctx, row);
            version = versionAfterSave(believed, fresh.row, fresh.version, version);
          } catch {
            // The next save then names the old version and is refused: nothing is overwritten.
          }
        }
        saveButton.disabled = false;
        form.removeAttribute("aria-busy");
        if (!ctx.isCurrent()) return;
        if (focusOnButton && document.activeElement === document.body) saveButton.focus();
        if (outcomeOfSave.ok) {
          saved = { ...saved, ...fields };
          for (const name of Object.keys(fields) as UpdatableField[]) {
            // The editor shows what was stored, normalised markup included.
            editors.get(name)?.setValue(saved[name]);
          }
          dirty.clear();
          if (fields.name !== undefined) onNameSaved(fields.name);
          result.success(outcomeOfSave.message);
        } else if (outcomeOfSave.changed) {
          await showConflicts(outcomeOfSave.message ?? "");
        } else if (outcomeOfSave.message) {
          result.error(outcomeOfSave.message);
        }
      },
    },
    h(
      "fieldset",
      { class: "editable" },
      h("legend", null, ctx.t("editor.editable_legend", { language: languageName(rowLang, row.lang_id) })),
      // The plain fields, labels beside their inputs where the page is wide enough.
      h(
        "div",
        { class: "compact-fields" },
        (["name", "meta_title", "available_now", "available_later", "meta_description"] as const).map(
          (n) => editors.get(n)?.row ?? "",
        ),
      ),
      (["description_short", "description", "usage"] as const).map((n) => editors.get(n)?.row ?? ""),
    ),
    h("div", { class: "actions sticky" }, saveButton, discardButton, result.element),
  );

  /** Shows the stored text beside each edited field someone else changed meanwhile. */
  function markConflicts(found: Conflict[]) {
    for (const { field, theirs } of found) {
      const editor = editors.get(field);
      if (!editor || !dirty.has(field)) continue;
      const note: HTMLElement = h(
        "div",
        { class: "conflict", role: "note" },
        h("p", null, ctx.t("editor.conflict_theirs")),
        h("pre", null, theirs),
        h(
          "button",
          {
            type: "button",
            class: "secondary",
            onclick: () => {
              editor.setValue(theirs);
              dirty.delete(field);
              note.remove();
            },
          },
          ctx.t("editor.conflict_take_theirs"),
        ),
      );
      editor.row.append(note);
      conflictNotes.push(note);
    }
  }

  /** After a refused conditional save: the stored texts beside the person's, which stay in
   *  their fields; the next save names the new version and so writes the person's texts. */
  async function showConflicts(refusal: string) {
    let fresh: Awaited<ReturnType<typeof reread>>;
    try {
      fresh = await reread(ctx, row);
    } catch (err) {
      result.error(err instanceof ApiError ? err.message : ctx.t("common.unexpected_error"));
      return;
    }
    if (!ctx.isCurrent()) return;
    const mine: Partial<Record<UpdatableField, string>> = {};
    for (const name of dirty) mine[name] = editors.get(name)?.value();
    const found = conflicts(saved, mine, fresh.row);
    for (const name of UPDATABLE) {
      // Fields the person did not touch simply take the stored text.
      if (!dirty.has(name)) editors.get(name)?.setValue(fresh.row[name]);
    }
    saved = { ...fresh.row };
    version = fresh.version;
    markConflicts(found);
    result.error(`${refusal} ${ctx.t("editor.conflict_hint")}`);
  }

  const draftNotice = draftOffer();

  /** The offer to restore a draft that a save kept when the session ended, if there is one. */
  function draftOffer(): HTMLElement | "" {
    const draft = readDraft(localStorage, draftStorageKey);
    if (!draft) return "";
    const when = new Date(draft.keptAt);
    const notice: HTMLElement = h(
      "div",
      { class: "draft-offer", role: "alert" },
      h(
        "p",
        null,
        ctx.t("editor.draft_found", {
          time: Number.isNaN(when.getTime()) ? draft.keptAt : when.toLocaleString(ctx.lang.iso_code),
        }),
      ),
      h(
        "div",
        { class: "actions" },
        h(
          "button",
          {
            type: "button",
            onclick: () => {
              clearConflicts();
              for (const [name, text] of Object.entries(draft.fields) as [UpdatableField, string][]) {
                editors.get(name)?.setValue(text);
                dirty.add(name);
              }
              // What others saved since the draft was kept shows beside the restored texts.
              markConflicts(conflicts(draft.base, draft.fields, saved));
              notice.remove();
              result.success(ctx.t("editor.draft_restored"));
            },
          },
          ctx.t("editor.draft_restore"),
        ),
        h(
          "button",
          {
            type: "button",
            class: "secondary",
            onclick: () => {
              dropDraft(localStorage, draftStorageKey);
              notice.remove();
              result.success(ctx.t("editor.draft_dropped"));
            },
          },
          ctx.t("editor.draft_drop"),
        ),
      ),
    );
    return notice;
  }

  // A translation's proposals wait on the server, so leaving loses none of them.
  ctx.guardLeaving(hasChanges, () => {
    // The session ended: the edits wait in this browser for the return after sign-in.
    const fields = pendingChanges();
    if (Object.keys(fields).length > 0) {
      keepDraft(localStorage, draftStorageKey, {
        fields,
        base: pick(saved),
        keptAt: new Date().toISOString(),
      });
    }
  });
  // Ctrl+S (Cmd+S) saves from anywhere in the form instead of saving the page to disk.
  form.addEventListener("keydown", (event) => {
    if ((event.ctrlKey || event.metaKey) && !event.altKey && event.key.toLowerCase() === "s") {
      event.preventDefault();
      if (!saveButton.disabled) form.requestSubmit(saveButton);
    }
  });
  return [
    otherLanguages,
    ...(draftNotice ? [draftNotice] : []),
    readOnly,
    form,
    translationPanel(ctx, () => saved, hasChanges),
  ];
}
