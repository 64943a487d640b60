// One user's whole journey through the back office in Debian's chromium, driven by
// playwright-core from the front end's packages. Run by test_back_office.py, which starts the
// server, the database, the mail catcher and the OpenAI stand-in and passes them in:
//   BREVANDO_URL    the server's address (also its APP_BASE_URL)
//   MAIL_DIR        the folder where the mail catcher keeps every mail as a file
//   SCREENSHOT_DIR  where each page's screenshot goes
//   CHROMIUM        the browser to drive
//   JOURNEY_SECONDS the bound on the whole journey
//   IMAGES_URL      a site whose image the English description, and so its translation, shows;
//                   GET /count says how often it was asked for
// Every step waits for what the page shows, never for a fixed time; the first thing that does
// not appear within its time limit ends the journey with an error.
import { readdir, readFile } from "node:fs/promises";
import path from "node:path";
import { answerDialogs, boundRun, finishRun, openBrowser, runScript, signIn, stepLog } from "./browser.mjs";

const BASE = process.env.BREVANDO_URL;
const MAIL_DIR = process.env.MAIL_DIR;
const IMAGES = process.env.IMAGES_URL;
const SHOTS = process.env.SCREENSHOT_DIR;
const STEP_MS = 15_000;
const LAPTOP = { width: 1366, height: 900 };
const TABLET = { width: 768, height: 1024 };
const PHONE = { width: 390, height: 844 };

boundRun(150, "the journey");

const email = `journey-${Date.now().toString(36)}@example.test`;
const firstPassword = "Journey2024pass";
const secondPassword = "Renewed2025Pass"; // never valid: the reset link is refused

const steps = stepLog();
const { log } = steps;

/** How often the image of the other site was asked for. */
async function imageRequests() {
  return Number(await (await fetch(`${IMAGES}/count`)).text());
}

/** The link to `route` in the newest mail to `to` that has one, waiting for it to arrive. */
async function mailedLink(to, route) {
  const deadline = Date.now() + STEP_MS;
  const pattern = new RegExp(`href="([^"]*/${route}\\?token=[0-9a-f]+)"`);
  while (Date.now() < deadline) {
    const names = (await readdir(MAIL_DIR)).filter((n) => n.endsWith(".eml")).sort().reverse();
    for (const name of names) {
      const mail = await readFile(path.join(MAIL_DIR, name), "utf8");
      // Long lines may be folded for SMTP before a tag; joined back before the search.
      const joined = mail.replace(/\r\n(?=<)/g, "");
      const found = pattern.exec(joined);
      if (joined.includes(`To: ${to}`) && found) return found[1].replaceAll("&amp;", "&");
    }
    // The catcher writes the file when the server's SMTP exchange ends; look again shortly.
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`no ${route} mail to ${to} arrived`);
}

