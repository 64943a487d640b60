// The product list's status per language, in Debian's chromium driven by playwright-core from
// the front end's packages. Run by test_product_list_status.py, which starts the server (with
// its job workers), the database and the OpenAI stand-in, makes the account in SQL and passes:
//   BREVANDO_URL    the server's address (also its APP_BASE_URL)
//   SCREENSHOT_DIR  where each page's screenshot goes
//   CHROMIUM        the browser to drive
//   EMAIL, PASSWORD an approved account
//   PRODUCTS        "id:English name" of the two products to translate, joined by "|"
//   EDITED_NAME     the text the reviewer writes over the first product's proposed name
//   REJECTED_FIELD  the first product's field the reviewer rejects
//   MISSING         how many products have no Polish row
//   EMPTY           the id of the product whose English row holds no text
//   JOURNEY_SECONDS the bound on the whole run
// Every step waits for what the page shows, never for a fixed time; each step's time is logged.
import path from "node:path";
import { answerDialogs, boundRun, finishRun, openBrowser, runScript, signIn, stepLog, widthShots } from "./browser.mjs";

const BASE = process.env.BREVANDO_URL;
const SHOTS = process.env.SCREENSHOT_DIR;
const PRODUCTS = process.env.PRODUCTS.split("|").map((p) => {
  const at = p.indexOf(":");
  return { id: p.slice(0, at), name: p.slice(at + 1) };
});
const EDITED_NAME = process.env.EDITED_NAME;
const REJECTED_FIELD = process.env.REJECTED_FIELD;
const MISSING = Number(process.env.MISSING);
const EMPTY = process.env.EMPTY;
const STEP_MS = 15_000;
const JOB_MS = 60_000;
const LAPTOP = { width: 1366, height: 768 };
const TABLET = { width: 768, height: 1024 };
const EN = 1;
const PL = 2;

boundRun(180);

const steps = stepLog();
const { log } = steps;

