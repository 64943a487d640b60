import { UPDATABLE, type UpdatableField } from "./fields";
import type { ProductDescription } from "./types";

/** Edits that could not be saved because the session ended, kept in the browser until they
 *  are restored and saved or discarded. */
export interface Draft {
  /** The edited texts, as a save would have sent them. */
  fields: Partial<Record<UpdatableField, string>>;
  /** The stored texts the edits were made over, to show what changed since. */
  base: Pick<ProductDescription, UpdatableField>;
  /** When the draft was kept (ISO 8601). */
  keptAt: string;
}

/** What keeps drafts: `localStorage`, or anything with its three methods. */
export type DraftStore = Pick<Storage, "getItem" | "setItem" | "removeItem">;

/** The storage key of the draft of one product in one shop and language. */
export function draftKey(productId: number, shopId: number, langId: number): string {
  return `brevando.draft.${productId}.${shopId}.${langId}`;
}

/** Keeps `draft`; false when the browser refuses (storage full or switched off). */
export function keepDraft(store: DraftStore, key: string, draft: Draft): boolean {
  try {
    store.setItem(key, JSON.stringify(draft));
    return true;
  } catch {
    return false;
  }
}

function isTexts(value: unknown, every: boolean): value is Record<string, string> {
  if (!value || typeof value !== "object" || Array.isArray(value)) return false;
  const entries = Object.entries(value as Record<string, unknown>);
  if (!entries.every(([k, v]) => (UPDATABLE as readonly string[]).includes(k) && typeof v === "string"))
    return false;
  return !every || UPDATABLE.every((f) => f in value);
}

/** The draft under `key`, or undefined when there is none or it is not one (it is then left
 *  where it is, untouched). */
export function readDraft(store: DraftStore, key: string): Draft | undefined {
  let text: string | null;
  try {
    text = store.getItem(key);
  } catch {
    return undefined;
  }
  if (!text) return undefined;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return undefined;
  }
  const d = value as Partial<Draft> | null;
  if (!d || !isTexts(d.fields, false) || !isTexts(d.base, true) || typeof d.keptAt !== "string")
    return undefined;
  if (Object.keys(d.fields).length === 0) return undefined;
  return { fields: d.fields, base: d.base, keptAt: d.keptAt };
}

/** Forgets the draft under `key`. */
export function dropDraft(store: DraftStore, key: string): void {
  try {
    store.removeItem(key);
  } catch {
    // Nothing to forget where storage is switched off.
  }
}
