import { describe, expect, it } from "vitest";
import type { DraftStore } from "../src/drafts";
import { UPDATABLE } from "../src/fields";
import { forgetJob, jobOf, productJobRequest, rememberedJobs, rememberJob } from "../src/product_jobs";

/** A store like localStorage; `full` makes it refuse every write. */
function store(full = false): DraftStore & { items: Map<string, string> } {
  const items = new Map<string, string>();
  return {
    items,
    getItem: (key) => items.get(key) ?? null,
    setItem: (key, value) => {
      if (full) throw new DOMException("full", "QuotaExceededError");
      items.set(key, value);
    },
    removeItem: (key) => void items.delete(key),
  };
}

const EN_TO_PL = { productId: 7, shopId: 1, sourceLangId: 1, targetLangId: 2 };

describe("the job of one product's translation", () => {
  it.each([
    ["fills the empty fields", false, "fill-empty"],
    ["or overwrites them all", true, "overwrite"],
  ] as const)("%s, always for review", (_, overwrite, mode) => {
    expect(productJobRequest(EN_TO_PL, overwrite)).toEqual({
      shop_id: 1,
      source_lang_id: 1,
      target_lang_ids: [2],
      product_ids: [7],
      fields: [...UPDATABLE],
      mode,
      apply: "review",
    });
  });
});

describe("the jobs this browser remembers", () => {
  it("finds a product's job from its source or its target side, newest first", () => {
    const s = store();
    rememberJob(s, { ...EN_TO_PL, jobId: 1 });
    rememberJob(s, { ...EN_TO_PL, targetLangId: 3, jobId: 2 });
    rememberJob(s, { ...EN_TO_PL, productId: 8, jobId: 3 });
    expect(jobOf(s, 7, 1, { sourceLangId: 1 })?.jobId).toBe(2);
    expect(jobOf(s, 7, 1, { targetLangId: 2 })?.jobId).toBe(1);
    expect(jobOf(s, 7, 1, { targetLangId: 4 })).toBeUndefined();
    // Another shop's product of the same id is another product.
    expect(jobOf(s, 7, 2, { sourceLangId: 1 })).toBeUndefined();
  });

  it("keeps one job per translation: a new one replaces the old", () => {
    const s = store();
    rememberJob(s, { ...EN_TO_PL, jobId: 1 });
    rememberJob(s, { ...EN_TO_PL, jobId: 5 });
    expect(rememberedJobs(s).map((j) => j.jobId)).toEqual([5]);
    forgetJob(s, 5);
    expect(jobOf(s, 7, 1, { targetLangId: 2 })).toBeUndefined();
  });

  it("keeps the newest fifty", () => {
    const s = store();
    for (let id = 1; id <= 60; id++) rememberJob(s, { ...EN_TO_PL, productId: id, jobId: id });
    const kept = rememberedJobs(s).map((j) => j.jobId);
    expect(kept).toHaveLength(50);
    expect(kept[0]).toBe(60);
    expect(kept).not.toContain(10);
  });

  it.each([
    ["not JSON", "{"],
    ["not a list", '{"jobId": 1}'],
    [
      "entries of the wrong shape",
      '[{"jobId": "1"}, null, {"jobId": 2, "productId": 7, "shopId": 1, "sourceLangId": 1, "targetLangId": 2}]',
    ],
  ])("reads %s as what it can", (_, text) => {
    const s = store();
    s.items.set("brevando.product-jobs", text);
    expect(rememberedJobs(s).map((j) => j.jobId)).toEqual(text.startsWith("[") ? [2] : []);
  });

  it("a browser that keeps nothing loses only the way back", () => {
    const s = store(true);
    expect(() => rememberJob(s, { ...EN_TO_PL, jobId: 1 })).not.toThrow();
    expect(rememberedJobs(s)).toEqual([]);
  });
});
