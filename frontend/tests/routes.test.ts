import { describe, expect, it } from "vitest";
import { inLanguage, parseRoute, pathOf, safeNext, type Route } from "../src/routes";

describe("routes", () => {
  it.each<[string, string, Route]>([
    ["/", "", { name: "root" }],
    ["/pl", "", { name: "home", lang: "pl" }],
    ["/EN/Sign-In/", "?next=/en/products", { name: "sign-in", lang: "en", next: "/en/products" }],
    ["/en/sign-in", "?next=//evil.example/x", { name: "sign-in", lang: "en", next: undefined }],
    ["/pl/verify-email", "?token=ab12", { name: "verify-email", lang: "pl", token: "ab12" }],
    ["/en/reset-password", "", { name: "reset-password", lang: "en", token: "" }],
    [
      "/en/products",
      "",
      { name: "products", lang: "en", search: { shopId: 1, langId: undefined, query: "", page: 1 } },
    ],
    [
      "/en/products",
      "?shop=2&lang=2&q=mug%20x&page=3",
      { name: "products", lang: "en", search: { shopId: 2, langId: 2, query: "mug x", page: 3 } },
    ],
    [
      "/en/products",
      "?shop=-1&page=0",
      { name: "products", lang: "en", search: { shopId: 1, langId: undefined, query: "", page: 1 } },
    ],
    [
      "/en/products/12",
      "?shop=1&lang=2",
      { name: "product", lang: "en", productId: 12, shopId: 1, langId: 2 },
    ],
    // Page sizes the lists do not offer are not taken from an address.
    [
      "/en/products",
      "?size=7&page=2",
      {
        name: "products",
        lang: "en",
        search: { shopId: 1, langId: undefined, query: "", page: 2, size: undefined },
      },
    ],
    [
      "/en/products/12",
      "?shop=1&q=mug&size=050",
      {
        name: "product",
        lang: "en",
        productId: 12,
        shopId: 1,
        list: { query: "mug", page: 1, size: undefined },
      },
    ],
    // The language a page was opened from; a bad one is no language.
    [
      "/en/products/12",
      "?shop=1&lang=2&from=1",
      { name: "product", lang: "en", productId: 12, shopId: 1, langId: 2, from: 1 },
    ],
    [
      "/en/products/12",
      "?shop=1&lang=2&from=x",
      { name: "product", lang: "en", productId: 12, shopId: 1, langId: 2 },
    ],
    ["/en/jobs", "?page=2", { name: "jobs", lang: "en", page: 2 }],
    ["/pl/jobs/", "?page=x", { name: "jobs", lang: "pl", page: 1 }],
    ["/en/jobs/7", "", { name: "job", lang: "en", jobId: 7 }],
    ["/en/Jobs/7/Review", "", { name: "job-review", lang: "en", jobId: 7 }],
    ["/en/jobs/0", "", { name: "not-found", lang: "en" }],
    ["/en/jobs/7/other", "", { name: "not-found", lang: "en" }],
    ["/en/jobs/7/review/x", "", { name: "not-found", lang: "en" }],
    ["/en/products/1x", "", { name: "not-found", lang: "en" }],
    ["/en/products/0", "", { name: "not-found", lang: "en" }],
    ["/en/sign-in/extra", "", { name: "not-found", lang: "en" }],
    ["/en/nowhere", "", { name: "not-found", lang: "en" }],
    ["/english/products", "", { name: "not-found" }],
    ["/pl/admin/users", "", { name: "admin-users", lang: "pl", search: { query: "", page: 1 } }],
    [
      "/en/Admin/Users/",
      "?q=anna%20n&page=3",
      { name: "admin-users", lang: "en", search: { query: "anna n", page: 3 } },
    ],
    ["/en/admin", "", { name: "not-found", lang: "en" }],
    ["/en/admin/products", "", { name: "not-found", lang: "en" }],
    ["/en/admin/users/5", "", { name: "not-found", lang: "en" }],
    ["/en/resend-verification", "", { name: "resend-verification", lang: "en" }],
    // Without a language, as the administrator notice links to it: the page, in no language yet.
    ["/admin/users", "", { name: "admin-users", lang: "", search: { query: "", page: 1 } }],
    ["/sign-in", "?next=/en/admin/users", { name: "sign-in", lang: "", next: "/en/admin/users" }],
    ["/admin", "", { name: "not-found" }],
    ["/nowhere/users", "", { name: "not-found" }],
    [
      "/en/glossary",
      "",
      {
        name: "glossary",
        lang: "en",
        pair: { sourceLangId: undefined, targetLangId: undefined, query: "", page: 1 },
      },
    ],
    [
      "/pl/Glossary/",
      "?from=1&to=2&q=Kub%20ek&page=3",
      { name: "glossary", lang: "pl", pair: { sourceLangId: 1, targetLangId: 2, query: "Kub ek", page: 3 } },
    ],
    [
      "/en/glossary",
      "?from=x&to=-2&page=0",
      {
        name: "glossary",
        lang: "en",
        pair: { sourceLangId: undefined, targetLangId: undefined, query: "", page: 1 },
      },
    ],
    ["/en/glossary/5", "", { name: "not-found", lang: "en" }],
  ])("%s%s", (path, search, expected) => {
    expect(parseRoute(path, search)).toEqual(expected);
  });

  it.each<Route>([
    { name: "home", lang: "pl" },
    { name: "sign-in", lang: "en", next: "/en/products?q=a&page=2" },
    { name: "verify-email", lang: "pl", token: "00ff" },
    { name: "products", lang: "en", search: { shopId: 3, langId: 2, query: "ż & %", page: 2 } },
    { name: "product", lang: "pl", productId: 5, shopId: 1, langId: 1 },
    { name: "products", lang: "en", search: { shopId: 1, query: "", page: 3, size: 50 } },
    { name: "product", lang: "en", productId: 5, shopId: 1, list: { query: "", page: 1 } },
    {
      name: "product",
      lang: "en",
      productId: 5,
      shopId: 1,
      langId: 2,
      list: { query: "a b", page: 4, size: 100 },
    },
    { name: "product", lang: "pl", productId: 5, shopId: 1, langId: 2, from: 1 },
    { name: "admin-users", lang: "en", search: { query: "ż & %", page: 2 } },
    { name: "admin-users", lang: "pl", search: { query: "", page: 1 } },
    { name: "resend-verification", lang: "pl" },
    { name: "jobs", lang: "en", page: 1 },
    { name: "jobs", lang: "pl", page: 3 },
    { name: "job", lang: "en", jobId: 12 },
    { name: "job-review", lang: "pl", jobId: 12 },
    { name: "glossary", lang: "en", pair: { sourceLangId: 1, targetLangId: 2, query: "", page: 1 } },
    { name: "glossary", lang: "pl", pair: { sourceLangId: 2, targetLangId: 1, query: "ż & %", page: 4 } },
  ])("path of %o reads back as the same route", (route) => {
    const url = new URL(pathOf(route), "http://x");
    expect(parseRoute(url.pathname, url.search)).toEqual(route);
  });

  it("puts a path without a language into the chosen one", () => {
    const route = parseRoute("/admin/users", "?q=ewa");
    expect(pathOf(inLanguage(route, "pl"))).toBe("/pl/admin/users?q=ewa");
  });

  it("keeps the page when the language changes", () => {
    const route: Route = { name: "product", lang: "en", productId: 5, shopId: 1, langId: 1 };
    expect(pathOf(inLanguage(route, "pl"))).toBe("/pl/products/5?shop=1&lang=1");
    expect(pathOf(inLanguage({ name: "root" }, "pl"))).toBe("/pl/");
  });

  it.each([
    ["/en/products", "/en/products"],
    ["https://evil.example/", undefined],
    ["//evil.example/", undefined],
    ["/\\evil.example", undefined],
    ["", undefined],
  ])("safeNext(%s)", (next, expected) => {
    expect(safeNext(next)).toBe(expected);
  });
});
