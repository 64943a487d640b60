import { describe, expect, it } from "vitest";
import type { AdminUser } from "../src/types";
import {
  actionsFor,
  badgesOf,
  formatWhen,
  needsConfirmation,
  requestFor,
  type UserAction,
} from "../src/users";

function user(changes: Partial<AdminUser> = {}): AdminUser {
  return {
    user_id: 5,
    email: "anna@example.test",
    first_name: "Anna",
    last_name: "Nowak",
    role: "user",
    provider: "local",
    lang: "en",
    is_active: true,
    email_verified: true,
    approved: true,
    approved_at: "2026-01-02T03:04:05+01:00",
    approved_by: 1,
    last_login_at: null,
    created_at: "2026-01-01T10:00:00Z",
    ...changes,
  };
}

describe("the actions of an account", () => {
  it.each<[string, Partial<AdminUser>, number, UserAction[]]>([
    ["an approved, active user", {}, 1, ["deactivate", "make-admin"]],
    ["a user waiting for approval", { approved: false }, 1, ["approve", "deactivate", "make-admin"]],
    ["a deactivated user", { is_active: false }, 1, ["reactivate", "make-admin"]],
    [
      "an unconfirmed address",
      { email_verified: false, approved: false },
      1,
      ["approve", "deactivate", "make-admin", "resend-verification"],
    ],
    [
      "an unconfirmed Google account",
      { email_verified: false, provider: "google" },
      1,
      ["deactivate", "make-admin"],
    ],
    ["another administrator", { role: "admin" }, 1, ["deactivate", "remove-admin"]],
    // The page never offers what the server refuses: switching oneself off or changing one's role.
    ["oneself", { user_id: 1, role: "admin" }, 1, []],
  ])("%s", (_name, changes, selfId, expected) => {
    expect(actionsFor(user(changes), selfId)).toEqual(expected);
  });

  it("asks before a deactivation and a role change only", () => {
    const asking = (
      [
        "approve",
        "deactivate",
        "reactivate",
        "make-admin",
        "remove-admin",
        "resend-verification",
      ] as UserAction[]
    ).filter(needsConfirmation);
    expect(asking).toEqual(["deactivate", "make-admin", "remove-admin"]);
  });

  it.each<[UserAction, string, { role: string } | undefined]>([
    ["approve", "/api/v1/restricted/admin/users/approve", undefined],
    ["deactivate", "/api/v1/restricted/admin/users/deactivate", undefined],
    ["reactivate", "/api/v1/restricted/admin/users/reactivate", undefined],
    ["make-admin", "/api/v1/restricted/admin/users/set-role", { role: "admin" }],
    ["remove-admin", "/api/v1/restricted/admin/users/set-role", { role: "user" }],
    ["resend-verification", "/api/v1/restricted/admin/users/resend-verification", undefined],
  ])("%s goes to the server as its endpoint", (action, path, json) => {
    expect(requestFor(action, 42)).toEqual({ path, query: { userID: 42 }, ...(json ? { json } : {}) });
  });
});

describe("the state of an account", () => {
  it("marks what needs attention", () => {
    expect(badgesOf(user())).toEqual([
      { key: "admin.badge_verified", attention: false },
      { key: "admin.badge_approved", attention: false },
      { key: "admin.badge_active", attention: false },
    ]);
    expect(
      badgesOf(user({ email_verified: false, approved: false, is_active: false, role: "admin" })),
    ).toEqual([
      { key: "admin.badge_unverified", attention: true },
      { key: "admin.badge_waiting", attention: true },
      { key: "admin.badge_inactive", attention: true },
      { key: "admin.badge_admin", attention: false },
    ]);
  });

  it("shows times in the interface language, and nothing for none", () => {
    expect(formatWhen(null, "en-US")).toBeUndefined();
    expect(formatWhen("not a time", "en-US")).toBeUndefined();
    const shown = formatWhen("2026-03-14T09:26:53.5+01:00", "pl-PL");
    expect(shown).toMatch(/2026/);
    expect(shown).toBe(
      new Intl.DateTimeFormat("pl-PL", { dateStyle: "medium", timeStyle: "short" }).format(
        new Date("2026-03-14T08:26:53.5Z"),
      ),
    );
  });
});
