// The window's server without a browser: who it refuses, where it listens,
// what it writes, and that it ends once the page is gone.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { afterEach, test } from 'node:test';

import { BIN, adbCalls, atEnd, cleanUp, makeHome, tempDir } from './addon_support.mjs';
import { alive, childrenOf, request, startUi, within } from './ui_support.mjs';

afterEach(cleanUp);

// Spends the token; { cookie, get(path), post(path, value) } as the page.
async function login(ui) {
  const own = `127.0.0.1:${ui.port}`;
  const answer = await request(ui.port, { path: `/?token=${ui.token}`, headers: { Host: own } });
  const cookie = answer.headers['set-cookie'][0].split(';')[0];
  return {
    cookie,
    get: (target) => request(ui.port, { path: target, headers: { Host: own, Cookie: cookie } }),
    post: (target, value) => request(ui.port, {
      method: 'POST', path: target, body: JSON.stringify(value),
      headers: { Host: own, Cookie: cookie, Origin: `http://${own}`, 'Content-Type': 'application/json' },
    }),
  };
}

// The local addresses of listening TCP sockets on `port`.
function listeners(port) {
  const found = [];
  for (const file of ['/proc/net/tcp', '/proc/net/tcp6']) {
    for (const line of fs.readFileSync(file, 'utf8').split('\n').slice(1)) {
      const fields = line.trim().split(/\s+/);
      if (fields[3] !== '0A') continue;
      const [address, hexPort] = fields[1].split(':');
      if (parseInt(hexPort, 16) === port) found.push(address);
    }
  }
  return found;
}

test('the server refuses every request that does not come from its page', async (t) => {
  const home = makeHome();
  const config = tempDir('tavrin-config-');
  const ui = await startUi({ TAVRIN_HOME: home, XDG_CONFIG_HOME: config });
  if (ui.skip) return t.skip(ui.skip);
  assert.deepEqual(listeners(ui.port), ['0100007F'], 'bound to 127.0.0.1 only');

  const own = `127.0.0.1:${ui.port}`;
  const origin = `http://${own}`;
  const entry = `/?token=${ui.token}`;
  const seen = [];
  const ask = async (name, options, status) => {
    const answer = await request(ui.port, options);
    seen.push([name, answer.status]);
    assert.equal(answer.status, status, `${name}: ${answer.status} ${answer.body}`);
    assert.ok(!Object.keys(answer.headers).some((h) => h.startsWith('access-control-')), `${name}: CORS header`);
    return answer;
  };

  // Refused for Host or Origin: the token stays unspent.
  await ask('token, foreign Host', { path: entry, headers: { Host: 'tavrin.example:80' } }, 403);
  await ask('token, Host localhost', { path: entry, headers: { Host: `localhost:${ui.port}` } }, 403);
  await ask('token, foreign Origin', { path: entry, headers: { Host: own, Origin: 'http://tavrin.example' } }, 403);
  await ask('wrong token', { path: '/?token=x', headers: { Host: own } }, 403);
  const first = await ask('token', { path: entry, headers: { Host: own } }, 303);
  assert.equal(first.headers.location, '/');
  const setCookie = first.headers['set-cookie'][0];
  assert.match(setCookie, /HttpOnly/);
  assert.match(setCookie, /SameSite=Strict/);
  const cookie = setCookie.split(';')[0];
  const [cookieName] = cookie.split('=');
  await ask('used token', { path: entry, headers: { Host: own } }, 403);

  const mirror = { serial: 'SIMPHONE01' };
  const refusals = [
    ['no secret', { path: '/', headers: { Host: own } }],
    ['no secret, events', { path: '/events', headers: { Host: own } }],
    ['wrong secret', { path: '/api/state', headers: { Host: own, Cookie: `${cookieName}=wrong` } }],
    ['other port\'s cookie', { path: '/', headers: { Host: own, Cookie: `tavrin-1=${cookie.split('=')[1]}` } }],
    ['foreign Host', { path: '/', headers: { Host: 'tavrin.example', Cookie: cookie } }],
    ['cross-origin POST', {
      method: 'POST', path: '/api/mirror', body: JSON.stringify(mirror),
      headers: { Host: own, Cookie: cookie, Origin: 'http://tavrin.example', 'Content-Type': 'application/json' },
    }],
    ['cross-origin Wi-Fi switch', {
      method: 'POST', path: '/api/wifi', body: JSON.stringify({ ...mirror, on: true }),
      headers: { Host: own, Cookie: cookie, Origin: 'http://tavrin.example', 'Content-Type': 'application/json' },
    }],
    ['POST without Origin', {
      method: 'POST', path: '/api/mirror', body: JSON.stringify(mirror),
      headers: { Host: own, Cookie: cookie, 'Content-Type': 'application/json' },
    }],
    ['POST, null Origin', {
      method: 'POST', path: '/api/settings', body: '{"width":720,"height":1280,"bitRate":2000000}',
      headers: { Host: own, Cookie: cookie, Origin: 'null', 'Content-Type': 'application/json' },
    }],
    ['POST, no secret', {
      method: 'POST', path: '/api/find-wifi', body: '{}',
      headers: { Host: own, Origin: origin, 'Content-Type': 'application/json' },
    }],
  ];
  for (const [name, options] of refusals) await ask(name, options, 403);

  // Nothing was started or written.
  const state = JSON.parse((await ask('state', { path: '/api/state', headers: { Host: own, Cookie: cookie } }, 200)).body);
  assert.equal(state.mirror, null);
  assert.equal(state.wifiAccess, null);
  assert.equal(state.wifi.searching || state.wifi.searched, false);
  assert.ok(!adbCalls(home).some((call) => /forward|push|shell/.test(call)), adbCalls(home).join('\n'));
  assert.ok(!fs.existsSync(path.join(config, 'tavrin/Config.ini')));

  const page = await ask('page', { path: '/', headers: { Host: own, Cookie: cookie } }, 200);
  assert.match(page.body, /<title>Tavrin<\/title>/);
  assert.match(page.headers['content-security-policy'], /default-src 'self'/);
  console.log(seen.map(([name, status]) => `${String(status).padEnd(4)} ${name}`).join('\n'));
});

