'use strict';
// The intro's web page in Debian's chromium, headless, from a server on 127.0.0.1. The page is
// always started the way a person starts it, with a real mouse click (page.mouse.click):
// page.evaluate runs with a user gesture, which would unlock the sound by itself.
//
//   NODE_PATH=.../node_modules node intro_test.js CHECK SITE_DIR OUT_DIR [ARGS...]
//
//   picture RENDER      the frozen canvas equals vortane-render's frame of the tick, and the
//                       page shows it sharp-scaled at several window sizes and pixel ratios
//   sound MIX_NATIVE MODULE
//                       what the page plays (a recorder after the player) equals the native
//                       mix sample for sample, from the music's first sample on
//   behaviour           nothing before the click; a hidden page pauses and goes quiet, and
//                       comes back without a burst; Escape stops ticks and sound; a click
//                       starts again from tick 1
//   failures            each way the page cannot play as it should (no JavaScript, no
//                       WebAssembly, a failed download, no secure context, no sound device)
//                       is told on the page in its own words, with no uncaught error
//   controls            the gate by keyboard and by a click during the download, the bar,
//                       mute, full screen, a touch screen, no test switches in the address
//   aloud SECONDS       the page plays SECONDS of its music through the sound server (the
//                       caller records and judges it), then Escape closes its sound
//   rate                ticks a second at the browser's animation frames (a figure), and the
//                       loop's accounting of time (the verdict)
//   figures             benchmark figures only: click to start and to the first picture,
//                       ticks a second, main-thread time per tick (never fails on a figure)
//
// The tests' switches (a frozen tick, a recorder after the sound) are injected (hooks.js); the
// site has none. Prints PASS/FAIL lines and figures; exits 1 on any failure. Every wait has a
// generous bound.
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');
const { launch } = require('./browser');
const { serve } = require('./server');
const { decodePng } = require('./png');
const { installHooks } = require('./hooks');

const W = 320, H = 240;
const INSECURE_HOST = 'vortane.test';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
let failures = 0;
function check(ok, what) {
  console.log(`${ok ? 'PASS' : 'FAIL'}: ${what}`);
  if (!ok) failures++;
}

// A page of the site. `hooks` ({freezeAt, tap}) injects the tests' switches (hooks.js) before
// the page's own code runs; `prepare(page)` runs before it loads.
async function openPage(browser, url, { viewport = { width: 800, height: 600, deviceScaleFactor: 1 },
  hooks = null, prepare = null, ready = true } = {}) {
  const page = await browser.newPage();
  page.uncaught = [];
  page.on('pageerror', (e) => {
    page.uncaught.push(e.message);
    console.log(`page error: ${e.message}`);
  });
  page.on('console', (m) => { if (m.type() === 'error') console.log(`page console: ${m.text()}`); });
  // Counts sound contexts made, from before the page's own code runs.
  await page.evaluateOnNewDocument(() => {
    const Original = window.AudioContext;
    window.contextsMade = 0;
    window.AudioContext = class extends Original {
      constructor(...args) { super(...args); window.contextsMade++; }
    };
  });
  if (hooks) await page.evaluateOnNewDocument(installHooks, hooks);
  if (prepare) await prepare(page);
  await page.setViewport(viewport);
  await page.goto(url, { waitUntil: 'load', timeout: 60000 });
  if (ready) await page.waitForFunction('document.documentElement.dataset.phase === "ready"', { timeout: 60000 });
  return page;
}

// The middle of an element of the page, in CSS pixels.
async function centreOf(page, selector) {
  const box = await (await page.$(selector)).boundingBox();
  return { x: Math.floor(box.x + box.width / 2), y: Math.floor(box.y + box.height / 2) };
}

// The click a person makes: on the start gate.
async function clickToStart(page) {
  const { x, y } = await centreOf(page, '#gate');
  await page.mouse.click(x, y);
}

const ticks = (page) => page.evaluate(() => window.vortane.ticks());

// RGB565 widened as the page and the desktop widen it.
function widen(v) {
  const r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
  return [(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)];
}

// --- picture -----------------------------------------------------------------------------------
// The canvas's RGBA bytes as the page holds them, handed over in base64.
async function canvasPixels(page) {
  return Buffer.from(await page.evaluate(() => {
    const c = document.getElementById('screen');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let s = '';
    for (let i = 0; i < d.length; i += 8192) s += String.fromCharCode.apply(null, d.subarray(i, i + 8192));
    return btoa(s);
  }), 'base64');
}

