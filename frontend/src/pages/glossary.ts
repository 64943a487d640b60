import { ApiError } from "../api";
import { languageById, languageName, type Context, type Page } from "../context";
import {
  deletedEntry,
  draftOf,
  entryBody,
  glossaryEntryPage,
  oneGlossaryEntry,
  pairFor,
  refusedPart,
  MAX_TERM,
  type GlossaryDraft,
  type GlossaryEntry,
  type RefusedPart,
} from "../glossary";
import { pageView } from "../paging";
import { API } from "../paths";
import type { Route } from "../routes";
import { h, uid } from "../ui/dom";
import { busy, field, input, outcome } from "../ui/form";
import { showFailure } from "../ui/notice";

type GlossaryRoute = Extract<Route, { name: "glossary" }>;

/** Terms a page. */
const PAGE_SIZE = 50;

/** A checkbox with its label after it, and a hint tied to it. */
function checkbox(label: string, hint: string): { row: HTMLElement; control: HTMLInputElement } {
  const id = uid("check");
  const hintId = `${id}-hint`;
  const control = h("input", { type: "checkbox", id, "aria-describedby": hintId });
  const row = h(
    "div",
    { class: "field check-field" },
    h("div", { class: "check" }, control, h("label", { for: id }, label)),
    h("p", { class: "field-hint", id: hintId }, hint),
  );
  return { row, control };
}

function languageSelect(ctx: Context, label: string, selected: number | undefined) {
  return field(
    h(
      "select",
      null,
      ctx.langs.map((l) =>
        h("option", { value: String(l.id), selected: l.id === selected, lang: l.iso_code }, l.name),
      ),
    ),
    { label },
  );
}

/** The glossary of one source→target language pair: its terms, and a form that adds one or
 *  changes the one being edited. */
