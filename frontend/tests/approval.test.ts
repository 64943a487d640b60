import { describe, expect, it } from "vitest";
import { ApiError } from "../src/api";
import { notApprovedText, waitsForApproval } from "../src/approval";

const WAITING = "Twoje konto czeka na zatwierdzenie przez administratora.";

describe("waiting for approval", () => {
  it("finds the server's text of one language in the translations answer", () => {
    const items = { 2: { Backend: { error: { err_account_not_approved: WAITING, err_forbidden: "x" } } } };
    expect(notApprovedText(items, 2)).toBe(WAITING);
    expect(notApprovedText(items, 1)).toBeUndefined();
    expect(
      notApprovedText({ 2: { Backend: { error: { err_account_not_approved: "" } } } }, 2),
    ).toBeUndefined();
    expect(notApprovedText(undefined, 2)).toBeUndefined();
    expect(notApprovedText({ 2: "text" }, 2)).toBeUndefined();
  });

  it.each<[string, unknown, string | undefined, boolean]>([
    ["the server's text with 403", new ApiError(403, WAITING), WAITING, true],
    [
      "the key, which the server sends without texts",
      new ApiError(403, "error.err_account_not_approved"),
      undefined,
      true,
    ],
    [
      "the key also when the text is known",
      new ApiError(403, "error.err_account_not_approved"),
      WAITING,
      true,
    ],
    ["a switched-off account", new ApiError(403, "user account is inactive"), WAITING, false],
    ["an administrators' refusal", new ApiError(403, "Only administrators may do this."), WAITING, false],
    ["any 403 while the text is unknown", new ApiError(403, WAITING), undefined, false],
    ["the text with another status", new ApiError(400, WAITING), WAITING, false],
    ["no refusal of the server", new Error(WAITING), WAITING, false],
  ])("%s", (_name, err, text, expected) => {
    expect(waitsForApproval(err, text)).toBe(expected);
  });
});
