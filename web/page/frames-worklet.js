// Plays the renderer's frames: unsigned 8-bit stereo, 128 the zero line.
// At a context rate other than 22,050 frames a second it steps through the
// frames at the ratio of the two rates, holding each frame until the next.
const SCORE_RATE = 22050;
const REPORT_FRAMES = 1024;

class FramesPlayer extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.tapping = options.processorOptions?.tap === true;
    this.feed = null;
    this.generation = -1;
    this.queue = [];
    this.offset = 0; // byte offset into queue[0]
    this.frame = 0; // the score frame of the next frame to play
    this.endFrame = -1;
    this.playing = false;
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
          if (data.type === "frames") this.queue.push(data.data);
          else if (data.type === "end") this.endFrame = data.frame;
        };
        break;
      case "play":
        this.generation = message.generation;
        this.queue = [];
        this.offset = 0;
        this.frame = message.from;
        this.endFrame = -1;
        this.fraction = 0;
        this.reported = message.from;
        this.playing = true;
        if (this.tapping) this.tap = { from: message.from, bytes: new Uint8Array(1 << 16), length: 0, stop: null };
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
        this.port.postMessage({ type: "stopped", frame: this.frame });
        break;
      case "tap": {
        const tap = this.tap ?? { from: 0, bytes: new Uint8Array(0), length: 0, stop: null };
        this.port.postMessage({ type: "tap", from: tap.from, bytes: tap.bytes.slice(0, tap.length), stop: tap.stop });
        break;
      }
    }
  }

  // Keeps a consumed frame for the test build, which compares them with the native render.
  record(chunk, offset) {
    const tap = this.tap;
    if (tap.length + 2 > tap.bytes.length) {
      const grown = new Uint8Array(tap.bytes.length * 2);
      grown.set(tap.bytes);
      tap.bytes = grown;
    }
    tap.bytes[tap.length++] = chunk[offset];
    tap.bytes[tap.length++] = chunk[offset + 1];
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
    const start = this.frame;
    for (let i = 0; i < left.length && this.queue.length > 0; ++i) {
      const chunk = this.queue[0];
      left[i] = (chunk[this.offset] - 128) / 128;
      right[i] = (chunk[this.offset + 1] - 128) / 128;
      this.fraction += this.step;
      while (this.fraction >= 1 && this.queue.length > 0) {
        this.fraction -= 1;
        if (this.tap) this.record(this.queue[0], this.offset);
        this.offset += 2;
        this.frame += 1;
        if (this.offset >= this.queue[0].length) {
          this.queue.shift();
          this.offset = 0;
        }
      }
    }
    if (this.frame !== start && (this.frame - this.reported >= REPORT_FRAMES || this.queue.length === 0)) {
      this.reported = this.frame;
      this.feed?.postMessage({ generation: this.generation, frame: this.frame });
      this.port.postMessage({ type: "position", frame: this.frame });
    }
    if (this.queue.length === 0 && this.endFrame >= 0 && this.frame >= this.endFrame) {
      this.playing = false;
      this.port.postMessage({ type: "ended", frame: this.frame });
    }
    return true;
  }
}

registerProcessor("frames-player", FramesPlayer);
