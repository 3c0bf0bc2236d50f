// The page's side of the browser backend: the setup form and its keys, the canvas in a window or
// full screen, message boxes, the start and end of the show and what went wrong, and the URL
// parameters that skip the form or ask for frames and sound for tests. The sound, and the hold
// on the show's clock that keeps the picture with it, are in sound.js.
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
  // The form's controls as the program knows them, and the key code it ends the show on.
  const IdResolution = 100, IdWindowed = 101, IdMusic = 201;
  const VkEscape = 0x1B;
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
  $('resolution').addEventListener('change', () => command(IdResolution, CbnSelChange));
  $('windowed').addEventListener('change', () => command(IdWindowed, 0));
  $('music').addEventListener('change', () => command(IdMusic, 0));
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
      keys.push(VkEscape);
    } else if (e.keyCode) {
      keys.push(e.keyCode);
    }
  });
  // The browser keeps Escape for itself in full screen: leaving full screen is the user's Escape.
  document.addEventListener('fullscreenchange', () => {
    if (!document.fullscreenElement && fullScreenWanted && showRunning) keys.push(VkEscape);
  });

  // ---- Sound ----
  // Hidden pages get no animation frames and slow timers; the sound's own events wake the page
  // there, so that it stays fed.
  let hiddenWaker = null;
  function wakeHidden() {
    if (hiddenWaker && document.hidden) hiddenWaker();
  }
  const sound = QuorvaskSound({
    log, send, wake: wakeHidden,
    keepSeconds: (() => { try { return testSeconds('sound') || 0; } catch (e) { return 0; } })() });
  function unlockAudio() { sound.resume(); }
  // A context that autoplay rules keep suspended starts at the first click or key.
  for (const kind of ['pointerdown', 'keydown']) document.addEventListener(kind, unlockAudio);

  // The show starts only once the browser lets its sound play: where it holds the sound until a
  // gesture, the page asks for a click rather than starting silent.
  let confirming = false;
  async function confirmStart(gesture) {
    if (confirming) return;
    confirming = true;
    if ($('music').checked && sound.exists() && !(await sound.runs(gesture ? 2000 : 300))) {
      $('click').hidden = false;
      $('click-start').focus();
      log('sound: held until a click');
      await new Promise((resolve) => {
        $('click-start').onclick = () => {
          sound.resume();
          resolve();
        };
      });
      $('click').hidden = true;
      await sound.runs(2000);
    }
    confirming = false;
    command(IdOk, 0);
  }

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
      log(`dialog: ${rows} row ${$('resolution').selectedIndex} windowed ${page.dialogCheck(IdWindowed)} ` +
          `music ${page.dialogCheck(IdMusic)} focus ${document.activeElement.id}`);
      const c = scripted || choicesFromUrl();
      // The choices given go through the form as if the user made them, in the template's order.
      if (c.size) {
        const rows = [...$('resolution').options].map((o) => o.text);
        const row = rows.indexOf(c.size);
        if (row >= 0 && row !== $('resolution').selectedIndex) {
          $('resolution').selectedIndex = row;
          command(IdResolution, CbnSelChange);
        }
      }
      if (c.windowed !== undefined && c.windowed !== $('windowed').checked) {
        $('windowed').checked = c.windowed;
        command(IdWindowed, 0);
      }
      if (c.music !== undefined && c.music !== $('music').checked) {
        $('music').checked = c.music;
        command(IdMusic, 0);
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
    dialogSetCheck(id, checked) { $(id === IdWindowed ? 'windowed' : 'music').checked = !!checked; },
    dialogCheck(id) { return $(id === IdWindowed ? 'windowed' : 'music').checked ? 1 : 0; },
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
    // The program's device (platform/web/audio.cpp) plays through this; opening checks that the
    // context and its player are there and that the browser lets them play.
    sound,
    audioOpen(rate) {
      const refusal = sound.refusal(rate);
      if (refusal) {
        failure = failure || {
          text: `There is no sound: the browser could not start its sound output (${refusal}).`,
          help: 'Check that a sound device is connected and turned on and that this page may play sound, ' +
                'or untick Müzik to watch without music.' };
        return 0;
      }
      return 1;
    },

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
      if (stop) setTimeout(() => keys.push(VkEscape), stop * 1000);
    },
    // At every frame of the show on real time: its show time, and the sound heard by then.
    clock: null,
    showClock(showMs) {
      page.clock = { show: showMs, heard: sound.heardMs(), ...sound.hold() };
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
      sound.stop();
      sound.suspend();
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
    sound.reset();
    try {
      testSeconds('sound');
      testSeconds('stop');
    } catch (e) {
      return fail(2, parameterFailure(e.message));
    }
    if (!hasWebGl2()) return fail(1, noWebGl2);
    await sound.prepare();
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