async function main() {
  const { browser, context, page, answers, pageErrors } = await openBrowser({
    viewport: LAPTOP,
    stepMs: STEP_MS,
  });
  // Only the question asked when leaving unsaved work is expected, and only when awaited;
  // any other dialog is a fault. Each is declined.
  const dialogs = answerDialogs(page, pageErrors);

  let shot = 0;
  async function screenshot(name) {
    shot += 1;
    const file = `${String(shot).padStart(2, "0")}-${name}.png`;
    // Every control a person can reach has a name a screen reader can say.
    const unnamed = await page.evaluate(() =>
      [...document.querySelectorAll("input, select, textarea, button, [contenteditable='true'], a[href]")]
        .filter((el) => el.getClientRects().length > 0)
        .filter((el) => {
          const labelled = (el.labels && el.labels.length > 0) || el.getAttribute("aria-label") || el.getAttribute("aria-labelledby");
          return !labelled && !el.textContent.trim();
        })
        .map((el) => el.outerHTML.slice(0, 120)));
    if (unnamed.length) throw new Error(`controls without a name on ${file}: ${unnamed.join(" | ")}`);
    // As axe's label-content-name-mismatch: a name given by aria-label contains the visible
    // text (its letters and digits, in any case; single characters and symbols are not said).
    // Form controls have a label element; everything shown is in a landmark.
    const findings = await page.evaluate(() => {
      const words = (text) => text.toLowerCase().replace(/[^\p{L}\p{N}]+/gu, " ").trim();
      const shown = (el) => el.getClientRects().length > 0;
      const out = [];
      for (const el of document.querySelectorAll("[aria-label]")) {
        if (!shown(el) || !el.matches("a, button, input, select, textarea, [role=button], [role=link]")) continue;
        const visible = words(el.innerText ?? "");
        const single = [...(el.innerText ?? "").trim()].length <= 1;
        if (!single && visible !== "" && !words(el.getAttribute("aria-label")).includes(visible)) {
          out.push(`name "${el.getAttribute("aria-label")}" lacks "${el.innerText}"`);
        }
      }
      for (const el of document.querySelectorAll("input:not([type=hidden]), select, textarea")) {
        if (shown(el) && !(el.labels && el.labels.length > 0) && !el.getAttribute("aria-labelledby")) {
          out.push(`no label: ${el.outerHTML.slice(0, 80)}`);
        }
      }
      const landmarks = "header, nav, main, footer, aside, [role=dialog], dialog, .skip-link";
      for (const el of document.querySelectorAll("body *")) {
        if (!shown(el) || el.children.length > 0 || !el.textContent.trim() || el.closest(landmarks)) continue;
        out.push(`outside a landmark: ${el.outerHTML.slice(0, 80)}`);
      }
      return out;
    });
    if (findings.length) throw new Error(`accessibility findings on ${file}: ${findings.join(" | ")}`);
    // The whole page at once: a viewport as tall as the document, because a full-page capture
    // leaves the sandboxed preview frames below the fold blank.
    const size = page.viewportSize();
    const height = await page.evaluate(() => document.documentElement.scrollHeight);
    await page.setViewportSize({ width: size.width, height: Math.max(size.height, height) });
    // The previews fill their frames after the page is drawn; wait until every frame has its
    // text and has loaded it, then for the browser to paint.
    await page.waitForFunction(() => [...document.querySelectorAll("iframe.preview")].every((f) => f.srcdoc));
    for (const frame of page.frames()) if (frame !== page.mainFrame()) await frame.waitForLoadState("load");
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    await page.screenshot({ path: path.join(SHOTS, file) });
    await page.setViewportSize(size);
    console.log(`  screenshot ${file}`);
  }
  const heading = (name) => page.getByRole("heading", { level: 1, name });
  const status = (text) => page.getByText(text, { exact: false }).first().waitFor();
  // The tabs of a markup field's views (editing, HTML source, preview), one shown at a time.
  const viewTab = (field, name) => page.getByRole("tablist", { name: `Views of ${field}` }).getByRole("tab", { name, exact: true });
  // Whether the label of the input `label` sits beside it (else above it).
  const labelBeside = (label) => page.getByLabel(label, { exact: true }).evaluate((input) => {
    const of = input.labels[0].getBoundingClientRect();
    const box = input.getBoundingClientRect();
    return of.right <= box.left && of.top < box.bottom && of.bottom > box.top;
  });
  const focusedTab = () => page.evaluate(() => document.activeElement?.getAttribute("role") === "tab" &&
    document.activeElement.getAttribute("aria-selected") === "true" ? document.activeElement.textContent : null);

  log("a visitor lands on the sign-in page in the browser's language");
  await page.goto(`${BASE}/`);
  await page.waitForURL(`${BASE}/en/sign-in`);
  await heading("Sign in").waitFor();
  await page.locator("footer").getByText(/^Brevando /).waitFor();
  await page.keyboard.press("Tab");
  if (!(await page.evaluate(() => document.activeElement?.classList.contains("skip-link")))) {
    throw new Error("the first tab stop is not the skip link");
  }
  await screenshot("sign-in");

  log("signs up; the browser checks the password rule first");
  await page.getByRole("link", { name: "Create an account" }).click();
  await heading("Create an account").waitFor();
  await page.getByLabel("First name").fill("Ola");
  await page.getByLabel("Last name").fill("Journey");
  await page.getByLabel("Email address").fill(email);
  await page.getByLabel("Password", { exact: true }).fill("short");
  await page.getByLabel("Repeat the password").fill("short");
  await page.getByRole("button", { name: "Create the account" }).click();
  await status("The password does not meet the rule");
  await screenshot("sign-up-refused-password");
  await page.getByLabel("Password", { exact: true }).fill(firstPassword);
  await page.getByLabel("Repeat the password").fill(firstPassword);
  await page.getByLabel("Repeat the password").press("Enter");
  await status("Registration successful");
  await status(`We have sent a confirmation link to ${email}`);
  await screenshot("sign-up-sent");

  log("opens the verification link from the caught mail and is signed in");
  const verify = await mailedLink(email, "verify-email");
  if (!verify.startsWith(`${BASE}/en/verify-email?token=`)) throw new Error(`unexpected link ${verify}`);
  await page.goto(verify);
  await heading("Product texts").waitFor();
  await status("Your email address is confirmed. Welcome!");
  await page.getByText("Signed in as Ola Journey").waitFor();
  await status("Products 1–5 of 5");
  await screenshot("signed-in-products");

  log("a page past the end of the list says so and leads back; the page size is chosen and kept");
  await page.goto(`${BASE}/en/products?page=9`);
  await status("There is no page 9; the last page is 1.");
  if (await page.getByText(/Products \d+–\d+ of/).count()) throw new Error("a page past the end counts hits");
  await screenshot("products-past-the-end");
  await page.getByRole("link", { name: "Go to the last page (1)" }).click();
  await status("Products 1–5 of 5");
  await page.getByLabel("Products a page").selectOption("50");
  await page.waitForURL(/[?&]size=50/);
  await status("Products 1–5 of 5");
  await page.reload();
  if ((await page.getByLabel("Products a page").inputValue()) !== "50") throw new Error("the page size was not kept");

  log("next and previous product follow the list, and ask before leaving unsaved work");
  await page.getByRole("link", { name: /^Edit texts of / }).first().click();
  const firstName = await page.getByLabel("Name", { exact: true }).inputValue();
  await heading(`Texts of ${firstName}`).waitFor();
  const nextProduct = page.getByRole("link", { name: /^Next: / });
  await nextProduct.waitFor();
  if (await page.getByRole("link", { name: /Previous: / }).count()) throw new Error("the first hit has a previous one");
  await screenshot("editor-next-previous");
  await page.getByLabel("Name", { exact: true }).fill(`${firstName} edited`);
  const firstUrl = page.url();
  dialogs.expect("You have unsaved changes. Leave this page and lose them?", { exact: true });
  await nextProduct.click();
  if (dialogs.pending()) throw new Error("the next product did not ask before leaving unsaved work");
  if (page.url() !== firstUrl) throw new Error(`left the editor for ${page.url()}`);
  await page.getByRole("button", { name: "Discard changes" }).click();
  await nextProduct.click();
  await page.waitForURL((url) => url.href !== firstUrl);
  await page.getByRole("link", { name: `← Previous: ${firstName}` }).click();
  await heading(`Texts of ${firstName}`).waitFor();
  await page.getByRole("link", { name: "Back to the product list" }).click();
  await status("Products 1–5 of 5");

  log("finds a sample product by name");
  await page.getByLabel("Name contains").fill("bamboo");
  await page.getByRole("button", { name: "Search" }).click();
  await status("Products 1–1 of 1");
  await screenshot("product-search");
  await page.getByRole("link", { name: "Edit texts of Bamboo Cutting Board" }).click();
  await heading("Texts of Bamboo Cutting Board").waitFor();
  // The fixed values are text, not inputs to tab through.
  if (await page.locator("fieldset.read-only input").count()) throw new Error("the fixed values are inputs");
  const readOnly = await page.locator("fieldset.read-only dd").count();
  const editable = await page.locator("fieldset.editable :is(input, textarea, [contenteditable='true']):visible").count();
  if (readOnly !== 7 || editable !== 8) throw new Error(`expected 7 read-only and 8 editable fields, saw ${readOnly} and ${editable}`);
  const friendlyUrl = page.locator("fieldset.read-only .field", { has: page.locator("dt", { hasText: "Friendly URL" }) }).locator("dd");
  if ((await friendlyUrl.textContent()) !== "bamboo-cutting-board-large") throw new Error("wrong link_rewrite");
  if ((await page.locator("iframe.preview").first().getAttribute("sandbox")) !== "") throw new Error("the preview is not sandboxed");
  // The plain fields are a compact form: each label beside its input.
  for (const label of ["Name", "Meta title", "Label when out of stock (back-order allowed)", "Meta description"]) {
    if (!(await labelBeside(label))) throw new Error(`the label ${label} is not beside its input`);
  }
  await screenshot("product-editor");

  log("edits the name and the short description, and saves");
  await page.getByLabel("Name", { exact: true }).fill("Bamboo Cutting Board XL");
  const short = page.getByRole("textbox", { name: "Short description", exact: true });
  await short.click();
  await page.keyboard.press("Control+End");
  await page.keyboard.type("  Oiled");
  await page.keyboard.press("Shift+Enter");
  await page.keyboard.type("twice");

  log("switches the short description's views with the arrow keys: one view at a time, the preview shows the typing");
  const shortPreview = page.frameLocator('iframe[title="Preview of Short description"]');
  await viewTab("Short description", "Edit").focus();
  await page.keyboard.press("ArrowRight");
  if ((await focusedTab()) !== "HTML source") throw new Error("the arrow key did not move to the HTML source tab");
  if (!(await page.getByRole("textbox", { name: "Short description", exact: true }).inputValue()).includes("Oiled<br>twice")) {
    throw new Error("the HTML source does not show what was typed");
  }
  await page.keyboard.press("ArrowRight");
  if ((await focusedTab()) !== "Preview") throw new Error("the arrow key did not move to the Preview tab");
  await shortPreview.getByText("twice").waitFor();
  if (await page.getByRole("textbox", { name: "Short description", exact: true }).count()) {
    throw new Error("the preview shows beside an editing view");
  }
  await screenshot("preview-tab");
  await page.keyboard.press("ArrowRight");
  if ((await focusedTab()) !== "Edit") throw new Error("the arrow key did not wrap around to the Edit tab");
  await page.keyboard.press("End");
  if ((await focusedTab()) !== "Preview") throw new Error("End did not move to the last tab");
  await page.keyboard.press("Home");
  if ((await focusedTab()) !== "Edit") throw new Error("Home did not move to the first tab");
  await short.click();
  await page.keyboard.press("Control+End");
  await page.keyboard.type(" daily");
  await viewTab("Short description", "Preview").click();
  await shortPreview.getByText("twice daily").waitFor();
  await viewTab("Short description", "Edit").click();
  // Formatting from the toolbar, reached by keyboard: one tab stop, arrows move within it.
  const usage = page.getByRole("textbox", { name: "Usage", exact: true });
  await usage.click();
  await page.keyboard.press("Control+A");
  const usageTools = page.getByRole("toolbar", { name: "Formatting of Usage" });
  await usageTools.getByRole("button", { name: "Bold" }).focus();
  await page.keyboard.press("ArrowRight");
  if ((await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))) !== "Italic") {
    throw new Error("the arrow key did not move along the toolbar");
  }
  await page.keyboard.press("ArrowLeft");
  await page.keyboard.press("Enter");
  await viewTab("Usage", "Preview").click();
  await page.frameLocator('iframe[title="Preview of Usage"]').locator("strong", { hasText: "Dry upright." }).waitFor();
  // The toolbar shows the format at the caret; undo and Ctrl+Y step through the history.
  await viewTab("Usage", "Edit").click();
  const boldTool = usageTools.getByRole("button", { name: "Bold" });
  await usage.getByText("Dry upright.").click();
  if ((await boldTool.getAttribute("aria-pressed")) !== "true") throw new Error("Bold is not shown pressed in bold text");
  await screenshot("toolbar-active-state");
  // The preview follows the text while another view shows.
  const usageStrong = page.frameLocator('iframe[title="Preview of Usage"]').locator("strong", { hasText: "Dry upright." });
  await usageTools.getByRole("button", { name: "Undo" }).click();
  await usageStrong.waitFor({ state: "detached" });
  await page.keyboard.press("Control+y");
  await usageStrong.waitFor({ state: "attached" });
  await page.getByRole("button", { name: "Save changes" }).click();
  await status("The fields have been updated.");
  await heading("Texts of Bamboo Cutting Board XL").waitFor();
  if ((await page.evaluate(() => document.activeElement?.textContent)) !== "Save changes") {
    throw new Error("the focus left the save button");
  }
  await screenshot("product-saved");

  log("sees the server refuse broken markup beside the field, whichever view shows");
  await viewTab("Description", "HTML source").click();
  const source = page.getByRole("textbox", { name: "Description", exact: true });
  await source.fill("<p>Broken <b>markup</p>");
  await viewTab("Description", "Preview").click();
  await page.frameLocator('iframe[title="Preview of Description"]').getByText("Broken").waitFor();
  const descriptionField = page.locator(".html-field", { has: page.getByRole("tablist", { name: "Views of Description" }) });
  // The live check stays in sight beside the preview, and shows its place in the source.
  await descriptionField.locator(".markup-check").getByText(/^Line 1, column \d+: /).waitFor();
  await descriptionField.getByRole("button", { name: "Show the place in the HTML source" }).click();
  if ((await viewTab("Description", "HTML source").getAttribute("aria-selected")) !== "true") {
    throw new Error("the place is not shown in the HTML source");
  }
  if (!(await source.evaluate((el) => el === document.activeElement))) throw new Error("the source did not get the focus");
  await viewTab("Description", "Preview").click();
  await page.getByRole("button", { name: "Save changes" }).click();
  await descriptionField.locator(".field-error").getByText("The text is not valid HTML.").waitFor();
  // The refused field gets the focus, in the view it was edited in.
  if (!(await source.evaluate((el) => el === document.activeElement))) throw new Error("the refused field did not get the focus");
  if ((await source.getAttribute("aria-invalid")) !== "true") throw new Error("the refused field is not marked invalid");
  await screenshot("markup-refused");

  log("leaving with unsaved changes asks first; declined, the page stays");
  const editorUrl = page.url();
  dialogs.expect("You have unsaved changes. Leave this page and lose them?", { exact: true });
  await page.getByRole("link", { name: "Back to the product list" }).click();
  if (dialogs.pending()) throw new Error("leaving unsaved changes did not ask");
  if (page.url() !== editorUrl) throw new Error(`left the editor for ${page.url()}`);
  await page.getByRole("button", { name: "Discard changes" }).click();
  await status("The changes were discarded.");

  log("the list button in a paragraph puts the list beside it, never inside");
  const descriptionTools = page.getByRole("toolbar", { name: "Formatting of Description" });
  // Still in the HTML source since the refused markup.
  await source.fill("<p>Before the list.</p><p>Oil it monthly</p><p>After the list.</p>");
  await viewTab("Description", "Edit").click();
  await page.getByRole("textbox", { name: "Description", exact: true }).getByText("Oil it monthly").click();
  await descriptionTools.getByRole("button", { name: "Bulleted list" }).click();
  await viewTab("Description", "Preview").click();
  await page.frameLocator('iframe[title="Preview of Description"]').locator("li", { hasText: "Oil it monthly" }).waitFor();
  await viewTab("Description", "HTML source").click();
  const listed = await source.inputValue();
  if (!listed.includes("<li>Oil it monthly</li>") || /<p>(?:(?!<\/p>).)*<(?:ul|ol|p)[ >]|<p><\/p>/.test(listed)) {
    throw new Error(`the list landed inside a paragraph: ${listed}`);
  }
  await page.getByRole("button", { name: "Discard changes" }).click();
  await status("The changes were discarded.");

  log("a link comes from a dialog that refuses script addresses; Escape cancels it");
  const usageLink = usageTools.getByRole("button", { name: "Add link" });
  await usage.click();
  await page.keyboard.press("Control+End");
  await usageLink.click();
  const linkDialog = page.getByRole("dialog", { name: "Add a link" });
  await linkDialog.getByLabel("Address").fill("javascript:alert(1)");
  await linkDialog.getByRole("button", { name: "Insert link" }).click();
  await linkDialog.getByText("Only web (http, https), e-mail (mailto) and relative addresses can be linked.").waitFor();
  await screenshot("link-dialog-refused");
  await page.keyboard.press("Escape");
  await linkDialog.waitFor({ state: "detached" });
  // Clicked with the mouse, the button left the focus in the text; it is back there.
  if (!(await usage.evaluate((el) => el === document.activeElement))) {
    throw new Error("the focus did not return to the text");
  }
  await usageLink.click();
  await linkDialog.getByLabel("Address").fill("https://example.com/care");
  await linkDialog.getByLabel("Text of the link").fill("care guide");
  if (await linkDialog.getByLabel("Open in a new tab").isChecked()) throw new Error("a new tab is the default");
  await linkDialog.getByRole("button", { name: "Insert link" }).click();
  await viewTab("Usage", "Preview").click();
  const inserted = page.frameLocator('iframe[title="Preview of Usage"]').locator('a[href="https://example.com/care"]');
  await inserted.getByText("care guide").waitFor();
  if ((await inserted.getAttribute("target")) !== null) throw new Error("the link opens a new tab unasked");
  await page.getByRole("button", { name: "Discard changes" }).click();
  await status("The changes were discarded.");

  log("starts a translation job into Polish, sees its progress and cancels it");
  await page.getByLabel("Translate into").selectOption({ label: "Polski" });
  const translate = page.getByRole("button", { name: "Translate", exact: true });
  await translate.click();
  await status("Translating into Polski as job #");
  await page.getByRole("button", { name: "Cancel" }).waitFor();
  // The page stays usable meanwhile.
  await page.getByLabel("Meta title").fill("Bamboo Cutting Board, Large");
  await screenshot("translation-running");
  await page.getByRole("button", { name: "Cancel" }).click();
  await status("The translation was cancelled.");

  log("a failure at OpenAI shows the item's reason");
  await translate.click();
  await page.locator(".product-job .outcome.error").getByText("The translation failed: OpenAI answered 500").waitFor();
  await screenshot("translation-failed");

  log("translates into Polish, reviews, rejects two fields and saves the rest");
  await translate.click();
  await page.getByRole("heading", { level: 3, name: "Review the translation into Polski" }).waitFor();
  // The Polish row has no name yet; the English one, as last saved, is there for reference.
  await page.locator(".review-field[data-field='name'] .side.now em").getByText("empty").waitFor();
  await page.locator(".review-field[data-field='name'] ins").getByText("[pl] Bamboo Cutting Board XL").waitFor();
  await page.locator(".review-field[data-field='name'] .reference").getByText("Bamboo Cutting Board XL").waitFor();
  // The Polish usage holds an image with an onerror script: the review marks it as replaced.
  await page.locator(".review-field[data-field='usage'] .side.now del").first().waitFor();
  await page.getByLabel("Accept the translation of Meta description").uncheck();
  // A markup field's review shows its changes or its preview, one at a time.
  const descriptionReview = page.getByRole("tablist", { name: "Views of the translation of Description" });
  await descriptionReview.getByRole("tab", { name: "Preview" }).click();
  if (await page.locator(".review-field[data-field='description'] .diff-text").first().isVisible()) {
    throw new Error("the review shows the changes beside the preview");
  }
  await page.frameLocator('iframe[title="Preview of the translated Description"]').getByText("[pl] A").waitFor();
  await screenshot("translation-review");
  await page.getByLabel("Accept the translation of Usage").uncheck();
  await page.getByRole("button", { name: "Save accepted texts into Polski" }).click();
  await page.locator(".review-form .outcome.success").getByText("The accepted texts are saved in Polski.").waitFor();
  await screenshot("translation-saved");

  log("opens the Polish texts, reloads, and sees what was saved");
  await page.getByRole("link", { name: "Open the texts in Polski" }).click();
  await heading("Texts of [pl] Bamboo Cutting Board XL").waitFor();
  await page.reload();
  await heading("Texts of [pl] Bamboo Cutting Board XL").waitFor();
  const polishName = await page.getByLabel("Name", { exact: true }).inputValue();
  const polishMeta = await page.getByLabel("Meta description", { exact: true }).inputValue();
  if (polishName !== "[pl] Bamboo Cutting Board XL" || polishMeta !== "") {
    throw new Error(`the Polish row reads name=${polishName} meta_description=${polishMeta}`);
  }
  await page.getByRole("textbox", { name: "Description", exact: true }).getByText("[pl] A").waitFor();
  // The usage stored before the safety check carries an image with an onerror script: the
  // formatted view leaves it out and offers the source instead, and nothing ran, here, in the
  // previews or in the review of the translation, whose side of the present text showed it.
  const usageField = page.locator(".html-field", { has: page.getByRole("toolbar", { name: "Formatting of Usage" }) });
  await usageField.getByText("This text holds elements that the formatted view cannot show safely").waitFor();
  if ((await page.locator(".html-field .field-hint:visible").count()) !== 1) throw new Error("a safe text was sent to source view");
  if (!(await page.getByRole("textbox", { name: "Usage", exact: true }).inputValue()).includes('onerror="window.pwned = 1"')) {
    throw new Error("the usage source is not shown");
  }
  if (await page.evaluate(() => "pwned" in window)) throw new Error("a product text ran script");
  await screenshot("polish-texts-reloaded");

  log("the translated description's image of another site loads only when asked for");
  await viewTab("Description", "Preview").click();
  const descriptionPreview = page.frameLocator('iframe[title="Preview of Description"]');
  await descriptionPreview.getByText("[pl] A").waitFor();
  if ((await imageRequests()) !== 0) throw new Error("an image of another site loaded unasked");
  const polishDescription = page.locator(".html-field", { has: page.getByRole("tablist", { name: "Views of Description" }) });
  await polishDescription.getByRole("button", { name: "Show images from other sites" }).click();
  const asked = Date.now();
  while ((await imageRequests()) === 0) {
    if (Date.now() - asked > STEP_MS) throw new Error("the image did not load when asked for");
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  await descriptionPreview.locator("img[alt='Deska']").evaluate((img) => img.complete ||
    new Promise((done) => { img.addEventListener("load", done); img.addEventListener("error", done); }));

  log("switches the interface to Polish; focus stays on the switcher");
  await page.locator("#lang-switch").selectOption({ label: "Polski" });
  await heading("Teksty produktu: [pl] Bamboo Cutting Board XL").waitFor();
  await page.getByLabel("Nazwa", { exact: true }).waitFor();
  if ((await page.evaluate(() => document.activeElement?.id)) !== "lang-switch") throw new Error("focus left the language switcher");
  await screenshot("interface-in-polish");

  log("the page fits a tablet");
  await page.setViewportSize(TABLET);
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  if (overflow > 0) throw new Error(`the page is ${overflow}px wider than a tablet`);
  if (!(await labelBeside("Nazwa"))) throw new Error("the labels are not beside their inputs on a tablet");
  await screenshot("tablet-product");
  // A phone has no room beside: the labels go above the inputs.
  await page.setViewportSize(PHONE);
  if (await labelBeside("Nazwa")) throw new Error("the labels stay beside their inputs on a phone");
  await page.setViewportSize(LAPTOP);

  log("signs out; the product pages then ask for a sign-in");
  await page.getByRole("button", { name: "Wyloguj się" }).click();
  await heading("Logowanie").waitFor();
  await status("Wylogowano pomyślnie.");
  await screenshot("signed-out");
  await page.goto(`${BASE}/pl/products`);
  await heading("Logowanie").waitFor();
  if (!page.url().includes("/pl/sign-in?next=")) throw new Error(`not sent to sign-in: ${page.url()}`);

  log("asks for a password-reset mail; a reset link that is not valid is refused");
  await page.getByRole("link", { name: "Nie pamiętasz hasła?" }).click();
  await heading("Resetowanie hasła").waitFor();
  await page.getByLabel("Adres e-mail").fill(email);
  await page.getByRole("button", { name: "Wyślij link" }).click();
  await status("Jeśli ten adres należy do konta");
  await screenshot("forgot-password");
  await page.goto(`${BASE}/en/reset-password?token=${"0".repeat(64)}`);
  await heading("Choose a new password").waitFor();
  await page.getByLabel("Password", { exact: true }).fill(secondPassword);
  await page.getByLabel("Repeat the password").fill(secondPassword);
  await page.getByRole("button", { name: "Save the new password" }).click();
  await status("The password reset link is invalid.");
  await screenshot("reset-password-refused");

  log("signs in again; a wrong password is refused with the server's text");
  await page.getByRole("link", { name: "Back to sign-in" }).click();
  await heading("Sign in").waitFor();
  await signIn(page, email, secondPassword);
  await status("Invalid email address or password.");
  await page.getByLabel("Password", { exact: true }).fill(firstPassword);
  await page.getByRole("button", { name: "Sign in", exact: true }).click();
  await heading("Product texts").waitFor();

  log("an expired access token is refreshed once, unseen; a spent session leads to sign-in");
  await context.clearCookies({ name: "access_token" });
  await page.getByLabel("Name contains").fill("merino");
  await page.getByRole("button", { name: "Search" }).click();
  await status("Products 1–1 of 1");
  await context.clearCookies();
  await page.getByLabel("Name contains").fill("press");
  await page.getByRole("button", { name: "Search" }).click();
  await heading("Sign in").waitFor();
  await status("Your session has ended. Please sign in again.");

  await finishRun({ browser, answers, pageErrors }, "journey complete");
}

runScript(main, { steps, screenshot: path.join(SHOTS, "failure.png") });
