// Translating a selection of the product list in the background and reviewing the proposals,
// in Debian's chromium driven by playwright-core from the front end's packages. Run by
// test_translation_jobs_page.py, which starts the server (with its job workers), the database
// and the OpenAI stand-in, makes the account in SQL and passes them in:
//   BREVANDO_URL    the server's address (also its APP_BASE_URL)
//   SCREENSHOT_DIR  where each page's screenshot goes
//   CHROMIUM        the browser to drive
//   EMAIL, PASSWORD an approved account
//   PRODUCTS        the names of the English products to translate, joined by "|"
//   EDITED_NAME     the text the reviewer writes over the first product's proposed name
//   CONTROLLED      the names of two products for a second job, joined by "|": the first's
//                   request is never answered, the second's is refused with FAILURE
//   FAILURE         the reason the failing item gives
//   CHANGED         a product's name and one of its fields, joined by "|", whose Polish text
//                   a person saves once the first job is done
//   JOURNEY_SECONDS the bound on the whole run
// Every step waits for what the page shows, never for a fixed time.
import path from "node:path";
import { answerDialogs, boundRun, finishRun, openBrowser, runScript, signIn, stepLog, widthShots } from "./browser.mjs";

const BASE = process.env.BREVANDO_URL;
const SHOTS = process.env.SCREENSHOT_DIR;
const PRODUCTS = process.env.PRODUCTS.split("|");
const EDITED_NAME = process.env.EDITED_NAME;
const CONTROLLED = process.env.CONTROLLED.split("|");
const FAILURE = process.env.FAILURE;
const [CHANGED_PRODUCT, CHANGED_FIELD] = process.env.CHANGED.split("|");
const STEP_MS = 15_000;
// A job's items are worked off in the background; the job page waits this long for them.
const JOB_MS = 60_000;
const LAPTOP = { width: 1280, height: 900 };
const TABLET = { width: 768, height: 1024 };

boundRun(150);

const steps = stepLog();
const { log } = steps;

