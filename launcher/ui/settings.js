// What the window shows and changes besides the phones: the video settings in
// the user's Config.ini, the key maps, the version. The program folder is read
// only; the user's Config.ini (in $XDG_CONFIG_HOME/tavrin/) replaces the
// shipped one as a whole, so the first save starts from a copy of it.
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');

const { N_ } = require('./texts.js');

function userConfigDir(env = process.env) {
  const base = env.XDG_CONFIG_HOME && path.isAbsolute(env.XDG_CONFIG_HOME) ? env.XDG_CONFIG_HOME
    : path.join(env.HOME || os.homedir(), '.config');
  return path.join(base, 'tavrin');
}

function readText(file) {
  try {
    return fs.readFileSync(file, 'utf8');
  } catch {
    return null;
  }
}

const KEYS = { width: 'DefaultVideoWidth', height: 'DefaultVideoHeight', bitRate: 'DefaultVideoBitrate' };

// The integer of `key` in section DEFAULT, by the launcher's rules: names
// case-insensitive, the value's leading decimal digits; null when absent.
function iniInt(text, key) {
  let section = '';
  for (const raw of String(text).split('\n')) {
    const line = raw.trim();
    if (line.startsWith('[')) {
      section = line.slice(1, line.indexOf(']') > 0 ? line.indexOf(']') : undefined).trim().toLowerCase();
      continue;
    }
    const at = line.indexOf('=');
    if (section !== 'default' || at <= 0 || line.slice(0, at).trim().toLowerCase() !== key.toLowerCase()) continue;
    const match = /^\s*([+-]?\d+)/.exec(line.slice(at + 1));
    return match ? parseInt(match[1], 10) : 0;
  }
  return null;
}

// `text` with the keys of `values` set in section DEFAULT (added to it, or
// a new section, where missing); every other line kept.
function iniWithValues(text, values) {
  const lines = String(text || '').split('\n');
  if (lines.length && lines.at(-1) === '') lines.pop();
  const left = new Map(Object.entries(values).map(([k, v]) => [k.toLowerCase(), [k, v]]));
  let section = '';
  let defaultEnd = -1;
  for (let i = 0; i < lines.length; ++i) {
    const line = lines[i].trim();
    if (line.startsWith('[')) {
      section = line.slice(1, line.indexOf(']') > 0 ? line.indexOf(']') : undefined).trim().toLowerCase();
      if (section === 'default') defaultEnd = i + 1;
      continue;
    }
    if (section !== 'default') continue;
    if (line) defaultEnd = i + 1;
    const at = line.indexOf('=');
    const name = at > 0 ? line.slice(0, at).trim().toLowerCase() : '';
    if (left.has(name)) {
      const [key, value] = left.get(name);
      lines[i] = `${key}=${value}`;
      left.delete(name);
    }
  }
  const missing = [...left.values()].map(([k, v]) => `${k}=${v}`);
  if (missing.length && defaultEnd < 0) lines.push(...(lines.length ? [''] : []), '[DEFAULT]', ...missing);
  else if (missing.length) lines.splice(defaultEnd, 0, ...missing);
  return `${lines.join('\n')}\n`;
}

function configFiles(home, env) {
  return { user: path.join(userConfigDir(env), 'Config.ini'), shipped: path.join(home, 'Config.ini') };
}

// { width, height, bitRate, file }: the values the launcher will use.
function readVideoSettings(home, env = process.env) {
  const files = configFiles(home, env);
  let file = files.user;
  let text = readText(file);
  if (text === null) {
    file = files.shipped;
    text = readText(file) || '';
  }
  const out = { file };
  for (const [name, key] of Object.entries(KEYS)) out[name] = iniInt(text, key);
  return out;
}

const LIMITS = { width: [160, 8192], height: [160, 8192], bitRate: [100000, 200000000] };

// Checks the page's values; null, or the error as { text, values } for the
// page's language.
function checkVideoSettings(values) {
  for (const [name, [low, high]] of Object.entries(LIMITS)) {
    const v = values ? values[name] : undefined;
    if (!Number.isInteger(v) || v < low || v > high)
      return { text: N_('{name} must be a whole number from {low} to {high}'), values: { name, low, high } };
  }
  return null;
}

// Writes the values into the user's Config.ini (made from the shipped one
// when there is none yet), through a temporary file so that a reader never
// sees half of it.
function writeVideoSettings(home, values, env = process.env) {
  const files = configFiles(home, env);
  const base = readText(files.user) ?? readText(files.shipped) ?? '';
  const text = iniWithValues(base, {
    [KEYS.width]: values.width, [KEYS.height]: values.height, [KEYS.bitRate]: values.bitRate,
  });
  fs.mkdirSync(path.dirname(files.user), { recursive: true, mode: 0o700 });
  const temporary = `${files.user}.${process.pid}.tmp`;
  fs.writeFileSync(temporary, text, { mode: 0o600 });
  fs.renameSync(temporary, files.user);
  return files.user;
}

function jsonFiles(dir) {
  try {
    return fs.readdirSync(dir).filter((n) => n.toLowerCase().endsWith('.json')).sort();
  } catch {
    return [];
  }
}

function keyMaps(home, env = process.env) {
  const user = path.join(userConfigDir(env), 'KeyMaps');
  const shipped = path.join(home, 'KeyMaps');
  return { user: { dir: user, files: jsonFiles(user) }, shipped: { dir: shipped, files: jsonFiles(shipped) } };
}

// The version every program of ours embeds as TAVRIN-FILE-VERSION:a.b.c.d.
function fileVersion(file) {
  let data;
  try {
    data = fs.readFileSync(file);
  } catch {
    return null;
  }
  const mark = Buffer.from('TAVRIN-FILE-VERSION:');
  const at = data.indexOf(mark);
  if (at < 0) return null;
  const match = /^\d+(\.\d+)*/.exec(data.subarray(at + mark.length, at + mark.length + 32).toString('latin1'));
  return match ? match[0] : null;
}

module.exports = {
  userConfigDir, iniInt, iniWithValues, readVideoSettings, checkVideoSettings, writeVideoSettings, keyMaps,
  fileVersion,
};
