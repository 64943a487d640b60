import { sanitizedBody } from "./sanitize";
import { hideImages, KEPT_PREFIX, restoreImages } from "./images";

// The formatted view of a markup field: what goes into it and what comes out of it.

/** Copies `html` into `target` through the allow list of `sanitize`, and without loading its
 *  images unless `images`; true when something had to be left out (the text is then better
 *  edited as source). */
export function showSafely(target: HTMLElement, html: string, images: boolean): boolean {
  // The parsed document is inert: nothing in it loads until it is imported below.
  const { body, dropped } = sanitizedBody(html);
  if (!images) body.querySelectorAll("*").forEach(hideImages);
  target.replaceChildren(...[...body.childNodes].map((n) => document.importNode(n, true)));
  return dropped;
}

/** The formatted view's content as markup, with the image addresses kept aside given back;
 *  loose text at the top becomes a paragraph, since the server wants at least one element. */
export function markupOf(editable: HTMLElement): string {
  // Worked on in a template's inert content: an image of this document would load at once. The
  // nodes are copied, not the markup parsed again: the parser would end a paragraph at a list
  // inside it and leave stray empty paragraphs behind.
  const inert = document.createElement("template");
  const inertDocument = inert.content.ownerDocument;
  for (const node of editable.childNodes) inert.content.append(inertDocument.importNode(node, true));
  if (inert.innerHTML.includes(KEPT_PREFIX)) inert.content.querySelectorAll("*").forEach(restoreImages);
  strongForBold(inert.content);
  liftBlocksOutOfParagraphs(inert.content);
  const html = inert.innerHTML;
  const hasElement = [...editable.childNodes].some((n) => n.nodeType === Node.ELEMENT_NODE);
  return !hasElement && editable.textContent?.trim() ? `<p>${html}</p>` : html;
}

// What an HTML parser ends a paragraph at: such an element inside <p> is re-parsed by the shop
// as a sibling with stray empty paragraphs around it.
const BLOCKS = new Set([
  "ADDRESS",
  "ARTICLE",
  "ASIDE",
  "BLOCKQUOTE",
  "DETAILS",
  "DIV",
  "DL",
  "FIELDSET",
  "FIGURE",
  "FOOTER",
  "FORM",
  "H1",
  "H2",
  "H3",
  "H4",
  "H5",
  "H6",
  "HEADER",
  "HR",
  "MAIN",
  "NAV",
  "OL",
  "P",
  "PRE",
  "SECTION",
  "TABLE",
  "UL",
]);

/** The browser's bold writes <b>; the shop's texts use <strong>, which means the same. */
function strongForBold(root: DocumentFragment): void {
  root.querySelectorAll("b").forEach((b) => {
    const strong = document.createElement("strong");
    for (const attr of [...b.attributes]) strong.setAttribute(attr.name, attr.value);
    strong.append(...b.childNodes);
    b.replaceWith(strong);
  });
}

/** Splits every paragraph around the blocks it holds (lists above all, which the browser's list
 *  command puts there): the text before and after each stays in a paragraph of its own, an
 *  empty part goes. */
function liftBlocksOutOfParagraphs(root: DocumentFragment): void {
  for (;;) {
    const block = [...root.querySelectorAll("p *")].find((el) => BLOCKS.has(el.tagName));
    if (!block) return;
    const paragraph = block.parentElement?.closest("p");
    if (!paragraph) return;
    // Everything from the block on moves after the paragraph: the block, then a paragraph with
    // the rest; inline elements on the way are split so that each part keeps its formatting.
    const before = document.createRange();
    before.setStart(paragraph, 0);
    before.setEndBefore(block);
    const after = document.createRange();
    after.setStartAfter(block);
    after.setEnd(paragraph, paragraph.childNodes.length);
    const head = before.cloneContents();
    const tail = after.cloneContents();
    const parts: Node[] = [];
    const keep = (content: DocumentFragment) => {
      const p = paragraph.cloneNode(false) as HTMLElement;
      p.append(content);
      if (p.textContent?.trim() || p.querySelector("img")) parts.push(p);
    };
    keep(head);
    parts.push(block);
    keep(tail);
    paragraph.replaceWith(...parts);
  }
}

/** Where the source view breaks lines: after the end of a block and around list items. */
const LINE_BREAK_AFTER =
  /(<\/(?:p|ul|ol|li|h[1-6]|div|table|tr|blockquote|section|article)>|<(?:ul|ol)(?:\s[^>]*)?>)(?=<)/gi;

/**
 * The markup laid out for reading in the HTML source: a line for every block and list item.
 * Only line breaks between tags are added, which a browser ignores there; a text with a `pre`
 * block, where they would show, stays as it is, and so does everything else in the text.
 */
export function formatSource(html: string): string {
  if (/<pre[\s>]/i.test(html)) return html;
  return html.replace(LINE_BREAK_AFTER, "$1\n");
}
