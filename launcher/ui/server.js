// tavrin --ui: the window of Tavrin. A small HTTP server on 127.0.0.1 (a
// free port) serves the page from page/ beside this file and drives the
// launcher add-on for it; Chromium shows the page as an application window.
// The page learns of every change through server-sent events. The server
// ends a few seconds after the page is gone (once a running mirror is over),
// or on Ctrl-C, and stops only what it started: the browser and, when asked
// from the page, the mirroring client.
'use strict';

const fs = require('fs');
const http = require('http');
const path = require('path');
const { spawn } = require('child_process');

const { Access } = require('./access.js');
const { listPhones } = require('./phones.js');
const settings = require('./settings.js');
const { loadTexts, translator, N_ } = require('./texts.js');
const { checkUpdate } = require('./update.js');

const PAGE_DIR = path.join(__dirname, 'page');
const PAGE_FILES = {
  '/': ['index.html', 'text/html; charset=utf-8'],
  '/app.js': ['app.js', 'text/javascript; charset=utf-8'],
  '/style.css': ['style.css', 'text/css; charset=utf-8'],
};
const COMMON_HEADERS = {
  'Cache-Control': 'no-store',
  'X-Content-Type-Options': 'nosniff',
  'X-Frame-Options': 'DENY',
  'Referrer-Policy': 'no-referrer',
  'Content-Security-Policy': "default-src 'self'; frame-ancestors 'none'; form-action 'none'",
};
const MAX_BODY = 16 * 1024;
const CLIENT_NAME = 'TavrinMirrorClient';

const STEP_TEXTS = {
  usb: N_('Checking the phone over USB'),
  wifi: N_('Checking the phone on the local network'),
  prepare: N_('Preparing the phone (phone programs, ports, screen size)'),
  launch: N_('Opening the mirroring window'),
};
const WIFI_TEXTS = {
  on: N_('Wi-Fi is on for {serial} until the phone restarts: unplug it, keep it on this computer\'s network and look for it on the local network.'),
  off: N_('Wi-Fi is off for {serial}: the next mirror over USB serves the cable only.'),
};

function job(launcher, name, ...args) {
  return new Promise((resolve) => launcher[name](...args, resolve));
}

// Fields of /proc/PID/stat after the command name (field 3 on), or null.
function statOf(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  } catch {
    return null;
  }
}

// Direct children of this process started as the client (the add-on starts
// it with its full path as argv[0]), ended ones (zombies) included.
function ownClients() {
  const found = [];
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const fields = statOf(name);
    if (!fields || Number(fields[1]) !== process.pid) continue;
    try {
      const argv0 = fs.readFileSync(`/proc/${name}/cmdline`, 'utf8').split('\0')[0];
      if (path.basename(argv0) === CLIENT_NAME || fields[0] === 'Z') found.push(Number(name));
    } catch { /* gone meanwhile */ }
  }
  return found;
}

// null while `pid` runs; once it ended (a zombie nobody reaped yet), its
// exit status as the add-on reports it (-1 for a death by signal).
function endOf(pid) {
  const fields = statOf(pid);
  if (!fields) return -1;
  if (fields[0] !== 'Z') return null;
  const status = Number(fields[49]);  // field 52: the wait status
  if (status & 0x7f) return -1;
  return ((status >> 8) & 0xff) << 24 >> 24;
}

class UiServer {
  // launcher: the add-on; describe(code): the advice for a result code, as
  // tavrin prints it; home: the host folder (adbtool/, Config.ini, KeyMaps/).
  constructor({ launcher, describe, home, addonFile, env = process.env, lingerMs = 5000, pollMs = 2000 }) {
    this.launcher = launcher;
    this.describe = describe;
    this.home = home;
    this.env = env;
    this.lingerMs = lingerMs;
    this.pollMs = pollMs;
    this.adb = path.join(home, 'adbtool/adb');
    this.version = addonFile ? settings.fileVersion(addonFile) : null;
    // The page's texts and the advice, in the user's language.
    this.language = loadTexts(path.join(home, 'locale'), env);
    this.tr = translator(this.language.texts);
    this.phones = [];
    this.usbCode = null;  // the USB check's result while adb lists no phone
    this.wifi = { searching: false, address: null, searched: false };
    // Turning a phone's Wi-Fi access on or off: { serial, on, running, result }.
    this.wifiAccess = null;
    this.wifiOn = new Set();  // phones this run turned it on for
    this.mirror = null;
    this.notice = null;
    this.update = null;
    this.events = new Set();
    this.pageSeen = false;
    this.lingerTimer = null;
    this.finished = false;
    this.done = new Promise((resolve) => { this.resolveDone = resolve; });
  }

