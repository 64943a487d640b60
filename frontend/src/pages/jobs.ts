import { ApiError } from "../api";
import { oneJob, translationJobItemPage, translationJobPage } from "../answers";
import { languageById, languageName, type Context, type Page } from "../context";
import { allowedActions, isFinished, stopKind, type JobAction, type StopKind } from "../jobs";
import { pageView } from "../paging";
import { API } from "../paths";
import type { Route } from "../routes";
import type { JobState, TranslationJob } from "../types";
import { append, h } from "../ui/dom";
import { outcome } from "../ui/form";
import { showFailure } from "../ui/notice";

type JobsRoute = Extract<Route, { name: "jobs" }>;
type JobRoute = Extract<Route, { name: "job" }>;

const PAGE_SIZE = 20;
// How often a job is read again when its event stream cannot be had.
const POLL_MS = 3000;
const FAILED_SHOWN = 50;
// How often a job's stream checks that its page is still shown.
const LEFT_CHECK_MS = 2000;

const STATE_TEXTS: Record<JobState, string> = {
  queued: "jobs.state_queued",
  running: "jobs.state_running",
  paused: "jobs.state_paused",
  cancelled: "jobs.state_cancelled",
  failed: "jobs.state_failed",
  done: "jobs.state_done",
};

const STOP_TEXTS: Record<StopKind, string> = {
  rate_limit: "jobs.stop_rate_limit",
  budget: "jobs.stop_budget",
  quota: "jobs.stop_quota",
  other: "jobs.stop_other",
};

const ACTION_TEXTS: Record<JobAction, string> = {
  pause: "jobs.pause",
  resume: "jobs.resume",
  cancel: "jobs.cancel",
  retry: "jobs.retry_failed",
};

const ACTION_PATHS: Record<JobAction, string> = {
  pause: API.jobs.pause,
  resume: API.jobs.resume,
  cancel: API.jobs.cancel,
  retry: API.jobs.retryFailed,
};

const COUNT_TEXTS: [keyof TranslationJob["counts"], string][] = [
  ["queued", "jobs.count_queued"],
  ["running", "jobs.count_running"],
  ["done", "jobs.count_done"],
  ["failed", "jobs.count_failed"],
  ["cancelled", "jobs.count_cancelled"],
  ["total", "jobs.count_total"],
];

export function stateText(ctx: Context, state: JobState): string {
  return ctx.t(STATE_TEXTS[state]);
}

function targetsText(ctx: Context, job: TranslationJob): string {
  return job.target_lang_ids.map((id) => languageName(languageById(ctx, id), id)).join(", ");
}

function when(ctx: Context, time: string | null): string {
  return time ? new Date(time).toLocaleString(ctx.lang.iso_code) : "–";
}

/** The items a job has finished, of all of them. */
function finishedShare(job: TranslationJob): { value: number; max: number } {
  const c = job.counts;
  return { value: c.done + c.failed + c.cancelled, max: Math.max(c.total, 1) };
}

