// The decoders of the answers the front end reads, one for each type of types.ts. Each is
// typed by its type, so a field added to a type needs its decoder here, and the unit tests
// run them over answers recorded from the real server.
import {
  anything,
  arrayOf,
  boolean,
  type Decoder,
  integer,
  nullable,
  number,
  object,
  oneOf,
  optional,
  string,
} from "./decode";
import type { MarkupVerdict } from "./place";
import { proposalChecks } from "./review_checks";
import type {
  AdminUser,
  AdminUserPage,
  AuthResponse,
  Envelope,
  Language,
  ProductDescription,
  ProductHit,
  ProductSearchResult,
  ReviewAnswer,
  ReviewOutcome,
  Settings,
  TranslationJob,
  TranslationJobItem,
  TranslationJobItemPage,
  TranslationJobPage,
  TranslationProposal,
  TranslationProposalPage,
  UserSession,
} from "./types";

/** The envelope of the language and settings endpoints; each member may be left out. */
export function envelope<T>(items: Decoder<T>): Decoder<Envelope<T>> {
  return object<Envelope<T>>({ message: optional(string), items: optional(items), count: optional(integer) });
}

export const settings = object<Settings>({
  app: object<Settings["app"]>({
    name: string,
    environment: string,
    base_url: string,
    password_regex: string,
  }),
  server: object<Settings["server"]>({ port: integer, host: string }),
  auth: object<Settings["auth"]>({ jwt_expiration: integer, refresh_expiration: integer }),
  features: object<Settings["features"]>({ email_enabled: boolean, oauth_google: boolean }),
  version: object<Settings["version"]>({ version: string, commit: string, build_date: string }),
});

/** GET /api/v1/settings: the envelope with its settings, which it always has. */
export const settingsAnswer = object<{ message?: string; items: Settings }>({
  message: optional(string),
  items: settings,
});

export const language = object<Language>({
  id: integer,
  name: string,
  iso_code: string,
  lang_code: string,
  rtl: boolean,
  is_default: boolean,
  active: boolean,
  flag: string,
});

export const userSession = object<UserSession>({
  user_id: integer,
  email: string,
  username: string,
  role: string,
  first_name: string,
  last_name: string,
  lang: string,
});

export const authResponse = object<AuthResponse>({
  access_token: string,
  token_type: string,
  expires_in: integer,
  user: userSession,
});

/** GET …/auth/me. */
export const signedIn = object<{ user: UserSession }>({ user: userSession });

/** The answers that only confirm, with a text in the request's language. */
export const confirmation = object<{ message: string }>({ message: string });
/** Sign-out, whose text the page shows when there is one. */
export const maybeConfirmation = object<{ message?: string }>({ message: optional(string) });

export const productDescription = object<ProductDescription>({
  product_id: integer,
  shop_id: integer,
  lang_id: integer,
  description: string,
  description_short: string,
  link_rewrite: string,
  meta_description: string,
  meta_keywords: string,
  meta_title: string,
  name: string,
  available_now: string,
  available_later: string,
  delivery_in_stock: string,
  delivery_out_stock: string,
  usage: string,
});

const productHit = object<ProductHit>({
  product_id: integer,
  shop_id: integer,
  lang_id: integer,
  name: string,
});

export const productSearchResult = object<ProductSearchResult>({
  items: arrayOf(productHit),
  count: integer,
});

export const adminUser = object<AdminUser>({
  user_id: integer,
  email: string,
  first_name: string,
  last_name: string,
  role: string,
  provider: string,
  lang: string,
  is_active: boolean,
  email_verified: boolean,
  approved: boolean,
  approved_at: nullable(string),
  approved_by: nullable(integer),
  last_login_at: nullable(string),
  created_at: string,
});

export const adminUserPage = object<AdminUserPage>({ items: arrayOf(adminUser), count: integer });

/** The answer of an administrator's action: the account as it is now. */
export const changedUser = object<{ user: AdminUser }>({ user: adminUser });

const refusal = object<Omit<Extract<MarkupVerdict, { ok: false }>, "ok">>({
  error: string,
  reason: string,
  offset: nullable(integer),
  line: nullable(integer),
  column: nullable(integer),
});

/** POST …/check-markup: `{ok: true}`, or a refusal with its reason and place. */
export const markupVerdict: Decoder<MarkupVerdict> = (value, at) => {
  const { ok } = object<{ ok: boolean }>({ ok: boolean })(value, at);
  return ok ? { ok: true } : { ok: false, ...refusal(value, at) };
};

const jobState = oneOf("queued", "running", "paused", "cancelled", "failed", "done");

export const translationJob = object<TranslationJob>({
  id: integer,
  created_by: integer,
  shop_id: integer,
  source_lang_id: integer,
  target_lang_ids: arrayOf(integer),
  fields: arrayOf(string),
  mode: string,
  apply: string,
  state: jobState,
  counts: object<TranslationJob["counts"]>({
    queued: integer,
    running: integer,
    done: integer,
    failed: integer,
    cancelled: integer,
    total: integer,
  }),
  tokens_in: integer,
  tokens_out: integer,
  stop_reason: nullable(string),
  created_at: nullable(string),
  started_at: nullable(string),
  finished_at: nullable(string),
  errors: arrayOf(object({ product_id: integer, target_lang_id: integer, error: string })),
  cost_estimate_usd: number,
});

/** One job, as its creation, its reading and every control answer it. */
export const oneJob = object<{ job: TranslationJob }>({ job: translationJob });

export const translationJobPage = object<TranslationJobPage>({
  items: arrayOf(translationJob),
  count: integer,
});

const jobItem = object<TranslationJobItem>({
  id: integer,
  product_id: integer,
  target_lang_id: integer,
  state: oneOf("queued", "running", "done", "failed", "cancelled"),
  attempts: integer,
  last_error: nullable(string),
});

export const translationJobItemPage = object<TranslationJobItemPage>({
  items: arrayOf(jobItem),
  count: integer,
});

const proposal = object<TranslationProposal>({
  id: integer,
  product_id: integer,
  shop_id: integer,
  lang_id: integer,
  field: string,
  text: string,
  state: oneOf("pending", "accepted", "rejected"),
  source_changed: boolean,
  target_changed: boolean,
  checks: proposalChecks,
});

export const translationProposalPage = object<TranslationProposalPage>({
  items: arrayOf(proposal),
  count: integer,
});

const reviewOutcome = object<ReviewOutcome>({
  id: integer,
  result: oneOf("accepted", "rejected", "refused"),
  code: nullable(string),
  error: nullable(string),
});

export const reviewAnswer = object<ReviewAnswer>({
  results: arrayOf(reviewOutcome),
  remaining: optional(integer),
});

/** Answers that other code reads itself (the translations' nested texts). */
export const anyAnswer = anything;
