// What every browser script starts with: Debian's chromium driven by playwright-core (from the
// front end's packages), one page with the step timeout, its API answers recorded (see
// answers.mjs) and its script errors collected; and what every script does around its steps:
// the bound on the whole run, the step log, the dialogs it expects and the report of a failure.
import { createRequire } from "node:module";
import path from "node:path";
import { recordAnswers } from "./answers.mjs";

const require = createRequire(new URL("../../frontend/package.json", import.meta.url));
const { chromium } = require("playwright-core");

// The page openBrowser opened last: the one a failure's screenshot shows.
let openedPage;

/** Launches the browser given by CHROMIUM and opens one page of `viewport`. */
export async function openBrowser({ viewport, stepMs }) {
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM,
    headless: true,
    // Chromium refuses its sandbox only to root; everyone else keeps it.
    chromiumSandbox: process.getuid?.() !== 0,
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"],
  });
  const context = await browser.newContext({ viewport, locale: "en-US" });
  const page = await context.newPage();
  const answers = recordAnswers(page);
  page.setDefaultTimeout(stepMs);
  const pageErrors = [];
  page.on("pageerror", (err) => pageErrors.push(String(err)));
  openedPage = page;
  return { browser, context, page, answers, pageErrors };
}

/** Ends the process (exit code 2) once JOURNEY_SECONDS, else `seconds`, have passed: a run that
 *  hangs fails on its own instead of waiting for the caller's timeout. */
export function boundRun(seconds, what = "the run") {
  const bound = Number(process.env.JOURNEY_SECONDS ?? seconds) * 1000;
  setTimeout(() => {
    console.error(`${what} took longer than ${bound / 1000} s`);
    process.exit(2);
  }, bound).unref();
}

/** The steps of a run: `log(text)` ends the step under way, prints the next one and starts it;
 *  `step()` is the one under way, and `printTimes()` prints how long each finished one took. */
export function stepLog() {
  let current = "start";
  let started = performance.now();
  const times = [];
  return {
    log(text) {
      const now = performance.now();
      if (current !== "start") times.push([current, now - started]);
      current = text;
      started = now;
      console.log(`- ${text}`);
    },
    step: () => current,
    printTimes() {
      console.log("step times:");
      for (const [name, ms] of times) console.log(`  ${(ms / 1000).toFixed(2).padStart(7)} s  ${name}`);
    },
  };
}

/** Answers the page's dialogs as the script expects them. `expect(text, options)` awaits a dialog
 *  whose message holds `text` (is it, with `exact`), accepted with `accept`, else dismissed; it is
 *  answered once and then no longer expected, or with `once: false` every time until `none()`.
 *  `pending()` says whether the expected one has not come yet. Any other dialog is a fault: it is
 *  noted in `pageErrors` and dismissed. */
export function answerDialogs(page, pageErrors) {
  let expected;
  let seen = false;
  // A dialog that the browser has already closed (a navigation ends a beforeunload question)
  // refuses its answer; what the page does next is what the script checks.
  const settle = (answer) =>
    answer.catch((err) => {
      if (!String(err).includes("No dialog is showing")) pageErrors.push(`dialog: ${err}`);
    });
  page.on("dialog", (dialog) => {
    const message = dialog.message();
    if (expected && (expected.exact ? message === expected.text : message.includes(expected.text))) {
      const { accept } = expected;
      seen = true;
      if (expected.once) expected = undefined;
      void settle(accept ? dialog.accept() : dialog.dismiss());
      return;
    }
    pageErrors.push(`unexpected dialog: ${message}`);
    void settle(dialog.dismiss());
  });
  return {
    expect(text, { accept = false, exact = false, once = true } = {}) {
      expected = { text, accept, exact, once };
      seen = false;
    },
    none() {
      expected = undefined;
    },
    pending: () => expected !== undefined && !seen,
  };
}

/** Runs `main`; when it fails, says at which step of `steps` and how, what the page said last (its
 *  outcomes, shown field errors and flash messages), keeps a screenshot of the page in
 *  `screenshot` and ends the process with exit code 1. */
export function runScript(main, { steps, screenshot }) {
  main().catch(async (err) => {
    console.error(`failed at "${steps.step()}": ${err && err.stack ? err.stack : err}`);
    const said = await openedPage
      ?.evaluate(() =>
        [...document.querySelectorAll(".outcome, .field-error:not([hidden]), .flash")]
          .map((el) => el.textContent)
          .filter(Boolean),
      )
      .catch(() => []);
    if (said?.length) console.error(`the page said: ${said.join(" | ")}`);
    await openedPage?.screenshot({ path: screenshot, fullPage: true }).catch(() => {});
    process.exit(1);
  });
}

/** Numbered screenshots of the page at a laptop's and a tablet's width: `shoot(name, prepare)`
 *  sets each viewport of `viewports` ({laptop, tablet}) in turn, calls `prepare()`, keeps
 *  <prefix>-<nn>-<width>-<name>.png in `folder` and then calls `check(name, width)`, which may
 *  throw; the laptop's viewport is set again at the end. */
export function widthShots(page, { folder, prefix, viewports, check }) {
  let shot = 0;
  return async function shoot(name, prepare) {
    shot += 1;
    for (const [width, viewport] of Object.entries(viewports)) {
      await page.setViewportSize(viewport);
      await prepare?.();
      const file = `${prefix}-${String(shot).padStart(2, "0")}-${width}-${name}.png`;
      await page.screenshot({ path: path.join(folder, file), fullPage: true });
      await check?.(name, width);
    }
    await page.setViewportSize(viewports.laptop);
  };
}

/** Fills the sign-in form the page shows with `email` and `password` and sends it. */
export async function signIn(page, email, password) {
  await page.getByLabel("Email address").fill(email);
  await page.getByLabel("Password", { exact: true }).fill(password);
  await page.getByRole("button", { name: "Sign in", exact: true }).click();
}

/** The end of a run that went through: the recorded answers kept, the browser closed, and a
 *  failure when the page reported errors; else `done` is printed, when given. */
export async function finishRun({ browser, answers, pageErrors }, done) {
  answers?.save();
  await browser.close();
  if (pageErrors.length) throw new Error(`the page reported errors: ${pageErrors.join("; ")}`);
  if (done) console.log(done);
}
