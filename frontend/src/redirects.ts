// Which page to show for an address, given the installation's languages and whether someone
// is signed in: the rules that send a visitor elsewhere, as one function without effects.
import { inLanguage, needsSignIn, parseRoute, pathOf, type Route } from "./routes";
import type { Language } from "./types";

/** The interface language for a visitor who came without one in the path: the first of the
 *  browser's languages (`wanted`, as navigator.languages lists them) the installation has, else
 *  its default, else its first. */
export function preferredLanguage(langs: Language[], wanted: readonly string[]): Language {
  for (const code of wanted.map((l) => l.slice(0, 2).toLowerCase())) {
    const found = langs.find((l) => l.iso_code === code);
    if (found) return found;
  }
  return langs.find((l) => l.is_default) ?? langs[0];
}

/** What the application knows when it decides where an address leads. */
export interface Situation {
  /** The active languages, at least one. */
  langs: Language[];
  /** The interface language in use, if one is. */
  current?: Language;
  /** The language for a visitor without one in the path. */
  preferred: Language;
  signedIn: boolean;
}

/** Either go to another address (in place of this one in the history), or show the route in
 *  this language. */
export type Step = { redirect: string } | { show: Route; lang: Language };

/** The products list, where a signed-in person starts. */
export function productsRoute(lang: string): Route {
  return { name: "products", lang, search: { shopId: 1, query: "", page: 1 } };
}

/** The route a path of this application (a sign-in's `next`) names. */
function routeOfPath(path: string): Route {
  // Only the path and the query matter; the base merely makes the text a whole URL.
  const url = new URL(path, "http://localhost");
  return parseRoute(url.pathname, url.search);
}

/**
 * Where the address `here` (path and query) leads. An address without a language, or with
 * one the installation lacks, goes to the same page in the preferred language; the language's
 * home goes to the products or the sign-in; a page for signed-in people sends a visitor to the
 * sign-in, which returns to it; and the sign-in, sign-up and forgotten-password pages send
 * someone signed in on (to the sign-in's `next`, else the products).
 */
export function stepFor(here: string, s: Situation): Step {
  const url = new URL(here, "http://localhost");
  const route = parseRoute(url.pathname, url.search);
  const pathLang = "lang" in route && route.lang ? s.langs.find((l) => l.iso_code === route.lang) : undefined;
  if (route.name === "root" || ("lang" in route && route.lang !== undefined && !pathLang)) {
    return { redirect: pathOf(inLanguage(route, s.preferred.iso_code)) };
  }
  const lang = pathLang ?? s.current ?? s.preferred;
  const iso = lang.iso_code;
  if (route.name === "home") {
    return { redirect: pathOf(s.signedIn ? productsRoute(iso) : { name: "sign-in", lang: iso }) };
  }
  if (needsSignIn(route) && !s.signedIn) {
    return { redirect: pathOf({ name: "sign-in", lang: iso, next: here }) };
  }
  if (
    s.signedIn &&
    (route.name === "sign-in" || route.name === "sign-up" || route.name === "forgot-password")
  ) {
    const to = route.name === "sign-in" && route.next ? routeOfPath(route.next) : productsRoute(iso);
    return { redirect: pathOf(to) };
  }
  return { show: route, lang };
}
