'use strict';
// The page's test switches, injected by the browser tests before the page's own code runs
// (page.evaluateOnNewDocument(installHooks, {freezeAt, tap})); the published page has none.
//
//   freezeAt: N   the intro stops ticking at tick N
//   tap: true     a recorder after the page's sound (past its mute) keeps what it plays:
//                 window.vortaneTap.info(), .take() and .peaks() hand it to the test
//
// Runs in the page, so it may use nothing from node.
function installHooks(config) {
  const RECORDER = `
class VortaneRecorder extends AudioWorkletProcessor {
  constructor() {
    super();
    this.jumps = [];
    this.next = -1;
    this.counted = 0;
    this.chunk = new Int16Array(44100 * 2);
    this.used = 0;
  }
  process(inputs, outputs) {
    const input = inputs[0], output = outputs[0];
    const n = output[0].length;
    // The browser does not run a node whose input is idle: where the frames jump, the
    // recording notes at which of its frames they went on.
    if (currentFrame !== this.next) this.jumps.push([this.counted, currentFrame]);
    this.next = currentFrame + n;
    this.counted += n;
    for (let c = 0; c < output.length; c++) {
      if (input[c]) output[c].set(input[c]); else output[c].fill(0);
    }
    for (let i = 0; i < n; i++) {
      for (let c = 0; c < 2; c++) {
        const v = input[c] ? Math.round(input[c][i] * 32768) : 0;
        this.chunk[this.used++] = Math.max(-32768, Math.min(32767, v));
      }
      if (this.used === this.chunk.length) {
        this.port.postMessage({ jumps: this.jumps, samples: this.chunk }, [this.chunk.buffer]);
        this.chunk = new Int16Array(44100 * 2);
        this.used = 0;
      }
    }
    return true;
  }
}
registerProcessor('vortane-recorder', VortaneRecorder);
`;
  const record = { jumps: [], chunks: [], first: -1, gaps: [] };
  const hooks = { freezeAt: config.freezeAt || 0 };
  if (config.tap) {
    hooks.tap = {
      // The page's sound output goes through the recorder to the speakers.
      connect(context, output) {
        const url = URL.createObjectURL(new Blob([RECORDER], { type: 'text/javascript' }));
        return context.audioWorklet.addModule(url).then(() => {
          const recorder = new AudioWorkletNode(context, 'vortane-recorder', {
            numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [2],
          });
          recorder.port.onmessage = (e) => {
            record.jumps = e.data.jumps;
            record.chunks.push(e.data.samples);
          };
          output.connect(recorder).connect(context.destination);
        });
      },
      // The player's account: the frame of its first sample, and where it ran dry.
      said(message) {
        record.first = message.first;
        record.gaps = message.gaps;
      },
    };
    const frames = () => record.chunks.reduce((n, c) => n + (c.length >> 1), 0);
    window.vortaneTap = {
      info() {
        const gapFrames = record.gaps.reduce((n, g) => n + g[1], 0);
        // The audio-clock frame after the last one the recorder has handed over.
        const all = frames();
        const last = record.jumps.filter((j) => j[0] < all).pop();
        const endFrame = last ? last[1] + all - last[0] : -1;
        return { first: record.first, endFrame, gapFrames };
      },
      take() {
        const all = new Int16Array(frames() * 2);
        let at = 0;
        for (const c of record.chunks) { all.set(c, at); at += c.length; }
        return { jumps: record.jumps, first: record.first, gaps: record.gaps, samples: all };
      },
      // The loudest sample of each second recorded, in order.
      peaks() {
        return record.chunks.map((c) => c.reduce((m, v) => Math.max(m, Math.abs(v)), 0));
      },
    };
  }
  window.vortaneTestHooks = hooks;
}

module.exports = { installHooks };
