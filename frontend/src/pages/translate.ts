import { ApiError } from "../api";
import {
  oneJob,
  productDescription,
  reviewAnswer,
  translationJobItemPage,
  translationProposalPage,
} from "../answers";
import { languageById, languageName, type Context } from "../context";
import { wordDiff } from "../diff";
import { isHtmlField, UPDATABLE, type UpdatableField } from "../fields";
import { isFinished } from "../jobs";
import { API } from "../paths";
import {
  forgetJob,
  jobOf,
  productJobRequest,
  rememberJob,
  type ProductTranslation,
  type RememberedJob,
} from "../product_jobs";
import type { Language, ProductDescription, TranslationJob, TranslationProposal } from "../types";
import { h, uid } from "../ui/dom";
import { field, outcome } from "../ui/form";
import { imagesSwitch, previewFrame } from "../ui/preview";
import { tabList } from "../ui/tabs";
import { rowKey } from "./save";

// How often a running job is read again.
const POLL_MS = 1000;

function errorText(ctx: Context, err: unknown): string {
  return err instanceof ApiError ? err.message : ctx.t("common.unexpected_error");
}

/** The two sides of a field's diff: the target's present text with what the proposal would
 *  replace marked, and the proposal with what it brings marked. */
function diffColumns(present: string, proposal: string): [HTMLElement, HTMLElement] {
  const parts = wordDiff(present, proposal);
  const left = h("div", { class: "diff-text" });
  const right = h("div", { class: "diff-text" });
  for (const part of parts) {
    if (part.op !== "added") left.append(part.op === "removed" ? h("del", null, part.text) : part.text);
    if (part.op !== "removed") right.append(part.op === "added" ? h("ins", null, part.text) : part.text);
  }
  return [left, right];
}

/** A markup field's review, one view at a time: the changes as markup, or the proposal as the
 *  shop would show it. */
function reviewViews(
  ctx: Context,
  name: UpdatableField,
  label: string,
  to: Language | undefined,
  proposed: string,
  changes: HTMLElement,
): HTMLElement {
  const preview = previewFrame(ctx.t("translate.preview_of", { field: label }), to?.iso_code ?? "");
  preview.show(proposed);
  const changesPanel = h("div", { class: "view" }, changes);
  const previewPanel = h(
    "div",
    { class: "view" },
    h(
      "div",
      { class: "view-head" },
      imagesSwitch(ctx.t, (on) => preview.showImages(on)),
    ),
    preview.frame,
  );
  const views = tabList({
    label: ctx.t("translate.views_of", { field: label }),
    tabs: [
      { key: "changes", label: ctx.t("translate.changes"), panel: changesPanel },
      { key: "preview", label: ctx.t("translate.preview"), panel: previewPanel },
    ],
    initial: "changes",
    memory: `review.${name}`,
  });
  return h("div", { class: "review-views" }, views.list, changesPanel, previewPanel);
}

/** A one-product translation job, followed where it is shown: its progress and its cancel
 *  while it runs, then its proposals to accept or reject field by field. The job lives on the
 *  server, and this browser remembers it, so leaving the page loses nothing: coming back shows
 *  the job again. `onDecided` hears when the person accepted proposals. */
export interface ProductJobView {
  element: HTMLElement;
  /** Starts a job for `what`; `overwrite` asks for every field, not only the empty ones. */
  start(what: ProductTranslation, overwrite: boolean): Promise<void>;
  /** Shows a job this browser started before. */
  resume(job: RememberedJob): void;
  /** Whether a job is being started or runs. */
  running(): boolean;
}

