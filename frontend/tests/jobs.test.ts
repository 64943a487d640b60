import { describe, expect, it } from "vitest";
import { UPDATABLE } from "../src/fields";
import {
  allowedActions,
  isSelected,
  jobRequest,
  NOTHING_SELECTED,
  pageState,
  selectedCount,
  stopKind,
  toggled,
  withPage,
  type JobAction,
  type JobDraft,
  type Selection,
} from "../src/jobs";
import type { JobState } from "../src/types";

describe("the controls a job offers", () => {
  it.each<[JobState, number, JobAction[]]>([
    ["queued", 0, ["pause", "cancel"]],
    ["running", 2, ["pause", "cancel", "retry"]],
    ["paused", 0, ["resume", "cancel"]],
    ["failed", 3, ["resume", "cancel", "retry"]],
    // A finished job can still send its failed items back, a cancelled one never.
    ["done", 1, ["retry"]],
    ["done", 0, []],
    ["cancelled", 4, []],
  ])("%s with %i failed items: %j", (state, failed, actions) => {
    expect(allowedActions(state, { failed })).toEqual(actions);
  });
});

describe("the words for why a job stopped", () => {
  it.each([
    ["daily budget reached", "budget"],
    ["OpenAI quota exhausted", "quota"],
    ["insufficient_quota", "quota"],
    ["You exceeded your current quota, please check your plan", "quota"],
    ["rate limit", "rate_limit"],
    ["Rate-limited by the API (429)", "rate_limit"],
    ["HTTP 429 Too Many Requests", "rate_limit"],
    ["the server stopped", "other"],
    ["", undefined],
    ["   ", undefined],
    [null, undefined],
  ])("%j is %s", (reason, kind) => {
    expect(stopKind(reason)).toBe(kind);
  });
});

describe("the list's selection", () => {
  const page = [3, 4, 5];
  const ids = (...list: number[]): Selection => ({ kind: "ids", ids: new Set(list) });
  const idsOf = (s: Selection) => (s.kind === "ids" ? [...s.ids].sort((a, b) => a - b) : "matching");

  it.each<[string, () => Selection, number[] | "matching"]>([
    ["one product on", () => toggled(NOTHING_SELECTED, 4, true, page), [4]],
    ["one product off", () => toggled(ids(3, 4), 3, false, page), [4]],
    ["the page on keeps earlier choices", () => withPage(ids(9), page, true), [3, 4, 5, 9]],
    ["the page off keeps other pages' choices", () => withPage(ids(3, 9), page, false), [9]],
    // Unticking one product of "all matching" leaves the rest of the page, not everything.
    ["one off while all matching", () => toggled({ kind: "matching" }, 4, false, page), [3, 5]],
    ["the page off while all matching", () => withPage({ kind: "matching" }, page, false), []],
    ["the page on while all matching", () => withPage({ kind: "matching" }, page, true), "matching"],
  ])("%s", (_, make, expected) => {
    expect(idsOf(make())).toEqual(expected);
  });

  it.each<[Selection, number, "all" | "some" | "none", boolean]>([
    [NOTHING_SELECTED, 0, "none", false],
    [ids(4), 1, "some", true],
    [ids(3, 4, 5, 9), 4, "all", true],
    [{ kind: "matching" }, 250, "all", true],
  ])("%j counts %i and shows the page as %s", (selection, count, state, fourChosen) => {
    expect(selectedCount(selection, 250)).toBe(count);
    expect(pageState(selection, page)).toBe(state);
    expect(isSelected(selection, 4)).toBe(fourChosen);
  });

  it("shows an empty page as not chosen", () => {
    expect(pageState(NOTHING_SELECTED, [])).toBe("none");
  });
});

describe("the translate dialog", () => {
  const draft: JobDraft = {
    shopId: 1,
    sourceLangId: 1,
    targetLangIds: [2],
    fields: [...UPDATABLE],
    mode: "fill-empty",
    apply: "review",
  };
  const some: Selection = { kind: "ids", ids: new Set([12, 3]) };

  it.each<[string, Partial<JobDraft>, Selection, string[]]>([
    ["no target", { targetLangIds: [] }, some, ["targets:jobs.no_target"]],
    ["the source as a target", { targetLangIds: [2, 1] }, some, ["targets:jobs.target_is_source"]],
    ["no field", { fields: [] }, some, ["fields:jobs.no_field"]],
    ["no product", {}, NOTHING_SELECTED, ["selection:jobs.no_selection"]],
    [
      "everything missing at once",
      { targetLangIds: [], fields: [] },
      NOTHING_SELECTED,
      ["targets:jobs.no_target", "fields:jobs.no_field", "selection:jobs.no_selection"],
    ],
  ])("refuses %s beside its field", (_, change, selection, problems) => {
    const built = jobRequest({ ...draft, ...change }, selection, "");
    expect(built.ok).toBe(false);
    if (!built.ok) expect(built.problems.map((p) => `${p.field}:${p.key}`)).toEqual(problems);
  });

  it("sends the chosen ids in order and the fields in the server's order", () => {
    const built = jobRequest(
      { ...draft, fields: ["usage", "name", "description"], mode: "overwrite" },
      some,
      "mug",
    );
    expect(built).toEqual({
      ok: true,
      request: {
        shop_id: 1,
        source_lang_id: 1,
        target_lang_ids: [2],
        product_ids: [3, 12],
        fields: ["description", "name", "usage"],
        mode: "overwrite",
        apply: "review",
      },
    });
  });

  it.each(["mug", ""])("sends the list's search %j instead of ids when every match is chosen", (search) => {
    const built = jobRequest({ ...draft, targetLangIds: [2, 3, 2] }, { kind: "matching" }, search);
    expect(built.ok && built.request).toMatchObject({ search, target_lang_ids: [2, 3] });
    expect(built.ok && "product_ids" in built.request).toBe(false);
  });
});
