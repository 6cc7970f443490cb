'use strict';
// Proves the browser harness: serves a trivial page from 127.0.0.1, opens it in headless
// Chromium, reads the canvas back and takes a screenshot, which must show the canvas scaled
// 2x without smoothing. Prints the launch and load times.
//
//   NODE_PATH=BUILD/web-test/node_modules node smoke.js OUT_DIR
const fs = require('fs');
const path = require('path');
const { launch } = require('./browser');
const { serve } = require('./server');
const { decodePng } = require('./png');

const seconds = (t0) => (Number(process.hrtime.bigint() - t0) / 1e9).toFixed(2);

async function main() {
  const out = process.argv[2] || '.';
  fs.mkdirSync(out, { recursive: true });
  const site = await serve(path.join(__dirname, 'fixture'));
  let browser;
  try {
    let t0 = process.hrtime.bigint();
    browser = await launch();
    console.log(`chromium ${await browser.version()} launched in ${seconds(t0)} s`);
    const page = await browser.newPage();
    await page.setViewport({ width: 800, height: 600, deviceScaleFactor: 1 });
    t0 = process.hrtime.bigint();
    await page.goto(site.url, { waitUntil: 'load' });
    await page.waitForFunction('window.harnessReady === true');
    console.log(`page loaded in ${seconds(t0)} s`);

    // The canvas holds exactly what the page put there.
    const canvas = await page.evaluate(() => {
      const c = document.getElementById('screen');
      return Array.from(c.getContext('2d').getImageData(0, 0, 320, 240).data);
    });
    const at = (x, y) => canvas.slice(4 * (y * 320 + x), 4 * (y * 320 + x) + 3).join(',');
    const wantCanvas = { '10,10': '255,0,0', '300,10': '0,255,0', '10,200': '0,0,255', '300,200': '255,255,255', '11,110': '255,255,255', '10,110': '0,0,0' };
    for (const [xy, rgb] of Object.entries(wantCanvas)) {
      const [x, y] = xy.split(',').map(Number);
      if (at(x, y) !== rgb) throw new Error(`canvas pixel ${xy} is ${at(x, y)}, not ${rgb}`);
    }

    // The screenshot: the canvas at 2x, centred, each pixel an exact 2x2 block.
    const file = path.join(out, 'smoke.png');
    await page.screenshot({ path: file });
    const shot = decodePng(fs.readFileSync(file));
    if (shot.width !== 800 || shot.height !== 600) throw new Error(`screenshot is ${shot.width}x${shot.height}`);
    const left = (800 - 640) / 2, top = (600 - 480) / 2;
    let wrong = 0;
    for (let y = 0; y < 480; y++) {
      for (let x = 0; x < 640; x++) {
        const s = 4 * ((top + y) * 800 + left + x), c = 4 * ((y >> 1) * 320 + (x >> 1));
        for (let k = 0; k < 3; k++) if (shot.rgba[s + k] !== canvas[c + k]) { wrong++; break; }
      }
    }
    const outside = shot.rgba.subarray(0, 3).join(',');
    if (outside !== '0,0,0') throw new Error(`the page around the canvas is ${outside}, not black`);
    if (wrong) throw new Error(`${wrong} screenshot pixels differ from the canvas scaled 2x`);
    console.log(`screenshot ${file}: the canvas exactly, scaled 2x`);
  } finally {
    if (browser) await browser.close();
    await site.close();
  }
}

main().then(() => console.log('PASS: the browser harness works'), (err) => {
  console.error(`FAIL: ${err.message}`);
  process.exitCode = 1;
});
