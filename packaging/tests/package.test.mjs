// The Debian package as a person gets it: made by CPack from the build,
// checked by lintian and desktop-file-validate, unpacked into a root that is
// read only even for root (a read-only bind mount in a mount namespace of its
// own) and run from there against the simulated phone, with private user
// folders.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, afterEach, before, test } from 'node:test';
import zlib from 'node:zlib';

import { busyPorts, cleanUp, startPhone, startXvfb, tempDir } from '../../launcher/tests/addon_support.mjs';

const BUILD = process.env.TAVRIN_BUILD_DIR;
const VERSION = process.env.TAVRIN_VERSION;
const TEST_BIN = process.env.TAVRIN_TEST_BIN;

afterEach(cleanUp);

let work, deb, root;

before(() => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'tavrin-package-'));
  const made = spawnSync('cpack', ['-G', 'DEB', '--config', path.join(BUILD, 'CPackConfig.cmake'), '-B', work],
    { encoding: 'utf8', timeout: 240000 });
  assert.equal(made.status, 0, made.stdout + made.stderr);
  const debs = fs.readdirSync(work).filter((f) => f.endsWith('.deb'));
  assert.equal(debs.length, 1, debs.join(' '));
  deb = path.join(work, debs[0]);
  root = path.join(work, 'root');
  const unpacked = spawnSync('dpkg-deb', ['-x', deb, root], { encoding: 'utf8' });
  assert.equal(unpacked.status, 0, unpacked.stderr);
});

after(() => fs.rmSync(work, { recursive: true, force: true }));

function run(command, args, options = {}) {
  return spawnSync(command, args, { encoding: 'utf8', timeout: 120000, ...options });
}

test('the package puts the program folder and the desktop files where Linux keeps them', () => {
  assert.equal(path.basename(deb), `tavrin_${VERSION}_amd64.deb`);
  const listing = run('dpkg-deb', ['-c', deb]).stdout.trim().split('\n');
  // "mode owner size date time ./path[ -> target]"
  const entries = new Map(listing.map((line) => {
    const [name, target] = line.split(/\s+/).slice(5).join(' ').split(' -> ');
    return [name.replace(/\/$/, ''), { mode: line.split(/\s+/)[0], owner: line.split(/\s+/)[1], target }];
  }));
  const expected = [
    ['./usr/bin/tavrin', '../lib/tavrin/tavrin'],
    ['./usr/lib/tavrin/tavrin'], ['./usr/lib/tavrin/TavrinLauncher.node'], ['./usr/lib/tavrin/TavrinMirrorClient'],
    ['./usr/lib/tavrin/libtavrininputhelper.so'], ['./usr/lib/tavrin/TavrinUpdate'], ['./usr/lib/tavrin/CrashReporter'],
    ['./usr/lib/tavrin/tavrinctl'], ['./usr/lib/tavrin/Config.ini'], ['./usr/lib/tavrin/KeyMaps/Demo.json'],
    ['./usr/lib/tavrin/Data/icon.png'], ['./usr/lib/tavrin/Data/update_banner.png'],
    ['./usr/lib/tavrin/Data/font.ttf', '../../../share/fonts/truetype/wqy/wqy-microhei.ttc'],
    ['./usr/lib/tavrin/AdbDriver/devcon'], ['./usr/lib/tavrin/AdbDriver/DIFxCmd'],
    ['./usr/lib/tavrin/AdbDriver/android_winusb.inf'], ['./usr/lib/tavrin/adbtool/adb', '../../../bin/adb'],
    ['./usr/lib/tavrin/tavrin-reconnect.js'], ['./usr/lib/tavrin/tavrin-options.js'], ['./usr/lib/tavrin/ui/server.js'], ['./usr/lib/tavrin/ui/page/index.html'],
    ['./usr/lib/udev/rules.d/51-tavrin-adb.rules'], ['./usr/share/applications/tavrin.desktop'],
    ['./usr/share/man/man1/tavrin.1.gz'], ['./usr/share/doc/tavrin/copyright'], ['./usr/share/doc/tavrin/changelog.gz'],
    ...[16, 22, 24, 32, 48, 64, 128, 256].map((s) => [`./usr/share/icons/hicolor/${s}x${s}/apps/tavrin.png`]),
  ];
  for (const [name, target] of expected) {
    assert.ok(entries.has(name), `${name} missing from the package`);
    assert.equal(entries.get(name).target, target, name);
  }
  for (const [name, entry] of entries) {
    assert.ok(name === '.' || name === './usr' || name.startsWith('./usr/'), `${name} outside /usr`);
    assert.ok(!name.startsWith('./usr/local'), name);
    assert.equal(entry.owner, 'root/root', name);
    // Nothing the user could write to, in the program folder or elsewhere.
    if (!entry.mode.startsWith('l')) assert.match(entry.mode, /^[-d]rw[-x]r-[-x]r-[-x]$/, name);
  }
  // The icons are drawn at the size their folder says (the PNG header's width and height).
  for (const size of [16, 48, 256]) {
    const png = fs.readFileSync(path.join(root, `usr/share/icons/hicolor/${size}x${size}/apps/tavrin.png`));
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [size, size]);
  }
});

