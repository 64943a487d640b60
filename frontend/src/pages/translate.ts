import { ApiError } from "../api";
import { languageById, languageName, type Context } from "../context";
import { wordDiff } from "../diff";
import { acceptedTexts, initialAcceptance, isHtmlField, UPDATABLE, type UpdatableField } from "../fields";
import { normaliseMarkup } from "../markup";
import type { Language, ProductDescription } from "../types";
import { h, uid } from "../ui/dom";
import { field, outcome } from "../ui/form";
import { imagesSwitch, previewFrame } from "../ui/preview";
import { tabList } from "../ui/tabs";
import { rowKey, saveFields } from "./save";
import { API } from "../paths";
import { productDescription } from "../answers";

/** The two sides of a field's diff: the source with what the translation replaced marked, and
 *  the translation with what it brought marked. */
function diffColumns(source: string, proposal: string): [HTMLElement, HTMLElement] {
  const parts = wordDiff(source, proposal);
  const left = h("div", { class: "diff-text" });
  const right = h("div", { class: "diff-text" });
  for (const part of parts) {
    if (part.op !== "added") left.append(part.op === "removed" ? h("del", null, part.text) : part.text);
    if (part.op !== "removed") right.append(part.op === "added" ? h("ins", null, part.text) : part.text);
  }
  return [left, right];
}

/** Machine translation of the saved texts of a row (`savedRow` gives them as they are now)
 *  into another language, with a review of each field and the saving of the accepted ones into
 *  that language's row. `onReviewPending` hears whether a review waits to be saved, which is
 *  work that leaving the page would lose. */
export function translationPanel(
  ctx: Context,
  savedRow: () => ProductDescription,
  hasUnsavedChanges: () => boolean,
  onReviewPending: (pending: boolean) => void = () => {},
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
    {
      label: ctx.t("translate.target"),
    },
  );
  const onlyEmptyId = uid("only-empty");
  const onlyEmpty = h("input", { type: "checkbox", id: onlyEmptyId });
  const startButton = h("button", { type: "submit" }, ctx.t("translate.run"));
  const cancelButton = h(
    "button",
    { type: "button", class: "secondary", hidden: true },
    ctx.t("translate.cancel"),
  );
  const progress = h(
    "div",
    { class: "progress", hidden: true },
    h("progress", { "aria-labelledby": "translate-progress-text" }),
    h("span", { id: "translate-progress-text", role: "status" }),
  );
  const result = outcome();
  const review = h("div", { class: "review" });
  let controller: AbortController | undefined;

  const form: HTMLFormElement = h(
    "form",
    {
      class: "translate-form",
      novalidate: true,
      onsubmit: async (event: SubmitEvent) => {
        event.preventDefault();
        const to = languageById(ctx, Number(target.control.value));
        if (!to) return;
        result.clear();
        review.replaceChildren();
        onReviewPending(false);
        // The server translates the stored texts, which are the last saved ones.
        const source = savedRow();
        if (hasUnsavedChanges()) result.success(ctx.t("translate.uses_saved_texts"));
        controller = new AbortController();
        const began = Date.now();
        const tick = () => {
          const seconds = Math.round((Date.now() - began) / 1000);
          (progress.lastElementChild as HTMLElement).textContent = ctx.t("translate.running", {
            language: to.name,
            seconds,
          });
        };
        tick();
        // A translation can take a minute: the elapsed time shows that it is still under way.
        const timer = window.setInterval(tick, 1000);
        progress.hidden = false;
        cancelButton.hidden = false;
        startButton.disabled = true;
        target.control.disabled = true;
        try {
          const [proposal, current] = await Promise.all([
            ctx.api.get(API.products.translate, {
              decode: productDescription,
              query: {
                productID: row.product_id,
                productShopID: row.shop_id,
                productFromLangID: row.lang_id,
                productToLangID: to.id,
              },
              signal: controller.signal,
            }),
            // The target's present texts, to compare with and for "only fill empty fields"; a
            // row that does not exist yet simply has none.
            ctx.api
              .get(API.products.get, {
                decode: productDescription,
                query: rowKey(row.product_id, row.shop_id, to.id),
                signal: controller.signal,
              })
              .catch((err: unknown) => {
                if (err instanceof DOMException && err.name === "AbortError") throw err;
                return undefined;
              }),
          ]);
          if (!ctx.isCurrent()) return;
          review.replaceChildren(
            reviewOf(ctx, source, sourceLang, to, proposal, current, onlyEmpty, () => onReviewPending(false)),
          );
          onReviewPending(true);
          result.success(ctx.t("translate.ready", { language: to.name }));
          review.querySelector<HTMLElement>("h3")?.focus();
        } catch (err) {
          if (!ctx.isCurrent()) return;
          if (err instanceof DOMException && err.name === "AbortError")
            result.success(ctx.t("translate.cancelled"));
          else result.error(err instanceof ApiError ? err.message : ctx.t("common.unexpected_error"));
        } finally {
          window.clearInterval(timer);
          progress.hidden = true;
          cancelButton.hidden = true;
          startButton.disabled = false;
          target.control.disabled = false;
          controller = undefined;
        }
      },
    },
    h("p", null, ctx.t("translate.intro", { language: languageName(sourceLang, row.lang_id) })),
    target.row,
    h("div", { class: "check" }, onlyEmpty, h("label", { for: onlyEmptyId }, ctx.t("translate.only_empty"))),
    h("div", { class: "actions" }, startButton, cancelButton),
    progress,
    result.element,
  );
  cancelButton.addEventListener("click", () => controller?.abort());
  section.append(form, review);
  return section;
}