export function glossaryPage(ctx: Context, route: GlossaryRoute): Page {
  const lang = ctx.lang.iso_code;
  const title = ctx.t("jobs.glossary_title");
  const heading = h("h1", { tabindex: "-1" }, title);
  const { sourceLangId, targetLangId } = pairFor(ctx.langs, route.pair.sourceLangId, route.pair.targetLangId);
  if (sourceLangId === undefined || targetLangId === undefined) {
    return {
      title,
      body: h("section", { class: "card" }, heading, h("p", null, ctx.t("jobs.glossary_one_language"))),
    };
  }
  const sourceName = languageName(languageById(ctx, sourceLangId), sourceLangId);
  const targetName = languageName(languageById(ctx, targetLangId), targetLangId);
  const samePair = sourceLangId === targetLangId;

  // The language pair and the search: shown once the person asks, so that choosing with the
  // keyboard does not reload the list at every step.
  const from = languageSelect(ctx, ctx.t("jobs.glossary_from"), sourceLangId);
  const to = languageSelect(ctx, ctx.t("jobs.glossary_to"), targetLangId);
  const search = input({ label: ctx.t("jobs.glossary_search"), type: "search", value: route.pair.query });
  const searched = route.pair.query.trim();
  const pairForm = h(
    "form",
    {
      class: "glossary-pair",
      role: "search",
      "aria-label": ctx.t("jobs.glossary_pair"),
      novalidate: true,
      onsubmit: (event: SubmitEvent) => {
        event.preventDefault();
        ctx.navigate({
          name: "glossary",
          lang,
          pair: {
            sourceLangId: Number(from.control.value),
            targetLangId: Number(to.control.value),
            query: search.control.value.trim(),
            page: 1,
          },
        });
      },
    },
    from.row,
    to.row,
    search.row,
    h(
      "div",
      { class: "actions" },
      h("button", { type: "submit", class: "secondary" }, ctx.t("jobs.glossary_show")),
    ),
  );

  const status = h("p", { class: "outcome", role: "status", "aria-live": "polite" }, ctx.t("common.loading"));
  const result = outcome();
  result.element.tabIndex = -1;
  const list = h("div", { class: "results" });

  // The form of one entry: a new one, or the one `editing` names.
  let editing: GlossaryEntry | undefined;
  const term = input({
    label: ctx.t("jobs.glossary_term"),
    hint: ctx.t("jobs.glossary_term_hint", { max: MAX_TERM }),
  });
  const translation = input({
    label: ctx.t("jobs.glossary_translation", { language: targetName }),
    hint: ctx.t("jobs.glossary_translation_hint", { max: MAX_TERM }),
  });
  translation.control.lang = languageById(ctx, targetLangId)?.iso_code ?? "";
  term.control.lang = languageById(ctx, sourceLangId)?.iso_code ?? "";
  const keep = checkbox(
    ctx.t("jobs.glossary_do_not_translate"),
    ctx.t("jobs.glossary_do_not_translate_hint"),
  );
  const caseRule = checkbox(
    ctx.t("jobs.glossary_case_sensitive"),
    ctx.t("jobs.glossary_case_sensitive_hint"),
  );
  const formHeadingId = uid("glossary-form");
  const formHeading = h("h3", { id: formHeadingId, tabindex: "-1" }, ctx.t("jobs.glossary_add_heading"));
  const submit = h("button", { type: "submit" }, ctx.t("jobs.glossary_add"));
  const cancel = h(
    "button",
    { type: "button", class: "secondary", hidden: true },
    ctx.t("jobs.glossary_cancel_edit"),
  );
  const formError = h("p", { class: "field-error", role: "alert", hidden: true });

  const syncKeep = () => {
    translation.control.disabled = keep.control.checked;
    translation.row.classList.toggle("disabled", keep.control.checked);
  };
  keep.control.addEventListener("change", syncKeep);
  // A refusal is about what was sent: it goes once the person changes that.
  term.control.addEventListener("input", () => term.setError());
  translation.control.addEventListener("input", () => translation.setError());

  const draft = (): GlossaryDraft => ({
    sourceLangId,
    targetLangId,
    term: term.control.value,
    translation: translation.control.value,
    doNotTranslate: keep.control.checked,
    caseSensitive: caseRule.control.checked,
  });
  const blank: GlossaryDraft = {
    sourceLangId,
    targetLangId,
    term: "",
    translation: "",
    doNotTranslate: false,
    caseSensitive: false,
  };
  let shown = blank;
  const changed = () => JSON.stringify(draft()) !== JSON.stringify(shown);
  ctx.guardLeaving(changed);

  const clearErrors = () => {
    term.setError();
    translation.setError();
    formError.hidden = true;
    formError.textContent = "";
  };

  const fill = (next: GlossaryDraft, entry?: GlossaryEntry) => {
    editing = entry;
    shown = next;
    term.control.value = next.term;
    translation.control.value = next.translation;
    keep.control.checked = next.doNotTranslate;
    caseRule.control.checked = next.caseSensitive;
    syncKeep();
    clearErrors();
    formHeading.textContent = entry
      ? ctx.t("jobs.glossary_edit_heading", { term: entry.term })
      : ctx.t("jobs.glossary_add_heading");
    submit.textContent = ctx.t(entry ? "jobs.glossary_save" : "jobs.glossary_add");
    cancel.hidden = !entry;
  };
  cancel.addEventListener("click", () => {
    fill(blank);
    term.control.focus();
  });

  /** Shows a refusal beside the part of the form it is about. */
  const showRefusal = (part: RefusedPart, text: string) => {
    if (part === "term") {
      term.setError(text);
      term.control.focus();
    } else if (part === "translation") {
      translation.setError(text);
      translation.control.focus();
    } else {
      // The pair is chosen above; its refusal and any other show at the form's foot.
      formError.textContent = text;
      formError.hidden = false;
    }
  };

  const form = h(
    "form",
    {
      class: "glossary-entry",
      novalidate: true,
      "aria-labelledby": formHeadingId,
      onsubmit: (event: SubmitEvent) => {
        event.preventDefault();
        void busy(form, save);
      },
    },
    formHeading,
    h("div", { class: "two-columns" }, term.row, translation.row),
    keep.row,
    caseRule.row,
    formError,
    h("div", { class: "actions" }, submit, cancel),
  );

  async function save(): Promise<void> {
    clearErrors();
    result.clear();
    const sent = draft();
    const wasEditing = editing;
    try {
      const answer = wasEditing
        ? await ctx.api.put(API.jobs.glossary, {
            decode: oneGlossaryEntry,
            query: { id: wasEditing.id },
            json: entryBody(sent),
          })
        : await ctx.api.post(API.jobs.glossary, { decode: oneGlossaryEntry, json: entryBody(sent) });
      if (!ctx.isCurrent()) return;
      fill(blank);
      result.success(
        ctx.t(wasEditing ? "jobs.glossary_saved" : "jobs.glossary_added", { term: answer.entry.term }),
      );
      await load();
      term.control.focus();
    } catch (err) {
      if (!ctx.isCurrent()) return;
      const text = err instanceof ApiError ? err.message : ctx.t("common.unexpected_error");
      showRefusal(err instanceof ApiError ? refusedPart(err.status, sent) : "form", text);
    }
  }

  async function remove(entry: GlossaryEntry, button: HTMLButtonElement): Promise<void> {
    if (!window.confirm(ctx.t("jobs.glossary_delete_confirm", { term: entry.term }))) return;
    button.disabled = true;
    result.clear();
    try {
      await ctx.api.delete(API.jobs.glossary, { decode: deletedEntry, query: { id: entry.id } });
      if (!ctx.isCurrent()) return;
      if (editing?.id === entry.id) fill(blank);
      result.success(ctx.t("jobs.glossary_deleted", { term: entry.term }));
      await load();
      result.element.focus();
    } catch (err) {
      if (!ctx.isCurrent()) return;
      button.disabled = false;
      result.error(err instanceof ApiError ? err.message : ctx.t("common.unexpected_error"));
    }
  }

  const row = (entry: GlossaryEntry) => {
    const editButton = h(
      "button",
      {
        type: "button",
        class: "secondary",
        "aria-label": ctx.t("jobs.glossary_edit_named", { term: entry.term }),
        onclick: () => {
          if (changed() && !window.confirm(ctx.t("common.leave_unsaved"))) return;
          fill(draftOf(entry), entry);
          formHeading.scrollIntoView({ block: "nearest" });
          term.control.focus();
        },
      },
      ctx.t("jobs.glossary_edit"),
    );
    const deleteButton: HTMLButtonElement = h(
      "button",
      {
        type: "button",
        class: "secondary danger",
        "aria-label": ctx.t("jobs.glossary_delete_named", { term: entry.term }),
        onclick: () => void remove(entry, deleteButton),
      },
      ctx.t("jobs.glossary_delete"),
    );
    return h(
      "tr",
      { "data-entry": String(entry.id) },
      h("th", { scope: "row", lang: languageById(ctx, sourceLangId)?.iso_code }, entry.term),
      h(
        "td",
        { lang: entry.do_not_translate ? undefined : languageById(ctx, targetLangId)?.iso_code },
        entry.do_not_translate ? h("em", null, ctx.t("jobs.glossary_kept_as_is")) : (entry.translation ?? ""),
      ),
      h("td", null, ctx.t(entry.case_sensitive ? "jobs.glossary_exact_case" : "jobs.glossary_any_case")),
      h("td", null, h("div", { class: "row-actions" }, editButton, deleteButton)),
    );
  };

  async function load(): Promise<void> {
    let found;
    try {
      found = await ctx.api.get(API.jobs.glossary, {
        decode: glossaryEntryPage,
        query: {
          source_lang_id: sourceLangId,
          target_lang_id: targetLangId,
          search: searched || undefined,
          limit: PAGE_SIZE,
          offset: (route.pair.page - 1) * PAGE_SIZE,
        },
      });
    } catch (err) {
      await showFailure(ctx, err, status);
      return;
    }
    if (!ctx.isCurrent()) return;
    const view = pageView(found.count, route.pair.page, PAGE_SIZE);
    if (view.kind === "beyond") {
      // The last entries of this page went: the last page that has any.
      ctx.navigate(
        {
          name: "glossary",
          lang,
          pair: { sourceLangId, targetLangId, query: searched, page: view.lastPage },
        },
        { replace: true },
      );
      return;
    }
    if (view.kind !== "shown") {
      status.textContent = searched
        ? ctx.t("jobs.glossary_none_found", { query: searched })
        : ctx.t("jobs.glossary_none", { source: sourceName, target: targetName });
      list.replaceChildren();
      return;
    }
    status.textContent = ctx.t("jobs.glossary_found", {
      first: view.first,
      last: view.last,
      count: found.count,
    });
    const pageLink = (page: number, text: string, rel: string) =>
      ctx.link(
        { name: "glossary", lang, pair: { sourceLangId, targetLangId, query: searched, page } },
        text,
        {
          rel,
        },
      );
    list.replaceChildren(
      h(
        "div",
        { class: "table-wrap" },
        h(
          "table",
          { class: "hits glossary" },
          h(
            "caption",
            { class: "sr-only" },
            ctx.t("jobs.glossary_caption", { source: sourceName, target: targetName }),
          ),
          h(
            "thead",
            null,
            h(
              "tr",
              null,
              h("th", { scope: "col" }, ctx.t("jobs.glossary_col_term", { language: sourceName })),
              h("th", { scope: "col" }, ctx.t("jobs.glossary_col_translation", { language: targetName })),
              h("th", { scope: "col" }, ctx.t("jobs.glossary_col_case")),
              h("th", { scope: "col" }, h("span", { class: "sr-only" }, ctx.t("jobs.glossary_col_actions"))),
            ),
          ),
          h("tbody", null, found.items.map(row)),
        ),
      ),
      view.pages > 1
        ? h(
            "nav",
            { class: "pager", "aria-label": ctx.t("products.pages") },
            route.pair.page > 1 ? pageLink(route.pair.page - 1, ctx.t("products.previous"), "prev") : null,
            h(
              "span",
              { "aria-current": "page" },
              ctx.t("products.page_of", { page: route.pair.page, pages: view.pages }),
            ),
            route.pair.page < view.pages
              ? pageLink(route.pair.page + 1, ctx.t("products.next"), "next")
              : null,
          )
        : "",
    );
  }

  if (samePair) {
    status.className = "outcome error";
    status.textContent = ctx.t("jobs.glossary_same_pair");
  } else {
    void load();
  }
  syncKeep();

  return {
    title,
    body: h(
      "section",
      { class: "card wide glossary-page" },
      h(
        "p",
        { class: "back" },
        ctx.link({ name: "jobs", lang, page: 1 }, ctx.t("jobs.glossary_back_to_jobs")),
      ),
      heading,
      h("p", { class: "field-hint" }, ctx.t("jobs.glossary_intro")),
      pairForm,
      h("h2", null, ctx.t("jobs.glossary_pair_heading", { source: sourceName, target: targetName })),
      samePair ? null : form,
      result.element,
      status,
      list,
    ),
  };
}
