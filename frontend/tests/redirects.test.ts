import { describe, expect, it } from "vitest";
import { preferredLanguage, stepFor, type Situation, type Step } from "../src/redirects";
import type { Language } from "../src/types";

function language(id: number, iso: string, isDefault = false): Language {
  return {
    id,
    name: iso,
    iso_code: iso,
    lang_code: iso,
    rtl: false,
    is_default: isDefault,
    active: true,
    flag: "",
  };
}
const EN = language(1, "en", true);
const PL = language(2, "pl");
const LANGS = [EN, PL];
const PRODUCTS_EN = "/en/products?shop=1";

/** A visitor whose browser prefers English, with no language in use yet. */
const visitor: Situation = { langs: LANGS, preferred: EN, signedIn: false };
const signedIn: Situation = { ...visitor, signedIn: true };

describe("stepFor", () => {
  it.each<[string, string, Situation, Step]>([
    // Without a language in the path, or with one the installation lacks: the preferred one.
    ["the root", "/", visitor, { redirect: "/en/" }],
    ["the root, for a browser preferring Polish", "/", { ...visitor, preferred: PL }, { redirect: "/pl/" }],
    [
      "a mailed page without a language",
      "/admin/users?q=anna",
      signedIn,
      { redirect: "/en/admin/users?q=anna" },
    ],
    [
      "a language the installation lacks",
      "/de/products?q=mug",
      signedIn,
      { redirect: "/en/products?shop=1&q=mug" },
    ],
    // The language's home: the products once signed in, else the sign-in.
    ["home, signed in", "/pl/", signedIn, { redirect: "/pl/products?shop=1" }],
    ["home, a visitor", "/pl/", visitor, { redirect: "/pl/sign-in" }],
    // Pages for signed-in people send a visitor to the sign-in, which comes back to them.
    [
      "a product, a visitor",
      "/en/products/3?shop=1&lang=2",
      visitor,
      { redirect: `/en/sign-in?next=${encodeURIComponent("/en/products/3?shop=1&lang=2")}` },
    ],
    [
      "the accounts, a visitor",
      "/pl/admin/users",
      visitor,
      { redirect: "/pl/sign-in?next=%2Fpl%2Fadmin%2Fusers" },
    ],
    ["the products, a visitor", "/en/products", visitor, { redirect: "/en/sign-in?next=%2Fen%2Fproducts" }],
    ["the jobs, a visitor", "/en/jobs", visitor, { redirect: "/en/sign-in?next=%2Fen%2Fjobs" }],
    [
      "a job's review, a visitor",
      "/pl/jobs/4/review",
      visitor,
      { redirect: "/pl/sign-in?next=%2Fpl%2Fjobs%2F4%2Freview" },
    ],
    // The sign-in side sends someone signed in on.
    [
      "the sign-in with a next page, signed in",
      "/en/sign-in?next=/pl/admin/users%3Fq%3Da",
      signedIn,
      { redirect: "/pl/admin/users?q=a" },
    ],
    ["the sign-in, signed in", "/en/sign-in", signedIn, { redirect: PRODUCTS_EN }],
    ["the sign-up, signed in", "/en/sign-up", signedIn, { redirect: PRODUCTS_EN }],
    ["the forgotten password, signed in", "/en/forgot-password", signedIn, { redirect: PRODUCTS_EN }],
    // A next page of another site is no next page.
    [
      "the sign-in with another site's next, signed in",
      "/en/sign-in?next=//evil.example/",
      signedIn,
      { redirect: PRODUCTS_EN },
    ],
  ])("%s: %s", (_, here, situation, step) => {
    expect(stepFor(here, situation)).toEqual(step);
  });

  it.each<[string, string, Situation, string, Language]>([
    ["the sign-in, a visitor", "/en/sign-in?next=%2Fen%2Fproducts", visitor, "sign-in", EN],
    ["a product, signed in", "/pl/products/3", signedIn, "product", PL],
    ["the accounts, signed in", "/en/admin/users", signedIn, "admin-users", EN],
    ["a confirmation link, signed in", "/pl/verify-email?token=ab", signedIn, "verify-email", PL],
    ["a reset link, signed in", "/en/reset-password?token=ab", signedIn, "reset-password", EN],
    ["a new confirmation mail, a visitor", "/pl/resend-verification", visitor, "resend-verification", PL],
    ["an unknown page in a language", "/pl/nowhere", visitor, "not-found", PL],
    ["an unknown page without a language, in the preferred one", "/nowhere", visitor, "not-found", EN],
    // The path's language wins over the one in use.
    [
      "the sign-up in Polish while English is in use",
      "/pl/sign-up",
      { ...visitor, current: EN },
      "sign-up",
      PL,
    ],
  ])("shows %s", (_, here, situation, name, lang) => {
    const step = stepFor(here, situation);
    expect(step).toMatchObject({ show: { name }, lang });
  });
});

describe("preferredLanguage", () => {
  it.each<[string, readonly string[], Language[], Language]>([
    ["the browser's first language the installation has", ["de-DE", "pl-PL", "en"], LANGS, PL],
    ["languages compared by their first two letters, in any case", ["PL"], LANGS, PL],
    ["the default without a match", ["de"], [PL, EN], EN],
    ["the first without a match or a default", ["de"], [PL, language(3, "cs")], PL],
  ])("%s", (_, wanted, langs, expected) => {
    expect(preferredLanguage(langs, wanted)).toBe(expected);
  });
});
