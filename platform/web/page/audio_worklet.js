// The sound device's player, on the page's audio thread: it loops over its copy of the program's
// ring of 16-bit stereo frames, which the page keeps up to date ahead of the play position. It
// can also keep the first frames it plays, so that tests can compare them with the player's.
class QuorvaskOutput extends AudioWorkletProcessor {
  constructor() {
    super();
    this.ring = null;
    this.frames = 0;
    this.read = 0;
    this.playing = false;
    this.announce = false;
    this.kept = null;
    this.keptFrames = 0;
    this.port.onmessage = (event) => this.receive(event.data);
  }

  receive(m) {
    if (m.type === 'start') {
      this.ring = m.ring;
      this.frames = m.ring.length / 2;
      this.read = 0;
      this.playing = true;
      this.announce = true;
      this.kept = m.keepFrames > 0 ? new Int16Array(m.keepFrames * 2) : null;
      this.keptFrames = 0;
    } else if (m.type === 'data' && this.ring) {
      // Pieces never cross the end of the ring: the sender splits them there.
      this.ring.set(m.samples, (m.frame % this.frames) * 2);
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
    if (this.announce) {
      // The frame of the context's clock at which the ring's frame 0 is played.
      this.announce = false;
      this.port.postMessage({ type: 'started', frame: currentFrame });
    }
    const ring = this.ring;
    for (let i = 0; i < left.length; i++) {
      const l = ring[this.read * 2];
      const r = ring[this.read * 2 + 1];
      left[i] = l / 32768;
      right[i] = r / 32768;
      if (this.kept && this.keptFrames * 2 < this.kept.length) {
        this.kept[this.keptFrames * 2] = l;
        this.kept[this.keptFrames * 2 + 1] = r;
        this.keptFrames++;
        if (this.keptFrames * 2 === this.kept.length) this.port.postMessage({ type: 'kept', samples: this.kept });
      }
      if (++this.read === this.frames) this.read = 0;
    }
    return true;
  }
}

registerProcessor('quorvask-output', QuorvaskOutput);
