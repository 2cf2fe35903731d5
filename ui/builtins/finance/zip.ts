// A ZIP archive of stored (uncompressed) entries, enough for a small
// workbook: every header field is fixed (version 20, no flags, DOS time and
// date 33), so no archive library is needed. No DOM here.

export interface ZipEntry {
  name: string;
  data: Uint8Array;
}

const LOCAL_SIGNATURE = 0x04034b50;
const CENTRAL_SIGNATURE = 0x02014b50;
const END_SIGNATURE = 0x06054b50;
const LOCAL_HEADER_SIZE = 30;
const CENTRAL_HEADER_SIZE = 46;
const END_RECORD_SIZE = 22;
export const ZIP_VERSION = 20;
export const DOS_TIME = 33;
export const DOS_DATE = 33;
const STORED = 0;

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let index = 0; index < 256; index += 1) {
    let value = index;
    for (let bit = 0; bit < 8; bit += 1) {
      value = value & 1 ? 0xedb88320 ^ (value >>> 1) : value >>> 1;
    }
    table[index] = value >>> 0;
  }
  return table;
})();

export function crc32(bytes: Uint8Array): number {
  let crc = 0xffffffff;
  for (const byte of bytes) {
    crc = CRC_TABLE[(crc ^ byte) & 0xff] ^ (crc >>> 8);
  }
  return (crc ^ 0xffffffff) >>> 0;
}

// Writes the fields shared by the local and central headers, from the
// version needed on: version, flags, method, time, date, CRC, sizes, name
// length and extra length.
function commonFields(view: DataView, at: number, crc: number, size: number, nameLength: number): void {
  view.setUint16(at, ZIP_VERSION, true);
  view.setUint16(at + 2, 0, true);
  view.setUint16(at + 4, STORED, true);
  view.setUint16(at + 6, DOS_TIME, true);
  view.setUint16(at + 8, DOS_DATE, true);
  view.setUint32(at + 10, crc, true);
  view.setUint32(at + 14, size, true);
  view.setUint32(at + 18, size, true);
  view.setUint16(at + 22, nameLength, true);
  view.setUint16(at + 24, 0, true);
}

// The archive of `entries`, in their order.
export function zipStored(entries: readonly ZipEntry[]): Uint8Array {
  const encoder = new TextEncoder();
  const names = entries.map((entry) => encoder.encode(entry.name));
  const crcs = entries.map((entry) => crc32(entry.data));
  const localSize = entries.reduce((total, entry, index) => total + LOCAL_HEADER_SIZE + names[index].length + entry.data.length, 0);
  const centralSize = names.reduce((total, name) => total + CENTRAL_HEADER_SIZE + name.length, 0);
  const bytes = new Uint8Array(localSize + centralSize + END_RECORD_SIZE);
  const view = new DataView(bytes.buffer);
  const offsets: number[] = [];
  let at = 0;
  entries.forEach((entry, index) => {
    offsets.push(at);
    view.setUint32(at, LOCAL_SIGNATURE, true);
    commonFields(view, at + 4, crcs[index], entry.data.length, names[index].length);
    bytes.set(names[index], at + LOCAL_HEADER_SIZE);
    bytes.set(entry.data, at + LOCAL_HEADER_SIZE + names[index].length);
    at += LOCAL_HEADER_SIZE + names[index].length + entry.data.length;
  });
  const centralStart = at;
  entries.forEach((entry, index) => {
    view.setUint32(at, CENTRAL_SIGNATURE, true);
    view.setUint16(at + 4, ZIP_VERSION, true);
    commonFields(view, at + 6, crcs[index], entry.data.length, names[index].length);
    // Comment length, disk number, internal and external attributes stay 0.
    view.setUint32(at + 42, offsets[index], true);
    bytes.set(names[index], at + CENTRAL_HEADER_SIZE);
    at += CENTRAL_HEADER_SIZE + names[index].length;
  });
  view.setUint32(at, END_SIGNATURE, true);
  view.setUint16(at + 8, entries.length, true);
  view.setUint16(at + 10, entries.length, true);
  view.setUint32(at + 12, at - centralStart, true);
  view.setUint32(at + 16, centralStart, true);
  return bytes;
}
