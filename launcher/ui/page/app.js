// The page of tavrin --ui: renders the state the server sends through
// server-sent events and posts what the person asks for. Texts from the
// server (serial numbers, advice) are set as text, never as markup. The
// server gives the catalog of the user's language; English is the source.
'use strict';

const $ = (id) => document.getElementById(id);
let current = null;
let formDirty = false;
let texts = {};

// The text in the page's language, each {name} replaced by its value.
function tr(english, values = {}) {
  let text = texts[english] || english;
  for (const [name, value] of Object.entries(values)) text = text.split(`{${name}}`).join(String(value));
  return text;
}

// The page's own fixed texts: each element marked data-tr holds its English.
function translatePage(language) {
  document.documentElement.lang = language === 'en' ? 'en' : language.replace('_', '-');
  for (const node of document.querySelectorAll('[data-tr]')) node.textContent = tr(node.textContent.trim());
}

function element(tag, { dataset = {}, ...props } = {}, ...children) {
  const node = document.createElement(tag);
  Object.assign(node, props);
  Object.assign(node.dataset, dataset);
  for (const child of children) if (child !== null) node.append(child);
  return node;
}

async function post(path, body = {}) {
  const response = await fetch(path, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
  });
  let value = {};
  try { value = await response.json(); } catch { /* empty */ }
  if (!response.ok && value.error) alert(value.error);
  return value;
}

function busy(state) {
  return Boolean(state.mirror && !state.mirror.result);
}

function renderPhones(state) {
  const list = $('phones');
  list.replaceChildren();
  state.phones.forEach((phone, index) => {
    const mayChoose = state.canChoose || index === 0;
    const ready = phone.state === 'ready';
    const idle = !busy(state) && !(state.wifiAccess && state.wifiAccess.running);
    const buttons = element('span', { className: 'actions' });
    if (ready) {
      buttons.append(element('button', { type: 'button', className: 'mirror', textContent: tr('Mirror'),
        disabled: !idle || !mayChoose, title: mayChoose ? '' : tr('This version mirrors the first phone only'),
        onclick: () => post('/api/mirror', { serial: phone.serial }) }));
      // The phone on the cable opened to (or closed from) its network.
      buttons.append(element('button', { type: 'button', className: 'wifi-switch',
        dataset: { on: phone.wifiOn ? '1' : '0' },
        textContent: phone.wifiOn ? tr('Turn Wi-Fi off') : tr('Turn Wi-Fi on'), disabled: !idle || !mayChoose,
        title: tr('Lets this phone be mirrored over its Wi-Fi network, until it restarts'),
        onclick: () => post('/api/wifi', { serial: phone.serial, on: !phone.wifiOn }) }));
    }
    const access = state.wifiAccess && state.wifiAccess.serial === phone.serial ? state.wifiAccess : null;
    const accessText = !access ? null : access.running
      ? element('p', { className: 'wifi-access muted', textContent: access.on ? tr('Turning Wi-Fi on…') : tr('Turning Wi-Fi off…') })
      : element('p', { className: `wifi-access ${access.result.ok ? 'ok' : 'failed'}`,
        textContent: [access.result.text, access.result.advice].filter(Boolean).join(' ') });
    list.append(element('li', { className: 'phone', dataset: { serial: phone.serial, state: phone.state } },
      element('div', {},
        element('span', { className: 'name', textContent: phone.name || phone.serial }),
        element('span', { className: `badge ${phone.state}`, textContent: phone.label })),
      buttons,
      phone.advice ? element('p', { className: 'advice', textContent: phone.advice }) : null,
      accessText));
  });
  if (state.wifi.address) {
    list.append(element('li', { className: 'phone', dataset: { state: 'network' } },
      element('div', {},
        element('span', { className: 'name', textContent: state.wifi.address }),
        element('span', { className: 'badge network', textContent: tr('on the local network') })),
      element('button', { type: 'button', textContent: tr('Mirror over Wi-Fi'), disabled: busy(state),
        onclick: () => post('/api/mirror', { mode: 'wifi' }) })));
  }
  $('no-phone').hidden = state.phones.length > 0;
  $('find-wifi').disabled = state.wifi.searching;
  $('wifi-result').textContent = state.wifi.searching ? tr('looking…')
    : state.wifi.searched && !state.wifi.address ? tr('No phone answered on the local network.') : '';
}

