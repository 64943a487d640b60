import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

const here = fileURLToPath(new URL(".", import.meta.url));
// The API server during `npm run dev`; its default APP_BASE_URL is this dev server's address,
// so the links in its mails open here.
const api = process.env.BREVANDO_API ?? "http://127.0.0.1:3000";

export default defineConfig({
  root: here,
  build: {
    // The server sends this folder's files and its index.html for every other path.
    outDir: fileURLToPath(new URL("../assets/public/dist", import.meta.url)),
    emptyOutDir: true,
    // Not "assets": that name is the repository's own folder of served files.
    assetsDir: "static",
    target: "es2022",
  },
  server: {
    host: "127.0.0.1",
    port: 5173,
    strictPort: true,
    proxy: { "/api": api, "/favicon.ico": api },
  },
  test: {
    include: ["tests/**/*.test.ts"],
    environment: "node",
  },
});
