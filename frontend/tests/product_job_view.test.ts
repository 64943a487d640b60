// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Api } from "../src/api";
import type { Context } from "../src/context";
import { API } from "../src/paths";
import { jobOf, rememberJob } from "../src/product_jobs";
import { productJobView } from "../src/pages/translate";
import type { Language, TranslationJob } from "../src/types";

const EN: Language = {
  id: 1,
  name: "English",
  iso_code: "en",
  lang_code: "en-US",
  rtl: false,
  is_default: true,
  active: true,
  flag: "",
};
const PL: Language = { ...EN, id: 2, name: "Polski", iso_code: "pl", lang_code: "pl-PL", is_default: false };
const WHAT = { productId: 7, shopId: 1, sourceLangId: 1, targetLangId: 2 };

function job(state: TranslationJob["state"]): TranslationJob {
  return {
    id: 40,
    created_by: 1,
    shop_id: 1,
    source_lang_id: 1,
    target_lang_ids: [2],
    fields: [],
    mode: "overwrite",
    apply: "review",
    state,
    counts: { queued: 0, running: 0, done: 1, failed: 0, cancelled: 0, total: 1 },
    tokens_in: 0,
    tokens_out: 0,
    stop_reason: null,
    created_at: null,
    started_at: null,
    finished_at: null,
    errors: [],
    cost_estimate_usd: 0,
  };
}

function proposal(id: number, field: string, text: string, flags: Partial<Record<string, unknown>> = {}) {
  return {
    id,
    product_id: WHAT.productId,
    shop_id: WHAT.shopId,
    lang_id: WHAT.targetLangId,
    field,
    text,
    state: "pending",
    source_changed: false,
    target_changed: false,
    checks: [],
    ...flags,
  };
}

const ROW = {
  product_id: 7,
  shop_id: 1,
  lang_id: 1,
  description: "",
  description_short: "",
  link_rewrite: "",
  meta_description: "",
  meta_keywords: "",
  meta_title: "Mug title",
  name: "Mug",
  available_now: "",
  available_later: "",
  delivery_in_stock: "",
  delivery_out_stock: "",
  usage: "",
};

/** A server that answers each path from `answers`; POSTs are recorded with their bodies. */
function server(answers: Record<string, (query: Record<string, unknown>, json: unknown) => unknown>) {
  const posted: { path: string; json: unknown }[] = [];
  const answer = (
    path: string,
    options: { query?: Record<string, unknown>; json?: unknown; decode?: (v: unknown) => unknown } = {},
  ) => {
    const make = answers[path];
    if (!make) return Promise.reject(new Error(`unexpected ${path}`));
    try {
      const body = make(options.query ?? {}, options.json);
      return Promise.resolve(options.decode ? options.decode(body) : body);
    } catch (err) {
      return Promise.reject(err as Error);
    }
  };
  const api = {
    get: (path: string, options?: object) => answer(path, options),
    post: (path: string, options?: { json?: unknown }) => {
      posted.push({ path, json: options?.json });
      return answer(path, options);
    },
    // The job view never replaces or removes anything.
    put: () => Promise.reject(new Error("unexpected PUT")),
    delete: () => Promise.reject(new Error("unexpected DELETE")),
  };
  return { api, posted };
}

function context(api: Api): Context {
  const parts: Pick<Context, "api" | "langs" | "lang" | "t" | "isCurrent" | "link" | "navigate"> = {
    api,
    langs: [EN, PL],
    lang: EN,
    // The key with its parameters, so that a test sees both.
    t: (key, params) => (params ? `${key} ${JSON.stringify(params)}` : key),
    isCurrent: () => true,
    link: (_to, text) => Object.assign(document.createElement("a"), { textContent: text }),
    navigate: () => {},
  };
  return parts as Context;
}

const rows = () => ({
  [API.products.get]: (q: Record<string, unknown>) => ({
    ...ROW,
    lang_id: q.productLangID,
    name: q.productLangID === 1 ? "Mug" : "Kubek",
  }),
});

