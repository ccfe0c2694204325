// The jobs against the real adb server and a simulated phone: check,
// prepare (the phone programs end up running), launch with a stand-in
// client; and Wi-Fi discovery inside a network namespace of the test's own.
import assert from 'node:assert/strict';
import net from 'node:net';
import { spawnSync } from 'node:child_process';
import { afterEach, test } from 'node:test';

import { REAL_ADB, adbCalls, busyPorts, cleanUp, makeHome, makeNamespace, runAddon, startPhone, startXvfb }
  from './addon_support.mjs';

afterEach(cleanUp);

function connects(port) {
  return new Promise((resolve) => {
    const socket = net.connect({ host: '127.0.0.1', port });
    socket.setTimeout(2000, () => { socket.destroy(); resolve(false); });
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
}

test('check, prepare and launch a USB phone', async (t) => {
  if (busyPorts().length) return t.skip(`phone ports in use here: ${busyPorts()}`);
  const screen = await startXvfb('720x1280');
  if (screen.skip) return t.skip(screen.skip);
  const phone = await startPhone({ display: screen.display, sockets: screen.sockets });
  if (phone.skip) return t.skip(phone.skip);
  const home = makeHome({ adb: REAL_ADB });
  const env = { ...phone.env, TAVRIN_HOME: home, DISPLAY: screen.display, STANDIN_LIFE_MS: '700' };

  // One process, as in the host: the launch uses what the preparation learnt.
  const run = await runAddon(`
    const job = (name, ...args) => new Promise((resolve) => m[name](...args, resolve));
    (async () => {
      out({ check: await job('checkEnvAsync', 'usb') });
      out({ prepare: await job('prepLaunchAsync', 'usb') });
      out({ prepared: true });
      process.env.STANDIN_EXIT = '0';
      out({ launch: await job('launchAsync', 'usb'), mark: 'ok' });
      process.env.STANDIN_EXIT = '-1';
      out({ launch: await job('launchAsync', 'usb'), mark: 'failed' });
    })();`, {
    env,
    timeoutMs: 90000,
    onRecord: (record) => { if (record.prepared) record.calls = adbCalls(home).length; },
  });
  assert.equal(run.code, 0, run.stderr);
  const [check, prepare, prepared, launchOk, launchFailed] = run.records;
  assert.deepEqual(check, { check: 0 });
  assert.deepEqual(prepare, { prepare: 0 });
  assert.deepEqual(launchOk, { launch: 0, mark: 'ok' });
  assert.deepEqual(launchFailed, { launch: 0, mark: 'failed' });

  // The phone programs run: the forwards reach the phone daemon and the
  // input daemon on this computer's loopback.
  assert.ok(await connects(9191), 'phone daemon through the forward');
  assert.ok(await connects(12347), 'input daemon through the forward');

  // The client's first session ended well and was not followed by checks;
  // after the failed one, five USB checks (one "devices" each for a usable
  // phone).
  const calls = adbCalls(home).slice(prepared.calls);
  assert.deepEqual(calls, Array(5).fill('devices'));
});

test('findPhoneIpAsync with nobody answering on the network reports ""', async (t) => {
  const ns = makeNamespace();
  if (ns.skip) return t.skip(ns.skip);
  const home = makeHome();
  const node = process.execPath;
  const code = `const m = require(${JSON.stringify(process.env.TAVRIN_ADDON)});
    m.findPhoneIpAsync((ip) => process.stdout.write(JSON.stringify(ip)));`;
  const run = spawnSync('ip', ['netns', 'exec', ns.name, node, '-e', code],
    { env: { ...process.env, TAVRIN_HOME: home }, encoding: 'utf8', timeout: 30000 });
  assert.equal(run.status, 0, run.stderr);
  assert.equal(run.stdout, '""');
});