export function productJobView(
  ctx: Context,
  onDecided: (what: ProductTranslation) => void = () => {},
): ProductJobView {
  const lang = ctx.lang.iso_code;
  const result = outcome();
  const progressText = h("span", { class: "progress-text", role: "status" });
  const progress = h(
    "div",
    { class: "progress", hidden: true },
    h("progress", { "aria-label": ctx.t("translate.title") }),
    progressText,
  );
  const cancelButton = h(
    "button",
    { type: "button", class: "secondary", hidden: true },
    ctx.t("translate.cancel"),
  );
  const jobLink = h("p", { class: "job-link", hidden: true });
  const review = h("div", { class: "review" });
  const element = h(
    "div",
    { class: "product-job" },
    progress,
    h("div", { class: "actions" }, cancelButton),
    jobLink,
    result.element,
    review,
  );
  let current: { job: TranslationJob; what: ProductTranslation } | undefined;
  let starting = false;
  let timer: number | undefined;

  const targetName = (what: ProductTranslation) =>
    languageName(languageById(ctx, what.targetLangId), what.targetLangId);

  const stopFollowing = () => {
    if (timer !== undefined) window.clearTimeout(timer);
    timer = undefined;
  };

  const showRunning = (job: TranslationJob, what: ProductTranslation) => {
    progress.hidden = false;
    cancelButton.hidden = false;
    cancelButton.disabled = false;
    // A job the workers paused (the day's budget, the quota) or a person paused waits; its page
    // says why and resumes it.
    progressText.textContent =
      job.state === "paused"
        ? ctx.t("translate.paused", { language: targetName(what), job: job.id })
        : ctx.t("translate.running", { language: targetName(what), job: job.id });
  };

  const showLink = (job: TranslationJob) => {
    jobLink.hidden = false;
    jobLink.replaceChildren(
      ctx.link({ name: "job", lang, jobId: job.id }, ctx.t("translate.open_job", { job: job.id })),
    );
  };

  const ended = () => {
    stopFollowing();
    progress.hidden = true;
    cancelButton.hidden = true;
  };

  /** Follows the job until it is finished or the page is left. */
  const follow = (job: TranslationJob, what: ProductTranslation) => {
    current = { job, what };
    showLink(job);
    if (!isFinished(job.state)) {
      showRunning(job, what);
      stopFollowing();
      timer = window.setTimeout(() => void poll(), POLL_MS);
      return;
    }
    ended();
    void finished(job, what);
  };

  const poll = async () => {
    timer = undefined;
    if (!ctx.isCurrent() || !current) return;
    const { what } = current;
    try {
      const { job } = await ctx.api.get(API.jobs.job, { decode: oneJob, query: { id: current.job.id } });
      if (!ctx.isCurrent() || current?.job.id !== job.id) return;
      follow(job, what);
      return;
    } catch (err) {
      if (err instanceof ApiError && err.status === 404) {
        forgetJob(localStorage, current.job.id);
        ended();
        result.error(errorText(ctx, err));
        return;
      }
      // A missed read is tried again with the next one.
    }
    if (ctx.isCurrent()) timer = window.setTimeout(() => void poll(), POLL_MS);
  };

  const cancel = async () => {
    if (!current) return;
    const { what } = current;
    cancelButton.disabled = true;
    try {
      const { job } = await ctx.api.post(API.jobs.cancel, { decode: oneJob, query: { id: current.job.id } });
      if (!ctx.isCurrent()) return;
      follow(job, what);
    } catch (err) {
      if (!ctx.isCurrent()) return;
      cancelButton.disabled = false;
      result.error(errorText(ctx, err));
    }
  };
  cancelButton.addEventListener("click", () => void cancel());

  /** The outcome of a finished job: why it stopped, or its proposals. */
  const finished = async (job: TranslationJob, what: ProductTranslation) => {
    if (job.state === "cancelled") {
      forgetJob(localStorage, job.id);
      result.success(ctx.t("translate.cancelled"));
      return;
    }
    let loaded;
    try {
      loaded = await Promise.all([
        ctx.api.get(API.jobs.proposals, {
          decode: translationProposalPage,
          query: {
            id: job.id,
            product_id: what.productId,
            target_lang_id: what.targetLangId,
            state: "pending",
            limit: 100,
          },
        }),
        ctx.api.get(API.jobs.items, { decode: translationJobItemPage, query: { id: job.id, limit: 1 } }),
        textsOf(what.sourceLangId),
        textsOf(what.targetLangId),
      ]);
    } catch (err) {
      if (!ctx.isCurrent()) return;
      result.error(errorText(ctx, err));
      return;
    }
    if (!ctx.isCurrent()) return;
    const [proposals, items, source, target] = loaded;
    const item = items.items[0];
    const reason = item?.last_error ?? job.errors[0]?.error ?? "";
    // A job is done once its item is over, also when the item failed.
    if (job.state === "failed" || item?.state === "failed") {
      forgetJob(localStorage, job.id);
      result.error(ctx.t("translate.failed", { reason }));
      return;
    }
    if (proposals.items.length === 0) {
      forgetJob(localStorage, job.id);
      result.success(ctx.t("translate.nothing_pending", { language: targetName(what) }));
      return;
    }
    review.replaceChildren(reviewOf(ctx, job, what, proposals.items, source, target, reason, decided));
    result.success(ctx.t("translate.ready", { language: targetName(what) }));
    review.querySelector<HTMLElement>("h3")?.focus();

    function textsOf(langId: number): Promise<ProductDescription | undefined> {
      return ctx.api
        .get(API.products.get, {
          decode: productDescription,
          query: rowKey(what.productId, what.shopId, langId),
        })
        .catch(() => undefined);
    }
  };

  const decided = (what: ProductTranslation, job: TranslationJob, anyAccepted: boolean) => {
    forgetJob(localStorage, job.id);
    if (anyAccepted) onDecided(what);
  };

  return {
    element,
    async start(what, overwrite) {
      if (starting) return;
      starting = true;
      stopFollowing();
      current = undefined;
      result.clear();
      review.replaceChildren();
      jobLink.hidden = true;
      progress.hidden = false;
      progressText.textContent = ctx.t("translate.starting", { language: targetName(what) });
      try {
        const { job } = await ctx.api.post(API.jobs.list, {
          decode: oneJob,
          json: productJobRequest(what, overwrite),
        });
        rememberJob(localStorage, { ...what, jobId: job.id });
        if (!ctx.isCurrent()) return;
        follow(job, what);
      } catch (err) {
        if (!ctx.isCurrent()) return;
        progress.hidden = true;
        result.error(errorText(ctx, err));
      } finally {
        starting = false;
      }
    },
    resume(kept) {
      const what: ProductTranslation = kept;
      current = undefined;
      void (async () => {
        try {
          const { job } = await ctx.api.get(API.jobs.job, { decode: oneJob, query: { id: kept.jobId } });
          if (!ctx.isCurrent()) return;
          follow(job, what);
        } catch (err) {
          // A job that is gone is forgotten; any other failure keeps it for the next visit.
          if (err instanceof ApiError && err.status === 404) forgetJob(localStorage, kept.jobId);
        }
      })();
    },
    running: () => starting || (current !== undefined && !isFinished(current.job.state)),
  };
}

