// The administrators' users page in Debian's chromium, driven by playwright-core from the front
// end's packages. Run by test_admin_users_page.py, which starts the server, the database and the
// mail catcher, makes the accounts in SQL and passes them in:
//   BREVANDO_URL    the server's address (also its APP_BASE_URL)
//   MAIL_DIR        the folder where the mail catcher keeps every mail as a file
//   SCREENSHOT_DIR  where each page's screenshot goes
//   CHROMIUM        the browser to drive
//   ADMIN_EMAIL, WAITING_EMAIL, UNCONFIRMED_EMAIL, PASSWORD
//                   an administrator, an account waiting for approval and one whose address is
//                   not confirmed, all with the same password
//   JOURNEY_SECONDS the bound on the whole run
// Every step waits for what the page shows, never for a fixed time.
import { readdir, readFile } from "node:fs/promises";
import path from "node:path";
import { answerDialogs, boundRun, finishRun, openBrowser, runScript, signIn, stepLog } from "./browser.mjs";

const BASE = process.env.BREVANDO_URL;
const MAIL_DIR = process.env.MAIL_DIR;
const SHOTS = process.env.SCREENSHOT_DIR;
const ADMIN = process.env.ADMIN_EMAIL;
const WAITING = process.env.WAITING_EMAIL;
const UNCONFIRMED = process.env.UNCONFIRMED_EMAIL;
const PASSWORD = process.env.PASSWORD;
const STEP_MS = 15_000;

boundRun(120);

const steps = stepLog();
const { log } = steps;

/** Whether a mail to `to` with a link to `route` has arrived, waiting for it a while. */
async function mailArrived(to, route) {
  const deadline = Date.now() + STEP_MS;
  while (Date.now() < deadline) {
    for (const name of (await readdir(MAIL_DIR)).filter((n) => n.endsWith(".eml"))) {
      const mail = (await readFile(path.join(MAIL_DIR, name), "utf8")).replace(/\r\n(?=<)/g, "");
      if (mail.includes(`To: ${to}`) && mail.includes(`/${route}?token=`)) return true;
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return false;
}

async function main() {
  const { browser, page, answers, pageErrors } = await openBrowser({
    viewport: { width: 1366, height: 900 },
    stepMs: STEP_MS,
  });
  // Each confirmation is answered as `answer` says, once; any other dialog is a fault.
  const dialogs = answerDialogs(page, pageErrors);
  const confirmNext = (text, accept) => dialogs.expect(text, { accept });

  let shot = 0;
  async function screenshot(name) {
    shot += 1;
    await page.screenshot({ path: path.join(SHOTS, `admin-${String(shot).padStart(2, "0")}-${name}.png`), fullPage: true });
  }
  const heading = (name) => page.getByRole("heading", { level: 1, name });
  const status = (text) => page.getByText(text, { exact: false }).first().waitFor();
  const signInAs = (email) => signIn(page, email, PASSWORD);
  const rowOf = (email) => page.getByRole("row").filter({ hasText: email });

  log("an account waiting for approval sees so on the product page, and no users page");
  await page.goto(`${BASE}/en/sign-in`);
  await signInAs(WAITING);
  await heading("Product texts").waitFor();
  await status("Your account is waiting for approval");
  if (await page.getByRole("button", { name: "Search" }).isVisible()) throw new Error("the product search is offered");
  if (await page.getByRole("link", { name: "Users" }).count()) throw new Error("a user is shown the users page");
  await screenshot("waiting-for-approval");
  await page.getByRole("button", { name: "Sign out", exact: true }).click();
  await heading("Sign in").waitFor();

  log("the address of the administrator notice leads through sign-in to the users page");
  await page.goto(`${BASE}/admin/users`);
  await heading("Sign in").waitFor();
  if (!page.url().startsWith(`${BASE}/en/sign-in?next=`)) throw new Error(`not sent to sign-in: ${page.url()}`);
  await signInAs(ADMIN);
  await heading("Users").waitFor();
  if (new URL(page.url()).pathname !== "/en/admin/users") throw new Error(`not on the users page: ${page.url()}`);
  await page.getByRole("link", { name: "Users" }).waitFor();
  // The administrator's own row offers neither a deactivation nor a role change.
  await rowOf(ADMIN).getByText("(you)").waitFor();
  if (await rowOf(ADMIN).getByRole("button").count()) throw new Error("one's own account offers actions");
  await screenshot("users");

  log("finds the waiting account and approves it");
  await page.getByLabel("Name or email address contains").fill(WAITING.split("@")[0]);
  await page.getByRole("button", { name: "Search accounts" }).click();
  await status("Accounts 1–1 of 1");
  await rowOf(WAITING).getByText("Waiting for approval").waitFor();
  await page.getByRole("button", { name: `Approve for ${WAITING}` }).click();
  await status(`${WAITING} is approved.`);
  await rowOf(WAITING).getByText("Approved", { exact: true }).waitFor();

  log("a declined confirmation changes nothing; an accepted one deactivates");
  confirmNext(`Deactivate ${WAITING}?`, false);
  await page.getByRole("button", { name: `Deactivate for ${WAITING}` }).click();
  await rowOf(WAITING).getByText("Active", { exact: true }).waitFor();
  if (dialogs.pending()) throw new Error("no confirmation was asked");
  confirmNext(`Deactivate ${WAITING}?`, true);
  await page.getByRole("button", { name: `Deactivate for ${WAITING}` }).click();
  await status(`${WAITING} is deactivated and signed out everywhere.`);
  await rowOf(WAITING).getByText("Deactivated").waitFor();
  await screenshot("deactivated");
  await page.getByRole("button", { name: `Reactivate for ${WAITING}` }).click();
  await status(`${WAITING} is active again.`);

  log("makes the account an administrator and takes the role back");
  confirmNext(`Make ${WAITING} an administrator?`, true);
  await page.getByRole("button", { name: `Make administrator for ${WAITING}` }).click();
  await rowOf(WAITING).getByText("Administrator role", { exact: true }).waitFor();
  confirmNext(`Remove the administrator role from ${WAITING}?`, true);
  await page.getByRole("button", { name: `Remove administrator role for ${WAITING}` }).click();
  await status(`${WAITING} is no longer an administrator.`);

  log("mails a new confirmation link to an unconfirmed account");
  await page.getByLabel("Name or email address contains").fill(UNCONFIRMED);
  await page.getByRole("button", { name: "Search accounts" }).click();
  await rowOf(UNCONFIRMED).getByText("Email not confirmed").waitFor();
  await page.getByRole("button", { name: `Resend confirmation email for ${UNCONFIRMED}` }).click();
  await status(`A new confirmation link has been sent to ${UNCONFIRMED}.`);
  if (!(await mailArrived(UNCONFIRMED, "verify-email"))) throw new Error("no confirmation mail arrived");
  await screenshot("resent");

  log("signs out everywhere");
  await page.getByRole("button", { name: "Sign out everywhere" }).click();
  await heading("Sign in").waitFor();
  await status("You have been signed out on every device.");
  await page.goto(`${BASE}/en/admin/users`);
  await heading("Sign in").waitFor();

  await finishRun({ browser, answers, pageErrors }, "users page complete");
}

runScript(main, { steps, screenshot: path.join(SHOTS, "admin-failure.png") });
