/// <reference types="vite/client" />
// The decoders against answers recorded from the real server: answers/recorded.json keeps one
// of each call, tokens blanked and long lists cut. The browser tests write all they see with
// BREVANDO_API_ANSWERS=<folder>; the two answers they never meet (a password reset and a new
// confirmation mail asked for from the sign-in side) come from the account-recovery e2e tests.
// A server answer that changed shape fails here with the field that moved.
import { describe, expect, it } from "vitest";
import * as answers from "../src/answers";
import { statusPage } from "../src/catalogue_status";
import { arrayOf, DecodeError, type Decoder } from "../src/decode";
import * as glossary from "../src/glossary";
import { API } from "../src/paths";
import { fieldLimitsAnswer } from "../src/field_limits";
import recordedText from "./answers/recorded.json?raw";
import openApiText from "../../app/api/openapi.json?raw";

const recorded = JSON.parse(recordedText) as Record<string, unknown>;
const documented = (JSON.parse(openApiText) as { paths: Record<string, Record<string, unknown>> }).paths;

/** Each call of the front end and the decoder its answer goes through. */
const CALLS: [string, Decoder<unknown>][] = [
  [`GET ${API.settings}`, answers.settingsAnswer],
  [`GET ${API.langs}`, answers.envelope(arrayOf(answers.language))],
  [`GET ${API.translations}`, answers.envelope(answers.anyAnswer)],
  [`GET ${API.auth.me}`, answers.signedIn],
  [`POST ${API.auth.login}`, answers.authResponse],
  [`POST ${API.auth.completeRegistration}`, answers.authResponse],
  [`POST ${API.auth.register}`, answers.confirmation],
  [`POST ${API.auth.forgotPassword}`, answers.confirmation],
  [`POST ${API.auth.resetPassword}`, answers.confirmation],
  [`POST ${API.auth.resendVerification}`, answers.confirmation],
  [`POST ${API.auth.refresh}`, answers.authResponse],
  [`POST ${API.auth.logout}`, answers.maybeConfirmation],
  [`POST ${API.auth.logoutEverywhere}`, answers.maybeConfirmation],
  [`GET ${API.products.get}`, answers.productDescription],
  [`GET ${API.products.translate}`, answers.productDescription],
  [`GET ${API.products.search}`, answers.productSearchResult],
  [`GET ${API.products.catalogueStatus}`, statusPage],
  [`POST ${API.products.save}`, answers.confirmation],
  [`POST ${API.products.checkMarkup}`, answers.markupVerdict],
  [`GET ${API.products.fieldLimits}`, fieldLimitsAnswer],
  [`GET ${API.adminUsers.list}`, answers.adminUserPage],
  [`POST ${API.adminUsers.approve}`, answers.changedUser],
  [`POST ${API.adminUsers.deactivate}`, answers.changedUser],
  [`POST ${API.adminUsers.reactivate}`, answers.changedUser],
  [`POST ${API.adminUsers.setRole}`, answers.changedUser],
  [`POST ${API.adminUsers.resendVerification}`, answers.changedUser],
  [`POST ${API.jobs.list}`, answers.oneJob],
  [`GET ${API.jobs.list}`, answers.translationJobPage],
  [`GET ${API.jobs.job}`, answers.oneJob],
  [`GET ${API.jobs.items}`, answers.translationJobItemPage],
  [`GET ${API.jobs.proposals}`, answers.translationProposalPage],
  [`POST ${API.jobs.pause}`, answers.oneJob],
  [`POST ${API.jobs.resume}`, answers.oneJob],
  [`POST ${API.jobs.cancel}`, answers.oneJob],
  [`POST ${API.jobs.retryFailed}`, answers.oneJob],
  [`POST ${API.jobs.accept}`, answers.reviewAnswer],
  [`POST ${API.jobs.reject}`, answers.reviewAnswer],
  [`GET ${API.jobs.glossary}`, glossary.glossaryEntryPage],
  [`POST ${API.jobs.glossary}`, glossary.oneGlossaryEntry],
  [`PUT ${API.jobs.glossary}`, glossary.oneGlossaryEntry],
  [`DELETE ${API.jobs.glossary}`, glossary.deletedEntry],
];

