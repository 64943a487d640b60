// What the formatted view of a markup field may hold. The view is part of this page, so a text
// is put into it only through this allow list: elements and attributes that only format text
// stay, addresses stay when their scheme only links or shows an image, and everything else
// goes. The previews are sandboxed frames of their own and show the text as it is.

const HTML_NAMESPACE = "http://www.w3.org/1999/xhtml";

/** Elements that format, structure or show text and images, and nothing more. */
// prettier-ignore
const ELEMENTS = new Set([
  "a", "abbr", "acronym", "address", "article", "aside", "b", "bdi", "bdo", "big", "blockquote", "br",
  "caption", "center", "cite", "code", "col", "colgroup", "dd", "del", "details", "dfn", "div", "dl",
  "dt", "em", "figcaption", "figure", "font", "footer", "h1", "h2", "h3", "h4", "h5", "h6", "header",
  "hgroup", "hr", "i", "img", "ins", "kbd", "li", "main", "mark", "nav", "ol", "p", "picture", "pre",
  "q", "rp", "rt", "ruby", "s", "samp", "section", "small", "source", "span", "strike", "strong", "sub",
  "summary", "sup", "table", "tbody", "td", "tfoot", "th", "thead", "time", "tr", "tt", "u", "ul",
  "var", "wbr",
]);

/** Attributes of presentation and meaning, on any allowed element. */
// prettier-ignore
const ATTRIBUTES = new Set([
  "abbr", "align", "alt", "bgcolor", "border", "cellpadding", "cellspacing", "class", "color",
  "colspan", "datetime", "dir", "face", "headers", "height", "hidden", "id", "lang", "open",
  "reversed", "rowspan", "scope", "size", "span", "start", "title", "translate", "type", "valign",
  "value", "width",
]);

/** Attributes that only some elements may have: addresses and how they are followed. `name` is
 *  kept off images, whose names would replace the document's own properties (document.x). */
const ELEMENT_ATTRIBUTES: Record<string, readonly string[]> = {
  a: ["href", "hreflang", "name", "rel", "target"],
  img: ["decoding", "loading", "sizes", "src", "srcset"],
  source: ["media", "sizes", "srcset", "type"],
  blockquote: ["cite"],
  q: ["cite"],
  del: ["cite"],
  ins: ["cite"],
};

/** Schemes of links; an address without a scheme is relative to the shop and stays too. */
const LINK_SCHEMES = new Set(["http", "https", "mailto"]);
/** Schemes of images; data: only for raster images, as the server allows them. */
const IMAGE_SCHEMES = new Set(["http", "https"]);
const DATA_IMAGE = /^data:image\/(png|jpeg|gif|webp|avif|bmp)[;,]/;

/** Words of a style attribute that run script or load behaviour in some browser, compared
 *  without white space and comments; a backslash is a CSS escape, which could spell any. */
const SCRIPTED_STYLE = [
  "expression(",
  "javascript:",
  "vbscript:",
  "-moz-binding",
  "behavior:",
  "behaviour:",
  "@import",
  "\\",
];

/** An address as a browser reads it: leading and trailing controls and spaces dropped, tabs
 *  and line breaks anywhere removed. (Character references are already decoded by the parser.) */
function asFollowed(value: string): string {
  // Every control counts, a few more than browsers skip: such an address only goes sooner.
  return value.replace(/^[\p{Cc} ]+|[\p{Cc} ]+$/gu, "").replace(/[\t\n\r]/g, "");
}

/** The lower-case scheme of an address, or "" for a relative one. */
function schemeOf(address: string): string {
  const match = /^([a-zA-Z][a-zA-Z0-9+.-]*):/.exec(address);
  return match ? match[1].toLowerCase() : "";
}

/** Whether a link address only opens a page or a mail. */
export function isSafeLink(value: string): boolean {
  const scheme = schemeOf(asFollowed(value));
  return scheme === "" || LINK_SCHEMES.has(scheme);
}

