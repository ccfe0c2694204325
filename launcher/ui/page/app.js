// The page of tavrin --ui: renders the state the server sends through
// server-sent events and posts what the person asks for. Texts from the
// server (serial numbers, advice) are set as text, never as markup.
'use strict';

const $ = (id) => document.getElementById(id);
let current = null;
let formDirty = false;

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
    const button = phone.state === 'ready'
      ? element('button', { type: 'button', textContent: 'Mirror', disabled: busy(state) || !mayChoose,
        title: mayChoose ? '' : 'This version mirrors the first phone only',
        onclick: () => post('/api/mirror', { serial: phone.serial }) })
      : element('span');
    list.append(element('li', { className: 'phone', dataset: { serial: phone.serial, state: phone.state } },
      element('div', {},
        element('span', { className: 'name', textContent: phone.name || phone.serial }),
        element('span', { className: `badge ${phone.state}`, textContent: phone.label })),
      button,
      phone.advice ? element('p', { className: 'advice', textContent: phone.advice }) : null));
  });
  if (state.wifi.address) {
    list.append(element('li', { className: 'phone', dataset: { state: 'network' } },
      element('div', {},
        element('span', { className: 'name', textContent: state.wifi.address }),
        element('span', { className: 'badge network', textContent: 'on the local network' })),
      element('button', { type: 'button', textContent: 'Mirror over Wi-Fi', disabled: busy(state),
        onclick: () => post('/api/mirror', { mode: 'wifi' }) })));
  }
  $('no-phone').hidden = state.phones.length > 0;
  $('find-wifi').disabled = state.wifi.searching;
  $('wifi-result').textContent = state.wifi.searching ? 'looking…'
    : state.wifi.searched && !state.wifi.address ? 'No phone answered on the local network.' : '';
}

function renderMirror(state) {
  const m = state.mirror;
  $('mirror-box').hidden = !m;
  if (!m) return;
  $('mirror-title').textContent = m.mode === 'wifi' ? 'Mirroring over Wi-Fi' : `Mirroring ${m.serial}`;
  $('steps').replaceChildren(...m.steps.map((s) =>
    element('li', { className: s.status, dataset: { step: s.id }, textContent: s.text })));
  $('live').hidden = !m.open;
  $('result').hidden = !m.result;
  $('result').className = m.result ? `result ${m.result.ok ? 'ok' : 'failed'}` : 'result';
  $('result-text').textContent = m.result ? m.result.text : '';
  $('result-advice').textContent = m.result && m.result.advice ? m.result.advice : '';
}

function renderRest(state) {
  $('version').textContent = state.version ? `version ${state.version}` : '';
  $('rules-command').textContent = state.rulesCommand;
  if (!formDirty) {
    $('width').value = state.settings.width ?? '';
    $('height').value = state.settings.height ?? '';
    $('bitrate').value = state.settings.bitRate ?? '';
  }
  $('video-note').textContent = state.notice || `From ${state.settings.file}`;
  const names = (list) => list.files.map((f) => element('li', { textContent: f }));
  $('keymaps-user').replaceChildren(...names(state.keyMaps.user));
  if (!state.keyMaps.user.files.length) $('keymaps-user').append(element('li', { className: 'muted', textContent: 'none yet' }));
  $('keymaps-user-dir').textContent = state.keyMaps.user.dir;
  $('keymaps-shipped').replaceChildren(...names(state.keyMaps.shipped));
  const update = state.update;
  $('update').textContent = !update ? 'No update address is set (TAVRIN_UPDATE_URL).'
    : update.checking ? `Looking for an update at ${update.url}…`
      : update.error ? `${update.error} (${update.url})`
        : update.available ? `Version ${update.listed} is available (this is ${update.installed || 'unknown'}).`
          : 'Tavrin is up to date.';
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
  events.onopen = () => { $('link').textContent = 'connected'; $('link').className = 'link on'; };
  events.onerror = () => { $('link').textContent = 'not connected'; $('link').className = 'link off'; };
  events.onmessage = (event) => render(JSON.parse(event.data));
}

window.addEventListener('DOMContentLoaded', () => {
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
