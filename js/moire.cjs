// SPDX-License-Identifier: MIT
// The CommonJS entry, for require in Node: the module beside this file,
// compiled synchronously.
'use strict';

const { readFileSync } = require('node:fs');
const { join } = require('node:path');
const { bind } = require('./bind.cjs');

const compiled = new WebAssembly.Module(readFileSync(join(__dirname, 'moire.wasm')));

module.exports = bind(new WebAssembly.Instance(compiled, {}));
