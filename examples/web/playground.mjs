// SPDX-License-Identifier: MIT
// The playground: the form's parameters, kept in the page's address, give
// a stream of width * height bytes, drawn one byte per pixel at 1:1.
// The page says what it did. When a picture is drawn: data-state="ready"
// on <html> and a "moire:ready" event on window with what was drawn. When
// it refuses the parameters, or the package does not load: the reason in
// the status line, nothing drawn, data-state="error" and a "moire:error"
// event with the message.
const form = document.getElementById('parameters');
const canvas = document.getElementById('picture');
const status = document.getElementById('status');
const firstBytes = document.getElementById('first-bytes');
const resultText = document.getElementById('result');
const MAX_SIDE = 4096;
const NAMES = ['phase', 'angle', 'width', 'height'];

// What each field accepts, as the help text beside the form says: no
// spaces, no empty value. The phase word has no sign; the angle is a
// decimal number as JavaScript writes one, with a sign if wanted, read by
// Number() (so rounded to the nearest double), or Infinity or NaN: none
// of Number()'s 0x, 0o and 0b integers, none of the empty or blank text it
// reads as 0.
const PHASE = /^(?:[0-9]+|0x[0-9a-fA-F]+)$/;
const ANGLE = /^[+-]?(?:(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?|Infinity)$|^NaN$/;
const SIDE = /^[0-9]+$/;
const PHASE_RULE = 'the phase word must be decimal digits or 0x and hex digits, ' +
  'at most 4294967295 = 0xffffffff';
const ANGLE_RULE = 'the angle must be a decimal number (1.5, -2e-3, .5, 1e300), ' +
  'Infinity, -Infinity or NaN';
const sideRule = (name) => `the ${name} must be decimal digits, 1 to ${MAX_SIDE}`;

// As the address writes them: the phase word as 0x and 8 hex digits; the
// angle as the shortest text that reads back as the same double, -0 kept.
const phaseText = (word) => `0x${word.toString(16).padStart(8, '0')}`;
const angleText = (x) => (Object.is(x, -0) ? '-0' : String(x));

// The parameters from the query, a field it leaves out from the form; an
// error names the first bad one.
function parameters(query) {
  const read = (name, pattern, rule) => {
    const text = query.get(name) ?? form.elements[name].value;
    if (!pattern.test(text)) throw new Error(rule);
    return Number(text);
  };
  const phaseWord = read('phase', PHASE, PHASE_RULE);
  if (phaseWord > 0xffffffff) throw new Error(PHASE_RULE);
  const angle = read('angle', ANGLE, ANGLE_RULE);
  const [width, height] = ['width', 'height'].map((name) => {
    const side = read(name, SIDE, sideRule(name));
    if (side < 1 || side > MAX_SIDE) throw new Error(sideRule(name));
    return side;
  });
  return { phaseWord, angle, width, height };
}

function address({ phaseWord, angle, width, height }) {
  const query = new URLSearchParams({
    phase: phaseText(phaseWord), angle: angleText(angle), width: String(width), height: String(height),
  });
  return `${location.pathname}?${query}`;
}

// One canvas pixel per device pixel, its corner on a device pixel's:
// otherwise the browser resamples the picture and the grey levels shown
// are no longer the bytes.
function placeOnDevicePixels(width, height) {
  const ratio = devicePixelRatio;
  canvas.style.width = `${width / ratio}px`;
  canvas.style.height = `${height / ratio}px`;
  canvas.style.top = canvas.style.left = '0';
  const r = canvas.getBoundingClientRect();
  const snap = (at) => (Math.ceil((at * ratio) - 1e-6) / ratio) - at;
  canvas.style.top = `${snap(r.top + scrollY)}px`;
  canvas.style.left = `${snap(r.left + scrollX)}px`;
}

function draw(keystream, p) {
  const started = performance.now();
  const { bytes, result } = keystream(p.width * p.height, p.phaseWord, p.angle);
  const ms = performance.now() - started;
  canvas.width = p.width;
  canvas.height = p.height;
  placeOnDevicePixels(p.width, p.height);
  const image = new ImageData(p.width, p.height);
  bytes.forEach((b, i) => image.data.set([b, b, b, 255], 4 * i));
  canvas.getContext('2d').putImageData(image, 0, 0);
  firstBytes.textContent =
    [...bytes.subarray(0, 32)].map((b) => b.toString(16).padStart(2, '0')).join(' ');
  resultText.textContent = String(result);
  status.className = '';
  status.textContent = `${bytes.length} bytes in ${ms.toFixed(1)} ms`;
  document.documentElement.dataset.state = 'ready';
  window.dispatchEvent(new CustomEvent('moire:ready', { detail: { ...p, bytes, result, canvas } }));
}

// The reason in place of the picture: an old picture under it would read
// as the picture of what was refused.
function refuse(message) {
  canvas.width = canvas.height = 0;
  canvas.removeAttribute('style');
  firstBytes.textContent = resultText.textContent = '';
  status.className = 'error';
  status.textContent = message;
  document.documentElement.dataset.state = 'error';
  window.dispatchEvent(new CustomEvent('moire:error', { detail: { message } }));
}

// Draws the query's picture and writes its address, or refuses it and
// leaves the address as it was. The form shows what was asked, then, once
// drawn, the address's forms of it.
function show(keystream, query) {
  for (const name of NAMES) if (query.has(name)) form.elements[name].value = query.get(name);
  let p;
  try {
    p = parameters(query);
  } catch (e) {
    refuse(e.message);
    return;
  }
  form.elements.phase.value = phaseText(p.phaseWord);
  form.elements.angle.value = angleText(p.angle);
  history.replaceState(null, '', address(p));
  draw(keystream, p);
}

// Loaded here rather than by a static import, so that a package that does
// not load is said on the page, not left at "loading…".
const loaded = await import('moire').catch((e) => {
  refuse(`the package moire did not load: ${e?.message ?? e}`);
});
if (loaded) {
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    show(loaded.keystream, new URLSearchParams(new FormData(form)));
  });
  show(loaded.keystream, new URLSearchParams(location.search));
}
