/// <reference types="vite/client" />
import { h } from "./dom";
import previewStyles from "./preview.css?url";

/** The page a preview frame shows for `html`, with the style sheet at `stylesheet`. */
export function previewDocument(html: string, lang: string, stylesheet: string): string {
  return `<!doctype html><html lang="${lang}"><head><meta charset="utf-8"><link rel="stylesheet" href="${stylesheet}"></head><body>${html}</body></html>`;
}

/**
 * A frame that shows markup as a shop page would, without any power over this page: the empty
 * sandbox runs no script, submits no form, opens no window and gets an origin of its own, so
 * whatever a product text holds stays inside it.
 */
export function previewFrame(title: string, lang: string): { frame: HTMLIFrameElement; show(html: string): void } {
  const frame = h("iframe", { class: "preview", sandbox: "", title, referrerpolicy: "no-referrer" });
  let pending = "";
  let scheduled = false;
  return {
    frame,
    show(html) {
      pending = html;
      // Typing fires many events; one redraw per frame is enough.
      if (scheduled) return;
      scheduled = true;
      requestAnimationFrame(() => {
        scheduled = false;
        frame.srcdoc = previewDocument(pending, lang, previewStyles);
      });
    },
  };
}
