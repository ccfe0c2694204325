// The window's texts in the user's language, from the same compiled catalog
// (locale/<language>/LC_MESSAGES/tavrin.mo in the program folder) as the
// client and the updater, chosen from the environment as gettext chooses.
'use strict';

const fs = require('fs');
const path = require('path');

const DOMAIN = 'tavrin';

// The languages to try, in order: LANGUAGE's list unless the message locale
// is C or POSIX (then English only, as gettext does), else the locale itself.
function wantedLanguages(env = process.env) {
  const locale = ['LC_ALL', 'LC_MESSAGES', 'LANG'].map((n) => env[n]).find((v) => v);
  if (!locale || locale === 'C' || locale === 'POSIX') return [];
  const list = env.LANGUAGE ? env.LANGUAGE.split(':').filter(Boolean) : [locale];
  const out = [];
  for (const entry of list) {
    // zh_TW.UTF-8@variant -> zh_TW, then zh
    const name = entry.replace(/[.@].*$/, '');
    if (!/^[A-Za-z]{2,3}(_[A-Za-z0-9]{2,3})?$/.test(name)) continue;
    out.push(name);
    if (name.includes('_')) out.push(name.split('_')[0]);
  }
  return out;
}

// A GNU .mo file as a Map of msgid -> msgstr (plain entries; the header,
// plural and context entries are left out); null when it is not one.
function parseMo(data) {
  if (data.length < 28) return null;
  let read;
  if (data.readUInt32LE(0) === 0x950412de) read = (at) => data.readUInt32LE(at);
  else if (data.readUInt32BE(0) === 0x950412de) read = (at) => data.readUInt32BE(at);
  else return null;
  const count = read(8);
  const originals = read(12);
  const translations = read(16);
  if (originals + count * 8 > data.length || translations + count * 8 > data.length) return null;
  const text = (table, i) => {
    const length = read(table + i * 8);
    const offset = read(table + i * 8 + 4);
    if (offset + length > data.length) return null;
    return data.toString('utf8', offset, offset + length);
  };
  const map = new Map();
  for (let i = 0; i < count; ++i) {
    const id = text(originals, i);
    const value = text(translations, i);
    if (id === null || value === null) return null;
    if (!id || id.includes('\0') || id.includes('\x04') || !value) continue;
    map.set(id, value);
  }
  return map;
}

// { language, texts: Map } for the first wanted language with a catalog in
// `localeDir`; English (an empty map) when there is none.
function loadTexts(localeDir, env = process.env) {
  for (const language of wantedLanguages(env)) {
    let data;
    try {
      data = fs.readFileSync(path.join(localeDir, language, 'LC_MESSAGES', `${DOMAIN}.mo`));
    } catch {
      continue;
    }
    const texts = parseMo(data);
    if (texts) return { language, texts };
  }
  return { language: 'en', texts: new Map() };
}

// Marks a text for the catalog where it is defined; translated where shown.
const N_ = (text) => text;

// tr(texts)(english, { name: value }): the text in the language of `texts`,
// each {name} replaced by its value.
function translator(texts) {
  return (english, values = {}) => {
    let text = texts.get(english) || english;
    for (const [name, value] of Object.entries(values)) text = text.split(`{${name}}`).join(String(value));
    return text;
  };
}

module.exports = { wantedLanguages, parseMo, loadTexts, translator, N_ };
