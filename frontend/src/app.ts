import { ApiError, createApi } from "./api";
import { APPROVAL_TEXT_QUERY, notApprovedText, waitsForApproval } from "./approval";
import type { Context, Page } from "./context";
import { makeTranslator, SCOPE, textsOf, type Texts, type Translate } from "./i18n";
import { inLanguage, needsSignIn, parseRoute, pathOf, type Route } from "./routes";
import type { Language, Settings, UserSession } from "./types";
import { API } from "./paths";
import * as answers from "./answers";
import { arrayOf } from "./decode";
import { h, type Props } from "./ui/dom";
import { renderChrome } from "./ui/chrome";
import { adminUsersPage } from "./pages/admin_users";
import {
  forgotPasswordPage,
  resendVerificationPage,
  resetPasswordPage,
  signInPage,
  signUpPage,
  verifyEmailPage,
} from "./pages/auth";
import { notFoundPage } from "./pages/not_found";
import { productsPage } from "./pages/products";
import { productPage } from "./pages/product";

/** The interface language for a visitor who came without one in the path. */
function preferredLanguage(langs: Language[]): Language {
  const wanted = (navigator.languages ?? [navigator.language]).map((l) => l.slice(0, 2).toLowerCase());
  for (const code of wanted) {
    const found = langs.find((l) => l.iso_code === code);
    if (found) return found;
  }
  return langs.find((l) => l.is_default) ?? langs[0];
}

function pageFor(ctx: Context, route: Route): Page {
  switch (route.name) {
    case "sign-in":
      return signInPage(ctx, route);
    case "sign-up":
      return signUpPage(ctx);
    case "verify-email":
      return verifyEmailPage(ctx, route);
    case "forgot-password":
      return forgotPasswordPage(ctx);
    case "reset-password":
      return resetPasswordPage(ctx, route);
    case "resend-verification":
      return resendVerificationPage(ctx);
    case "admin-users":
      return adminUsersPage(ctx, route);
    case "products":
      return productsPage(ctx, route);
    case "product":
      return productPage(ctx, route);
    default:
      return notFoundPage(ctx);
  }
}

/** Starts the application in `root`: loads settings, languages, texts and the session, then
 *  draws the page of the current address and follows the history from there. */
