// Records the JSON answers of the server's API that a page receives, for the front end's unit
// tests of its decoders: with API_ANSWERS set to a folder, every answer of a journey is written
// to <journey>.json there (method, path, status, body) when it ends. Without it nothing is
// recorded.
import { writeFileSync } from "node:fs";
import path from "node:path";

export function recordAnswers(page) {
  const folder = process.env.API_ANSWERS;
  const file = folder && path.join(folder, `${path.basename(process.argv[1], ".mjs")}.json`);
  const answers = [];
  if (file) {
    page.on("response", async (response) => {
      const url = new URL(response.url());
      if (!url.pathname.startsWith("/api/")) return;
      if (!(response.headers()["content-type"] ?? "").startsWith("application/json")) return;
      try {
        answers.push({
          method: response.request().method(),
          path: url.pathname,
          status: response.status(),
          body: await response.json(),
        });
      } catch {
        // An answer whose page went away has no body to read any more.
      }
    });
  }
  return {
    save() {
      if (file) writeFileSync(file, JSON.stringify(answers, null, 1));
    },
  };
}