test('the package, the command and the programs say one version; it needs what it runs with', () => {
  assert.equal(run('dpkg-deb', ['-f', deb, 'Version']).stdout.trim(), VERSION);
  const version = run(path.join(root, 'usr/bin/tavrin'), ['--version']);
  assert.equal(version.status, 0, version.stderr);
  assert.equal(version.stdout, `tavrin ${VERSION}\n`);
  for (const program of ['TavrinMirrorClient', 'TavrinUpdate', 'CrashReporter', 'TavrinLauncher.node']) {
    const bytes = fs.readFileSync(path.join(root, 'usr/lib/tavrin', program));
    assert.ok(bytes.includes(`TAVRIN-FILE-VERSION:${VERSION}\0`), `${program} carries another version`);
  }
  const depends = run('dpkg-deb', ['-f', deb, 'Depends']).stdout.trim().split(/,\s*/).map((d) => d.split(' ')[0]);
  for (const name of ['adb', 'nodejs', 'fonts-wqy-microhei', 'libsdl2-2.0-0', 'libcurl4', 'libudev1'])
    assert.ok(depends.includes(name), `${name} not in Depends: ${depends}`);
  for (const name of depends)
    assert.doesNotMatch(name, /-dev$|googletest|gtest|xvfb|nginx|^gdb$|clang|qemu|cmake|ffmpeg$/, 'build or test only');
});

