import type { Translate } from "../i18n";
import { h } from "./dom";
import { field } from "./form";

/** What is wrong with a link address as typed, or undefined when it may be linked. */
export type LinkProblem = "empty" | "scheme" | "incomplete" | "spaces";

/** The link a person asked for. */
export interface LinkChoice {
  href: string;
  text: string;
  newTab: boolean;
}

/**
 * Judges a link address: http and https addresses with a host, mailto addresses with a
 * recipient and addresses relative to the shop (no scheme) may be linked; any other scheme
 * (javascript:, data:, file:, …) may not.
 */
export function linkAddressProblem(typed: string): LinkProblem | undefined {
  const address = typed.trim();
  if (address === "") return "empty";
  if (/\s/.test(address)) return "spaces";
  const scheme = /^([a-zA-Z][a-zA-Z0-9+.-]*):/.exec(address)?.[1].toLowerCase();
  if (scheme === undefined) {
    // "//host/path" takes the page's scheme, which is http or https.
    return address.startsWith("//") && address.length <= 2 ? "incomplete" : undefined;
  }
  if (scheme === "mailto") return address.length > "mailto:".length ? undefined : "incomplete";
  if (scheme !== "http" && scheme !== "https") return "scheme";
  let host: string;
  try {
    host = new URL(address).hostname;
  } catch {
    return "incomplete";
  }
  // A browser reads "https:///x" as the host "x"; what is written must name the host itself.
  return host === "" || !/^[a-z]+:\/\/[^/?#]/i.test(address) ? "incomplete" : undefined;
}

function problemText(t: Translate, problem: LinkProblem): string {
  switch (problem) {
    case "empty":
      return t("editor.link_problem_empty");
    case "spaces":
      return t("editor.link_problem_spaces");
    case "scheme":
      return t("editor.link_problem_scheme");
    case "incomplete":
      return t("editor.link_problem_incomplete");
  }
}

/** The markup of a chosen link, its address and text escaped. */
export function linkMarkup(choice: LinkChoice): string {
  const escape = (s: string) =>
    s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
  const href = choice.href.trim();
  const text = choice.text.trim() === "" ? href : choice.text;
  const target = choice.newTab ? ' target="_blank" rel="noopener noreferrer"' : "";
  return `<a href="${escape(href)}"${target}>${escape(text)}</a>`;
}

/**
 * Asks for a link in a modal dialog: its address, its text (starting as `text`, the selected
 * words) and whether it opens in a new tab. Resolves with the choice, or undefined when the
 * person cancels (the Cancel button or Escape). The focus goes back to where it was.
 */
export function askForLink(t: Translate, text: string): Promise<LinkChoice | undefined> {
  const returnTo = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  const address = field(
    h("input", { type: "text", inputmode: "url", value: "https://", spellcheck: "false" }),
    {
      label: t("editor.link_address"),
      hint: t("editor.link_address_hint"),
    },
  );
  const words = field(h("input", { type: "text", value: text }), { label: t("editor.link_text") });
  const newTab = h("input", { type: "checkbox", id: `${address.control.id}-new-tab` });
  const title = h("h2", { id: `${address.control.id}-title` }, t("editor.link_title"));
  const cancel = h("button", { type: "button", class: "secondary" }, t("editor.link_cancel"));
  const form = h(
    "form",
    { method: "dialog", novalidate: true },
    title,
    address.row,
    words.row,
    h("div", { class: "field check" }, newTab, h("label", { for: newTab.id }, t("editor.link_new_tab"))),
    h("div", { class: "actions" }, h("button", { type: "submit" }, t("editor.link_insert")), cancel),
  );
  const dialog = h("dialog", { class: "link-dialog", "aria-labelledby": title.id }, form);
  document.body.append(dialog);

  return new Promise((resolve) => {
    let choice: LinkChoice | undefined;
    const close = () => dialog.close();
    dialog.addEventListener("close", () => {
      dialog.remove();
      returnTo?.focus();
      resolve(choice);
    });
    cancel.addEventListener("click", close);
    form.addEventListener("submit", (event) => {
      event.preventDefault();
      const problem = linkAddressProblem(address.control.value);
      if (problem) {
        address.setError(problemText(t, problem));
        address.control.focus();
        return;
      }
      choice = { href: address.control.value.trim(), text: words.control.value, newTab: newTab.checked };
      close();
    });
    address.control.addEventListener("input", () => address.setError());
    dialog.showModal();
    address.control.focus();
    address.control.select();
  });
}
