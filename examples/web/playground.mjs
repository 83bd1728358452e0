// SPDX-License-Identifier: MIT
// The playground: the form's parameters, kept in the page's address, give
// a stream of width * height bytes, drawn one byte per CSS pixel as its
// grey level. A module worker (worker.mjs) makes the stream and the
// picture's pixels, so that the page answers while a large picture is
// made; a newer request, drawn or refused, stops the worker drawing an
// older one, whose picture is then never shown.
//
// The page says what it does. While a picture is made: "drawing" in the
// status line, data-state="drawing" on <html> and a "moire:drawing" event
// on window with the parameters. When it is drawn: data-state="ready" and
// a "moire:ready" event with what was drawn. When the parameters are
// refused, or the package does not load: the reason in the status line,
// nothing drawn, data-state="error" and a "moire:error" event with the
// message. The address's rules are address.mjs's.
import { canonical, parameters } from './address.mjs';

const form = document.getElementById('parameters');
const canvas = document.getElementById('picture');
const status = document.getElementById('status');
const firstBytes = document.getElementById('first-bytes');
const resultText = document.getElementById('result');
const NAMES = ['phase', 'angle', 'width', 'height'];

// The worker, started for the first request and again after one was
// stopped, and whether it is drawing. It imports the package at the
// address the page's import map gives the package's name.
let worker = null;
let busy = false;
const workerUrl = new URL('./worker.mjs', import.meta.url);
workerUrl.searchParams.set('moire', import.meta.resolve('moire'));

// A newer request, drawn or refused, supersedes the one being drawn: the
// worker goes, with the picture it would have answered.
function stopDrawing() {
  if (!busy) return;
  worker.terminate();
  worker = null;
  busy = false;
}

function request(p) {
  worker ??= new Worker(workerUrl, { type: 'module' });
  busy = true;
  worker.onmessage = ({ data }) => {
    busy = false;
    if (data.message) refuse(data.message);
    else draw(p, data);
  };
  worker.onerror = (event) => {
    stopDrawing();
    refuse(`the drawing worker failed: ${event.message || 'it did not start'}`);
  };
  worker.postMessage(p);
  status.className = '';
  status.textContent = `drawing ${p.width} × ${p.height}…`;
  document.documentElement.dataset.state = 'drawing';
  window.dispatchEvent(new CustomEvent('moire:drawing', { detail: { ...p } }));
}

// One byte per CSS pixel, its corner on a whole CSS pixel: WebKit paints a
// canvas at whole CSS pixels whatever its layout position, and at a device
// scale factor above 1 the browser enlarges the picture without blending
// (image-rendering: pixelated), each byte a block of device pixels.
function placeOnWholePixels() {
  canvas.style.top = canvas.style.left = '0';
  const r = canvas.getBoundingClientRect();
  const snap = (at) => Math.ceil(at - 1e-6) - at;
  canvas.style.top = `${snap(r.top + scrollY)}px`;
  canvas.style.left = `${snap(r.left + scrollX)}px`;
}

function draw(p, { bytes, result, ms, pixels }) {
  canvas.width = p.width;
  canvas.height = p.height;
  placeOnWholePixels();
  canvas.getContext('2d').putImageData(new ImageData(pixels, p.width, p.height), 0, 0);
  firstBytes.textContent =
    [...bytes.subarray(0, 32)].map((b) => b.toString(16).padStart(2, '0')).join(' ');
  resultText.textContent = String(result);
  status.textContent = `${bytes.length} bytes in ${ms.toFixed(1)} ms`;
  history.replaceState(null, '', `${location.pathname}?${canonical(p)}`);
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

// Draws the query's picture, then writes its address; or refuses it,
// stopping any drawing, and leaves the address as it was. The form shows
// what was asked, then, once accepted, the address's forms of it.
function show(query) {
  stopDrawing();
  for (const name of NAMES) if (query.has(name)) form.elements[name].value = query.get(name);
  let p;
  try {
    // A field the query leaves out is the form's.
    p = parameters((name) => query.get(name) ?? form.elements[name].value);
  } catch (e) {
    refuse(e.message);
    return;
  }
  for (const [name, value] of canonical(p)) form.elements[name].value = value;
  request(p);
}

form.addEventListener('submit', (event) => {
  event.preventDefault();
  show(new URLSearchParams(new FormData(form)));
});
show(new URLSearchParams(location.search));