describe("the editor's one-product translation job", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    localStorage.clear();
  });
  afterEach(() => vi.useRealTimers());

  it("creates a job of this product in review mode, remembers it and follows it until it is done", async () => {
    let reads = 0;
    const { api, posted } = server({
      [API.jobs.list]: () => ({ job: job("queued") }),
      [API.jobs.job]: () => ({ job: job(++reads < 2 ? "running" : "done") }),
      [API.jobs.items]: () => ({
        items: [{ id: 1, product_id: 7, target_lang_id: 2, state: "done", attempts: 1, last_error: null }],
        count: 1,
      }),
      [API.jobs.proposals]: () => ({ items: [proposal(11, "name", "Kubek nowy")], count: 1 }),
      ...rows(),
    });
    const view = productJobView(context(api));
    document.body.append(view.element);
    await view.start(WHAT, true);
    expect(posted[0]).toEqual({
      path: API.jobs.list,
      json: expect.objectContaining({
        product_ids: [7],
        target_lang_ids: [2],
        mode: "overwrite",
        apply: "review",
      }) as unknown,
    });
    expect(jobOf(localStorage, 7, 1, { sourceLangId: 1 })?.jobId).toBe(40);
    expect(view.running()).toBe(true);
    expect(view.element.textContent).toContain('translate.running {"language":"Polski","job":40}');
    await vi.advanceTimersByTimeAsync(2500);
    expect(view.running()).toBe(false);
    const name = view.element.querySelector<HTMLElement>(".review-field[data-field='name']");
    expect(name?.querySelector(".side.now del")?.textContent).toBe("Kubek");
    expect(name?.querySelector(".side.proposal ins")?.textContent).toContain("nowy");
    expect(name?.querySelector(".reference")?.textContent).toContain("Mug");
  });

  it.each([
    // [case, job state, the item, pending proposals, what shows]
    ["cancelled", "cancelled", null, [], "translate.cancelled"],
    [
      "over with its item failed at OpenAI",
      "done",
      { state: "failed", last_error: "OpenAI answered 500, 1 attempts" },
      [],
      'translate.failed {"reason":"OpenAI answered 500, 1 attempts"}',
    ],
    [
      "failed itself",
      "failed",
      { state: "failed", last_error: "quota" },
      [],
      'translate.failed {"reason":"quota"}',
    ],
    [
      "done with every proposal decided",
      "done",
      { state: "done", last_error: null },
      [],
      "translate.nothing_pending",
    ],
  ] as const)("a job %s says so and is forgotten", async (_, state, item, pending, shown) => {
    rememberJob(localStorage, { ...WHAT, jobId: 40 });
    const { api } = server({
      [API.jobs.job]: () => ({ job: job(state) }),
      [API.jobs.items]: () => ({
        items: item ? [{ id: 1, product_id: 7, target_lang_id: 2, attempts: 1, ...item }] : [],
        count: item ? 1 : 0,
      }),
      [API.jobs.proposals]: () => ({ items: pending, count: 0 }),
      ...rows(),
    });
    const view = productJobView(context(api));
    view.resume({ ...WHAT, jobId: 40 });
    await vi.advanceTimersByTimeAsync(10);
    expect(view.element.querySelector(".outcome")?.textContent).toContain(shown);
    expect(jobOf(localStorage, 7, 1, { targetLangId: 2 })).toBeUndefined();
  });

  it("accepts the chosen proposals, rejects the others, and keeps a refused one's reason beside it", async () => {
    const { api, posted } = server({
      [API.jobs.job]: () => ({ job: job("done") }),
      [API.jobs.items]: () => ({
        items: [
          {
            id: 1,
            product_id: 7,
            target_lang_id: 2,
            state: "done",
            attempts: 1,
            last_error: "usage: the markup differs",
          },
        ],
        count: 1,
      }),
      [API.jobs.proposals]: () => ({
        items: [
          proposal(12, "meta_title", "Tytuł"),
          proposal(11, "name", "Kubek nowy", {
            checks: [{ check: "glossary", term: "Mug", expected: "Kubek" }],
          }),
          proposal(13, "available_now", "Dostępny", { target_changed: true }),
        ],
        count: 3,
      }),
      [API.jobs.accept]: () => ({
        results: [
          { id: 11, result: "accepted", code: null, error: null },
          { id: 12, result: "refused", code: "err_row_changed", error: "The row changed." },
        ],
      }),
      [API.jobs.reject]: () => ({ results: [{ id: 13, result: "rejected", code: null, error: null }] }),
      ...rows(),
    });
    const decided: unknown[] = [];
    const view = productJobView(context(api), (what) => decided.push(what));
    view.resume({ ...WHAT, jobId: 40 });
    await vi.advanceTimersByTimeAsync(10);
    const field = (name: string) =>
      view.element.querySelector<HTMLElement>(`.review-field[data-field='${name}']`);
    // In the editor's order of fields, whatever order the server listed them in.
    expect(
      [...view.element.querySelectorAll<HTMLElement>(".review-field")].map((f) => f.dataset.field),
    ).toEqual(["meta_title", "name", "available_now"]);
    expect(field("name")?.querySelector(".findings")?.textContent).toContain('"term":"Mug"');
    expect(view.element.querySelector(".not-translated")?.textContent).toContain("usage: the markup differs");
    // A text a person changed since is not taken over unasked.
    expect(field("available_now")?.querySelector<HTMLInputElement>("input[type=checkbox]")?.checked).toBe(
      false,
    );
    view.element.querySelector("form")?.requestSubmit();
    await vi.advanceTimersByTimeAsync(10);
    expect(posted.map((p) => [p.path, p.json])).toEqual([
      [API.jobs.accept, { job_id: 40, proposals: [{ id: 12 }, { id: 11 }] }],
      [API.jobs.reject, { job_id: 40, proposals: [{ id: 13 }] }],
    ]);
    expect(field("name")?.classList.contains("accepted")).toBe(true);
    expect(field("available_now")?.classList.contains("rejected")).toBe(true);
    expect(field("meta_title")?.querySelector(".field-error")?.textContent).toBe("The row changed.");
    expect(view.element.querySelector(".review-form .outcome")?.textContent).toContain(
      "translate.some_refused",
    );
    // Not everything is decided yet: the job is still the editor's.
    expect(decided).toEqual([]);
  });
});