test('the manual page names every option tavrin --help prints, the exit codes, the environment and the files', () => {
  const help = run(path.join(root, 'usr/bin/tavrin'), ['--help']);
  assert.equal(help.status, 0, help.stderr);
  const page = zlib.gunzipSync(fs.readFileSync(path.join(root, 'usr/share/man/man1/tavrin.1.gz'))).toString('utf8');
  const sections = new Map(page.split(/^\.SH /m).slice(1).map((part) => {
    const [title, ...body] = part.split('\n');
    return [title.replace(/"/g, '').trim(), body.join('\n').replace(/\\-/g, '-')];
  }));
  for (const name of ['SYNOPSIS', 'DESCRIPTION', 'OPTIONS', 'EXIT STATUS', 'ENVIRONMENT', 'FILES'])
    assert.ok(sections.has(name), `no ${name} section: ${[...sections.keys()]}`);
  const options = [...new Set(help.stdout.match(/(?<![\w-])--?[a-z][a-z-]*/g))];
  assert.ok(options.length >= 15, options.join(' '));
  for (const option of options) {
    // An option is documented where a paragraph of OPTIONS starts with it.
    const headed = new RegExp(`^\\.TP\\n\\.B[IR]? [^\\n]*(?<![\\w-])${option}(?![\\w-])`, 'm');
    assert.match(sections.get('OPTIONS'), headed, `${option} is not described in the manual page`);
  }
  for (const code of ['0', '1', '2', '15', '64']) assert.match(sections.get('EXIT STATUS'), new RegExp(`\\b${code}\\b`));
  for (const variable of help.stdout.match(/\b[A-Z][A-Z0-9_]*_[A-Z0-9_]+\b/g) || [])
    assert.match(sections.get('ENVIRONMENT'), new RegExp(`^\\.B[R]? ${variable}\\b`, 'm'), variable);
  for (const file of ['/usr/lib/tavrin/', '~/.config/tavrin/Config.ini', '~/.config/tavrin/KeyMaps/',
    '~/.local/state/tavrin/TavrinDump.dmp'])
    assert.ok(sections.get('FILES').includes(file), file);
});

test('lintian finds no error and the desktop entry validates', () => {
  const lintian = run('lintian', ['--fail-on', 'error', '--no-tag-display-limit', deb], { timeout: 240000 });
  assert.ok(!lintian.error, 'lintian is not installed (scripts/setup installs it)');
  assert.equal(lintian.status, 0, lintian.stdout + lintian.stderr);
  assert.doesNotMatch(lintian.stdout, /^E: /m);
  if (lintian.stdout.trim()) console.log(`lintian:\n${lintian.stdout}`);
  const desktop = run('desktop-file-validate', [path.join(root, 'usr/share/applications/tavrin.desktop')]);
  assert.ok(!desktop.error, 'desktop-file-validate is not installed (scripts/setup installs it)');
  assert.equal(desktop.status, 0, desktop.stdout + desktop.stderr);
  assert.doesNotMatch(desktop.stdout + desktop.stderr, /error/i);
});

// Runs `command` with the unpacked root mounted read-only over itself.
function readOnly(command, args, env) {
  const wrapper = 'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" "$0" && exec "$@"';
  return ['unshare', ['-m', 'sh', '-c', wrapper, root, command, ...args], { env }];
}

function windows(display) {
  const tree = run('xwininfo', ['-root', '-tree', '-display', display]).stdout;
  return [...tree.matchAll(/^\s*(0x[0-9a-f]+) "([^"]*)"/gm)].map((m) => ({ id: m[1], name: m[2] }));
}

function pidsOf(program) {
  const pids = [];
  for (const pid of fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try { if (fs.readlinkSync(`/proc/${pid}/exe`) === program) pids.push(Number(pid)); } catch { /* gone */ }
  }
  return pids;
}

async function until(check, ms) {
  const end = Date.now() + ms;
  for (;;) {
    const value = check();
    if (value || Date.now() > end) return value;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

test('the unpacked tree mirrors the simulated phone read only and keeps the user files in the XDG folders',
  async (t) => {
    if (process.getuid() !== 0) return t.skip('a mount namespace needs root');
    if (busyPorts().length) return t.skip(`phone ports in use here: ${busyPorts()}`);
    // What the package's dependencies would have installed beside it.
    const linkInRoot = (file) => {
      fs.mkdirSync(path.dirname(path.join(root, file)), { recursive: true });
      if (!fs.existsSync(path.join(root, file))) fs.symlinkSync(file, path.join(root, file));
    };
    linkInRoot('/usr/bin/adb');
    linkInRoot('/usr/share/fonts/truetype/wqy/wqy-microhei.ttc');

    const probe = run(...readOnly('touch', [path.join(root, 'usr/lib/tavrin/probe')]));
    assert.notEqual(probe.status, 0);
    assert.match(probe.stderr, /Read-only file system/);

    const phoneScreen = await startXvfb('720x1280');
    if (phoneScreen.skip) return t.skip(phoneScreen.skip);
    const desktop = await startXvfb('1280x1024');
    if (desktop.skip) return t.skip(desktop.skip);
    const phone = await startPhone({ display: phoneScreen.display, sockets: phoneScreen.sockets,
      env: ['TAVRIN_CAPTURE=x11', 'TAVRIN_SIM_DISPLAY=720x1280'] });
    if (phone.skip) return t.skip(phone.skip);

    const user = tempDir('tavrin-user-');
    const dirs = { XDG_CONFIG_HOME: 'config', XDG_STATE_HOME: 'state', XDG_DATA_HOME: 'data', XDG_RUNTIME_DIR: 'run' };
    for (const [name, dir] of Object.entries(dirs)) {
      dirs[name] = path.join(user, dir);
      fs.mkdirSync(dirs[name], { mode: 0o700 });
    }
    // The user's own settings, read in place of the shipped ones.
    fs.mkdirSync(path.join(dirs.XDG_CONFIG_HOME, 'tavrin'));
    fs.writeFileSync(path.join(dirs.XDG_CONFIG_HOME, 'tavrin/Config.ini'),
      '[DEFAULT]\nDefaultVideoWidth=720\nDefaultVideoHeight=1280\nDefaultVideoBitrate=4000000\n');
    // Logs asked for go to the state folder; the updater the add-on starts
    // finds no list on a closed loopback port and says so there.
    const state = path.join(dirs.XDG_STATE_HOME, 'tavrin');
    const env = { ...process.env, ...phone.env, ...dirs, DISPLAY: desktop.display, TAVRIN_LOG: '1',
      TAVRIN_UPDATE_URL: 'http://127.0.0.1:9/list.xml' };
    delete env.TAVRIN_HOME;
    delete env.TAVRIN_LOG_DIR;
    const logText = () => (fs.existsSync(state) ? fs.readdirSync(state) : []).filter((f) => f.endsWith('.log'))
      .map((f) => `${f}:\n${fs.readFileSync(path.join(state, f), 'utf8')}`).join('\n');

    const child = spawn(...readOnly(path.join(root, 'usr/bin/tavrin'), [], env));
    let stdout = '', stderr = '';
    child.stdout.on('data', (d) => { stdout += d; });
    child.stderr.on('data', (d) => { stderr += d; });
    let code;
    const ended = new Promise((resolve) => child.on('close', (status) => { code = status; resolve(status); }));
    // Only a last resort: each wait below has its own bound.
    const killer = setTimeout(() => child.kill('SIGKILL'), 420000);
    try {
      // The launcher gives the window 20 s to show; on a very busy machine it
      // shows later, and tavrin has then said so and ended while the client
      // runs on. Either way the client runs from the tree and shows its window.
      await until(() => stdout.includes('opening the mirroring window') || child.exitCode !== null, 60000);
      assert.match(stdout, /checking the phone over USB\.\.\. ok\n.*preparing the phone .*\.\.\. ok\n/,
        stdout + stderr + logText());
      const client = path.join(root, 'usr/lib/tavrin/TavrinMirrorClient');
      const pid = await until(() => pidsOf(client)[0], 15000);
      assert.ok(pid, `no client running: ${stdout}${stderr}${logText()}`);
      assert.ok(await until(() => windows(desktop.display).some((w) => w.name === 'Tavrin'), 30000), logText());
      // Pictures for people to look at, when asked for.
      const shoot = async (name) => {
        if (!process.env.TAVRIN_SHOT_DIR) return;
        await new Promise((resolve) => setTimeout(resolve, 2000));
        run('ffmpeg', ['-loglevel', 'error', '-y', '-f', 'x11grab', '-video_size', '1280x1024', '-i', desktop.display,
          '-frames:v', '1', path.join(process.env.TAVRIN_SHOT_DIR, name)]);
      };
      await shoot('packaged-client.png');

      // A key map saved in game mode goes to the user's folder; the shipped
      // sample stays as it was.
      const saver = run(path.join(TEST_BIN, 'save_key_map'), [], { env: { ...process.env, DISPLAY: desktop.display } });
      assert.equal(saver.status, 0, saver.stderr + logText());
      const savedMap = path.join(dirs.XDG_CONFIG_HOME, 'tavrin/KeyMaps/Demo.json');
      assert.ok(await until(() => fs.existsSync(savedMap) && fs.statSync(savedMap).size > 0, 30000),
        `no key map saved: ${logText()}`);
      assert.ok(fs.readFileSync(savedMap).length > 0);
      await shoot('packaged-key-map.png');

      // A crash: the writer leaves the dump in the state folder and says so in
      // a box, which holds the crashed client until it goes. Writing the dump
      // takes long on a busy machine: the box is waited for as long as the
      // writer runs.
      const writer = path.join(root, 'usr/lib/tavrin/CrashReporter');
      process.kill(pid, 'SIGSEGV');
      const crashBox = () => windows(desktop.display).find((w) => w.name === 'Tavrin crashed' || w.name === 'Crash');
      const box = await until(() => crashBox()
        || (pidsOf(writer).length === 0 && !pidsOf(client).includes(pid) ? 'no box' : null), 240000);
      assert.ok(box, `the crash writer ran on without a box: ${stdout}${stderr}${logText()}`);
      if (box !== 'no box') {
        await shoot('crash-box.png');
        run('xkill', ['-display', desktop.display, '-id', box.id]);
      }
      // With the box gone the writer ends, and the client after it.
      assert.ok(await until(() => !pidsOf(client).includes(pid), 60000), `the crashed client stayed: ${logText()}`);
      await Promise.race([ended, new Promise((resolve) => setTimeout(resolve, 60000))]);
      assert.notEqual(code, undefined, `tavrin did not end after the client: ${stdout}${stderr}${logText()}`);
      // tavrin says how the session ended if it still watched the client
      // (the launcher gives the window 20 s), else only that it ended.
      const told = stdout.match(
        /tavrin: (mirroring window open\ntavrin: (the mirroring session ended with an error|mirroring ended)|the mirroring window did not open)\n/);
      assert.ok(told, stdout + stderr + logText());
      assert.equal(code, told[2] === 'mirroring ended' ? 0 : 1, stdout + stderr + logText());
      assert.ok(await until(() => pidsOf(client).length === 0, 10000));
      const dump = path.join(state, 'TavrinDump.dmp');
      const info = fs.statSync(dump);
      assert.ok(info.size > 4096);
      assert.equal(info.mode & 0o777, 0o600);
      // The client's and the updater's logs, where TAVRIN_LOG asked for them.
      assert.match(fs.readFileSync(path.join(state, 'TavrinMirrorClient.log'), 'utf8'), /\S/);
      assert.match(fs.readFileSync(path.join(state, 'TavrinUpdate.log'), 'utf8'),
        /update list not fetched from http:\/\/127\.0\.0\.1:9\/list\.xml/);
      assert.doesNotMatch(stdout + stderr + logText(), /Read-only file system|EROFS|Permission denied/);
      console.log(`the unpacked tree's run:\n${stdout}${stderr}dump: ${dump} (${info.size} bytes)\n` +
        `key map: ${savedMap} (${fs.statSync(savedMap).size} bytes)\n${logText()}`);
    } finally {
      clearTimeout(killer);
      for (const pid of pidsOf(path.join(root, 'usr/lib/tavrin/TavrinMirrorClient'))) process.kill(pid, 'SIGKILL');
      child.kill('SIGKILL');
      await ended;
    }
  });