test('video settings go to the user\'s Config.ini, made from the shipped one', async (t) => {
  const home = makeHome();
  fs.appendFileSync(path.join(home, 'Config.ini'), '\n[Other]\nKeep=1\n');
  const config = tempDir('tavrin-config-');
  const ui = await startUi({ TAVRIN_HOME: home, XDG_CONFIG_HOME: config });
  if (ui.skip) return t.skip(ui.skip);
  const session = await login(ui);
  const save = (values) => session.post('/api/settings', values);
  const cases = [
    [{ width: 1080, height: 1920, bitRate: 8000000 }, 200],
    [{ width: 1080, height: 1920, bitRate: '8000000; rm -rf' }, 400],
    [{ width: -1, height: 1920, bitRate: 8000000 }, 400],
    [{ width: 1080.5, height: 1920, bitRate: 8000000 }, 400],
    [{ width: 1080 }, 400],
  ];
  for (const [values, status] of cases) assert.equal((await save(values)).status, status, JSON.stringify(values));
  const written = fs.readFileSync(path.join(config, 'tavrin/Config.ini'), 'utf8');
  assert.equal(written,
    '[DEFAULT]\nDefaultVideoWidth=1080\nDefaultVideoHeight=1920\nDefaultVideoBitrate=8000000\n\n[Other]\nKeep=1\n');
  assert.equal(fs.readFileSync(path.join(home, 'Config.ini'), 'utf8').includes('1080'), false, 'shipped file untouched');
  const state = JSON.parse((await session.get('/api/state')).body);
  assert.deepEqual([state.settings.width, state.settings.height, state.settings.bitRate], [1080, 1920, 8000000]);
});

