import { NAMED_ENTITIES } from "./entities";

// Elements that HTML never closes; XML needs them written self-closing.
const VOID_ELEMENTS = new Set([
  "area",
  "base",
  "br",
  "col",
  "embed",
  "hr",
  "img",
  "input",
  "link",
  "meta",
  "param",
  "source",
  "track",
  "wbr",
]);

// The references XML itself defines; they pass unchanged.
const XML_ENTITIES = new Set(["amp", "lt", "gt", "quot", "apos"]);

const NAMED_REF = /^&([A-Za-z][A-Za-z0-9]*);/;
const NUMERIC_REF = /^&#(?:[0-9]+|[xX][0-9a-fA-F]+);/;

/** The reference starting at `at` (an ampersand) written as the strict markup check accepts it,
 *  and the index after what was consumed. */
function reference(text: string, at: number): [string, number] {
  const rest = text.slice(at, at + 40);
  const numeric = NUMERIC_REF.exec(rest);
  if (numeric) return [numeric[0], at + numeric[0].length];
  const named = NAMED_REF.exec(rest);
  if (named) {
    const name = named[1];
    const end = at + named[0].length;
    if (XML_ENTITIES.has(name)) return [named[0], end];
    const code = NAMED_ENTITIES.get(name);
    // A name HTML does not know shows literally in a browser, so it is kept as text.
    return [code === undefined ? `&amp;${name};` : `&#${code};`, end];
  }
  // An ampersand that starts no reference is plain text to a browser.
  return ["&amp;", at + 1];
}

/** Copies text[at...] up to and including `terminator`, or to the end when it never comes. */
function copyThrough(text: string, at: number, terminator: string): [string, number] {
  const found = text.indexOf(terminator, at);
  const end = found < 0 ? text.length : found + terminator.length;
  return [text.slice(at, end), end];
}

/** A start tag at `at`: references in attribute values normalised, void elements closed. */
function startTag(text: string, at: number): [string, number] {
  const nameMatch = /^<([^\s/>]+)/.exec(text.slice(at, at + 64));
  const name = nameMatch ? nameMatch[1] : "";
  let out = "<" + name;
  let i = at + 1 + name.length;
  let quote = "";
  while (i < text.length) {
    const c = text[i];
    if (quote) {
      if (c === quote) quote = "";
      if (c === "&") {
        const [ref, next] = reference(text, i);
        out += ref;
        i = next;
        continue;
      }
      out += c;
      i += 1;
      continue;
    }
    if (c === '"' || c === "'") quote = c;
    if (c === ">") {
      const selfClosed = /\/\s*$/.test(out);
      if (!selfClosed && VOID_ELEMENTS.has(name.toLowerCase())) out += "/";
      return [out + ">", i + 1];
    }
    out += c;
    i += 1;
  }
  // A tag that never ends is left for the server to refuse.
  return [out, i];
}

/**
 * Rewrites what browsers' rich-text editing produces, and the server's strict XML check
 * refuses, into equivalent markup that passes: named character references other than XML's
 * five become numeric references (`&nbsp;` -> `&#160;`), stray ampersands become `&amp;`, and
 * void elements become self-closing (`<br>` -> `<br/>`). Anything else, broken nesting or
 * unclosed elements included, is left as it is so that the server's refusal stays visible.
 */
export function normaliseMarkup(html: string): string {
  let out = "";
  let i = 0;
  while (i < html.length) {
    const c = html[i];
    let piece: string;
    if (c === "&") {
      [piece, i] = reference(html, i);
    } else if (c !== "<") {
      const next = html.slice(i).search(/[&<]/);
      const end = next < 0 ? html.length : i + next;
      piece = html.slice(i, end);
      i = end;
    } else if (html.startsWith("<!--", i)) {
      [piece, i] = copyThrough(html, i, "-->");
    } else if (html.startsWith("<![CDATA[", i)) {
      [piece, i] = copyThrough(html, i, "]]>");
    } else if (html.startsWith("<?", i)) {
      [piece, i] = copyThrough(html, i, "?>");
    } else if (html.startsWith("<!", i) || html.startsWith("</", i)) {
      [piece, i] = copyThrough(html, i, ">");
    } else if (/[A-Za-z]/.test(html[i + 1] ?? "")) {
      [piece, i] = startTag(html, i);
    } else {
      piece = c;
      i += 1;
    }
    out += piece;
  }
  return out;
}