/** Every translation job, newest first, a page at a time. */
export function jobsPage(ctx: Context, route: JobsRoute): Page {
  const status = h("p", { class: "outcome", role: "status", "aria-live": "polite" }, ctx.t("common.loading"));
  const results = h("div", { class: "results" });
  void (async () => {
    let found;
    try {
      found = await ctx.api.get(API.jobs.list, {
        decode: translationJobPage,
        query: { limit: PAGE_SIZE, offset: (route.page - 1) * PAGE_SIZE },
      });
    } catch (err) {
      await showFailure(ctx, err, status);
      return;
    }
    if (!ctx.isCurrent()) return;
    const view = pageView(found.count, route.page, PAGE_SIZE);
    if (view.kind !== "shown") {
      status.textContent = ctx.t("jobs.none");
      return;
    }
    status.textContent = ctx.t("jobs.found", { first: view.first, last: view.last, count: found.count });
    const lang = ctx.lang.iso_code;
    const rows = found.items.map((job) => {
      const share = finishedShare(job);
      return h(
        "tr",
        { "data-job": String(job.id) },
        h("td", { class: "num" }, ctx.link({ name: "job", lang, jobId: job.id }, `#${job.id}`)),
        h("td", null, when(ctx, job.created_at)),
        h(
          "td",
          null,
          `${languageName(languageById(ctx, job.source_lang_id), job.source_lang_id)} → ${targetsText(ctx, job)}`,
        ),
        h("td", { class: `job-state state-${job.state}` }, stateText(ctx, job.state)),
        h(
          "td",
          null,
          h("progress", { value: share.value, max: share.max, "aria-label": ctx.t("jobs.progress") }),
          " ",
          ctx.t("jobs.items_of", { done: share.value, total: job.counts.total }),
        ),
      );
    });
    const pageLink = (page: number, text: string, rel: string) =>
      ctx.link({ name: "jobs", lang, page }, text, { rel });
    results.replaceChildren(
      h(
        "div",
        { class: "table-wrap" },
        h(
          "table",
          { class: "hits jobs" },
          h("caption", { class: "sr-only" }, ctx.t("jobs.title")),
          h(
            "thead",
            null,
            h(
              "tr",
              null,
              h("th", { scope: "col" }, ctx.t("jobs.col_job")),
              h("th", { scope: "col" }, ctx.t("jobs.col_created")),
              h("th", { scope: "col" }, ctx.t("jobs.col_languages")),
              h("th", { scope: "col" }, ctx.t("jobs.col_state")),
              h("th", { scope: "col" }, ctx.t("jobs.col_progress")),
            ),
          ),
          h("tbody", null, rows),
        ),
      ),
      view.pages > 1
        ? h(
            "nav",
            { class: "pager", "aria-label": ctx.t("products.pages") },
            route.page > 1 ? pageLink(route.page - 1, ctx.t("products.previous"), "prev") : null,
            h(
              "span",
              { "aria-current": "page" },
              ctx.t("products.page_of", { page: route.page, pages: view.pages }),
            ),
            route.page < view.pages ? pageLink(route.page + 1, ctx.t("products.next"), "next") : null,
          )
        : "",
    );
  })();
  return {
    title: ctx.t("jobs.title"),
    body: h("section", { class: "card" }, h("h1", { tabindex: "-1" }, ctx.t("jobs.title")), status, results),
  };
}

/** Follows a job as it changes: its event stream, or a read every few seconds when the stream
 *  fails. `show` hears every new state; following ends once the job finished or the page was
 *  left. */
function follow(ctx: Context, jobId: number, show: (job: TranslationJob) => void, onStop: () => void): void {
  let timer: number | undefined;
  const poll = async () => {
    timer = undefined;
    if (!ctx.isCurrent()) return;
    try {
      const { job } = await ctx.api.get(API.jobs.job, { decode: oneJob, query: { id: jobId } });
      if (!ctx.isCurrent()) return;
      show(job);
      if (isFinished(job.state)) {
        onStop();
        return;
      }
    } catch {
      // A missed read is tried again with the next one.
    }
    if (ctx.isCurrent()) timer = window.setTimeout(() => void poll(), POLL_MS);
  };
  if (typeof EventSource === "undefined") {
    void poll();
    return;
  }
  const source = new EventSource(`${API.jobs.events}?id=${jobId}&lang_id=${ctx.lang.id}`);
  // A job that does not change sends no event for a long time: the stream of a page that was
  // left is closed without waiting for one.
  const leaving = window.setInterval(() => {
    if (ctx.isCurrent() && source.readyState !== EventSource.CLOSED) return;
    source.close();
    window.clearInterval(leaving);
  }, LEFT_CHECK_MS);
  const read = (event: MessageEvent<unknown>): TranslationJob | undefined => {
    if (!ctx.isCurrent()) {
      source.close();
      return undefined;
    }
    try {
      return typeof event.data === "string"
        ? oneJob({ job: JSON.parse(event.data) as unknown }).job
        : undefined;
    } catch {
      return undefined;
    }
  };
  source.addEventListener("progress", (event) => {
    const job = read(event);
    if (job) show(job);
  });
  source.addEventListener("end", (event) => {
    const job = read(event);
    source.close();
    onStop();
    if (job) show(job);
  });
  // The stream's own error event (the job can no longer be read), and a failed connection:
  // either way the job is read by polling from here on.
  source.onerror = () => {
    source.close();
    if (timer === undefined && ctx.isCurrent()) timer = window.setTimeout(() => void poll(), POLL_MS);
  };
}