async function picture(browser, url, out, render) {
  const frames = path.join(out, 'frames');
  fs.mkdirSync(frames, { recursive: true });
  const wanted = [101, 110, 2000];
  execFileSync(render, ['--ticks', wanted.join(','), '--out', frames, '--raw']);
  // Window sizes and pixel ratios, and the whole multiple each must show in device pixels.
  const layouts = [
    { width: 800, height: 600, deviceScaleFactor: 1, scale: 2 },
    { width: 1000, height: 700, deviceScaleFactor: 1, scale: 2 },
    { width: 700, height: 560, deviceScaleFactor: 2, scale: 4 },
    { width: 640, height: 800, deviceScaleFactor: 1.5, scale: 3 },
  ];
  for (const tick of wanted) {
    const page = await openPage(browser, url, { viewport: layouts[0], hooks: { freezeAt: tick } });
    await clickToStart(page);
    await page.waitForFunction((t) => window.vortane.ticks() === t && window.vortane.stats.firstPicture > 0,
      { timeout: 60000 }, tick);
    await sleep(200); // a frame or two more: the canvas must stay as it is
    const canvas = await canvasPixels(page);
    const raw = fs.readFileSync(path.join(frames, `tick-${String(tick).padStart(6, '0')}.rgb565`));
    let wrong = 0, lit = 0;
    for (let i = 0; i < W * H; i++) {
      const rgb = widen(raw.readUInt16LE(2 * i));
      if (rgb.some((c) => c)) lit++;
      if (canvas[4 * i] !== rgb[0] || canvas[4 * i + 1] !== rgb[1] || canvas[4 * i + 2] !== rgb[2] ||
          canvas[4 * i + 3] !== 255) wrong++;
    }
    check(canvas.length === W * H * 4 && wrong === 0 && lit > 10000,
      `tick ${tick}: the canvas equals vortane-render's frame (${wrong} pixels differ, ${lit} lit)`);
    check(await ticks(page) === tick, `tick ${tick}: the frozen page stays at its tick`);

    if (tick !== 2000) { await page.close(); continue; }
    await barAway(page); // the controls come with the click's pointer and go once it rests
    // The screenshot: each canvas pixel an even block of device pixels, centred, black around.
    for (const layout of layouts) {
      await page.setViewport(layout);
      await sleep(300);
      const file = path.join(out, `tick-${tick}-${layout.width}x${layout.height}@${layout.deviceScaleFactor}.png`);
      await page.screenshot({ path: file });
      const shot = decodePng(fs.readFileSync(file));
      const dw = Math.floor(layout.width * layout.deviceScaleFactor);
      const dh = Math.floor(layout.height * layout.deviceScaleFactor);
      const s = layout.scale;
      const left = Math.floor((dw - W * s) / 2), top = Math.floor((dh - H * s) / 2);
      let off = 0, outside = 0;
      for (let y = 0; y < shot.height; y++) {
        for (let x = 0; x < shot.width; x++) {
          const o = 4 * (y * shot.width + x);
          const inside = x >= left && x < left + W * s && y >= top && y < top + H * s;
          if (!inside) {
            if (shot.rgba[o] | shot.rgba[o + 1] | shot.rgba[o + 2]) outside++;
            continue;
          }
          const c = 4 * (Math.floor((y - top) / s) * W + Math.floor((x - left) / s));
          if (shot.rgba[o] !== canvas[c] || shot.rgba[o + 1] !== canvas[c + 1] || shot.rgba[o + 2] !== canvas[c + 2]) off++;
        }
      }
      check(shot.width === dw && shot.height === dh && off === 0 && outside === 0,
        `${layout.width}x${layout.height} at pixel ratio ${layout.deviceScaleFactor}: ${s}x blocks ` +
        `at (${left},${top}) in ${shot.width}x${shot.height} (${off} pixels off, ${outside} lit outside)`);
    }
    await page.close();
  }
}

// --- sound -------------------------------------------------------------------------------------
async function sound(browser, url, out, mixNative, moduleFile) {
  const seconds = 5;
  const rate = 44100;
  const reference = path.join(out, 'native.raw');
  execFileSync(mixNative, [moduleFile, String(seconds + 1), reference]);
  const native = fs.readFileSync(reference);
  const page = await openPage(browser, url, { hooks: { tap: true } });
  await clickToStart(page);
  // Tick 100 starts the music; then the recorder must hold `seconds` past its first sample.
  // The recorder hands its samples over a second at a time.
  await page.waitForFunction((need) => {
    const t = window.vortaneTap.info();
    return t.first >= 0 && t.endFrame - t.first - t.gapFrames >= need;
  }, { timeout: 60000, polling: 250 }, seconds * rate);
  const tap = await page.evaluate(() => {
    const t = window.vortaneTap.take();
    const bytes = new Uint8Array(t.samples.buffer);
    let s = '';
    for (let i = 0; i < bytes.length; i += 8192) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
    return { jumps: t.jumps, first: t.first, gaps: t.gaps, data: btoa(s) };
  });
  const recorded = Buffer.from(tap.data, 'base64');
  fs.writeFileSync(path.join(out, 'page.raw'), recorded); // kept for a look when it differs
  // The recording's frame of an audio-clock frame, -1 where the recorder did not run.
  const indexOf = (frame) => {
    for (let j = tap.jumps.length - 1; j >= 0; j--) {
      const [index, at] = tap.jumps[j];
      if (frame < at) continue;
      const end = j + 1 < tap.jumps.length ? tap.jumps[j + 1][0] : recorded.length / 4;
      return index + frame - at < end ? index + frame - at : -1;
    }
    return -1;
  };
  // The played stream: from the player's first sample, less the silence it played for want
  // of samples (the machine's load: counted below, not judged).
  const gaps = new Map(tap.gaps.map(([at, n]) => [at, n]));
  const played = [];
  let gapFrames = 0, unrecorded = 0;
  const last = tap.jumps.filter((j) => j[0] < recorded.length / 4).pop();
  const endFrame = last[1] + recorded.length / 4 - last[0];
  for (let frame = tap.first; played.length < seconds * rate && frame < endFrame;) {
    if (gaps.has(frame)) {
      gapFrames += gaps.get(frame);
      frame += gaps.get(frame);
      continue;
    }
    const index = indexOf(frame++);
    if (index < 0) unrecorded++;
    else played.push(index);
  }
  let wrong = 0, firstWrong = -1, peak = 0;
  for (let i = 0; i < played.length; i++) {
    for (let c = 0; c < 2; c++) {
      const got = recorded.readInt16LE(4 * played[i] + 2 * c);
      const want = native.readInt16LE(4 * i + 2 * c);
      peak = Math.max(peak, Math.abs(want));
      if (got !== want) {
        wrong++;
        if (firstWrong < 0) firstWrong = i;
      }
    }
  }
  console.log(`figure: the page's sound ran dry ${tap.gaps.length} times while recorded, ${gapFrames} frames of silence in the part compared`);
  check(unrecorded === 0, `the recorder heard every frame the player played (${unrecorded} missed)`);
  check(played.length === seconds * rate && wrong === 0 && peak > 1000,
    `${(played.length / rate).toFixed(2)} s of the page's sound equal the native mix sample for sample ` +
    `(${wrong} samples differ${wrong ? `, the first at frame ${firstWrong}` : ''}; peak ${peak})`);
  await page.close();
}

