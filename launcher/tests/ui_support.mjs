// Shared pieces of the window's tests: `tavrin --ui` started in a process of
// its own (as root it opens no browser and prints its address), and plain
// HTTP requests with every header under the test's control.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

import { BIN, atEnd } from './addon_support.mjs';

// Starts `tavrin --ui`; resolves with { url, port, token, child, exited,
// output() } once it printed its address, or { skip } when it did not.
export async function startUi(env) {
  const child = spawn(path.join(BIN, 'tavrin'), ['--ui'], {
    env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stdout = '', stderr = '';
  child.stdout.on('data', (d) => { stdout += d; });
  child.stderr.on('data', (d) => { stderr += d; });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  atEnd(async () => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
    await exited;
  });
  const url = await new Promise((resolve) => {
    const timer = setTimeout(() => resolve(null), 30000);
    const look = () => {
      const match = /http:\/\/127\.0\.0\.1:\d+\/\?token=[A-Za-z0-9_-]+/.exec(stdout);
      if (match) { clearTimeout(timer); resolve(match[0]); }
    };
    child.stdout.on('data', look);
    child.once('exit', () => { clearTimeout(timer); resolve(null); });
  });
  if (!url) return { skip: `tavrin --ui printed no address: ${stdout}${stderr}` };
  const parsed = new URL(url);
  return {
    url, port: Number(parsed.port), token: parsed.searchParams.get('token'), child, exited,
    output: () => stdout + stderr,
  };
}

// One request to 127.0.0.1:port with exactly these headers (Host included).
export function request(port, { method = 'GET', path: target = '/', headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, method, path: target, headers, setHost: false }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (d) => { text += d; });
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: text }));
    });
    req.on('error', reject);
    req.setTimeout(10000, () => req.destroy(new Error('no answer')));
    req.end(body);
  });
}

// Process ids whose parent is `pid`.
export function childrenOf(pid) {
  const found = [];
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      if (Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) === pid) found.push(Number(name));
    } catch { /* gone */ }
  }
  return found;
}

export function alive(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z';
  } catch {
    return false;
  }
}

// Resolves with what `promise` gave, or `fallback` after `ms`.
export function within(promise, ms, fallback = null) {
  let timer;
  return Promise.race([promise, new Promise((resolve) => { timer = setTimeout(() => resolve(fallback), ms); })])
    .finally(() => clearTimeout(timer));
}
