import { ApiError } from "../api";
import { oneJob } from "../answers";
import type { Context } from "../context";
import { UPDATABLE, type UpdatableField } from "../fields";
import { jobRequest, type DraftProblem, type JobApply, type JobMode, type Selection } from "../jobs";
import { API } from "../paths";
import { h, uid } from "./dom";
import { outcome } from "./form";

const MODES: [JobMode, string][] = [
  ["fill-empty", "jobs.mode_fill_empty"],
  ["stale", "jobs.mode_stale"],
  ["overwrite", "jobs.mode_overwrite"],
];

const APPLIES: [JobApply, string][] = [
  ["review", "jobs.apply_review"],
  ["apply", "jobs.apply_apply"],
];

/** A group of checkboxes or radio buttons under a legend, with the place for its error. */
function choiceGroup(legend: string, cls: string) {
  const errorId = uid("group-error");
  const error = h("p", { class: "field-error", id: errorId, hidden: true });
  const options = h("div", { class: "choices" });
  const set = h(
    "fieldset",
    { class: `choice-group ${cls}`, "aria-describedby": errorId },
    h("legend", null, legend),
    options,
    error,
  );
  return {
    set,
    options,
    setError(text?: string) {
      error.textContent = text ?? "";
      error.hidden = !text;
      set.classList.toggle("invalid", Boolean(text));
    },
  };
}

function choice(type: "checkbox" | "radio", name: string, value: string, label: string, checked: boolean) {
  const id = uid(name);
  const control = h("input", { type, name, value, id, checked });
  return { control, row: h("div", { class: "check" }, control, h("label", { for: id }, label)) };
}

/** What the list makes of a selection before a job is asked for: the products the job is to
 *  take, with a notice for the next page (products left out, say), or a refusal to show. */
export type ResolvedSelection = { selection: Selection; notice: string } | { refused: string };

/** The "Translate…" dialog over a selection of the product list: it creates a job and goes to
 *  it. `selection` and `search` are read when the dialog is sent; `resolve`, when given, turns
 *  the selection into the products to send for the chosen source language first, telling how
 *  far it got through `progress`. */
