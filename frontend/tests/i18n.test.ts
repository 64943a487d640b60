import { describe, expect, it } from "vitest";
import { makeTranslator, textsOf } from "../src/i18n";

describe("translations", () => {
  const items = {
    "1": {
      Frontend: { auth: { sign_in: "Sign in", hello: "Hello, {name} ({name})!" } },
      Backend: { be: { x: "y" } },
    },
    "2": { Backend: { be: { x: "z" } } },
  };

  it("takes the language's Frontend scope only", () => {
    expect(textsOf(items, 1)).toEqual(items["1"].Frontend);
    expect(textsOf(items, 2)).toEqual({});
    expect(textsOf(items, 3)).toEqual({});
    expect(textsOf(undefined, 1)).toEqual({});
  });

  it.each([
    ["auth.sign_in", undefined, "Sign in"],
    ["auth.hello", { name: "Ola" }, "Hello, Ola (Ola)!"],
    ["auth.hello", {}, "Hello, {name} ({name})!"],
    ["auth.missing", undefined, "auth.missing"],
    ["nocomponent", undefined, "nocomponent"],
    [".sign_in", undefined, ".sign_in"],
  ])("%s", (key, params, expected) => {
    expect(makeTranslator(textsOf(items, 1))(key, params)).toBe(expected);
  });
});
