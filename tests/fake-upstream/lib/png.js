// A small PNG encoder (8-bit samples, no interlace) for the sample studio's previews and the page's
// images. Rows go out with filter 0 ("None"); zlib at a fixed level keeps the bytes reproducible.
'use strict';
const zlib = require('node:zlib');

const CHANNELS = { 0: 1, 2: 3, 4: 2, 6: 4 }; // grey, RGB, grey + alpha, RGB + alpha

const CRC_TABLE = new Uint32Array(256).map((_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, 'latin1');
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}

// `pixels` holds width * height * channels samples, row by row, for the given colour type.
function encodePng({ width, height, colorType = 2, pixels, level = 6 }) {
  const channels = CHANNELS[colorType];
  if (!channels) throw new Error(`unsupported PNG colour type ${colorType}`);
  const stride = width * channels;
  if (pixels.length !== stride * height) throw new Error('pixel buffer does not match the image size');
  const raw = Buffer.alloc((stride + 1) * height);
  for (let y = 0; y < height; y++) {
    raw[y * (stride + 1)] = 0;
    Buffer.from(pixels.buffer, pixels.byteOffset + y * stride, stride).copy(raw, y * (stride + 1) + 1);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = colorType;
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(raw, { level })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// Reads width, height and colour type back from a PNG's header.
function pngInfo(bytes) {
  if (bytes.length < 33 || bytes.readUInt32BE(0) !== 0x89504e47 || bytes.toString('latin1', 12, 16) !== 'IHDR') {
    throw new Error('not a PNG file');
  }
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20), bitDepth: bytes[24], colorType: bytes[25] };
}

// A diagonal two-colour gradient with a soft disc, enough to tell pictures apart by eye.
function gradientPng(width, height, from, to) {
  const pixels = new Uint8Array(width * height * 3);
  const cx = width * 0.62;
  const cy = height * 0.38;
  const radius = Math.min(width, height) * 0.22;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const t = (x / Math.max(1, width - 1) + y / Math.max(1, height - 1)) / 2;
      const d = Math.hypot(x - cx, y - cy);
      const glow = d < radius ? 0.35 * (1 - d / radius) : 0;
      const at = (y * width + x) * 3;
      for (let c = 0; c < 3; c++) {
        const v = from[c] + (to[c] - from[c]) * t;
        pixels[at + c] = Math.round(v + (255 - v) * glow);
      }
    }
  }
  return encodePng({ width, height, colorType: 2, pixels, level: 1 });
}

module.exports = { encodePng, pngInfo, gradientPng, crc32 };