test('the server ends a few seconds after its page closed, and on Ctrl-C, leaving nothing behind', async (t) => {
  for (const how of ['page closed', 'Ctrl-C']) {
    const ui = await startUi({ TAVRIN_HOME: makeHome(), XDG_CONFIG_HOME: tempDir('tavrin-config-') });
    if (ui.skip) return t.skip(ui.skip);
    const own = `127.0.0.1:${ui.port}`;
    const cookie = (await request(ui.port, { path: `/?token=${ui.token}`, headers: { Host: own } }))
      .headers['set-cookie'][0].split(';')[0];
    // The page listens for events, then goes.
    const events = await new Promise((resolve, reject) => {
      import('node:http').then(({ default: http }) => {
        const req = http.get({ host: '127.0.0.1', port: ui.port, path: '/events', setHost: false,
          headers: { Host: own, Cookie: cookie } }, resolve);
        req.on('error', reject);
      });
    });
    assert.equal(events.statusCode, 200);
    assert.equal(events.headers['content-type'], 'text/event-stream');
    const children = childrenOf(ui.child.pid);
    const closedAt = Date.now();
    if (how === 'page closed') {
      events.destroy();
      const end = await within(ui.exited, 20000);
      assert.deepEqual(end, { code: 0, signal: null }, ui.output());
      assert.ok(Date.now() - closedAt >= 3000, 'it waits a few seconds for a reload');
    } else {
      ui.child.kill('SIGINT');
      const end = await within(ui.exited, 20000);
      assert.deepEqual(end, { code: 130, signal: null }, ui.output());
    }
    assert.deepEqual(children.filter(alive), [], `${how}: children left`);
    assert.deepEqual(listeners(ui.port), []);
  }
});

