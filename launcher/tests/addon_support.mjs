// Shared pieces of the add-on's node tests: a host folder of stand-ins per
// test, the add-on run in a node process of its own (it starts the updater
// and its arrival listener once per process), the simulated phone, Xvfb.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';

export const ADDON = process.env.TAVRIN_ADDON;
export const BIN = path.dirname(ADDON);
export const TEST_BIN = process.env.TAVRIN_TEST_BIN;

const cleanups = [];
export function atEnd(fn) { cleanups.push(fn); }
export async function cleanUp() {
  while (cleanups.length) {
    try { await cleanups.pop()(); } catch { /* keep cleaning */ }
  }
}

export function tempDir(prefix = 'tavrin-node-') {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  atEnd(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

function script(file, text) {
  fs.writeFileSync(file, `#!/bin/sh\n${text}\n`, { mode: 0o755 });
}

export const REAL_ADB = path.join(BIN, 'adbtool/adb');

// A phone not plugged in yet: adb lists no device and no USB device shows
// until plug(). `env` points the arrival code at its empty device tree.
export function unpluggedPhone() {
  const dir = tempDir();
  const plugged = path.join(dir, 'plugged');
  const adb = path.join(dir, 'adb');
  script(adb, `[ -e "${plugged}" ] && exec "${REAL_ADB}" "$@"\necho "List of devices attached"; echo`);
  fs.mkdirSync(path.join(dir, 'sys/bus/usb/devices'), { recursive: true });
  return {
    dir, adb,
    plug: () => fs.writeFileSync(plugged, ''),
    env: { TAVRIN_SYSFS_ROOT: path.join(dir, 'sys'), TAVRIN_DEV_ROOT: path.join(dir, 'dev') },
  };
}

// A host folder: Config.ini, the updater (it leaves a mark), the client
// stand-in, devcon, and adbtool/adb, which logs every call to adb.log and
// runs `adb` after `adbDelayMs`. Without `adb`, one that lists no device
// (so no test starts a server on the machine's own adb port).
export function makeHome({ adb, adbDelayMs = 0 } = {}) {
  const home = tempDir('tavrin-home-');
  if (!adb) {
    adb = path.join(home, 'empty-adb');
    script(adb, 'echo "List of devices attached"; echo');
  }
  fs.mkdirSync(path.join(home, 'adbtool'));
  fs.mkdirSync(path.join(home, 'AdbDriver'));
  fs.writeFileSync(path.join(home, 'Config.ini'),
    '[DEFAULT]\nDefaultVideoWidth=720\nDefaultVideoHeight=1280\nDefaultVideoBitrate=2000000\n');
  script(path.join(home, 'TavrinUpdate'), `touch "${home}/updater-ran"`);
  fs.symlinkSync(path.join(TEST_BIN, 'client_standin'), path.join(home, 'TavrinMirrorClient'));
  fs.symlinkSync(path.join(BIN, 'AdbDriver/devcon'), path.join(home, 'AdbDriver/devcon'));
  const delay = adbDelayMs ? `sleep ${adbDelayMs / 1000}` : ':';
  script(path.join(home, 'adbtool/adb'), `echo "$*" >>"${home}/adb.log"\n${delay}\nexec "${adb}" "$@"`);
  return home;
}

// adb calls logged so far in a host folder.
export function adbCalls(home) {
  try {
    return fs.readFileSync(path.join(home, 'adb.log'), 'utf8').split('\n').filter(Boolean);
  } catch {
    return [];
  }
}

// Runs `code` in a node process with the add-on loaded as `m`; `out(value)`
// reports a value back. Resolves with the exit code, the values and stderr.
export function runAddon(code, { env = {}, timeoutMs = 30000, onRecord } = {}) {
  const prelude = `const m = require(${JSON.stringify(ADDON)});\n` +
    'const out = (v) => process.stdout.write(JSON.stringify(v) + "\\n");\n';
  const child = spawn(process.execPath, ['-e', prelude + code], {
    env: { ...process.env, ...env }, stdio: ['pipe', 'pipe', 'pipe'],
  });
  const records = [];
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  readline.createInterface({ input: child.stdout }).on('line', (line) => {
    let value;
    try { value = JSON.parse(line); } catch { value = { text: line }; }
    records.push(value);
    if (onRecord) onRecord(value, child);
  });
  const started = Date.now();
  return new Promise((resolve) => {
    const timer = setTimeout(() => child.kill('SIGKILL'), timeoutMs);
    child.on('close', (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, records, stderr, ms: Date.now() - started });
    });
  });
}

function firstLine(child, timeoutMs) {
  return new Promise((resolve) => {
    const lines = readline.createInterface({ input: child.stdout });
    const timer = setTimeout(() => resolve(null), timeoutMs);
    lines.once('line', (line) => { clearTimeout(timer); resolve(line); });
    child.once('exit', () => { clearTimeout(timer); resolve(null); });
  });
}

// Ports the phone programs bind, reached through the forwards on this
// computer's loopback.
const PHONE_PORTS = [2539, 2541, 9091, 9191, 12347, 12348];

// The TCP ports of `ports` something listens on here.
export function busyPorts(ports = PHONE_PORTS) {
  const listening = new Set();
  for (const file of ['/proc/net/tcp', '/proc/net/tcp6']) {
    let text = '';
    try { text = fs.readFileSync(file, 'utf8'); } catch { continue; }
    for (const line of text.split('\n').slice(1)) {
      const fields = line.trim().split(/\s+/);
      if (fields[3] === '0A') listening.add(parseInt(fields[1].split(':').pop(), 16));
    }
  }
  return ports.filter((p) => listening.has(p));
}

