// The sound device's player, on the page's audio thread: it loops over its copy of the program's
// ring of 16-bit stereo frames, which the page keeps up to date ahead of the play position. When
// the page has stalled and nothing new has come, it plays silence and waits, rather than playing
// the ring's old contents again; it says how far it has played and how much silence it filled in.
// It can also keep the first frames it plays, so that tests can compare them with the player's.
class QuorvaskOutput extends AudioWorkletProcessor {
  constructor() {
    super();
    this.ring = null;
    this.frames = 0;
    this.played = 0;     // frames played since the ring's frame 0
    this.available = 0;  // frames given so far
    this.gaps = 0;       // frames of silence filled in
    this.started = null; // the context frame it began playing at
    this.quanta = 0;
    this.playing = false;
    this.kept = null;
    this.keptFrames = 0;
    this.port.onmessage = (event) => this.receive(event.data);
  }

  receive(m) {
    if (m.type === 'start') {
      this.ring = m.ring;
      this.frames = m.ring.length / 2;
      this.played = 0;
      this.available = this.frames;
      this.gaps = 0;
      this.started = null;
      this.playing = true;
      this.kept = m.keepFrames > 0 ? new Int16Array(m.keepFrames * 2) : null;
      this.keptFrames = 0;
    } else if (m.type === 'data' && this.ring) {
      // Pieces never cross the end of the ring: the sender splits them there.
      this.ring.set(m.samples, (m.frame % this.frames) * 2);
      this.available = Math.max(this.available, m.frame + m.samples.length / 2);
    } else if (m.type === 'stop') {
      this.playing = false;
    }
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const left = out[0];
    const right = out[1] || out[0];
    if (!this.playing) {
      left.fill(0);
      right.fill(0);
      return true;
    }
    const ring = this.ring;
    if (this.started === null) this.started = currentFrame;
    for (let i = 0; i < left.length; i++) {
      if (this.played >= this.available) {
        left[i] = right[i] = 0;
        this.gaps++;
        continue;
      }
      const at = (this.played % this.frames) * 2;
      const l = ring[at];
      const r = ring[at + 1];
      left[i] = l / 32768;
      right[i] = r / 32768;
      if (this.kept && this.keptFrames * 2 < this.kept.length) {
        this.kept[this.keptFrames * 2] = l;
        this.kept[this.keptFrames * 2 + 1] = r;
        this.keptFrames++;
        if (this.keptFrames * 2 === this.kept.length) this.port.postMessage({ type: 'kept', samples: this.kept });
      }
      this.played++;
    }
    // Every few quanta: the frames played by the end of this quantum, on the context's clock, and
    // those it had to play.
    if (++this.quanta % 4 === 1)
      this.port.postMessage({ type: 'played', played: this.played, available: this.available,
                              at: currentFrame + left.length, gaps: this.gaps, started: this.started });
    return true;
  }
}

registerProcessor('quorvask-output', QuorvaskOutput);
