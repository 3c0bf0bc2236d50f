// The page's side of the browser backend: the setup form and its keys, the canvas in a window or
// full screen, message boxes, the sound, the show's clock, the end of the show and what went
// wrong, and the URL parameters that skip the form or ask for frames and sound for tests.
//
// URL parameters: size=640x480|800x600|1024x768, windowed=0|1, music=0|1 set the form's choices;
// go=1 confirms it at once. For tests, and only with report=1 (send everything, and the end, to
// the serving test runner): frames=MS,MS,... (frames at those show times, on a virtual clock;
// fps=N for its grid, or alone for the whole show on it), sound=SECONDS (keep the first seconds
// played), stop=SECONDS (Escape after that much show).
'use strict';

const QuorvaskPage = (() => {
  const $ = (id) => document.getElementById(id);
  const url = new URLSearchParams(location.search);
  const report = url.get('report') === '1';
  const pending = [];
  const IdOk = 1, IdCancel = 2, CbnSelChange = 1;
  const ShowSeconds = 171.7;

  // A test parameter's text, or null when it is not given or the page is not under test.
  function testParameter(name) {
    return report && url.has(name) ? url.get(name) : null;
  }
  // A test parameter in seconds of show: more than 0, within the show. null when not given.
  function testSeconds(name) {
    const text = testParameter(name);
    if (text === null) return null;
    const value = /^\d{1,3}(\.\d{1,3})?$/.test(text) ? Number(text) : NaN;
    if (!(value > 0 && value <= ShowSeconds))
      throw new Error(`${name}=${text}: give a number of seconds of show from 0.001 to ${ShowSeconds}`);
    return value;
  }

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
    confirmStart(true);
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
      confirmStart(true);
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
  // One context for the page. The program's ring is played by an audio worklet where the browser
  // has one (only a secure context does: https, or http from localhost), else by buffers
  // scheduled on the context's clock. Either way the context's own thread plays what it was
  // given while the page's thread stalls, and plays silence, never the ring's old contents, when
  // nothing new has come.
  let audio = null;   // AudioContext
  let output = null;  // the worklet's or the buffers' player, below
  let given = 0;      // frames given to the player since the ring's frame 0
  let soundOn = false;
  const contextFrame = () => Math.round(audio.currentTime * audio.sampleRate);

  function workletOutput(node) {
    let last = null;  // the worklet's last word: {played, at, gaps, started}
    node.port.onmessage = (event) => {
      const m = event.data;
      if (m.type === 'played') {
        last = m;
        wakeHidden();
      }
      if (m.type === 'kept') send('/sound', m.samples);
    };
    return {
      kind: 'audio worklet',
      start(ring, keepFrames) {
        last = null;
        node.port.postMessage({ type: 'start', ring: ring.slice(), keepFrames });
      },
      send(samples, at) { node.port.postMessage({ type: 'data', frame: at, samples }, [samples.buffer]); },
      // Its last word carried on by the context's clock (the caller caps it at what was given).
      played() { return last ? last.played + Math.max(0, contextFrame() - last.at) : 0; },
      started() { return last ? last.started : null; },  // the context frame it began at
      gaps() { return last ? last.gaps : 0; },
      stop() { node.port.postMessage({ type: 'stop' }); },
    };
  }

  // Without a worklet: every piece of the ring becomes an AudioBufferSourceNode started at its
  // frame's time on the context's clock, which exists in every Web Audio implementation and, like
  // the worklet, plays on the context's thread (a ScriptProcessorNode would run on the page's
  // thread and stop with it; it is also deprecated). A piece that comes too late for its time
  // starts a little ahead of now, after silence, and the pieces after it move with it.
  function bufferOutput() {
    const bus = audio.createGain();  // gain 1: the samples pass unchanged
    bus.connect(audio.destination);
    const lead = Math.round(audio.sampleRate * 0.03);  // time to get a late piece to the context's thread
    let pieces = [];  // {frame, start, length}, in order; all but the first are still to start
    let sources = new Set();
    let origin = 0;   // context frame where the ring's frame 0 plays, moved on by each gap
    let first = null;
    let gaps = 0;
    let keep = null, kept = 0;
    function schedule(samples, at) {
      const frames = samples.length / 2;
      const earliest = Math.ceil(audio.currentTime * audio.sampleRate) + lead;
      let start = origin + at;
      if (start < earliest) {
        gaps += earliest - start;
        origin += earliest - start;
        start = earliest;
      }
      const buffer = audio.createBuffer(2, frames, audio.sampleRate);
      const left = buffer.getChannelData(0), right = buffer.getChannelData(1);
      for (let i = 0; i < frames; i++) {
        left[i] = samples[2 * i] / 32768;
        right[i] = samples[2 * i + 1] / 32768;
      }
      const source = audio.createBufferSource();
      source.buffer = buffer;
      source.connect(bus);
      source.onended = () => {
        sources.delete(source);
        source.disconnect();
        wakeHidden();
      };
      source.start(start / audio.sampleRate);
      sources.add(source);
      pieces.push({ frame: at, start, length: frames });
      // Tests keep the first frames in the order they are played, as the worklet does.
      if (keep && kept < keep.length) {
        const n = Math.min(samples.length, keep.length - kept);
        keep.set(samples.subarray(0, n), kept);
        kept += n;
        if (kept === keep.length) send('/sound', keep);
      }
    }
    return {
      kind: 'buffers on the context\'s clock',
      start(ring, keepFrames) {
        pieces = [];
        gaps = 0;
        keep = keepFrames > 0 ? new Int16Array(keepFrames * 2) : null;
        kept = 0;
        origin = Math.ceil(audio.currentTime * audio.sampleRate) + lead;
        first = origin;
        schedule(ring, 0);
      },
      send(samples, at) { schedule(samples, at); },
      played() {
        const now = contextFrame();
        while (pieces.length > 1 && pieces[1].start <= now) pieces.shift();
        const p = pieces[0];
        return p ? p.frame + Math.min(p.length, Math.max(0, now - p.start)) : 0;
      },
      started() { return first !== null && contextFrame() >= first ? first : null; },
      gaps() { return gaps; },
      stop() {
        for (const source of sources) {
          source.onended = null;
          source.stop();
          source.disconnect();
        }
        sources = new Set();
        pieces = [];
      },
    };
  }

  async function prepareAudio() {
    try {
      if (!audio) audio = new AudioContext({ sampleRate: 44100, latencyHint: 'playback' });
    } catch (e) {
      log('no sound: ' + e);
      audio = null;
      return;
    }
    try {
      if (!audio.audioWorklet) throw new Error('this page has no audio worklet (it needs https or localhost)');
      await audio.audioWorklet.addModule('audio_worklet.js');
      const node = new AudioWorkletNode(audio, 'quorvask-output', { numberOfInputs: 0, outputChannelCount: [2] });
      node.connect(audio.destination);
      output = workletOutput(node);
    } catch (e) {
      log('sound through buffers: ' + e.message);
      output = bufferOutput();
    }
  }
  function unlockAudio() {
    if (audio && audio.state === 'suspended') audio.resume().catch(() => {});
  }
  // A context that autoplay rules keep suspended starts at the first click or key.
  for (const kind of ['pointerdown', 'keydown'])
    document.addEventListener(kind, () => { if (audio && audio.state === 'suspended') audio.resume().catch(() => {}); });

  // Whether the context runs within `ms`.
  function soundRuns(ms) {
    return new Promise((resolve) => {
      const deadline = performance.now() + ms;
      const look = () => {
        if (audio && audio.state === 'running') resolve(true);
        else if (performance.now() >= deadline) resolve(false);
        else setTimeout(look, 20);
      };
      look();
    });
  }

  // The show starts only once the browser lets its sound play: where it holds the sound until a
  // gesture, the page asks for a click rather than starting silent.
  let confirming = false;
  async function confirmStart(gesture) {
    if (confirming) return;
    confirming = true;
    if ($('music').checked && audio && !(await soundRuns(gesture ? 2000 : 300))) {
      $('click').hidden = false;
      $('click-start').focus();
      log('sound: held until a click');
      await new Promise((resolve) => {
        $('click-start').onclick = () => {
          audio.resume().catch(() => {});
          resolve();
        };
      });
      $('click').hidden = true;
      await soundRuns(2000);
    }
    confirming = false;
    command(IdOk, 0);
  }

  // ---- The show's clock ----
  // Held back by the time the sound could not keep up, so that picture and music go on together
  // where they stopped: the time the context ran without sound to play (the page's thread stalled
  // longer than the sound sent ahead lasts), and the time its clock stood still while real time
  // went on (a suspended or frozen page). The other way, feeding the sound apart from the frames,
  // is not open here: the mixing runs on the page's one thread, which is the thread that stalls.
  // The context's clock moves in steps of its output's buffers, and may lag and catch up: the
  // hold follows it only past this much, both ways (the show's clock itself never goes back).
  const ClockSlackMs = 100;
  let gapMs = 0;     // the longest the sound has fallen behind the context's clock
  let pausedMs = 0;  // how far the context's clock has fallen behind real time
  let clockStart = null;  // {real, context}: both clocks when the sound started
  function clockHeldMs() {
    if (!soundOn || !output) return gapMs + pausedMs;
    const behind = performance.now() - clockStart.real - (audio.currentTime - clockStart.context) * 1000;
    if (Math.abs(behind - pausedMs) > ClockSlackMs) pausedMs = Math.max(0, behind);
    const started = output.started();
    if (started !== null) {
      const silent = contextFrame() - started - Math.min(output.played(), given);
      gapMs = Math.max(gapMs, silent * 1000 / audio.sampleRate);
    }
    return gapMs + pausedMs;
  }
  // Firefox answers outputLatency by asking its sound server, and while it waits its audio graph
  // cannot run: now and then the answer never comes and the page's thread stops for good (seen
  // under load at the show's start: the page's thread waiting on the sound server, the graph's
  // thread waiting on a lock). There the page does without it; its base latency still counts.
  const outputLatencyAskable = !/\bFirefox\//.test(navigator.userAgent);
  function latencySeconds() {
    return (audio.baseLatency || 0) + (outputLatencyAskable ? audio.outputLatency || 0 : 0);
  }
  // Frames heard: played, less the output's latency.
  function heardFrames() {
    if (!soundOn || !output) return 0;
    const latency = Math.round(latencySeconds() * audio.sampleRate);
    return Math.max(0, Math.min(output.played(), given) - latency);
  }

  // Hidden pages get no animation frames and slow timers; the sound's own events wake the page
  // there, so that it stays fed.
  let hiddenWaker = null;
  function wakeHidden() {
    if (hiddenWaker && document.hidden) hiddenWaker();
  }

  const soundSeconds = (() => { try { return testSeconds('sound') || 0; } catch (e) { return 0; } })();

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
        confirmStart(!!scripted);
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
      failure = failure || { text: `The program stopped with the message "${text}" (${caption}).`,
                             help: 'Press "Watch again" to try once more; windowed, if it was full screen.' };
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
      // Hidden pages get no animation frames: the sound's events, and a timer, go on there.
      return new Promise((resolve) => {
        let done = false;
        const since = performance.now();
        const go = () => {
          if (!done) {
            done = true;
            hiddenWaker = null;
            resolve();
          }
        };
        requestAnimationFrame(go);
        setTimeout(go, 100);
        hiddenWaker = () => { if (performance.now() - since >= 20) go(); };
      });
    },

    // ---- Sound ----
    // The context and its player are made before the program starts (loading the worklet takes
    // a wait that a window procedure cannot make); opening checks that they are there and that the
    // browser lets them play.
    audioOpen(rate) {
      if (!audio || !output || audio.sampleRate !== rate || audio.state !== 'running') {
        failure = failure || {
          text: 'There is no sound: the browser could not start its sound output ' +
                `(${!audio ? 'no audio context' : `the sound is ${audio.state}`}).`,
          help: 'Check that a sound device is connected and turned on and that this page may play sound, ' +
                'or untick Müzik to watch without music.' };
        return 0;
      }
      return 1;
    },
    audioStart(ring) {
      given = ring.length / 2;
      soundOn = true;
      clockStart = { real: performance.now(), context: audio.currentTime };
      log(`sound: ${audio.sampleRate} Hz through ${output.kind}, state ${audio.state}, ` +
          `base latency ${audio.baseLatency}, output latency ` +
          `${outputLatencyAskable ? audio.outputLatency : 'not asked'}`);
      output.start(ring, Math.round(soundSeconds * 44100));
    },
    audioSend(samples, at) {
      given = Math.max(given, at + samples.length / 2);
      output.send(samples, at);
    },
    audioStop() {
      if (!soundOn) return;
      clockHeldMs();
      log(`sound: ${output.gaps()} frames of silence filled in; the clock held ${Math.round(gapMs + pausedMs)} ms`);
      output.stop();
      soundOn = false;
    },
    audioClose() {
      if (audio) audio.suspend().catch(() => {});
    },
    // Frames the player has played since the ring's frame 0 (the caller caps it at what it gave).
    audioPlayed() { return soundOn ? output.played() : 0; },
    // Frames that have come out of the speakers: those played, less the output's latency.
    audioLatency() {
      if (!audio) return 0;
      return Math.round(latencySeconds() * audio.sampleRate);
    },
    clockHeldMs,

    // ---- What went wrong ----
    // The program's WebGL 2 context could not be made, or was lost during the show.
    graphicsFailed(lost) {
      failure = failure || (lost ? {
        text: 'The show\'s graphics were lost in the middle of the show: the browser or the graphics ' +
              'driver took its WebGL context back.',
        help: 'Press "Watch again" to start once more. If it happens again, close other tabs that use ' +
              'graphics, update the graphics driver, or try another browser.' } : noWebGl2);
      log('graphics: ' + (lost ? 'the WebGL context was lost' : 'no WebGL 2 context'));
    },
    testParameter(name) { return testParameter(name); },
    testParameterWrong(text) { failure = parameterFailure(text); },

    // ---- Tests and figures ----
    frameCaptured(showMs, rgba, width, height) { send(`/frame?ms=${showMs}&w=${width}&h=${height}`, rgba); },
    showStarted() {
      page.showStartedAt = performance.now();
      page.framesAtStart = page.frames;
      const canvas = $('canvas');
      log(`show started ${canvas.width}x${canvas.height} ${$('stage').className}` +
          `${$('music').checked ? ' music' : ''} ${Math.round(page.showStartedAt)} ms after the page began loading`);
      const stop = testSeconds('stop');  // checked before the run began
      if (stop) setTimeout(() => keys.push(0x1B), stop * 1000);
    },
    // At every frame of the show on real time: its show time, and the sound heard by then.
    clock: null,
    showClock(showMs) {
      page.clock = { show: showMs, heard: heardFrames() * 1000 / 44100, gap: gapMs, paused: pausedMs };
    },
    async programEnded(code) {
      if (runEnded) return;
      runEnded = true;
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
      $('message').hidden = true;
      $('click').hidden = true;
      $('dialog').hidden = true;
      dialogOpen = false;
      const f = code === 0 ? null : failure || {
        text: 'The show stopped before its end.', help: 'Press "Watch again" to start once more.' };
      $('ended-text').textContent =
        code === 0 ? (page.showStartedAt !== undefined ? 'The show has ended.' : 'quorvask') : f.text;
      $('ended-help').textContent = f ? `${f.help} (exit code ${code})` : '';
      if (f) log(`failed: ${f.text} ${f.help}`);
      $('again').hidden = !!(f && f.final);
      $('ended').hidden = false;
      if (!$('again').hidden) $('again').focus();
      if (report) {
        await Promise.all(pending);
        await fetch(`/done?code=${code}`, { method: 'POST', body: '' }).catch(() => {});
      }
    },
  };

  let failure = null;  // {text, help, final}: what went wrong in words, for the end page
  let runEnded = false;
  const noWebGl2 = {
    text: 'This browser gives the page no WebGL 2, which the show draws with, so the show cannot start.',
    help: 'Try another browser (a recent Firefox, Chrome, Edge or Safari), or turn on hardware ' +
          'acceleration in this browser\'s settings ("Use graphics acceleration when available" in ' +
          'Chrome, Performance in Firefox) and reload the page.',
    final: true };
  function parameterFailure(text) {
    return { text: `A test parameter in the address is wrong: ${text}.`,
             help: 'Correct it, or leave it out, and reload the page.', final: true };
  }
  function loadFailure(what) {
    return { text: `The program could not be loaded (${what}).`,
             help: 'Check the connection to the server that serves this page, and reload it. Whoever ' +
                   'serves it: quorvask.js and quorvask.wasm must be beside index.html.', final: true };
  }
  function fail(code, f) {
    failure = f;
    page.programEnded(code);
  }
  function hasWebGl2() {
    try {
      const gl = document.createElement('canvas').getContext('webgl2');
      if (!gl) return false;
      gl.getExtension('WEBGL_lose_context')?.loseContext();  // only a question: give it back
      return true;
    } catch (e) {
      return false;
    }
  }

  // A new run of the program: a fresh instance, so every setting starts as the program starts.
  async function run() {
    page.frames = 0;
    page.showStartedAt = undefined;
    page.clock = null;
    failure = null;
    runEnded = false;
    gapMs = pausedMs = 0;
    given = 0;
    try {
      testSeconds('sound');
      testSeconds('stop');
    } catch (e) {
      return fail(2, parameterFailure(e.message));
    }
    if (!hasWebGl2()) return fail(1, noWebGl2);
    if (!output) await prepareAudio();
    if (typeof createQuorvask !== 'function') return fail(1, loadFailure('quorvask.js did not load'));
    const onAbort = (what) => fail(1, failure || loadFailure(String(what)));
    createQuorvask({ page, canvas: $('canvas'), onAbort }).catch((e) => {
      log('cannot start: ' + e);
      fail(1, failure || loadFailure(String(e && e.message || e)));
    });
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
