// The product editor's counters and limits, a language without texts, and the editor's
// translation as a job of one product, in Debian's chromium driven by playwright-core. Run by
// test_product_editor.py, which starts the server (with its job workers), the database and the
// OpenAI stand-in, makes the account in SQL and passes them in:
//   BREVANDO_URL     the server's address (also its APP_BASE_URL)
//   SCREENSHOT_DIR   where each page's screenshot goes
//   CHROMIUM         the browser to drive
//   EMAIL, PASSWORD  an approved account
//   LIMITED          "<id>|<English name>" of the product whose name is made too long
//   EMPTY            "<id>|<English name>" of a product without Polish texts, started empty
//   EMPTY_NAME       the Polish name saved into it
//   FROM_ENGLISH     "<id>|<English name>" of a product without Polish texts, translated
//   JOB              "<id>|<English name>" of a product translated into Polish from its editor
//   HELD             "<id>|<English name>" of a product whose translation OpenAI never answers
//   JOURNEY_SECONDS  the bound on the whole run
// Every step waits for what the page shows, never for a fixed time.
import path from "node:path";
import { answerDialogs, boundRun, finishRun, openBrowser, runScript, signIn, stepLog, widthShots } from "./browser.mjs";

const BASE = process.env.BREVANDO_URL;
const SHOTS = process.env.SCREENSHOT_DIR;
const product = (name) => {
  const [id, english] = process.env[name].split("|");
  return { id, english };
};
const LIMITED = product("LIMITED");
const EMPTY = product("EMPTY");
const FROM_ENGLISH = product("FROM_ENGLISH");
const JOB = product("JOB");
const HELD = product("HELD");
const EMPTY_NAME = process.env.EMPTY_NAME;
const STEP_MS = 15_000;
// A job's item is worked off in the background; the editor waits this long for it.
const JOB_MS = 60_000;
const LAPTOP = { width: 1366, height: 768 };
const TABLET = { width: 768, height: 1024 };

boundRun(150);

const steps = stepLog();
const { log } = steps;