export async function start(root: HTMLElement): Promise<void> {
  const textCache = new Map<number, Texts>();
  // The server's not-approved text by language id, fetched when a refusal might be it.
  const approvalTexts = new Map<number, string | undefined>();
  let lang: Language | undefined;
  let t: Translate = (key) => key;
  let user: UserSession | null = null;
  let generation = 0;
  let flashText = "";
  // A flash that says work may need attention (the session ended) is a warning, not a success.
  let flashWarns = false;
  let focusAfterRender: "heading" | "lang-switch" | "none" = "none";
  let unsavedWork: (() => boolean) | undefined;
  let keepUnsavedWork: (() => void) | undefined;
  // The address of the page on screen, to go back to when leaving it by history is declined.
  let shownAddress = "";

  const api = createApi({
    fetch: (input, init) => fetch(input, init),
    langId: () => lang?.id,
    fallbackText: (status) => t(status === 0 ? "common.network_error" : "common.unexpected_error"),
    onSessionEnded: () => {
      // Only an account that was signed in can lose its session; a visitor stays where they are.
      if (!user) return;
      user = null;
      // Whichever request met the end (a save, a check, a translation), the work is kept.
      if (unsavedWork?.()) keepUnsavedWork?.();
      flashText = t("auth.session_ended");
      flashWarns = true;
      const here = location.pathname + location.search;
      navigate({ name: "sign-in", lang: lang?.iso_code ?? "en", next: here }, { replace: true, force: true });
    },
  });

  const [settingsEnv, langsEnv] = await Promise.all([
    api.get(API.settings, { decode: answers.settingsAnswer }),
    api.get(API.langs, { decode: answers.envelope(arrayOf(answers.language)) }),
  ]);
  const settings: Settings = settingsEnv.items;
  const langs = (langsEnv.items ?? []).filter((l) => l.active);
  if (langs.length === 0) throw new ApiError(500, "No active language is configured.");

  async function useLanguage(next: Language): Promise<void> {
    lang = next;
    let texts = textCache.get(next.id);
    if (!texts) {
      try {
        const env = await api.get(API.translations, {
          decode: answers.envelope(answers.anyAnswer),
          query: { lang_id: next.id, scope: SCOPE },
        });
        texts = textsOf(env.items, next.id);
      } catch {
        // Without texts the keys show; the pages still work.
        texts = {};
      }
      textCache.set(next.id, texts);
    }
    t = makeTranslator(texts);
    document.documentElement.lang = next.iso_code;
    document.documentElement.dir = next.rtl ? "rtl" : "ltr";
  }

  async function isWaitingForApproval(err: unknown): Promise<boolean> {
    if (!(err instanceof ApiError) || err.status !== 403 || !lang) return false;
    const id = lang.id;
    if (!approvalTexts.has(id)) {
      try {
        const env = await api.get(API.translations, {
          decode: answers.envelope(answers.anyAnswer),
          query: { lang_id: id, ...APPROVAL_TEXT_QUERY },
        });
        approvalTexts.set(id, notApprovedText(env.items, id));
      } catch {
        // Asked again next time; meanwhile only the text's key is recognised.
        return waitsForApproval(err, undefined);
      }
    }
    return waitsForApproval(err, approvalTexts.get(id));
  }

  function navigate(to: Route, options: { replace?: boolean; force?: boolean } = {}): void {
    if (!options.force && unsavedWork?.() && !window.confirm(t("common.leave_unsaved"))) return;
    const path = pathOf(to);
    if (options.replace) history.replaceState(null, "", path);
    else history.pushState(null, "", path);
    if (focusAfterRender === "none") focusAfterRender = "heading";
    void render();
  }

  function link(to: Route, text: string, props: Props = {}): HTMLAnchorElement {
    return h(
      "a",
      {
        ...props,
        href: pathOf(to),
        onclick: (event: MouseEvent) => {
          // Let the browser open new tabs and windows itself.
          if (event.button !== 0 || event.metaKey || event.ctrlKey || event.shiftKey || event.altKey) return;
          event.preventDefault();
          navigate(to);
        },
      },
      text,
    );
  }

  async function render(): Promise<void> {
    generation += 1;
    const mine = generation;
    unsavedWork = undefined;
    keepUnsavedWork = undefined;
    shownAddress = location.pathname + location.search;
    const route = parseRoute(location.pathname, location.search);
    const pathLang = "lang" in route && route.lang ? langs.find((l) => l.iso_code === route.lang) : undefined;
    // No language in the path (a mailed /admin/users), or one the installation lacks.
    if (route.name === "root" || ("lang" in route && route.lang !== undefined && !pathLang)) {
      const chosen = preferredLanguage(langs);
      history.replaceState(null, "", pathOf(inLanguage(route, chosen.iso_code)));
      return render();
    }
    const wanted = pathLang ?? lang ?? preferredLanguage(langs);
    if (wanted !== lang) await useLanguage(wanted);
    if (mine !== generation) return;
    const iso = (lang as Language).iso_code;

    if (route.name === "home") {
      history.replaceState(null, "", pathOf(user ? productsRoute(iso) : { name: "sign-in", lang: iso }));
      return render();
    }
    if (needsSignIn(route) && !user) {
      history.replaceState(
        null,
        "",
        pathOf({ name: "sign-in", lang: iso, next: location.pathname + location.search }),
      );
      return render();
    }
    if (user && (route.name === "sign-in" || route.name === "sign-up" || route.name === "forgot-password")) {
      history.replaceState(
        null,
        "",
        pathOf(route.name === "sign-in" && route.next ? parseRouteOf(route.next) : productsRoute(iso)),
      );
      return render();
    }

    const ctx: Context = {
      settings,
      langs,
      lang: lang as Language,
      t,
      api,
      user,
      setUser(next) {
        user = next;
        ctx.user = next;
      },
      navigate,
      link,
      guardLeaving(hasUnsavedWork, keepWork) {
        if (mine !== generation) return;
        unsavedWork = hasUnsavedWork;
        keepUnsavedWork = keepWork;
      },
      flash(text) {
        flashText = text;
      },
      isCurrent: () => mine === generation,
      waitsForApproval: isWaitingForApproval,
    };
    const page = pageFor(ctx, route);
    const flash = { text: flashText, warning: flashWarns };
    flashText = "";
    flashWarns = false;
    renderChrome(root, ctx, route, page, flash, {
      onLanguage(next) {
        focusAfterRender = "lang-switch";
        navigate(inLanguage(route, next.iso_code));
      },
      async onSignOut(everywhere) {
        if (unsavedWork?.() && !window.confirm(t("common.leave_unsaved"))) return;
        try {
          // Both end this session's cookies; everywhere also ends the account's other sessions.
          const path = everywhere ? API.auth.logoutEverywhere : API.auth.logout;
          const answer = await api.post(path, { decode: answers.maybeConfirmation });
          flashText = answer.message ?? "";
        } catch (err) {
          flashText = err instanceof ApiError ? err.message : "";
        }
        user = null;
        navigate({ name: "sign-in", lang: iso }, { force: true });
      },
    });
    document.title = `${page.title} – ${settings.app.name}`;
    const focus = focusAfterRender;
    focusAfterRender = "none";
    if (focus === "lang-switch") root.querySelector<HTMLElement>("#lang-switch")?.focus();
    else if (focus === "heading") root.querySelector<HTMLElement>("main h1")?.focus();
  }

  function productsRoute(iso: string): Route {
    return { name: "products", lang: iso, search: { shopId: 1, query: "", page: 1 } };
  }

  function parseRouteOf(path: string): Route {
    const url = new URL(path, location.origin);
    return parseRoute(url.pathname, url.search);
  }

  try {
    const me = await api.get(API.auth.me, { decode: answers.signedIn });
    user = me.user;
  } catch {
    user = null;
  }
  // Closing the tab or following an outside link with unsaved work asks the browser's own question.
  window.addEventListener("beforeunload", (event) => {
    if (unsavedWork?.()) event.preventDefault();
  });
  window.addEventListener("popstate", () => {
    // The browser has already moved in its history; declining puts the page's address back.
    if (unsavedWork?.() && !window.confirm(t("common.leave_unsaved"))) {
      history.pushState(null, "", shownAddress);
      return;
    }
    focusAfterRender = "heading";
    void render();
  });
  await render();
}