function renderMirror(state) {
  const m = state.mirror;
  $('mirror-box').hidden = !m;
  if (!m) return;
  $('mirror-title').textContent = m.mode === 'wifi' ? tr('Mirroring over Wi-Fi') : tr('Mirroring {serial}', { serial: m.serial });
  $('steps').replaceChildren(...m.steps.map((s) =>
    element('li', { className: s.status, dataset: { step: s.id }, textContent: s.text })));
  $('live').hidden = !m.open;
  $('result').hidden = !m.result;
  $('result').className = m.result ? `result ${m.result.ok ? 'ok' : 'failed'}` : 'result';
  $('result-text').textContent = m.result ? m.result.text : '';
  $('result-advice').textContent = m.result && m.result.advice ? m.result.advice : '';
}

function renderRest(state) {
  $('version').textContent = state.version ? tr('version {version}', { version: state.version }) : '';
  $('rules-command').textContent = state.rulesCommand;
  if (!formDirty) {
    $('width').value = state.settings.width ?? '';
    $('height').value = state.settings.height ?? '';
    $('bitrate').value = state.settings.bitRate ?? '';
  }
  $('video-note').textContent = state.notice || tr('From {file}', { file: state.settings.file });
  const names = (list) => list.files.map((f) => element('li', { textContent: f }));
  $('keymaps-user').replaceChildren(...names(state.keyMaps.user));
  if (!state.keyMaps.user.files.length) $('keymaps-user').append(element('li', { className: 'muted', textContent: tr('none yet') }));
  $('keymaps-user-dir').textContent = state.keyMaps.user.dir;
  $('keymaps-shipped').replaceChildren(...names(state.keyMaps.shipped));
  const update = state.update;
  $('update').textContent = !update ? tr('No update address is set (TAVRIN_UPDATE_URL).')
    : update.checking ? tr('Looking for an update at {url}…', { url: update.url })
      : update.error ? `${tr(update.error)} (${update.url})`
        : update.available ? tr('Version {listed} is available (this is {installed}).',
          { listed: update.listed, installed: update.installed || tr('unknown') })
          : tr('Tavrin is up to date.');
  $('install-update').hidden = !(update && update.available);
}

function render(state) {
  current = state;
  document.body.dataset.mirror = state.mirror ? (state.mirror.result ? 'done' : state.mirror.open ? 'open' : 'running') : 'none';
  renderPhones(state);
  renderMirror(state);
  renderRest(state);
}

function listen() {
  const events = new EventSource('/events');
  events.onopen = () => { $('link').textContent = tr('connected'); $('link').className = 'link on'; };
  events.onerror = () => { $('link').textContent = tr('not connected'); $('link').className = 'link off'; };
  events.onmessage = (event) => render(JSON.parse(event.data));
}

window.addEventListener('DOMContentLoaded', async () => {
  let language = 'en';
  try {
    const answer = await (await fetch('/api/texts')).json();
    texts = answer.texts || {};
    language = answer.language || 'en';
  } catch { /* English, the source */ }
  translatePage(language);
  $('find-wifi').onclick = () => post('/api/find-wifi');
  $('stop').onclick = () => post('/api/stop');
  $('install-update').onclick = () => post('/api/update');
  for (const id of ['width', 'height', 'bitrate']) $(id).addEventListener('input', () => { formDirty = true; });
  $('video').onsubmit = async (event) => {
    event.preventDefault();
    const value = (id) => Number($(id).value);
    const answer = await post('/api/settings', { width: value('width'), height: value('height'), bitRate: value('bitrate') });
    if (!answer.error) formDirty = false;
    if (current) render(current);
  };
  listen();
});
