import type { Api } from "./api";
import { DecodeError, integer, nullable, object, oneOf, string, type Decoder } from "./decode";
import { UPDATABLE, type UpdatableField } from "./fields";
import { API } from "./paths";

/** The most one field holds, as GET …/field-limits answers it: code points, and for a `TEXT`
 *  column in a UTF-8 character set also bytes, which is then the limit that binds. */
export interface FieldLimit {
  max_characters: number | null;
  max_bytes: number | null;
}

export type FieldLimits = Partial<Record<UpdatableField, FieldLimit>>;

const fieldLimit = object<FieldLimit>({ max_characters: nullable(integer), max_bytes: nullable(integer) });

/** GET …/field-limits: `{"fields": {<field>: limit}}`; fields this front end does not edit are
 *  left out, and a field the server does not name has no limit shown. */
export const fieldLimitsAnswer: Decoder<{ fields: FieldLimits }> = (value, at = "") => {
  const { fields } = object<{ fields: unknown }>({ fields: (v) => v })(value, at);
  if (!fields || typeof fields !== "object" || Array.isArray(fields))
    throw new DecodeError(at ? `${at}.fields` : "fields", "an object");
  const out: FieldLimits = {};
  for (const name of UPDATABLE) {
    const limit = (fields as Record<string, unknown>)[name];
    if (limit !== undefined) out[name] = fieldLimit(limit, `fields.${name}`);
  }
  return { fields: out };
};

/** The body of a save refused for a text over its field's limit. */
export interface TooLong {
  error: string;
  field: string;
  length: number;
  limit: number;
  unit: "characters" | "bytes";
}

export const tooLongAnswer = object<TooLong>({
  error: string,
  field: string,
  length: integer,
  limit: integer,
  unit: oneOf("characters", "bytes"),
});

/** The field a refusal's body names as too long, when it is one of the editable ones. */
export function tooLongField(body: unknown): UpdatableField | undefined {
  try {
    const { field } = tooLongAnswer(body);
    return (UPDATABLE as readonly string[]).includes(field) ? (field as UpdatableField) : undefined;
  } catch {
    return undefined;
  }
}

/** Characters as the server counts them: code points, so an emoji outside the basic plane is
 *  one, not the two UTF-16 units of `length`. */
export function codePoints(text: string): number {
  let count = 0;
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    // A high surrogate followed by a low one is one code point.
    if (unit >= 0xd800 && unit <= 0xdbff && i + 1 < text.length) {
      const next = text.charCodeAt(i + 1);
      if (next >= 0xdc00 && next <= 0xdfff) i++;
    }
    count++;
  }
  return count;
}

/** The bytes of `text` in UTF-8; a lone surrogate is written as U+FFFD, three bytes, as a
 *  browser sends it. */
export function utf8Bytes(text: string): number {
  let bytes = 0;
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    if (unit < 0x80) bytes += 1;
    else if (unit < 0x800) bytes += 2;
    else if (unit >= 0xd800 && unit <= 0xdbff && i + 1 < text.length) {
      const next = text.charCodeAt(i + 1);
      if (next >= 0xdc00 && next <= 0xdfff) {
        bytes += 4;
        i++;
      } else bytes += 3;
    } else bytes += 3;
  }
  return bytes;
}

/** How full a field is: within its limit, close to it (the last tenth), or over. */
export type LimitState = "ok" | "near" | "over";

export interface Measure {
  count: number;
  limit: number;
  unit: "characters" | "bytes";
  state: LimitState;
}

/** `text` measured against `limit` the way the save checks it: by bytes where the column
 *  limits bytes, else by characters; undefined without a limit. */
export function measure(text: string, limit: FieldLimit | undefined): Measure | undefined {
  if (!limit) return undefined;
  const inBytes = limit.max_bytes !== null;
  const max = inBytes ? limit.max_bytes : limit.max_characters;
  if (max === null) return undefined;
  const count = inBytes ? utf8Bytes(text) : codePoints(text);
  const state: LimitState = count > max ? "over" : count >= max * 0.9 ? "near" : "ok";
  return { count, limit: max, unit: inBytes ? "bytes" : "characters", state };
}

// The limits are the shop table's column sizes, the same for every shop and row: one read for
// each client, and a failed read is tried again by the next editor that asks.
const known = new WeakMap<Api, Promise<FieldLimits>>();

/** The field limits, read once per client of the API. */
export function fieldLimits(api: Api): Promise<FieldLimits> {
  let limits = known.get(api);
  if (!limits) {
    limits = api.get(API.products.fieldLimits, { decode: fieldLimitsAnswer }).then((a) => a.fields);
    known.set(api, limits);
    limits.catch(() => known.delete(api));
  }
  return limits;
}
