import { FILTER_KEYS, type StatusFilters } from "./catalogue_status";
import { pageSizeOf } from "./paging";

/** The pages of the application, as the path and query name them. */
export type Route =
  | { name: "root" }
  | { name: "home"; lang: string }
  | { name: "sign-in"; lang: string; next?: string }
  | { name: "sign-up"; lang: string }
  | { name: "verify-email"; lang: string; token: string }
  | { name: "forgot-password"; lang: string }
  | { name: "reset-password"; lang: string; token: string }
  | { name: "resend-verification"; lang: string }
  | { name: "admin-users"; lang: string; search: UserSearch }
  | { name: "products"; lang: string; search: ProductSearch }
  | {
      name: "product";
      lang: string;
      productId: number;
      shopId: number;
      langId?: number;
      list?: ListPlace;
      /** The language whose texts the page was opened from, offered first as the source of a
       *  translation when this language has none yet. */
      from?: number;
    }
  | { name: "jobs"; lang: string; page: number }
  | { name: "job"; lang: string; jobId: number }
  | { name: "job-review"; lang: string; jobId: number }
  | { name: "not-found"; lang?: string }
  | { name: "glossary"; lang: string; pair: GlossaryPair };

/** Which language pair of the glossary shows, as the address names it (either side may be left
 *  out), the text its terms are searched for, and the page (1-based). */
export interface GlossaryPair {
  sourceLangId?: number;
  targetLangId?: number;
  query: string;
  page: number;
}

/** What the product list shows: the filter, the status filters and the page (1-based). */
export interface ProductSearch extends StatusFilters {
  shopId: number;
  langId?: number;
  query: string;
  page: number;
  /** Hits a page, when the address names one of the offered sizes. */
  size?: number;
}

/** Where in the product list a product was opened from: its filter, status filters and page,
 *  so that the editor can lead to the next and previous hit and back to that page. */
export interface ListPlace extends StatusFilters {
  query: string;
  page: number;
  size?: number;
}

/** What the administrators' account list shows: the filter and the page (1-based). */
export interface UserSearch {
  query: string;
  page: number;
}

const DEFAULT_SHOP = 1;

/** A positive whole number written in plain digits, or undefined. */
export function positiveId(text: string | null | undefined): number | undefined {
  if (!text || !/^[0-9]{1,15}$/.test(text)) return undefined;
  const value = Number(text);
  return value > 0 ? value : undefined;
}

/** Only a path of this application may follow a sign-in, never another site. */
export function safeNext(next: string | null | undefined): string | undefined {
  if (!next || !next.startsWith("/") || next.startsWith("//") || next.includes("\\")) {
    return undefined;
  }
  return next;
}

/** The route that a path and query string name; `lang` is the language code in the path. A
 *  path without a language (such as /admin/users, which mails link to) names the same page with
 *  an empty `lang`, for the application to put into the visitor's language. */
export function parseRoute(pathname: string, search: string): Route {
  const query = new URLSearchParams(search);
  const segments = pathname
    .split("/")
    .filter((s) => s !== "")
    .map((s) => s.toLowerCase());
  if (segments.length === 0) return { name: "root" };
  if (/^[a-z]{2}$/.test(segments[0])) return parsePage(segments[0], segments.slice(1), query);
  const route = parsePage("", segments, query);
  return route.name === "not-found" ? { name: "not-found" } : route;
}

/** The page that the segments after the language name. */
function parsePage(lang: string, segments: string[], query: URLSearchParams): Route {
  const [page, id, ...extra] = segments;
  if (page === undefined) return { name: "home", lang };
  if (page === "jobs") return parseJobs(lang, id, extra, query);
  const takesId = page === "products" || (page === "admin" && id === "users");
  if (extra.length > 0 || (id !== undefined && !takesId)) {
    return { name: "not-found", lang };
  }
  switch (page) {
    case "sign-in":
      return { name: "sign-in", lang, next: safeNext(query.get("next")) };
    case "sign-up":
      return { name: "sign-up", lang };
    case "verify-email":
      return { name: "verify-email", lang, token: query.get("token") ?? "" };
    case "forgot-password":
      return { name: "forgot-password", lang };
    case "reset-password":
      return { name: "reset-password", lang, token: query.get("token") ?? "" };
    case "resend-verification":
      return { name: "resend-verification", lang };
    case "admin":
      if (id === undefined) return { name: "not-found", lang };
      return {
        name: "admin-users",
        lang,
        search: { query: query.get("q") ?? "", page: positiveId(query.get("page")) ?? 1 },
      };
    case "products": {
      const shopId = positiveId(query.get("shop")) ?? DEFAULT_SHOP;
      const langId = positiveId(query.get("lang"));
      if (id === undefined) {
        const pageNo = positiveId(query.get("page")) ?? 1;
        return {
          name: "products",
          lang,
          search: {
            shopId,
            langId,
            query: query.get("q") ?? "",
            page: pageNo,
            size: pageSizeOf(query.get("size")),
            ...statusFiltersOf(query),
          },
        };
      }
      const productId = positiveId(id);
      if (productId === undefined) return { name: "not-found", lang };
      const named = ["q", "page", "size", ...FILTER_KEYS.map((k) => k.address)].some((k) => query.has(k));
      const list = named
        ? {
            query: query.get("q") ?? "",
            page: positiveId(query.get("page")) ?? 1,
            size: pageSizeOf(query.get("size")),
            ...statusFiltersOf(query),
          }
        : undefined;
      const from = positiveId(query.get("from"));
      return { name: "product", lang, productId, shopId, langId, list, ...(from ? { from } : {}) };
    }
    case "glossary":
      return {
        name: "glossary",
        lang,
        pair: {
          sourceLangId: positiveId(query.get("from")),
          targetLangId: positiveId(query.get("to")),
          query: query.get("q") ?? "",
          page: positiveId(query.get("page")) ?? 1,
        },
      };
    default:
      return { name: "not-found", lang };
  }
}

