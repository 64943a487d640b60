// Decoders of the server's answers: each checks that an answer has the shape the front end's
// type says, and gives back just the fields the type names. An answer that does not fit fails
// with the place and what was expected there, instead of reaching a page as a value of the
// wrong type.

/** Where an answer differs from the shape the front end expects. */
export class DecodeError extends Error {
  constructor(
    readonly at: string,
    readonly expected: string,
  ) {
    super(`${at || "the answer"}: expected ${expected}`);
    this.name = "DecodeError";
  }
}

/** Checks `value` (found at `at`, a path like "user.user_id") and gives it back typed. */
export type Decoder<T> = (value: unknown, at?: string) => T;

function primitive<T>(expected: string, test: (value: unknown) => boolean): Decoder<T> {
  return (value, at = "") => {
    if (!test(value)) throw new DecodeError(at, expected);
    return value as T;
  };
}

export const string = primitive<string>("a string", (v) => typeof v === "string");
export const integer = primitive<number>("an integer", (v) => Number.isInteger(v));
export const number = primitive<number>("a number", (v) => typeof v === "number" && Number.isFinite(v));
export const boolean = primitive<boolean>("true or false", (v) => typeof v === "boolean");

/** One of the listed strings. */
export function oneOf<const T extends string>(...allowed: T[]): Decoder<T> {
  return primitive<T>(allowed.map((a) => JSON.stringify(a)).join(" or "), (v) => allowed.includes(v as T));
}

export function nullable<T>(decode: Decoder<T>): Decoder<T | null> {
  return (value, at) => (value === null ? null : decode(value, at));
}

/** A field that may be missing (undefined then). */
export function optional<T>(decode: Decoder<T>): Decoder<T | undefined> {
  return (value, at) => (value === undefined ? undefined : decode(value, at));
}

export function arrayOf<T>(decode: Decoder<T>): Decoder<T[]> {
  return (value, at = "") => {
    if (!Array.isArray(value)) throw new DecodeError(at, "an array");
    return value.map((item, i) => decode(item, `${at}[${i}]`));
  };
}

/** An object with these fields; fields the server adds beyond them are left out. */
export function object<T>(fields: { [K in keyof T]-?: Decoder<T[K]> }): Decoder<T> {
  return (value, at = "") => {
    if (!value || typeof value !== "object" || Array.isArray(value)) throw new DecodeError(at, "an object");
    const source = value as Record<string, unknown>;
    const result: Record<string, unknown> = {};
    for (const [name, decode] of Object.entries<Decoder<unknown>>(fields)) {
      const field = decode(source[name], at ? `${at}.${name}` : name);
      if (field !== undefined) result[name] = field;
    }
    return result as T;
  };
}

/** Any JSON value, for answers that other code reads field by field itself. */
export const anything: Decoder<unknown> = (value) => value;
