// Who may talk to the window's server. The server listens on 127.0.0.1,
// but any local program (or a web page in any browser, through DNS tricks or
// plain form posts) can reach a loopback port, so every request must prove it
// comes from the page this run opened:
//   - Host must be exactly our address and port (no DNS rebinding);
//   - an Origin, when sent, must be ours; a state-changing request must send it;
//   - the address the window is opened with carries a one-time token (other
//     users can read it in the process list): the first request that shows it
//     gets the run's secret as an HttpOnly, SameSite=Strict cookie, and the
//     token is spent; every other request must carry that cookie.
// A request refused for its Host or Origin never spends the token.
'use strict';

const crypto = require('crypto');

const SAFE_METHODS = new Set(['GET', 'HEAD']);

function randomText() {
  return crypto.randomBytes(32).toString('base64url');
}

function sameText(a, b) {
  const x = Buffer.from(String(a));
  const y = Buffer.from(String(b));
  return x.length === y.length && crypto.timingSafeEqual(x, y);
}

function cookieValue(header, name) {
  for (const part of String(header || '').split(';')) {
    const at = part.indexOf('=');
    if (at > 0 && part.slice(0, at).trim() === name) return part.slice(at + 1).trim();
  }
  return null;
}

class Access {
  // `port` is the server's; the cookie's name carries it, because browsers
  // share cookies between the ports of one host.
  constructor(port, { secret = randomText(), token = randomText() } = {}) {
    this.host = `127.0.0.1:${port}`;
    this.origin = `http://${this.host}`;
    this.cookieName = `tavrin-${port}`;
    this.secret = secret;
    this.token = token;
    this.tokenSpent = false;
  }

  // The address to open the window with.
  entryUrl() {
    return `${this.origin}/?token=${this.token}`;
  }

  // Decides on a request: { allow: true } to serve it, { allow: true,
  // setCookie } when it spent the token (the caller sets the cookie and
  // sends the page on), or { allow: false, reason }.
  check({ method, host, origin, cookie, token }) {
    if (host !== this.host) return { allow: false, reason: 'host' };
    if (origin !== undefined && origin !== this.origin) return { allow: false, reason: 'origin' };
    if (!SAFE_METHODS.has(method) && origin === undefined) return { allow: false, reason: 'origin' };
    if (token !== null && token !== undefined) {
      if (this.tokenSpent || !sameText(token, this.token)) return { allow: false, reason: 'token' };
      this.tokenSpent = true;
      return {
        allow: true,
        setCookie: `${this.cookieName}=${this.secret}; Path=/; HttpOnly; SameSite=Strict`,
      };
    }
    const shown = cookieValue(cookie, this.cookieName);
    if (shown === null || !sameText(shown, this.secret)) return { allow: false, reason: 'secret' };
    return { allow: true };
  }
}

module.exports = { Access, cookieValue };