// --- aloud -------------------------------------------------------------------------------------
async function aloud(browser, url, out, seconds) {
  const page = await openPage(browser, url);
  await clickToStart(page);
  // Ticks, not the wall clock: on a busy machine the page is slow, and its music with it.
  const until = 100 + Math.ceil(Number(seconds) * 62.5);
  await page.waitForFunction((t) => window.vortane.ticks() >= t && window.vortane.audioState === 'running',
    { timeout: 180000, polling: 250 }, until);
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !window.vortane.running && window.vortane.audioState === 'closed',
    { timeout: 60000 });
  check(true, `the page played to tick ${until}, ${seconds} s of music, and Escape closed its sound`);
  await page.close();
}

// --- behaviour ---------------------------------------------------------------------------------
async function behaviour(browser, url, out) {
  const page = await openPage(browser, url);
  await sleep(1500);
  const before = await page.evaluate(() => ({
    ticks: window.vortane.ticks(), contexts: window.contextsMade, running: window.vortane.running,
    gate: document.getElementById('gate-label').textContent.trim(),
    gateShown: getComputedStyle(document.getElementById('gate')).display !== 'none',
    canvasShown: getComputedStyle(document.getElementById('screen')).display !== 'none',
  }));
  await page.screenshot({ path: path.join(out, 'before-click.png') });
  check(before.ticks === 0 && before.contexts === 0 && !before.running && before.gateShown &&
    !before.canvasShown && before.gate === 'Click to start',
    `before the click: "${before.gate}" shown, no tick (${before.ticks}), no sound context (${before.contexts})`);

  await clickToStart(page);
  await page.waitForFunction(() => window.vortane.ticks() > 120 && window.vortane.audioState === 'running',
    { timeout: 60000 });
  check(true, 'the click starts the intro and its sound');

  // Another tab to the front hides the page, as a person switching tabs does.
  const shownBefore = await page.evaluate(() => window.vortane.loop());
  const other = await browser.newPage();
  await other.goto('about:blank');
  await other.bringToFront();
  await page.waitForFunction(() => document.visibilityState === 'hidden', { timeout: 60000 });
  await sleep(300);
  const hiddenAt = await ticks(page);
  await sleep(1000);
  const hiddenAfter = await ticks(page);
  const hiddenSound = await page.evaluate(() => window.vortane.audioState);
  check(hiddenAfter === hiddenAt && hiddenSound === 'suspended',
    `a hidden page pauses (${hiddenAt} -> ${hiddenAfter} ticks in 1 s) and its sound is ${hiddenSound}`);
  await page.bringToFront();
  await other.close();
  await page.waitForFunction((t) => window.vortane.ticks() > t + 10 && window.vortane.audioState === 'running',
    { timeout: 60000 }, hiddenAfter);
  // No burst: the time it was hidden was given up, not turned into ticks.
  const shownAgain = await page.evaluate(() => window.vortane.loop());
  const givenUp = shownAgain.droppedMs - shownBefore.droppedMs;
  check(givenUp >= 1300, `back in view it plays again, the ${givenUp.toFixed(0)} ms it was hidden given up, not ticked`);

  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !window.vortane.running, { timeout: 60000 });
  const stopped = await ticks(page);
  await sleep(500);
  const after = await page.evaluate(() => ({
    ticks: window.vortane.ticks(), sound: window.vortane.audioState,
    gateShown: getComputedStyle(document.getElementById('gate')).display !== 'none',
  }));
  check(after.ticks === stopped && after.sound === 'closed' && after.gateShown,
    `Escape stops the ticks (${stopped} -> ${after.ticks}), the sound is ${after.sound}, "Click to start" again`);

  await clickToStart(page);
  await page.waitForFunction(() => window.vortane.running, { timeout: 60000 });
  const again = await ticks(page);
  await page.waitForFunction(() => window.vortane.ticks() > 101 && window.vortane.audioState === 'running',
    { timeout: 60000 });
  const contexts = await page.evaluate(() => window.contextsMade);
  check(again < 20 && contexts === 2, `a click starts it again from tick 1 (${again} just after), with a new sound context`);
  await page.close();
}

