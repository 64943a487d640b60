/** The page sizes a list offers. */
export const PAGE_SIZES = [20, 50, 100] as const;
export const DEFAULT_PAGE_SIZE = 20;

/** Where the browser remembers the page size last chosen. */
export const PAGE_SIZE_KEY = "brevando.page_size";

/** A page size written in an address or kept in storage, when it is one the lists offer. */
export function pageSizeOf(text: string | null | undefined): number | undefined {
  const size = Number(text);
  return (PAGE_SIZES as readonly number[]).includes(size) && String(size) === text ? size : undefined;
}

/** The page size the address names, else the one last chosen, else the default. */
export function effectivePageSize(named: number | undefined, storage: Pick<Storage, "getItem">): number {
  let kept: string | null = null;
  try {
    kept = storage.getItem(PAGE_SIZE_KEY);
  } catch {
    // Storage may be refused (private windows, policies); the default serves then.
  }
  return named ?? pageSizeOf(kept) ?? DEFAULT_PAGE_SIZE;
}

/** Remembers the page size chosen, where the browser lets it. */
export function rememberPageSize(storage: Pick<Storage, "setItem">, size: number): void {
  try {
    storage.setItem(PAGE_SIZE_KEY, String(size));
  } catch {
    // Not remembered: the address still carries it.
  }
}

/** What one page of `count` hits shows. */
export type PageView =
  | { kind: "empty" }
  /** The page asked for lies past the last one, which is `lastPage`. */
  | { kind: "beyond"; lastPage: number }
  | { kind: "shown"; first: number; last: number; pages: number };

/** Where page `page` (1-based) of `size` hits falls within `count` hits. */
export function pageView(count: number, page: number, size: number): PageView {
  if (count <= 0) return { kind: "empty" };
  const pages = Math.ceil(count / size);
  if (page > pages) return { kind: "beyond", lastPage: pages };
  const first = (page - 1) * size + 1;
  return { kind: "shown", first, last: Math.min(count, page * size), pages };
}

/** The hits to ask for to know the neighbours of the entries of page `page`: the page itself
 *  with one hit before and one after it. */
export function neighbourWindow(page: number, size: number): { offset: number; limit: number } {
  const start = (page - 1) * size;
  return start === 0 ? { offset: 0, limit: size + 1 } : { offset: start - 1, limit: size + 2 };
}

/** The list position (0-based) of the entries before and after `index` of a window starting at
 *  `offset`, with the page (1-based) each is on; undefined where the list ends. */
export function neighbours(
  offset: number,
  index: number,
  length: number,
  size: number,
): { previous?: { index: number; page: number }; next?: { index: number; page: number } } {
  const at = (i: number) =>
    i >= 0 && i < length ? { index: i, page: Math.floor((offset + i) / size) + 1 } : undefined;
  return { previous: at(index - 1), next: at(index + 1) };
}
