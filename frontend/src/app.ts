import { shownBuildDate } from "./build_info";
import { ApiError, createApi } from "./api";
import * as answers from "./answers";
import type { Context, Page } from "./context";
import { arrayOf } from "./decode";
import type { Translate } from "./i18n";
import { languageTexts } from "./language_texts";
import { adminUsersPage } from "./pages/admin_users";
import {
  forgotPasswordPage,
  resendVerificationPage,
  resetPasswordPage,
  signInPage,
  signUpPage,
  verifyEmailPage,
} from "./pages/auth";
import { glossaryPage } from "./pages/glossary";
import { jobPage, jobsPage } from "./pages/jobs";
import { notFoundPage } from "./pages/not_found";
import { productPage } from "./pages/product";
import { productsPage } from "./pages/products";
import { reviewPage } from "./pages/review";
import { API } from "./paths";
import { preferredLanguage, stepFor } from "./redirects";
import { inLanguage, pathOf, type Route } from "./routes";
import type { Language, Settings, UserSession } from "./types";
import { renderChrome } from "./ui/chrome";
import { h, type Props } from "./ui/dom";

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
    case "jobs":
      return jobsPage(ctx, route);
    case "job":
      return jobPage(ctx, route);
    case "job-review":
      return reviewPage(ctx, route);
    case "glossary":
      return glossaryPage(ctx, route);
    default:
      return notFoundPage(ctx);
  }
}

/** The unsaved work of the page on screen, as the page reports it, and the way to keep it. */
function leaveGuard() {
  let unsaved: (() => boolean) | undefined;
  let keep: (() => void) | undefined;
  return {
    /** Set by each page that has work to lose; cleared when another page is drawn. */
    set(hasUnsavedWork: (() => boolean) | undefined, keepWork?: () => void) {
      unsaved = hasUnsavedWork;
      keep = keepWork;
    },
    hasUnsavedWork: () => unsaved?.() ?? false,
    /** Keeps the work (as a draft) when there is any. */
    keepWork() {
      if (unsaved?.()) keep?.();
    },
    /** Whether the page may be left: no unsaved work, or the person says so. */
    mayLeave(t: Translate) {
      return !unsaved?.() || window.confirm(t("common.leave_unsaved"));
    },
  };
}

/** The message the next page shows once; a warning when work may need attention. */
function flashMessage() {
  let text = "";
  let warning = false;
  return {
    set(next: string, warns = false) {
      text = next;
      warning = warns;
    },
    /** The message, which is then gone. */
    take() {
      const shown = { text, warning };
      text = "";
      warning = false;
      return shown;
    },
  };
}

/** Starts the application in `root`: loads settings, languages, texts and the session, then
 *  draws the page of the current address and follows the history from there. */
