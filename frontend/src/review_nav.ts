/** One field of the review queue: a proposal for one product's field. */
export interface QueueEntry {
  productId: number;
  langId: number;
}

/** What a key does in the review queue. */
export type ReviewKey =
  "next-field" | "previous-field" | "next-product" | "previous-product" | "accept" | "reject";

const KEYS: Record<string, ReviewKey> = {
  j: "next-field",
  k: "previous-field",
  J: "next-product",
  K: "previous-product",
  n: "next-product",
  p: "previous-product",
  a: "accept",
  r: "reject",
};

/** The review command of a key press, or undefined: keys typed into a text box, a select or an
 *  editable region are the person's writing, and keys with Ctrl, Alt or Meta belong to the
 *  browser. */
export function reviewKey(event: {
  key: string;
  ctrlKey?: boolean;
  altKey?: boolean;
  metaKey?: boolean;
  target?: { tagName?: string; isContentEditable?: boolean; type?: string } | null;
}): ReviewKey | undefined {
  if (event.ctrlKey || event.altKey || event.metaKey) return undefined;
  const target = event.target;
  const tag = (target?.tagName ?? "").toUpperCase();
  if (target?.isContentEditable || tag === "TEXTAREA" || tag === "SELECT") return undefined;
  if (tag === "INPUT" && !["checkbox", "radio", "button", "submit"].includes(target?.type ?? "text"))
    return undefined;
  return Object.hasOwn(KEYS, event.key) ? KEYS[event.key] : undefined;
}

function sameProduct(a: QueueEntry, b: QueueEntry): boolean {
  return a.productId === b.productId && a.langId === b.langId;
}

/** The entry a navigation key leads to from `current` (an index into `entries`, which hold a
 *  product's fields next to each other): the next or previous field, or the first field of the
 *  next or previous product. It stays at the ends. */
export function moveTo(entries: readonly QueueEntry[], current: number, key: ReviewKey): number {
  if (entries.length === 0) return -1;
  const at = Math.min(Math.max(current, 0), entries.length - 1);
  switch (key) {
    case "next-field":
      return Math.min(at + 1, entries.length - 1);
    case "previous-field":
      return Math.max(at - 1, 0);
    case "next-product": {
      let i = at;
      while (i < entries.length && sameProduct(entries[i], entries[at])) i += 1;
      return i < entries.length ? i : at;
    }
    case "previous-product": {
      let start = at;
      while (start > 0 && sameProduct(entries[start - 1], entries[at])) start -= 1;
      if (start === 0) return 0;
      let i = start - 1;
      while (i > 0 && sameProduct(entries[i - 1], entries[start - 1])) i -= 1;
      return i;
    }
    default:
      return at;
  }
}

/** Where the review goes once the entry at `current` was decided and left the queue: the entry
 *  that took its place, or the new last one; -1 when none is left. */
export function afterRemoval(length: number, current: number): number {
  if (length <= 0) return -1;
  return Math.min(current, length - 1);
}
