// What every browser script starts with: Debian's chromium driven by playwright-core (from the
// front end's packages), one page with the step timeout, its API answers recorded (see
// answers.mjs) and its script errors collected.
import { createRequire } from "node:module";
import { recordAnswers } from "./answers.mjs";

const require = createRequire(new URL("../../frontend/package.json", import.meta.url));
const { chromium } = require("playwright-core");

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
  return { browser, context, page, answers, pageErrors };
}
