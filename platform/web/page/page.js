// The page's side of the browser backend: the setup form and its keys, the canvas in a window or
// full screen, message boxes, the audio context and worklet, the end of the show, and the URL
// parameters that skip the form or ask for frames and sound for tests.
//
// URL parameters: size=640x480|800x600|1024x768, windowed=0|1, music=0|1 set the form's choices;
// go=1 confirms it at once. For tests: frames=MS,MS,... (frames at those show times, on a virtual
// clock; fps=N for its grid), sound=SECONDS (keep the first seconds played), stop=SECONDS (Escape
// after that much show), report=1 (send all of it, and the end, to the serving test runner).
'use strict';

const QuorvaskPage = (() => {
  const $ = (id) => document.getElementById(id);
  const url = new URLSearchParams(location.search);
  const report = url.get('report') === '1';
  const pending = [];
  const IdOk = 1, IdCancel = 2, CbnSelChange = 1;

  function send(path, body) {
    if (!report) return;
    pending.push(fetch(path, { method: 'POST', body }).catch(() => {}));
  }
  function log(text) {
    send('/log', String(text));
  }
  window.addEventListener('error', (e) => log('error: ' + e.message));
  window.addEventListener('unhandledrejection', (e) => log('error: ' + e.reason));

  // ---- Choices carried from one run to the next ("watch again") ----
  let scripted = null;  // {row, windowed, music} to apply and confirm, or null for the user
  function choicesFromUrl() {
    const c = {};
    const size = url.get('size');
    if (size) c.size = size;
    if (url.has('windowed')) c.windowed = url.get('windowed') === '1';
    if (url.has('music')) c.music = url.get('music') !== '0';
    c.go = url.get('go') === '1';
    return c;
  }

  // ---- Setup form ----
  const commands = [];
  let commandWaiter = null;
  let dialogOpen = false;
  function command(id, code) {
    const value = id | (code << 16);
    if (commandWaiter) {
      const w = commandWaiter;
      commandWaiter = null;
      w(value);
    } else {
      commands.push(value);
    }
  }

  // What Start does besides ending the form: the sound may start only from a user's gesture, and
  // full screen likewise.
  function startGestures() {
    if ($('music').checked) unlockAudio();
    if (!$('windowed').checked) enterFullScreen();
  }

  $('dialog').addEventListener('submit', (e) => {
    e.preventDefault();
    startGestures();
    command(IdOk, 0);
  });
  $('resolution').addEventListener('change', () => command(100, CbnSelChange));
  $('windowed').addEventListener('change', () => command(101, 0));
  $('music').addEventListener('change', () => command(201, 0));
  // The form's keys work wherever the focus is while it is open, on the closed list of sizes too
  // (the list's open popup takes its own keys).
  document.addEventListener('keydown', (e) => {
    if (!dialogOpen) return;
    if (e.key === 'Escape') {
      e.preventDefault();
      command(IdCancel, 0);
    } else if (e.key === 'Enter') {
      e.preventDefault();
      startGestures();
      command(IdOk, 0);
    }
  });

  // ---- The show's window ----
  let fullScreenWanted = false;
  let showRunning = false;
  const keys = [];
  function enterFullScreen() {
    fullScreenWanted = true;
    const stage = $('stage');
    if (stage.requestFullscreen && !document.fullscreenElement)
      stage.requestFullscreen().catch(() => {});  // refused: the page itself is the screen
  }
  document.addEventListener('keydown', (e) => {
    if (dialogOpen || !showRunning) return;
    if (e.key === 'Escape') {
      e.preventDefault();
      keys.push(0x1B);
    } else if (e.keyCode) {
      keys.push(e.keyCode);
    }
  });
  // The browser keeps Escape for itself in full screen: leaving full screen is the user's Escape.
  document.addEventListener('fullscreenchange', () => {
    if (!document.fullscreenElement && fullScreenWanted && showRunning) keys.push(0x1B);
  });

  // ---- Sound ----
  let audio = null;  // AudioContext
  let node = null;   // AudioWorkletNode
  let played = null;  // the worklet's last word: {played, at, gaps}
  async function prepareAudio() {
    try {
      if (!audio) audio = new AudioContext({ sampleRate: 44100, latencyHint: 'playback' });
      await audio.audioWorklet.addModule('audio_worklet.js');
      node = new AudioWorkletNode(audio, 'quorvask-output', { numberOfInputs: 0, outputChannelCount: [2] });
      node.connect(audio.destination);
      node.port.onmessage = (event) => {
        const m = event.data;
        if (m.type === 'played') played = m;
        if (m.type === 'kept') send('/sound', m.samples);
      };
    } catch (e) {
      log('no sound: ' + e);
      audio = null;
      node = null;
    }
  }
  function unlockAudio() {
    if (audio && audio.state === 'suspended') audio.resume().catch(() => {});
  }
  // A context that autoplay rules keep suspended starts at the first click or key.
  for (const kind of ['pointerdown', 'keydown'])
    document.addEventListener(kind, () => { if (audio && audio.state === 'suspended') audio.resume().catch(() => {}); });

  const soundSeconds = Number(url.get('sound') || 0);

  const page = {
    log,
    // ---- Setup form ----
    // A new form is made from the template, as its first was: nothing ticked, no rows, and no
    // command left over from an earlier form (a key burst there). The program then fills it.
    dialogReset() {
      commands.length = 0;
      $('resolution').textContent = '';
      $('windowed').checked = false;
      $('music').checked = false;
    },
    dialogOpen() {
      dialogOpen = true;
      $('dialog').hidden = false;
      $('start').focus();
      const rows = [...$('resolution').options].map((o) => o.text).join(',');
      log(`dialog: ${rows} row ${$('resolution').selectedIndex} windowed ${page.dialogCheck(101)} ` +
          `music ${page.dialogCheck(201)} focus ${document.activeElement.id}`);
      const c = scripted || choicesFromUrl();
      // The choices given go through the form as if the user made them, in the template's order.
      if (c.size) {
        const rows = [...$('resolution').options].map((o) => o.text);
        const row = rows.indexOf(c.size);
        if (row >= 0 && row !== $('resolution').selectedIndex) {
          $('resolution').selectedIndex = row;
          command(100, CbnSelChange);
        }
      }
      if (c.windowed !== undefined && c.windowed !== $('windowed').checked) {
        $('windowed').checked = c.windowed;
        command(101, 0);
      }
      if (c.music !== undefined && c.music !== $('music').checked) {
        $('music').checked = c.music;
        command(201, 0);
      }
      if (c.go) {
        if ($('music').checked) unlockAudio();
        if (!$('windowed').checked && scripted) enterFullScreen();
        command(IdOk, 0);
      }
    },
    dialogClose() {
      dialogOpen = false;
      $('dialog').hidden = true;
    },
    dialogPlace(x, y) {
      const d = $('dialog');
      d.style.left = Math.max(0, x) + 'px';
      d.style.top = Math.max(0, y) + 'px';
    },
    dialogSetRows(joined) {
      const select = $('resolution');
      select.textContent = '';
      for (const label of joined.split('\n').filter((r) => r)) select.add(new Option(label));
    },
    dialogSetSelection(row) { $('resolution').selectedIndex = row; },
    dialogSelection() { return $('resolution').selectedIndex; },
    dialogSetCheck(id, checked) { $(id === 101 ? 'windowed' : 'music').checked = !!checked; },
    dialogCheck(id) { return $(id === 101 ? 'windowed' : 'music').checked ? 1 : 0; },
    dialogNextCommand() {
      if (commands.length) return Promise.resolve(commands.shift());
      return new Promise((resolve) => { commandWaiter = resolve; });
    },

    // ---- Window ----
    showWindow(width, height, fullScreen) {
      const stage = $('stage');
      stage.className = fullScreen ? 'full' : 'windowed';
      stage.hidden = false;
      $('canvas').focus();
      showRunning = true;
    },
    takeKey() { return keys.length ? keys.shift() : -1; },
    leaveFullScreen() {
      fullScreenWanted = false;
      if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    },
    cursor(visible) { $('stage').style.cursor = visible ? '' : 'none'; },
    wakeLock(on) {
      if (on && navigator.wakeLock && !page.lock)
        navigator.wakeLock.request('screen').then((l) => { page.lock = l; }).catch(() => {});
      if (!on && page.lock) {
        page.lock.release().catch(() => {});
        page.lock = null;
      }
    },
    messageBox(text, caption) {
      log('message box: ' + caption + ': ' + text);
      $('message-caption').textContent = caption;
      $('message-text').textContent = text;
      $('message').hidden = false;
      $('message-ok').onclick = () => { $('message').hidden = true; };
    },
    frames: 0,
    nextFrame(virtualClock) {
      page.frames++;
      if (virtualClock) {
        return new Promise((resolve) => {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => resolve();
          channel.port2.postMessage(0);
        });
      }
      // Hidden pages get no animation frames; a timer keeps the clock and the sound going there.
      return new Promise((resolve) => {
        let done = false;
        const go = () => { if (!done) { done = true; resolve(); } };
        requestAnimationFrame(go);
        setTimeout(go, 100);
      });
    },

    // ---- Sound ----
    // The context and its worklet are made before the program starts (loading the worklet takes
    // a wait that a window procedure cannot make); opening only checks that they are there.
    audioOpen(rate) {
      if (!audio || !node || audio.sampleRate !== rate) return 0;
      if (audio.state === 'suspended') audio.resume().catch(() => {});
      return 1;
    },
    audioStart(ring) {
      played = { played: 0, at: null, gaps: 0 };
      log(`sound: ${audio.sampleRate} Hz, state ${audio.state}, base latency ${audio.baseLatency}, ` +
          `output latency ${audio.outputLatency}`);
      node.port.postMessage({ type: 'start', ring: ring.slice(), keepFrames: Math.round(soundSeconds * 44100) });
    },
    audioSend(samples, at) { node.port.postMessage({ type: 'data', frame: at, samples }, [samples.buffer]); },
    audioStop() {
      if (node) node.port.postMessage({ type: 'stop' });
      if (played) log(`sound: ${played.gaps} frames of silence filled in`);
      played = null;
    },
    audioClose() {
      if (audio) audio.suspend().catch(() => {});
    },
    // Frames the worklet has played since the ring's frame 0: its last word, carried on by the
    // context's clock (the caller caps it at what the worklet has been given).
    audioPlayed() {
      if (!played || played.at === null || !audio) return 0;
      return played.played + Math.max(0, Math.round(audio.currentTime * audio.sampleRate) - played.at);
    },
    // Frames that have come out of the speakers: those played, less the output's latency.
    audioLatency() {
      if (!audio) return 0;
      return Math.round(((audio.baseLatency || 0) + (audio.outputLatency || 0)) * audio.sampleRate);
    },

    // ---- Tests and figures ----
    captureTimes() {
      const list = url.get('frames');
      return list ? list.split(',').map(Number).filter((n) => n >= 0).sort((a, b) => a - b) : [];
    },
    captureFps() { return Math.min(240, Math.max(1, Math.round(Number(url.get('fps')) || 60))); },
    frameCaptured(showMs, rgba, width, height) { send(`/frame?ms=${showMs}&w=${width}&h=${height}`, rgba); },
    showStarted() {
      page.showStartedAt = performance.now();
      page.framesAtStart = page.frames;
      const canvas = $('canvas');
      log(`show started ${canvas.width}x${canvas.height} ${$('stage').className}` +
          `${$('music').checked ? ' music' : ''} ${Math.round(page.showStartedAt)} ms after the page began loading`);
      const stop = Number(url.get('stop') || 0);
      if (stop > 0) setTimeout(() => keys.push(0x1B), stop * 1000);
    },
    async programEnded(code) {
      showRunning = false;
      if (page.showStartedAt !== undefined) {
        const seconds = (performance.now() - page.showStartedAt) / 1000;
        const frames = page.frames - page.framesAtStart;
        log(`show frames ${frames} in ${seconds.toFixed(2)} s: ${(frames / seconds).toFixed(1)} fps`);
      }
      page.audioStop();
      if (audio) audio.suspend().catch(() => {});
      page.leaveFullScreen();
      $('stage').hidden = true;
      $('ended-text').textContent =
        code === 0 ? (page.showStartedAt !== undefined ? 'The show has ended.' : 'quorvask')
                   : `The show could not go on (exit code ${code}).`;
      $('ended').hidden = false;
      $('again').focus();
      if (report) {
        await Promise.all(pending);
        await fetch(`/done?code=${code}`, { method: 'POST', body: '' }).catch(() => {});
      }
    },
  };

  // A new run of the program: a fresh instance, so every setting starts as the program starts.
  async function run() {
    page.frames = 0;
    page.showStartedAt = undefined;
    if (!node) await prepareAudio();
    createQuorvask({ page, canvas: $('canvas') }).catch((e) => log('cannot start: ' + e));
  }

  $('again').addEventListener('click', () => {
    $('ended').hidden = true;
    // The last choices again, straight on; this click is the gesture that sound and full screen need.
    scripted = {
      size: $('resolution').options[$('resolution').selectedIndex]?.text,
      windowed: $('windowed').checked,
      music: $('music').checked,
      go: page.showStartedAt !== undefined,
    };
    if (scripted.music && scripted.go) unlockAudio();
    if (!scripted.windowed && scripted.go) enterFullScreen();
    run();
  });

  return { boot: run, page };
})();
