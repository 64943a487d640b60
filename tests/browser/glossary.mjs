// The glossary page and the glossary's verdicts in the review, in Debian's chromium driven by
// playwright-core from the front end's packages. Run by test_glossary_page.py, which starts
// the server (with its job workers), the database and the OpenAI stand-in, makes the account
// and the product's English texts in SQL and passes them in:
//   BREVANDO_URL    the server's address (also its APP_BASE_URL)
//   SCREENSHOT_DIR  where each page's screenshot goes
//   CHROMIUM        the browser to drive
//   EMAIL, PASSWORD an approved account
//   PRODUCT         the id of the product to translate into Polish (its name and description
//                   hold "mug" and "Brevando"; the stand-in keeps both in the name and gives
//                   the mug another word in the description)
//   SETTLED         the description the reviewer writes, which keeps both terms
//   JOURNEY_SECONDS the bound on the whole run
// Every step waits for what the page shows, never for a fixed time.
import path from "node:path";
import { answerDialogs, boundRun, finishRun, openBrowser, runScript, signIn, stepLog, widthShots } from "./browser.mjs";

const BASE = process.env.BREVANDO_URL;
const SHOTS = process.env.SCREENSHOT_DIR;
const PRODUCT = Number(process.env.PRODUCT);
const SETTLED = process.env.SETTLED;
const STEP_MS = 15_000;
const JOB_MS = 60_000;
const LAPTOP = { width: 1366, height: 768 };
const TABLET = { width: 768, height: 1024 };
const EN = 1;
const PL = 2;

boundRun(120);

const steps = stepLog();
const { log } = steps;