/** Whether an image address only shows an image; `embedded` allows data: raster images. */
export function isSafeImage(value: string, embedded = true): boolean {
  const address = asFollowed(value);
  const scheme = schemeOf(address);
  if (scheme === "data") return embedded && DATA_IMAGE.test(address.toLowerCase());
  return scheme === "" || IMAGE_SCHEMES.has(scheme);
}

/** A srcset's candidates are "address [descriptor]" apart by commas; data: ones would be cut
 *  at their own commas, so a srcset names other sites' or relative images only. */
function isSafeSrcset(value: string): boolean {
  return value
    .split(",")
    .map((candidate) => candidate.trim().split(/\s+/)[0] ?? "")
    .every((address) => address === "" || isSafeImage(address, false));
}

/** Whether a style attribute only styles: no scripted words, and images from safe addresses. */
export function isSafeStyle(value: string): boolean {
  const plain = value
    .replace(/\/\*[\s\S]*?(\*\/|$)/g, "")
    .replace(/\s+/g, "")
    .toLowerCase();
  if (SCRIPTED_STYLE.some((word) => plain.includes(word))) return false;
  for (const match of plain.matchAll(/url\(["']?([^"')]*)/g)) {
    if (!isSafeImage(match[1])) return false;
  }
  return true;
}

/** Whether `name="value"` may stay on the allowed element `tag`. */
function attributeAllowed(tag: string, name: string, value: string): boolean {
  if (!ATTRIBUTES.has(name) && !(ELEMENT_ATTRIBUTES[tag] ?? []).includes(name)) {
    // aria-* and data-* only describe; the editor's own data-brevando-* stay the editor's.
    return (
      /^aria-[a-z]+$/.test(name) || (/^data-[a-z0-9-]+$/.test(name) && !name.startsWith("data-brevando-"))
    );
  }
  switch (name) {
    case "href":
    case "cite":
      return isSafeLink(value);
    case "src":
      return isSafeImage(value);
    case "srcset":
      return isSafeSrcset(value);
    default:
      return true;
  }
}

/** The allowed part of an element's attributes: removes the others, true when any went. */
function cleanAttributes(el: Element): boolean {
  let dropped = false;
  const tag = el.localName;
  for (const attr of [...el.attributes]) {
    const name = attr.name.toLowerCase();
    const allowed =
      name === "style"
        ? isSafeStyle(attr.value)
        : attr.namespaceURI === null && attributeAllowed(tag, name, attr.value);
    if (!allowed) {
      el.removeAttribute(attr.name);
      dropped = true;
    }
  }
  return dropped;
}

/**
 * Reduces the content of `root` (an element of an inert document, such as a DOMParser's) to
 * what the allow lists let through: an element not on them goes with all it holds, as do
 * nodes other than text and comments; an attribute not on them goes. True when anything went,
 * so that the text is better edited as source.
 */
export function sanitize(root: Element): boolean {
  let dropped = false;
  for (const node of [...root.childNodes]) {
    if (node.nodeType === node.TEXT_NODE || node.nodeType === node.COMMENT_NODE) continue;
    const el = node as Element;
    if (
      node.nodeType !== node.ELEMENT_NODE ||
      el.namespaceURI !== HTML_NAMESPACE ||
      !ELEMENTS.has(el.localName)
    ) {
      node.parentNode?.removeChild(node);
      dropped = true;
      continue;
    }
    if (cleanAttributes(el)) dropped = true;
    if (sanitize(el)) dropped = true;
  }
  return dropped;
}

/** The body of `html` parsed in an inert document (nothing in it loads or runs), sanitized. */
export function sanitizedBody(html: string): { body: HTMLElement; dropped: boolean } {
  const doc = new DOMParser().parseFromString(`<body>${html}</body>`, "text/html");
  const dropped = sanitize(doc.body);
  return { body: doc.body, dropped };
}
