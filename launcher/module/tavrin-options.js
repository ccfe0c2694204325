// tavrin's choices for one run: which phone, the picture, the phone's
// settings for the session, and what the client is told through its
// environment (the client's own command line stays as the launcher builds it).
'use strict';

const { execFileSync, spawn } = require('child_process');
const net = require('net');
const path = require('path');
const readline = require('readline');

const FLAGS = ['--wifi', '--wait', '--no-reconnect', '--ui', '--version', '--install-app', '--open-app',
  '--install-rules', '--enable-wifi', '--disable-wifi', '--help', '-h', '--fullscreen', '--stay-awake',
  '--show-touches'];
const VALUED = ['--serial', '--max-size', '--bit-rate', '--shortcut-mod', '--record'];
const MODIFIERS = ['lsuper', 'rsuper', 'lalt', 'ralt', 'lctrl', 'rctrl'];

// "8M", "4000k", "2000000" in bits per second; NaN for anything else.
function parseBitRate(text) {
  const match = /^(\d+(?:\.\d+)?)([kKmM]?)$/.exec(text);
  if (!match) return NaN;
  const unit = { '': 1, k: 1e3, K: 1e3, m: 1e6, M: 1e6 }[match[2]];
  const value = Math.round(Number(match[1]) * unit);
  return value > 0 && value <= 2147483647 ? value : NaN;
}

// The command line as { flags: Set, values: Map } or { error }.
function parseArguments(argv) {
  const flags = new Set();
  const values = new Map();
  for (let i = 0; i < argv.length; i++) {
    let arg = argv[i];
    let value;
    const eq = arg.indexOf('=');
    if (arg.startsWith('--') && eq > 0) {
      value = arg.slice(eq + 1);
      arg = arg.slice(0, eq);
    }
    if (FLAGS.includes(arg) && value === undefined) {
      flags.add(arg);
    } else if (VALUED.includes(arg)) {
      if (value === undefined) {
        if (i + 1 >= argv.length) return { error: `${arg} needs a value` };
        value = argv[++i];
      }
      values.set(arg, value);
    } else {
      return { error: `unknown option ${argv[i]}` };
    }
  }
  const maxSize = values.get('--max-size');
  if (maxSize !== undefined && !(/^\d+$/.test(maxSize) && Number(maxSize) >= 16 && Number(maxSize) <= 16384))
    return { error: `--max-size takes the picture's longer side in pixels (16 to 16384), not "${maxSize}"` };
  const bitRate = values.get('--bit-rate');
  if (bitRate !== undefined && Number.isNaN(parseBitRate(bitRate)))
    return { error: `--bit-rate takes bits per second such as 8M, 4000k or 2000000, not "${bitRate}"` };
  const mod = values.get('--shortcut-mod');
  if (mod !== undefined && !MODIFIERS.includes(mod))
    return { error: `--shortcut-mod takes one of ${MODIFIERS.join(', ')}, not "${mod}"` };
  const record = values.get('--record');
  if (record !== undefined && !/\.(mkv|mp4)$/i.test(record))
    return { error: `--record writes a .mkv or .mp4 file; "${record}" names neither` };
  if (values.get('--serial') === '') return { error: '--serial needs a value' };
  return { flags, values };
}

// What the launcher (in this process) and the client (its child) are told.
function exportChoices(values, flags, env = process.env) {
  if (values.has('--max-size')) env.TAVRIN_MAX_SIZE = values.get('--max-size');
  if (values.has('--bit-rate')) env.TAVRIN_BIT_RATE = String(parseBitRate(values.get('--bit-rate')));
  if (values.has('--shortcut-mod')) env.TAVRIN_SHORTCUT_MOD = values.get('--shortcut-mod');
  if (values.has('--record')) env.TAVRIN_RECORD = path.resolve(values.get('--record'));
  if (flags.has('--fullscreen')) env.TAVRIN_FULLSCREEN = '1';
}

function hostDirectory() {
  return process.env.TAVRIN_HOME || path.dirname(require('fs').realpathSync(__filename));
}

