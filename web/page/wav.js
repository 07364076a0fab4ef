// A WAV file of the renderer's frames as they are: 8-bit unsigned stereo PCM
// at 22,050 frames a second, from the frames in parts (Blobs or byte arrays)
// that hold `length` bytes in all.
// Its sizes are 32-bit: the data may be at most this long.
export const WAV_DATA_LIMIT = 0xffffffff - 36 - 1;

export function wavFile(parts, length = parts.reduce((sum, part) => sum + (part.size ?? part.length), 0)) {
  // RIFF chunks are padded to an even length.
  const pad = length % 2 === 1 ? [new Uint8Array(1)] : [];
  return new Blob([wavHeader(length), ...parts, ...pad], { type: "audio/wav" });
}

// The 44 bytes before `length` bytes of frames.
export function wavHeader(length) {
  const header = new DataView(new ArrayBuffer(44));
  const text = (at, s) => [...s].forEach((c, i) => header.setUint8(at + i, c.charCodeAt(0)));
  text(0, "RIFF");
  header.setUint32(4, 36 + length, true);
  text(8, "WAVE");
  text(12, "fmt ");
  header.setUint32(16, 16, true);
  header.setUint16(20, 1, true); // PCM
  header.setUint16(22, 2, true); // channels
  header.setUint32(24, 22050, true);
  header.setUint32(28, 22050 * 2, true); // bytes a second
  header.setUint16(32, 2, true); // bytes a frame
  header.setUint16(34, 8, true); // bits a sample
  text(36, "data");
  header.setUint32(40, length, true);
  return new Uint8Array(header.buffer);
}
