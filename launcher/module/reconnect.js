// The tavrin command's side of keeping a mirroring window through a lost
// phone: a local socket the client connects to, a wait for the phone to come
// back, and the phone prepared again before the client is told to reconnect.
//
// On the socket (one line each way, '\n' ended):
//   client -> tavrin  "lost"                         the phone's connections ended
//   tavrin -> client  "reconnect <nine values>"      the client's command line now
'use strict';

const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');

// What the client reads to find us.
const SOCKET_VARIABLE = 'TAVRIN_RECONNECT_SOCKET';
// Between two tries when a preparation or a reconnection failed at once.
const RETRY_MS = 1000;
// How often a phone over Wi-Fi is looked for again.
const WIFI_POLL_MS = 2000;

// Waiting alone never keeps node running: the launch job does while the window is open.
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms).unref());

// Arrival notifications reach one subscriber per kind for the life of the
// add-on: this one hands each checked USB arrival to whoever waits now.
function arrivals(launcher) {
  if (launcher.__tavrinArrivals) return launcher.__tavrinArrivals;
  const waiters = new Set();
  const hub = {
    usbSeen: () => {},
    wait(onResult) {
      waiters.add(onResult);
      return () => waiters.delete(onResult);
    },
  };
  launcher.registerUsbInsert(() => hub.usbSeen());
  launcher.registerAdbInsert((code) => { for (const w of [...waiters]) w(code); });
  Object.defineProperty(launcher, '__tavrinArrivals', { value: hub });
  return hub;
}

// Serves one client session: start() before the client is launched (it sets
// the variable the client inherits), stop() when it has ended. prepared, if
// given, runs after each successful preparation, before the client hears.
class ReconnectServer {
  constructor({ launcher, mode, say, describe, job, prepared }) {
    Object.assign(this, { launcher, mode, say, describe, job, prepared });
    this.ended = false;
    this.wakeUp = null;
    this.peer = null;
    this.busy = false;
  }

  async start() {
    // A folder only this user may enter holds the socket.
    this.dir = fs.mkdtempSync(path.join(process.env.XDG_RUNTIME_DIR || os.tmpdir(), 'tavrin-'));
    this.path = path.join(this.dir, 'reconnect');
    this.server = net.createServer((socket) => this.accept(socket));
    await new Promise((resolve, reject) => {
      this.server.once('error', reject);
      this.server.listen(this.path, resolve);
    });
    // The launch job keeps node running; the socket alone does not.
    this.server.unref();
    process.env[SOCKET_VARIABLE] = this.path;
  }

  stop() {
    this.ended = true;
    if (this.wakeUp) this.wakeUp();
    delete process.env[SOCKET_VARIABLE];
    if (this.peer) this.peer.destroy();
    if (this.server) this.server.close();
    if (this.dir) fs.rmSync(this.dir, { recursive: true, force: true });
  }

  accept(socket) {
    // One client: a second connection is somebody else's.
    if (this.peer) {
      socket.destroy();
      return;
    }
    this.peer = socket;
    socket.unref();
    let text = '';
    socket.setEncoding('utf8');
    socket.on('data', (chunk) => {
      text += chunk;
      let end;
      while ((end = text.indexOf('\n')) >= 0) {
        const line = text.slice(0, end).trim();
        text = text.slice(end + 1);
        if (line === 'lost') this.onLost();
      }
      if (text.length > 256) text = '';
    });
    socket.on('error', () => {});
  }

  async onLost() {
    if (this.busy || this.ended) return;
    this.busy = true;
    try {
      this.say('the phone went away; waiting for it to come back (close the window to stop)');
      const params = await this.phoneBack();
      if (!params || this.ended) return;
      this.say('the phone is back; reconnecting the window');
      this.peer.write(`reconnect ${params.join(' ')}\n`);
      this.toldAt = Date.now();
    } finally {
      this.busy = false;
    }
  }

  // Until the phone answers and is prepared again; null once the session ended.
  async phoneBack() {
    // A window that could not reconnect at once is not answered at once.
    let first = !(this.toldAt && Date.now() - this.toldAt < 3 * RETRY_MS);
    while (!this.ended) {
      if (!first) await sleep(RETRY_MS);
      first = false;
      if (!(await this.phonePresent())) continue;
      if (this.ended) return null;
      const code = await this.job(this.launcher, 'prepLaunchAsync', this.mode);
      if (this.ended) return null;
      if (code !== 0) {
        this.say(`preparing the phone again failed: ${this.describe(code)}`);
        continue;
      }
      const params = this.launcher.launchParams();
      if (params.length !== 9) continue;
      if (this.prepared) await this.prepared();
      return this.ended ? null : params;
    }
    return null;
  }

  // The check passes now or, over USB, after a phone plugged in passed it
  // (the same notifications as --wait); over Wi-Fi it is asked again now and then.
  async phonePresent() {
    const hub = this.mode === 'usb' ? arrivals(this.launcher) : null;
    let arrived = false;
    const wake = new Promise((resolve) => {
      this.wakeUp = resolve;
      if (hub) this.unwait = hub.wait((code) => { if (code === 0) { arrived = true; resolve(); } });
    });
    try {
      if ((await this.job(this.launcher, 'checkEnvAsync', this.mode)) === 0 || arrived) return true;
      if (this.ended) return false;
      await Promise.race([wake, sleep(hub ? 60000 : WIFI_POLL_MS)]);
      return arrived;
    } finally {
      this.wakeUp = null;
      if (this.unwait) this.unwait();
      this.unwait = null;
    }
  }
}

module.exports = { ReconnectServer, arrivals, SOCKET_VARIABLE };