// --- failures ----------------------------------------------------------------------------------
// What the page says when it cannot play as it should: each case's own words on the page, and no
// uncaught error. A download that failed is tried again; a page without sound plays silently.
async function explained(browser, url, out) {
  const insecure = `http://${INSECURE_HOST}:${new URL(url).port}/`;
  // A request for `file` fails once with a 404, then goes through.
  const failOnce = (file) => async (page) => {
    let failed = false;
    await page.setRequestInterception(true);
    page.on('request', (request) => {
      if (!failed && new URL(request.url()).pathname === `/${file}`) {
        failed = true;
        request.respond({ status: 404, contentType: 'text/plain', body: 'not found' });
      } else {
        request.continue();
      }
    });
  };
  const cases = [
    { name: 'no-javascript', says: 'JavaScript is turned off',
      prepare: (page) => page.setJavaScriptEnabled(false) },
    { name: 'no-webassembly', says: 'cannot run WebAssembly',
      prepare: (page) => page.evaluateOnNewDocument(() => { delete window.WebAssembly; }) },
    { name: 'program-download', says: 'could not be downloaded (404', prepare: failOnce('vortane.wasm'),
      retry: true },
    { name: 'loader-download', says: 'could not be downloaded (vortane.js', prepare: failOnce('vortane.js'),
      retry: true },
    { name: 'insecure', says: 'Sound needs a secure page', at: insecure, silent: true },
    { name: 'sound-device', says: 'The sound could not start', afterStart: true,
      prepare: (page) => page.evaluateOnNewDocument(() => {
        window.AudioContext = class {
          constructor() { throw new DOMException('no audio output device is available', 'NotFoundError'); }
        };
      }) },
  ];
  for (const c of cases) {
    const page = await openPage(browser, c.at || url, { ready: false, prepare: c.prepare });
    const shows = (text) => page.waitForFunction((t) => document.body.innerText.includes(t),
      { timeout: 60000, polling: 100 }, text).then(() => true, () => false);
    if (c.afterStart || c.silent) {
      await page.waitForFunction('document.documentElement.dataset.phase === "ready"', { timeout: 60000 });
    }
    let shown = c.afterStart ? false : await shows(c.says);
    const gate = await page.$eval('#gate', (g) => g.offsetParent !== null ? g.innerText.trim() : '')
      .catch(() => '');
    const notes = [];
    if (!c.afterStart) await page.screenshot({ path: path.join(out, `failure-${c.name}.png`) });
    if (c.afterStart || c.silent) {
      await clickToStart(page);
      await page.waitForFunction(() => window.vortane.ticks() > 120, { timeout: 60000 });
      const contexts = await page.evaluate(() => window.contextsMade);
      if (c.afterStart) shown = await shows(c.says);
      notes.push(`the picture plays (${await ticks(page)} ticks)`);
      if (c.silent) {
        check(gate === 'Play without sound' && contexts === 0,
          `${c.name}: the gate offers "${gate}", and playing makes no sound context (${contexts})`);
      }
    }
    if (c.afterStart) await page.screenshot({ path: path.join(out, `failure-${c.name}.png`) });
    if (c.retry) {
      await page.click('#notice-action');
      await page.waitForFunction('document.documentElement.dataset.phase === "ready"', { timeout: 60000 });
      await clickToStart(page);
      await page.waitForFunction(() => window.vortane.ticks() > 10, { timeout: 60000 });
      notes.push('"Try again" loads it and it starts');
    }
    const said = c.name === 'no-javascript' ? '' : await page.evaluate(() => document.body.innerText);
    check(shown && page.uncaught.length === 0,
      `${c.name}: the page says "${c.says}..."${notes.length ? `; ${notes.join('; ')}` : ''}; ` +
      `${page.uncaught.length} uncaught errors`);
    if (!shown) console.log(`  the page said: ${JSON.stringify(said)}`);
    await page.close();
  }
}

// --- controls ----------------------------------------------------------------------------------
// The page's controls, used as a person uses them: the gate by keyboard and by a click made while
// the program is still downloading, the bar that comes with the pointer and goes 2 s after it,
// mute, full screen (F, a double click, the two Escapes), a touch screen, and the address's
// test-like switches, which the published page does not have.
const barShown = (page) => page.evaluate(() => {
  const bar = document.getElementById('bar');
  return !bar.hidden && !bar.classList.contains('away') && getComputedStyle(bar).pointerEvents !== 'none';
});
// Notes whether the bar comes out from here on, so that a slow machine cannot let it go again
// before the test looks. Resolves to a function that waits (bounded) for it to have come.
async function watchBar(page) {
  await page.evaluate(() => {
    const bar = document.getElementById('bar');
    window.barCame = false;
    new MutationObserver(() => {
      if (!bar.hidden && !bar.classList.contains('away')) window.barCame = true;
    }).observe(bar, { attributes: true });
  });
  return () => page.waitForFunction(() => window.barCame, { timeout: 30000, polling: 50 })
    .then(() => true, () => false);
}
const barAway = (page) => page.waitForFunction(() => {
  const bar = document.getElementById('bar');
  return bar.classList.contains('away') && getComputedStyle(bar).opacity === '0' &&
    getComputedStyle(document.getElementById('stage')).cursor === 'none';
}, { timeout: 30000, polling: 100 }).then(() => true, () => false);
const waitRunning = (page, want = true) => page.waitForFunction((w) => window.vortane.running === w,
  { timeout: 60000 }, want);

// The sharp-scaling model (the desktop's): nearest neighbour to the smallest whole multiple that
// covers the output, then linear, texel centres, edges clamped. One output column or row: picture
// pixel a, blended with b by w.
function sharpTaps(frame, multiple, out) {
  const big = frame * multiple;
  const result = [];
  for (let x = 0; x < out; x++) {
    const at = Math.min(Math.max(((x + 0.5) * big) / out - 0.5, 0), big - 1);
    const left = Math.floor(at);
    const right = Math.min(left + 1, big - 1);
    const a = Math.floor(left / multiple), b = Math.floor(right / multiple);
    result.push({ a, b, w: a === b ? 0 : at - left });
  }
  return result;
}

