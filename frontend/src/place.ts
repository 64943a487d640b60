/** What the server's markup check says of one text (POST …/check-markup). */
export type MarkupVerdict =
  | { ok: true }
  | {
      ok: false;
      error: string;
      reason: string;
      offset: number | null;
      line: number | null;
      column: number | null;
    };

/**
 * The string index of a 1-based line and column as the server counts them: lines end at "\n"
 * (a "\r" before it is part of no column), columns count Unicode characters, so a character
 * outside the Basic Multilingual Plane takes one column but two string indices. A place past
 * the end of its line or of the text is the end of that line or text.
 */
export function indexOfPlace(text: string, line: number, column: number): number {
  let at = 0;
  for (let l = 1; l < line; l++) {
    const next = text.indexOf("\n", at);
    if (next < 0) return text.length;
    at = next + 1;
  }
  for (let c = 1; c < column && at < text.length; c++) {
    if (text[at] === "\n" || (text[at] === "\r" && text[at + 1] === "\n")) break;
    const code = text.codePointAt(at) ?? 0;
    at += code > 0xffff ? 2 : 1;
  }
  return at;
}
