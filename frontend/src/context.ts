import type { Api } from "./api";
import type { Translate } from "./i18n";
import type { Route } from "./routes";
import type { Props } from "./ui/dom";
import type { Language, Settings, UserSession } from "./types";

/** What a page gets to work with. */
export interface Context {
  settings: Settings;
  /** The active languages, for the switcher and for the product texts. */
  langs: Language[];
  /** The interface language, from the path. */
  lang: Language;
  t: Translate;
  api: Api;
  user: UserSession | null;
  /** Records the signed-in account (or none) and redraws the page chrome. */
  setUser(user: UserSession | null): void;
  /** Goes to another page of the application; asks first while the page has unsaved work,
   *  unless `force` is set. */
  navigate(to: Route, options?: { replace?: boolean; force?: boolean }): void;
  /** Tells whether this page holds unsaved work, so that leaving it asks first; `keepWork`
   *  puts that work aside when the session ends and the page must go to sign-in. */
  guardLeaving(hasUnsavedWork: () => boolean, keepWork?: () => void): void;
  /** A link to a page of the application that is followed without reloading. */
  link(to: Route, text: string, props?: Props): HTMLAnchorElement;
  /** A message for the next page to show, such as "signed out". */
  flash(text: string): void;
  /** False once the user has left the page, so late answers are not drawn over another one. */
  isCurrent(): boolean;
  /** Whether a refusal says that the signed-in account waits for an administrator's approval. */
  waitsForApproval(err: unknown): Promise<boolean>;
}

/** A drawn page: its title (for the window) and its content. */
export interface Page {
  title: string;
  body: HTMLElement;
}

/** The language with this id among the known ones. */
export function languageById(ctx: Context, id: number | undefined): Language | undefined {
  return ctx.langs.find((l) => l.id === id);
}

/** A language's name as the switcher and the product pages show it. */
export function languageName(lang: Language | undefined, fallbackId?: number): string {
  return lang ? lang.name : `#${fallbackId ?? "?"}`;
}
