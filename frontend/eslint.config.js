// The front end's lint rules: ESLint's recommended ones and typescript-eslint's type-aware
// ones, over the sources, the unit tests and the tool configs.
import js from "@eslint/js";
import globals from "globals";
import tseslint from "typescript-eslint";

export default tseslint.config(
  { ignores: ["node_modules/", "dist/"] },
  js.configs.recommended,
  ...tseslint.configs.recommendedTypeChecked,
  {
    languageOptions: {
      globals: { ...globals.browser },
      parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname },
    },
  },
  {
    // Outside the TypeScript project: plain scripts (the public one runs in the browser as it
    // is) and the build config, which runs in Node without its type declarations here.
    files: ["**/*.js", "vite.config.ts"],
    extends: [tseslint.configs.disableTypeChecked],
  },
  { files: ["eslint.config.js", "vite.config.ts"], languageOptions: { globals: { ...globals.node } } },
);
