import { DecodeError, type Decoder } from "./decode";
import { API } from "./paths";

/** A refused or failed API call: the HTTP status (0 when the server was not reached) and the
 *  text to show, which is the server's own translated `error` (or `message`) when it sent one;
 *  `body` is the refusal's JSON, for the members some refusals add (the field a text is too
 *  long for). */
export class ApiError extends Error {
  constructor(
    readonly status: number,
    message: string,
    readonly body?: unknown,
  ) {
    super(message);
    this.name = "ApiError";
  }
}

export type Query = Record<string, string | number | undefined>;

export interface RequestOptions {
  query?: Query;
  json?: unknown;
  signal?: AbortSignal;
  /** Further request headers, such as `If-Match`. */
  headers?: Record<string, string>;
  /** Called with the headers of the answer that resolves or rejects the request. */
  onHeaders?: (headers: Headers) => void;
  /** How the interface language goes to the server: as `lang_id` in the query (the default),
   *  or as `Accept-Language` for paths that read `lang_id` as a filter of their own. */
  language?: "query" | "header";
}

export interface ApiConfig {
  fetch: typeof fetch;
  /** The interface language's id, sent as `lang_id` so that the server answers in it. */
  langId: () => number | undefined;
  /** The interface language's code, for requests that name it by `Accept-Language`. */
  langCode?: () => string | undefined;
  /** Shown when the server cannot be reached or answers without a text. */
  fallbackText: (status: number) => string;
  /** Called once a 401 could not be cured by a refresh: the session is over. */
  onSessionEnded: () => void;
}

/** A request whose answer is checked by `decode` and given back as what it decodes to. */
export interface DecodedRequest<T> extends RequestOptions {
  decode: Decoder<T>;
}

/** Requests resolve with the decoded answer, or with the raw JSON when no decoder is given. */
export interface Api {
  get<T>(path: string, options: DecodedRequest<T>): Promise<T>;
  get(path: string, options?: RequestOptions): Promise<unknown>;
  post<T>(path: string, options: DecodedRequest<T>): Promise<T>;
  post(path: string, options?: RequestOptions): Promise<unknown>;
  put<T>(path: string, options: DecodedRequest<T>): Promise<T>;
  put(path: string, options?: RequestOptions): Promise<unknown>;
  delete<T>(path: string, options: DecodedRequest<T>): Promise<T>;
  delete(path: string, options?: RequestOptions): Promise<unknown>;
}

export const REFRESH_PATH = API.auth.refresh;

// A 401 from these means wrong credentials or a bad mailed token, not an expired session; a
// refresh would not help and would only hide the server's answer.
function endsNoSession(path: string): boolean {
  return path.startsWith(`${API.auth.prefix}/`) && path !== API.auth.me;
}

function url(path: string, query: Query | undefined, langId: number | undefined): string {
  const params = new URLSearchParams();
  for (const [key, value] of Object.entries(query ?? {})) {
    if (value !== undefined) params.set(key, String(value));
  }
  if (langId !== undefined && !params.has("lang_id")) params.set("lang_id", String(langId));
  const text = params.toString();
  return text ? `${path}?${text}` : path;
}

async function bodyOf(response: Response): Promise<unknown> {
  const text = await response.text();
  if (!text) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

function textOf(body: unknown): string | undefined {
  if (!body || typeof body !== "object") return undefined;
  const { error, message } = body as { error?: unknown; message?: unknown };
  if (typeof error === "string" && error) return error;
  if (typeof message === "string" && message) return message;
  return undefined;
}

/**
 * The client of the server's API. It sends the session cookies, and on a 401 it refreshes the
 * session once through POST /api/v1/public/auth/refresh and repeats the request; when that
 * does not help, the session has ended. Concurrent requests that meet a 401 share one refresh,
 * since a refresh token can be spent only once.
 */
export function createApi(config: ApiConfig): Api {
  let refreshing: Promise<boolean> | undefined;

  async function send(method: string, path: string, options: RequestOptions): Promise<Response> {
    const byHeader = options.language === "header";
    const code = byHeader ? config.langCode?.() : undefined;
    const init: RequestInit = {
      method,
      credentials: "same-origin",
      headers: {
        Accept: "application/json",
        ...(code ? { "Accept-Language": code } : {}),
        ...options.headers,
      },
      signal: options.signal,
    };
    if (options.json !== undefined) {
      init.headers = { ...init.headers, "Content-Type": "application/json" };
      init.body = JSON.stringify(options.json);
    }
    try {
      return await config.fetch(url(path, options.query, byHeader ? undefined : config.langId()), init);
    } catch (err) {
      if (err instanceof DOMException && err.name === "AbortError") throw err;
      throw new ApiError(0, config.fallbackText(0));
    }
  }

  function refresh(): Promise<boolean> {
    refreshing ??= send("POST", REFRESH_PATH, {})
      .then((r) => r.ok)
      .catch(() => false)
      .finally(() => {
        refreshing = undefined;
      });
    return refreshing;
  }

  async function request(
    method: string,
    path: string,
    options: RequestOptions & { decode?: Decoder<unknown> } = {},
  ): Promise<unknown> {
    let response = await send(method, path, options);
    if (response.status === 401 && !endsNoSession(path)) {
      if (await refresh()) response = await send(method, path, options);
      if (response.status === 401) {
        config.onSessionEnded();
        throw new ApiError(401, textOf(await bodyOf(response)) ?? config.fallbackText(401));
      }
    }
    options.onHeaders?.(response.headers);
    const body = await bodyOf(response);
    if (!response.ok) {
      throw new ApiError(response.status, textOf(body) ?? config.fallbackText(response.status), body);
    }
    if (!options.decode) return body;
    try {
      return options.decode(body);
    } catch (err) {
      if (!(err instanceof DecodeError)) throw err;
      // The server answered something this front end does not know: a fault to show, and to
      // say where for whoever looks at the console.
      console.error(`${method} ${path}: ${err.message}`);
      throw new ApiError(response.status, config.fallbackText(response.status));
    }
  }

  return {
    get: (path: string, options?: RequestOptions & { decode?: Decoder<unknown> }) =>
      request("GET", path, options),
    post: (path: string, options?: RequestOptions & { decode?: Decoder<unknown> }) =>
      request("POST", path, options),
    put: (path: string, options?: RequestOptions & { decode?: Decoder<unknown> }) =>
      request("PUT", path, options),
    delete: (path: string, options?: RequestOptions & { decode?: Decoder<unknown> }) =>
      request("DELETE", path, options),
  };
}