export function translateDialog(
  ctx: Context,
  options: {
    shopId: number;
    sourceLangId: number;
    selection: () => Selection;
    search: () => string;
    count: () => number;
    resolve?: (
      selection: Selection,
      sourceLangId: number,
      progress: (text: string) => void,
    ) => Promise<ResolvedSelection>;
  },
): { element: HTMLDialogElement; open(): void } {
  const result = outcome();
  const summary = h("p", { class: "selection-summary" });
  const source = h(
    "select",
    { id: uid("job-source") },
    ctx.langs.map((l) =>
      h("option", { value: String(l.id), selected: l.id === options.sourceLangId }, l.name),
    ),
  );
  const targets = choiceGroup(ctx.t("jobs.targets"), "targets");
  const drawTargets = () => {
    const sourceId = Number(source.value);
    targets.options.replaceChildren(
      ...ctx.langs
        .filter((l) => l.id !== sourceId)
        .map((l) => choice("checkbox", "target", String(l.id), l.name, ctx.langs.length === 2).row),
    );
  };
  source.addEventListener("change", drawTargets);
  drawTargets();

  targets.options.addEventListener("change", () => targets.setError());
  const fields = choiceGroup(ctx.t("jobs.fields"), "fields");
  fields.options.addEventListener("change", () => fields.setError());
  fields.options.append(
    ...UPDATABLE.map((f) => choice("checkbox", "field", f, ctx.t(`fields.${f}`), true).row),
  );

  const warning = h("p", { class: "flag warning", hidden: true }, ctx.t("jobs.overwrite_warning"));
  const modes = choiceGroup(ctx.t("jobs.mode"), "modes");
  modes.options.append(
    ...MODES.map(([m, key]) => choice("radio", "mode", m, ctx.t(key), m === "fill-empty").row),
  );
  modes.options.addEventListener("change", () => {
    warning.hidden = checkedValues(modes.options)[0] !== "overwrite";
  });
  modes.set.append(warning);

  const applies = choiceGroup(ctx.t("jobs.apply"), "applies");
  applies.options.append(
    ...APPLIES.map(([a, key]) => choice("radio", "apply", a, ctx.t(key), a === "review").row),
  );

  const selectionError = h("p", { class: "field-error", hidden: true });
  const progress = h("p", { class: "progress", role: "status", "aria-live": "polite" });
  const submit = h("button", { type: "submit" }, ctx.t("jobs.create"));
  const dialog: HTMLDialogElement = h("dialog", {
    class: "translate-dialog",
    "aria-labelledby": "translate-dialog-title",
  });
  const close = h(
    "button",
    { type: "button", class: "secondary", onclick: () => dialog.close() },
    ctx.t("jobs.close"),
  );

  const show = (problems: DraftProblem[]) => {
    const text = (field: DraftProblem["field"]) => {
      const p = problems.find((x) => x.field === field);
      return p ? ctx.t(p.key) : undefined;
    };
    targets.setError(text("targets"));
    fields.setError(text("fields"));
    const sel = text("selection");
    selectionError.textContent = sel ?? "";
    selectionError.hidden = !sel;
  };

  const form: HTMLFormElement = h(
    "form",
    {
      novalidate: true,
      onsubmit: async (event: SubmitEvent) => {
        event.preventDefault();
        result.clear();
        const draft = {
          shopId: options.shopId,
          sourceLangId: Number(source.value),
          targetLangIds: checkedValues(targets.options).map(Number),
          fields: checkedValues(fields.options) as UpdatableField[],
          mode: (checkedValues(modes.options)[0] ?? "fill-empty") as JobMode,
          apply: (checkedValues(applies.options)[0] ?? "review") as JobApply,
        };
        let built = jobRequest(draft, options.selection(), options.search());
        if (!built.ok) {
          show(built.problems);
          return;
        }
        show([]);
        submit.disabled = true;
        form.setAttribute("aria-busy", "true");
        try {
          let notice = "";
          if (options.resolve) {
            progress.textContent = ctx.t("products.collecting");
            const resolved = await options.resolve(options.selection(), draft.sourceLangId, (text) => {
              if (ctx.isCurrent()) progress.textContent = text;
            });
            progress.textContent = "";
            // Closed while the products were read: the person changed their mind.
            if (!ctx.isCurrent() || !dialog.open) return;
            if ("refused" in resolved) {
              result.error(resolved.refused);
              return;
            }
            notice = resolved.notice;
            built = jobRequest(draft, resolved.selection, options.search());
            if (!built.ok) {
              show(built.problems);
              return;
            }
          }
          const { job } = await ctx.api.post(API.jobs.list, { decode: oneJob, json: built.request });
          if (!ctx.isCurrent()) return;
          dialog.close();
          if (notice) ctx.flash(notice);
          ctx.navigate({ name: "job", lang: ctx.lang.iso_code, jobId: job.id });
        } catch (err) {
          if (!ctx.isCurrent()) return;
          progress.textContent = "";
          result.error(err instanceof ApiError ? err.message : ctx.t("common.unexpected_error"));
        } finally {
          submit.disabled = false;
          form.removeAttribute("aria-busy");
        }
      },
    },
    h("h2", { id: "translate-dialog-title" }, ctx.t("jobs.dialog_title")),
    summary,
    selectionError,
    h("div", { class: "field" }, h("label", { for: source.id }, ctx.t("jobs.source")), source),
    targets.set,
    fields.set,
    modes.set,
    applies.set,
    progress,
    result.element,
    h("div", { class: "actions" }, submit, close),
  );
  dialog.append(form);
  return {
    element: dialog,
    open() {
      summary.textContent = ctx.t("jobs.selected_count", { count: options.count() });
      show([]);
      result.clear();
      dialog.showModal();
      source.focus();
    },
  };
}

function checkedValues(container: HTMLElement): string[] {
  return [...container.querySelectorAll<HTMLInputElement>("input:checked")].map((i) => i.value);
}
