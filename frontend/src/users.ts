import type { AdminUser } from "./types";
import { API } from "./paths";

/** What an administrator can do with one account on the users page. */
export type UserAction =
  "approve" | "deactivate" | "reactivate" | "make-admin" | "remove-admin" | "resend-verification";

/** The actions an account offers, in the order the page shows them. An administrator cannot
 *  deactivate their own account or change their own role (the server refuses it too). */
export function actionsFor(user: AdminUser, selfId: number | undefined): UserAction[] {
  const self = user.user_id === selfId;
  const actions: UserAction[] = [];
  if (!user.approved) actions.push("approve");
  if (!user.is_active) actions.push("reactivate");
  else if (!self) actions.push("deactivate");
  if (!self) actions.push(user.role === "admin" ? "remove-admin" : "make-admin");
  if (!user.email_verified && user.provider === "local") actions.push("resend-verification");
  return actions;
}

/** Actions that ask before they are sent. */
export function needsConfirmation(action: UserAction): boolean {
  return action === "deactivate" || action === "make-admin" || action === "remove-admin";
}

/** The request that carries out an action on the account with id `userId`. */
export function requestFor(
  action: UserAction,
  userId: number,
): { path: string; query: { userID: number }; json?: { role: string } } {
  const query = { userID: userId };
  switch (action) {
    case "make-admin":
      return { path: API.adminUsers.setRole, query, json: { role: "admin" } };
    case "remove-admin":
      return { path: API.adminUsers.setRole, query, json: { role: "user" } };
    case "approve":
      return { path: API.adminUsers.approve, query };
    case "deactivate":
      return { path: API.adminUsers.deactivate, query };
    case "reactivate":
      return { path: API.adminUsers.reactivate, query };
    case "resend-verification":
      return { path: API.adminUsers.resendVerification, query };
  }
}

/** One state of an account as a badge: its text key and whether it asks for attention. */
export interface Badge {
  key: string;
  attention: boolean;
}

/** The badges of an account's state: address, approval, activity and, for administrators, role. */
export function badgesOf(user: AdminUser): Badge[] {
  const badges: Badge[] = [
    user.email_verified
      ? { key: "admin.badge_verified", attention: false }
      : { key: "admin.badge_unverified", attention: true },
    user.approved
      ? { key: "admin.badge_approved", attention: false }
      : { key: "admin.badge_waiting", attention: true },
    user.is_active
      ? { key: "admin.badge_active", attention: false }
      : { key: "admin.badge_inactive", attention: true },
  ];
  if (user.role === "admin") badges.push({ key: "admin.badge_admin", attention: false });
  return badges;
}

/** A time of the server (RFC 3339) as a date and time in `locale`; undefined for none or one
 *  that cannot be read. */
export function formatWhen(iso: string | null, locale: string): string | undefined {
  if (!iso) return undefined;
  const when = new Date(iso);
  if (Number.isNaN(when.getTime())) return undefined;
  try {
    return new Intl.DateTimeFormat(locale, { dateStyle: "medium", timeStyle: "short" }).format(when);
  } catch {
    return when.toISOString();
  }
}
