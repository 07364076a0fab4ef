// Plays the renderer's frames: unsigned 8-bit stereo, 128 the zero line.
// At a context rate other than 22,050 frames a second it steps through the
// frames at the ratio of the two rates, holding each frame until the next.
// Each chunk names its place in the stream (`seq`) and in the score
// (`frame`); a chunk that starts before the end of the queue replaces what
// was queued from there on, which is how a new version or a muted voice
// takes over without a gap.
const SCORE_RATE = 22050;
const REPORT_FRAMES = 1024;

class FramesPlayer extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.tapping = options.processorOptions?.tap === true;
    this.feed = null;
    this.generation = -1;
    this.queue = []; // { seq, frame, data }, the first read from `offset`
    this.offset = 0; // byte offset into queue[0].data
    this.seq = 0; // the stream place of the next frame to play
    this.endSeq = -1;
    this.playing = false;
    this.started = false; // a frame has played since Play: an empty queue from then on is a gap
    this.step = SCORE_RATE / sampleRate;
    this.fraction = 0;
    this.reported = 0;
    this.tap = null;
    this.port.onmessage = ({ data }) => this.command(data);
  }

  command(message) {
    switch (message.type) {
      case "connect":
        this.feed = message.port;
        this.feed.onmessage = ({ data }) => {
          if (data.generation !== this.generation) return;
          if (data.type === "frames") this.take(data);
          else if (data.type === "end") {
            this.cut(data.seq);
            this.endSeq = data.seq;
          }
        };
        break;
      case "play":
        this.generation = message.generation;
        this.queue = [];
        this.offset = 0;
        this.seq = 0;
        this.lastFrame = message.start ?? message.from;
        this.endSeq = -1;
        this.fraction = 0;
        this.reported = 0;
        this.playing = true;
        this.started = false;
        if (this.tapping) this.tap = { from: message.start ?? message.from, bytes: new Uint8Array(1 << 16), length: 0, stop: null, starved: 0, splices: [] };
        break;
      case "pause":
        this.playing = false;
        break;
      case "resume":
        this.playing = true;
        break;
      case "stop":
        this.generation = -1;
        this.queue = [];
        this.playing = false;
        if (this.tap) this.tap.stop = { received: currentFrame, firstSilent: null };
        this.port.postMessage({ type: "stopped", frame: this.frameNow() });
        break;
      case "tap": {
        const tap = this.tap ?? { from: 0, bytes: new Uint8Array(0), length: 0, stop: null, starved: 0, splices: [] };
        this.port.postMessage({ type: "tap", from: tap.from, bytes: tap.bytes.slice(0, tap.length), stop: tap.stop, starved: tap.starved, splices: tap.splices });
        break;
      }
    }
  }

  // The score frame of the next frame to play.
  frameNow() {
    const chunk = this.queue[0];
    return chunk ? chunk.frame + this.offset / 2 : this.lastFrame ?? 0;
  }

  // Drops what is queued from stream place `seq` on.
  cut(seq) {
    let at = this.seq;
    for (let i = 0; i < this.queue.length; ++i) {
      const chunk = this.queue[i];
      const first = i === 0 ? this.offset / 2 : 0;
      const frames = chunk.data.length / 2 - first;
      if (seq < at + frames) {
        if (seq <= at && i === 0) {
          this.queue = [];
          this.offset = 0;
        } else {
          const keep = seq - at + first;
          this.queue.length = i + 1;
          chunk.data = chunk.data.subarray(0, 2 * Math.max(keep, first));
          if (keep <= first) this.queue.length = i;
        }
        return;
      }
      at += frames;
    }
  }

  take(chunk) {
    if (this.tap && chunk.seq < this.queueEnd()) this.tap.splices.push({ seq: chunk.seq, frame: chunk.frame });
    this.cut(chunk.seq);
    // What the stream has already played of it is passed over.
    const behind = this.seq - chunk.seq;
    if (behind > 0) {
      if (behind >= chunk.data.length / 2) return;
      chunk = { seq: this.seq, frame: chunk.frame + behind, data: chunk.data.subarray(2 * behind) };
    }
    this.queue.push(chunk);
  }

  queueEnd() {
    let end = this.seq;
    for (let i = 0; i < this.queue.length; ++i) end += this.queue[i].data.length / 2 - (i === 0 ? this.offset / 2 : 0);
    return end;
  }

  // Keeps a consumed frame for the test build, which compares them with the native render.
  record(data, offset) {
    const tap = this.tap;
    if (tap.length + 2 > tap.bytes.length) {
      const grown = new Uint8Array(tap.bytes.length * 2);
      grown.set(tap.bytes);
      tap.bytes = grown;
    }
    tap.bytes[tap.length++] = data[offset];
    tap.bytes[tap.length++] = data[offset + 1];
  }

  process(inputs, outputs) {
    const [left, right] = outputs[0];
    left.fill(0);
    right.fill(0);
    if (!this.playing) {
      // The test build notes the first quantum it leaves silent after a stop.
      if (this.tap?.stop && this.tap.stop.firstSilent === null) this.tap.stop.firstSilent = currentFrame;
      return true;
    }
    const start = this.seq;
    let i = 0;
    for (; i < left.length && this.queue.length > 0; ++i) {
      const { data } = this.queue[0];
      left[i] = (data[this.offset] - 128) / 128;
      right[i] = (data[this.offset + 1] - 128) / 128;
      this.fraction += this.step;
      while (this.fraction >= 1 && this.queue.length > 0) {
        this.fraction -= 1;
        if (this.tap) this.record(this.queue[0].data, this.offset);
        this.offset += 2;
        this.seq += 1;
        if (this.offset >= this.queue[0].data.length) {
          this.lastFrame = this.queue[0].frame + this.offset / 2;
          this.queue.shift();
          this.offset = 0;
        }
      }
    }
    if (this.seq !== start) this.started = true;
    const ended = this.endSeq >= 0 && this.seq >= this.endSeq;
    // Samples the stream had to leave silent although it had not ended: a gap in the sound.
    if (this.started && !ended && i < left.length && this.tap) this.tap.starved += Math.round((left.length - i) * this.step);
    if (this.seq !== start && (this.seq - this.reported >= REPORT_FRAMES || this.queue.length === 0)) {
      this.reported = this.seq;
      const frame = this.frameNow();
      this.feed?.postMessage({ generation: this.generation, seq: this.seq, frame });
      this.port.postMessage({ type: "position", frame });
    }
    if (this.queue.length === 0 && ended) {
      this.playing = false;
      this.port.postMessage({ type: "ended", frame: this.frameNow() });
    }
    return true;
  }
}

registerProcessor("frames-player", FramesPlayer);