async function main() {
  const { browser, page, answers, pageErrors } = await openBrowser({ viewport: LAPTOP, stepMs: STEP_MS });
  const dialogs = answerDialogs(page, pageErrors);
  const screenshot = widthShots(page, {
    folder: SHOTS,
    prefix: "list",
    viewports: { laptop: LAPTOP, tablet: TABLET },
    // The page fits the screen's width; only the table may scroll within its own frame.
    async check(name, width) {
      const wider = await page.evaluate(() => {
        const width = document.documentElement.clientWidth;
        if (document.documentElement.scrollWidth <= width) return [];
        return [...document.querySelectorAll("body *")]
          .filter((el) => el.getBoundingClientRect().right > width + 1 && !el.closest(".table-wrap"))
          .map((el) => `${el.tagName.toLowerCase()}.${el.className}`)
          .slice(0, 8);
      });
      if (wider.length) throw new Error(`${name} is wider than the ${width} screen: ${wider.join(", ")}`);
    },
  });
  const heading = (name) => page.getByRole("heading", { level: 1, name });
  const see = (text) => page.getByText(text, { exact: false }).first().waitFor();
  const row = (id) => page.locator(`table.hits tbody tr[data-product="${id}"]`);
  const badge = (id, lang) => row(id).locator(`td.lang-status[data-lang="${lang}"]`);
  const expectState = async (id, lang, state, text) => {
    const cell = badge(id, lang);
    await cell.and(page.locator(`[data-state="${state}"]`)).waitFor();
    if (text !== undefined) {
      const shown = (await cell.locator(".badge").innerText()).trim();
      if (shown !== text) throw new Error(`product ${id} in ${lang}: the badge says "${shown}", not "${text}"`);
    }
  };
  const fieldState = (id, lang, field) =>
    badge(id, lang).locator(`.field-states li[data-field="${field}"]`).getAttribute("data-state");

  log("signs in and lists the English products with a badge per language");
  await page.goto(`${BASE}/en/sign-in`);
  await signIn(page, process.env.EMAIL, process.env.PASSWORD);
  await heading("Product texts").waitFor();
  await page.goto(`${BASE}/en/products?shop=1&lang=${EN}`);
  await see("Products 1–");
  await page.locator("table.hits thead th.lang-status", { hasText: "Polski" }).waitFor();
  // Product 1 has both texts; the first to translate has no Polish row, and says it in words.
  await expectState(1, PL, "present", "present");
  await expectState(PRODUCTS[0].id, PL, "missing", "missing");
  await expectState(PRODUCTS[0].id, EN, "present", "present");

  log("the badge opens onto each field's state, by keyboard");
  const summary = badge(PRODUCTS[0].id, PL).locator("summary");
  await summary.focus();
  await page.keyboard.press("Enter");
  await badge(PRODUCTS[0].id, PL).locator(".field-states li").first().waitFor();
  if ((await fieldState(PRODUCTS[0].id, PL, "name")) !== "missing") throw new Error("the name is not missing");
  await page.keyboard.press("Enter");

  log("filters the products missing in Polish");
  await page.getByLabel("Missing in").selectOption({ label: "Polski" });
  await page.getByRole("button", { name: "Search", exact: true }).click();
  await see(`of ${MISSING}`);
  if (!page.url().includes(`missing=${PL}`)) throw new Error(`the filter is not in the address: ${page.url()}`);
  if ((await row(1).count()) !== 0) throw new Error("a product with a Polish text is listed as missing");
  for (const p of PRODUCTS) await expectState(p.id, PL, "missing", "missing");
  await screenshot("filtered");

  log("the filter stays over a reload, the next page, back and forward");
  await page.reload();
  await see(`of ${MISSING}`);
  if ((await page.getByLabel("Missing in").inputValue()) !== String(PL)) throw new Error("the reload lost the filter");
  await page.getByRole("link", { name: "Next page" }).click();
  await see(`Products 21–40 of ${MISSING}`);
  await page.goBack();
  await see(`Products 1–20 of ${MISSING}`);
  await page.goForward();
  await see(`Products 21–40 of ${MISSING}`);
  if ((await page.getByLabel("Missing in").inputValue()) !== String(PL)) throw new Error("forward lost the filter");
  await page.goBack();
  await see(`Products 1–20 of ${MISSING}`);

  log("a product opened from the filtered list leads to the filter's next product and back to the filter");
  await row(PRODUCTS[0].id).getByRole("link", { name: `Edit texts of ${PRODUCTS[0].name}` }).click();
  // The next product of the filter, not of the whole catalogue (which would be product 4).
  await page.getByRole("link", { name: `Next: ${PRODUCTS[1].name} →` }).waitFor();
  await page.getByRole("link", { name: "← Back to the product list" }).click();
  await see(`Products 1–20 of ${MISSING}`);
  if (!page.url().includes(`missing=${PL}`)) throw new Error(`the way back lost the filter: ${page.url()}`);

  log("the Polish list has the products without a Polish row, named in English");
  await page.goto(`${BASE}/en/products?shop=1&lang=${PL}&missing=${PL}`);
  await see(`of ${MISSING}`);
  await row(PRODUCTS[0].id).getByText(PRODUCTS[0].name, { exact: true }).waitFor();
  await row(PRODUCTS[0].id).getByRole("cell", { name: "English", exact: true }).waitFor();
  await page.goto(`${BASE}/en/products?shop=1&lang=${EN}&missing=${PL}`);
  await see(`of ${MISSING}`);

  log("selects the two products and translates them in the background, for review");
  for (const p of PRODUCTS) await page.getByLabel(`Select ${p.name}`, { exact: true }).check();
  await see(`${PRODUCTS.length} selected`);
  await page.getByRole("button", { name: "Translate…" }).click();
  const dialog = page.getByRole("dialog");
  await dialog.getByRole("heading", { name: "Translate the selected products" }).waitFor();
  if (!(await dialog.getByLabel("Polski", { exact: true }).isChecked())) throw new Error("Polish is not chosen");
  if (!(await dialog.getByLabel("Keep them for review (recommended)").isChecked())) throw new Error("review is not the default");
  await dialog.getByRole("button", { name: "Start translating" }).click();

  log("watches the job's progress until it is done");
  await heading(/Translation job #\d+/).waitFor();
  const jobUrl = page.url();
  await page.locator('[data-state="done"]').waitFor({ timeout: JOB_MS });
  await see(`${PRODUCTS.length} of ${PRODUCTS.length} items`);

  log("in review mode nothing is written yet: the list still says missing");
  await page.goto(`${BASE}/en/products?shop=1&lang=${EN}&missing=${PL}`);
  for (const p of PRODUCTS) await expectState(p.id, PL, "missing", "missing");

  log("reviews: edits one name, rejects one field, accepts the rest");
  await page.goto(jobUrl);
  await page.getByRole("link", { name: "Review the proposals" }).click();
  await heading(/Review of job #\d+/).waitFor();
  const first = page.locator(".review-product").filter({ hasText: `${PRODUCTS[0].name} into Polski` });
  const name = first.locator('.review-entry[data-field="name"]');
  await name.getByRole("textbox").fill(EDITED_NAME);
  await name.getByRole("button", { name: "Accept", exact: true }).click();
  await see("1 accepted.");
  const rejected = first.locator(`.review-entry[data-field="${REJECTED_FIELD}"]`);
  await rejected.getByRole("button", { name: "Reject", exact: true }).click();
  await see("1 rejected.");
  dialogs.expect("Accept every pending proposal of this job", { accept: true });
  await page.getByRole("button", { name: "Accept all of the job" }).click();
  await see("No proposal of this job waits for review.");

  log("back in the list, the Polish badges show the review");
  // Through the application's own link, without a reload: nothing read before may be shown.
  await page.getByRole("link", { name: "Products", exact: true }).first().click();
  await heading("Product texts").waitFor();
  await see("Products 1–");
  await expectState(1, PL, "present", "present");
  await page.getByLabel("Missing in").selectOption({ label: "Polski" });
  await page.getByRole("button", { name: "Search", exact: true }).click();
  await see(`of ${MISSING}`);
  // The rejected field is still missing, so the product stays in the filter; the others are a
  // person's reviewed texts now.
  await expectState(PRODUCTS[0].id, PL, "missing", "missing, 1 of 8");
  if ((await fieldState(PRODUCTS[0].id, PL, REJECTED_FIELD)) !== "missing") throw new Error("the rejected field is not missing");
  for (const field of ["name", "description", "meta_description"]) {
    const state = await fieldState(PRODUCTS[0].id, PL, field);
    if (state !== "reviewed") throw new Error(`${field} of the first product is ${state}, not reviewed`);
  }
  // The second product's English has one empty field, which stays empty in Polish.
  const second = PRODUCTS[1].id;
  const secondMissing = await badge(second, PL).locator('.field-states li[data-state="missing"]').count();
  const secondReviewed = await badge(second, PL).locator('.field-states li[data-state="reviewed"]').count();
  if (secondMissing + secondReviewed !== 8 || secondReviewed < 7) {
    throw new Error(`the second product has ${secondReviewed} reviewed and ${secondMissing} missing fields`);
  }
  await screenshot("states-changed", () => badge(PRODUCTS[0].id, PL).locator("details").evaluate((d) => (d.open = true)));
  // Nothing of theirs waits for review.
  await page.goto(`${BASE}/en/products?shop=1&lang=${EN}&unreviewed=${PL}`);
  await see("No product matches the search and the status filters.");

  log(`selects all ${MISSING} matching products and hands them to one job`);
  await page.goto(`${BASE}/en/products?shop=1&lang=${EN}&missing=${PL}`);
  await see(`of ${MISSING}`);
  await page.getByLabel("Select all on this page").check();
  await page.getByRole("button", { name: `Select all ${MISSING} matching products` }).click();
  await see(`${MISSING} selected`);
  for (const p of PRODUCTS) {
    if (!(await row(p.id).locator("input[type=checkbox]").isChecked())) throw new Error(`${p.name} is not shown chosen`);
  }
  await page.getByRole("button", { name: "Translate…" }).click();
  await dialog.getByText(`${MISSING} selected`).waitFor();
  await screenshot("select-all-dialog");
  // Closed while the products are read, the dialog asks for no job: the reading is held until
  // the dialog is closed.
  const jobPosts = [];
  const countPosts = (request) => {
    if (request.method() === "POST" && new URL(request.url()).pathname.endsWith("/translation-jobs")) jobPosts.push(request.url());
  };
  page.on("request", countPosts);
  let release;
  const closed = new Promise((resolve) => (release = resolve));
  const held = "**/catalogue-status?*afterProductID=*";
  await page.route(
    held,
    async (route) => {
      await closed;
      await route.continue();
    },
    { times: 1 },
  );
  await dialog.getByRole("button", { name: "Start translating" }).click();
  await dialog.getByText("Collecting the chosen products").waitFor();
  await dialog.getByRole("button", { name: "Close" }).click();
  release();
  // The reading, once let through, ends (its progress is cleared) and asks for nothing; a
  // reload after it is a round trip later than any request it could have made.
  await page.waitForFunction(() => document.querySelector(".translate-dialog .progress")?.textContent === "");
  await page.reload();
  await see(`of ${MISSING}`);
  if (jobPosts.length) throw new Error("the closed dialog asked for a job");
  page.off("request", countPosts);
  await page.getByLabel("Select all on this page").check();
  await page.getByRole("button", { name: `Select all ${MISSING} matching products` }).click();
  await page.getByRole("button", { name: "Translate…" }).click();
  await dialog.getByRole("button", { name: "Start translating" }).click();
  await heading(/Translation job #\d+/).waitFor({ timeout: JOB_MS });
  // The one product without an English text was left out, and the page says so.
  await see("Chosen products left out of the job for having no text in English: 1.");
  await see(`of ${MISSING - 1} items`);
  await screenshot("job-left-out");

  log("cancels that job");
  dialogs.expect("Cancel this job?", { accept: true });
  await page.getByRole("button", { name: "Cancel the job", exact: true }).click();
  await page.locator('[data-state="cancelled"]').waitFor();

  log("a product without an English text is refused for a job from English, before anything is sent");
  await page.goto(`${BASE}/en/products?shop=1&lang=${EN}&missing=${EN}`);
  // The empty row, and the second product's one empty English field.
  await see("Products 1–2 of 2");
  await row(EMPTY).getByText("(no name)").waitFor();
  await page.getByLabel(`Select ${EMPTY}`, { exact: true }).check();
  const posts = [];
  page.on("request", (request) => {
    if (request.method() === "POST" && new URL(request.url()).pathname.endsWith("/translation-jobs")) posts.push(request.url());
  });
  await page.getByRole("button", { name: "Translate…" }).click();
  await dialog.getByRole("button", { name: "Start translating" }).click();
  await dialog.getByText("None of the chosen products has a text in English to translate from.").waitFor();
  if (posts.length) throw new Error("a job was asked for");
  await dialog.getByRole("button", { name: "Close" }).click();

  log("done");
  await finishRun({ browser, answers, pageErrors });
  steps.printTimes();
  console.log("product list status journey complete");
}

runScript(main, { steps, screenshot: path.join(SHOTS, "list-failure.png") });