async function main() {
  const { browser, page, answers, pageErrors } = await openBrowser({ viewport: LAPTOP, stepMs: STEP_MS });
  // Each confirmation is answered as the step expects; any other dialog is a fault.
  const dialogs = answerDialogs(page, pageErrors);
  const screenshot = widthShots(page, {
    folder: SHOTS,
    prefix: "glossary",
    viewports: { laptop: LAPTOP, tablet: TABLET },
    // Nothing may be wider than the window: the page scrolls down, never sideways.
    async check(name, width) {
      const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
      if (overflow > 0) throw new Error(`${name} is ${overflow}px wider than the ${width} window`);
    },
  });
  const heading = (name) => page.getByRole("heading", { level: 1, name });
  const see = (text) => page.getByText(text, { exact: false }).first().waitFor();
  const row = (term) => page.locator("table.glossary tbody tr").filter({ has: page.getByRole("rowheader", { name: term, exact: true }) });

  log("signs in and opens the glossary from the navigation");
  await page.goto(`${BASE}/en/sign-in`);
  await signIn(page, process.env.EMAIL, process.env.PASSWORD);
  await heading("Product texts").waitFor();
  await page.getByRole("navigation", { name: "Main navigation" }).getByRole("link", { name: "Glossary" }).click();
  await heading("Glossary of the translations").waitFor();
  await page.getByRole("heading", { name: "Terms from English into Polski" }).waitFor();
  await see("No terms from English into Polski yet.");
  const term = page.getByLabel("Term", { exact: true });
  const translation = page.getByLabel("Required translation into Polski");
  const keep = page.getByLabel("Do not translate");
  const exactCase = page.getByLabel("Match the letter case exactly");
  const add = page.getByRole("button", { name: "Add the term" });

  log("an empty term is refused beside the term, by the server's own words");
  await add.click();
  const termError = page.locator(".field.invalid .field-error", { hasText: "The glossary term must have 1 to 200 characters" });
  await termError.waitFor();
  if ((await term.getAttribute("aria-invalid")) !== "true") throw new Error("the refused term is not marked invalid");
  if (!(await term.evaluate((el) => el === document.activeElement))) throw new Error("the refused term has no focus");

  log("adds terms with the keyboard: a translated one, one kept as it is, and a third");
  await term.fill("mug");
  if (await termError.isVisible()) throw new Error("the term's error stays while it is typed over");
  await page.keyboard.press("Tab");
  if (!(await translation.evaluate((el) => el === document.activeElement))) throw new Error("Tab does not lead to the translation");
  await page.keyboard.type("kubek");
  await page.keyboard.press("Enter");
  await see("The term “mug” was added.");
  await row("mug").getByRole("cell", { name: "kubek", exact: true }).waitFor();
  await row("mug").getByText("Any letter case").waitFor();
  // Adding gives the form back, empty, for the next term.
  if ((await term.inputValue()) !== "" || !(await term.evaluate((el) => el === document.activeElement)))
    throw new Error("the form is not ready for the next term");

  await term.fill("Brevando");
  await keep.focus();
  await page.keyboard.press("Space");
  if (!(await translation.isDisabled())) throw new Error("a term kept as it is still asks for a translation");
  await exactCase.check();
  await add.click();
  await see("The term “Brevando” was added.");
  await row("Brevando").getByText("Not translated: stays as it is").waitFor();
  await row("Brevando").getByText("Exact letter case").waitFor();

  log("a term the pair has already, in another letter case, is refused beside the term");
  await term.fill("MUG");
  await translation.fill("kubek");
  await add.click();
  await page.locator(".field.invalid .field-error", { hasText: "The glossary already has this term" }).waitFor();
  await term.fill("teapot");
  await translation.fill("");
  await add.click();
  await page.locator(".field.invalid .field-error", { hasText: "Give the term a translation" }).waitFor();
  if ((await translation.getAttribute("aria-invalid")) !== "true") throw new Error("the refused translation is not marked invalid");
  await translation.fill("czajnik");
  await add.click();
  await see("The term “teapot” was added.");
  await screenshot("terms");

  log("edits a term, then deletes it after a confirmation");
  await page.getByRole("button", { name: "Edit “teapot”" }).click();
  await page.getByRole("heading", { name: "Edit the term “teapot”" }).waitFor();
  if (!(await term.evaluate((el) => el === document.activeElement))) throw new Error("editing does not lead to the term");
  if ((await translation.inputValue()) !== "czajnik") throw new Error("the edited term's translation is not in the form");
  await translation.fill("czajniczek");
  await exactCase.check();
  await screenshot("editing");
  await page.getByRole("button", { name: "Save the term" }).click();
  await see("The term “teapot” was saved.");
  await row("teapot").getByRole("cell", { name: "czajniczek", exact: true }).waitFor();
  await row("teapot").getByText("Exact letter case").waitFor();
  await page.getByRole("heading", { name: "Add a term" }).waitFor();
  dialogs.expect("Delete the term “teapot”", { accept: false });
  await page.getByRole("button", { name: "Delete “teapot”" }).click();
  if (dialogs.pending()) throw new Error("deleting asked nothing");
  if (!(await row("teapot").count())) throw new Error("a declined deletion deleted the term");
  dialogs.expect("Delete the term “teapot”", { accept: true });
  await page.getByRole("button", { name: "Delete “teapot”" }).click();
  await see("The term “teapot” was deleted.");
  await row("teapot").waitFor({ state: "detached" });
  await see("Terms 1–2 of 2");

  log("finds terms by a part of them, in any letter case");
  const searchBox = page.getByLabel("Terms containing");
  await searchBox.fill("BRE");
  await searchBox.press("Enter");
  await see("Terms 1–1 of 1");
  if ((await page.locator("table.glossary tbody tr").count()) !== 1 || !(await row("Brevando").count()))
    throw new Error("the search does not find Brevando alone");
  await searchBox.fill("zzz");
  await page.getByRole("button", { name: "Show the terms" }).click();
  await see("No term contains “zzz”.");
  await searchBox.fill("");

  log("the other direction of the pair has a glossary of its own");
  await page.getByLabel("From", { exact: true }).selectOption(String(PL));
  await page.getByLabel("Into", { exact: true }).selectOption(String(EN));
  await page.getByRole("button", { name: "Show the terms" }).click();
  await page.getByRole("heading", { name: "Terms from Polski into English" }).waitFor();
  await see("No terms from Polski into English yet.");
  if (!new URL(page.url()).search.includes("from=2&to=1")) throw new Error(`the address does not name the pair: ${page.url()}`);

  log("a job in review mode translates the product into Polish");
  const created = await page.evaluate(
    async ({ product, pl }) => {
      const r = await fetch("/api/v1/restricted/translation-jobs", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({
          shop_id: 1,
          source_lang_id: 1,
          target_lang_ids: [pl],
          product_ids: [product],
          fields: ["name", "description"],
          mode: "fill-empty",
          apply: "review",
        }),
      });
      return { status: r.status, body: await r.json() };
    },
    { product: PRODUCT, pl: PL },
  );
  if (created.status !== 201) throw new Error(`the job was refused: ${JSON.stringify(created)}`);
  await page.goto(`${BASE}/en/jobs/${created.body.job.id}`);
  await page.locator('[data-state="done"]').waitFor({ timeout: JOB_MS });
  await page.getByRole("link", { name: "Review the proposals" }).click();
  await heading(/Review of job #\d+/).waitFor();

  log("the review flags the description that lacks a term, and shows the name clean");
  const name = page.locator('.review-entry[data-field="name"]');
  const description = page.locator('.review-entry[data-field="description"]');
  await description.waitFor();
  const problems = (entry) => entry.locator(".review-checks li.problem").allTextContents();
  const flag = description.locator(".glossary-flag");
  await flag.waitFor();
  if (!(await description.evaluate((el) => el.classList.contains("flagged")))) throw new Error("the description is not flagged");
  const found = await problems(description);
  if (found.length !== 1 || !found[0].includes("“mug”") || !found[0].includes("“kubek”"))
    throw new Error(`the description's problems are not the missing mug alone: ${found}`);
  await description.locator('.review-checks li.passed[data-check="tags"]', { hasText: "Tags: passed" }).waitFor();
  await description.locator('.review-checks li.passed[data-check="length"]', { hasText: "Length: passed" }).waitFor();
  if ((await problems(name)).length) throw new Error(`the name has problems: ${await problems(name)}`);
  await name.locator('.review-checks li.passed[data-check="glossary"]', { hasText: "no term of the glossary is missing" }).waitFor();
  if (await name.evaluate((el) => el.classList.contains("flagged"))) throw new Error("the clean name is flagged");
  if (await name.locator(".glossary-flag").isVisible()) throw new Error("the clean name shows the glossary's flag");
  await screenshot("review-flagged");

  log("accepting everything names the flagged field first; declined, nothing is taken");
  dialogs.expect("The glossary flags 1 of the fields shown.", { accept: false });
  await page.getByRole("button", { name: "Accept all of the job" }).click();
  if (dialogs.pending()) throw new Error("accepting all asked nothing");
  if ((await page.locator(".review-entry").count()) !== 2) throw new Error("a declined acceptance took proposals");

  log("an edit that gives the term settles the flag; the description is accepted, the name rejected");
  await description.getByRole("textbox").fill(SETTLED);
  await flag.waitFor({ state: "hidden" });
  await description.locator('.review-checks li.passed[data-check="glossary"]', { hasText: "settled by your edit" }).waitFor();
  if (await description.evaluate((el) => el.classList.contains("flagged"))) throw new Error("the settled description stays flagged");
  await description.getByRole("button", { name: "Accept", exact: true }).click();
  await see("1 accepted.");
  await name.getByRole("button", { name: "Reject", exact: true }).click();
  await see("No proposal of this job waits for review.");

  await finishRun({ browser, answers, pageErrors }, "glossary journey complete");
}

runScript(main, { steps, screenshot: path.join(SHOTS, "glossary-failure.png") });
