// The page's sound: one audio context, the program's ring played by an audio worklet or by buffers
// on the context's clock, the frames heard so far, and the hold on the show's clock while the
// sound could not keep up.
'use strict';

// log(text) reports a line; wake() is called at the sound's own events, which keep a hidden page
// fed; keepSeconds > 0 keeps that much of the first sound played, for tests (sent as /sound).
function QuorvaskSound({ log, send, wake, keepSeconds }) {
  // The rate the program mixes at: the context is asked for it, so nothing resamples the music.
  const ProgramRate = 44100;

  // One context for the page. The program's ring is played by an audio worklet where the browser
  // has one (only a secure context does: https, or http from localhost), else by buffers
  // scheduled on the context's clock. Either way the context's own thread plays what it was
  // given while the page's thread stalls, and plays silence, never the ring's old contents, when
  // nothing new has come.
  let audio = null;   // AudioContext
  let output = null;  // the worklet's or the buffers' player, below
  let on = false;     // between start and stop
  let heard = 0;      // the most frames heard so far: the program's device position never goes back
  const contextFrame = () => Math.round(audio.currentTime * audio.sampleRate);

  // Both players say how far they have played; neither counts a frame it has not been given, so
  // what they say is never ahead of what was sent.
  function workletOutput(node) {
    let last = null;  // the worklet's last word: {played, available, at, gaps, started}
    node.port.onmessage = (event) => {
      const m = event.data;
      if (m.type === 'played') {
        last = m;
        wake();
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
      // Its last word carried on by the context's clock, but only as far as it then had frames:
      // after a stall the page may run before the worklet's newer words reach it, and by then the
      // worklet has long been waiting, in silence, at the end of what it had.
      played() {
        if (!last) return 0;
        return Math.min(last.available, last.played + Math.max(0, contextFrame() - last.at));
      },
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
        wake();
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
    if (!on) return gapMs + pausedMs;
    const behind = performance.now() - clockStart.real - (audio.currentTime - clockStart.context) * 1000;
    if (Math.abs(behind - pausedMs) > ClockSlackMs) pausedMs = Math.max(0, behind);
    const started = output.started();
    if (started !== null) {
      const silent = contextFrame() - started - output.played();
      gapMs = Math.max(gapMs, silent * 1000 / audio.sampleRate);
    }
    return gapMs + pausedMs;
  }

  // Firefox answers outputLatency by asking its sound server, and while it waits its audio graph
  // cannot run: now and then the answer never comes and the page's thread stops for good (seen
  // under load at the show's start: the page's thread waiting on the sound server, the graph's
  // thread waiting on a lock). There the page does without it; its base latency still counts.
  const outputLatencyAskable = !/\bFirefox\//.test(navigator.userAgent);
  // The output's latency in frames: how long a frame played takes to come out of the speakers.
  function latencyFrames() {
    const seconds = (audio.baseLatency || 0) + (outputLatencyAskable ? audio.outputLatency || 0 : 0);
    return Math.round(seconds * audio.sampleRate);
  }

  // Frames that have come out of the speakers: those played, less the output's latency. It never
  // goes back, though the latency may grow or the players' words come late.
  function heardFrames() {
    if (on) heard = Math.max(heard, output.played() - latencyFrames());
    return heard;
  }

  return {
    // The context and its player are made before the program starts (loading the worklet takes
    // a wait that a window procedure cannot make).
    async prepare() {
      if (output) return;
      try {
        if (!audio) audio = new AudioContext({ sampleRate: ProgramRate, latencyHint: 'playback' });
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
    },
    exists() { return !!audio; },
    // A context that autoplay rules keep suspended may start now (from a user's gesture).
    resume() {
      if (audio && audio.state === 'suspended') audio.resume().catch(() => {});
    },
    // Whether the context runs within `ms`.
    runs(ms) {
      return new Promise((resolve) => {
        const deadline = performance.now() + ms;
        const look = () => {
          if (audio && audio.state === 'running') resolve(true);
          else if (performance.now() >= deadline) resolve(false);
          else setTimeout(look, 20);
        };
        look();
      });
    },
    // Why the program cannot play at `rate`, in words; null when it can.
    refusal(rate) {
      if (audio && output && audio.sampleRate === rate && audio.state === 'running') return null;
      return !audio ? 'no audio context' : `the sound is ${audio.state}`;
    },
    // A new run of the program: no hold carried over from the last.
    reset() {
      gapMs = pausedMs = 0;
      heard = 0;
    },

    // ---- The program's device (platform/web/audio.cpp) ----
    start(ring) {
      on = true;
      heard = 0;
      clockStart = { real: performance.now(), context: audio.currentTime };
      log(`sound: ${audio.sampleRate} Hz through ${output.kind}, state ${audio.state}, ` +
          `base latency ${audio.baseLatency}, output latency ` +
          `${outputLatencyAskable ? audio.outputLatency : 'not asked'}`);
      output.start(ring, Math.round(keepSeconds * audio.sampleRate));
    },
    send(samples, at) { output.send(samples, at); },
    stop() {
      if (!on) return;
      clockHeldMs();
      log(`sound: ${output.gaps()} frames of silence filled in; the clock held ${Math.round(gapMs + pausedMs)} ms`);
      output.stop();
      on = false;
    },
    suspend() {
      if (audio) audio.suspend().catch(() => {});
    },
    // Frames played since the ring's frame 0.
    played() { return on ? output.played() : 0; },
    heard: heardFrames,
    heardMs() { return audio ? heardFrames() * 1000 / audio.sampleRate : 0; },
    clockHeldMs,
    hold() { return { gap: gapMs, paused: pausedMs }; },
  };
}
