import { ApiError } from "../api";
import type { Context, Page } from "../context";
import { parseRoute, type Route } from "../routes";
import { h } from "../ui/dom";
import { busy, input, outcome, type Field } from "../ui/form";
import { API } from "../paths";
import { authResponse, confirmation } from "../answers";

type RouteOf<N extends Route["name"]> = Extract<Route, { name: N }>;

function heading(text: string): HTMLHeadingElement {
  return h("h1", { tabindex: "-1" }, text);
}

function card(...children: (Node | null)[]): HTMLElement {
  return h("section", { class: "card narrow" }, ...children);
}

function errorText(ctx: Context, err: unknown): string {
  return err instanceof ApiError ? err.message : ctx.t("common.unexpected_error");
}

/** The password rule of the installation, or none when its pattern cannot be used here. */
function passwordRule(ctx: Context): RegExp | undefined {
  try {
    return new RegExp(ctx.settings.app.password_regex);
  } catch {
    return undefined;
  }
}

/** Checks the fields in order, shows each field's problem, and focuses the first bad one. */
function validate(checks: [Field<HTMLElement>, string | undefined][]): boolean {
  let first: Field<HTMLElement> | undefined;
  for (const [f, problem] of checks) {
    f.setError(problem);
    if (problem && !first) first = f;
  }
  first?.control.focus();
  return !first;
}

function newPasswordFields(ctx: Context): {
  password: Field<HTMLInputElement>;
  confirm: Field<HTMLInputElement>;
  checks(): [Field<HTMLElement>, string | undefined][];
} {
  const rule = passwordRule(ctx);
  const password = input({
    label: ctx.t("auth.password"),
    type: "password",
    autocomplete: "new-password",
    required: true,
    hint: ctx.t("auth.password_rule"),
  });
  const confirm = input({
    label: ctx.t("auth.confirm_password"),
    type: "password",
    autocomplete: "new-password",
    required: true,
  });
  return {
    password,
    confirm,
    checks: () => [
      [
        password,
        !password.control.value
          ? ctx.t("auth.password_required")
          : rule && !rule.test(password.control.value)
            ? ctx.t("auth.password_too_weak")
            : undefined,
      ],
      [
        confirm,
        confirm.control.value !== password.control.value ? ctx.t("auth.passwords_differ") : undefined,
      ],
    ],
  };
}

function googleButton(ctx: Context): HTMLElement | null {
  if (!ctx.settings.features.oauth_google) return null;
  // A full page load: the server answers with a redirect to Google, and Google's answer comes
  // back to the server, which then sends the browser to /{lang}.
  return h(
    "div",
    { class: "alt-sign-in" },
    h("p", { class: "or" }, ctx.t("auth.or")),
    h(
      "a",
      { class: "button secondary google", href: `${API.auth.google}?lang_id=${ctx.lang.id}` },
      ctx.t("auth.sign_in_google"),
    ),
  );
}

/** Sign-in with e-mail address and password. */
export function signInPage(ctx: Context, route: RouteOf<"sign-in">): Page {
  const lang = ctx.lang.iso_code;
  const email = input({
    label: ctx.t("auth.email"),
    type: "email",
    autocomplete: "username",
    required: true,
  });
  const password = input({
    label: ctx.t("auth.password"),
    type: "password",
    autocomplete: "current-password",
    required: true,
  });
  const result = outcome();
  const form: HTMLFormElement = h(
    "form",
    {
      novalidate: true,
      onsubmit: async (event: SubmitEvent) => {
        event.preventDefault();
        result.clear();
        if (
          !validate([
            [email, email.control.value.trim() ? undefined : ctx.t("auth.email_required")],
            [password, password.control.value ? undefined : ctx.t("auth.password_required")],
          ])
        )
          return;
        try {
          const answer = await busy(form, () =>
            ctx.api.post(API.auth.login, {
              decode: authResponse,
              json: { email: email.control.value.trim(), password: password.control.value },
            }),
          );
          ctx.setUser(answer.user);
          const next = route.next ? new URL(route.next, location.origin) : undefined;
          ctx.navigate(next ? parseRoute(next.pathname, next.search) : { name: "home", lang }, {
            replace: true,
          });
        } catch (err) {
          if (!ctx.isCurrent()) return;
          result.error(errorText(ctx, err));
          password.control.focus();
        }
      },
    },
    email.row,
    password.row,
    result.element,
    h("div", { class: "actions" }, h("button", { type: "submit" }, ctx.t("auth.sign_in"))),
  );
  return {
    title: ctx.t("auth.sign_in_title"),
    body: card(
      heading(ctx.t("auth.sign_in_title")),
      form,
      googleButton(ctx),
      h(
        "ul",
        { class: "links" },
        h("li", null, ctx.link({ name: "forgot-password", lang }, ctx.t("auth.forgot_link"))),
        h("li", null, ctx.link({ name: "sign-up", lang }, ctx.t("auth.sign_up_link"))),
        h("li", null, ctx.link({ name: "resend-verification", lang }, ctx.t("auth.resend_link"))),
      ),
    ),
  };
}

