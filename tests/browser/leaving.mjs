// The ways of leaving the product editor with unsaved work, in Debian's chromium, driven by
// playwright-core. Run by test_leaving_unsaved_work.py, which passes:
//   BREVANDO_URL    the server's address (also its APP_BASE_URL)
//   EDITOR_EMAIL    an approved account's address, PASSWORD its password
//   SCREENSHOT_DIR  where the screenshots go
//   CHROMIUM        the browser to drive
//   JOURNEY_SECONDS the bound on the whole run
// Every step waits for what the page shows, never for a fixed time.
import path from "node:path";
import { answerDialogs, boundRun, finishRun, openBrowser, runScript, signIn, stepLog } from "./browser.mjs";

const BASE = process.env.BREVANDO_URL;
const SHOTS = process.env.SCREENSHOT_DIR;
const EMAIL = process.env.EDITOR_EMAIL;
const PASSWORD = process.env.PASSWORD;
const STEP_MS = 15_000;
const LEAVE = "You have unsaved changes. Leave this page and lose them?";

boundRun(120);

const steps = stepLog();
const { log } = steps;

/** Waits until `condition` holds, at most one step's time. */
async function until(condition, what) {
  const deadline = Date.now() + STEP_MS;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error(what);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

async function main() {
  const { browser, context, page, answers, pageErrors } = await openBrowser({
    viewport: { width: 1366, height: 900 },
    stepMs: STEP_MS,
  });
  // Each dialog is answered as the case says; one that no case awaits is a fault.
  const dialogs = answerDialogs(page, pageErrors);
  const heading = (name) => page.getByRole("heading", { level: 1, name });
  const nameField = () => page.getByLabel("Name", { exact: true });

  /** Signs in once the sign-in page shows. */
  async function signInHere() {
    await heading("Sign in").waitFor();
    await signIn(page, EMAIL, PASSWORD);
  }

  async function openEditor() {
    await page.goto(`${BASE}/en/products?shop=1&lang=1`);
    await page.getByRole("link", { name: "Edit texts of Bamboo Cutting Board" }).click();
    await heading("Texts of Bamboo Cutting Board").waitFor();
  }

  log("signs in");
  await page.goto(`${BASE}/en/sign-in`);
  await signInHere();
  await heading("Product texts").waitFor();

  // How each way of leaving is taken.
  const ways = {
    "a header link": () => page.getByRole("navigation", { name: "Main navigation" }).getByRole("link", { name: "Products" }).click(),
    "the browser's Back": () => page.goBack({ waitUntil: "commit" }).catch(() => {}),
    "the language switch": () => page.locator("#lang-switch").selectOption({ label: "Polski" }),
  };
  for (const [way, leave] of Object.entries(ways)) {
    log(`with an unsaved edit, ${way} asks first; declined, the page and the edit stay`);
    await openEditor();
    const editorUrl = page.url();
    await nameField().fill(`Edited before ${way}`);
    dialogs.expect(LEAVE, { accept: false, exact: true, once: false });
    await leave();
    await until(() => !dialogs.pending(), `${way} left without asking`);
    await heading("Texts of Bamboo Cutting Board").waitFor();
    if (page.url() !== editorUrl) throw new Error(`${way} moved to ${page.url()}`);
    if ((await nameField().inputValue()) !== `Edited before ${way}`) throw new Error(`${way} lost the edit`);

    log(`accepted, ${way} leaves`);
    dialogs.expect(LEAVE, { accept: true, exact: true, once: false });
    await leave();
    await until(() => !dialogs.pending(), `${way} left without asking`);
    await page.waitForURL((url) => url.toString() !== editorUrl);
    dialogs.none();
  }

  log("a finished translation's proposals wait on the server: leaving does not ask, and they show again");
  await openEditor();
  await page.getByRole("button", { name: "Translate", exact: true }).click();
  await page.getByRole("heading", { name: /Review the translation/ }).waitFor();
  // Any dialog now is unexpected, and fails the run.
  dialogs.none();
  await page.getByRole("navigation", { name: "Main navigation" }).getByRole("link", { name: "Products" }).click();
  await heading("Product texts").waitFor();
  await page.goBack();
  await heading("Texts of Bamboo Cutting Board").waitFor();
  await page.getByRole("heading", { name: /Review the translation/ }).waitFor();
  await page.screenshot({ path: path.join(SHOTS, "editor-review-kept.png") });
  await page.getByRole("navigation", { name: "Main navigation" }).getByRole("link", { name: "Products" }).click();
  await heading("Product texts").waitFor();

  log("a save after the session ended keeps the edit as a draft across sign-in and reload");
  await openEditor();
  await nameField().fill("Kept through the sign-in");
  await context.clearCookies();
  await page.getByRole("button", { name: "Save changes" }).click();
  await heading("Sign in").waitFor();
  const flash = page.locator(".flash");
  await flash.waitFor();
  if (!(await flash.evaluate((el) => el.classList.contains("warning")))) throw new Error("the session-ended message is not a warning");
  await page.screenshot({ path: path.join(SHOTS, "editor-session-ended.png") });
  await signInHere();
  await heading("Texts of Bamboo Cutting Board").waitFor();
  await page.getByRole("button", { name: "Restore the edits" }).waitFor();
  await page.reload();
  await heading("Texts of Bamboo Cutting Board").waitFor();
  await page.getByRole("button", { name: "Restore the edits" }).click();
  if ((await nameField().inputValue()) !== "Kept through the sign-in") throw new Error("the draft did not come back");
  // Saved with the keyboard from the field.
  await nameField().focus();
  await page.keyboard.press("Control+s");
  await page.getByText("The fields have been updated.").waitFor();
  await page.reload();
  await heading("Texts of Kept through the sign-in").waitFor();
  if (await page.getByRole("button", { name: "Restore the edits" }).count()) throw new Error("the saved draft is offered again");

  log("a colleague saves meanwhile: the save is refused and shows their text beside mine");
  const colleague = await page.request.post(
    `${BASE}/api/v1/restricted/product-description/save-product-description?productID=3&productShopID=1&productLangID=1`,
    { data: { meta_title: "Changed by a colleague" } });
  if (colleague.status() !== 200) throw new Error(`the colleague's save answered ${colleague.status()}`);
  await page.getByLabel("Meta title", { exact: true }).fill("My meta title");
  await page.getByRole("button", { name: "Save changes" }).click();
  await page.getByText("Someone else changed these texts", { exact: false }).waitFor();
  await page.locator(".conflict pre", { hasText: "Changed by a colleague" }).waitFor();
  if ((await page.getByLabel("Meta title", { exact: true }).inputValue()) !== "My meta title") throw new Error("the refusal lost my text");
  await page.screenshot({ path: path.join(SHOTS, "editor-conflict.png"), fullPage: true });
  // After a save the page reads the row again for its new version; the session must end only
  // after that read, or the read (not the typing below) meets the ended session.
  const reread = page.waitForResponse(
    (r) => r.url().includes("/get-product-description") && r.request().method() === "GET");
  await page.getByRole("button", { name: "Save changes" }).click();
  await page.getByText("The fields have been updated.").waitFor();
  await reread;
  await page.waitForLoadState("networkidle");

  log("the session ends under the live markup check while typing: the edit is kept as a draft too");
  await context.clearCookies();
  await page.getByRole("textbox", { name: "Usage", exact: true }).click();
  await page.keyboard.press("Control+End");
  // One input, so that the check cannot end the session halfway through the words.
  await page.keyboard.insertText(" Typed as the session ended.");
  await heading("Sign in").waitFor();
  await signInHere();
  await page.getByRole("button", { name: "Restore the edits" }).click();
  await page.getByRole("textbox", { name: "Usage", exact: true }).getByText("Typed as the session ended.").waitFor();
  await page.getByRole("button", { name: "Discard changes" }).click();
  await page.reload();
  await heading("Texts of Kept through the sign-in").waitFor();
  if (await page.getByRole("button", { name: "Restore the edits" }).count()) throw new Error("the discarded draft is offered again");

  await finishRun({ browser, answers, pageErrors });
}

runScript(main, { steps, screenshot: path.join(SHOTS, "leaving-failure.png") });