  async start() {
    this.server = http.createServer((req, res) => this.handle(req, res));
    await new Promise((resolve, reject) => {
      this.server.once('error', reject);
      this.server.listen(0, '127.0.0.1', resolve);
    });
    this.port = this.server.address().port;
    this.access = new Access(this.port);
    this.launcher.registerUsbInsert(() => this.refreshPhones());
    this.launcher.registerAdbInsert((code) => {
      this.usbCode = code;
      this.refreshPhones();
    });
    this.poll = setInterval(() => this.refreshPhones(), this.pollMs);
    this.refreshPhones();
    job(this.launcher, 'checkEnvAsync', 'usb').then((code) => {
      this.usbCode = code;
      this.changed();
    });
    if (this.env.TAVRIN_UPDATE_URL) {
      this.update = { url: this.env.TAVRIN_UPDATE_URL, checking: true };
      checkUpdate(this.env.TAVRIN_UPDATE_URL, settings.fileVersion(path.join(this.home, CLIENT_NAME)))
        .then((update) => {
          this.update = update;
          this.changed();
        });
    }
    return this.access.entryUrl();
  }

  // ---- state the page shows ----

  state() {
    const tr = this.tr;
    const advice = (code) => (code ? this.advice(code) : null);
    const phones = this.phones.map((p) => ({
      serial: p.serial, state: p.state, label: tr(p.label),
      advice: p.advice ? tr(p.advice.text, p.advice.values) : advice(p.code), wifiOn: this.wifiOn.has(p.serial),
    }));
    // A USB device adb cannot list (no access rules, USB debugging off).
    if (!phones.length && (this.usbCode === 3 || this.usbCode === 4)) {
      const kind = this.usbCode === 4 ? { state: 'no-rules', label: tr(N_('no USB access rules')) }
        : { state: 'unsupported', label: tr(N_('unsupported')) };
      phones.push({ serial: '', name: tr(N_('USB device')), ...kind, advice: advice(this.usbCode) });
    }
    return {
      phones,
      canChoose: typeof this.launcher.selectPhone === 'function',
      wifi: this.wifi,
      wifiAccess: this.wifiAccess,
      mirror: this.mirror,
      notice: this.notice,
      settings: settings.readVideoSettings(this.home, this.env),
      keyMaps: settings.keyMaps(this.home, this.env),
      version: this.version,
      rulesCommand: 'sudo tavrin --install-rules',
      update: this.update,
    };
  }

  // tavrin's advice for a result code, in the page's language.
  advice(code) {
    return this.tr(this.describe(code));
  }

  changed() {
    if (!this.events.size) return;
    const data = `data: ${JSON.stringify(this.state())}\n\n`;
    for (const res of this.events) res.write(data);
  }

  async refreshPhones() {
    // One adb run at a time: an arrival while a slow run is under way asks
    // for one more run after it.
    if (this.finished) return;
    if (this.listing) {
      this.listAgain = true;
      return;
    }
    this.listing = true;
    const phones = await listPhones(this.adb, this.env);
    this.listing = false;
    if (this.listAgain) {
      this.listAgain = false;
      setImmediate(() => this.refreshPhones());
    }
    if (!phones || this.finished) return;
    if (JSON.stringify(phones) === JSON.stringify(this.phones)) return;
    this.phones = phones;
    if (phones.length) this.usbCode = null;
    this.changed();
  }

  // ---- HTTP ----

