// The phones the adb server lists, each with what a person can do about it.
// Device arrival tells of new USB devices only, so the window asks the adb
// server for its list every few seconds, which also shows phones leaving.
'use strict';

const { execFile } = require('child_process');

const { N_ } = require('./texts.js');

// adb's state word -> ours, and the launcher result whose advice fits it.
const STATES = {
  device: { state: 'ready', label: N_('ready'), code: 0 },
  unauthorized: { state: 'unauthorised', label: N_('not authorised'), code: 5 },
  'no permissions': { state: 'no-rules', label: N_('no USB access rules'), code: 4 },
};
const UNSUPPORTED = { state: 'unsupported', label: N_('unsupported'), code: 0 };

// `adb devices` output -> [{ serial, state, label, code, advice? }], in its
// order; `code` is the launcher result whose advice fits (0: none); an
// advice of its own is { text, values } for the page's language.
function parseDevices(text) {
  const phones = [];
  let listing = false;
  for (const line of String(text).split('\n')) {
    if (line.startsWith('List of devices attached')) {
      listing = true;
      continue;
    }
    if (!listing || !line.trim() || line.startsWith('*')) continue;
    const tab = line.indexOf('\t');
    if (tab <= 0) continue;
    const serial = line.slice(0, tab).trim();
    const word = line.slice(tab + 1).trim();
    const known = Object.keys(STATES).find((k) => word === k || word.startsWith(`${k} `) || word.startsWith(`${k};`));
    if (known) {
      phones.push({ serial, ...STATES[known] });
    } else {
      phones.push({ serial, ...UNSUPPORTED, advice: { text: N_(
        'adb reports this phone as "{state}", in which Tavrin cannot use it. Start the phone normally, unlock it, then unplug it and plug it in again.'),
      values: { state: word } } });
    }
  }
  return phones;
}

// Runs `adb devices` with the launcher's adb tool; resolves with the list,
// or null when adb failed (the list then stays as it was).
function listPhones(adb, env = process.env) {
  return new Promise((resolve) => {
    execFile(adb, ['devices'], { env, timeout: 10000 }, (error, stdout) => {
      if (error) return resolve(null);
      resolve(parseDevices(stdout));
    });
  });
}

module.exports = { parseDevices, listPhones, STATES };
