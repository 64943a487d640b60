/// <reference types="vite/client" />
import type { Translate } from "../i18n";
import { h } from "./dom";
import previewStyles from "./preview.css?url";

/** What a preview that shows no images allows: images embedded in the text (data:) only, so
 *  none from other sites, also none through style attributes. */
export const NO_IMAGES_POLICY = "img-src data:";

/** The page a preview frame shows for `html`, with the style sheet at `stylesheet`. Without
 *  `images` its policy, the first thing in the page, keeps it from loading images. */
export function previewDocument(html: string, lang: string, stylesheet: string, images: boolean): string {
  const policy = images ? "" : `<meta http-equiv="Content-Security-Policy" content="${NO_IMAGES_POLICY}">`;
  return `<!doctype html><html lang="${lang}"><head>${policy}<meta charset="utf-8"><link rel="stylesheet" href="${stylesheet}"></head><body>${html}</body></html>`;
}

/** A preview frame. */
export interface Preview {
  frame: HTMLIFrameElement;
  show(html: string): void;
  /** Whether the preview loads the text's images. */
  showImages(on: boolean): void;
}

/**
 * A frame that shows markup as a shop page would, without any power over this page: the empty
 * sandbox runs no script, submits no form, opens no window and gets an origin of its own, so
 * whatever a product text holds stays inside it. It loads the text's images only once asked.
 */
export function previewFrame(title: string, lang: string): Preview {
  const frame = h("iframe", { class: "preview", sandbox: "", title, referrerpolicy: "no-referrer" });
  let pending = "";
  let images = false;
  let scheduled = false;
  const redraw = () => {
    // Typing fires many events; one redraw per frame is enough.
    if (scheduled) return;
    scheduled = true;
    requestAnimationFrame(() => {
      scheduled = false;
      frame.srcdoc = previewDocument(pending, lang, previewStyles, images);
    });
  };
  return {
    frame,
    show(html) {
      pending = html;
      redraw();
    },
    showImages(on) {
      if (on === images) return;
      images = on;
      redraw();
    },
  };
}

/** The switch that lets a person see the images of a text, which are not loaded before. */
export function imagesSwitch(t: Translate, onChange: (on: boolean) => void): HTMLButtonElement {
  const button: HTMLButtonElement = h(
    "button",
    {
      type: "button",
      class: "secondary show-images",
      "aria-pressed": "false",
      onclick: () => {
        const on = button.getAttribute("aria-pressed") !== "true";
        button.setAttribute("aria-pressed", String(on));
        onChange(on);
      },
    },
    t("editor.show_images"),
  );
  return button;
}
