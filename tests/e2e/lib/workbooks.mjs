// Small .xlsx and .ods workbooks of text cells, written by the test itself: a ZIP archive of the
// few XML parts the readers look at, its entries deflated (the ODS "mimetype" entry stored first,
// as that format asks).
import { crc32, deflateRawSync } from 'node:zlib';

function escapeXml(text) {
  return text.replaceAll('&', '&amp;').replaceAll('<', '&lt;').replaceAll('>', '&gt;').replaceAll('"', '&quot;');
}

// A ZIP archive of `entries` ([name, text or Buffer] pairs); `stored` names entries left
// uncompressed.
export function zipArchive(entries, stored = new Set()) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const [name, content] of entries) {
    const nameBytes = Buffer.from(name, 'utf8');
    const raw = Buffer.isBuffer(content) ? content : Buffer.from(content, 'utf8');
    const store = stored.has(name);
    const data = store ? raw : deflateRawSync(raw);
    const crc = crc32(raw);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt16LE(0x0800, 6); // names in UTF-8
    local.writeUInt16LE(store ? 0 : 8, 8);
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(data.length, 18);
    local.writeUInt32LE(raw.length, 22);
    local.writeUInt16LE(nameBytes.length, 26);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4);
    central.writeUInt16LE(20, 6);
    central.writeUInt16LE(0x0800, 8);
    central.writeUInt16LE(store ? 0 : 8, 10);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(data.length, 20);
    central.writeUInt32LE(raw.length, 24);
    central.writeUInt16LE(nameBytes.length, 28);
    central.writeUInt32LE(offset, 42);
    locals.push(local, nameBytes, data);
    centrals.push(central, nameBytes);
    offset += local.length + nameBytes.length + data.length;
  }
  const directory = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directory, end]);
}

const XML_HEAD = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>';
const RELS = 'http://schemas.openxmlformats.org/package/2006/relationships';
const OFFICE_RELS = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';
const SHEET_NS = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main';

// The letters of column `index` (0 is A).
function columnName(index) {
  let name = '';
  for (let n = index + 1; n > 0; n = Math.floor((n - 1) / 26)) {
    name = String.fromCharCode(65 + ((n - 1) % 26)) + name;
  }
  return name;
}

// An .xlsx of one sheet holding `rows` (arrays of texts, the first one the header), every cell a
// shared string.
export function xlsxWorkbook(rows) {
  const strings = [];
  const indexOf = new Map();
  const stringIndex = (text) => {
    if (!indexOf.has(text)) {
      indexOf.set(text, strings.length);
      strings.push(text);
    }
    return indexOf.get(text);
  };
  const sheetRows = rows.map((cells, r) => {
    const xmlCells = cells.map((text, c) => `<c r="${columnName(c)}${r + 1}" t="s"><v>${stringIndex(text)}</v></c>`);
    return `<row r="${r + 1}">${xmlCells.join('')}</row>`;
  });
  const width = Math.max(...rows.map((cells) => cells.length));
  const sheet = `${XML_HEAD}<worksheet xmlns="${SHEET_NS}"><dimension ref="A1:${columnName(width - 1)}${rows.length}"/><sheetData>${sheetRows.join('')}</sheetData></worksheet>`;
  const shared = `${XML_HEAD}<sst xmlns="${SHEET_NS}" count="${strings.length}" uniqueCount="${strings.length}">${strings
    .map((text) => `<si><t>${escapeXml(text)}</t></si>`)
    .join('')}</sst>`;
  return zipArchive([
    ['[Content_Types].xml', `${XML_HEAD}<Types/>`],
    ['_rels/.rels', `${XML_HEAD}<Relationships xmlns="${RELS}"><Relationship Id="rId1" Type="${OFFICE_RELS}/officeDocument" Target="xl/workbook.xml"/></Relationships>`],
    ['xl/workbook.xml', `${XML_HEAD}<workbook xmlns="${SHEET_NS}" xmlns:r="${OFFICE_RELS}"><sheets><sheet name="Rows" sheetId="1" r:id="rId1"/></sheets></workbook>`],
    ['xl/_rels/workbook.xml.rels', `${XML_HEAD}<Relationships xmlns="${RELS}"><Relationship Id="rId1" Type="${OFFICE_RELS}/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="${OFFICE_RELS}/sharedStrings" Target="sharedStrings.xml"/></Relationships>`],
    ['xl/worksheets/sheet1.xml', sheet],
    ['xl/sharedStrings.xml', shared],
  ]);
}

// An .ods of one table holding `rows`, every cell a string.
export function odsWorkbook(rows) {
  const tableRows = rows.map(
    (cells) => `<table:table-row>${cells.map((text) => `<table:table-cell office:value-type="string"><text:p>${escapeXml(text)}</text:p></table:table-cell>`).join('')}</table:table-row>`,
  );
  const content =
    `${XML_HEAD}<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" ` +
    'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0">' +
    `<office:body><office:spreadsheet><table:table table:name="Rows">${tableRows.join('')}</table:table></office:spreadsheet></office:body></office:document-content>`;
  return zipArchive(
    [
      ['mimetype', 'application/vnd.oasis.opendocument.spreadsheet'],
      ['content.xml', content],
      ['META-INF/manifest.xml', `${XML_HEAD}<manifest/>`],
    ],
    new Set(['mimetype']),
  );
}
