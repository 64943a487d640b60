import { describe, expect, it, vi } from "vitest";
import { ApiError, createApi, REFRESH_PATH } from "../src/api";
import { object, string } from "../src/decode";

type Answer = { status: number; body?: unknown };

/** A fetch that answers each path from its own queue and records every call. */
function fakeServer(answers: Record<string, Answer[]>) {
  const calls: { method: string; url: string; body?: string }[] = [];
  const fetch = vi.fn((input: string, init?: RequestInit) => {
    const url = input;
    calls.push({ method: init?.method ?? "GET", url, body: init?.body as string | undefined });
    const path = url.split("?")[0];
    const queue = answers[path];
    if (!queue || queue.length === 0) throw new Error(`unexpected call ${url}`);
    const { status, body } = queue.shift() as Answer;
    return Promise.resolve(new Response(body === undefined ? "" : JSON.stringify(body), { status }));
  });
  return { fetch: fetch as unknown as typeof globalThis.fetch, calls };
}

function client(answers: Record<string, Answer[]>) {
  const server = fakeServer(answers);
  const ended = vi.fn();
  const api = createApi({
    fetch: server.fetch,
    langId: () => 2,
    fallbackText: (status) => `fallback ${status}`,
    onSessionEnded: ended,
  });
  return { api, calls: server.calls, ended };
}

const ME = "/api/v1/public/auth/me";
const GET = "/api/v1/restricted/product-description/get-product-description";
const LOGIN = "/api/v1/public/auth/login";