/** Sign-up: the account is made, then confirmed through the mailed link. */
export function signUpPage(ctx: Context): Page {
  const lang = ctx.lang.iso_code;
  const first = input({ label: ctx.t("auth.first_name"), autocomplete: "given-name", required: true });
  const last = input({ label: ctx.t("auth.last_name"), autocomplete: "family-name", required: true });
  const email = input({ label: ctx.t("auth.email"), type: "email", autocomplete: "email", required: true });
  const passwords = newPasswordFields(ctx);
  const result = outcome();
  const section = card(heading(ctx.t("auth.sign_up_title")));
  const form: HTMLFormElement = h(
    "form",
    {
      novalidate: true,
      onsubmit: async (event: SubmitEvent) => {
        event.preventDefault();
        result.clear();
        if (
          !validate([
            [first, first.control.value.trim() ? undefined : ctx.t("auth.first_name_required")],
            [last, last.control.value.trim() ? undefined : ctx.t("auth.last_name_required")],
            [
              email,
              /^[^\s@]+@[^\s@]+$/.test(email.control.value.trim()) ? undefined : ctx.t("auth.email_invalid"),
            ],
            ...passwords.checks(),
          ])
        )
          return;
        try {
          const answer = await busy(form, () =>
            ctx.api.post(API.auth.register, {
              decode: confirmation,
              json: {
                first_name: first.control.value.trim(),
                last_name: last.control.value.trim(),
                email: email.control.value.trim(),
                password: passwords.password.control.value,
                confirm_password: passwords.confirm.control.value,
                lang,
              },
            }),
          );
          if (!ctx.isCurrent()) return;
          const done = h(
            "div",
            { class: "outcome success", role: "status", tabindex: "-1" },
            h("p", null, answer.message),
            h("p", null, ctx.t("auth.check_inbox", { email: email.control.value.trim() })),
          );
          form.replaceWith(done);
          done.focus();
        } catch (err) {
          if (!ctx.isCurrent()) return;
          result.error(errorText(ctx, err));
        }
      },
    },
    h("div", { class: "two-columns" }, first.row, last.row),
    email.row,
    passwords.password.row,
    passwords.confirm.row,
    result.element,
    h("div", { class: "actions" }, h("button", { type: "submit" }, ctx.t("auth.sign_up"))),
  );
  section.append(
    form,
    googleButton(ctx) ?? "",
    h(
      "p",
      { class: "links" },
      ctx.t("auth.have_account"),
      " ",
      ctx.link({ name: "sign-in", lang }, ctx.t("auth.sign_in")),
    ),
  );
  return { title: ctx.t("auth.sign_up_title"), body: section };
}

/** The page the verification mail links to: completes the sign-up and signs the user in. */
export function verifyEmailPage(ctx: Context, route: RouteOf<"verify-email">): Page {
  const lang = ctx.lang.iso_code;
  const status = h("p", { class: "outcome", role: "status" }, ctx.t("auth.verifying"));
  const section = card(heading(ctx.t("auth.verify_title")), status);
  if (!route.token) {
    status.className = "outcome error";
    status.textContent = ctx.t("auth.link_without_token");
  } else {
    void (async () => {
      try {
        const answer = await ctx.api.post(API.auth.completeRegistration, {
          decode: authResponse,
          json: { token: route.token },
        });
        if (!ctx.isCurrent()) return;
        ctx.setUser(answer.user);
        ctx.flash(ctx.t("auth.verified_welcome"));
        ctx.navigate({ name: "home", lang }, { replace: true });
      } catch (err) {
        if (!ctx.isCurrent()) return;
        status.className = "outcome error";
        status.setAttribute("role", "alert");
        status.textContent = errorText(ctx, err);
        section.append(
          h("p", { class: "links" }, ctx.link({ name: "sign-in", lang }, ctx.t("auth.to_sign_in"))),
        );
      }
    })();
  }
  return { title: ctx.t("auth.verify_title"), body: section };
}

