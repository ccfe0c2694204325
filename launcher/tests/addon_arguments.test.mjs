// The script functions' argument rules, and what every queued job owes its
// caller: one call with one value.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { afterEach, test } from 'node:test';

import { adbCalls, cleanUp, makeHome, runAddon } from './addon_support.mjs';

afterEach(cleanUp);

test('argument errors throw the two TypeErrors and queue nothing', async () => {
  const home = makeHome();
  const cases = [
    ['checkEnvAsync', '"usb"', 'Wrong number of arguments'],
    ['checkEnvAsync', '"usb", () => out("called"), 1', 'Wrong number of arguments'],
    ['prepLaunchAsync', '', 'Wrong number of arguments'],
    ['launchAsync', '() => out("called")', 'Wrong number of arguments'],
    ['installAppAsync', '() => out("called"), () => out("called")', 'Wrong number of arguments'],
    ['openAppAsync', '', 'Wrong number of arguments'],
    ['installDriverAsync', '() => out("called"), 2', 'Wrong number of arguments'],
    ['findPhoneIpAsync', '', 'Wrong number of arguments'],
    ['registerUsbInsert', '5', 'Argument must be a function'],
    ['registerAdbInsert', '"f"', 'Argument must be a function'],
    ['registerUsbInsert', '', 'Wrong number of arguments'],
    ['registerAdbInsert', '() => {}, () => {}', 'Wrong number of arguments'],
    ['selectPhone', '', 'Wrong number of arguments'],
    ['selectPhone', '"A", "B"', 'Wrong number of arguments'],
    ['selectPhone', '7', 'Argument must be a string'],
  ];
  const code = `for (const [name, args] of ${JSON.stringify(cases.map(([n, a]) => [n, a]))}) {
      try { eval('m.' + name + '(' + args + ')'); out({ name, thrown: null }); }
      catch (e) { out({ name, thrown: e.constructor.name, message: e.message }); }
    }`;
  const run = await runAddon(code, { env: { TAVRIN_HOME: home } });
  assert.equal(run.code, 0, run.stderr);
  assert.deepEqual(run.records, cases.map(([name, , message]) => ({ name, thrown: 'TypeError', message })));
});

test('an unknown mode text is ignored: no call back, nothing keeps the process', async () => {
  const home = makeHome();
  const run = await runAddon(`
    for (const mode of ['USB', 'Wifi', 'usb ', '']) {
      m.checkEnvAsync(mode, () => out('called'));
      m.prepLaunchAsync(mode, () => out('called'));
      m.launchAsync(mode, () => out('called'));
    }
    out('queued');`, { env: { TAVRIN_HOME: home } });
  assert.equal(run.code, 0, run.stderr);
  assert.deepEqual(run.records, ['queued']);
  assert.deepEqual(adbCalls(home), [], 'no job ran');
});

test('each job calls its callback once, with one value, on the main thread', async () => {
  // No phone tools at all: adb and the driver tool are missing.
  const home = makeHome({ adb: '/nonexistent/adb' });
  fs.rmSync(path.join(home, 'AdbDriver'), { recursive: true });
  const run = await runAddon(`
    const { isMainThread } = require('node:worker_threads');
    const report = (name) => function (...args) { out({ name, args, main: isMainThread, self: this === globalThis }); };
    m.installAppAsync(report('installAppAsync'));
    m.openAppAsync(report('openAppAsync'));
    m.installDriverAsync(report('installDriverAsync'));
    m.checkEnvAsync('usb', report('checkEnvAsync'));
    // A value that cannot be called is stored as it is and called by nobody.
    m.checkEnvAsync('usb', 5);
    m.installAppAsync({});`, { env: { TAVRIN_HOME: home } });
  assert.equal(run.code, 0, run.stderr);
  const byName = Object.fromEntries(run.records.map((r) => [r.name, r]));
  assert.equal(run.records.length, 4);
  for (const name of ['installAppAsync', 'openAppAsync', 'installDriverAsync'])
    assert.deepEqual(byName[name], { name, args: [14], main: true, self: true });
  assert.equal(byName.checkEnvAsync.args.length, 1);
  assert.equal(typeof byName.checkEnvAsync.args[0], 'number');
  assert.notEqual(byName.checkEnvAsync.args[0], 0);
});

test('loading starts the updater of the host folder and registers the eleven functions in order, then ours', async () => {
  const home = makeHome();
  const run = await runAddon('out(Object.keys(m)); out([m.isLaunched(1), m.isAppInstalled(), m.launchParams()]);',
    { env: { TAVRIN_HOME: home, DISPLAY: '' } });
  assert.equal(run.code, 0, run.stderr);
  assert.deepEqual(run.records[0], ['checkEnvAsync', 'isLaunched', 'prepLaunchAsync', 'launchAsync',
    'registerUsbInsert', 'registerAdbInsert', 'installAppAsync', 'openAppAsync', 'installDriverAsync',
    'isAppInstalled', 'findPhoneIpAsync', 'enableWifiAsync', 'disableWifiAsync', 'launchParams', 'selectPhone']);
  assert.deepEqual(run.records[1], [false, false, []]);
  const mark = path.join(home, 'updater-ran');
  for (let i = 0; i < 50 && !fs.existsSync(mark); i++) await new Promise((r) => setTimeout(r, 100));
  assert.ok(fs.existsSync(mark), 'the updater ran');
});

test('selectPhone names the phone of every later job; null goes back to the first', async () => {
  const home = makeHome();
  const run = await runAddon(`
    m.selectPhone('SER-2');
    m.isAppInstalled();
    m.selectPhone(null);
    m.isAppInstalled();
    out('done');`, { env: { TAVRIN_HOME: home } });
  assert.equal(run.code, 0, run.stderr);
  assert.deepEqual(run.records, ['done']);
  assert.deepEqual(adbCalls(home), ['-s SER-2 shell pm list packages', 'shell pm list packages']);
});
