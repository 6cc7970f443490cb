// The page around the program (put before the program's own code in vortane.js): the click
// that starts it, the canvas and its whole-multiple size, the keys and visibility it is told,
// and its sound, an AudioWorklet fed with the mixed blocks by messages.
//
// Test-only query parameters: ?freeze=N stops the intro at tick N; ?tap=1 records what the
// sound plays (window.vortane.tap(): the samples, the jumps of the audio clock at which the
// recording went on, the frame of the player's first sample and where it ran dry).
'use strict';

var Module = (function () {
  const params = new URLSearchParams(location.search);
  const freezeAt = Math.max(0, parseInt(params.get('freeze') || '0', 10) || 0);
  const tapWanted = params.get('tap') === '1';
  const canvas = document.getElementById('screen');
  const gate = document.getElementById('gate');
  // The rate the intro opens its music at: the context runs at it, so nothing is resampled.
  const RATE_WANTED = 44100;

  // --- Layout: the largest whole multiple of 320x240 in device pixels, centred --------------
  function layout() {
    const dpr = window.devicePixelRatio || 1;
    const width = Math.floor(window.innerWidth * dpr);
    const height = Math.floor(window.innerHeight * dpr);
    const scale = Math.max(1, Math.min(Math.floor(width / 320), Math.floor(height / 240)));
    const left = Math.floor((width - 320 * scale) / 2);
    const top = Math.floor((height - 240 * scale) / 2);
    canvas.style.width = (320 * scale) / dpr + 'px';
    canvas.style.height = (240 * scale) / dpr + 'px';
    canvas.style.left = left / dpr + 'px';
    canvas.style.top = top / dpr + 'px';
  }
  let dprQuery = null;
  function watchRatio() {
    // A change of devicePixelRatio (zoom, another screen) fires no resize everywhere.
    if (dprQuery) dprQuery.removeEventListener('change', onRatio);
    dprQuery = matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`);
    dprQuery.addEventListener('change', onRatio);
  }
  function onRatio() {
    layout();
    watchRatio();
  }
  window.addEventListener('resize', layout);
  watchRatio();
  layout();

  // --- The canvas: one ImageData over the program's memory -----------------------------------
  let context2d = null;
  let image = null;
  const vortaneCanvas = {
    open(ptr, width, height) {
      canvas.width = width;
      canvas.height = height;
      // Opaque: the browser need not blend the picture, nor keep an alpha for it.
      context2d = canvas.getContext('2d', { alpha: false });
      image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, ptr, width * height * 4), width, height);
      this.clear();
    },
    clear() {
      if (!context2d) return;
      context2d.fillStyle = '#000';
      context2d.fillRect(0, 0, canvas.width, canvas.height);
    },
    show() {
      context2d.putImageData(image, 0, 0);
      if (!stats.firstPicture) stats.firstPicture = performance.now() - stats.clickAt;
    },
  };

  // The program's loop: one turn per animation frame, from the click until it stops. The next
  // frame is asked for first, so a turn that stops the intro cancels it.
  const vortaneLoop = {
    frame: 0,
    start() {
      const step = () => {
        this.frame = requestAnimationFrame(step);
        Module._vortane_web_turn();
      };
      this.frame = requestAnimationFrame(step);
    },
    stop() {
      cancelAnimationFrame(this.frame);
      this.frame = 0;
    },
  };

  // --- Sound ----------------------------------------------------------------------------------
  // The player takes 16-bit stereo blocks and hands each back once played, so the program mixes
  // the next and the blocks are used again. With ?tap=1 a recorder after it keeps what it plays,
  // and the player notes where it played silence for want of blocks.
  const WORKLET = `
class VortanePlayer extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.queue = [];
    this.at = 0;
    this.first = -1;
    this.tap = options.processorOptions.tap;
    this.gaps = [];
    this.port.onmessage = (e) => {
      if (e.data === 'flush') {
        for (const m of this.queue) this.port.postMessage(m, [m.buf.buffer]);
        this.queue = [];
        this.at = 0;
        return;
      }
      this.queue.push(e.data);
    };
  }
  process(inputs, outputs) {
    const left = outputs[0][0], right = outputs[0][1], n = left.length;
    let i = 0;
    while (i < n && this.queue.length) {
      const m = this.queue[0], buf = m.buf, frames = buf.length >> 1;
      if (this.first < 0) this.first = currentFrame + i;
      while (i < n && this.at < frames) {
        left[i] = buf[2 * this.at] / 32768;
        right[i] = buf[2 * this.at + 1] / 32768;
        i++;
        this.at++;
      }
      if (this.at >= frames) {
        this.queue.shift();
        this.at = 0;
        this.port.postMessage(m, [buf.buffer]);
      }
    }
    if (i < n) {
      left.fill(0, i);
      right.fill(0, i);
      if (this.tap && this.first >= 0) {
        this.gaps.push([currentFrame + i, n - i]);
        this.port.postMessage({ first: this.first, gaps: this.gaps });
      }
    }
    if (this.tap && this.first >= 0 && !this.told) {
      this.told = true;
      this.port.postMessage({ first: this.first, gaps: this.gaps });
    }
    return true;
  }
}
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
registerProcessor('vortane-player', VortanePlayer);
registerProcessor('vortane-recorder', VortaneRecorder);
`;
  const workletUrl = URL.createObjectURL(new Blob([WORKLET], { type: 'text/javascript' }));
  const BLOCK_SAMPLES = 1024 * 2;

  const audio = {
    ctx: null,
    last: null,
    node: null,
    waiting: [], // blocks mixed before the player was ready
    spare: [],
    queuedFrames: 0,
    generation: 0, // blocks of an earlier output are not counted when they come back
    active: false,
    tapRecord: { jumps: [], chunks: [], first: -1, gaps: [] },

    // Made just after the click, while its activation lasts: such a context may play.
    begin() {
      const ctx = new AudioContext({ sampleRate: RATE_WANTED, latencyHint: 'interactive' });
      this.ctx = ctx;
      this.last = ctx;
      this.node = null;
      ctx.audioWorklet.addModule(workletUrl).then(() => {
        if (this.ctx !== ctx) return;
        const node = new AudioWorkletNode(ctx, 'vortane-player', {
          numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
          processorOptions: { tap: tapWanted },
        });
        node.port.onmessage = (e) => this.returned(e.data);
        if (tapWanted) {
          const recorder = new AudioWorkletNode(ctx, 'vortane-recorder', {
            numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [2],
          });
          recorder.port.onmessage = (e) => {
            this.tapRecord.jumps = e.data.jumps;
            this.tapRecord.chunks.push(e.data.samples);
          };
          node.connect(recorder).connect(ctx.destination);
        } else {
          node.connect(ctx.destination);
        }
        this.node = node;
        for (const m of this.waiting) node.port.postMessage(m, [m.buf.buffer]);
        this.waiting = [];
      });
    },
    end() {
      this.active = false;
      if (this.ctx) this.ctx.close();
      this.ctx = null;
      this.node = null;
      this.waiting = [];
      this.queuedFrames = 0;
      this.generation++;
    },
    // The program's side (bassmod_web.cpp).
    open(rate) {
      if (!this.ctx || this.ctx.state === 'closed' || this.ctx.sampleRate !== rate) return 0;
      this.active = true;
      return 1;
    },
    close() {
      this.active = false;
      this.queuedFrames = 0;
      this.generation++;
      if (this.node) this.node.port.postMessage('flush');
      this.waiting = [];
    },
    queued() {
      return this.queuedFrames;
    },
    send(ptr, frames) {
      const buf = this.spare.pop() || new Int16Array(BLOCK_SAMPLES);
      buf.set(HEAP16.subarray(ptr >> 1, (ptr >> 1) + frames * 2));
      this.queuedFrames += frames;
      const m = { generation: this.generation, buf };
      if (this.node) this.node.port.postMessage(m, [buf.buffer]);
      else this.waiting.push(m);
    },
    returned(m) {
      if (m.buf) {
        this.spare.push(m.buf);
        if (m.generation !== this.generation) return;
        this.queuedFrames -= m.buf.length >> 1;
        if (this.active) {
          const at = performance.now();
          Module._vortane_web_audio_fill();
          stats.soundMs += performance.now() - at;
        }
      } else {
        this.tapRecord.first = m.first;
        this.tapRecord.gaps = m.gaps;
      }
    },
  };

  // --- Start, stop, keys, visibility ----------------------------------------------------------
  let ready = false;
  let running = false;
  let clickedEarly = false;
  // Milliseconds from the click to the intro's first (black) picture on screen, to its sound
  // context made, and to its first scene picture (tick 101).
  // soundMs: main-thread time spent mixing and sending sound, for the figures.
  const stats = {
    clickAt: 0, soundOpened: 0, started: 0, firstPicture: 0, starts: 0, stops: 0, soundMs: 0,
  };

  function start() {
    if (running) return;
    running = true;
    stats.clickAt = performance.now();
    stats.firstPicture = 0;
    stats.starts++;
    gate.style.display = 'none';
    canvas.style.display = 'block';
    Module._vortane_web_start(freezeAt);
    const generation = stats.starts;
    requestAnimationFrame(() => {
      stats.started = performance.now() - stats.clickAt;
      // Making a sound context can hold the page for a large part of a second (the browser
      // opens its sound device): done once the black picture is up, still within the click's
      // activation, and long before tick 100 needs it. Ticks it holds up are not made up, so
      // picture and music stay together.
      setTimeout(() => {
        if (!running || stats.starts !== generation) return;
        audio.begin();
        stats.soundOpened = performance.now() - stats.clickAt;
      }, 0);
    });
  }
  gate.addEventListener('click', () => {
    if (ready) start();
    else clickedEarly = true;
  });
  document.addEventListener('keydown', (e) => {
    if (!running) return;
    const shift = (e.shiftKey ? 1 : 0) | (e.altKey ? 2 : 0) | (e.ctrlKey ? 4 : 0);
    Module._vortane_web_key(e.keyCode, shift);
  });
  document.addEventListener('visibilitychange', () => {
    if (!running) return;
    const hidden = document.visibilityState === 'hidden';
    if (audio.ctx) {
      if (hidden) audio.ctx.suspend();
      else audio.ctx.resume();
    }
    Module._vortane_web_focus(hidden ? -1 : 1);
  });

  // For the page's tests and figures.
  window.vortane = {
    get running() { return running; },
    // The state of the last sound context made: 'none' before the first click.
    get audioState() { return audio.last ? audio.last.state : 'none'; },
    get stats() { return stats; },
    ticks: () => (ready ? Module._vortane_web_ticks() : 0),
    loop() {
      const at = Module._vortane_web_loop_figures() >> 3;
      const f = HEAPF64.subarray(at, at + 7);
      return {
        elapsedMs: f[0], tickMs: f[1], droppedMs: f[2], backlogMs: f[3], msPerTick: f[4],
        busyMs: f[5], busyTicks: f[6],
      };
    },
    tapInfo() {
      const t = audio.tapRecord;
      const frames = t.chunks.reduce((n, c) => n + (c.length >> 1), 0);
      const gapFrames = t.gaps.reduce((n, g) => n + g[1], 0);
      // The audio-clock frame after the last one the recorder has handed over.
      const last = t.jumps.filter((j) => j[0] < frames).pop();
      const endFrame = last ? last[1] + frames - last[0] : -1;
      return { first: t.first, endFrame, gapFrames };
    },
    tap() {
      const t = audio.tapRecord;
      const frames = t.chunks.reduce((n, c) => n + (c.length >> 1), 0);
      const all = new Int16Array(frames * 2);
      let at = 0;
      for (const c of t.chunks) { all.set(c, at); at += c.length; }
      return { jumps: t.jumps, first: t.first, gaps: t.gaps, samples: all };
    },
  };

  return {
    vortaneCanvas,
    vortaneLoop,
    vortaneAudio: audio,
    vortaneReady() {
      ready = true;
      if (clickedEarly) start();
    },
    vortaneStopped() {
      running = false;
      stats.stops++;
      audio.end();
      canvas.style.display = 'none';
      gate.style.display = 'flex';
    },
    print: (text) => console.log(text),
    printErr: (text) => console.error(text),
  };
})();