export async function start(root: HTMLElement): Promise<void> {
  // The interface language and its texts, the signed-in account, and the number of the
  // drawing under way: a page's late answers are dropped once another page is drawn.
  let lang: Language | undefined;
  let t: Translate = (key) => key;
  let user: UserSession | null = null;
  let generation = 0;
  // Where the focus goes after the next drawing.
  let focusAfterRender: "heading" | "lang-switch" | "none" = "none";
  // The address of the page on screen, to go back to when leaving it by history is declined.
  let shownAddress = "";
  const leaving = leaveGuard();
  const flash = flashMessage();

  const api = createApi({
    fetch: (input, init) => fetch(input, init),
    langId: () => lang?.id,
    langCode: () => lang?.iso_code,
    fallbackText: (status) => t(status === 0 ? "common.network_error" : "common.unexpected_error"),
    onSessionEnded: () => {
      // Only an account that was signed in can lose its session; a visitor stays where they are.
      if (!user) return;
      user = null;
      // Whichever request met the end (a save, a check, a translation), the work is kept.
      leaving.keepWork();
      flash.set(t("auth.session_ended"), true);
      const here = location.pathname + location.search;
      navigate({ name: "sign-in", lang: lang?.iso_code ?? "en", next: here }, { replace: true, force: true });
    },
  });
  const texts = languageTexts(api);

  let servedAt: string | null = null;
  const [settingsEnv, langsEnv] = await Promise.all([
    api.get(API.settings, {
      decode: answers.settingsAnswer,
      onHeaders: (headers) => (servedAt = headers.get("Date")),
    }),
    api.get(API.langs, { decode: answers.envelope(arrayOf(answers.language)) }),
  ]);
  // The footer shows a build date only when it is the build's.
  const served = settingsEnv.items;
  const settings: Settings = {
    ...served,
    version: { ...served.version, build_date: shownBuildDate(served.version.build_date, servedAt) ?? "" },
  };
  const langs = (langsEnv.items ?? []).filter((l) => l.active);
  if (langs.length === 0) throw new ApiError(500, "No active language is configured.");

  async function useLanguage(next: Language): Promise<void> {
    lang = next;
    t = await texts.translator(next);
    document.documentElement.lang = next.iso_code;
    document.documentElement.dir = next.rtl ? "rtl" : "ltr";
  }

  function navigate(to: Route, options: { replace?: boolean; force?: boolean } = {}): void {
    if (!options.force && !leaving.mayLeave(t)) return;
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

  async function signOut(everywhere: boolean, iso: string): Promise<void> {
    if (!leaving.mayLeave(t)) return;
    try {
      // Both end this session's cookies; everywhere also ends the account's other sessions.
      const path = everywhere ? API.auth.logoutEverywhere : API.auth.logout;
      const answer = await api.post(path, { decode: answers.maybeConfirmation });
      flash.set(answer.message ?? "");
    } catch (err) {
      flash.set(err instanceof ApiError ? err.message : "");
    }
    user = null;
    navigate({ name: "sign-in", lang: iso }, { force: true });
  }

  /** The context of the page drawn as number `mine`. */
  function contextOf(mine: number, current: Language): Context {
    const ctx: Context = {
      settings,
      langs,
      lang: current,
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
        if (mine === generation) leaving.set(hasUnsavedWork, keepWork);
      },
      flash: (text) => flash.set(text),
      isCurrent: () => mine === generation,
      waitsForApproval: (err) => texts.waitsForApproval(err, lang),
    };
    return ctx;
  }

  async function render(): Promise<void> {
    generation += 1;
    const mine = generation;
    leaving.set(undefined);
    shownAddress = location.pathname + location.search;
    const step = stepFor(shownAddress, {
      langs,
      current: lang,
      preferred: preferredLanguage(langs, navigator.languages ?? [navigator.language]),
      signedIn: user !== null,
    });
    if ("redirect" in step) {
      history.replaceState(null, "", step.redirect);
      return render();
    }
    if (step.lang !== lang) await useLanguage(step.lang);
    if (mine !== generation) return;
    const { show: route, lang: current } = step;

    const ctx = contextOf(mine, current);
    const page = pageFor(ctx, route);
    renderChrome(root, ctx, route, page, flash.take(), {
      onLanguage(next) {
        focusAfterRender = "lang-switch";
        navigate(inLanguage(route, next.iso_code));
      },
      onSignOut: (everywhere) => signOut(everywhere, current.iso_code),
    });
    document.title = `${page.title} – ${settings.app.name}`;
    const focus = focusAfterRender;
    focusAfterRender = "none";
    if (focus === "lang-switch") root.querySelector<HTMLElement>("#lang-switch")?.focus();
    else if (focus === "heading") root.querySelector<HTMLElement>("main h1")?.focus();
  }

  try {
    const me = await api.get(API.auth.me, { decode: answers.signedIn });
    user = me.user;
  } catch {
    user = null;
  }
  // Closing the tab or following an outside link with unsaved work asks the browser's own question.
  window.addEventListener("beforeunload", (event) => {
    if (leaving.hasUnsavedWork()) event.preventDefault();
  });
  window.addEventListener("popstate", () => {
    // The browser has already moved in its history; declining puts the page's address back.
    if (!leaving.mayLeave(t)) {
      history.pushState(null, "", shownAddress);
      return;
    }
    focusAfterRender = "heading";
    void render();
  });
  await render();
}
