import { ApiError } from "../api";
import { oneJob, productDescription, reviewAnswer, translationProposalPage } from "../answers";
import { languageById, languageName, type Context, type Page } from "../context";
import { wordDiff } from "../diff";
import { isHtmlField, UPDATABLE, type UpdatableField } from "../fields";
import { API } from "../paths";
import { fieldLimits, type FieldLimits } from "../field_limits";
import { fieldVerdicts, glossaryFlagged, isProblem, verdictText, type Verdict } from "../review_checks";
import { afterRemoval, moveTo, reviewKey, type ReviewKey } from "../review_nav";
import type { Route } from "../routes";
import type { ProductDescription, ReviewAnswer, TranslationJob, TranslationProposal } from "../types";
import { h } from "../ui/dom";
import { outcome } from "../ui/form";
import { rowKey } from "./save";

type ReviewRoute = Extract<Route, { name: "job-review" }>;

// The pending proposals one drawing of the queue holds; the next ones come once these are done.
const QUEUE_SIZE = 100;

/** The text a markup field shows, read without running anything in it. */
function renderedText(field: string, text: string): string {
  if (!isHtmlField(field)) return text;
  const doc = new DOMParser().parseFromString(text, "text/html");
  for (const block of doc.body.querySelectorAll("p, li, br, h1, h2, h3, h4, h5, h6, div, tr")) {
    block.append(doc.createTextNode(" "));
  }
  return (doc.body.textContent ?? "").replace(/\s+/g, " ").trim();
}

/** The target's text now and the proposal, each with what the other lacks marked. */
function diffColumns(now: string, proposal: string): [HTMLElement, HTMLElement] {
  const left = h("div", { class: "diff-text" });
  const right = h("div", { class: "diff-text" });
  for (const part of wordDiff(now, proposal)) {
    if (part.op !== "added") left.append(part.op === "removed" ? h("del", null, part.text) : part.text);
    if (part.op !== "removed") right.append(part.op === "added" ? h("ins", null, part.text) : part.text);
  }
  return [left, right];
}

/** One field of the queue as drawn, with what its buttons need. */
interface Entry {
  proposal: TranslationProposal;
  element: HTMLElement;
  editor: HTMLTextAreaElement;
  error: HTMLElement;
  /** Whether the glossary flags the field's text as it stands. */
  flagged: () => boolean;
}

/** The checks' verdicts as a list, each in words with a mark that says the same. */
function checksList(ctx: Context, verdicts: readonly Verdict[]): HTMLElement[] {
  return verdicts.map((v) => {
    const problem = isProblem(v);
    return h(
      "li",
      { class: problem ? "problem" : "passed", "data-check": v.check },
      h("span", { class: "mark", "aria-hidden": "true" }, problem ? "⚠" : "✓"),
      h("span", null, verdictText(ctx.t, v)),
    );
  });
}

function fieldLabel(ctx: Context, field: string): string {
  return (UPDATABLE as readonly string[]).includes(field)
    ? ctx.t(`fields.${field as UpdatableField}`)
    : field;
}

