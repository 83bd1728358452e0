// SPDX-License-Identifier: MIT
// The engine-neutral runner: runs suites on the package's exports in any
// engine (Node, Deno, Bun, a browser page) and returns what they found,
// as JSON, for tests/js/engines.test.mjs to check in Node.
//
// inputs maps a suite's name to its input; the suite is the module NAME.mjs
// beside this file, exporting async run(moire, input, { entry }) -> JSON,
// entry being the URL the package was imported from. A suite that throws
// gives { error } in place of its output.

// The engine running this, as its own version says.
export function engineName() {
  if (globalThis.Deno) return `Deno ${globalThis.Deno.version.deno}`;
  if (globalThis.Bun) return `Bun ${globalThis.Bun.version}`;
  if (globalThis.process?.release?.name === 'node') return `Node ${globalThis.process.version}`;
  return globalThis.navigator?.userAgent ?? 'unknown';
}

export async function runSuites(moire, inputs, entry) {
  const suites = {};
  for (const [name, input] of Object.entries(inputs)) {
    const started = Date.now();
    try {
      const { run } = await import(new URL(`./${name}.mjs`, import.meta.url).href);
      suites[name] = { output: await run(moire, input, { entry }) };
    } catch (error) {
      suites[name] = { error: `${error}\n${error?.stack ?? ''}` };
    }
    suites[name].milliseconds = Date.now() - started;
  }
  return { engine: engineName(), suites };
}