describe("api client", () => {
  it("sends the language and the query, and JSON bodies", async () => {
    const { api, calls } = client({ [GET]: [{ status: 200, body: { ok: 1 } }] });
    expect(await api.post(GET, { query: { productID: 5, skip: undefined }, json: { name: "x" } })).toEqual({
      ok: 1,
    });
    expect(calls).toEqual([{ method: "POST", url: `${GET}?productID=5&lang_id=2`, body: '{"name":"x"}' }]);
  });

  it("names the language by header where the query's lang_id is the path's own filter", async () => {
    const server = fakeServer({
      [GET]: [
        { status: 200, body: {} },
        { status: 200, body: {} },
      ],
    });
    const seen: (string | null)[] = [];
    const fetch = ((input: string, init?: RequestInit) => {
      seen.push(new Headers(init?.headers).get("Accept-Language"));
      return server.fetch(input, init);
    }) as typeof globalThis.fetch;
    const api = createApi({
      fetch,
      langId: () => 2,
      langCode: () => "pl",
      fallbackText: () => "",
      onSessionEnded: () => {},
    });
    await api.get(GET, { query: { id: 7 }, language: "header" });
    await api.get(GET, { query: { id: 7, lang_id: 3 }, language: "header" });
    expect(server.calls.map((c) => c.url)).toEqual([`${GET}?id=7`, `${GET}?id=7&lang_id=3`]);
    expect(seen).toEqual(["pl", "pl"]);
  });

  it("gives back the decoded answer, and refuses one of another shape with the fallback text", async () => {
    const decode = object<{ name: string }>({ name: string });
    const { api } = client({
      [GET]: [
        { status: 200, body: { name: "Mug", extra: 1 } },
        { status: 200, body: { title: "Mug" } },
      ],
    });
    expect(await api.get(GET, { decode })).toEqual({ name: "Mug" });
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    await expect(api.get(GET, { decode })).rejects.toMatchObject({ status: 200, message: "fallback 200" });
    expect(errors).toHaveBeenCalledWith(`GET ${GET}: name: expected a string`);
    errors.mockRestore();
  });

  it("refreshes once on a 401 and repeats the request", async () => {
    const { api, calls, ended } = client({
      [GET]: [
        { status: 401, body: { error: "invalid or expired token" } },
        { status: 200, body: { name: "Mug" } },
      ],
      [REFRESH_PATH]: [{ status: 200, body: {} }],
    });
    expect(await api.get(GET)).toEqual({ name: "Mug" });
    expect(calls.map((c) => `${c.method} ${c.url.split("?")[0]}`)).toEqual([
      `GET ${GET}`,
      `POST ${REFRESH_PATH}`,
      `GET ${GET}`,
    ]);
    expect(ended).not.toHaveBeenCalled();
  });

  it("sends a replacement and a removal with their own method, refreshed on a 401 like the rest", async () => {
    const { api, calls } = client({
      [GET]: [
        { status: 401 },
        { status: 200, body: { entry: 1 } },
        { status: 404, body: { error: "glossary entry not found" } },
      ],
      [REFRESH_PATH]: [{ status: 200 }],
    });
    expect(await api.put(GET, { query: { id: 4 }, json: { term: "mug" } })).toEqual({ entry: 1 });
    const err = await api.delete(GET, { query: { id: 4 } }).catch((e: unknown) => e);
    expect(err).toEqual(new ApiError(404, "glossary entry not found", { error: "glossary entry not found" }));
    expect(calls.map((c) => `${c.method} ${c.url} ${c.body ?? ""}`.trim())).toEqual([
      `PUT ${GET}?id=4&lang_id=2 {"term":"mug"}`,
      `POST ${REFRESH_PATH}?lang_id=2`,
      `PUT ${GET}?id=4&lang_id=2 {"term":"mug"}`,
      `DELETE ${GET}?id=4&lang_id=2`,
    ]);
  });

  it.each<[string, Record<string, Answer[]>]>([
    [
      "the refresh is refused",
      {
        [GET]: [{ status: 401 }],
        [REFRESH_PATH]: [{ status: 401, body: { error: "The token is invalid." } }],
      },
    ],
    [
      "the repeated request is refused again",
      {
        [GET]: [{ status: 401 }, { status: 401, body: { error: "user not found" } }],
        [REFRESH_PATH]: [{ status: 200 }],
      },
    ],
  ])("ends the session when %s, without a second refresh", async (_name, answers) => {
    const { api, calls, ended } = client(answers);
    const err = await api.get(GET).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(ApiError);
    expect((err as ApiError).status).toBe(401);
    expect(ended).toHaveBeenCalledOnce();
    expect(calls.filter((c) => c.url.startsWith(REFRESH_PATH))).toHaveLength(1);
  });

  it("shares one refresh between requests that meet a 401 together", async () => {
    const { api, calls } = client({
      [GET]: [{ status: 401 }, { status: 401 }, { status: 200, body: 1 }, { status: 200, body: 2 }],
      [REFRESH_PATH]: [{ status: 200 }],
    });
    expect(await Promise.all([api.get(GET), api.get(GET)])).toEqual([1, 2]);
    expect(calls.filter((c) => c.url.startsWith(REFRESH_PATH))).toHaveLength(1);
  });

  it("refreshes for the me endpoint but not for a refused sign-in", async () => {
    const { api, calls, ended } = client({
      [LOGIN]: [{ status: 401, body: { error: "Nieprawidłowy adres e-mail lub hasło." } }],
      [ME]: [{ status: 401 }, { status: 200, body: { user: { id: 1 } } }],
      [REFRESH_PATH]: [{ status: 200 }],
    });
    await expect(api.post(LOGIN, { json: {} })).rejects.toThrow("Nieprawidłowy adres e-mail lub hasło.");
    expect(calls).toHaveLength(1);
    expect(await api.get(ME)).toEqual({ user: { id: 1 } });
    expect(ended).not.toHaveBeenCalled();
  });

  it.each<[string, Answer, number, string]>([
    [
      "the server's error text",
      { status: 400, body: { error: "The text is not valid HTML." } },
      400,
      "The text is not valid HTML.",
    ],
    [
      "an envelope's message",
      { status: 400, body: { message: "Translations could not be loaded" } },
      400,
      "Translations could not be loaded",
    ],
    ["the fallback without a text", { status: 503, body: "<html>" }, 503, "fallback 503"],
  ])("a refusal carries %s", async (_name, answer, status, text) => {
    const { api } = client({ [GET]: [answer] });
    await expect(api.get(GET)).rejects.toMatchObject({ status, message: text });
  });

  it("gives a throttled sign-in the server's text, without a refresh or an ended session", async () => {
    const text = "Zbyt wiele nieudanych prób logowania. Odczekaj chwilę i spróbuj ponownie.";
    const { api, calls, ended } = client({ [LOGIN]: [{ status: 429, body: { error: text } }] });
    await expect(api.post(LOGIN, { json: {} })).rejects.toMatchObject({ status: 429, message: text });
    expect(calls).toHaveLength(1);
    expect(ended).not.toHaveBeenCalled();
  });

  it("reports an unreachable server with status 0", async () => {
    const api = createApi({
      fetch: () => Promise.reject(new TypeError("Failed to fetch")),
      langId: () => undefined,
      fallbackText: (status) => `fallback ${status}`,
      onSessionEnded: () => {},
    });
    await expect(api.get(GET)).rejects.toMatchObject({ status: 0, message: "fallback 0" });
  });
});
