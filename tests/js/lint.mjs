// SPDX-License-Identifier: MIT
// The JavaScript lint: ESLint's recommended rules, with the browser's and
// Node's globals, over the files named (the format step of tools/test-all
// names every tracked *.js, *.mjs and *.cjs file; lint.test.mjs the
// built entries). ESLint comes from the lint workspace of the tests' lock,
// installed by npm ci into the directory MOIRE_LINT_TOOLS names (the
// format step installs that workspace alone; the wasm step's test tools
// hold it too).
//
//   node tests/js/lint.mjs FILE...
//
// The fragments of js/ (binding.js and the entries' bodies) are scripts,
// not modules: each is linted alone, and declares what it takes from
// another (/* global ... */) and what it gives (/* exported ... */).
// js/assemble.mjs leaves those comments out of the entries it lays out,
// which are modules and are linted as such, with no inline configuration.
import { createRequire } from 'node:module';
import { join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

// The lint workspace's packages, from where npm ci installed them.
async function lintPackages(tools) {
  const require = createRequire(join(tools, 'lint', 'package.json'));
  const load = async (name) => import(pathToFileURL(require.resolve(name)).href);
  const [{ ESLint }, { default: js }, { default: globals }] =
    await Promise.all([load('eslint'), load('@eslint/js'), load('globals')]);
  return { ESLint, js, globals };
}

// The configuration, for the sources (inlineConfig, the fragments'
// comments read) or for the built entries (none read, and a comment that
// would configure the lint reported).
function config({ js, globals }, { inlineConfig }) {
  const everywhere = { ...globals.browser, ...globals.node };
  return [
    js.configs.recommended,
    {
      languageOptions: { ecmaVersion: 'latest', sourceType: 'module', globals: everywhere },
      linterOptions: { noInlineConfig: !inlineConfig, reportUnusedDisableDirectives: 'error' },
    },
    { files: ['js/*.js'], languageOptions: { sourceType: 'script' } },
    { files: ['**/*.cjs'], languageOptions: { sourceType: 'commonjs' } },
  ];
}

// The problems ESLint finds in files below cwd (the source tree's top, or
// the built package's folder), as lines of text.
export async function lint(files, { tools, cwd = process.cwd(), inlineConfig = true }) {
  const packages = await lintPackages(tools);
  const eslint = new packages.ESLint({
    cwd, overrideConfigFile: true, overrideConfig: config(packages, { inlineConfig }),
    errorOnUnmatchedPattern: true,
  });
  const results = await eslint.lintFiles(files);
  return results.flatMap(({ filePath, messages }) => messages.map((m) =>
    `${filePath}:${m.line}:${m.column}: ${m.message}${m.ruleId ? ` (${m.ruleId})` : ''}`));
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const tools = process.env.MOIRE_LINT_TOOLS;
  const files = process.argv.slice(2);
  if (!tools || files.length === 0) {
    console.error('usage: MOIRE_LINT_TOOLS=DIR node lint.mjs FILE...');
    process.exit(2);
  }
  const problems = await lint(files, { tools: resolve(tools) });
  for (const problem of problems) console.log(problem);
  console.log(`lint: ${files.length} files, ${problems.length} problems`);
  process.exit(problems.length === 0 ? 0 : 1);
}
