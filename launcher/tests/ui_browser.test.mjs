// The window in a real browser: Debian's chromium, headless, driven through
// puppeteer-core, against a simulated phone on the real adb server and the
// real client on a private X display. Screenshots of each state go to
// $TAVRIN_SHOTS.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { afterEach, test } from 'node:test';

import {
  BIN, REAL_ADB, TEST_BIN, atEnd, busyPorts, cleanUp, makeHome, startPhone, startXvfb, tempDir, unpluggedPhone,
} from './addon_support.mjs';
import { startUi, within } from './ui_support.mjs';

const require = createRequire(path.join(process.env.TAVRIN_NODE_MODULES, 'tavrin-tests.js'));
const puppeteer = require('puppeteer-core');
const SHOTS = process.env.TAVRIN_SHOTS;

afterEach(cleanUp);

async function openBrowser() {
  const browser = await puppeteer.launch({
    executablePath: process.env.TAVRIN_CHROMIUM,
    headless: true,
    pipe: true,
    userDataDir: tempDir('tavrin-chromium-'),
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--disable-dev-shm-usage'],
  });
  atEnd(() => browser.close());
  const page = await browser.newPage();
  await page.setViewport({ width: 900, height: 1000 });
  return { browser, page };
}

async function shot(page, name) {
  fs.mkdirSync(SHOTS, { recursive: true });
  await page.screenshot({ path: path.join(SHOTS, name), fullPage: true });
}

const text = (page, selector) => page.$eval(selector, (e) => e.textContent.trim());

// The real client in the host folder, with what it loads beside it.
function withRealClient(home) {
  fs.rmSync(path.join(home, 'TavrinMirrorClient'));
  for (const name of ['TavrinMirrorClient', 'libtavrininputhelper.so', 'Data', 'KeyMaps'])
    fs.symlinkSync(path.join(BIN, name), path.join(home, name));
  return home;
}

test('the window lists the phone, mirrors it step by step and says how it ended', async (t) => {
  if (busyPorts().length) return t.skip(`phone ports in use here: ${busyPorts()}`);
  const screen = await startXvfb('1280x1400');
  if (screen.skip) return t.skip(screen.skip);
  const phone = await startPhone({ display: screen.display, sockets: screen.sockets });
  if (phone.skip) return t.skip(phone.skip);
  const home = withRealClient(makeHome({ adb: REAL_ADB }));
  const logs = tempDir('tavrin-logs-');
  const clientLog = () => {
    try { return fs.readFileSync(path.join(logs, 'TavrinMirrorClient.log'), 'utf8'); } catch { return ''; }
  };
  const ui = await startUi({
    TAVRIN_LOG_DIR: logs,
    ...phone.env, TAVRIN_HOME: home, DISPLAY: screen.display, XDG_CONFIG_HOME: tempDir('tavrin-config-'),
    XDG_RUNTIME_DIR: tempDir('tavrin-run-'), XDG_STATE_HOME: tempDir('tavrin-state-'),
  });
  if (ui.skip) return t.skip(ui.skip);
  for (let i = 0; i < 50 && !/as root: no browser is opened/.test(ui.output()); ++i)
    await new Promise((resolve) => setTimeout(resolve, 100));
  assert.match(ui.output(), /as root: no browser is opened/);

  const { page } = await openBrowser();
  await page.goto(ui.url);
  assert.equal(new URL(page.url()).search, '', 'the token leaves the address bar');
  const row = `li.phone[data-serial="${phone.serial}"]`;
  await page.waitForSelector(`${row}[data-state="ready"]`, { timeout: 20000 });
  assert.equal(await text(page, `${row} .badge`), 'ready');
  assert.equal(await page.$eval('#version', (e) => /^version \d+\.\d+\.\d+\.\d+$/.test(e.textContent)), true);
  await shot(page, 'ready.png');

  // Mirror, then close the client's window as its user would.
  const mirror = async () => {
    await page.click(`${row} button.mirror`);
    await page.waitForSelector('body[data-mirror="open"]', { timeout: 60000 }).catch(async (e) => {
      throw new Error(`${e.message}\n${await page.$eval('main', (m) => m.innerText)}\n${clientLog()}\n${ui.output()}`);
    });
  };
  await mirror();
  const steps = await page.$$eval('#steps li', (items) => items.map((i) => [i.textContent, i.className]));
  assert.deepEqual(steps, [
    ['Checking the phone over USB', 'ok'],
    ['Preparing the phone (phone programs, ports, screen size)', 'ok'],
    ['Opening the mirroring window', 'ok'],
  ]);
  assert.equal(await page.$eval('#live', (e) => !e.hidden), true,
    `says the phone is mirrored: ${await text(page, '#result')}\n${clientLog()}`);
  // The client's window is on the private display.
  const tree = spawnSync('xwininfo', ['-display', screen.display, '-root', '-tree'], { encoding: 'utf8' }).stdout;
  assert.match(tree, /"Tavrin"/);
  await shot(page, 'mirroring.png');
  spawnSync('ffmpeg', ['-loglevel', 'error', '-y', '-f', 'x11grab', '-video_size', '1280x1400', '-i', screen.display,
    '-frames:v', '1', path.join(SHOTS, 'client-window.png')]);
  const close = spawnSync(path.join(TEST_BIN, 'close_window'), ['Tavrin', 'SDL_app'],
    { env: { ...process.env, DISPLAY: screen.display } });
  assert.equal(close.status, 0,
    `the client window was there to close: ${await text(page, '#result')}\n${clientLog()}\n${ui.output()}`);
  await page.waitForSelector('body[data-mirror="done"]', { timeout: 30000 });
  assert.equal(await text(page, '#result-text'), 'Mirroring ended.');
  assert.equal(await page.$eval('#live', (e) => e.hidden), true);
  await shot(page, 'ended.png');

  // Again, ended from the page: it ends the client it started.
  await mirror();
  await page.click('#stop');
  await page.waitForSelector('body[data-mirror="done"]', { timeout: 30000 });
  assert.equal(await text(page, '#result-text'), 'Mirroring ended.');
  // The X server drops the ended client's window once it sees the connection close.
  const windows = () => spawnSync('xwininfo', ['-display', screen.display, '-root', '-tree'], { encoding: 'utf8' }).stdout;
  for (let i = 0; i < 50 && /"Tavrin"/.test(windows()); ++i) await new Promise((resolve) => setTimeout(resolve, 100));
  assert.doesNotMatch(windows(), /"Tavrin"/);

  // The Wi-Fi switch of the phone on the cable: on, then off again.
  for (const [label, next, shotName] of [['Turn Wi-Fi on', 'Turn Wi-Fi off', 'wifi-on.png'],
    ['Turn Wi-Fi off', 'Turn Wi-Fi on', null]]) {
    assert.equal(await text(page, `${row} button.wifi-switch`), label);
    await page.click(`${row} button.wifi-switch`);
    // The line of the step before stays until this one's outcome replaces it:
    // the switch's own label tells that it came.
    await page.waitForFunction((at, want) => document.querySelector(`${at} .wifi-access.failed`) ||
      document.querySelector(`${at} button.wifi-switch`)?.textContent === want, { timeout: 60000 }, row, next);
    assert.equal(await page.$(`${row} .wifi-access.failed`), null,
      `${label}: ${await text(page, `${row} .wifi-access`)}\n${ui.output()}`);
    assert.equal(await text(page, `${row} button.wifi-switch`), next);
    if (shotName) await shot(page, shotName);
  }
  assert.match(await text(page, `${row} .wifi-access`), /^Wi-Fi is off for /);

  // Closing the window ends tavrin --ui.
  await page.close();
  const end = await within(ui.exited, 20000);
  assert.deepEqual(end, { code: 0, signal: null }, ui.output());
});