/** /jobs, /jobs/<id> and /jobs/<id>/review. */
function parseJobs(lang: string, id: string | undefined, extra: string[], query: URLSearchParams): Route {
  if (id === undefined) return { name: "jobs", lang, page: positiveId(query.get("page")) ?? 1 };
  const jobId = positiveId(id);
  if (jobId === undefined || extra.length > 1) return { name: "not-found", lang };
  if (extra.length === 0) return { name: "job", lang, jobId };
  return extra[0] === "review" ? { name: "job-review", lang, jobId } : { name: "not-found", lang };
}

/** The status filters an address names; a key without a language id sets none. */
function statusFiltersOf(query: URLSearchParams): StatusFilters {
  const filters: StatusFilters = {};
  for (const k of FILTER_KEYS) {
    const id = positiveId(query.get(k.address));
    if (id !== undefined) filters[k.filter] = id;
  }
  return filters;
}

function withQuery(path: string, params: Record<string, string | number | undefined>): string {
  const query = new URLSearchParams();
  for (const [key, value] of Object.entries(params)) {
    if (value !== undefined && value !== "") query.set(key, String(value));
  }
  const text = query.toString();
  return text ? `${path}?${text}` : path;
}

/** The path (with query) of a route; the inverse of parseRoute. */
export function pathOf(route: Route): string {
  switch (route.name) {
    case "root":
      return "/";
    case "not-found":
      return route.lang ? `/${route.lang}/` : "/";
    case "home":
      return `/${route.lang}/`;
    case "sign-in":
      return withQuery(`/${route.lang}/sign-in`, { next: route.next });
    case "verify-email":
    case "reset-password":
      return withQuery(`/${route.lang}/${route.name}`, { token: route.token });
    case "products": {
      const s = route.search;
      return withQuery(`/${route.lang}/products`, {
        shop: s.shopId,
        lang: s.langId,
        q: s.query,
        page: s.page > 1 ? s.page : undefined,
        size: s.size,
        ...Object.fromEntries(FILTER_KEYS.map((k) => [k.address, s[k.filter]])),
      });
    }
    case "product":
      return withQuery(`/${route.lang}/products/${route.productId}`, {
        shop: route.shopId,
        lang: route.langId,
        q: route.list?.query,
        // A list place always shows in the address, page 1 of everything included.
        page: route.list ? route.list.page : undefined,
        size: route.list?.size,
        ...Object.fromEntries(FILTER_KEYS.map((k) => [k.address, route.list?.[k.filter]])),
        from: route.from,
      });
    case "admin-users":
      return withQuery(`/${route.lang}/admin/users`, {
        q: route.search.query,
        page: route.search.page > 1 ? route.search.page : undefined,
      });
    case "jobs":
      return withQuery(`/${route.lang}/jobs`, { page: route.page > 1 ? route.page : undefined });
    case "job":
      return `/${route.lang}/jobs/${route.jobId}`;
    case "job-review":
      return `/${route.lang}/jobs/${route.jobId}/review`;
    case "glossary":
      return withQuery(`/${route.lang}/glossary`, {
        from: route.pair.sourceLangId,
        to: route.pair.targetLangId,
        q: route.pair.query,
        page: route.pair.page > 1 ? route.pair.page : undefined,
      });
    default:
      return `/${route.lang}/${route.name}`;
  }
}

/** The same page in another interface language. */
export function inLanguage(route: Route, lang: string): Route {
  if (route.name === "root") return { name: "home", lang };
  return { ...route, lang };
}

/** Pages that only a signed-in user may see. */
export function needsSignIn(route: Route): boolean {
  return ["products", "product", "admin-users", "jobs", "job", "job-review", "glossary"].includes(route.name);
}
