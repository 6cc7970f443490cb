// The program's side of the page (put before the program's own code in vortane.js): the
// canvas it draws on, its sound (an AudioWorklet fed with the mixed blocks by messages), and
// the start, stop, keys and visibility it is told. The page around it (gate, controls, full
// screen, the picture's size, loading and failures) is shell.js, which defines `Module` first.
//
// The published page has no test switches. The browser tests inject a script that defines
// window.vortaneTestHooks before this runs: {freezeAt} stops the intro at that tick, and
// {tap: {connect(context, output), said(message)}} puts a recorder after the sound and hears
// the player's account of where it started and ran dry.
'use strict';

Object.assign(Module, (function () {
  const hooks = window.vortaneTestHooks || {};
  const freezeAt = Math.max(0, Math.floor(hooks.freezeAt) || 0);
  const tapWanted = Boolean(hooks.tap);
  const shell = Module.vortaneShell;
  const canvas = document.getElementById('screen');
  // The rate the intro opens its music at: the context runs at it, so nothing is resampled.
  const RATE_WANTED = 44100;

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
    // Rows [top, top + rows) changed: only they are put on the canvas.
    show(top, rows) {
      context2d.putImageData(image, 0, 0, 0, top, canvas.width, rows);
      if (!stats.firstPicture) stats.firstPicture = performance.now() - stats.clickAt;
      shell.shown();
    },
  };

  // The program's loop: one turn per animation frame, from the click until it stops. The next
  // frame is asked for first, so a turn that stops the intro cancels it. The main thread's time
  // in turns that ran ticks, and those ticks, are counted for the figures.
  const busy = { ms: 0, ticks: 0 };
  const vortaneLoop = {
    frame: 0,
    start() {
      busy.ms = 0;
      busy.ticks = 0;
      const step = () => {
        this.frame = requestAnimationFrame(step);
        const at = performance.now();
        const ran = Module._vortane_web_turn(at);
        if (ran > 0) {
          busy.ms += performance.now() - at;
          busy.ticks += ran;
        }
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
  // the next and the blocks are used again. Under the tests' tap it also says where it played
  // silence for want of blocks.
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
registerProcessor('vortane-player', VortanePlayer);
`;
  const workletUrl = URL.createObjectURL(new Blob([WORKLET], { type: 'text/javascript' }));
  const BLOCK_SAMPLES = 2048 * 2; // the program's block (bassmod_web.cpp): 2048 stereo frames

  const audio = {
    ctx: null,
    last: null,
    node: null,
    waiting: [], // blocks mixed before the player was ready
    spare: [], // messages back from the player, sent again with the next blocks
    mixed: null, // the program's block, seen where it lies in its memory
    queuedFrames: 0,
    generation: 0, // blocks of an earlier output are not counted when they come back
    active: false,
    gain: null,
    muted: false,

    // Made just after the click, while its activation lasts: such a context may play. The
    // player goes out through a gain, the mute.
    begin() {
      let ctx;
      try {
        ctx = new AudioContext({ sampleRate: RATE_WANTED, latencyHint: 'interactive' });
      } catch (error) {
        shell.soundFailed(error.message || String(error));
        return;
      }
      this.ctx = ctx;
      this.last = ctx;
      this.node = null;
      const gain = new GainNode(ctx, { gain: this.muted ? 0 : 1 });
      this.gain = gain;
      const failed = (why) => {
        if (this.ctx === ctx) shell.soundFailed(why);
      };
      ctx.audioWorklet.addModule(workletUrl).then(() => {
        if (this.ctx !== ctx) return null;
        const node = new AudioWorkletNode(ctx, 'vortane-player', {
          numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
          processorOptions: { tap: tapWanted },
        });
        node.port.onmessage = (e) => this.returned(e.data);
        node.connect(gain);
        return Promise.resolve(tapWanted ? hooks.tap.connect(ctx, gain) : gain.connect(ctx.destination))
          .then(() => {
            if (this.ctx !== ctx) return;
            this.node = node;
            for (const m of this.waiting) node.port.postMessage(m, [m.buf.buffer]);
            this.waiting = [];
          });
      }).catch((error) => failed(error.message || String(error)));
      // A device that will not open rejects the resume, closes the context, or leaves it
      // suspended while the page is in view (checked once, after a generous while).
      ctx.resume().catch((error) => failed(error.message || String(error)));
      ctx.addEventListener('statechange', () => {
        if (ctx.state === 'closed') failed('the sound device closed');
      });
      setTimeout(() => {
        if (ctx.state === 'suspended' && document.visibilityState === 'visible') {
          failed('the sound device did not start');
        }
      }, 10000);
    },
    mute(on) {
      this.muted = on;
      if (this.gain) this.gain.gain.value = on ? 0 : 1;
    },
    end() {
      this.active = false;
      const ctx = this.ctx;
      this.ctx = null;
      if (ctx) ctx.close().catch(() => {});
      this.gain = null;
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
    // Nothing is made here once the blocks go round: the view of the program's block is made
    // once, and each message and its buffer come back from the player to carry another block.
    send(ptr, frames) {
      if (!this.mixed || this.mixed.byteOffset !== ptr || this.mixed.length !== frames * 2) {
        this.mixed = HEAP16.subarray(ptr >> 1, (ptr >> 1) + frames * 2);
      }
      const m = this.spare.pop() || { generation: 0, buf: new Int16Array(BLOCK_SAMPLES) };
      m.generation = this.generation;
      m.buf.set(this.mixed);
      this.queuedFrames += frames;
      if (this.node) this.node.port.postMessage(m, [m.buf.buffer]);
      else this.waiting.push(m);
    },
    returned(m) {
      if (m.buf) {
        this.spare.push(m);
        if (m.generation !== this.generation) return;
        this.queuedFrames -= m.buf.length >> 1;
        if (this.active) {
          const at = performance.now();
          Module._vortane_web_audio_fill();
          stats.soundMs += performance.now() - at;
        }
      } else if (tapWanted) {
        hooks.tap.said(m);
      }
    },
  };

  // --- Start, stop, keys, visibility ----------------------------------------------------------
  let ready = false;
  let running = false;
  // Milliseconds from the click to the intro's first (black) picture on screen, to its sound
  // context made, and to its first scene picture (tick 101).
  // soundMs: main-thread time spent mixing and sending sound, for the figures.
  const stats = {
    clickAt: 0, soundOpened: 0, started: 0, firstPicture: 0, starts: 0, stops: 0, soundMs: 0,
  };

  // The viewer's start (shell.js): `sound` false plays the picture alone.
  function start(sound) {
    if (running || !ready) return;
    running = true;
    stats.clickAt = performance.now();
    stats.firstPicture = 0;
    stats.starts++;
    Module._vortane_web_start(freezeAt);
    const generation = stats.starts;
    requestAnimationFrame(() => {
      stats.started = performance.now() - stats.clickAt;
      // Making a sound context can hold the page for a large part of a second (the browser
      // opens its sound device): done once the black picture is up, still within the click's
      // activation, and long before tick 100 needs it. Ticks it holds up are not made up, so
      // picture and music stay together.
      setTimeout(() => {
        if (!sound || !running || stats.starts !== generation) return;
        audio.begin();
        stats.soundOpened = performance.now() - stats.clickAt;
      }, 0);
    });
  }
  // A key for the intro: its key code and ssShift/ssAlt/ssCtrl.
  function key(e) {
    if (!running) return;
    const shift = (e.shiftKey ? 1 : 0) | (e.altKey ? 2 : 0) | (e.ctrlKey ? 4 : 0);
    Module._vortane_web_key(e.keyCode, shift);
  }
  document.addEventListener('visibilitychange', () => {
    if (!running) return;
    const hidden = document.visibilityState === 'hidden';
    if (audio.ctx) {
      (hidden ? audio.ctx.suspend() : audio.ctx.resume()).catch(() => {});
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
      const f = HEAPF64.subarray(at, at + 4);
      return {
        elapsedMs: f[0], tickMs: f[1], droppedMs: f[2], backlogMs: f[3],
        msPerTick: busy.ticks > 0 ? busy.ms / busy.ticks : 0, busyMs: busy.ms, busyTicks: busy.ticks,
      };
    },
  };

  shell.attach({
    start,
    key,
    // The stop control: as Escape.
    stop: () => key({ keyCode: 27 }),
    mute: (on) => audio.mute(on),
  });

  return {
    vortaneCanvas,
    vortaneLoop,
    vortaneAudio: audio,
    vortaneReady() {
      ready = true;
      shell.ready();
    },
    vortaneStopped() {
      running = false;
      stats.stops++;
      audio.end();
      shell.stopped();
    },
    print: (text) => console.log(text),
    printErr: (text) => console.error(text),
  };
})());
