import { UPDATABLE, type UpdatableField } from "./fields";
import type { ProductDescription } from "./types";

type Texts = Pick<ProductDescription, UpdatableField>;

/** A field that someone else saved meanwhile, with the person's text and the stored one. */
export interface Conflict {
  field: UpdatableField;
  mine: string;
  theirs: string;
}

/**
 * The fields whose stored text (`theirs`) is no longer the one the person started from
 * (`base`) and differs from what the person has now (`mine`, unedited fields absent). Two
 * people who wrote the same text do not disagree.
 */
export function conflicts(
  base: Texts,
  mine: Partial<Record<UpdatableField, string>>,
  theirs: Texts,
): Conflict[] {
  const out: Conflict[] = [];
  for (const field of UPDATABLE) {
    if (theirs[field] === base[field]) continue;
    const own = mine[field] ?? base[field];
    if (own !== theirs[field]) out.push({ field, mine: own, theirs: theirs[field] });
  }
  return out;
}

/**
 * The version to send with the next save, after a save succeeded and the row was read again:
 * the new read's tag only when the row holds exactly what the page believes is stored, so that
 * a change of someone else between the save and the read is not silently overwritten later.
 */
export function versionAfterSave(
  believed: Texts,
  reread: Texts,
  rereadVersion: string | undefined,
  previous: string | undefined,
): string | undefined {
  return UPDATABLE.every((f) => believed[f] === reread[f]) ? rereadVersion : previous;
}