/** The pending proposals of a finished job, field by field: the target's present text against
 *  the proposal, the source beside it, the checks' findings, and a choice per field; the save
 *  accepts the chosen ones and rejects the others. */
function reviewOf(
  ctx: Context,
  job: TranslationJob,
  what: ProductTranslation,
  proposals: TranslationProposal[],
  source: ProductDescription | undefined,
  target: ProductDescription | undefined,
  notTranslated: string,
  onDecided: (what: ProductTranslation, job: TranslationJob, anyAccepted: boolean) => void,
): HTMLElement {
  const to = languageById(ctx, what.targetLangId);
  const toName = languageName(to, what.targetLangId);
  const sourceName = languageName(languageById(ctx, what.sourceLangId), what.sourceLangId);
  const result = outcome();
  const boxes = new Map<number, HTMLInputElement>();
  const errors = new Map<number, HTMLElement>();
  const shown = new Map<number, HTMLElement>();
  const byField = new Map(proposals.map((p) => [p.field, p]));
  const ordered = UPDATABLE.flatMap((name) => {
    const p = byField.get(name);
    return p ? [[name, p] as const] : [];
  });

  const fields = ordered.map(([name, proposal]) => {
    const label = ctx.t(`fields.${name}`);
    const boxId = uid(`accept-${name}`);
    const errorId = `${boxId}-error`;
    // What a person changed, or a source that moved on, is never taken over unasked.
    const flagged = proposal.target_changed || proposal.source_changed;
    const box = h("input", { type: "checkbox", id: boxId, checked: !flagged, "aria-describedby": errorId });
    boxes.set(proposal.id, box);
    const error = h("p", { class: "field-error", id: errorId, hidden: true });
    errors.set(proposal.id, error);
    const present = target?.[name] ?? "";
    const [left, right] = diffColumns(present, proposal.text);
    const changes = h(
      "div",
      { class: "side-by-side" },
      h(
        "div",
        { class: "side now", lang: to?.iso_code },
        h("h4", null, ctx.t("translate.now_in", { language: toName })),
        present.trim() ? left : h("em", null, ctx.t("translate.empty")),
      ),
      h(
        "div",
        { class: "side proposal", lang: to?.iso_code },
        h("h4", null, ctx.t("translate.translation_in", { language: toName })),
        right,
      ),
    );
    const findings = proposal.checks.map((c) =>
      h(
        "li",
        null,
        c.check === "glossary"
          ? ctx.t("translate.check_glossary", { term: c.term, expected: c.expected })
          : c.check,
      ),
    );
    const fieldset = h(
      "fieldset",
      { class: `review-field${isHtmlField(name) ? " markup" : ""}`, "data-field": name },
      h("legend", null, label),
      proposal.target_changed
        ? h("p", { class: "notice", role: "note" }, ctx.t("translate.target_changed", { language: toName }))
        : null,
      proposal.source_changed
        ? h("p", { class: "notice", role: "note" }, ctx.t("translate.source_changed"))
        : null,
      findings.length > 0 ? h("ul", { class: "findings" }, findings) : null,
      isHtmlField(name) ? reviewViews(ctx, name, label, to, proposal.text, changes) : changes,
      h(
        "p",
        { class: "reference" },
        ctx.t("translate.source_in", { language: sourceName }),
        " ",
        h("span", { class: "source-text" }, source?.[name] ?? ""),
      ),
      h(
        "div",
        { class: "review-foot" },
        h(
          "div",
          { class: "check" },
          box,
          h("label", { for: boxId }, ctx.t("translate.accept_field", { field: label })),
        ),
      ),
      error,
    );
    shown.set(proposal.id, fieldset);
    return fieldset;
  });

  const setAll = (on: boolean) => boxes.forEach((b) => (b.checked = on));
  const saveButton = h("button", { type: "submit" }, ctx.t("translate.save_into", { language: toName }));
  const pending = new Set(proposals.map((p) => p.id));
  let anyAccepted = false;

  const form: HTMLFormElement = h(
    "form",
    {
      class: "review-form",
      novalidate: true,
      onsubmit: async (event: SubmitEvent) => {
        event.preventDefault();
        result.clear();
        errors.forEach((e) => {
          e.hidden = true;
          e.textContent = "";
        });
        const chosen = [...pending].filter((id) => boxes.get(id)?.checked);
        const others = [...pending].filter((id) => !boxes.get(id)?.checked);
        saveButton.disabled = true;
        form.setAttribute("aria-busy", "true");
        let outcomes;
        try {
          const send = (path: string, ids: number[]) =>
            ids.length === 0
              ? Promise.resolve({ results: [] })
              : ctx.api.post(path, {
                  decode: reviewAnswer,
                  json: { job_id: job.id, proposals: ids.map((id) => ({ id })) },
                });
          outcomes = (
            await Promise.all([send(API.jobs.accept, chosen), send(API.jobs.reject, others)])
          ).flatMap((a) => a.results);
        } catch (err) {
          saveButton.disabled = false;
          form.removeAttribute("aria-busy");
          if (ctx.isCurrent()) result.error(errorText(ctx, err));
          return;
        }
        saveButton.disabled = false;
        form.removeAttribute("aria-busy");
        if (!ctx.isCurrent()) return;
        let refused = 0;
        for (const o of outcomes) {
          const fieldset = shown.get(o.id);
          if (o.result === "refused") {
            // Refused proposals stay pending, the reason beside their field.
            refused += 1;
            const error = errors.get(o.id);
            if (error) {
              error.textContent = o.error ?? "";
              error.hidden = false;
            }
            continue;
          }
          pending.delete(o.id);
          if (o.result === "accepted") anyAccepted = true;
          fieldset?.classList.add(o.result);
          const box = boxes.get(o.id);
          if (box) box.disabled = true;
          fieldset
            ?.querySelector(".review-foot")
            ?.append(
              h(
                "p",
                { class: "decided" },
                ctx.t(o.result === "accepted" ? "translate.accepted" : "translate.rejected"),
              ),
            );
        }
        if (refused > 0) {
          result.error(ctx.t("translate.some_refused", { count: refused }));
          [...errors.values()]
            .find((e) => !e.hidden)
            ?.closest("fieldset")
            ?.querySelector("input")
            ?.focus();
          return;
        }
        onDecided(what, job, anyAccepted);
        saveButton.hidden = true;
        result.element.replaceChildren(
          ctx.t(anyAccepted ? "translate.saved" : "translate.all_rejected", { language: toName }),
          " ",
          ctx.link(
            {
              name: "product",
              lang: ctx.lang.iso_code,
              productId: what.productId,
              shopId: what.shopId,
              langId: what.targetLangId,
              from: what.sourceLangId,
            },
            ctx.t("translate.open_target", { language: toName }),
          ),
        );
        result.element.className = "outcome success";
      },
    },
    h("h3", { tabindex: "-1" }, ctx.t("translate.review_title", { language: toName })),
    h("p", { class: "field-hint" }, ctx.t("translate.diff_legend")),
    notTranslated
      ? h(
          "p",
          { class: "notice not-translated", role: "note" },
          ctx.t("translate.not_translated", { reason: notTranslated }),
        )
      : null,
    h(
      "div",
      { class: "actions" },
      h(
        "button",
        { type: "button", class: "secondary", onclick: () => setAll(true) },
        ctx.t("translate.accept_all"),
      ),
      h(
        "button",
        { type: "button", class: "secondary", onclick: () => setAll(false) },
        ctx.t("translate.reject_all"),
      ),
    ),
    ...fields,
    h("div", { class: "actions sticky" }, saveButton, result.element),
  );
  return form;
}