  handle(req, res) {
    const url = new URL(req.url, 'http://127.0.0.1');
    const decision = this.access.check({
      method: req.method,
      host: req.headers.host,
      origin: req.headers.origin,
      cookie: req.headers.cookie,
      token: url.searchParams.get('token'),
    });
    if (!decision.allow) return this.send(res, 403, 'Forbidden\n');
    if (decision.setCookie) {
      res.writeHead(303, { ...COMMON_HEADERS, Location: '/', 'Set-Cookie': decision.setCookie });
      return res.end();
    }
    if (req.method === 'GET' || req.method === 'HEAD') return this.get(url.pathname, req, res);
    if (req.method !== 'POST') return this.send(res, 405, 'Method not allowed\n');
    if (!String(req.headers['content-type'] || '').startsWith('application/json'))
      return this.send(res, 415, 'JSON only\n');
    let body = '';
    let size = 0;
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size > MAX_BODY) req.destroy();
      else body += chunk;
    });
    req.on('end', () => {
      let value;
      try {
        value = body ? JSON.parse(body) : {};
      } catch {
        return this.send(res, 400, 'Bad JSON\n');
      }
      this.post(url.pathname, value, res);
    });
  }

  send(res, status, body, type = 'text/plain; charset=utf-8') {
    res.writeHead(status, { ...COMMON_HEADERS, 'Content-Type': type });
    res.end(body);
  }

  sendJson(res, status, value) {
    this.send(res, status, JSON.stringify(value), 'application/json');
  }

  get(pathname, req, res) {
    if (PAGE_FILES[pathname]) {
      const [file, type] = PAGE_FILES[pathname];
      return fs.readFile(path.join(PAGE_DIR, file), (error, data) => {
        if (error) return this.send(res, 500, 'Missing page file\n');
        this.send(res, 200, data, type);
      });
    }
    if (pathname === '/api/state') return this.sendJson(res, 200, this.state());
    if (pathname === '/api/texts')
      return this.sendJson(res, 200, { language: this.language.language, texts: Object.fromEntries(this.language.texts) });
    if (pathname === '/events') return this.openEvents(req, res);
    return this.send(res, 404, 'Not found\n');
  }

  post(pathname, value, res) {
    if (this.finished) return this.send(res, 503, 'Ending\n');
    switch (pathname) {
      case '/api/mirror': return this.startMirror(value, res);
      case '/api/stop': return this.sendJson(res, 200, { ended: this.endClient() });
      case '/api/find-wifi': return this.findWifi(res);
      case '/api/wifi': return this.startWifiAccess(value, res);
      case '/api/update': return this.startUpdater(res);
      case '/api/settings': {
        const error = settings.checkVideoSettings(value);
        if (error) return this.sendJson(res, 400, { error: this.tr(error.text, error.values) });
        const file = settings.writeVideoSettings(this.home, value, this.env);
        this.notice = this.tr(N_('Saved to {file}; used from the next mirror on.'), { file });
        this.changed();
        return this.sendJson(res, 200, { file });
      }
      default: return this.send(res, 404, 'Not found\n');
    }
  }

  openEvents(req, res) {
    res.writeHead(200, { ...COMMON_HEADERS, 'Content-Type': 'text/event-stream' });
    res.write(`data: ${JSON.stringify(this.state())}\n\n`);
    this.events.add(res);
    this.pageSeen = true;
    clearTimeout(this.lingerTimer);
    const ping = setInterval(() => res.write(': ping\n\n'), 15000);
    req.on('close', () => {
      clearInterval(ping);
      this.events.delete(res);
      this.maybeEnd();
    });
  }

  // The page is gone for good when no page has listened for lingerMs (a
  // reload reconnects well within that).
  maybeEnd() {
    if (this.events.size || !this.pageSeen || this.finished) return;
    clearTimeout(this.lingerTimer);
    this.lingerTimer = setTimeout(() => {
      if (!this.events.size && !this.mirrorBusy() && !this.wifiBusy()) this.finish(0);
    }, this.lingerMs);
  }

  // ---- jobs ----

  mirrorBusy() {
    return Boolean(this.mirror && !this.mirror.result);
  }

  wifiBusy() {
    return Boolean(this.wifiAccess && this.wifiAccess.running);
  }

  refuse(res, status, english) {
    return this.sendJson(res, status, { error: this.tr(english) });
  }

  // Names the phone for the add-on's later jobs; false (and refused) when it
  // is not attached or cannot be chosen.
  choosePhone(serial, res) {
    const index = this.phones.findIndex((p) => p.serial === serial);
    if (index < 0) {
      this.refuse(res, 404, N_('That phone is not attached.'));
      return false;
    }
    if (typeof this.launcher.selectPhone === 'function') {
      this.launcher.selectPhone(serial);
    } else if (index !== 0) {
      this.refuse(res, 409, N_('This version mirrors the first phone adb lists only.'));
      return false;
    }
    return true;
  }

  startMirror(value, res) {
    if (this.mirrorBusy()) return this.refuse(res, 409, N_('A mirror is already running.'));
    if (this.wifiBusy()) return this.refuse(res, 409, N_('Wi-Fi is being switched; wait for it to finish.'));
    const mode = value.mode === 'wifi' ? 'wifi' : 'usb';
    const serial = typeof value.serial === 'string' ? value.serial : '';
    if (mode === 'usb' && !this.choosePhone(serial, res)) return undefined;
    this.mirror = {
      mode, serial: mode === 'usb' ? serial : null, open: false, result: null,
      steps: [mode, 'prepare', 'launch'].map((id) => ({ id, text: this.tr(STEP_TEXTS[id]), status: 'pending' })),
    };
    this.runMirror(this.mirror).catch(() => {});
    this.sendJson(res, 202, { started: true });
    this.changed();
  }

  async runMirror(m) {
    const step = async (index, name, ...args) => {
      m.steps[index].status = 'running';
      this.changed();
      const code = await job(this.launcher, name, ...args);
      m.steps[index].status = code === 0 ? 'ok' : 'failed';
      return code;
    };
    const fail = (code, text) => {
      m.result = { ok: false, code, text: this.tr(text), advice: this.advice(code) };
    };
    let code = await step(0, 'checkEnvAsync', m.mode);
    if (code !== 0) fail(code, N_('The check failed.'));
    if (!m.result) {
      code = await step(1, 'prepLaunchAsync', m.mode);
      if (code !== 0) fail(code, N_('Preparing the phone failed.'));
    }
    if (!m.result) {
      m.steps[2].status = 'running';
      this.changed();
      const watch = setInterval(() => {
        if (!m.open && this.launcher.isLaunched()) {
          m.open = true;
          m.steps[2].status = 'ok';
          this.changed();
        }
      }, 250);
      // The launcher waits for the window 20 s; a client slower
      // than that (a busy computer) is left running unwatched, so the page
      // watches it on. A client the launcher waited for is reaped by then.
      const before = new Set(ownClients());
      code = await job(this.launcher, 'launchAsync', m.mode);
      const late = code !== 0 ? [] : ownClients().filter((pid) => !before.has(pid) && endOf(pid) === null);
      if (late.length === 1) {
        m.pid = late[0];
        code = await new Promise((resolve) => {
          const look = setInterval(() => {
            const end = endOf(m.pid);
            if (end !== null) {
              clearInterval(look);
              resolve(end);
            }
          }, 250);
        });
        m.pid = null;
      }
      clearInterval(watch);
      if (!m.open) {
        m.steps[2].status = 'failed';
        m.result = { ok: false, code, text: this.tr(N_('The mirroring window did not open.')),
          advice: code ? this.advice(code) : null };
      } else if (code !== 0) {
        fail(code, N_('The mirroring session ended with an error.'));
      } else {
        m.result = { ok: true, code: 0, text: this.tr(N_('Mirroring ended.')), advice: null };
      }
      m.open = false;
    }
    this.changed();
    this.maybeEnd();
  }

  endClient() {
    const pids = this.mirrorBusy() ? ownClients().filter((pid) => endOf(pid) === null) : [];
    for (const pid of pids) {
      try { process.kill(pid, 'SIGTERM'); } catch { /* already gone */ }
    }
    return pids.length;
  }

  // Opens (or closes) the phone on the cable to its network, as
  // tavrin --enable-wifi (--disable-wifi) does: the USB check, then the job.
  startWifiAccess(value, res) {
    if (this.mirrorBusy()) return this.refuse(res, 409, N_('A mirror is already running.'));
    if (this.wifiBusy()) return this.refuse(res, 409, N_('Wi-Fi is being switched; wait for it to finish.'));
    const serial = typeof value.serial === 'string' ? value.serial : '';
    const on = value.on === true;
    if (!this.choosePhone(serial, res)) return undefined;
    const access = { serial, on, running: true, result: null };
    this.wifiAccess = access;
    this.runWifiAccess(access).catch(() => {});
    this.sendJson(res, 202, { started: true });
    this.changed();
    return undefined;
  }

  async runWifiAccess(access) {
    let code = await job(this.launcher, 'checkEnvAsync', 'usb');
    if (code === 0) code = await job(this.launcher, access.on ? 'enableWifiAsync' : 'disableWifiAsync');
    if (code === 0) {
      if (access.on) this.wifiOn.add(access.serial);
      else this.wifiOn.delete(access.serial);
      access.result = { ok: true, code, text: this.tr(WIFI_TEXTS[access.on ? 'on' : 'off'], { serial: access.serial }),
        advice: null };
    } else {
      access.result = { ok: false, code, text: this.tr(access.on ? N_('Wi-Fi could not be turned on.')
        : N_('Wi-Fi could not be turned off.')), advice: this.advice(code) };
    }
    access.running = false;
    this.changed();
    this.maybeEnd();
  }

  findWifi(res) {
    if (this.wifi.searching) return this.refuse(res, 409, N_('Already looking.'));
    this.wifi = { searching: true, address: null, searched: false };
    this.changed();
    this.launcher.findPhoneIpAsync((address) => {
      this.wifi = { searching: false, address: typeof address === 'string' && address ? address : null, searched: true };
      this.changed();
    });
    this.sendJson(res, 202, { started: true });
  }

  // The updater asks before it installs anything and closes the windows
  // titled Tavrin (this page's among them) when it does.
  startUpdater(res) {
    if (!this.update || !this.update.available) return this.refuse(res, 409, N_('No update is available.'));
    const updater = spawn(path.join(this.home, 'TavrinUpdate'), [], { stdio: 'ignore', env: this.env, detached: true });
    updater.on('error', () => {
      this.notice = this.tr(N_('The updater could not be started.'));
      this.changed();
    });
    updater.unref();
    this.sendJson(res, 202, { started: true });
  }

  // ---- the end ----

  finish(status) {
    if (this.finished) return;
    this.finished = true;
    clearInterval(this.poll);
    clearTimeout(this.lingerTimer);
    for (const res of this.events) res.end();
    this.events.clear();
    this.server.close();
    this.server.closeAllConnections();
    if (this.browser && this.browser.exitCode === null && this.browser.signalCode === null) this.browser.kill('SIGTERM');
    this.resolveDone(status);
  }
}