/** A markup field's review, one view at a time: the changes as markup, or the translation as
 *  the shop would show it. */
function reviewViews(
  ctx: Context,
  name: UpdatableField,
  label: string,
  to: Language,
  proposed: string,
  changes: HTMLElement,
): HTMLElement {
  const preview = previewFrame(ctx.t("translate.preview_of", { field: label }), to.iso_code);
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

function reviewOf(
  ctx: Context,
  row: ProductDescription,
  sourceLang: Language | undefined,
  to: Language,
  proposal: ProductDescription,
  current: ProductDescription | undefined,
  onlyEmpty: HTMLInputElement,
  onSaved: () => void,
): HTMLElement {
  const accepted = initialAcceptance(current, onlyEmpty.checked);
  const boxes = new Map<UpdatableField, HTMLInputElement>();
  const errors = new Map<UpdatableField, HTMLElement>();
  const result = outcome();
  const sourceName = languageName(sourceLang, row.lang_id);

  const applyRule = () => {
    const wanted = initialAcceptance(current, onlyEmpty.checked);
    for (const [name, box] of boxes) box.checked = wanted.has(name);
  };
  // The rule applies again whenever it is switched, also after the translation came.
  onlyEmpty.onchange = applyRule;

  const fields = UPDATABLE.map((name) => {
    const label = ctx.t(`fields.${name}`);
    const boxId = uid(`accept-${name}`);
    const errorId = `${boxId}-error`;
    const box = h("input", {
      type: "checkbox",
      id: boxId,
      checked: accepted.has(name),
      "aria-describedby": errorId,
    });
    boxes.set(name, box);
    const error = h("p", { class: "field-error", id: errorId, hidden: true });
    errors.set(name, error);
    const [left, right] = diffColumns(row[name], proposal[name]);
    const present = current?.[name] ?? "";
    const changes = h(
      "div",
      { class: "side-by-side" },
      h(
        "div",
        { class: "side" },
        h("h4", null, ctx.t("translate.source_in", { language: sourceName })),
        left,
      ),
      h(
        "div",
        { class: "side", lang: to.iso_code },
        h("h4", null, ctx.t("translate.translation_in", { language: to.name })),
        right,
      ),
    );
    return h(
      "fieldset",
      { class: `review-field${isHtmlField(name) ? " markup" : ""}`, "data-field": name },
      h("legend", null, label),
      isHtmlField(name) ? reviewViews(ctx, name, label, to, proposal[name], changes) : changes,
      h(
        "div",
        { class: "review-foot" },
        h(
          "p",
          { class: "present" },
          ctx.t("translate.now_in", { language: to.name }),
          " ",
          present.trim()
            ? h("span", { class: "present-text" }, present)
            : h("em", null, ctx.t("translate.empty")),
        ),
        h(
          "div",
          { class: "check" },
          box,
          h("label", { for: boxId }, ctx.t("translate.accept_field", { field: label })),
        ),
      ),
      error,
    );
  });

  const setAll = (on: boolean) => boxes.forEach((b) => (b.checked = on));
  const saveButton = h("button", { type: "submit" }, ctx.t("translate.save_into", { language: to.name }));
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
        const chosen = new Set(UPDATABLE.filter((n) => boxes.get(n)?.checked));
        if (chosen.size === 0) {
          result.error(ctx.t("translate.nothing_accepted"));
          return;
        }
        saveButton.disabled = true;
        form.setAttribute("aria-busy", "true");
        const saved = await saveFields(
          ctx,
          rowKey(row.product_id, row.shop_id, to.id),
          acceptedTexts(proposal, chosen, normaliseMarkup),
          (name, text) => {
            const error = errors.get(name);
            if (!error) return;
            error.textContent = text;
            error.hidden = false;
            boxes.get(name)?.focus();
          },
        );
        saveButton.disabled = false;
        form.removeAttribute("aria-busy");
        if (!ctx.isCurrent()) return;
        if (saved.ok) {
          onSaved();
          result.element.replaceChildren(
            saved.message,
            " ",
            ctx.link(
              {
                name: "product",
                lang: ctx.lang.iso_code,
                productId: row.product_id,
                shopId: row.shop_id,
                langId: to.id,
              },
              ctx.t("translate.open_target", { language: to.name }),
            ),
          );
          result.element.className = "outcome success";
        } else if (saved.message) {
          result.error(saved.message);
        }
      },
    },
    h("h3", { tabindex: "-1" }, ctx.t("translate.review_title", { language: to.name })),
    h("p", { class: "field-hint" }, ctx.t("translate.diff_legend")),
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