test('an update the list offers is shown and the updater started on request', async (t) => {
  const lists = { '/newer.xml': 2, '/same.xml': 1 };
  const server = http.createServer((req, res) => {
    if (!(req.url in lists)) {
      res.writeHead(404);
      return res.end();
    }
    res.end(`<?xml version="1.0"?>\n<list><item name="Other" version="99"/>` +
      `<item name="Tavrin" version="${lists[req.url]}" url="http://127.0.0.1/x"/></list>\n`);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  atEnd(() => new Promise((resolve) => server.close(resolve)));
  const base = `http://127.0.0.1:${server.address().port}`;
  const cases = [
    ['/newer.xml', { listed: 2, installed: 1, available: true }],
    ['/same.xml', { listed: 1, installed: 1, available: false }],
    ['/missing.xml', { error: 'The update list could not be fetched.' }],
  ];
  for (const [file, expected] of cases) {
    const home = makeHome();
    // The installed client's version (1.0.0.1 here) is what the list is compared with.
    fs.rmSync(path.join(home, 'TavrinMirrorClient'));
    fs.symlinkSync(path.join(BIN, 'TavrinMirrorClient'), path.join(home, 'TavrinMirrorClient'));
    const runs = path.join(home, 'updater-runs');
    fs.writeFileSync(path.join(home, 'TavrinUpdate'), `#!/bin/sh\necho run >>"${runs}"\n`, { mode: 0o755 });
    const ui = await startUi({ TAVRIN_HOME: home, XDG_CONFIG_HOME: tempDir('tavrin-config-'),
      TAVRIN_UPDATE_URL: base + file });
    if (ui.skip) return t.skip(ui.skip);
    const session = await login(ui);
    let state;
    for (let i = 0; i < 100; ++i) {
      state = JSON.parse((await session.get('/api/state')).body);
      if (!state.update.checking) break;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    const { url, ...update } = state.update;
    assert.equal(url, base + file);
    assert.deepEqual(update, expected, file);
    // Loading the add-on runs the updater once; the page's request once more.
    const count = () => (fs.existsSync(runs) ? fs.readFileSync(runs, 'utf8').split('\n').filter(Boolean).length : 0);
    for (let i = 0; i < 100 && count() < 1; ++i) await new Promise((resolve) => setTimeout(resolve, 100));
    const answer = await session.post('/api/update', {});
    assert.equal(answer.status, expected.available ? 202 : 409, file);
    const want = expected.available ? 2 : 1;
    for (let i = 0; i < 100 && count() < want; ++i) await new Promise((resolve) => setTimeout(resolve, 100));
    await new Promise((resolve) => setTimeout(resolve, 200));
    assert.equal(count(), want, file);
    ui.child.kill('SIGINT');
    await ui.exited;
  }
});

test('the window speaks the user\'s language from the same catalog as the rest', async (t) => {
  // A phone that has not authorised this computer, for a label and advice.
  const adb = path.join(tempDir(), 'adb');
  fs.writeFileSync(adb, '#!/bin/sh\necho "List of devices attached"\nprintf "SER1\\tunauthorized\\n\\n"\n', { mode: 0o755 });
  const english = {
    label: 'not authorised', advice: /^The phone has not authorised this computer yet\./,
    refusal: 'That phone is not attached.', invalid: 'width must be a whole number from 160 to 8192',
  };
  const chinese = {
    label: '未授权', advice: /^手机尚未授权本电脑。/,
    refusal: '这台手机未连接。', invalid: 'width 必须是 160 到 8192 之间的整数',
  };
  const cases = [
    ['no locale', {}, 'en', english],
    ['C', { LANG: 'C' }, 'en', english],
    ['English', { LANG: 'en_GB.UTF-8' }, 'en', english],
    ['zh_CN', { LANG: 'zh_CN.UTF-8' }, 'zh_CN', chinese],
    ['another Chinese locale', { LANG: 'zh_TW.UTF-8' }, 'zh', chinese],
    ['LC_ALL over LANG', { LC_ALL: 'zh_CN.UTF-8', LANG: 'C' }, 'zh_CN', chinese],
    ['Chinese first in LANGUAGE', { LANG: 'C.UTF-8', LANGUAGE: 'zh_CN:en' }, 'zh_CN', chinese],
    ['LANGUAGE under the C locale', { LANG: 'C', LANGUAGE: 'zh_CN' }, 'en', english],
  ];
  for (const [name, locale, language, want] of cases) {
    const home = makeHome({ adb });
    fs.symlinkSync(path.join(BIN, 'locale'), path.join(home, 'locale'));
    const ui = await startUi({ TAVRIN_HOME: home, XDG_CONFIG_HOME: tempDir('tavrin-config-'),
      LANGUAGE: '', LC_ALL: '', LC_MESSAGES: '', LANG: '', ...locale });
    if (ui.skip) return t.skip(ui.skip);
    const session = await login(ui);
    const texts = JSON.parse((await session.get('/api/texts')).body);
    assert.equal(texts.language, language, name);
    assert.equal(texts.texts.Phones, language === 'en' ? undefined : '手机', name);
    let state;
    for (let i = 0; i < 100; ++i) {
      state = JSON.parse((await session.get('/api/state')).body);
      if (state.phones.length) break;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    assert.equal(state.phones[0].label, want.label, name);
    assert.match(state.phones[0].advice, want.advice, name);
    assert.equal(JSON.parse((await session.post('/api/mirror', { serial: 'NOPE' })).body).error, want.refusal, name);
    assert.equal(JSON.parse((await session.post('/api/settings', { width: 1, height: 1280, bitRate: 4000000 })).body)
      .error, want.invalid, name);
    ui.child.kill('SIGINT');
    await ui.exited;
  }
});

test('Wi-Fi is turned on only for an attached phone, and a failing step says what to do', async (t) => {
  // adb lists a ready phone, but no USB device is there: the USB check fails.
  const adb = path.join(tempDir(), 'adb');
  fs.writeFileSync(adb, '#!/bin/sh\necho "List of devices attached"\nprintf "SER1\\tdevice\\n\\n"\n', { mode: 0o755 });
  const sys = tempDir('tavrin-sys-');
  fs.mkdirSync(path.join(sys, 'bus/usb/devices'), { recursive: true });
  const home = makeHome({ adb });
  const ui = await startUi({ TAVRIN_HOME: home, XDG_CONFIG_HOME: tempDir('tavrin-config-'),
    TAVRIN_SYSFS_ROOT: sys, TAVRIN_DEV_ROOT: path.join(sys, 'dev') });
  if (ui.skip) return t.skip(ui.skip);
  const session = await login(ui);
  for (let i = 0; i < 100; ++i) {
    if (JSON.parse((await session.get('/api/state')).body).phones.length) break;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.equal((await session.post('/api/wifi', { serial: 'OTHER', on: true })).status, 404);
  assert.equal((await session.post('/api/wifi', { serial: 'SER1', on: true })).status, 202);
  let state;
  for (let i = 0; i < 200; ++i) {
    state = JSON.parse((await session.get('/api/state')).body);
    if (state.wifiAccess && !state.wifiAccess.running) break;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.equal(state.wifiAccess.serial, 'SER1');
  assert.equal(state.wifiAccess.result.ok, false);
  assert.equal(state.wifiAccess.result.text, 'Wi-Fi could not be turned on.');
  assert.ok(state.wifiAccess.result.advice, JSON.stringify(state.wifiAccess));
  assert.equal(state.phones[0].wifiOn, false);
  // Nothing was copied to or started on a phone.
  assert.ok(!adbCalls(home).some((call) => /push|shell/.test(call)), adbCalls(home).join('\n'));
  ui.child.kill('SIGINT');
  await ui.exited;
});