function onPath(program, env) {
  for (const dir of String(env.PATH || '').split(':')) {
    if (!dir) continue;
    const file = path.join(dir, program);
    try {
      fs.accessSync(file, fs.constants.X_OK);
      return file;
    } catch { /* next */ }
  }
  return null;
}

// Opens the page as an application window of Chromium with a profile of
// its own, else in the default browser. Chromium refuses to run as root
// without giving up its sandbox, so as root nothing is opened.
function openWindow(ui, url, env, say) {
  if (process.getuid && process.getuid() === 0) {
    say('running as root: no browser is opened (Chromium would have to run without its sandbox); ' +
      'open the address above as your own user');
    return;
  }
  const chromium = onPath('chromium', env) || onPath('chromium-browser', env);
  if (chromium) {
    const profile = path.join(settings.userConfigDir(env), 'chromium');
    fs.mkdirSync(profile, { recursive: true, mode: 0o700 });
    ui.browser = spawn(chromium, [`--app=${url}`, `--user-data-dir=${profile}`, '--no-first-run',
      '--no-default-browser-check'], { stdio: 'ignore', env });
    ui.browser.on('error', () => say('Chromium could not be started; open the address above in a browser'));
    return;
  }
  const opener = onPath('xdg-open', env);
  if (opener) {
    spawn(opener, [url], { stdio: 'ignore', env, detached: true }).on('error', () => {}).unref();
    return;
  }
  say('no browser found: open the address above in a browser');
}

// Runs the window until it ends; resolves with the exit status.
async function runUi({ launcher, describe, home, addonFile, env = process.env, say }) {
  const ui = new UiServer({ launcher, describe, home, addonFile, env });
  const url = await ui.start();
  say(`the Tavrin window is at ${url}`);
  openWindow(ui, url, env, say);
  const stop = () => ui.finish(130);
  process.once('SIGINT', stop);
  process.once('SIGTERM', stop);
  const status = await ui.done;
  process.removeListener('SIGINT', stop);
  process.removeListener('SIGTERM', stop);
  return status;
}

module.exports = { UiServer, runUi };
