// Small images made in the test, so screenshots show them plainly.
import zlib from 'node:zlib';

export const IMAGE_SIZE = 96;

// A PNG of IMAGE_SIZE square pixels: a diagonal gradient from the three
// base colour values given.
export function gradientPng([red, green, blue] = [40, 60, 200]) {
  const chunk = (type, data) => {
    const head = Buffer.alloc(4);
    head.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(body));
    return Buffer.concat([head, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(IMAGE_SIZE, 0);
  header.writeUInt32BE(IMAGE_SIZE, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const rows = [];
  for (let y = 0; y < IMAGE_SIZE; y += 1) {
    const row = Buffer.alloc(1 + IMAGE_SIZE * 3);
    for (let x = 0; x < IMAGE_SIZE; x += 1) {
      row.set([red + x * 2, green + y, blue - x], 1 + x * 3);
    }
    rows.push(row);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(Buffer.concat(rows))),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}