// Followed by the browser itself: the sign-in with Google, and a job's event stream, which an
// EventSource reads (each event's data is the job, as GET …/job answers it).
const NOT_FETCHED: string[] = [API.auth.google, API.jobs.events];

/** Every path of the paths module (the prefix aside). */
function allPaths(tree: object): string[] {
  return Object.entries(tree).flatMap(([key, value]) =>
    typeof value === "string" ? (key === "prefix" ? [] : [value]) : allPaths(value as object),
  );
}

describe("the recorded answers", () => {
  it.each(CALLS)("%s decodes, keeping what the server sent", (call, decode) => {
    const answer = recorded[call];
    expect(answer, `no recorded answer of ${call}`).toBeDefined();
    const decoded = decode(answer);
    // What the decoder keeps is the server's, unchanged.
    expect(answer).toMatchObject(decoded as object);
  });

  it("cover every call, and only calls the server has", () => {
    const called = new Set(CALLS.map(([call]) => call));
    expect(Object.keys(recorded).filter((call) => !called.has(call))).toEqual([]);
    const calledPaths = new Set(CALLS.map(([call]) => call.split(" ")[1]));
    expect(allPaths(API).filter((p) => !NOT_FETCHED.includes(p) && !calledPaths.has(p))).toEqual([]);
  });

  it.each(allPaths(API))("%s is a route of the served API description", (path) => {
    expect(Object.keys(documented)).toContain(path);
  });
});

describe("answers of another shape", () => {
  const me = recorded[`GET ${API.auth.me}`] as { user: Record<string, unknown> };
  const page = recorded[`GET ${API.adminUsers.list}`] as { items: Record<string, unknown>[]; count: number };
  const { user_id: id, ...withoutId } = me.user;
  it.each([
    [
      "an id under another name",
      answers.signedIn,
      { user: { ...withoutId, id } },
      "user.user_id",
      "an integer",
    ],
    [
      "an id as text",
      answers.signedIn,
      { user: { ...me.user, user_id: String(id) } },
      "user.user_id",
      "an integer",
    ],
    ["no user at all", answers.signedIn, {}, "user", "an object"],
    ["a list that is no array", answers.adminUserPage, { ...page, items: {} }, "items", "an array"],
    [
      "null where a value is required",
      answers.adminUserPage,
      { ...page, items: [{ ...page.items[0], created_at: null }] },
      "items[0].created_at",
      "a string",
    ],
    [
      "the settings outside their envelope",
      answers.settingsAnswer,
      (recorded[`GET ${API.settings}`] as { items: unknown }).items,
      "items",
      "an object",
    ],
    ["a verdict without ok", answers.markupVerdict, { reason: "x" }, "ok", "true or false"],
    ["a refusal without its reason", answers.markupVerdict, { ok: false, error: "e" }, "reason", "a string"],
  ])("fail with the place: %s", (_, decode: Decoder<unknown>, answer, at, expected) => {
    expect(() => decode(answer)).toThrow(new DecodeError(at, expected));
    try {
      decode(answer);
    } catch (err) {
      expect(err).toMatchObject({ at, expected });
    }
  });

  it.each([
    // As the markup check answers a refusal (its reason, and the place when it has one).
    [
      {
        ok: false,
        error: "The text is not valid HTML.",
        reason: "<script> element",
        offset: 14,
        line: 2,
        column: 8,
      },
      {
        ok: false,
        error: "The text is not valid HTML.",
        reason: "<script> element",
        offset: 14,
        line: 2,
        column: 8,
      },
    ],
    [
      {
        ok: false,
        error: "The text is not valid HTML.",
        reason: "no element",
        offset: null,
        line: null,
        column: null,
      },
      {
        ok: false,
        error: "The text is not valid HTML.",
        reason: "no element",
        offset: null,
        line: null,
        column: null,
      },
    ],
    [{ ok: true, reason: "ignored" }, { ok: true }],
  ])("reads the verdict %j", (answer, verdict) => {
    expect(answers.markupVerdict(answer)).toEqual(verdict);
  });
});
