// The window's server without a browser: who it refuses, where it listens,
// what it writes, and that it ends once the page is gone.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { afterEach, test } from 'node:test';

import { adbCalls, cleanUp, makeHome, tempDir } from './addon_support.mjs';
import { alive, childrenOf, request, startUi, within } from './ui_support.mjs';

afterEach(cleanUp);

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
  const own = `127.0.0.1:${ui.port}`;
  const cookie = (await request(ui.port, { path: `/?token=${ui.token}`, headers: { Host: own } }))
    .headers['set-cookie'][0].split(';')[0];
  const save = (values) => request(ui.port, {
    method: 'POST', path: '/api/settings', body: JSON.stringify(values),
    headers: { Host: own, Cookie: cookie, Origin: `http://${own}`, 'Content-Type': 'application/json' },
  });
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
  const state = JSON.parse((await request(ui.port, { path: '/api/state', headers: { Host: own, Cookie: cookie } })).body);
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
