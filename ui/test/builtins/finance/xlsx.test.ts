// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';

import { cellXml, columnName, financeWorkbook, PACKAGE_PARTS } from '../../../builtins/finance/xlsx';
import { crc32 } from '../../../builtins/finance/zip';

interface Header {
  version: number;
  flags: number;
  method: number;
  time: number;
  date: number;
  crc: number;
  compressed: number;
  size: number;
  nameLength: number;
}

// The fields from the version needed on, shared by local and central headers.
function fields(view: DataView, at: number): Header {
  const nameLength = view.getUint16(at + 22, true);
  expect(view.getUint16(at + 24, true)).toBe(0);
  return {
    version: view.getUint16(at, true),
    flags: view.getUint16(at + 2, true),
    method: view.getUint16(at + 4, true),
    time: view.getUint16(at + 6, true),
    date: view.getUint16(at + 8, true),
    crc: view.getUint32(at + 10, true),
    compressed: view.getUint32(at + 14, true),
    size: view.getUint32(at + 18, true),
    nameLength,
  };
}

// Reads the archive through its end record and central directory, checking
// every local header against its central one; answers the part texts.
function readPackage(bytes: Uint8Array): Map<string, string> {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const end = bytes.length - 22;
  expect(view.getUint32(end, true)).toBe(0x06054b50);
  const count = view.getUint16(end + 10, true);
  expect(view.getUint16(end + 8, true)).toBe(count);
  const centralSize = view.getUint32(end + 12, true);
  let at = view.getUint32(end + 16, true);
  expect(at + centralSize).toBe(end);
  const parts = new Map<string, string>();
  let expectedOffset = 0;
  for (let index = 0; index < count; index += 1) {
    expect(view.getUint32(at, true)).toBe(0x02014b50);
    expect(view.getUint16(at + 4, true)).toBe(20);
    const central = fields(view, at + 6);
    const name = new TextDecoder().decode(bytes.subarray(at + 46, at + 46 + central.nameLength));
    expect([view.getUint16(at + 32, true), view.getUint16(at + 34, true), view.getUint16(at + 36, true), view.getUint32(at + 38, true)]).toEqual([0, 0, 0, 0]);
    const offset = view.getUint32(at + 42, true);
    expect(offset).toBe(expectedOffset);
    expect(view.getUint32(offset, true)).toBe(0x04034b50);
    expect(fields(view, offset + 4)).toEqual(central);
    expect(new TextDecoder().decode(bytes.subarray(offset + 30, offset + 30 + central.nameLength))).toBe(name);
    expect(central).toMatchObject({ version: 20, flags: 0, method: 0, time: 33, date: 33, compressed: central.size });
    const data = bytes.subarray(offset + 30 + central.nameLength, offset + 30 + central.nameLength + central.size);
    expect(crc32(data)).toBe(central.crc);
    parts.set(name, new TextDecoder().decode(data));
    expectedOffset = offset + 30 + central.nameLength + central.size;
    at += 46 + central.nameLength;
  }
  expect(expectedOffset).toBe(view.getUint32(end + 16, true));
  return parts;
}

const parser = new DOMParser();
function parseXml(text: string): Document {
  const document = parser.parseFromString(text, 'application/xml');
  expect(document.getElementsByTagName('parsererror')).toHaveLength(0);
  return document;
}

// The cell texts of the sheet, with the `_xHHHH_` escape read back.
function sheetRows(document: Document): string[][] {
  return [...document.getElementsByTagName('row')].map((row) =>
    [...row.getElementsByTagName('t')].map((cell) => (cell.textContent ?? '').replace(/_x([0-9A-F]{4})_/g, (_, hex: string) => String.fromCharCode(parseInt(hex, 16)))),
  );
}

describe('finance workbook', () => {
  it('packs five stored parts in order whose headers, CRCs and XML read back', () => {
    const rows = [
      ['record_type', 'title'],
      ['financial_entry', ' a <b> & "c" '],
      ['time_entry', `bell\u0001 tab\t _x0041_ lone\uD800 pair😀`],
    ];
    const parts = readPackage(financeWorkbook(rows));
    expect([...parts.keys()]).toEqual([...PACKAGE_PARTS]);
    const documents = [...parts.values()].map(parseXml);
    expect(documents[2].getElementsByTagName('sheet')[0].getAttribute('name')).toBe('Finance');
    const sheet = documents[4];
    expect(sheet.getElementsByTagName('c')[3].getAttribute('r')).toBe('B2');
    expect(sheetRows(sheet)).toEqual([rows[0], rows[1], ['time_entry', `bell\u0001 tab\t _x0041_ lone\uD800 pair😀`]]);
    expect(parts.get('xl/worksheets/sheet1.xml')).toContain('bell_x0001_ tab\t _x005F_x0041_ lone_xD800_ pair😀');
  });

  it('escapes control characters in a title and cuts a long sheet name', () => {
    expect(cellXml('A\u0001B\u001F\u000B')).toBe('A_x0001_B_x001F__x000B_');
    const parts = readPackage(financeWorkbook([['x']], 'Q&A '.repeat(10)));
    expect(parseXml(parts.get('xl/workbook.xml')!).getElementsByTagName('sheet')[0].getAttribute('name')).toBe('Q&A '.repeat(10).slice(0, 31));
  });

  it('names columns past Z', () => {
    expect([0, 15, 25, 26, 701, 702].map(columnName)).toEqual(['A', 'P', 'Z', 'AA', 'ZZ', 'AAA']);
  });
});
