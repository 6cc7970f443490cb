// The page's shell, loaded before the program: it checks what the browser can do, loads the
// program (vortane.js, then vortane.wasm with its progress shown), and holds what lies around
// the picture: the start gate, the control bar, full screen, the picture's size, and the
// failures explained in the page's own words. The program's side of the page (its canvas,
// sound and loop) is page.js, inside vortane.js; the two meet through `Module`.
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  const root = document.documentElement;
  const stage = $('stage');
  const title = $('title');
  const screen = $('screen');
  const sharp = $('sharp');
  const front = $('front');
  const gate = $('gate');
  const gateLabel = $('gate-label');
  const progress = $('gate-progress');
  const notice = $('notice');
  const noticeText = $('notice-text');
  const noticeAction = $('notice-action');
  const bar = $('bar');
  const stopButton = $('stop');
  const muteButton = $('mute');
  const fullButton = $('full');
  root.classList.remove('no-script');

  // loading -> ready -> running -> ready ...; or failed, where the notice says why. The page's
  // element carries it too (data-phase), for the style and the tests.
  let phase = 'loading';
  function enter(next) {
    phase = next;
    root.dataset.phase = next;
  }
  enter('loading');
  let wanted = false; // the gate pressed while the program was still loading
  let sound = true; // whether the intro opens its sound (false: the viewer chose silence)
  let muted = false;
  let quietWhy = ''; // why the sound cannot play here, shown with the gate
  let page = null; // the program's side, once vortane.js has run (page.js)

  // --- Messages ---------------------------------------------------------------------------
  // Shows `text` over the page; `action` ({label, run}) adds a button that runs it.
  function tell(text, action) {
    noticeText.textContent = text;
    notice.hidden = false;
    noticeAction.hidden = !action;
    noticeAction.onclick = null;
    if (action) {
      noticeAction.textContent = action.label;
      noticeAction.onclick = action.run;
    }
  }
  function untell() {
    notice.hidden = true;
    noticeAction.onclick = null;
    front.classList.remove('over');
  }
  function fail(text, action) {
    enter('failed');
    gate.hidden = true;
    tell(text, action);
    if (action) noticeAction.focus({ preventScroll: true });
  }
  function gateText() {
    gateLabel.textContent = sound ? 'Click to start' : 'Play without sound';
  }

  // --- The picture's size -----------------------------------------------------------------
  // In a window: the largest whole multiple of 320x240 in device pixels, centred, each picture
  // pixel an even block. In full screen, as the desktop program scales: the largest 4:3 the
  // screen holds, from a nearest-neighbour enlargement to the smallest whole multiple that
  // covers it, scaled down linearly by the browser.
  function place(element, width, height, left, top, dpr) {
    element.style.width = width / dpr + 'px';
    element.style.height = height / dpr + 'px';
    element.style.left = left / dpr + 'px';
    element.style.top = top / dpr + 'px';
  }
  function fullScreen() {
    return document.fullscreenElement === stage;
  }
  // The browser's own full screen (F11) scales the same way.
  const browserFull = matchMedia('(display-mode: fullscreen)');
  function layout() {
    const dpr = window.devicePixelRatio || 1;
    const width = Math.floor(window.innerWidth * dpr);
    const height = Math.floor(window.innerHeight * dpr);
    const scale = Math.max(1, Math.min(Math.floor(width / 320), Math.floor(height / 240)));
    const left = Math.floor((width - 320 * scale) / 2);
    const top = Math.floor((height - 240 * scale) / 2);
    place(screen, 320 * scale, 240 * scale, left, top, dpr);
    place(title, 320 * scale, 240 * scale, left, top, dpr);
    const sharpened = (fullScreen() || browserFull.matches) && phase === 'running';
    stage.classList.toggle('sharp', sharpened);
    if (!sharpened) return;
    const outW = width * 3 <= height * 4 ? width : Math.round((height * 4) / 3);
    const outH = width * 3 <= height * 4 ? Math.round((width * 3) / 4) : height;
    const multiple = Math.max(1, Math.ceil(outW / 320), Math.ceil(outH / 240));
    if (sharp.width !== 320 * multiple) {
      sharp.width = 320 * multiple;
      sharp.height = 240 * multiple;
    }
    place(sharp, outW, outH, Math.floor((width - outW) / 2), Math.floor((height - outH) / 2), dpr);
    sharpen();
  }
  function sharpen() {
    if (!stage.classList.contains('sharp')) return;
    const context = sharp.getContext('2d');
    context.imageSmoothingEnabled = false;
    context.drawImage(screen, 0, 0, sharp.width, sharp.height);
  }
  let ratioQuery = null;
  function watchRatio() {
    // A change of devicePixelRatio (zoom, another screen) fires no resize everywhere.
    if (ratioQuery) ratioQuery.removeEventListener('change', onRatio);
    ratioQuery = matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`);
    ratioQuery.addEventListener('change', onRatio);
  }
  function onRatio() {
    layout();
    watchRatio();
  }
  window.addEventListener('resize', layout);
  browserFull.addEventListener('change', layout);
  watchRatio();
  layout();

  // --- Full screen ------------------------------------------------------------------------
  function toggleFull() {
    if (fullScreen()) {
      document.exitFullscreen().catch(() => {});
    } else if (document.fullscreenEnabled && phase === 'running') {
      stage.requestFullscreen({ navigationUI: 'hide' }).catch(() => {});
    }
  }
  document.addEventListener('fullscreenchange', () => {
    fullButton.setAttribute('aria-pressed', fullScreen() ? 'true' : 'false');
    fullButton.setAttribute('aria-label', fullScreen() ? 'Leave full screen (F)' : 'Full screen (F)');
    fullButton.title = fullButton.getAttribute('aria-label');
    layout();
  });
  fullButton.hidden = !document.fullscreenEnabled;
  fullButton.addEventListener('click', toggleFull);
  stage.addEventListener('dblclick', (e) => {
    if (phase === 'running' && !bar.contains(e.target) && !notice.contains(e.target)) toggleFull();
  });

  // --- Mute -------------------------------------------------------------------------------
  function toggleMute() {
    muted = !muted;
    muteButton.setAttribute('aria-pressed', muted ? 'true' : 'false');
    muteButton.setAttribute('aria-label', muted ? 'Unmute (M)' : 'Mute (M)');
    muteButton.title = muteButton.getAttribute('aria-label');
    if (page) page.mute(muted);
  }
  muteButton.addEventListener('click', toggleMute);

  // --- The control bar: shown while the pointer moves, hidden with it after 2 s idle -------
  const IDLE_MS = 2000;
  let idleTimer = 0;
  let pointerOnBar = false;
  function wake() {
    if (phase !== 'running') return;
    bar.classList.remove('away');
    stage.classList.remove('idle');
    clearTimeout(idleTimer);
    idleTimer = setTimeout(rest, IDLE_MS);
  }
  function rest() {
    // Kept while the pointer is on it or a key has put the focus in it.
    if (pointerOnBar || bar.querySelector(':focus-visible')) {
      idleTimer = setTimeout(rest, IDLE_MS);
      return;
    }
    bar.classList.add('away');
    stage.classList.add('idle');
  }
  stage.addEventListener('pointermove', wake);
  stage.addEventListener('pointerdown', wake); // a tap on a touch screen
  bar.addEventListener('pointerenter', () => { pointerOnBar = true; });
  bar.addEventListener('pointerleave', () => { pointerOnBar = false; });
  bar.addEventListener('focusin', wake);
  stopButton.addEventListener('click', () => { if (page && phase === 'running') page.stop(); });

  // --- Keys -------------------------------------------------------------------------------
  document.addEventListener('keydown', (e) => {
    if (phase !== 'running' || !page) return;
    // Enter and Space on a focused control press it, nothing more.
    if (e.target instanceof HTMLButtonElement && (e.key === 'Enter' || e.key === ' ')) return;
    const plain = !e.ctrlKey && !e.altKey && !e.metaKey;
    if (e.key === 'Escape' && fullScreen()) {
      // Where the browser leaves it no first Escape to take, it is ours: out of full screen.
      e.preventDefault();
      toggleFull();
      return;
    }
    if (plain && (e.key === 'm' || e.key === 'M')) {
      if (!e.repeat) toggleMute();
      return;
    }
    if (plain && (e.key === 'f' || e.key === 'F')) {
      if (!e.repeat) toggleFull();
      return;
    }
    if (e.key === 'Tab') wake();
    page.key(e);
  });

  // --- Start and stop ---------------------------------------------------------------------
  function start() {
    if (phase !== 'ready') return;
    enter('running');
    wanted = false;
    untell();
    stage.classList.add('running');
    bar.hidden = false;
    layout();
    wake();
    // The gate goes; the focus with it, to the picture, so keys reach the intro.
    stage.tabIndex = -1;
    stage.focus({ preventScroll: true });
    page.start(sound);
  }
  gate.addEventListener('click', () => {
    if (phase === 'ready') {
      start();
    } else if (phase === 'loading') {
      wanted = true;
      gateLabel.textContent = 'Starting as soon as it has loaded';
    }
  });

  // --- Loading the program ----------------------------------------------------------------
  const KB = (n) => `${Math.round(n / 1024).toLocaleString('en')} KB`;
  // A few times a second, and the last: often enough to watch, not so often that a screen
  // reader reads every chunk.
  let progressShownAt = 0;
  function loading(fetched, total) {
    const now = performance.now();
    if (now - progressShownAt < 200 && fetched < total) return;
    progressShownAt = now;
    progress.textContent = total > 0
      ? `Loading: ${KB(Math.min(fetched, total))} of ${KB(total)}`
      : `Loading: ${KB(fetched)}`;
  }
  // The program's code with its progress; a failure offers to try again. The program waits
  // for `receive` however long that takes.
  function loadWasm(imports, receive) {
    const attempt = () => {
      progress.textContent = 'Loading';
      fetchWasm()
        .then((bytes) => WebAssembly.instantiate(bytes, imports))
        // Only the download and the compilation fail here; what the program does once it has
        // them is its own.
        .then((result) => {
          progress.textContent = '';
          receive(result.instance, result.module);
        }, (error) => {
          fail(`The intro could not be downloaded (${error.message || error}). Check the ` +
            'connection and try again.', { label: 'Try again', run: retry });
        });
    };
    const retry = () => {
      untell();
      enter('loading');
      gate.hidden = false;
      attempt();
    };
    attempt();
    return {}; // the exports come later, through receive
  }
  async function fetchWasm() {
    const response = await fetch('vortane.wasm');
    if (!response.ok) throw new Error(`${response.status} ${response.statusText}`.trim());
    // The size the build wrote into the page; the server's when it sends the file as it is.
    const plain = !response.headers.get('Content-Encoding');
    const total = parseInt(root.dataset.wasmBytes, 10) ||
      (plain ? parseInt(response.headers.get('Content-Length'), 10) || 0 : 0);
    if (!response.body) return new Uint8Array(await response.arrayBuffer());
    const reader = response.body.getReader();
    const chunks = [];
    let fetched = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      chunks.push(value);
      fetched += value.length;
      loading(fetched, total);
    }
    const bytes = new Uint8Array(fetched);
    let at = 0;
    for (const chunk of chunks) {
      bytes.set(chunk, at);
      at += chunk.length;
    }
    return bytes;
  }

  function loadProgram() {
    const script = document.createElement('script');
    script.src = 'vortane.js';
    script.onerror = () => {
      script.remove();
      fail('The intro could not be downloaded (vortane.js did not load). Check the ' +
        'connection and try again.', {
        label: 'Try again',
        run: () => {
          untell();
          enter('loading');
          gate.hidden = false;
          loadProgram();
        },
      });
    };
    document.body.appendChild(script);
  }

  // --- What the browser can do ------------------------------------------------------------
  gateText();
  gate.disabled = false;
  if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
    fail('This browser cannot run WebAssembly, which the intro is made of. A current ' +
      'Firefox, Chrome, Edge or Safari can (some settings and extensions turn it off).');
    return;
  }
  if (!window.isSecureContext) {
    quietWhy = 'Sound needs a secure page: this one came over plain http, so the browser ' +
      'will not play the music. Open it over https (or from localhost) to hear it, or play ' +
      'the picture without sound.';
  } else if (typeof AudioWorkletNode !== 'function') {
    quietWhy = 'This browser cannot play the intro\'s music (it has no audio worklets). The ' +
      'picture can play without sound.';
  }
  if (quietWhy) {
    sound = false;
    gateText();
    tell(quietWhy);
  }

  // The program's side calls these (page.js).
  window.Module = {
    instantiateWasm: loadWasm,
    vortaneShell: {
      // vortane.js has run: `side` is its page side (start, stop, key, mute).
      attach(side) {
        page = side;
        page.mute(muted);
      },
      ready() {
        if (phase !== 'loading') return;
        enter('ready');
        progress.textContent = '';
        if (wanted) start();
      },
      shown: sharpen,
      stopped() {
        enter('ready');
        clearTimeout(idleTimer);
        if (fullScreen()) document.exitFullscreen().catch(() => {});
        stage.classList.remove('running', 'idle', 'sharp');
        bar.hidden = true;
        bar.classList.remove('away');
        gateText();
        untell();
        if (quietWhy) tell(quietWhy);
        layout();
        gate.focus({ preventScroll: true });
      },
      // The sound could not start: the picture goes on without it.
      soundFailed(why) {
        if (phase !== 'running') return;
        front.classList.add('over');
        tell(`The sound could not start (${why}). The intro plays on without it.`,
          { label: 'OK', run: untell });
      },
    },
  };
  loadProgram();
})();