async function fullScreenShows(page, out, name, canvas) {
  const dims = await page.evaluate(() => ({ full: document.fullscreenElement !== null,
    width: window.innerWidth, height: window.innerHeight }));
  // The picture alone: once the bar has gone with the pointer.
  await barAway(page);
  const file = path.join(out, `full-${name}.png`);
  await page.screenshot({ path: file });
  const shot = decodePng(fs.readFileSync(file));
  // The largest 4:3 the screen holds, centred.
  const outW = dims.width * 3 <= dims.height * 4 ? dims.width : Math.round((dims.height * 4) / 3);
  const outH = dims.width * 3 <= dims.height * 4 ? Math.round((dims.width * 3) / 4) : dims.height;
  const left = Math.floor((dims.width - outW) / 2), top = Math.floor((dims.height - outH) / 2);
  const multiple = Math.max(1, Math.ceil(outW / W), Math.ceil(outH / H));
  const cols = sharpTaps(W, multiple, outW), rows = sharpTaps(H, multiple, outH);
  let outside = 0, far = 0, worst = 0, sum = 0;
  for (let y = 0; y < shot.height; y++) {
    for (let x = 0; x < shot.width; x++) {
      const o = 4 * (y * shot.width + x);
      if (x < left || x >= left + outW || y < top || y >= top + outH) {
        if (shot.rgba[o] | shot.rgba[o + 1] | shot.rgba[o + 2]) outside++;
        continue;
      }
      const cx = cols[x - left], cy = rows[y - top];
      for (let ch = 0; ch < 3; ch++) {
        const p = (px, py) => canvas[4 * (py * W + px) + ch];
        const topRow = p(cx.a, cy.a) * (1 - cx.w) + p(cx.b, cy.a) * cx.w;
        const bottomRow = p(cx.a, cy.b) * (1 - cx.w) + p(cx.b, cy.b) * cx.w;
        const want = topRow * (1 - cy.w) + bottomRow * cy.w;
        const diff = Math.abs(shot.rgba[o + ch] - want);
        worst = Math.max(worst, diff);
        sum += diff;
        if (diff > 24) far++;
      }
    }
  }
  const channels = outW * outH * 3;
  console.log(`figure: full screen (${name}) against the sharp-scaling model: mean difference ` +
    `${(sum / channels).toFixed(2)}, largest ${worst.toFixed(0)}, ${far} of ${channels} channels off by more than 24`);
  // The browser's linear filter is not the model's arithmetic: close, not equal. A picture in
  // the wrong place or scale differs by far more, nearly everywhere.
  check(dims.full && shot.width === dims.width && outside === 0 && sum / channels < 0.5 && far < channels / 1000,
    `${name}: full screen shows the picture as the desktop does: ${outW}x${outH} at (${left},${top}) in ` +
    `${dims.width}x${dims.height}, black around (${outside} lit outside), as the sharp-scaling model ` +
    `(mean difference ${(sum / channels).toFixed(2)})`);
}

