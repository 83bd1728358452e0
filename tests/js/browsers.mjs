// SPDX-License-Identifier: MIT
// Debian's browsers: Chromium and Firefox headless, driven without a
// browser driver, Chromium through its DevTools protocol on a pipe
// (--remote-debugging-pipe), Firefox through Marionette, its own protocol
// on a TCP port of 127.0.0.1; WebKit's MiniBrowser, which has no headless
// mode, on an Xvfb display of its own, through WebKitWebDriver (W3C
// WebDriver over HTTP on 127.0.0.1). Each is launched as launch(dir,
// { scale }), scale the device pixels per CSS pixel (1 unless given;
// WebKit's GTK takes whole numbers only), and gives name, open(url),
// screenshot() (a PNG of the viewport, in device pixels) and close().
//
// The programs are MOIRE_CHROMIUM, MOIRE_FIREFOX, MOIRE_WEBKIT_DRIVER and
// MOIRE_MINIBROWSER, else chromium, firefox-esr, WebKitWebDriver and
// MiniBrowser on PATH (MiniBrowser also where Debian puts it, beside
// WebKitGTK's libraries). Each runs with a fresh profile in dir.
//
// Every program a launcher starts leads a process group of its own, which
// holds the helpers the browser forks (Chromium's zygote and renderers,
// Firefox's content processes, WebKit's MiniBrowser, network and web
// processes). close() asks the browser to quit, then ends what is left of
// each group and resolves only once no process of it runs: helpers that
// outlived the browser went on writing their caches into dir (WebKit's
// web process its mesa_shader_cache) while the test removed it.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { connect, createServer } from 'node:net';
import { delimiter, join } from 'node:path';

export const VIEWPORT = { width: 1000, height: 1000 };
const TIMEOUT_MS = 60_000;

function withTimeout(promise, what) {
  let timer;
  const expired = new Promise((_, fail) => {
    timer = setTimeout(() => fail(new Error(`${what}: no answer in ${TIMEOUT_MS / 1000} s`)),
      TIMEOUT_MS);
  });
  return Promise.race([promise, expired]).finally(() => clearTimeout(timer));
}

// Requests and their answers by id, over any framing.
class Protocol {
  constructor(name, write) {
    this.name = name;
    this.write = write;
    this.next = 1;
    this.waiting = new Map();
  }

  request(make) {
    const id = this.next++;
    const answer = new Promise((done, fail) => this.waiting.set(id, { done, fail }));
    this.write(make(id));
    return withTimeout(answer, this.name);
  }

  answer(id, error, result) {
    const waiting = this.waiting.get(id);
    if (!waiting) return;
    this.waiting.delete(id);
    if (error) waiting.fail(new Error(`${this.name}: ${JSON.stringify(error)}`));
    else waiting.done(result);
  }
}

function exited(child) {
  return new Promise((done) => {
    if (child.exitCode !== null || child.signalCode !== null) done();
    else child.once('exit', done);
  });
}

// The process groups started and not yet ended; those of a test that
// exits without closing its browser end with it.
const groups = new Set();
process.on('exit', () => {
  for (const group of groups) killGroup(group);
});

function killGroup(group) {
  try {
    process.kill(-group, 'SIGKILL');
  } catch {
    // no process of it is left
  }
}

// program, started as the leader of a new process group.
function start(program, args, options) {
  const child = spawn(program, args, { ...options, detached: true });
  if (child.pid) groups.add(child.pid);
  return child;
}

// The state letters of the threads of process pid, a thread that has gone
// meanwhile left out; none once the process has gone.
function threadStates(pid) {
  let threads;
  try {
    threads = readdirSync(`/proc/${pid}/task`);
  } catch {
    return [];
  }
  return threads.flatMap((thread) => {
    try {
      const stat = readFileSync(`/proc/${pid}/task/${thread}/stat`, 'utf8');
      return [stat[stat.lastIndexOf(')') + 2]];
    } catch {
      return [];
    }
  });
}

// The processes which(process) chooses, from /proc, as { pid, ppid, group,
// name, running }. A process runs while a thread of it does: a zombie,
// whose threads have all ended, writes nothing more; it waits for its
// parent to collect it (init, for an orphan, which may take seconds).
export function processes(which = () => true) {
  return readdirSync('/proc').filter((name) => /^\d+$/.test(name)).flatMap((pid) => {
    let stat;
    try {
      stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    } catch {
      return [];  // gone meanwhile
    }
    const end = stat.lastIndexOf(')');
    const [, ppid, group] = stat.slice(end + 2).split(' ').map(Number);
    const found = { pid: Number(pid), ppid, group, name: stat.slice(stat.indexOf('(') + 1, end) };
    if (!which(found)) return [];
    return [{ ...found, running: threadStates(pid).some((state) => state !== 'Z' && state !== 'X') }];
  });
}