/** Machine translation of the saved texts of a row (`savedRow` gives them as they are now)
 *  into another language, as a job of one product in review mode: the server's checks,
 *  glossary and provenance apply, the job goes on when the page is left and shows again when
 *  the person comes back, and its proposals are accepted here. */
export function translationPanel(
  ctx: Context,
  savedRow: () => ProductDescription,
  hasUnsavedChanges: () => boolean,
): HTMLElement {
  const row = savedRow();
  const sourceLang = languageById(ctx, row.lang_id);
  const targets = ctx.langs.filter((l) => l.id !== row.lang_id);
  const section = h(
    "section",
    { class: "translate", "aria-labelledby": "translate-heading" },
    h("h2", { id: "translate-heading" }, ctx.t("translate.title")),
  );
  if (targets.length === 0) {
    section.append(h("p", null, ctx.t("translate.no_other_language")));
    return section;
  }

  const target = field(
    h(
      "select",
      null,
      targets.map((l) => h("option", { value: String(l.id) }, l.name)),
    ),
    { label: ctx.t("translate.target") },
  );
  const onlyEmptyId = uid("only-empty");
  const onlyEmpty = h("input", { type: "checkbox", id: onlyEmptyId });
  const startButton = h("button", { type: "submit" }, ctx.t("translate.run"));
  const note = outcome();
  const view = productJobView(ctx);

  const form: HTMLFormElement = h(
    "form",
    {
      class: "translate-form",
      novalidate: true,
      onsubmit: async (event: SubmitEvent) => {
        event.preventDefault();
        const to = languageById(ctx, Number(target.control.value));
        if (!to || view.running()) return;
        note.clear();
        // The job translates the stored texts, which are the last saved ones.
        if (hasUnsavedChanges()) note.success(ctx.t("translate.uses_saved_texts"));
        startButton.disabled = true;
        await view.start(
          { productId: row.product_id, shopId: row.shop_id, sourceLangId: row.lang_id, targetLangId: to.id },
          !onlyEmpty.checked,
        );
        startButton.disabled = false;
      },
    },
    h("p", null, ctx.t("translate.intro", { language: languageName(sourceLang, row.lang_id) })),
    target.row,
    h("div", { class: "check" }, onlyEmpty, h("label", { for: onlyEmptyId }, ctx.t("translate.only_empty"))),
    h("div", { class: "actions" }, startButton),
    note.element,
  );
  section.append(form, view.element);
  // A job started here before goes on showing, whichever way the person came back.
  const kept = jobOf(localStorage, row.product_id, row.shop_id, { sourceLangId: row.lang_id });
  if (kept && targets.some((l) => l.id === kept.targetLangId)) {
    target.control.value = String(kept.targetLangId);
    view.resume(kept);
  }
  return section;
}
