import type { ProposalCheck } from "./review_checks";

/** The common envelope of the language and settings endpoints. */
export interface Envelope<T> {
  message?: string;
  items?: T;
  count?: number;
}

/** GET /api/v1/settings `items`. */
export interface Settings {
  app: { name: string; environment: string; base_url: string; password_regex: string };
  server: { port: number; host: string };
  auth: { jwt_expiration: number; refresh_expiration: number };
  features: { email_enabled: boolean; oauth_google: boolean };
  version: { version: string; commit: string; build_date: string };
}

/** One language of GET /api/v1/langs. */
export interface Language {
  id: number;
  name: string;
  iso_code: string;
  lang_code: string;
  rtl: boolean;
  is_default: boolean;
  active: boolean;
  flag: string;
}

/** The public view of the signed-in account. */
export interface UserSession {
  user_id: number;
  email: string;
  username: string;
  role: string;
  first_name: string;
  last_name: string;
  lang: string;
}

/** Sign-in, registration completion and refresh answer with this. */
export interface AuthResponse {
  access_token: string;
  token_type: string;
  expires_in: number;
  user: UserSession;
}

/** One row of the shop's product texts in one language. */
export interface ProductDescription {
  product_id: number;
  shop_id: number;
  lang_id: number;
  description: string;
  description_short: string;
  link_rewrite: string;
  meta_description: string;
  meta_keywords: string;
  meta_title: string;
  name: string;
  available_now: string;
  available_later: string;
  delivery_in_stock: string;
  delivery_out_stock: string;
  usage: string;
}

/** One hit of the product search. */
export interface ProductHit {
  product_id: number;
  shop_id: number;
  lang_id: number;
  name: string;
}

/** GET .../search-product-descriptions: one page of hits and the number of all matches. */
export interface ProductSearchResult {
  items: ProductHit[];
  count: number;
}

/** One account as the administrators' endpoints show it. Times are RFC 3339, null when unset. */
export interface AdminUser {
  user_id: number;
  email: string;
  first_name: string;
  last_name: string;
  role: string;
  provider: string;
  lang: string;
  is_active: boolean;
  email_verified: boolean;
  /** Whether the account may work on the shop, as the server's guard decides it. */
  approved: boolean;
  approved_at: string | null;
  approved_by: number | null;
  last_login_at: string | null;
  created_at: string;
}

/** GET /api/v1/restricted/admin/users/list: one page of accounts and the number of all matches. */
export interface AdminUserPage {
  items: AdminUser[];
  count: number;
}

/** The states of a translation job. */
export type JobState = "queued" | "running" | "paused" | "cancelled" | "failed" | "done";

/** A job's items per state, counted from the items. */
export interface JobCounts {
  queued: number;
  running: number;
  done: number;
  failed: number;
  cancelled: number;
  total: number;
}

/** The reason one failed item gave. */
export interface JobItemError {
  product_id: number;
  target_lang_id: number;
  error: string;
}

/** A translation job as …/translation-jobs/job answers it (and every event of its stream).
 *  Times are RFC 3339, null while unset; the cost estimate is in US dollars, from the
 *  server's prices per million tokens. */
export interface TranslationJob {
  id: number;
  created_by: number;
  shop_id: number;
  source_lang_id: number;
  target_lang_ids: number[];
  fields: string[];
  mode: string;
  apply: string;
  state: JobState;
  counts: JobCounts;
  tokens_in: number;
  tokens_out: number;
  stop_reason: string | null;
  created_at: string | null;
  started_at: string | null;
  finished_at: string | null;
  errors: JobItemError[];
  cost_estimate_usd: number;
}

/** One page of jobs, newest first. */
export interface TranslationJobPage {
  items: TranslationJob[];
  count: number;
}

/** One item of a job: a product into one target language. */
export interface TranslationJobItem {
  id: number;
  product_id: number;
  target_lang_id: number;
  state: "queued" | "running" | "done" | "failed" | "cancelled";
  attempts: number;
  last_error: string | null;
}

export interface TranslationJobItemPage {
  items: TranslationJobItem[];
  count: number;
}

/** A machine translation of one field, waiting for review or reviewed. The flags compare with
 *  the rows as they are now: the source changed, or a person changed the target. */
export interface TranslationProposal {
  id: number;
  product_id: number;
  shop_id: number;
  lang_id: number;
  field: string;
  text: string;
  state: "pending" | "accepted" | "rejected";
  source_changed: boolean;
  target_changed: boolean;
  /** What the checks found without refusing the text (the glossary's terms it lacks). */
  checks: ProposalCheck[];
}

export interface TranslationProposalPage {
  items: TranslationProposal[];
  count: number;
}

/** What happened to one proposal of a review. */
export interface ReviewOutcome {
  id: number;
  result: "accepted" | "rejected" | "refused";
  code: string | null;
  error: string | null;
}

/** POST …/proposals/accept or …/reject. */
export interface ReviewAnswer {
  results: ReviewOutcome[];
  remaining?: number;
}
