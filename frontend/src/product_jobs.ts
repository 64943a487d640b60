import type { DraftStore } from "./drafts";
import { UPDATABLE } from "./fields";
import type { JobRequest } from "./jobs";

/** One product's translation from one language into another, as a job of its own. */
export interface ProductTranslation {
  productId: number;
  shopId: number;
  sourceLangId: number;
  targetLangId: number;
}

/** A one-product job this browser started, so that the editor shows it again when the person
 *  comes back to the product. */
export interface RememberedJob extends ProductTranslation {
  jobId: number;
}

const KEY = "brevando.product-jobs";
// Enough for the products a person has open in a day; the oldest go first.
const KEPT = 50;

/** The job that translates one product in review mode: every field, filling the empty ones
 *  (all of them where the target has no texts) or, with `overwrite`, all of them. Nothing is
 *  written before a person accepts a proposal. */
export function productJobRequest(what: ProductTranslation, overwrite: boolean): JobRequest {
  return {
    shop_id: what.shopId,
    source_lang_id: what.sourceLangId,
    target_lang_ids: [what.targetLangId],
    product_ids: [what.productId],
    fields: [...UPDATABLE],
    mode: overwrite ? "overwrite" : "fill-empty",
    apply: "review",
  };
}

function isRemembered(value: unknown): value is RememberedJob {
  if (!value || typeof value !== "object") return false;
  const v = value as Record<string, unknown>;
  return ["jobId", "productId", "shopId", "sourceLangId", "targetLangId"].every((k) =>
    Number.isInteger(v[k]),
  );
}

/** The jobs kept, newest first; anything unreadable is left out. */
export function rememberedJobs(store: DraftStore): RememberedJob[] {
  try {
    const kept: unknown = JSON.parse(store.getItem(KEY) ?? "[]");
    return Array.isArray(kept) ? kept.filter(isRemembered) : [];
  } catch {
    return [];
  }
}

function keep(store: DraftStore, jobs: RememberedJob[]): void {
  try {
    store.setItem(KEY, JSON.stringify(jobs.slice(0, KEPT)));
  } catch {
    // A browser that keeps nothing only loses the way back to the job; the job goes on.
  }
}

/** Keeps `job` first; an older job of the same translation gives way to it. */
export function rememberJob(store: DraftStore, job: RememberedJob): void {
  keep(store, [
    job,
    ...rememberedJobs(store).filter((j) => !sameTranslation(j, job) && j.jobId !== job.jobId),
  ]);
}

export function forgetJob(store: DraftStore, jobId: number): void {
  keep(
    store,
    rememberedJobs(store).filter((j) => j.jobId !== jobId),
  );
}

function sameTranslation(a: ProductTranslation, b: ProductTranslation): boolean {
  return (
    a.productId === b.productId &&
    a.shopId === b.shopId &&
    a.sourceLangId === b.sourceLangId &&
    a.targetLangId === b.targetLangId
  );
}

/** The newest kept job of one product in one shop that translates from `sourceLangId` or into
 *  `targetLangId` (whichever is given). */
export function jobOf(
  store: DraftStore,
  productId: number,
  shopId: number,
  side: { sourceLangId: number } | { targetLangId: number },
): RememberedJob | undefined {
  return rememberedJobs(store).find(
    (j) =>
      j.productId === productId &&
      j.shopId === shopId &&
      ("sourceLangId" in side ? j.sourceLangId === side.sourceLangId : j.targetLangId === side.targetLangId),
  );
}