async function main() {
  const { browser, page, answers, pageErrors } = await openBrowser({ viewport: LAPTOP, stepMs: STEP_MS });
  // Nothing here leaves unsaved work behind: any dialog is a fault.
  answerDialogs(page, pageErrors);
  const screenshot = widthShots(page, { folder: SHOTS, prefix: "editor", viewports: { laptop: LAPTOP, tablet: TABLET } });
  const heading = (name) => page.getByRole("heading", { level: 1, name });
  const see = (text) => page.getByText(text, { exact: false }).first().waitFor();
  const editorOf = (p, lang, extra = "") => `${BASE}/en/products/${p.id}?shop=1&lang=${lang}${extra}`;
  const fieldRow = (label) => page.locator(".field", { has: page.getByLabel(label, { exact: true }) });

  log("signs in");
  await page.goto(`${BASE}/en/sign-in`);
  await signIn(page, process.env.EMAIL, process.env.PASSWORD);
  await heading("Product texts").waitFor();

  log("every text field counts against its limit");
  await page.goto(editorOf(LIMITED, 1));
  await heading(`Texts of ${LIMITED.english}`).waitFor();
  const nameCounter = fieldRow("Name").locator(".counter");
  await nameCounter.getByText(`${[...LIMITED.english].length} / 128 characters`).waitFor();
  await fieldRow("Meta description").locator(".counter").getByText("/ 512 characters").waitFor();
  // The markup fields count the bytes of their HTML, which they say.
  const usageCounter = page.locator(".html-field", { has: page.getByRole("toolbar", { name: "Formatting of Usage" }) })
    .locator(".counter");
  await usageCounter.getByText("/ 65535 bytes of HTML, tags included").waitFor();
  // The counter is read with the field.
  const described = await page.getByLabel("Name", { exact: true }).getAttribute("aria-describedby");
  const counterId = await nameCounter.getAttribute("id");
  if (!described?.split(" ").includes(counterId)) throw new Error(`the name is described by "${described}" only`);

  log("an over-long name shows over its limit, and the save's refusal stands beside it");
  await page.getByLabel("Meta title", { exact: true }).fill("Meta title kept through the refusal");
  const tooLong = `${"Ż".repeat(120)} ${"🧦".repeat(8)}`;
  await page.getByLabel("Name", { exact: true }).fill(tooLong);
  await nameCounter.getByText("129 / 128 characters – 1 over the limit").waitFor();
  if (!(await nameCounter.getAttribute("class")).includes("over")) throw new Error("the counter does not show over");
  await page.getByRole("button", { name: "Save changes" }).click();
  const refusal = fieldRow("Name").locator(".field-error");
  await refusal.getByText("The text of name is too long: 129 characters, where the field holds at most 128.").waitFor();
  if ((await page.getByLabel("Name", { exact: true }).getAttribute("aria-invalid")) !== "true") {
    throw new Error("the refused name is not marked invalid");
  }
  // Nothing of the form is lost.
  if ((await page.getByLabel("Name", { exact: true }).inputValue()) !== tooLong) throw new Error("the name was lost");
  if ((await page.getByLabel("Meta title", { exact: true }).inputValue()) !== "Meta title kept through the refusal") {
    throw new Error("the meta title was lost");
  }
  await screenshot("name-too-long");
  await page.getByRole("button", { name: "Discard changes" }).click();
  await see("The changes were discarded.");

  log("a product without Polish texts, opened in Polish from its English texts, offers both ways");
  await page.goto(editorOf(EMPTY, 1));
  await heading(`Texts of ${EMPTY.english}`).waitFor();
  await page.locator(".row-languages").getByRole("link", { name: "Polski" }).click();
  await heading("No texts in Polski yet").waitFor();
  const translateFrom = page.getByRole("button", { name: "Translate from English" });
  await translateFrom.waitFor();
  await screenshot("no-polish-texts");
  if (await page.getByText("These product texts cannot be shown").count()) throw new Error("the page shows an error");

  log("starts empty: the ordinary editor, whose save makes the Polish row");
  await page.getByRole("button", { name: "Start empty" }).click();
  await heading(`Texts of ${EMPTY.english}`).waitFor();
  if ((await page.getByLabel("Name", { exact: true }).inputValue()) !== "") throw new Error("the name is not empty");
  await fieldRow("Name").locator(".counter").getByText("0 / 128 characters").waitFor();
  await page.getByLabel("Name", { exact: true }).fill(EMPTY_NAME);
  await page.getByRole("button", { name: "Save changes" }).click();
  await see("The fields have been updated.");
  await heading(`Texts of ${EMPTY_NAME}`).waitFor();
  await page.reload();
  await heading(`Texts of ${EMPTY_NAME}`).waitFor();

  log("another product without Polish texts is translated from English and reviewed");
  await page.goto(editorOf(FROM_ENGLISH, 2));
  await heading("No texts in Polski yet").waitFor();
  await page.getByRole("button", { name: "Translate from English" }).click();
  await page.getByRole("heading", { level: 3, name: "Review the translation into Polski" }).waitFor({ timeout: JOB_MS });
  const nameReview = page.locator(".review-field[data-field='name']");
  // The target has no text yet: its side says so, and the source is there for reference.
  await nameReview.locator(".side.now em", { hasText: "empty" }).waitFor();
  await nameReview.locator(".side.proposal ins", { hasText: FROM_ENGLISH.english }).waitFor();
  await nameReview.locator(".reference", { hasText: FROM_ENGLISH.english }).waitFor();
  await page.getByLabel("Accept the translation of Meta title").uncheck();
  await screenshot("translated-from-english");
  await page.getByRole("button", { name: "Save accepted texts into Polski" }).click();
  // Accepted, the row exists: the page is the editor of the Polish texts.
  await heading(`Texts of [pl] ${FROM_ENGLISH.english}`).waitFor();
  if ((await page.getByLabel("Meta title", { exact: true }).inputValue()) !== "") {
    throw new Error("the rejected meta title was saved");
  }

  log("the editor's Translate runs as a job that goes on while the page is left");
  await page.goto(editorOf(JOB, 1));
  await heading(`Texts of ${JOB.english}`).waitFor();
  await page.getByLabel("Translate into").selectOption({ label: "Polski" });
  await page.getByRole("button", { name: "Translate", exact: true }).click();
  await see("Translating into Polski as job #");
  await page.getByRole("link", { name: /^Translation job #\d+$/ }).waitFor();
  await screenshot("translation-job-running");
  await page.getByRole("navigation", { name: "Main navigation" }).getByRole("link", { name: "Products" }).click();
  await heading("Product texts").waitFor();
  await page.goBack();
  await heading(`Texts of ${JOB.english}`).waitFor();
  // Back on the product, the job shows again, and its proposals once it is done.
  await page.getByRole("heading", { level: 3, name: "Review the translation into Polski" }).waitFor({ timeout: JOB_MS });
  await page.getByRole("button", { name: "Reject all" }).click();
  await page.getByLabel("Accept the translation of Name").check();
  await screenshot("translation-job-review");
  await page.getByRole("button", { name: "Save accepted texts into Polski" }).click();
  await see("The accepted texts are saved in Polski.");
  await page.locator(".review-field[data-field='name'].accepted").waitFor();
  await page.locator(".review-field[data-field='meta_title'].rejected").waitFor();
  await page.getByRole("link", { name: "Open the texts in Polski" }).click();
  await heading(`Texts of [pl] ${JOB.english}`).waitFor();

  log("a translation that does not come is cancelled");
  await page.goto(editorOf(HELD, 1));
  await heading(`Texts of ${HELD.english}`).waitFor();
  await page.getByRole("button", { name: "Translate", exact: true }).click();
  await see("Translating into Polski as job #");
  await page.getByRole("button", { name: "Cancel", exact: true }).click();
  await see("The translation was cancelled.");
  // Cancelled, it is not shown again.
  await page.reload();
  await heading(`Texts of ${HELD.english}`).waitFor();
  if (await page.getByText("Translating into Polski as job #").count()) throw new Error("the cancelled job shows again");

  await finishRun({ browser, answers, pageErrors }, "editor journey complete");
}

runScript(main, { steps, screenshot: path.join(SHOTS, "editor-failure.png") });