test('a phone plugged in while the window is open appears with its advice, in the user\'s language', async (t) => {
  const cases = [
    { locale: 'C.UTF-8', heading: 'Phones', badge: 'not authorised', shot: 'unauthorised.png',
      advice: /has not authorised this computer yet\. Unlock the phone, accept "Allow USB debugging"/ },
    { locale: 'zh_CN.UTF-8', heading: '手机', badge: '未授权', shot: 'unauthorised-zh.png',
      advice: /^手机尚未授权本电脑。请解锁手机，接受“允许 USB 调试”/ },
  ];
  for (const c of cases) {
    const phone = await startPhone({ unauthorized: true });
    if (phone.skip) return t.skip(phone.skip);
    // Until the test "plugs it in", adb lists nothing.
    const cable = unpluggedPhone();
    const home = makeHome({ adb: cable.adb });
    fs.symlinkSync(path.join(BIN, 'locale'), path.join(home, 'locale'));
    const ui = await startUi({
      ...phone.env, TAVRIN_HOME: home, XDG_CONFIG_HOME: tempDir('tavrin-config-'),
      ...cable.env,
      LANGUAGE: '', LC_ALL: '', LC_MESSAGES: '', LANG: c.locale,
    });
    if (ui.skip) return t.skip(ui.skip);
    const { page } = await openBrowser();
    await page.goto(ui.url);
    await page.waitForSelector('#link.on', { timeout: 10000 });
    assert.equal(await page.$eval('#no-phone', (e) => !e.hidden), true);
    assert.equal(await text(page, '#phones-box h2'), c.heading, c.locale);
    const loads = [];
    page.on('load', () => loads.push(Date.now()));

    cable.plug();
    const row = `li.phone[data-serial="${phone.serial}"][data-state="unauthorised"]`;
    await page.waitForSelector(row, { timeout: 20000 });
    assert.deepEqual(loads, [], 'no reload');
    assert.equal(await text(page, `${row} .badge`), c.badge, c.locale);
    assert.match(await text(page, `${row} .advice`), c.advice, c.locale);
    assert.equal(await page.$(`${row} button`), null, 'no Mirror button');
    await shot(page, c.shot);
    ui.child.kill('SIGINT');
    await ui.exited;
    await cleanUp();
  }
});
