// Whether the update list at TAVRIN_UPDATE_URL offers a newer Tavrin: the
// same comparison the updater makes (the version of the first item named
// "Tavrin" against the fourth field of the installed client's version), so
// that the window can say so and start the updater on request.
'use strict';

const { N_ } = require('./texts.js');

const http = require('http');

// Attributes of every <item .../> of an update list, in order.
function listItems(xml) {
  const items = [];
  for (const tag of String(xml).matchAll(/<item\b([^>]*)>/gi)) {
    const attributes = {};
    for (const [, name, value] of tag[1].matchAll(/([A-Za-z_][\w.-]*)\s*=\s*"([^"]*)"/g))
      attributes[name.toLowerCase()] = value;
    items.push(attributes);
  }
  return items;
}

// The listed version of the main product, by the decimal-prefix rule; 0
// without one.
function listedVersion(xml) {
  const main = listItems(xml).find((item) => String(item.name || '').toLowerCase() === 'tavrin');
  if (!main) return 0;
  const match = /^\s*([+-]?\d+)/.exec(main.version || '');
  return match ? parseInt(match[1], 10) : 0;
}

// Fetches the list (plain http, as the updater); resolves with its text or
// null.
function fetchList(url, timeoutMs = 10000) {
  return new Promise((resolve) => {
    let request;
    try {
      if (new URL(url).protocol !== 'http:') return resolve(null);
      request = http.get(url, (res) => {
        if (res.statusCode !== 200) {
          res.resume();
          return resolve(null);
        }
        let text = '';
        res.setEncoding('utf8');
        res.on('data', (d) => {
          text += d;
          if (text.length > 1024 * 1024) request.destroy();
        });
        res.on('end', () => resolve(text));
        res.on('error', () => resolve(null));
      });
    } catch {
      return resolve(null);
    }
    request.on('error', () => resolve(null));
    request.setTimeout(timeoutMs, () => request.destroy());
  });
}

// { url, listed, installed, available } or { url, error }.
async function checkUpdate(url, installedVersion) {
  const xml = await fetchList(url);
  if (xml === null) return { url, error: N_('The update list could not be fetched.') };
  const listed = listedVersion(xml);
  const installed = installedVersion ? Number(installedVersion.split('.')[3] || 0) : 0;
  return { url, listed, installed, available: listed > 0 && installed < listed };
}

module.exports = { listItems, listedVersion, checkUpdate };
