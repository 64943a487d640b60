// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import type { Api } from "../src/api";
import {
  codePoints,
  fieldLimits,
  fieldLimitsAnswer,
  measure,
  tooLongField,
  utf8Bytes,
  type FieldLimit,
} from "../src/field_limits";
import { DecodeError } from "../src/decode";
import { makeTranslator } from "../src/i18n";
import { normaliseMarkup } from "../src/markup";
import { counterText, fieldCounter } from "../src/ui/field_counter";

const NAME: FieldLimit = { max_characters: 128, max_bytes: null };
const TEXT: FieldLimit = { max_characters: 65535, max_bytes: 65535 };
const SMALL: FieldLimit = { max_characters: 10, max_bytes: null };

describe("counting as the server counts", () => {
  it.each([
    // [case, text, code points, UTF-8 bytes]
    ["ASCII", "Mug", 3, 3],
    ["Polish letters are one character, two bytes", "żółw", 4, 7],
    ["an emoji beyond the basic plane is one character, four bytes", "🧦x", 2, 5],
    ["a CJK character takes three bytes", "茶", 1, 3],
    ["a lone high surrogate is one character, sent as U+FFFD", "a\ud83e", 2, 4],
    ["a lone low surrogate too", "\udc26b", 2, 4],
    ["empty", "", 0, 0],
  ])("%s", (_, text, characters, bytes) => {
    expect(codePoints(text)).toBe(characters);
    expect(utf8Bytes(text)).toBe(bytes);
    // The encoder the browser sends with agrees on the bytes.
    expect(new TextEncoder().encode(text).length).toBe(bytes);
  });
});

describe("a field's count against its limit", () => {
  it.each([
    // [case, text, limit, expected measure or undefined]
    ["no limit known", "x", undefined, undefined],
    ["a limit that names neither unit", "x", { max_characters: null, max_bytes: null }, undefined],
    ["well within", "Mug", NAME, { count: 3, limit: 128, unit: "characters", state: "ok" }],
    [
      "at the limit is near, not over",
      "n".repeat(128),
      NAME,
      { count: 128, limit: 128, unit: "characters", state: "near" },
    ],
    ["one over", "n".repeat(129), NAME, { count: 129, limit: 128, unit: "characters", state: "over" }],
    [
      "the last tenth is near",
      "n".repeat(9),
      SMALL,
      { count: 9, limit: 10, unit: "characters", state: "near" },
    ],
    [
      "just below the last tenth",
      "n".repeat(8),
      SMALL,
      { count: 8, limit: 10, unit: "characters", state: "ok" },
    ],
    // 128 Polish letters fill a VARCHAR(128) exactly, although they take 256 bytes.
    [
      "characters, not bytes, for a VARCHAR",
      "ł".repeat(128),
      NAME,
      { count: 128, limit: 128, unit: "characters", state: "near" },
    ],
    [
      "emoji count one each",
      "🧦".repeat(129),
      NAME,
      { count: 129, limit: 128, unit: "characters", state: "over" },
    ],
    // A TEXT column binds by bytes: 32,765 Polish letters in a paragraph are 65,537 bytes.
    [
      "bytes for a TEXT column",
      `<p>${"ł".repeat(32765)}</p>`,
      TEXT,
      { count: 65537, limit: 65535, unit: "bytes", state: "over" },
    ],
  ])("%s", (_, text, limit, expected) => {
    expect(measure(text, limit)).toEqual(expected);
  });
});

