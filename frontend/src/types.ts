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
