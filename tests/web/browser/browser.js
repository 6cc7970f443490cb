'use strict';
// Debian's chromium, headless, driven through puppeteer-core (installed into the build tree by
// tests/web/browser_smoke.sh; found through NODE_PATH).
const puppeteer = require('puppeteer-core');

const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';

// Nothing reaches out of the machine on its own: no component or safe-browsing updates, no
// sync, no first-run pages, no QUIC probes.
const QUIET = [
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
  '--disable-quic',
];

// launch({sound}): `sound` lets the page's audio reach the sound server (puppeteer mutes it by
// default). Resolves to the puppeteer Browser.
async function launch({ sound = false, args = [] } = {}) {
  const extra = [...QUIET, ...args];
  // Chromium's sandbox refuses to run as root.
  if (process.getuid && process.getuid() === 0) extra.push('--no-sandbox');
  return puppeteer.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: extra,
    ignoreDefaultArgs: sound ? ['--mute-audio'] : [],
  });
}

module.exports = { launch, CHROMIUM };