/** What sets one address-only request page apart from the other. */
interface AddressRequest {
  titleKey: string;
  introKey: string;
  buttonKey: string;
  path: string;
  /** The success text, from the server's confirmation. */
  success: (message: string) => string;
}

/** A page that posts one address and says what the server confirmed. */
function addressRequestPage(ctx: Context, request: AddressRequest): Page {
  const lang = ctx.lang.iso_code;
  const email = input({ label: ctx.t("auth.email"), type: "email", autocomplete: "email", required: true });
  const result = outcome();
  const form: HTMLFormElement = h(
    "form",
    {
      novalidate: true,
      onsubmit: async (event: SubmitEvent) => {
        event.preventDefault();
        result.clear();
        if (!validate([[email, email.control.value.trim() ? undefined : ctx.t("auth.email_required")]]))
          return;
        try {
          const answer = await busy(form, () =>
            ctx.api.post(request.path, {
              decode: confirmation,
              json: { email: email.control.value.trim() },
            }),
          );
          if (ctx.isCurrent()) result.success(request.success(answer.message));
        } catch (err) {
          if (ctx.isCurrent()) result.error(errorText(ctx, err));
        }
      },
    },
    h("p", null, ctx.t(request.introKey)),
    email.row,
    result.element,
    h("div", { class: "actions" }, h("button", { type: "submit" }, ctx.t(request.buttonKey))),
  );
  return {
    title: ctx.t(request.titleKey),
    body: card(
      heading(ctx.t(request.titleKey)),
      form,
      h("p", { class: "links" }, ctx.link({ name: "sign-in", lang }, ctx.t("auth.to_sign_in"))),
    ),
  };
}

/** Asks for a password-reset mail. */
export function forgotPasswordPage(ctx: Context): Page {
  return addressRequestPage(ctx, {
    titleKey: "auth.forgot_title",
    introKey: "auth.forgot_intro",
    buttonKey: "auth.send_reset_link",
    path: API.auth.forgotPassword,
    // The server answers alike whether or not the address has an account, and a mail may
    // still fail on its way: the page says only what is true in every case.
    success: () => ctx.t("auth.forgot_asked"),
  });
}

/** Asks for a new verification mail; the server answers alike for every address. */
export function resendVerificationPage(ctx: Context): Page {
  return addressRequestPage(ctx, {
    titleKey: "auth.resend_title",
    introKey: "auth.resend_intro",
    buttonKey: "auth.resend_button",
    path: API.auth.resendVerification,
    success: (message) => message,
  });
}

/** The page the reset mail links to: sets a new password. */
export function resetPasswordPage(ctx: Context, route: RouteOf<"reset-password">): Page {
  const lang = ctx.lang.iso_code;
  const passwords = newPasswordFields(ctx);
  const result = outcome();
  const section = card(heading(ctx.t("auth.reset_title")));
  if (!route.token) {
    result.error(ctx.t("auth.link_without_token"));
    section.append(
      result.element,
      h("p", { class: "links" }, ctx.link({ name: "forgot-password", lang }, ctx.t("auth.forgot_link"))),
    );
    return { title: ctx.t("auth.reset_title"), body: section };
  }
  const form: HTMLFormElement = h(
    "form",
    {
      novalidate: true,
      onsubmit: async (event: SubmitEvent) => {
        event.preventDefault();
        result.clear();
        if (!validate(passwords.checks())) return;
        try {
          const answer = await busy(form, () =>
            ctx.api.post(API.auth.resetPassword, {
              decode: confirmation,
              json: { token: route.token, password: passwords.password.control.value },
            }),
          );
          if (!ctx.isCurrent()) return;
          const done = h("div", { class: "outcome success", role: "status", tabindex: "-1" }, answer.message);
          form.replaceWith(done);
          done.focus();
        } catch (err) {
          if (ctx.isCurrent()) result.error(errorText(ctx, err));
        }
      },
    },
    passwords.password.row,
    passwords.confirm.row,
    result.element,
    h("div", { class: "actions" }, h("button", { type: "submit" }, ctx.t("auth.set_password"))),
  );
  section.append(
    form,
    h("p", { class: "links" }, ctx.link({ name: "sign-in", lang }, ctx.t("auth.to_sign_in"))),
  );
  return { title: ctx.t("auth.reset_title"), body: section };
}
