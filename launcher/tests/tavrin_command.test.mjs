// The tavrin command end to end: a simulated phone over the real adb server,
// the stand-in client's window on a private X display.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { afterEach, test } from 'node:test';

import {
  BIN, REAL_ADB, busyPorts, cleanUp, fakeUsbWithAdbInterface, makeHome, makeNamespace, startPhone, startXvfb, tempDir,
  unpluggedPhone,
} from './addon_support.mjs';

afterEach(cleanUp);

function tavrin(args, env, onOutput, namespace) {
  const command = namespace ? ['ip', ['netns', 'exec', namespace, path.join(BIN, 'tavrin'), ...args]]
    : [path.join(BIN, 'tavrin'), args];
  const child = spawn(...command, { env: { ...process.env, ...env } });
  let stdout = '', stderr = '';
  child.stdout.on('data', (d) => { stdout += d; if (onOutput) onOutput(stdout); });
  child.stderr.on('data', (d) => { stderr += d; });
  return new Promise((resolve) => {
    const timer = setTimeout(() => child.kill('SIGKILL'), 60000);
    child.on('close', (code) => { clearTimeout(timer); resolve({ code, stdout, stderr }); });
  });
}

test('tavrin mirrors the USB phone and tells each step', async (t) => {
  if (busyPorts().length) return t.skip(`phone ports in use here: ${busyPorts()}`);
  const screen = await startXvfb('720x1280');
  if (screen.skip) return t.skip(screen.skip);
  const phone = await startPhone({ display: screen.display, sockets: screen.sockets });
  if (phone.skip) return t.skip(phone.skip);
  const home = makeHome({ adb: REAL_ADB });
  const args = path.join(home, 'client-args');
  const run = await tavrin([], {
    ...phone.env, TAVRIN_HOME: home, DISPLAY: screen.display, STANDIN_LIFE_MS: '1500', STANDIN_ARGS_FILE: args,
  });
  assert.equal(run.code, 0, run.stdout + run.stderr);
  assert.deepEqual(run.stdout.trim().split('\n'), [
    'tavrin: checking the phone over USB... ok',
    'tavrin: preparing the phone (phone programs, ports, screen size)... ok',
    'tavrin: opening the mirroring window; close it to end',
    'tavrin: mirroring window open',
    'tavrin: mirroring ended',
  ]);
  // The client was told the loopback, the ports and the video size of Config.ini.
  const clientArgs = fs.readFileSync(args, 'utf8').trim().split('\n').slice(1);
  assert.deepEqual(clientArgs.slice(0, 3), ['127.0.0.1', '2539', '12347']);
  assert.deepEqual(clientArgs.slice(-2), ['720', '1280']);
});

test('tavrin says what is missing and fails', async (t) => {
  // Nothing attached: adb lists nothing and the USB tree is empty.
  const dir = tempDir();
  fs.mkdirSync(path.join(dir, 'sys/bus/usb/devices'), { recursive: true });
  const nothing = await tavrin([], {
    TAVRIN_HOME: makeHome(), TAVRIN_SYSFS_ROOT: path.join(dir, 'sys'),
    TAVRIN_DEV_ROOT: path.join(dir, 'dev'),
  });
  assert.equal(nothing.code, 6, nothing.stdout + nothing.stderr);
  assert.match(nothing.stdout, /checking the phone over USB\.\.\. failed\ntavrin: No phone found\. Plug the phone in/);

  const wrong = await tavrin(['--mirror'], {});
  assert.equal(wrong.code, 64);
  assert.match(wrong.stderr, /unknown option --mirror/);

  const phone = await startPhone({ unauthorized: true });
  if (phone.skip) return t.skip(phone.skip);
  const unauthorised = await tavrin([],
    { ...phone.env, ...fakeUsbWithAdbInterface(), TAVRIN_HOME: makeHome({ adb: REAL_ADB }) });
  assert.equal(unauthorised.code, 5, unauthorised.stdout + unauthorised.stderr);
  assert.match(unauthorised.stdout, /has not authorised this computer yet\. Unlock the phone, accept "Allow USB debugging"/);
});

test('tavrin --wait mirrors the phone once it is plugged in', async (t) => {
  if (busyPorts().length) return t.skip(`phone ports in use here: ${busyPorts()}`);
  const screen = await startXvfb('720x1280');
  if (screen.skip) return t.skip(screen.skip);
  const phone = await startPhone({ display: screen.display, sockets: screen.sockets });
  if (phone.skip) return t.skip(phone.skip);
  // Until the test "plugs it in", adb lists nothing and no USB device shows.
  const cable = unpluggedPhone();
  const fifo = path.join(cable.dir, 'arrivals');
  assert.equal(spawnSync('mkfifo', [fifo]).status, 0);
  let sent = false;
  const run = await tavrin(['--wait'], {
    ...phone.env, ...cable.env, TAVRIN_HOME: makeHome({ adb: cable.adb }), TAVRIN_ARRIVAL_FIFO: fifo,
    DISPLAY: screen.display, STANDIN_LIFE_MS: '1000',
  }, (stdout) => {
    if (!sent && stdout.includes('waiting for a phone')) {
      sent = true;
      cable.plug();
      fs.writeFileSync(fifo, 'a');
    }
  });
  assert.equal(run.code, 0, run.stdout + run.stderr);
  const lines = run.stdout.trim().split('\n');
  // The arrival and the check's result may reach tavrin as one merged
  // delivery, in which case the arrival line is not printed.
  const plugLine = 'tavrin: a USB device was plugged in; checking it...';
  assert.deepEqual(lines.filter((l) => l !== plugLine).slice(0, 2), [
    'tavrin: waiting for a phone to be plugged in (Ctrl-C to stop)',
    'tavrin: checking the phone over USB... ok',
  ]);
  if (lines.includes(plugLine)) assert.equal(lines.indexOf(plugLine), 1);
  assert.equal(lines.at(-1), 'tavrin: mirroring ended');
});

test('tavrin --install-app and --open-app say that no companion app ships', async () => {
  for (const option of ['--install-app', '--open-app']) {
    const run = await tavrin([option], { TAVRIN_HOME: makeHome() });
    assert.equal(run.code, 1, `${option}: ${run.stdout}${run.stderr}`);
    assert.match(run.stdout, /^tavrin: No companion app ships with Tavrin.*"tavrin --enable-wifi"\.\n$/);
  }
});

test('tavrin --wifi with no phone answering on the network', async (t) => {
  const ns = makeNamespace();
  if (ns.skip) return t.skip(ns.skip);
  const run = await tavrin(['--wifi'], { TAVRIN_HOME: makeHome() }, null, ns.name);
  assert.equal(run.code, 13, run.stdout + run.stderr);
  assert.deepEqual(run.stdout.trim().split('\n'), [
    'tavrin: checking the phone on the local network... failed',
    'tavrin: No phone answered on the local network. Put the phone on the same network as this computer and ' +
      'retry; if it has restarted since, plug it in and run "tavrin --enable-wifi" again.',
  ]);
});