// Runs the adb tool beside the host, for the chosen phone when there is one;
// its output, or null when it failed.
function adb(args) {
  const serial = process.env.ANDROID_SERIAL;
  if (serial && args[0] !== 'devices') args = ['-s', serial, ...args];
  try {
    return execFileSync(path.join(hostDirectory(), 'adbtool/adb'), args,
      { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'], timeout: 30000 });
  } catch {
    return null;
  }
}

// Serials adb lists as attached and usable, in its order.
function listPhones() {
  const text = adb(['devices']) || '';
  return text.split('\n').map((l) => l.trim().split('\t')).filter((f) => f.length >= 2 && f[1] === 'device')
    .map((f) => f[0]);
}

function ask(question) {
  const lines = readline.createInterface({ input: process.stdin, output: process.stdout });
  return new Promise((resolve) => {
    lines.question(question, (answer) => { lines.close(); resolve(answer.trim()); });
    lines.once('close', () => resolve(''));
  });
}

// With several phones attached and none named: asks which one at a terminal,
// else takes the first and says so. The serial, or '' to leave the choice to
// the launcher (one phone or none).
async function pickPhone(say) {
  const phones = listPhones();
  if (phones.length < 2) return '';
  if (!process.stdin.isTTY) {
    say(`${phones.length} phones are attached; using the first, ${phones[0]} (choose one with --serial)`);
    return phones[0];
  }
  say('several phones are attached:');
  phones.forEach((serial, i) => say(`  ${i + 1}) ${serial}`));
  for (;;) {
    const answer = await ask(`tavrin: which one (1-${phones.length})? `);
    if (phones.includes(answer)) return answer;
    const n = Number(answer);
    if (Number.isInteger(n) && n >= 1 && n <= phones.length) return phones[n - 1];
    if (answer === '') return phones[0];
  }
}

// The phone's settings changed for the session and how to put them back.
const SESSION_SETTINGS = {
  '--stay-awake': { namespace: 'global', key: 'stay_on_while_plugged_in', on: ['svc', 'power', 'stayon', 'usb'],
    text: 'keeping the phone\'s screen on while it is plugged in' },
  '--show-touches': { namespace: 'system', key: 'show_touches', on: ['settings', 'put', 'system', 'show_touches', '1'],
    text: 'showing touches on the phone' },
};

// Applies the chosen settings on the USB phone; resolves with a function
// that restores what was there before.
function applySessionSettings(flags, say) {
  const undo = [];
  for (const [flag, s] of Object.entries(SESSION_SETTINGS)) {
    if (!flags.has(flag)) continue;
    const before = (adb(['shell', 'settings', 'get', s.namespace, s.key]) || '').trim();
    if (adb(['shell', ...s.on]) === null) {
      say(`could not change the phone's setting for ${flag}`);
      continue;
    }
    say(s.text);
    // A setting never written reads "null": its default is off.
    const old = /^\d+$/.test(before) ? before : '0';
    undo.push(() => adb(['shell', 'settings', 'put', s.namespace, s.key, old]));
  }
  return () => { while (undo.length) undo.pop()(); };
}

const MONKEY_PORT = 12348;

// One text command to the monkey server through the forward; true when it
// answered "OK".
function monkeySays(command) {
  return new Promise((resolve) => {
    const socket = net.connect(MONKEY_PORT, '127.0.0.1');
    let reply = '';
    const done = (ok) => { socket.destroy(); resolve(ok); };
    socket.setTimeout(1000, () => done(false));
    socket.on('connect', () => socket.write(`${command}\n`));
    socket.on('data', (d) => { reply += d; if (reply.includes('\n')) done(reply.startsWith('OK')); });
    socket.on('error', () => done(false));
    socket.on('close', () => done(false));
  });
}

// Typing on a USB phone goes through its monkey server: the port forwarded,
// the server started in an adb shell held for the session. Once it answers,
// the client is told its port (TAVRIN_MONKEY_PORT). Resolves with a function
// that ends it.
async function startMonkey(say) {
  if (adb(['forward', `tcp:${MONKEY_PORT}`, `tcp:${MONKEY_PORT}`]) === null) {
    say('typing on the phone is not available (the monkey port could not be forwarded)');
    return () => {};
  }
  const serial = process.env.ANDROID_SERIAL;
  const shell = spawn(path.join(hostDirectory(), 'adbtool/adb'),
    [...(serial ? ['-s', serial] : []), 'shell', 'monkey', '--port', String(MONKEY_PORT)],
    { stdio: 'ignore' });
  shell.on('error', () => {});
  let up = false;
  // The monkey is a Java program: it may take a few seconds to listen.
  for (let i = 0; i < 50 && !up && shell.exitCode === null; i++) {
    up = await monkeySays('wake');
    if (!up) await new Promise((r) => setTimeout(r, 200));
  }
  if (!up) {
    say('typing on the phone is not available (its monkey server did not start)');
    shell.kill();
    return () => {};
  }
  process.env.TAVRIN_MONKEY_PORT = String(MONKEY_PORT);
  return async () => {
    await monkeySays('quit');
    shell.kill();
  };
}

module.exports = { startMonkey, parseArguments, parseBitRate, exportChoices, pickPhone, applySessionSettings, listPhones };