async function controls(browser, url, out, site) {
  let uncaught = 0;
  // --- The gate by keyboard, the bar, mute -----------------------------------------------------
  {
    const page = await openPage(browser, url, { hooks: { tap: true } });
    await page.screenshot({ path: path.join(out, 'start-screen.png') });
    // What the start screen links: its title picture, the favicon and the notices.
    const linked = await page.evaluate(async () => {
      const get = async (href, check) => {
        const response = await fetch(href);
        const ok = response.ok && await check(response);
        return `${href.split('/').pop()} ${ok ? 'ok' : `wrong (${response.status})`}`;
      };
      const image = (r) => r.headers.get('Content-Type') === 'image/png';
      return Promise.all([
        get(document.getElementById('title').src, image),
        get(document.querySelector('link[rel=icon]').href, image),
        get(document.querySelector('#footer a').href, async (r) => (await r.text()).includes('libxmp')),
      ]);
    });
    const titleShown = await page.$eval('#title', (img) => img.naturalWidth === 320 && img.offsetParent !== null);
    check(linked.every((l) => l.endsWith(' ok')) && titleShown,
      `the start screen shows its title picture (${titleShown}) and links its files: ${linked.join(', ')}`);
    await page.keyboard.press('Tab');
    const focused = await page.evaluate(() => document.activeElement.id);
    await page.keyboard.press('Enter');
    await waitRunning(page);
    check(focused === 'gate', `Tab reaches the gate (focus on "${focused}") and Enter starts the intro`);

    // Mute, by M: what plays after the mute is silent, and sounds again after a second M.
    await page.waitForFunction(() => window.vortaneTap.peaks().slice(-1)[0] > 1000,
      { timeout: 120000, polling: 250 });
    const second = async () => {
      const n = await page.evaluate(() => window.vortaneTap.peaks().length);
      // The second whole second recorded after the key: all of it after the change.
      await page.waitForFunction((k) => window.vortaneTap.peaks().length >= k + 2,
        { timeout: 120000, polling: 250 }, n);
      return page.evaluate((k) => window.vortaneTap.peaks()[k + 1], n);
    };
    await page.keyboard.press('m');
    const pressed = await page.$eval('#mute', (b) => b.getAttribute('aria-pressed'));
    const muted = await second();
    await page.keyboard.press('m');
    const unmuted = await second();
    check(pressed === 'true' && muted === 0 && unmuted > 1000,
      `M mutes (aria-pressed ${pressed}; a second's peak ${muted}) and M again sounds (peak ${unmuted})`);

    // The bar: shown by the pointer moving, gone with the pointer 2 s after it stops.
    await barAway(page);
    const came = await watchBar(page);
    await page.mouse.move(200, 200);
    await page.mouse.move(220, 210);
    const shown = await came();
    await sleep(400); // its fade in, for the picture's sake
    await page.screenshot({ path: path.join(out, 'bar.png') });
    const away = await barAway(page);
    check(shown && away, `the bar shows when the pointer moves (${shown}) and goes, with the pointer, ` +
      `once it rests (${away})`);

    // The bar by keyboard: Tab into it, every control labelled, Enter presses one.
    await page.keyboard.press('Tab');
    const labels = await page.evaluate(() => ({
      focused: document.activeElement.id,
      labels: [...document.querySelectorAll('#bar button')].filter((b) => !b.hidden)
        .map((b) => b.getAttribute('aria-label')),
      role: document.getElementById('bar').getAttribute('role'),
    }));
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    const viaKeys = await page.$eval('#mute', (b) => b.getAttribute('aria-pressed'));
    await page.keyboard.press('Enter');
    check(labels.focused === 'stop' && labels.role === 'toolbar' && await barShown(page) &&
      labels.labels.join('|') === 'Stop (Escape)|Mute (M)|Full screen (F)' && viaKeys === 'true',
      `Tab reaches the bar (${labels.focused}), its controls are labelled (${labels.labels.join(', ')}) ` +
      `and Enter presses them (mute: ${viaKeys})`);

    await page.keyboard.press('Escape');
    await waitRunning(page, false);
    const back = await page.evaluate(() => document.activeElement.id);
    await page.keyboard.press('Space');
    await waitRunning(page);
    check(back === 'gate', `Escape stops it, the focus goes back to the gate (${back}) and Space starts it again`);
    uncaught += page.uncaught.length;
    await page.close();
  }

  // --- A click while the program downloads starts it once it has arrived -----------------------
  {
    // A server of its own holds the program until the click has been made, then sends it 8 KB
    // every 100 ms, so the click falls inside the download however slow the machine, and the
    // download is seen to come in pieces. (Chromium's throttling does not pace a request a
    // test has held and let go: the program came in one or two reads.)
    let release;
    const held = new Promise((resolve) => { release = resolve; });
    const slowServer = await serve(site, {
      slow: { path: '/vortane.wasm', until: held, bytes: 8 * 1024, everyMs: 100 },
    });
    const page = await openPage(browser, slowServer.url, { ready: false });
    await page.waitForFunction(() => window.Module && window.Module.vortaneShell && document.getElementById('gate').offsetParent,
      { timeout: 60000 });
    await clickToStart(page);
    const early = await page.evaluate(() => ({ phase: document.documentElement.dataset.phase,
      label: document.getElementById('gate-label').textContent }));
    // While the program is still held: once let go it can arrive before a screenshot is made.
    await page.screenshot({ path: path.join(out, 'loading.png') });
    // Every progress text the page shows from here on.
    await page.evaluate(() => {
      const progress = document.getElementById('gate-progress');
      window.progressShown = [];
      new MutationObserver(() => window.progressShown.push(progress.textContent))
        .observe(progress, { childList: true, characterData: true, subtree: true });
    });
    release();
    await page.waitForFunction(() => window.vortane && window.vortane.ticks() > 10, { timeout: 120000 });
    const shown = await page.evaluate(() => window.progressShown.filter((t) => /^Loading: \d/.test(t)));
    const counts = shown.map((t) => parseInt(t.replace(/,/g, '').match(/(\d+) KB/)[1], 10));
    const total = (shown[0] || '').match(/of ([\d,]+) KB/);
    check(early.phase === 'loading' && early.label === 'Starting as soon as it has loaded' && shown.length > 1 &&
      total !== null && counts.every((n, i) => i === 0 || n >= counts[i - 1]),
      `a click while loading ("${early.label}") starts the intro once it has loaded; the progress ` +
      `went ${shown[0]} ... ${shown[shown.length - 1]} (${shown.length} steps)`);
    uncaught += page.uncaught.length;
    await page.close();
    await slowServer.close();
  }

  // --- Full screen: F and a double click; the first Escape leaves it, the second stops ---------
  {
    const viewport = { width: 1920, height: 1080, deviceScaleFactor: 1 };
    const page = await openPage(browser, url, { viewport, hooks: { freezeAt: 2000 } });
    await clickToStart(page);
    await page.waitForFunction(() => window.vortane.ticks() === 2000 && window.vortane.stats.firstPicture > 0,
      { timeout: 60000 });
    const canvas = await canvasPixels(page);
    const inFull = (want) => page.waitForFunction((w) => (document.fullscreenElement !== null) === w,
      { timeout: 30000 }, want);
    await page.keyboard.press('f');
    await inFull(true);
    await sleep(300);
    await fullScreenShows(page, out, 'key-f', canvas);
    await page.keyboard.press('Escape');
    await inFull(false);
    check(await page.evaluate(() => window.vortane.running), 'the first Escape leaves full screen, the intro goes on');
    await page.mouse.click(960, 540, { clickCount: 2 });
    await inFull(true);
    await sleep(300);
    await fullScreenShows(page, out, 'double-click', canvas);
    await page.keyboard.press('Escape');
    await inFull(false);
    await page.keyboard.press('Escape');
    await waitRunning(page, false);
    check(true, 'and the second Escape stops it');
    uncaught += page.uncaught.length;
    await page.close();
  }

  // --- A touch screen: a tap starts it, a tap shows the bar, its stop stops -------------------
  {
    const viewport = { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true };
    const page = await openPage(browser, url, { viewport });
    const gate = await centreOf(page, '#gate');
    await page.touchscreen.tap(gate.x, gate.y);
    await waitRunning(page);
    const away = await barAway(page);
    const came = await watchBar(page);
    await page.touchscreen.tap(195, 300);
    const shown = await came();
    await page.screenshot({ path: path.join(out, 'touch-bar.png') });
    const stop = await centreOf(page, '#stop');
    await page.touchscreen.tap(stop.x, stop.y);
    await waitRunning(page, false);
    const gateBack = await page.$eval('#gate', (g) => g.offsetParent !== null);
    check(away && shown && gateBack, 'on a touch screen a tap starts it, a tap on the picture shows the bar ' +
      `(${shown}) and its stop stops the intro (the gate is back: ${gateBack})`);
    uncaught += page.uncaught.length;
    await page.close();
  }

  // --- The published page has no test switches in its address ----------------------------------
  {
    const page = await openPage(browser, `${url}?freeze=50&tap=1`);
    await clickToStart(page);
    await page.waitForFunction(() => window.vortane.ticks() > 150, { timeout: 60000 });
    const hooks = await page.evaluate(() => [typeof window.vortaneTap, typeof window.vortaneTestHooks]);
    check(hooks.join() === 'undefined,undefined',
      `?freeze=50 and ?tap=1 do nothing: the intro ticks past 50 (${await ticks(page)}), no tap (${hooks})`);
    uncaught += page.uncaught.length;
    await page.close();
  }
  check(uncaught === 0, `no error went uncaught in any of these pages (${uncaught})`);
}

