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
//   aloud SECONDS       the page plays SECONDS of its music through the sound server (the
//                       caller records and judges it), then Escape closes its sound
//   rate                ticks a second at the browser's animation frames (a figure), and the
//                       loop's accounting of time (the verdict)
//   figures             benchmark figures only: click to start and to the first picture,
//                       ticks a second, main-thread time per tick (never fails on a figure)
//
// Prints PASS/FAIL lines and figures; exits 1 on any failure. Every wait has a generous bound.
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');
const { launch } = require('./browser');
const { serve } = require('./server');
const { decodePng } = require('./png');

const W = 320, H = 240;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
let failures = 0;
function check(ok, what) {
  console.log(`${ok ? 'PASS' : 'FAIL'}: ${what}`);
  if (!ok) failures++;
}

async function openPage(browser, url, viewport = { width: 800, height: 600, deviceScaleFactor: 1 }) {
  const page = await browser.newPage();
  page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
  page.on('console', (m) => { if (m.type() === 'error') console.log(`page console: ${m.text()}`); });
  // Counts sound contexts made, from before the page's own code runs.
  await page.evaluateOnNewDocument(() => {
    const Original = window.AudioContext;
    window.contextsMade = 0;
    window.AudioContext = class extends Original {
      constructor(...args) { super(...args); window.contextsMade++; }
    };
  });
  await page.setViewport(viewport);
  await page.goto(url, { waitUntil: 'load', timeout: 60000 });
  await page.waitForFunction('window.vortane !== undefined', { timeout: 60000 });
  return page;
}

// The click a person makes, in the middle of the page.
async function clickToStart(page) {
  const { width, height } = page.viewport();
  await page.mouse.click(Math.floor(width / 2), Math.floor(height / 2));
}

const ticks = (page) => page.evaluate(() => window.vortane.ticks());

// RGB565 widened as the page and the desktop widen it.
function widen(v) {
  const r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
  return [(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)];
}

// --- picture -----------------------------------------------------------------------------------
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
    const page = await openPage(browser, `${url}?freeze=${tick}`, layouts[0]);
    await clickToStart(page);
    await page.waitForFunction((t) => window.vortane.ticks() === t && window.vortane.stats.firstPicture > 0,
      { timeout: 60000 }, tick);
    await sleep(200); // a frame or two more: the canvas must stay as it is
    const canvas = Buffer.from(await page.evaluate(() => {
      const c = document.getElementById('screen');
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let s = '';
      for (let i = 0; i < d.length; i += 8192) s += String.fromCharCode.apply(null, d.subarray(i, i + 8192));
      return btoa(s);
    }), 'base64');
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
  const page = await openPage(browser, `${url}?tap=1`);
  await clickToStart(page);
  // Tick 100 starts the music; then the recorder must hold `seconds` past its first sample.
  // The recorder hands its samples over a second at a time.
  await page.waitForFunction((need) => {
    const t = window.vortane.tapInfo();
    return t.first >= 0 && t.endFrame - t.first - t.gapFrames >= need;
  }, { timeout: 60000, polling: 250 }, seconds * rate);
  const tap = await page.evaluate(() => {
    const t = window.vortane.tap();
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
    gate: document.getElementById('gate').textContent.trim(),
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
// messages (mixing and sending blocks to the player).
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
async function figures(browser, url) {
  const page = await openPage(browser, url);
  await clickToStart(page);
  await page.waitForFunction(() => window.vortane.stats.firstPicture > 0, { timeout: 60000 });
  const stats = await page.evaluate(() => window.vortane.stats);
  await sleep(1000);
  const windows = await page.evaluate(() => new Promise((done) => {
    const v = window.vortane;
    const mark = () => ({ at: performance.now(), ticks: v.ticks(), loop: v.loop(), soundMs: v.stats.soundMs });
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
  }));
  console.log(`click to first picture (the intro's black canvas): ${stats.started.toFixed(1)} ms`);
  console.log(`click to sound context made: ${stats.soundOpened.toFixed(1)} ms`);
  console.log(`click to first scene picture (tick 101, due at 1616 ms): ${stats.firstPicture.toFixed(1)} ms`);
  const frameMs = [], soundMs = [];
  for (const w of windows) {
    frameMs.push(w.busyMs / w.busyTicks);
    soundMs.push(w.soundMs / w.ticks);
    console.log(`window: ${(w.ticks / w.seconds).toFixed(2)} ticks/s at ${(w.frames / w.seconds).toFixed(2)} ` +
                `frames/s; ms per tick: ${frameMs.at(-1).toFixed(4)} in frames, ${soundMs.at(-1).toFixed(4)} in sound`);
  }
  const spread = (xs) => `${median(xs).toFixed(4)} (${Math.min(...xs).toFixed(4)}-${Math.max(...xs).toFixed(4)})`;
  console.log(`main-thread ms per tick in animation frames, median (range): ${spread(frameMs)}`);
  console.log(`main-thread ms per tick in sound messages, median (range): ${spread(soundMs)}`);
  await page.close();
}

async function main() {
  const [what, site, out, ...args] = process.argv.slice(2);
  if (!what || !site || !out) {
    console.error('usage: intro_test.js picture|sound|aloud|behaviour|rate|figures SITE_DIR OUT_DIR [ARGS...]');
    process.exit(2);
  }
  fs.mkdirSync(out, { recursive: true });
  const server = await serve(site);
  let browser;
  try {
    browser = await launch({ sound: what === 'aloud' });
    if (what === 'picture') await picture(browser, server.url, out, ...args);
    else if (what === 'sound') await sound(browser, server.url, out, ...args);
    else if (what === 'aloud') await aloud(browser, server.url, out, ...args);
    else if (what === 'behaviour') await behaviour(browser, server.url, out);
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