async function main() {
  const { browser, page, answers, pageErrors } = await openBrowser({ viewport: LAPTOP, stepMs: STEP_MS });
  // Each confirmation is accepted once it is expected; any other dialog is a fault.
  const dialogs = answerDialogs(page, pageErrors);
  const screenshot = widthShots(page, { folder: SHOTS, prefix: "jobs", viewports: { laptop: LAPTOP, tablet: TABLET } });
  const heading = (name) => page.getByRole("heading", { level: 1, name });
  const see = (text) => page.getByText(text, { exact: false }).first().waitFor();

  log("signs in and lists the English products");
  await page.goto(`${BASE}/en/sign-in`);
  await signIn(page, process.env.EMAIL, process.env.PASSWORD);
  await heading("Product texts").waitFor();
  await page.goto(`${BASE}/en/products?shop=1&lang=1`);
  await see("Products 1–");

  log("selects the products, then the whole page and back");
  const translate = page.getByRole("button", { name: "Translate…" });
  if (!(await translate.isDisabled())) throw new Error("Translate… is offered with nothing selected");
  const pageBox = page.getByLabel("Select all on this page");
  await pageBox.check();
  await see(`${await page.locator("table.hits tbody tr").count()} selected`);
  await pageBox.uncheck();
  await see("0 selected");
  for (const name of PRODUCTS) await page.getByLabel(`Select ${name}`, { exact: true }).check();
  await see(`${PRODUCTS.length} selected`);
  await screenshot("selection");

  log("the dialog refuses a job without fields beside them, then creates it");
  await translate.click();
  const dialog = page.getByRole("dialog");
  await dialog.getByRole("heading", { name: "Translate the selected products" }).waitFor();
  const polish = dialog.getByLabel("Polski", { exact: true });
  if (!(await polish.isChecked())) throw new Error("the only other language is not chosen");
  if (!(await dialog.getByLabel("Fill empty fields only").isChecked())) throw new Error("fill empty is not the default");
  if (!(await dialog.getByLabel("Keep them for review (recommended)").isChecked())) throw new Error("review is not the default");
  for (const box of await dialog.locator(".fields input").all()) await box.uncheck();
  await dialog.getByRole("button", { name: "Start translating" }).click();
  await dialog.getByText("Choose at least one field.").waitFor();
  for (const box of await dialog.locator(".fields input").all()) await box.check();
  await dialog.getByLabel("Overwrite every chosen field").check();
  await dialog.getByText("Overwriting replaces texts").waitFor();
  await dialog.getByLabel("Fill empty fields only").check();
  if (await dialog.getByText("Overwriting replaces texts").isVisible()) throw new Error("the warning stays");
  await screenshot("dialog");
  await dialog.getByRole("button", { name: "Start translating" }).click();

  log("the job page follows the job's event stream until it is done");
  const streams = [];
  page.on("request", (request) => {
    if (new URL(request.url()).pathname.endsWith("/translation-jobs/events")) streams.push(request.url());
  });
  await heading(/Translation job #\d+/).waitFor();
  await page.locator('[data-state="queued"], [data-state="running"]').waitFor();
  const jobUrl = page.url();
  await page.locator('[data-state="done"]').waitFor({ timeout: JOB_MS });
  await page.locator('[data-count="done"] td', { hasText: String(PRODUCTS.length) }).waitFor();
  await see(`${PRODUCTS.length} of ${PRODUCTS.length} items`);
  if (streams.length === 0) throw new Error("the job page did not open the event stream");
  // A finished job offers no pause, resume or cancel.
  for (const name of ["Pause", "Resume", "Cancel the job"]) {
    if (await page.getByRole("button", { name, exact: true }).count()) throw new Error(`${name} is offered`);
  }
  await screenshot("job-done");
  await page.getByRole("link", { name: "Translation jobs", exact: true }).first().click();
  await heading("Translation jobs").waitFor();
  await page.locator("tr[data-job]").first().getByText("done").waitFor();
  await page.goto(jobUrl);
  await page.getByRole("link", { name: "Review the proposals" }).click();

  log("reviews: edits one name, rejects one field by key, accepts the rest");
  await heading(/Review of job #\d+/).waitFor();
  const first = page.locator(".review-product").filter({ hasText: `${PRODUCTS[0]} into Polski` });
  await first.waitFor();
  // The target has no Polish text yet: its side says so, and the source is there for reference.
  const name = first.locator('.review-entry[data-field="name"]');
  await name.locator(".side.now em", { hasText: "empty" }).waitFor();
  await name.locator(".side.reference", { hasText: PRODUCTS[0] }).waitFor();
  await screenshot("review");
  await name.getByRole("textbox").fill(EDITED_NAME);
  await name.getByRole("button", { name: "Accept", exact: true }).click();
  await see("1 accepted.");
  if (await name.count()) throw new Error("the accepted field stays in the queue");

    await page.locator("h1").click();
  // K twice reaches the queue's first field wherever the review stood; j then walks the fields.
  await page.keyboard.press("K");
  await page.keyboard.press("K");
  const metaTitle = first.locator('.review-entry[data-field="meta_title"]');
  const fields = await page.locator(".review-entry").count();
  for (let i = 0; i < fields && !(await metaTitle.evaluate((el) => el.classList.contains("current"))); i += 1) {
    await page.keyboard.press("j");
  }
  if (!(await metaTitle.evaluate((el) => el.classList.contains("current")))) throw new Error("j did not reach the meta title");
  // Keys typed into the proposal are writing, not commands.
  await metaTitle.getByRole("textbox").press("End");
  await metaTitle.getByRole("textbox").press("r");
  if (!(await metaTitle.count())) throw new Error("typing r rejected the field");
  await metaTitle.getByRole("textbox").press("Backspace");
  await page.locator("h1").click();
  await page.keyboard.press("r");
  await see("1 rejected.");
  if (await metaTitle.count()) throw new Error("the rejected field stays in the queue");
  // J goes to the next product, K to the previous one: whichever the first product has.
  const order = await page.locator(".review-product").evaluateAll((els) => els.map((el) => el.dataset.product));
  const at = order.indexOf(await first.getAttribute("data-product"));
  const [key, want] = at + 1 < order.length ? ["J", order[at + 1]] : ["K", order[at - 1]];
  await page.keyboard.press(key);
  const current = page.locator(".review-entry.current");
  const product = await current.evaluate((el) => el.closest(".review-product")?.getAttribute("data-product"));
  if (product !== want) throw new Error(`${key} went to product ${product}, not ${want}`);

  // The field a person changed meanwhile is flagged; accepting all leaves it, with the
  // server's reason beside it, until it is rejected.
  const changed = page
    .locator(".review-product")
    .filter({ hasText: `${CHANGED_PRODUCT} into Polski` })
    .locator(`.review-entry[data-field="${CHANGED_FIELD}"]`);
  await changed.locator(".flag", { hasText: "Someone changed the text in Polski" }).waitFor();
  dialogs.expect("Accept every pending proposal of this job", { accept: true });
  await page.getByRole("button", { name: "Accept all of the job" }).click();
  await see("refused: see the reasons at the fields.");
  await changed.locator(".field-error", { hasText: "Polski" }).waitFor();
  if ((await page.locator(".review-entry").count()) !== 1) throw new Error("more than the changed field stays");
  await screenshot("review-refused");
  await changed.getByRole("button", { name: "Reject", exact: true }).click();
  await see("No proposal of this job waits for review.");

  log("a second job, without its event stream: its failed item shows with its reason, and it is paused, retried, resumed, cancelled");
  // The stream refused: the page reads the job every few seconds instead.
  await page.route("**/translation-jobs/events*", (route) => route.abort());
  await page.goto(`${BASE}/en/products?shop=1&lang=1`);
  await see("Products 1–");
  for (const name of CONTROLLED) await page.getByLabel(`Select ${name}`, { exact: true }).check();
  await translate.click();
  await dialog.getByLabel("Overwrite every chosen field").check();
  await dialog.getByRole("button", { name: "Start translating" }).click();
  await heading(/Translation job #\d+/).waitFor();
  const count = (state, n) => page.locator(`[data-count="${state}"] td`, { hasText: new RegExp(`^${n}$`) }).waitFor();
  const button = (name) => page.getByRole("button", { name, exact: true });
  const offered = async (...names) => {
    const all = ["Pause", "Resume", "Cancel the job", "Retry the failed items"];
    for (const name of all) {
      if ((await button(name).count()) !== (names.includes(name) ? 1 : 0)) {
        throw new Error(`${name} is ${names.includes(name) ? "missing" : "offered"}`);
      }
    }
  };
  await count("failed", 1);
  await page.getByRole("heading", { name: "Failed items (1)" }).waitFor();
  await page.locator(".failed-items .item-error", { hasText: FAILURE }).waitFor();
  await page.locator(".job-errors .item-error", { hasText: FAILURE }).waitFor();
  await offered("Pause", "Cancel the job", "Retry the failed items");
  await screenshot("job-failed-item");
  await button("Pause").click();
  await page.locator('[data-state="paused"]').waitFor();
  await offered("Resume", "Cancel the job", "Retry the failed items");
  await button("Retry the failed items").click();
  await count("failed", 0);
  await offered("Resume", "Cancel the job");
  // Resumed, the item fails again, which the page hears without being reloaded.
  await button("Resume").click();
  await count("failed", 1);
  await offered("Pause", "Cancel the job", "Retry the failed items");
  dialogs.expect("Cancel this job?", { accept: true });
  await button("Cancel the job").click();
  await page.locator('[data-state="cancelled"]').waitFor();
  await count("cancelled", 1);
  await offered();

  await finishRun({ browser, answers, pageErrors }, "translation jobs journey complete");
}

runScript(main, { steps, screenshot: path.join(SHOTS, "jobs-failure.png") });
