/** One run of a word diff: text both sides share, or text only the old or only the new has. */
export interface DiffPart {
  op: "same" | "removed" | "added";
  text: string;
}

// Beyond this many table cells the comparison would stall the page; such texts are shown as
// replaced whole instead.
const MAX_CELLS = 4_000_000;

/** Markup tags, and words each with the white space after it: a diff then never splits a word,
 *  leaves the markup a translation kept unmarked, and does not pair up the blanks of unrelated
 *  sentences. */
export function tokens(text: string): string[] {
  return text.match(/<[^<>]*>|[^\s<]+\s*|\s+|</g) ?? [];
}

function push(parts: DiffPart[], op: DiffPart["op"], text: string): void {
  const last = parts[parts.length - 1];
  if (last && last.op === op) last.text += text;
  else parts.push({ op, text });
}

/**
 * The word-level differences between `before` and `after` (longest common subsequence of
 * words), as runs in reading order. Concatenating the "same" and "removed" runs gives `before`
 * back, the "same" and "added" runs give `after`.
 */
export function wordDiff(before: string, after: string): DiffPart[] {
  const a = tokens(before);
  const b = tokens(after);
  const parts: DiffPart[] = [];
  if ((a.length + 1) * (b.length + 1) > MAX_CELLS) {
    if (before) parts.push({ op: "removed", text: before });
    if (after) parts.push({ op: "added", text: after });
    return parts;
  }
  // lcs[i][j]: length of the common subsequence of a[i..] and b[j..], in one flat array.
  const width = b.length + 1;
  const lcs = new Uint32Array((a.length + 1) * width);
  for (let i = a.length - 1; i >= 0; i -= 1) {
    for (let j = b.length - 1; j >= 0; j -= 1) {
      lcs[i * width + j] =
        a[i] === b[j]
          ? lcs[(i + 1) * width + j + 1] + 1
          : Math.max(lcs[(i + 1) * width + j], lcs[i * width + j + 1]);
    }
  }
  let i = 0;
  let j = 0;
  while (i < a.length && j < b.length) {
    if (a[i] === b[j]) {
      push(parts, "same", a[i]);
      i += 1;
      j += 1;
    } else if (lcs[(i + 1) * width + j] >= lcs[i * width + j + 1]) {
      push(parts, "removed", a[i]);
      i += 1;
    } else {
      push(parts, "added", b[j]);
      j += 1;
    }
  }
  for (; i < a.length; i += 1) push(parts, "removed", a[i]);
  for (; j < b.length; j += 1) push(parts, "added", b[j]);
  return parts;
}
