/** The front end's texts of one language: component, then key, then text. */
export type Texts = Record<string, Record<string, string>>;

/** Looks up "component.key"; fills {name} placeholders from `params`. */
export type Translate = (key: string, params?: Record<string, string | number>) => string;

/** The scope under which the server keeps the front end's texts. */
export const SCOPE = "Frontend";

/** The texts of one language out of the `items` of GET /api/v1/translations. */
export function textsOf(items: unknown, langId: number): Texts {
  if (!items || typeof items !== "object") return {};
  const lang = (items as Record<string, unknown>)[String(langId)];
  if (!lang || typeof lang !== "object") return {};
  const scope = (lang as Record<string, unknown>)[SCOPE];
  return scope && typeof scope === "object" ? (scope as Texts) : {};
}

/**
 * A translator over `texts`. A missing text yields the key itself, as the server's own lookup
 * does, so a gap shows on screen instead of an empty label. Placeholders without a parameter
 * stay as written.
 */
export function makeTranslator(texts: Texts): Translate {
  return (key, params) => {
    const dot = key.indexOf(".");
    const text = dot > 0 ? texts[key.slice(0, dot)]?.[key.slice(dot + 1)] : undefined;
    if (text === undefined) return key;
    if (!params) return text;
    return text.replace(/\{([a-z_]+)\}/g, (whole, name: string) =>
      name in params ? String(params[name]) : whole,
    );
  };
}
