// Device-arrival events, announced through the test arrival source (a FIFO:
// 'a' is an arrival, any other byte an event that is not one).
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { afterEach, test } from 'node:test';

import { REAL_ADB, adbCalls, cleanUp, fakeUsbWithAdbInterface, makeHome, runAddon, startPhone, tempDir }
  from './addon_support.mjs';

afterEach(cleanUp);

function arrivalFifo() {
  const fifo = path.join(tempDir('tavrin-arrival-'), 'arrivals');
  assert.equal(spawnSync('mkfifo', [fifo]).status, 0);
  return fifo;
}

// A listener process: out('ready') once subscribed; it stays until its
// kind-1 subscriber has been called `adbCallsToWait` times.
const listener = (adbCallsToWait = 1) => `
  const keep = setTimeout(() => {}, 60000);
  let adb = 0;
  m.registerUsbInsert((value) => out({ kind: 0, value }));
  m.registerAdbInsert((value) => { out({ kind: 1, value }); if (++adb === ${adbCallsToWait}) clearTimeout(keep); });
  out('ready');`;

test('a usable phone: the arrival, then one check reporting 0', async (t) => {
  const phone = await startPhone();
  if (phone.skip) return t.skip(phone.skip);
  // A slow adb, so the check ends well after the arrival was delivered.
  const home = makeHome({ adb: REAL_ADB, adbDelayMs: 300 });
  const fifo = arrivalFifo();
  const run = await runAddon(listener(), {
    env: { ...phone.env, TAVRIN_HOME: home, TAVRIN_ARRIVAL_FIFO: fifo },
    onRecord: (record) => { if (record === 'ready') fs.writeFileSync(fifo, 'a'); },
  });
  assert.equal(run.code, 0, run.stderr);
  assert.deepEqual(run.records, ['ready', { kind: 0, value: 0 }, { kind: 1, value: 0 }]);
  assert.deepEqual(adbCalls(home), ['devices']);
});

test('an unauthorised phone: five checks, a second of pauses, then 5', async (t) => {
  const phone = await startPhone({ unauthorized: true });
  if (phone.skip) return t.skip(phone.skip);
  const home = makeHome({ adb: REAL_ADB });
  const fifo = arrivalFifo();
  let before, sent;
  const run = await runAddon(`
    m.checkEnvAsync('usb', (code) => { out({ check: code }); ${listener()} });`, {
    env: { ...phone.env, ...fakeUsbWithAdbInterface(), TAVRIN_HOME: home, TAVRIN_ARRIVAL_FIFO: fifo },
    onRecord: (record) => {
      if (record === 'ready') {
        before = adbCalls(home).length;
        sent = Date.now();
        fs.writeFileSync(fifo, 'a');
      }
      if (record.kind === 1) record.ms = Date.now() - sent;
    },
  });
  assert.equal(run.code, 0, run.stderr);
  const [check, ready, usb, adb] = run.records;
  assert.deepEqual([check, ready, usb], [{ check: 5 }, 'ready', { kind: 0, value: 0 }]);
  assert.equal(adb.value, 5);
  assert.ok(adb.ms >= 1000, `reported after ${adb.ms} ms`);
  // Each check asks adb the same questions as the one before the arrival.
  assert.equal(adbCalls(home).length - before, 5 * before);
});

test('first subscription wins; other events call nobody; kind 0 carries the last check', async () => {
  // No phone: adb lists nothing and the USB tree is empty.
  const dir = tempDir();
  fs.mkdirSync(path.join(dir, 'sys/bus/usb/devices'), { recursive: true });
  const home = makeHome();
  const fifo = arrivalFifo();
  let checked = 0;
  const run = await runAddon(`
    process.stdin.resume();  // stays until the test closes it
    m.registerUsbInsert((value) => out({ kind: 0, value }));
    m.registerUsbInsert((value) => out({ kind: 0, value, second: true }));
    m.registerAdbInsert((value) => out({ kind: 1, value }));
    m.registerAdbInsert((value) => out({ kind: 1, value, second: true }));
    out('ready');`, {
    env: { TAVRIN_HOME: home, TAVRIN_ARRIVAL_FIFO: fifo, TAVRIN_SYSFS_ROOT: path.join(dir, 'sys'),
      TAVRIN_DEV_ROOT: path.join(dir, 'dev') },
    onRecord: (record, child) => {
      // An event that is no arrival and an arrival; after its result a
      // second arrival, and then the end.
      if (record === 'ready') fs.writeFileSync(fifo, 'ra');
      if (record.kind === 1 && ++checked === 1) fs.writeFileSync(fifo, 'a');
      if (record.kind === 1 && checked === 2) child.stdin.end();
    },
  });
  assert.equal(run.code, 0, run.stderr);
  assert.deepEqual(run.records, ['ready', { kind: 0, value: 0 }, { kind: 1, value: 6 },
    { kind: 0, value: 6 }, { kind: 1, value: 6 }]);
});

test('a process with the module loaded and subscribers ends by itself', async () => {
  const home = makeHome({ adbDelayMs: 1000 });
  const fifo = arrivalFifo();
  const cases = [
    ['udev source, nothing pending', {}, false],
    ['test source, nothing pending', { TAVRIN_ARRIVAL_FIFO: fifo }, false],
    // The listener is in the middle of a slow check when node is done.
    ['test source, a check running', { TAVRIN_ARRIVAL_FIFO: fifo }, true],
  ];
  for (const [name, env, announce] of cases) {
    const run = await runAddon(`
      ${announce ? 'process.stdin.resume();' : ''}
      m.registerUsbInsert(() => out('arrival'));
      m.registerAdbInsert(() => out('checked'));
      out('ready');`, {
      env: { TAVRIN_HOME: home, ...env },
      timeoutMs: 10000,
      onRecord: (record, child) => {
        if (record === 'ready' && announce) fs.writeFileSync(fifo, 'a');
        if (record === 'arrival') child.stdin.end();
      },
    });
    assert.equal(run.signal, null, `${name}: had to be killed`);
    assert.equal(run.code, 0, `${name}: ${run.stderr}`);
    assert.deepEqual(run.records, announce ? ['ready', 'arrival'] : ['ready'], name);
  }
});