describe("the counter's words", () => {
  const t = makeTranslator({
    editor: {
      count_characters: "{count} / {limit} characters",
      count_bytes: "{count} / {limit} bytes",
      count_bytes_html: "{count} / {limit} bytes of HTML",
      count_over: "– {over} over",
      count_now_over: "{field} is over {limit}.",
      count_now_within: "{field} is within.",
    },
  });

  it.each([
    ["characters", { count: 3, limit: 128, unit: "characters", state: "ok" }, false, "3 / 128 characters"],
    [
      "over says by how much",
      { count: 130, limit: 128, unit: "characters", state: "over" },
      false,
      "130 / 128 characters – 2 over",
    ],
    [
      "bytes of a markup field say that tags count",
      { count: 9, limit: 65535, unit: "bytes", state: "ok" },
      true,
      "9 / 65535 bytes of HTML",
    ],
    ["bytes of a plain field", { count: 9, limit: 20, unit: "bytes", state: "ok" }, false, "9 / 20 bytes"],
  ] as const)("%s", (_, m, markup, text) => {
    expect(counterText(t, m, markup)).toBe(text);
  });

  it("shows nothing until the limit is known, and announces only crossing the limit", () => {
    const counter = fieldCounter({ t, label: "Name" });
    const row = document.createElement("div");
    row.className = "field";
    row.append(counter.element);
    counter.update("n".repeat(10));
    expect(counter.element.hidden).toBe(true);
    counter.setLimit(SMALL);
    expect(counter.element.hidden).toBe(false);
    const live = counter.element.querySelector("[role=status]");
    expect(counter.element.className).toBe("counter near");
    expect(live?.textContent).toBe("");
    counter.update("n".repeat(11));
    expect(counter.element.className).toBe("counter over");
    expect(row.classList.contains("over-limit")).toBe(true);
    expect(live?.textContent).toBe("Name is over 10.");
    counter.update("n".repeat(12));
    expect(live?.textContent).toBe("Name is over 10.");
    counter.update("n");
    expect(row.classList.contains("over-limit")).toBe(false);
    expect(live?.textContent).toBe("Name is within.");
  });

  it("counts a markup field's text as the save sends it", () => {
    const counter = fieldCounter({ t, label: "Usage", markup: true, measured: normaliseMarkup });
    counter.setLimit({ max_characters: 100, max_bytes: 100 });
    // &nbsp; is sent as &#160; and <br> as <br/>.
    counter.update("<p>a&nbsp;b<br></p>");
    expect(counter.current()?.count).toBe(utf8Bytes(normaliseMarkup("<p>a&nbsp;b<br></p>")));
    expect(counter.current()?.count).toBe("<p>a&#160;b<br/></p>".length);
  });
});

describe("the limits' answer and the refusal that names a field", () => {
  it("reads the fields this editor edits and leaves out others", () => {
    expect(fieldLimitsAnswer({ fields: { name: NAME, description: TEXT, link_rewrite: NAME } })).toEqual({
      fields: { name: NAME, description: TEXT },
    });
  });

  it.each([
    ["not an object", { fields: [] }],
    ["a limit of the wrong type", { fields: { name: { max_characters: "128", max_bytes: null } } }],
    ["no fields", {}],
  ])("refuses %s", (_, body) => {
    expect(() => fieldLimitsAnswer(body)).toThrow();
  });

  it.each([
    [
      "a field the editor has",
      { error: "Too long", field: "name", length: 129, limit: 128, unit: "characters" },
      "name",
    ],
    [
      "a field the editor does not edit",
      { error: "Too long", field: "link_rewrite", length: 1, limit: 0, unit: "characters" },
      undefined,
    ],
    ["another refusal", { error: "The text is not valid HTML." }, undefined],
    ["no body", undefined, undefined],
  ])("a 400 with %s", (_, body, field) => {
    expect(tooLongField(body)).toBe(field);
  });

  it("reads the limits once per client and again after a failed read", async () => {
    let asked = 0;
    let fail = true;
    const api = {
      get: () => {
        asked += 1;
        return fail ? Promise.reject(new Error("down")) : Promise.resolve({ fields: { name: NAME } });
      },
    } as unknown as Api;
    await expect(fieldLimits(api)).rejects.toThrow("down");
    fail = false;
    await expect(fieldLimits(api)).resolves.toEqual({ name: NAME });
    await fieldLimits(api);
    expect(asked).toBe(2);
  });
});

describe("the field limits answer", () => {
  it("reads the limits by field, and fails with the place of one of another shape", () => {
    const answer = {
      fields: {
        name: { max_characters: 128, max_bytes: null },
        usage: { max_characters: 65535, max_bytes: 65535 },
      },
    };
    expect(fieldLimitsAnswer(answer)).toEqual(answer);
    expect(() => fieldLimitsAnswer({ fields: { name: { max_characters: "128", max_bytes: null } } })).toThrow(
      new DecodeError("fields.name.max_characters", "an integer"),
    );
    expect(() => fieldLimitsAnswer({ fields: [] })).toThrow(new DecodeError("fields", "an object"));
  });
});
