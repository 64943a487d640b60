import { UPDATABLE, type UpdatableField } from "./fields";
import type { JobCounts, JobState } from "./types";

/** The controls of a job that the server takes from some of its states only. */
export type JobAction = "pause" | "resume" | "cancel" | "retry";

/** The controls a job in `state` with these counts accepts, as the server decides them: pause a
 *  queued or running job, resume a paused or failed one, cancel any that is not over, and send
 *  failed items back unless the job was cancelled. */
export function allowedActions(state: JobState, counts: Pick<JobCounts, "failed">): JobAction[] {
  const actions: JobAction[] = [];
  if (state === "queued" || state === "running") actions.push("pause");
  if (state === "paused" || state === "failed") actions.push("resume");
  if (state !== "cancelled" && state !== "done") actions.push("cancel");
  if (state !== "cancelled" && counts.failed > 0) actions.push("retry");
  return actions;
}

/** Whether a job in this state will change no more on its own. */
export function isFinished(state: JobState): boolean {
  return state === "done" || state === "cancelled" || state === "failed";
}

/** What kind of stop a job's stored reason names, for words a person understands. */
export type StopKind = "rate_limit" | "budget" | "quota" | "other";

/** The kind of the reason a job stopped; undefined when it names none. The workers write
 *  short English reasons ("daily budget reached", "OpenAI quota exhausted"), which are told
 *  apart by their words; a rate limit is named too, for reasons that speak of one. */
export function stopKind(reason: string | null | undefined): StopKind | undefined {
  const text = (reason ?? "").trim().toLowerCase();
  if (!text) return undefined;
  if (text.includes("quota")) return "quota";
  if (text.includes("budget")) return "budget";
  if (/rate.?limit|too many requests|\b429\b/.test(text)) return "rate_limit";
  return "other";
}

/** Which products of the list are chosen: some by id, or every product the search finds. */
export type Selection = { kind: "ids"; ids: ReadonlySet<number> } | { kind: "matching" };

export const NOTHING_SELECTED: Selection = { kind: "ids", ids: new Set() };

/** The selection with one product switched on or off; choosing one product while every
 *  match was chosen starts over from that page's choice, `pageIds` without the one switched off. */
export function toggled(
  selection: Selection,
  id: number,
  on: boolean,
  pageIds: readonly number[],
): Selection {
  const ids = new Set(selection.kind === "ids" ? selection.ids : pageIds);
  if (on) ids.add(id);
  else ids.delete(id);
  return { kind: "ids", ids };
}

/** The selection with every product of the page switched on or off. */
export function withPage(selection: Selection, pageIds: readonly number[], on: boolean): Selection {
  if (selection.kind === "matching") return on ? selection : NOTHING_SELECTED;
  const ids = new Set(selection.ids);
  for (const id of pageIds) {
    if (on) ids.add(id);
    else ids.delete(id);
  }
  return { kind: "ids", ids };
}

/** How many products the selection holds, given the number the search finds. */
export function selectedCount(selection: Selection, matching: number): number {
  return selection.kind === "matching" ? matching : selection.ids.size;
}

/** Whether a product shows as chosen. */
export function isSelected(selection: Selection, id: number): boolean {
  return selection.kind === "matching" || selection.ids.has(id);
}

/** How the page-wide checkbox shows: all of the page chosen, some, or none. */
export function pageState(selection: Selection, pageIds: readonly number[]): "all" | "some" | "none" {
  const chosen = pageIds.filter((id) => isSelected(selection, id)).length;
  if (pageIds.length > 0 && chosen === pageIds.length) return "all";
  return chosen > 0 ? "some" : "none";
}

export type JobMode = "fill-empty" | "stale" | "overwrite";
export type JobApply = "review" | "apply";

/** What the translate dialog holds. */
export interface JobDraft {
  shopId: number;
  sourceLangId: number;
  targetLangIds: number[];
  fields: UpdatableField[];
  mode: JobMode;
  apply: JobApply;
}

/** The body of a job's creation. */
export interface JobRequest {
  shop_id: number;
  source_lang_id: number;
  target_lang_ids: number[];
  product_ids?: number[];
  search?: string;
  fields: UpdatableField[];
  mode: JobMode;
  apply: JobApply;
}

/** A dialog field that holds a mistake, and the text key that says which. */
export type DraftProblem =
  | { field: "targets"; key: "jobs.no_target" | "jobs.target_is_source" }
  | { field: "fields"; key: "jobs.no_field" }
  | { field: "selection"; key: "jobs.no_selection" };

/** The draft's mistakes that the dialog shows before asking the server, or the request to send
 *  for `selection` (with `search`, the list's filter, when every match is chosen). The fields
 *  go in the server's order. */
export function jobRequest(
  draft: JobDraft,
  selection: Selection,
  search: string,
): { ok: true; request: JobRequest } | { ok: false; problems: DraftProblem[] } {
  const problems: DraftProblem[] = [];
  if (draft.targetLangIds.length === 0) problems.push({ field: "targets", key: "jobs.no_target" });
  else if (draft.targetLangIds.includes(draft.sourceLangId))
    problems.push({ field: "targets", key: "jobs.target_is_source" });
  if (draft.fields.length === 0) problems.push({ field: "fields", key: "jobs.no_field" });
  if (selection.kind === "ids" && selection.ids.size === 0)
    problems.push({ field: "selection", key: "jobs.no_selection" });
  if (problems.length > 0) return { ok: false, problems };
  const chosen = new Set(draft.fields);
  const request: JobRequest = {
    shop_id: draft.shopId,
    source_lang_id: draft.sourceLangId,
    target_lang_ids: [...new Set(draft.targetLangIds)],
    fields: UPDATABLE.filter((f) => chosen.has(f)),
    mode: draft.mode,
    apply: draft.apply,
  };
  if (selection.kind === "matching") request.search = search;
  else request.product_ids = [...selection.ids].sort((a, b) => a - b);
  return { ok: true, request };
}
