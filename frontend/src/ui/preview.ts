import { h } from "./dom";

const STYLE =
  "body{font:16px/1.5 system-ui,sans-serif;margin:0.75rem;color:#1d2433;background:#fff}" +
  "body>:first-child{margin-top:0}img{max-width:100%;height:auto}a{color:#1f5fbf}";

/** The page a preview frame shows for `html`. */
function documentFor(html: string, lang: string): string {
  return `<!doctype html><html lang="${lang}"><head><meta charset="utf-8"><style>${STYLE}</style></head><body>${html}</body></html>`;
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
        frame.srcdoc = documentFor(pending, lang);
      });
    },
  };
}