// Asks child to quit (ask, waited for with child's exit), then ends every
// process left in its group and waits until none runs.
async function stop(child, ask) {
  try {
    await withTimeout(Promise.all([ask(), exited(child)]), 'closing the browser');
  } catch {
    // it did not quit: it ends with its group
  }
  if (!child.pid) return;
  killGroup(child.pid);
  const left = () => processes((p) => p.group === child.pid).filter((p) => p.running);
  const started = Date.now();
  while (left().length) {
    if (Date.now() - started > TIMEOUT_MS) {
      throw new Error(`still running ${TIMEOUT_MS / 1000} s after the browser closed: ` +
        left().map((p) => `${p.name} (${p.pid})`).join(', '));
    }
    await new Promise((done) => setTimeout(done, 20));
  }
  groups.delete(child.pid);
  await exited(child);
}

export async function chromium(dir, { scale = 1 } = {}) {
  const program = process.env.MOIRE_CHROMIUM || 'chromium';
  const args = [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    `--user-data-dir=${join(dir, 'profile')}`, '--remote-debugging-pipe',
    `--window-size=${VIEWPORT.width},${VIEWPORT.height}`, `--force-device-scale-factor=${scale}`,
    '--force-color-profile=srgb', '--hide-scrollbars', 'about:blank',
  ];
  // Chromium's sandbox cannot start as root.
  if (process.getuid?.() === 0) args.unshift('--no-sandbox');
  const child = start(program, args, { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
  let log = '';
  child.stderr.on('data', (d) => { log = (log + d).slice(-4000); });
  // Messages are JSON, each ended by a NUL byte: commands on fd 3,
  // answers and events on fd 4.
  const cdp = new Protocol('chromium', (message) => child.stdio[3].write(`${message}\0`));
  let pending = '';
  child.stdio[4].on('data', (chunk) => {
    const parts = (pending + chunk.toString('utf8')).split('\0');
    pending = parts.pop();
    for (const part of parts) {
      const m = JSON.parse(part);
      if (m.id) cdp.answer(m.id, m.error, m.result);
    }
  });
  child.on('exit', (code) => {
    for (const { fail } of cdp.waiting.values()) fail(new Error(`chromium exited (${code}): ${log}`));
  });
  const send = (method, params = {}, sessionId) => cdp.request(
    (id) => JSON.stringify({ id, method, params, ...(sessionId && { sessionId }) }));

  const { targetInfos } = await send('Target.getTargets');
  const page = targetInfos.find((t) => t.type === 'page');
  const { sessionId } = await send('Target.attachToTarget', { targetId: page.targetId, flatten: true });
  await send('Emulation.setDeviceMetricsOverride',
    { ...VIEWPORT, deviceScaleFactor: scale, mobile: false }, sessionId);
  return {
    name: 'Chromium',
    open: (url) => send('Page.navigate', { url }, sessionId),
    screenshot: async () => Buffer.from(
      (await send('Page.captureScreenshot', { format: 'png' }, sessionId)).data, 'base64'),
    close: () => stop(child, () => send('Browser.close')),
  };
}

function freePort() {
  return new Promise((done) => {
    const server = createServer().listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

// A Marionette connection: messages are LENGTH:JSON, LENGTH in bytes;
// the browser speaks first, then answers [0, id, command, parameters]
// with [1, id, error, result].
async function marionette(port, child) {
  const started = Date.now();
  for (;;) {
    const socket = await new Promise((done) => {
      const s = connect(port, '127.0.0.1', () => done(s)).on('error', () => done(null));
    });
    if (socket) return socket;
    if (child.exitCode !== null || Date.now() - started > TIMEOUT_MS) {
      throw new Error('firefox: Marionette never listened');
    }
    await new Promise((done) => setTimeout(done, 200));
  }
}

export async function firefox(dir, { scale = 1 } = {}) {
  const program = process.env.MOIRE_FIREFOX || 'firefox-esr';
  const profile = join(dir, 'profile');
  mkdirSync(profile, { recursive: true });
  const port = await freePort();
  const prefs = {
    'marionette.port': port,
    // Nothing of its own on the network, nothing to ask at start.
    'browser.shell.checkDefaultBrowser': false,
    'browser.startup.homepage_override.mstone': 'ignore',
    'datareporting.policy.dataSubmissionEnabled': false,
    'toolkit.telemetry.reportingpolicy.firstRun': false,
    'app.update.disabledForTesting': true,
    'network.captive-portal-service.enabled': false,
    'network.connectivity-service.enabled': false,
    'browser.safebrowsing.malware.enabled': false,
    'browser.safebrowsing.phishing.enabled': false,
    'extensions.update.enabled': false,
    // scale device pixels per CSS pixel, and no colour management of the
    // page's pixels.
    'layout.css.devPixelsPerPx': String(scale),
    'gfx.color_management.mode': 0,
  };
  writeFileSync(join(profile, 'user.js'), Object.entries(prefs)
    .map(([k, v]) => `user_pref(${JSON.stringify(k)}, ${JSON.stringify(v)});\n`).join(''));
  const child = start(program, ['--headless', '--marionette', '--no-remote', '-profile', profile,
    'about:blank'], {
    stdio: ['ignore', 'ignore', 'pipe'],
    // The headless window's size is in device pixels.
    env: { ...process.env, MOZ_HEADLESS_WIDTH: String(VIEWPORT.width * scale),
      MOZ_HEADLESS_HEIGHT: String(VIEWPORT.height * scale) },
  });
  child.stderr.resume();
  const socket = await marionette(port, child);
  const protocol = new Protocol('firefox', (message) => socket.write(
    `${Buffer.byteLength(message)}:${message}`));
  let pending = Buffer.alloc(0);
  let hello;
  const greeted = new Promise((done) => { hello = done; });
  socket.on('data', (chunk) => {
    pending = Buffer.concat([pending, chunk]);
    for (;;) {
      const colon = pending.indexOf(0x3a);
      if (colon < 0) break;
      const length = Number(pending.toString('latin1', 0, colon));
      if (pending.length < colon + 1 + length) break;
      const m = JSON.parse(pending.toString('utf8', colon + 1, colon + 1 + length));
      pending = pending.subarray(colon + 1 + length);
      if (Array.isArray(m)) protocol.answer(m[1], m[2], m[3]);
      else hello(m);
    }
  });
  await withTimeout(greeted, 'firefox');
  const send = (command, parameters = {}) => protocol.request(
    (id) => JSON.stringify([0, id, command, parameters]));
  await send('WebDriver:NewSession', { capabilities: {} });
  return {
    name: 'Firefox',
    open: (url) => send('WebDriver:Navigate', { url }),
    screenshot: async () => Buffer.from(
      (await send('WebDriver:TakeScreenshot', { full: false, hash: false })).value, 'base64'),
    close: () => stop(child, () => send('Marionette:Quit', { flags: ['eForceQuit'] })
      .catch(() => {}).finally(() => socket.destroy())),
  };
}

// MiniBrowser: on PATH, else in Debian's /usr/lib/TRIPLET/webkit2gtk-4.*/.
function miniBrowser() {
  const onPath = (process.env.PATH ?? '').split(delimiter).map((d) => join(d, 'MiniBrowser'));
  const debian = readdirSync('/usr/lib', { withFileTypes: true })
    .filter((e) => e.isDirectory() && e.name.endsWith('-linux-gnu'))
    .flatMap((e) => readdirSync(join('/usr/lib', e.name))
      .filter((d) => d.startsWith('webkit2gtk-4.')).sort().reverse()
      .map((d) => join('/usr/lib', e.name, d, 'MiniBrowser')));
  const found = [...onPath, ...debian].find((path) => existsSync(path));
  if (!found) throw new Error('webkit: no MiniBrowser on PATH or in /usr/lib; set MOIRE_MINIBROWSER');
  return found;
}

// Xvfb on the first free display (-displayfd: it picks one and writes its
// number), screen 0 the size of the viewport and room for the browser's
// own bar, in device pixels; no TCP.
async function xvfb(log, scale) {
  const child = start('Xvfb', ['-displayfd', '3', '-screen', '0',
    `${VIEWPORT.width * scale}x${(VIEWPORT.height + 200) * scale}x24`, '-nolisten', 'tcp'],
  { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  child.stderr.on('data', log);
  let text = '';
  const display = await withTimeout(new Promise((done, fail) => {
    child.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) done(`:${text.trim()}`);
    });
    child.once('exit', (code) => fail(new Error(`Xvfb exited (${code})`)));
    child.once('error', fail);
  }), 'Xvfb');
  return { child, display };
}

export async function webkit(dir, { scale = 1 } = {}) {
  const driverProgram = process.env.MOIRE_WEBKIT_DRIVER || 'WebKitWebDriver';
  const binary = process.env.MOIRE_MINIBROWSER || miniBrowser();
  let log = '';
  const keep = (d) => { log = (log + d).slice(-4000); };
  const home = (name) => {
    mkdirSync(join(dir, name), { recursive: true });
    return join(dir, name);
  };
  const x = await xvfb(keep, scale);
  const port = await freePort();
  // The browser's caches and settings in dir, not the user's; X11 only.
  // JavaScriptCore compiles its optimised WebAssembly code on the thread
  // that runs it (JSC_useConcurrentJIT=0): in WebKitGTK 2.50 a compilation
  // finished on another thread as the module runs sometimes corrupts the
  // running code's values, giving wrong bytes or "Out of bounds memory
  // access" (js/README.md, "Where it runs"). Every tier still runs.
  const env = {
    ...process.env, DISPLAY: x.display, GDK_BACKEND: 'x11', WAYLAND_DISPLAY: '',
    GDK_SCALE: String(scale),
    XDG_CACHE_HOME: home('cache'), XDG_CONFIG_HOME: home('config'), XDG_DATA_HOME: home('data'),
    JSC_useConcurrentJIT: '0',
  };
  const driver = start(driverProgram, [`--port=${port}`, '--host=127.0.0.1'],
    { stdio: ['ignore', 'ignore', 'pipe'], env });
  driver.stderr.on('data', keep);
  const stopAll = async (ask) => {
    await stop(driver, ask);
    await stop(x.child, async () => x.child.kill('SIGTERM'));
  };
  const base = `http://127.0.0.1:${port}`;
  const call = async (method, path, body) => {
    const response = await withTimeout(fetch(`${base}${path}`, {
      method, headers: { 'content-type': 'application/json' },
      body: body && JSON.stringify(body),
    }), 'webkit');
    const answer = await response.json();
    if (!response.ok) throw new Error(`webkit: ${method} ${path}: ${JSON.stringify(answer.value)}\n${log}`);
    return answer.value;
  };
  try {
    const started = Date.now();
    for (;;) {
      const ready = await call('GET', '/status').then((s) => s.ready, () => false);
      if (ready) break;
      if (driver.exitCode !== null || Date.now() - started > TIMEOUT_MS) {
        throw new Error(`webkit: WebKitWebDriver never listened: ${log}`);
      }
      await new Promise((done) => setTimeout(done, 100));
    }
    const { sessionId } = await call('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: ['--automation'] } } },
    });
    const session = `/session/${sessionId}`;
    // The window's size that gives the viewport its size: the bar is
    // the window's, above the page.
    await call('POST', `${session}/url`, { url: 'about:blank' });
    const [barWidth, barHeight] = await call('POST', `${session}/execute/sync`,
      { script: 'return [outerWidth - innerWidth, outerHeight - innerHeight];', args: [] });
    await call('POST', `${session}/window/rect`,
      { x: 0, y: 0, width: VIEWPORT.width + barWidth, height: VIEWPORT.height + barHeight });
    return {
      name: 'WebKit',
      open: (url) => call('POST', `${session}/url`, { url }),
      screenshot: async () => Buffer.from(await call('GET', `${session}/screenshot`), 'base64'),
      close: () => stopAll(() => call('DELETE', session).catch(() => {})
        .finally(() => driver.kill('SIGTERM'))),
    };
  } catch (error) {
    await stopAll(async () => driver.kill('SIGTERM'));
    throw error;
  }
}

// Every browser, each launched as launch(dir, options); MOIRE_BROWSERS (a
// comma-separated list of names, lower case) chooses among them.
export const launchers = { chromium, firefox, webkit };
export function chosenLaunchers() {
  const names = (process.env.MOIRE_BROWSERS || Object.keys(launchers).join(',')).split(',');
  return names.map((name) => {
    if (!launchers[name]) throw new Error(`MOIRE_BROWSERS: no browser ${name}`);
    return launchers[name];
  });
}