/** The review of a job's pending proposals, product by product and field by field. */
export function reviewPage(ctx: Context, route: ReviewRoute): Page {
  const lang = ctx.lang.iso_code;
  const status = h("p", { class: "outcome", role: "status", "aria-live": "polite" }, ctx.t("common.loading"));
  const queue = h("div", { class: "review-queue" });
  const result = outcome();
  let entries: Entry[] = [];
  let current = 0;
  let job: TranslationJob | undefined;
  let edited = false;
  // The most each field holds, read once per client as the editor reads them; without them the
  // length is not shown.
  let limits: FieldLimits | undefined;
  ctx.guardLeaving(() => edited);

  const markCurrent = (scroll: boolean) => {
    entries.forEach((e, i) => e.element.classList.toggle("current", i === current));
    const shown = entries[current]?.element;
    if (shown && scroll) {
      shown.scrollIntoView({ block: "nearest" });
      shown.focus({ preventScroll: true });
    }
  };

  /** Shows a refusal's reason beside its field. */
  const refuse = (entry: Entry, text: string | null) => {
    entry.error.textContent = text ?? ctx.t("common.unexpected_error");
    entry.error.hidden = false;
    entry.element.classList.add("refused");
  };

  /** Takes the outcomes of a review off the queue and shows each refusal beside its field;
   *  gives back the reasons of the refusals by proposal. */
  const settle = (answer: ReviewAnswer): Map<number, string | null> => {
    const refusals = new Map<number, string | null>();
    const byId = new Map(entries.map((e) => [e.proposal.id, e]));
    for (const r of answer.results) {
      const entry = byId.get(r.id);
      if (r.result === "refused") {
        refusals.set(r.id, r.error);
        if (entry) refuse(entry, r.error);
      } else if (entry) {
        entry.element.remove();
        entries = entries.filter((e) => e !== entry);
      }
    }
    for (const product of queue.querySelectorAll<HTMLElement>(".review-product")) {
      if (!product.querySelector(".review-entry")) product.remove();
    }
    current = afterRemoval(entries.length, current);
    edited = entries.some((e) => e.editor.value !== e.proposal.text);
    markCurrent(true);
    if (entries.length === 0) status.textContent = ctx.t("jobs.review_empty");
    return refusals;
  };

  const post = (verdict: "accept" | "reject", body: object) =>
    ctx.api.post(verdict === "accept" ? API.jobs.accept : API.jobs.reject, {
      decode: reviewAnswer,
      json: body,
    });

  /** Says how a review went: how many were taken, and how many refused. */
  const tell = (verdict: "accept" | "reject", done: number, refused: number) => {
    const key = verdict === "accept" ? "jobs.accepted_count" : "jobs.rejected_count";
    if (refused > 0) result.error(ctx.t("jobs.some_refused", { done, refused }));
    else result.success(ctx.t(key, { count: done }));
  };

  const failed = (err: unknown) => {
    if (!ctx.isCurrent()) return;
    result.error(err instanceof ApiError ? err.message : ctx.t("common.unexpected_error"));
  };

  /** Reviews the chosen fields, an accepted one with its text when the person edited it. */
  const review = async (verdict: "accept" | "reject", chosen: Entry[]) => {
    if (!job || chosen.length === 0) return undefined;
    result.clear();
    chosen.forEach((e) => (e.error.hidden = true));
    try {
      const answer = await post(verdict, {
        job_id: job.id,
        proposals: chosen.map((e) =>
          verdict === "accept" && e.editor.value !== e.proposal.text
            ? { id: e.proposal.id, text: e.editor.value }
            : { id: e.proposal.id },
        ),
      });
      if (!ctx.isCurrent()) return undefined;
      const refusals = settle(answer);
      tell(verdict, answer.results.length - refusals.size, refusals.size);
      return { done: answer.results.length - refusals.size, refusals };
    } catch (err) {
      failed(err);
      return undefined;
    }
  };

  /** Every pending proposal of the job: the ones on screen (with their edits), then the rest
   *  in batches, each going on after the last one the previous batch took. The server's
   *  refusals stay pending; the queue is drawn again with their reasons beside them. */
  const reviewAll = async (verdict: "accept" | "reject") => {
    if (!job) return;
    const prompt = verdict === "accept" ? "jobs.accept_all_confirm" : "jobs.reject_all_confirm";
    const flagged = verdict === "accept" ? entries.filter((e) => e.flagged()).length : 0;
    const question =
      flagged > 0
        ? `${ctx.t(prompt)} ${ctx.t("jobs.accept_all_flagged", { count: flagged })}`
        : ctx.t(prompt);
    if (!window.confirm(question)) return;
    const shown = entries.slice();
    const lastShown = shown.reduce((max, e) => Math.max(max, e.proposal.id), 0);
    const first =
      shown.length > 0
        ? await review(verdict, shown)
        : { done: 0, refusals: new Map<number, string | null>() };
    if (!first || !ctx.isCurrent() || !job) return;
    let done = first.done;
    const refusals = new Map(first.refusals);
    let afterId = lastShown;
    try {
      for (;;) {
        const answer = await post(verdict, {
          job_id: job.id,
          all: true,
          ...(afterId > 0 ? { after_id: afterId } : {}),
        });
        if (!ctx.isCurrent()) return;
        for (const r of answer.results) {
          if (r.result === "refused") refusals.set(r.id, r.error);
          else done += 1;
        }
        const last = answer.results[answer.results.length - 1];
        if (!last || !answer.remaining) break;
        afterId = last.id;
      }
    } catch (err) {
      failed(err);
      return;
    }
    await load();
    if (!ctx.isCurrent()) return;
    for (const entry of entries) {
      if (refusals.has(entry.proposal.id)) refuse(entry, refusals.get(entry.proposal.id) ?? null);
    }
    tell(verdict, done, refusals.size);
  };

  const onKey = (event: KeyboardEvent) => {
    if (!ctx.isCurrent()) {
      document.removeEventListener("keydown", onKey);
      return;
    }
    const key: ReviewKey | undefined = reviewKey({
      key: event.key,
      ctrlKey: event.ctrlKey,
      altKey: event.altKey,
      metaKey: event.metaKey,
      target: event.target as HTMLElement | null,
    });
    if (!key || entries.length === 0) return;
    event.preventDefault();
    if (key === "accept" || key === "reject") {
      const entry = entries[current];
      if (entry) void review(key, [entry]);
      return;
    }
    current = moveTo(
      entries.map((e) => ({ productId: e.proposal.product_id, langId: e.proposal.lang_id })),
      current,
      key,
    );
    markCurrent(true);
  };
  document.addEventListener("keydown", onKey);

  // The rows beside the proposals, for reading only: the server answers a row that does not
  // exist yet with an error, which then simply shows no text (the server itself checks the
  // target's text again when a proposal is accepted).
  const rowOf = (productId: number, shopId: number, langId: number) =>
    ctx.api
      .get(API.products.get, { decode: productDescription, query: rowKey(productId, shopId, langId) })
      .catch((): ProductDescription | undefined => undefined);

  const entryOf = (
    p: TranslationProposal,
    target: ProductDescription | undefined,
    source: ProductDescription | undefined,
  ): Entry => {
    const to = languageById(ctx, p.lang_id);
    const toName = languageName(to, p.lang_id);
    const label = fieldLabel(ctx, p.field);
    const now = (target as Record<string, unknown> | undefined)?.[p.field];
    const nowText = typeof now === "string" ? now : "";
    const sourceValue = (source as Record<string, unknown> | undefined)?.[p.field];
    const sourceText = typeof sourceValue === "string" ? sourceValue : "";
    const [left, right] = diffColumns(renderedText(p.field, nowText), renderedText(p.field, p.text));
    const editor = h("textarea", {
      rows: isHtmlField(p.field) ? 6 : 2,
      value: p.text,
      lang: to?.iso_code,
    });
    const error = h("p", { class: "field-error", role: "alert", hidden: true });
    const verdictsNow = () =>
      fieldVerdicts({
        field: p.field,
        source: sourceText,
        proposed: p.text,
        text: editor.value,
        checks: p.checks,
        limit: limits?.[p.field as UpdatableField],
      });
    const checks = h("ul", {
      class: "review-checks",
      "aria-label": ctx.t("jobs.checks_of", { field: label }),
    });
    const glossaryFlag = h(
      "p",
      { class: "flag warning glossary-flag", hidden: true },
      ctx.t("jobs.flag_glossary"),
    );
    let flaggedNow = false;
    const showVerdicts = () => {
      const verdicts = verdictsNow();
      checks.replaceChildren(...checksList(ctx, verdicts));
      flaggedNow = glossaryFlagged(verdicts);
      glossaryFlag.hidden = !flaggedNow;
      element.classList.toggle("flagged", flaggedNow || p.source_changed || p.target_changed);
      element.classList.toggle("glossary-flagged", flaggedNow);
    };
    const flags = [
      glossaryFlag,
      p.source_changed ? h("p", { class: "flag warning" }, ctx.t("jobs.flag_source_changed")) : null,
      p.target_changed
        ? h("p", { class: "flag warning" }, ctx.t("jobs.flag_target_changed", { language: toName }))
        : null,
    ];
    const htmlDiff = isHtmlField(p.field)
      ? h(
          "details",
          { class: "html-diff" },
          h("summary", null, ctx.t("jobs.html_changes")),
          h(
            "div",
            { class: "side-by-side" },
            ...diffColumns(nowText, p.text).map((col) => h("div", { class: "side code" }, col)),
          ),
        )
      : null;
    const element: HTMLElement = h(
      "fieldset",
      {
        class: `review-entry${p.source_changed || p.target_changed ? " flagged" : ""}`,
        "data-proposal": String(p.id),
        "data-field": p.field,
        tabindex: "-1",
        onclick: () => {
          current = entries.findIndex((e) => e.element === element);
          markCurrent(false);
        },
      },
      h("legend", null, label),
      flags,
      h(
        "div",
        { class: "side-by-side" },
        h(
          "div",
          { class: "side now", lang: to?.iso_code },
          h("h4", null, ctx.t("jobs.now_in", { language: toName })),
          nowText.trim() ? left : h("em", null, ctx.t("translate.empty")),
        ),
        h(
          "div",
          { class: "side proposed", lang: to?.iso_code },
          h("h4", null, ctx.t("jobs.proposal")),
          right,
        ),
      ),
      htmlDiff,
      h(
        "div",
        { class: "side reference" },
        h(
          "h4",
          null,
          ctx.t("translate.source_in", {
            language: languageName(languageById(ctx, job?.source_lang_id), job?.source_lang_id),
          }),
        ),
        h("div", { class: "diff-text" }, renderedText(p.field, sourceText)),
      ),
      h("label", { class: "editor-label" }, ctx.t("jobs.proposal_of", { field: label }), editor),
      h("div", { class: "checks-box" }, h("h4", null, ctx.t("jobs.checks")), checks),
      error,
      h(
        "div",
        { class: "actions" },
        h(
          "button",
          {
            type: "button",
            "data-verdict": "accept",
            onclick: () =>
              void review(
                "accept",
                entries.filter((e) => e.element === element),
              ),
          },
          ctx.t("jobs.accept"),
        ),
        h(
          "button",
          {
            type: "button",
            class: "secondary",
            "data-verdict": "reject",
            onclick: () =>
              void review(
                "reject",
                entries.filter((e) => e.element === element),
              ),
          },
          ctx.t("jobs.reject"),
        ),
      ),
    );
    editor.addEventListener("input", () => {
      edited = entries.some((e) => e.editor.value !== e.proposal.text);
      showVerdicts();
    });
    showVerdicts();
    return { proposal: p, element, editor, error, flagged: () => flaggedNow };
  };

  async function load(): Promise<void> {
    try {
      const read = (await ctx.api.get(API.jobs.job, { decode: oneJob, query: { id: route.jobId } })).job;
      job = read;
      const sourceLangId = read.source_lang_id;
      limits ??= await fieldLimits(ctx.api).catch((): FieldLimits | undefined => undefined);
      const page = await ctx.api.get(API.jobs.proposals, {
        decode: translationProposalPage,
        query: { id: route.jobId, state: "pending", limit: QUEUE_SIZE },
      });
      if (!ctx.isCurrent()) return;
      // A product's fields next to each other, the products in the order they first come.
      const groups = new Map<string, TranslationProposal[]>();
      for (const p of page.items) {
        const key = `${p.product_id}:${p.lang_id}`;
        groups.set(key, [...(groups.get(key) ?? []), p]);
      }
      const rows = await Promise.all(
        [...groups.values()].map(async (ps) => {
          const [first] = ps;
          const [target, source] = await Promise.all([
            rowOf(first.product_id, first.shop_id, first.lang_id),
            rowOf(first.product_id, first.shop_id, sourceLangId),
          ]);
          return { ps, target, source };
        }),
      );
      if (!ctx.isCurrent()) return;
      entries = [];
      const products = rows.map(({ ps, target, source }) => {
        const [first] = ps;
        const mine = ps.map((p) => entryOf(p, target, source));
        entries.push(...mine);
        const name = source?.name || `#${first.product_id}`;
        return h(
          "section",
          { class: "review-product", "data-product": String(first.product_id) },
          h(
            "h2",
            null,
            ctx.t("jobs.product_into", {
              name,
              language: languageName(languageById(ctx, first.lang_id), first.lang_id),
            }),
            " ",
            ctx.link(
              {
                name: "product",
                lang,
                productId: first.product_id,
                shopId: first.shop_id,
                langId: first.lang_id,
              },
              ctx.t("jobs.open_product"),
            ),
          ),
          h(
            "div",
            { class: "actions" },
            h(
              "button",
              {
                type: "button",
                "data-verdict": "accept-product",
                onclick: () =>
                  void review(
                    "accept",
                    entries.filter((e) => mine.includes(e)),
                  ),
              },
              ctx.t("jobs.accept_product"),
            ),
            h(
              "button",
              {
                type: "button",
                class: "secondary",
                "data-verdict": "reject-product",
                onclick: () =>
                  void review(
                    "reject",
                    entries.filter((e) => mine.includes(e)),
                  ),
              },
              ctx.t("jobs.reject_product"),
            ),
          ),
          mine.map((e) => e.element),
        );
      });
      queue.replaceChildren(...products);
      current = 0;
      edited = false;
      markCurrent(false);
      status.textContent =
        page.count === 0
          ? ctx.t("jobs.review_empty")
          : ctx.t("jobs.review_count", { shown: page.items.length, count: page.count });
    } catch (err) {
      if (!ctx.isCurrent()) return;
      status.className = "outcome error";
      status.setAttribute("role", "alert");
      status.textContent = err instanceof ApiError ? err.message : ctx.t("common.unexpected_error");
    }
  }
  void load();

  const title = ctx.t("jobs.review_title", { id: route.jobId });
  return {
    title,
    body: h(
      "section",
      { class: "card review-page" },
      h(
        "p",
        { class: "back" },
        ctx.link({ name: "job", lang, jobId: route.jobId }, ctx.t("jobs.back_to_job")),
      ),
      h("h1", { tabindex: "-1" }, title),
      h("p", { class: "field-hint" }, ctx.t("jobs.review_keys")),
      status,
      h(
        "div",
        { class: "actions sticky" },
        h(
          "button",
          { type: "button", "data-verdict": "accept-all", onclick: () => void reviewAll("accept") },
          ctx.t("jobs.accept_all"),
        ),
        h(
          "button",
          {
            type: "button",
            class: "secondary",
            "data-verdict": "reject-all",
            onclick: () => void reviewAll("reject"),
          },
          ctx.t("jobs.reject_all"),
        ),
        result.element,
      ),
      queue,
    ),
  };
}
