// SPDX-License-Identifier: MIT
// The package's main entry: the module's bytes are carried in the entry
// itself (MODULE_BASE64, written in by the build just above this text), so
// that every bundler, runtime and worker loads the package with no file to
// fetch and no setting to make. The module is compiled synchronously when
// the entry is first evaluated, which every engine allows for a module of
// this size, so the functions are ready once the import is: no top-level
// await, which classic-script builds cannot express and which makes a
// module worker miss the messages sent while it waits.

function decodeBase64(text) {
  const binary = atob(text);
  const bytes = new ByteArray(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

const { keystream, keystreamInto } = bindModule(new WasmModule(decodeBase64(MODULE_BASE64)));
