// SPDX-License-Identifier: MIT
// The playground: the form's parameters, kept in the page's address, give
// a stream of width * height bytes, drawn one byte per pixel at 1:1.
// When a picture is drawn the page says so: data-state="ready" on <html>
// and a "moire:ready" event on window with what was drawn.
import { keystream } from 'moire';

const form = document.getElementById('parameters');
const canvas = document.getElementById('picture');
const status = document.getElementById('status');
const MAX_SIDE = 4096;

// The angle as the address writes it: the shortest text that reads back
// as the same double, -0 kept.
const angleText = (x) => (Object.is(x, -0) ? '-0' : String(x));

// The parameters from the address's query, or the form's defaults; an
// error names the first bad one.
function parameters(query) {
  const get = (name) => query.get(name) ?? form.elements[name].value;
  const phaseWord = Number(get('phase').trim());
  const angle = Number(get('angle').trim());
  const width = Number(get('width'));
  const height = Number(get('height'));
  if (!Number.isInteger(phaseWord) || phaseWord < 0 || phaseWord > 0xffffffff) {
    throw new Error('the phase word must be an integer in 0..0xffffffff (decimal or 0x hex)');
  }
  if (get('angle').trim() === '' || (Number.isNaN(angle) && get('angle').trim() !== 'NaN')) {
    throw new Error('the angle must be a number (1.5, -2e-3, Infinity, NaN)');
  }
  for (const [name, side] of [['width', width], ['height', height]]) {
    if (!Number.isInteger(side) || side < 1 || side > MAX_SIDE) {
      throw new Error(`the ${name} must be an integer in 1..${MAX_SIDE}`);
    }
  }
  return { phaseWord, angle, width, height };
}

function address({ phaseWord, angle, width, height }) {
  const query = new URLSearchParams({
    phase: `0x${phaseWord.toString(16).padStart(8, '0')}`, angle: angleText(angle),
    width: String(width), height: String(height),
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

function draw(p) {
  const started = performance.now();
  const { bytes, result } = keystream(p.width * p.height, p.phaseWord, p.angle);
  const ms = performance.now() - started;
  canvas.width = p.width;
  canvas.height = p.height;
  placeOnDevicePixels(p.width, p.height);
  const image = new ImageData(p.width, p.height);
  bytes.forEach((b, i) => image.data.set([b, b, b, 255], 4 * i));
  canvas.getContext('2d').putImageData(image, 0, 0);
  document.getElementById('first-bytes').textContent =
    [...bytes.subarray(0, 32)].map((b) => b.toString(16).padStart(2, '0')).join(' ');
  document.getElementById('result').textContent = String(result);
  status.className = '';
  status.textContent = `${bytes.length} bytes in ${ms.toFixed(1)} ms`;
  document.documentElement.dataset.state = 'ready';
  window.dispatchEvent(new CustomEvent('moire:ready', { detail: { ...p, bytes, result, canvas } }));
}

function show(query) {
  try {
    const p = parameters(query);
    form.elements.phase.value = `0x${p.phaseWord.toString(16)}`;
    form.elements.angle.value = angleText(p.angle);
    form.elements.width.value = p.width;
    form.elements.height.value = p.height;
    history.replaceState(null, '', address(p));
    draw(p);
  } catch (e) {
    status.className = 'error';
    status.textContent = e.message;
    document.documentElement.dataset.state = 'error';
  }
}

form.addEventListener('submit', (event) => {
  event.preventDefault();
  show(new URLSearchParams(new FormData(form)));
});

show(new URLSearchParams(location.search));
