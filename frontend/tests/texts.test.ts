/// <reference types="vite/client" />
import { describe, expect, it } from "vitest";
import { READ_ONLY, UPDATABLE } from "../src/fields";
import translationsSql from "../../db/translations.sql?raw";

// Every source file of the application, as text.
const sources = import.meta.glob<string>("../src/**/*.ts", { query: "?raw", import: "default", eager: true });

const COMPONENTS = ["common", "auth", "products", "editor", "translate", "fields", "admin", "jobs"];

/** The Frontend texts the translations file stores: "component.key" -> language -> text. */
function storedTexts(): Map<string, Map<string, string>> {
  const row = /\(@(en|pl), @frontend, @fe_([a-z_]+), '([a-z_]+)',\s*'((?:[^']|'')*)'\)/g;
  const texts = new Map<string, Map<string, string>>();
  for (const m of translationsSql.matchAll(row)) {
    const key = `${m[2]}.${m[3]}`;
    if (!texts.has(key)) texts.set(key, new Map());
    texts.get(key)?.set(m[1], m[4].replace(/''/g, "'"));
  }
  return texts;
}

/** The text keys the application asks for. */
function usedKeys(): Set<string> {
  const literal = new RegExp(`"((?:${COMPONENTS.join("|")})\\.[a-z_]+)"`, "g");
  const keys = new Set<string>();
  for (const text of Object.values(sources)) {
    for (const m of text.matchAll(literal)) keys.add(m[1]);
  }
  // Field labels are asked for by the field's name.
  for (const name of [...UPDATABLE, ...READ_ONLY]) keys.add(`fields.${name}`);
  return keys;
}

const placeholders = (text: string) => [...text.matchAll(/\{([a-z_]+)\}/g)].map((m) => m[1]).sort();

describe("the front end's texts in the translations file", () => {
  const stored = storedTexts();
  const used = usedKeys();

  it("has an English and a Polish text for every key the application uses", () => {
    const missing = [...used].flatMap((key) =>
      ["en", "pl"].filter((lang) => !stored.get(key)?.get(lang)?.trim()).map((lang) => `${lang}:${key}`),
    );
    expect(missing).toEqual([]);
  });

  it("keeps no text that nothing uses", () => {
    expect([...stored.keys()].filter((key) => !used.has(key))).toEqual([]);
  });

  it("gives both languages the same placeholders, and no printf directives", () => {
    const mismatched = [...stored].filter(
      ([, byLang]) =>
        placeholders(byLang.get("en") ?? "").join() !== placeholders(byLang.get("pl") ?? "").join(),
    );
    expect(mismatched.map(([key]) => key)).toEqual([]);
    expect([...stored.values()].flatMap((m) => [...m.values()]).filter((t) => t.includes("%"))).toEqual([]);
  });

  it("has Polish texts that are not copies of the English ones", () => {
    const copies = [...stored].filter(([, m]) => m.get("en") === m.get("pl")).map(([key]) => key);
    // Names that are the same in both languages.
    expect(copies).toEqual([]);
  });
});