/** One job: its live progress, counts, tokens, why it stopped, its failures and its controls. */
export function jobPage(ctx: Context, route: JobRoute): Page {
  const lang = ctx.lang.iso_code;
  const status = h("p", { class: "outcome", role: "status", "aria-live": "polite" }, ctx.t("common.loading"));
  const content = h("div", { class: "job" });
  const result = outcome();
  const failedList = h("div", { class: "failed-items" });
  let lastFailed = -1;
  let following = false;
  const keepFollowing = (job: TranslationJob) => {
    if (following || isFinished(job.state)) return;
    following = true;
    follow(ctx, job.id, show, () => (following = false));
  };

  const loadFailed = async (job: TranslationJob) => {
    if (job.counts.failed === lastFailed) return;
    lastFailed = job.counts.failed;
    if (job.counts.failed === 0) {
      failedList.replaceChildren();
      return;
    }
    try {
      const page = await ctx.api.get(API.jobs.items, {
        decode: translationJobItemPage,
        query: { id: job.id, state: "failed", limit: FAILED_SHOWN },
      });
      if (!ctx.isCurrent()) return;
      failedList.replaceChildren(
        h("h2", null, ctx.t("jobs.failed_items", { count: page.count })),
        h(
          "ul",
          null,
          page.items.map((item) =>
            h(
              "li",
              null,
              ctx.t("jobs.item_line", {
                product: item.product_id,
                language: languageName(languageById(ctx, item.target_lang_id), item.target_lang_id),
                attempts: item.attempts,
              }),
              item.last_error ? h("span", { class: "item-error" }, ` ${item.last_error}`) : null,
            ),
          ),
        ),
      );
    } catch {
      lastFailed = -1;
    }
  };

  const control = async (action: JobAction, button: HTMLButtonElement, job: TranslationJob) => {
    if (action === "cancel" && !window.confirm(ctx.t("jobs.cancel_confirm"))) return;
    button.disabled = true;
    result.clear();
    try {
      const answer = await ctx.api.post(ACTION_PATHS[action], { decode: oneJob, query: { id: job.id } });
      if (!ctx.isCurrent()) return;
      show(answer.job);
      result.success(ctx.t("jobs.now_state", { state: stateText(ctx, answer.job.state) }));
      // A job sent back to work changes again: follow it anew.
      keepFollowing(answer.job);
    } catch (err) {
      if (!ctx.isCurrent()) return;
      result.error(err instanceof ApiError ? err.message : ctx.t("common.unexpected_error"));
      button.disabled = false;
    }
  };

  function show(job: TranslationJob): void {
    // The facts below show the state; the live region only announces it.
    status.className = "sr-only";
    status.textContent = stateText(ctx, job.state);
    const share = finishedShare(job);
    const kind = stopKind(job.stop_reason);
    const actions = allowedActions(job.state, job.counts);
    const buttons = actions.map((action) => {
      const button: HTMLButtonElement = h(
        "button",
        {
          type: "button",
          class: action === "cancel" ? "secondary danger" : "secondary",
          "data-action": action,
          onclick: () => void control(action, button, job),
        },
        ctx.t(ACTION_TEXTS[action]),
      );
      return button;
    });
    content.replaceChildren();
    append(content, [
      h(
        "dl",
        { class: "job-facts" },
        h("dt", null, ctx.t("jobs.col_state")),
        h(
          "dd",
          { class: `job-state state-${job.state}`, "data-state": job.state },
          stateText(ctx, job.state),
        ),
        h("dt", null, ctx.t("jobs.col_languages")),
        h(
          "dd",
          null,
          `${languageName(languageById(ctx, job.source_lang_id), job.source_lang_id)} → ${targetsText(ctx, job)}`,
        ),
        h("dt", null, ctx.t("jobs.col_created")),
        h("dd", null, when(ctx, job.created_at)),
        h("dt", null, ctx.t("jobs.finished")),
        h("dd", null, when(ctx, job.finished_at)),
        h("dt", null, ctx.t("jobs.tokens")),
        h(
          "dd",
          { class: "tokens" },
          ctx.t("jobs.tokens_in_out", {
            in: job.tokens_in.toLocaleString(lang),
            out: job.tokens_out.toLocaleString(lang),
          }),
        ),
        h("dt", null, ctx.t("jobs.cost")),
        h(
          "dd",
          { class: "cost" },
          job.cost_estimate_usd.toLocaleString(lang, {
            style: "currency",
            currency: "USD",
            maximumFractionDigits: 4,
          }),
        ),
      ),
      h(
        "div",
        { class: "progress job-progress" },
        h("progress", { value: share.value, max: share.max, "aria-label": ctx.t("jobs.progress") }),
        h(
          "span",
          { class: "progress-text" },
          ctx.t("jobs.items_of", { done: share.value, total: job.counts.total }),
        ),
      ),
      h(
        "table",
        { class: "hits counts" },
        h("caption", null, ctx.t("jobs.counts")),
        h(
          "tbody",
          null,
          COUNT_TEXTS.map(([name, key]) =>
            h(
              "tr",
              { "data-count": name },
              h("th", { scope: "row" }, ctx.t(key)),
              h("td", { class: "num" }, String(job.counts[name])),
            ),
          ),
        ),
      ),
      kind
        ? h(
            "p",
            { class: "notice stop-reason", role: "status" },
            ctx.t(STOP_TEXTS[kind]),
            kind === "other" && job.stop_reason ? ` ${job.stop_reason}` : "",
          )
        : null,
      job.errors.length > 0
        ? h(
            "div",
            { class: "job-errors" },
            h("h2", null, ctx.t("jobs.errors_sample")),
            h(
              "ul",
              null,
              job.errors.map((e) =>
                h(
                  "li",
                  null,
                  ctx.t("jobs.item_error", {
                    product: e.product_id,
                    language: languageName(languageById(ctx, e.target_lang_id), e.target_lang_id),
                  }),
                  " ",
                  h("span", { class: "item-error" }, e.error),
                ),
              ),
            ),
          )
        : null,
      h(
        "div",
        { class: "actions job-actions" },
        buttons,
        job.apply === "review"
          ? ctx.link({ name: "job-review", lang, jobId: job.id }, ctx.t("jobs.to_review"), {
              class: "button",
            })
          : null,
      ),
      result.element,
    ]);
    void loadFailed(job);
  }

  void (async () => {
    try {
      const { job } = await ctx.api.get(API.jobs.job, { decode: oneJob, query: { id: route.jobId } });
      if (!ctx.isCurrent()) return;
      show(job);
      keepFollowing(job);
    } catch (err) {
      await showFailure(ctx, err, status);
    }
  })();

  const title = ctx.t("jobs.job_title", { id: route.jobId });
  return {
    title,
    body: h(
      "section",
      { class: "card" },
      h("p", { class: "back" }, ctx.link({ name: "jobs", lang, page: 1 }, ctx.t("jobs.all_jobs"))),
      h("h1", { tabindex: "-1" }, title),
      status,
      content,
      failedList,
    ),
  };
}