// --- rate --------------------------------------------------------------------------------------
async function rate(browser, url) {
  const page = await openPage(browser, url);
  await clickToStart(page);
  await page.waitForFunction(() => window.vortane.ticks() > 30, { timeout: 60000 });
  const m = await page.evaluate(() => new Promise((done) => {
    const t0 = performance.now(), k0 = window.vortane.ticks(), l0 = window.vortane.loop();
    let frames = 0;
    const step = () => {
      frames++;
      if (performance.now() - t0 < 5000) return requestAnimationFrame(step);
      const l1 = window.vortane.loop();
      done({ seconds: (performance.now() - t0) / 1000, ticks: window.vortane.ticks() - k0, frames,
             loop0: l0, loop1: l1 });
    };
    requestAnimationFrame(step);
  }));
  const ticksPerSecond = m.ticks / m.seconds;
  const dropped = m.loop1.droppedMs - m.loop0.droppedMs;
  console.log(`figure: ${ticksPerSecond.toFixed(2)} ticks/s at ${(m.frames / m.seconds).toFixed(2)} animation frames/s ` +
    `over ${m.seconds.toFixed(2)} s; ${dropped.toFixed(1)} ms not made up; ` +
    `${m.loop1.msPerTick.toFixed(3)} ms main-thread time per tick`);
  // The loop's accounting: every millisecond that passed became ticks, stayed in the backlog or
  // was given up (a stall longer than the backlog's cap); none is lost or counted twice.
  const counted = m.loop1.tickMs + m.loop1.droppedMs + m.loop1.backlogMs;
  const passed = m.loop1.elapsedMs;
  check(Math.abs(counted - passed) < 0.5,
    `the loop accounts for its time: ${passed.toFixed(1)} ms passed, ${counted.toFixed(1)} ms ticked, given up or waiting`);
  check(m.loop1.backlogMs < 3 * 16 + 1e-6, `the backlog stays within three ticks (${m.loop1.backlogMs.toFixed(1)} ms)`);
  if (dropped === 0) {
    check(Math.abs(ticksPerSecond - 62.5) <= 2, `${ticksPerSecond.toFixed(2)} ticks/s, 62.5 +- 2`);
  } else {
    console.log(`note: the machine kept the page from ${dropped.toFixed(1)} ms of its frames; the rate is a figure only`);
  }
  await page.close();
}

// --- figures -----------------------------------------------------------------------------------
// Main-thread time per tick is measured over several windows, for its spread: in animation
// frames (the ticks, the widening and putting the picture on the canvas) and in the sound's
// messages (mixing and sending blocks to the player). Each is taken twice: as wall-clock time,
// which the program reads around its own turns, and as the main thread's own processor time,
// which chromium's trace gives each callback (thread time: the turns other processes took
// from it are not counted). The trace also gives the same for this measure's own near-empty
// animation-frame callback: the least any callback costs here, the trace's overhead included.
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const WINDOW_MARK = 'vortane-figures-window';

// The main thread's processor time in the trace, in microseconds, between the window marks:
// per window, the page's animation-frame callbacks (frames, with their wall time too), its other
// calls (the sound's messages), each of this measure's own callbacks (idle) and every task.
function traceWindows(events) {
  const marks = events.filter((e) => e.name === 'TimeStamp' && e.args?.data?.message === WINDOW_MARK)
    .sort((a, b) => a.ts - b.ts);
  if (marks.length < 2) throw new Error('the trace holds no window marks');
  const main = marks[0].tid;
  const own = (e) => e.tid === main && e.ph === 'X';
  const fromPage = (e) => /\/vortane\.js$/.test(e.args?.data?.url || '');
  const calls = events.filter((e) => own(e) && e.name === 'FunctionCall');
  const frames = events.filter((e) => own(e) && e.name === 'FireAnimationFrame');
  const within = (c, f) => c.ts >= f.ts && c.ts + c.dur <= f.ts + f.dur;
  const windows = marks.slice(1).map(() => ({ frameCpu: 0, frameWall: 0, soundCpu: 0, idleCpu: [], threadCpu: 0 }));
  const windowOf = (ts) => {
    for (let i = 0; i + 1 < marks.length; i++) if (ts >= marks[i].ts && ts < marks[i + 1].ts) return windows[i];
    return null;
  };
  for (const f of frames.sort((a, b) => a.ts - b.ts)) {
    const w = windowOf(f.ts);
    const inner = calls.filter((call) => within(call, f));
    if (!w || inner.length === 0) continue;
    if (inner.some(fromPage)) {
      w.frameCpu += f.tdur;
      w.frameWall += f.dur;
    } else {
      w.idleCpu.push(f.tdur);
    }
  }
  for (const call of calls) {
    if (!fromPage(call) || frames.some((f) => within(call, f))) continue;
    const w = windowOf(call.ts);
    if (w) w.soundCpu += call.tdur;
  }
  // Every task the main thread ran (outermost ones: a task may run others inside it).
  let end = -1;
  for (const task of events.filter((e) => own(e) && e.name === 'ThreadControllerImpl::RunTask')
    .sort((a, b) => a.ts - b.ts)) {
    if (task.ts < end) continue;
    end = task.ts + task.dur;
    const w = windowOf(task.ts);
    if (w) w.threadCpu += task.tdur;
  }
  return windows;
}