// The real adb server on a private port with a simulated phone attached, or
// { skip } where no namespace can be made. Stopped at cleanUp().
// display, sockets: a startXvfb server's.
export async function startPhone({ unauthorized = false, display, sockets, env = [], phones = 1 } = {}) {
  const args = ['--phones', String(phones)];
  if (unauthorized) args.push('--unauthorized');
  if (display) args.push('--display', display);
  if (display && sockets) args.push('--display-sockets', sockets);
  for (const e of env) args.push('--env', e);
  const child = spawn(path.join(TEST_BIN, 'simphone_host'), args, { stdio: ['pipe', 'pipe', 'inherit'] });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  atEnd(async () => {
    child.stdin.end();
    const timer = setTimeout(() => child.kill('SIGKILL'), 15000);
    await exited;
    clearTimeout(timer);
  });
  const line = await firstLine(child, 60000);
  if (!line) return { skip: 'the simulated phone did not start' };
  const info = JSON.parse(line);
  return info.ok ? info : { skip: info.skip };
}

// A private X server; { display, sockets } or { skip }. Run as root it keeps
// its socket in a folder of its own (sockets, for startPhone): servers of
// tests in other network namespaces take the same number and replace, or
// leave dead, /tmp/.X11-unix/XN, the only way to it from the phone's namespace.
export async function startXvfb(size = '1024x768') {
  const server = ['Xvfb', '-displayfd', '3', '-screen', '0', `${size}x24`, '-nolisten', 'tcp'];
  if (process.getuid && process.getuid() === 0) {
    const sockets = tempDir();
    fs.chmodSync(sockets, 0o1777);
    const own = await runXvfb(['unshare', '--mount', 'sh', '-c',
      'mkdir -p -m 1777 /tmp/.X11-unix && mount --bind "$0" /tmp/.X11-unix && exec "$@"', sockets, ...server]);
    if (own) return { display: own, sockets };
  }
  const display = await runXvfb(server);
  return display ? { display, sockets: '/tmp/.X11-unix' } : { skip: 'Xvfb did not start' };
}

// Starts argv (an X server writing its number to descriptor 3); ":N" or null.
async function runXvfb(argv) {
  const child = spawn(argv[0], argv.slice(1), { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  child.once('error', () => {});
  const number = await new Promise((resolve) => {
    let text = '';
    const timer = setTimeout(() => resolve(null), 15000);
    child.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) { clearTimeout(timer); resolve(text.trim()); }
    });
    child.once('exit', () => { clearTimeout(timer); resolve(null); });
  });
  if (!number) {
    child.kill('SIGKILL');
    await exited;
    return null;
  }
  atEnd(async () => { child.kill('SIGTERM'); await exited; });
  return `:${number}`;
}

// A network namespace of the test's own with one interface of a private
// 192.168 network (one end of a veth pair whose other end has no address),
// nobody else on it; { name } or { skip }.
export function makeNamespace() {
  const name = `tavrin-node-${process.pid}`;
  const ip = (...args) => spawnSync('ip', args, { stdio: 'ignore' }).status === 0;
  if (!ip('netns', 'add', name)) return { skip: 'cannot make a network namespace here (needs root)' };
  atEnd(() => ip('netns', 'del', name));
  const ok = ip('-n', name, 'link', 'set', 'lo', 'up') &&
    ip('-n', name, 'link', 'add', 'lan0', 'type', 'veth', 'peer', 'name', 'lan1') &&
    ip('-n', name, 'addr', 'add', '192.168.77.10/24', 'dev', 'lan0') &&
    ip('-n', name, 'link', 'set', 'lan0', 'up') &&
    ip('-n', name, 'link', 'set', 'lan1', 'up');
  return ok ? { name } : { skip: 'cannot configure the network namespace' };
}

// A sysfs and device-node tree showing one USB device with an adb
// interface whose node exists (the device console tool reads it).
export function fakeUsbWithAdbInterface() {
  const root = tempDir('tavrin-usb-');
  const devices = path.join(root, 'sys/bus/usb/devices');
  const write = (dir, values) => {
    fs.mkdirSync(dir, { recursive: true });
    for (const [k, v] of Object.entries(values)) fs.writeFileSync(path.join(dir, k), `${v}\n`);
  };
  write(path.join(devices, 'usb1'), { idVendor: '1d6b', idProduct: '0002', busnum: 1, devnum: 1 });
  write(path.join(devices, '1-0:1.0'), { bInterfaceClass: '09' });
  write(path.join(devices, '1-2'), {
    idVendor: '18d1', idProduct: '4ee7', bcdDevice: '0440', busnum: 1, devnum: 5, bDeviceClass: '00',
    bDeviceSubClass: '00', bDeviceProtocol: '00', bNumInterfaces: ' 1', product: 'Phone', serial: 'SIMPHONE01',
  });
  write(path.join(devices, '1-2:1.0'), {
    bInterfaceNumber: '00', bInterfaceClass: 'ff', bInterfaceSubClass: '42', bInterfaceProtocol: '01',
    interface: 'ADB Interface',
  });
  fs.mkdirSync(path.join(root, 'dev/bus/usb/001'), { recursive: true });
  fs.writeFileSync(path.join(root, 'dev/bus/usb/001/005'), '');
  return { TAVRIN_SYSFS_ROOT: path.join(root, 'sys'), TAVRIN_DEV_ROOT: path.join(root, 'dev') };
}
