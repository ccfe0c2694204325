// tavrin's choices for one run: the phone among several, the picture, the
// phone's settings for the session, and what reaches the client.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { afterEach, test } from 'node:test';

import { BIN, REAL_ADB, adbCalls, busyPorts, cleanUp, makeHome, startPhone, startXvfb } from './addon_support.mjs';

afterEach(cleanUp);

function tavrin(args, env) {
  const child = spawn(path.join(BIN, 'tavrin'), args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  let stdout = '', stderr = '';
  child.stdout.on('data', (d) => { stdout += d; });
  child.stderr.on('data', (d) => { stderr += d; });
  return new Promise((resolve) => {
    const timer = setTimeout(() => child.kill('SIGKILL'), 60000);
    child.on('close', (code) => { clearTimeout(timer); resolve({ code, stdout, stderr }); });
  });
}

// Command lines of the processes started from a phone's program folder.
function phoneCommands(sandbox) {
  const found = [];
  for (const pid of fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    let argv;
    try { argv = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').filter(Boolean); } catch { continue; }
    if (argv.length && argv[0].startsWith(`${sandbox}/`)) found.push([path.basename(argv[0]), ...argv.slice(1)]);
  }
  return found;
}

function settingsOf(root, space) {
  try {
    return fs.readFileSync(path.join(root, `data/system/settings_${space}.list`), 'utf8').trim().split('\n');
  } catch {
    return [];
  }
}

test('wrong choices are refused before anything runs', async () => {
  const cases = [
    [['--max-size', 'big'], /--max-size takes the picture's longer side/],
    [['--max-size'], /--max-size needs a value/],
    [['--bit-rate', '8G'], /--bit-rate takes bits per second such as 8M/],
    [['--bit-rate=0'], /--bit-rate takes bits per second/],
    [['--shortcut-mod', 'shift'], /--shortcut-mod takes one of lsuper/],
    [['--record', 'out.avi'], /--record writes a \.mkv or \.mp4 file/],
    [['--serial='], /--serial needs a value/],
    [['--fullscreen=yes'], /unknown option --fullscreen=yes/],
  ];
  for (const [args, message] of cases) {
    const run = await tavrin(args, { TAVRIN_HOME: makeHome() });
    assert.equal(run.code, 64, args.join(' '));
    assert.match(run.stderr, message);
  }
});

test('with two phones, --serial mirrors the named one with this run\'s picture and settings, restored after',
  async (t) => {
    if (busyPorts().length) return t.skip(`phone ports in use here: ${busyPorts()}`);
    const screen = await startXvfb('720x1280');
    if (screen.skip) return t.skip(screen.skip);
    const phone = await startPhone({ display: screen.display, sockets: screen.sockets, phones: 2 });
    if (phone.skip) return t.skip(phone.skip);
    const [first, second] = phone.phones;
    // The named phone's screen is kept on while on AC power (1) before the session.
    fs.mkdirSync(path.join(second.root, 'data/system'), { recursive: true });
    fs.writeFileSync(path.join(second.root, 'data/system/settings_global.list'), 'stay_on_while_plugged_in=1\n');
    const home = makeHome({ adb: REAL_ADB });
    const files = { STANDIN_ARGS_FILE: path.join(home, 'client-args'), STANDIN_ENV_FILE: path.join(home, 'client-env') };
    const run = await tavrin(['--serial', second.serial, '--max-size', '640', '--bit-rate', '3M', '--stay-awake',
      '--show-touches', '--fullscreen', '--shortcut-mod=ralt', '--record', 'phone.mkv'], {
      ...phone.env, ...files, TAVRIN_HOME: home, DISPLAY: screen.display, STANDIN_LIFE_MS: '1000',
    });
    assert.equal(run.code, 0, run.stdout + run.stderr);
    assert.match(run.stdout, /keeping the phone's screen on while it is plugged in\ntavrin: showing touches on the phone\n/);

    // The capture server of the named phone only, with this run's size and rate.
    assert.deepEqual(phoneCommands(first.sandbox), []);
    assert.deepEqual(phoneCommands(second.sandbox).filter((c) => c[0] === 'tavrinmirror'),
      [['tavrinmirror', '--s', '360x640', '--b', '3000000']]);
    const clientArgs = fs.readFileSync(files.STANDIN_ARGS_FILE, 'utf8').trim().split('\n');
    assert.deepEqual(clientArgs.slice(-2), ['360', '640']);
    assert.equal(clientArgs.length, 10, 'the client\'s nine values stay as they are');
    const clientEnv = fs.readFileSync(files.STANDIN_ENV_FILE, 'utf8').trim().split('\n').sort();
    for (const line of [`ANDROID_SERIAL=${second.serial}`, 'TAVRIN_FULLSCREEN=1', 'TAVRIN_SHORTCUT_MOD=ralt',
      `TAVRIN_RECORD=${path.resolve('phone.mkv')}`, 'TAVRIN_MONKEY_PORT=12348'])
      assert.ok(clientEnv.includes(line), `${line} in ${clientEnv}`);

    // Every phone command named the second phone; the settings were set, then put back.
    const calls = adbCalls(home);
    assert.ok(!calls.some((c) => c.includes(first.serial)), calls.join('\n'));
    const setting = calls.filter((c) => /svc|settings/.test(c));
    assert.deepEqual(setting, [
      `-s ${second.serial} shell settings get global stay_on_while_plugged_in`,
      `-s ${second.serial} shell svc power stayon usb`,
      `-s ${second.serial} shell settings get system show_touches`,
      `-s ${second.serial} shell settings put system show_touches 1`,
      `-s ${second.serial} shell settings put system show_touches 0`,
      `-s ${second.serial} shell settings put global stay_on_while_plugged_in 1`,
    ]);
    // The named phone's monkey server was started for typing, woken, and ended with the session.
    const monkey = fs.readFileSync(path.join(second.root, 'data/system/monkey.log'), 'utf8').trim().split('\n');
    assert.equal(monkey[0], 'wake');
    assert.equal(monkey.at(-1), 'quit');
    assert.ok(calls.includes(`-s ${second.serial} forward tcp:12348 tcp:12348`), calls.join('\n'));
    assert.deepEqual(settingsOf(second.root, 'global'), ['stay_on_while_plugged_in=1']);
    assert.deepEqual(settingsOf(second.root, 'system'), ['show_touches=0']);

    // Without a name and without a terminal to ask at: the first adb lists
    // (its order, not the order the phones were started in), said so.
    const listing = spawnSync(REAL_ADB, ['devices'], { env: { ...process.env, ...phone.env }, encoding: 'utf8' });
    const listedFirst = phone.phones.find((p) => p.serial === (listing.stdout.match(/^(\S+)\tdevice$/m) || [])[1]);
    assert.ok(listedFirst, listing.stdout);
    const before = phoneCommands(listedFirst.sandbox).filter((c) => c[0] === 'tavrinmirror').length;
    const again = await tavrin([], { ...phone.env, TAVRIN_HOME: home, DISPLAY: screen.display, ANDROID_SERIAL: '' });
    assert.equal(again.code, 0, again.stdout + again.stderr);
    assert.match(again.stdout, new RegExp(`2 phones are attached; using the first, ${listedFirst.serial.replace(/\./g, '\\.')} ` +
      '\\(choose one with --serial\\)'));
    assert.equal(phoneCommands(listedFirst.sandbox).filter((c) => c[0] === 'tavrinmirror').length, before + 1);
  });