async function figures(browser, url) {
  const page = await openPage(browser, url);
  await clickToStart(page);
  await page.waitForFunction(() => window.vortane.stats.firstPicture > 0, { timeout: 60000 });
  const stats = await page.evaluate(() => window.vortane.stats);
  await sleep(1000);
  await page.tracing.start({ categories: ['devtools.timeline', 'toplevel'] });
  const windows = await page.evaluate((markName) => new Promise((done) => {
    const v = window.vortane;
    const mark = () => {
      console.timeStamp(markName);
      return { at: performance.now(), ticks: v.ticks(), loop: v.loop(), soundMs: v.stats.soundMs };
    };
    const found = [];
    let from = mark(), frames = 0;
    const step = () => {
      frames++;
      if (performance.now() - from.at >= 2000) {
        const to = mark();
        found.push({ seconds: (to.at - from.at) / 1000, ticks: to.ticks - from.ticks, frames,
                     busyMs: to.loop.busyMs - from.loop.busyMs,
                     busyTicks: to.loop.busyTicks - from.loop.busyTicks,
                     soundMs: to.soundMs - from.soundMs });
        if (found.length === 5) return done(found);
        from = to;
        frames = 0;
      }
      requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  }), WINDOW_MARK);
  const traced = traceWindows(JSON.parse(Buffer.from(await page.tracing.stop()).toString()).traceEvents);
  console.log(`click to first picture (the intro's black canvas): ${stats.started.toFixed(1)} ms`);
  console.log(`click to sound context made: ${stats.soundOpened.toFixed(1)} ms`);
  console.log(`click to first scene picture (tick 101, due at 1616 ms): ${stats.firstPicture.toFixed(1)} ms`);
  const frameMs = [], soundMs = [], frameCpuMs = [], soundCpuMs = [], idleCpuMs = [], threadCpuMs = [];
  windows.forEach((w, i) => {
    const t = traced[i];
    frameMs.push(w.busyMs / w.busyTicks);
    soundMs.push(w.soundMs / w.ticks);
    frameCpuMs.push(t.frameCpu / 1000 / w.ticks);
    soundCpuMs.push(t.soundCpu / 1000 / w.ticks);
    idleCpuMs.push(median(t.idleCpu) / 1000);
    threadCpuMs.push(t.threadCpu / 1000 / w.ticks);
    console.log(`window: ${(w.ticks / w.seconds).toFixed(2)} ticks/s at ${(w.frames / w.seconds).toFixed(2)} ` +
                `frames/s; ms per tick: ${frameMs.at(-1).toFixed(4)} in frames, ${soundMs.at(-1).toFixed(4)} in sound; ` +
                `processor ms per tick: ${frameCpuMs.at(-1).toFixed(4)} in frames, ${soundCpuMs.at(-1).toFixed(4)} in sound ` +
                `(frames' traced wall time ${(t.frameWall / 1000 / w.ticks).toFixed(4)})`);
  });
  const spread = (xs) => `${median(xs).toFixed(4)} (${Math.min(...xs).toFixed(4)}-${Math.max(...xs).toFixed(4)})`;
  console.log(`main-thread ms per tick in animation frames, median (range): ${spread(frameMs)}`);
  console.log(`main-thread ms per tick in sound messages, median (range): ${spread(soundMs)}`);
  console.log(`main-thread processor ms per tick in animation frames, median (range): ${spread(frameCpuMs)}`);
  console.log(`main-thread processor ms per tick in sound messages, median (range): ${spread(soundCpuMs)}`);
  console.log(`main-thread processor ms of an empty animation-frame callback, median (range): ${spread(idleCpuMs)}`);
  console.log(`main-thread processor ms per tick, every task (drawing the page included), median (range): ${spread(threadCpuMs)}`);
  await page.close();
}

async function main() {
  const [what, site, out, ...args] = process.argv.slice(2);
  if (!what || !site || !out) {
    console.error('usage: intro_test.js picture|sound|aloud|behaviour|failures|controls|rate|figures SITE_DIR OUT_DIR [ARGS...]');
    process.exit(2);
  }
  fs.mkdirSync(out, { recursive: true });
  const server = await serve(site);
  let browser;
  try {
    // A name for the loopback address that is not "localhost": a page from it is not a secure
    // context, as on a plain-http host.
    browser = await launch({ sound: what === 'aloud', args: [`--host-resolver-rules=MAP ${INSECURE_HOST} 127.0.0.1`] });
    if (what === 'picture') await picture(browser, server.url, out, ...args);
    else if (what === 'sound') await sound(browser, server.url, out, ...args);
    else if (what === 'aloud') await aloud(browser, server.url, out, ...args);
    else if (what === 'behaviour') await behaviour(browser, server.url, out);
    else if (what === 'failures') await explained(browser, server.url, out);
    else if (what === 'controls') await controls(browser, server.url, out, site);
    else if (what === 'rate') await rate(browser, server.url);
    else if (what === 'figures') await figures(browser, server.url);
    else throw new Error(`unknown check ${what}`);
  } finally {
    if (browser) await browser.close();
    await server.close();
  }
}

main().then(() => { process.exitCode = failures ? 1 : 0; }, (err) => {
  console.error(`FAIL: ${err.stack || err.message}`);
  process.exitCode = 1;
});
