// A picture of every screen of the back office at a laptop's and a tablet's width, in Debian's
// chromium driven by playwright-core from the front end's packages. Run by screenshots.py (see
// `make screenshots`), which starts the server, the database and the OpenAI stand-in, makes an
// administrator and a finished translation job in review mode, and passes them in:
//   BREVANDO_URL    the server's address (also its APP_BASE_URL)
//   SCREENSHOT_DIR  where the pictures go: <number>-<screen>-<width>.png
//   CHROMIUM        the browser to drive
//   EMAIL, PASSWORD an approved administrator
//   PRODUCT         a product of shop 1 with an English text, for the editor
//   JOB             a finished job whose proposals wait for review
//   JOURNEY_SECONDS the bound on the whole run
// It only visits the screens, waiting on each until it has loaded; it checks nothing else, but
// says which screens are wider than their window.
import path from "node:path";
import { boundRun, openBrowser, runScript, signIn, stepLog } from "./browser.mjs";

const BASE = process.env.BREVANDO_URL;
const SHOTS = process.env.SCREENSHOT_DIR;
const PRODUCT = process.env.PRODUCT;
const JOB = process.env.JOB;
const STEP_MS = 15_000;
const WIDTHS = [
  ["laptop", { width: 1366, height: 768 }],
  ["tablet", { width: 768, height: 1024 }],
];

// Each screen: its name, its address and the heading that shows it is drawn.
const SCREENS = [
  ["product-list", "/en/products?shop=1&lang=1", "Product texts"],
  ["editor", `/en/products/${PRODUCT}?shop=1&lang=1`, null],
  ["jobs-list", "/en/jobs", "Translation jobs"],
  ["job", `/en/jobs/${JOB}`, /Translation job #\d+/],
  ["review", `/en/jobs/${JOB}/review`, /Review of job #\d+/],
  ["glossary", "/en/glossary?from=1&to=2", "Glossary of the translations"],
  ["admin-users", "/en/admin/users", null],
];

boundRun(120);

const steps = stepLog();

async function main() {
  const { browser, page, pageErrors } = await openBrowser({ viewport: WIDTHS[0][1], stepMs: STEP_MS });
  const wide = [];
  let shot = 0;

  /** Waits until the page's heading is drawn and nothing on it still says it is loading. */
  async function loaded(heading) {
    const h1 = heading
      ? page.getByRole("heading", { level: 1, name: heading })
      : page.locator("main h1").first();
    await h1.waitFor();
    await page.waitForFunction(() => !document.querySelector("main")?.textContent?.includes("Loading…"));
    // Web fonts and images, so that the pictures show the page as a person sees it.
    await page.evaluate(() => document.fonts.ready);
  }

  async function picture(name) {
    shot += 1;
    for (const [width, viewport] of WIDTHS) {
      await page.setViewportSize(viewport);
      // A width change may move things; the page settles before it is taken.
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      const file = `${String(shot).padStart(2, "0")}-${name}-${width}.png`;
      await page.screenshot({ path: path.join(SHOTS, file), fullPage: true });
      const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
      if (overflow > 0) wide.push(`${name} at ${width} width: ${overflow}px wider than the window`);
      console.log(`  ${file}`);
    }
    await page.setViewportSize(WIDTHS[0][1]);
  }

  steps.log("sign-in");
  await page.goto(`${BASE}/en/sign-in`);
  await loaded("Sign in");
  await picture("sign-in");
  await signIn(page, process.env.EMAIL, process.env.PASSWORD);
  await page.getByRole("heading", { level: 1, name: "Product texts" }).waitFor();

  for (const [name, address, heading] of SCREENS) {
    steps.log(name);
    await page.goto(`${BASE}${address}`);
    await loaded(heading);
    await picture(name);
  }

  await browser.close();
  for (const line of wide) console.log(`wider than the window: ${line}`);
  if (pageErrors.length) throw new Error(`the pages reported errors: ${pageErrors.join("; ")}`);
  console.log(`${shot * WIDTHS.length} screenshots in ${SHOTS}`);
}

runScript(main, { steps, screenshot: path.join(SHOTS, "failure.png") });
