// The finance workbook: one sheet of inline strings in a stored ZIP
// package. Text that XML cannot hold (control characters, unpaired
// surrogates) is written with the workbook format's `_xHHHH_` escape, and a
// literal "_x" plus four hex digits has its underscore escaped, so every
// cell reads back as written. No DOM here.
import { zipStored } from './zip';

export const XLSX_MIME = 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet';
export const SHEET_NAME = 'Finance';
const SHEET_NAME_LIMIT = 31;
const XML_DECLARATION = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n';
const MAIN_NS = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main';
const RELATIONSHIPS_NS = 'http://schemas.openxmlformats.org/package/2006/relationships';
const OFFICE_RELATIONSHIPS = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';

export const PACKAGE_PARTS = ['[Content_Types].xml', '_rels/.rels', 'xl/workbook.xml', 'xl/_rels/workbook.xml.rels', 'xl/worksheets/sheet1.xml'] as const;

function escapeXml(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

function hexEscape(code: number): string {
  return `_x${code.toString(16).toUpperCase().padStart(4, '0')}_`;
}

// Characters XML 1.0 refuses (C0 controls but tab, LF and CR; U+FFFE,
// U+FFFF) and unpaired surrogates, plus the underscore of a literal
// "_xHHHH".
const UNWRITABLE = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]|[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]|_(?=x[0-9A-Fa-f]{4})/g;

// A cell's text as element content.
export function cellXml(text: string): string {
  return escapeXml(text.replace(UNWRITABLE, (match) => hexEscape(match.charCodeAt(0))));
}

export function columnName(index: number): string {
  let name = '';
  for (let rest = index + 1; rest > 0; rest = Math.floor((rest - 1) / 26)) {
    name = String.fromCharCode(65 + ((rest - 1) % 26)) + name;
  }
  return name;
}

function sheetXml(rows: readonly (readonly string[])[]): string {
  const body = rows
    .map((cells, rowIndex) => {
      const reference = rowIndex + 1;
      const row = cells.map((cell, column) => `<c r="${columnName(column)}${reference}" t="inlineStr"><is><t xml:space="preserve">${cellXml(cell)}</t></is></c>`).join('');
      return `<row r="${reference}">${row}</row>`;
    })
    .join('');
  return `${XML_DECLARATION}<worksheet xmlns="${MAIN_NS}"><sheetData>${body}</sheetData></worksheet>`;
}

function partTexts(sheetName: string, rows: readonly (readonly string[])[]): string[] {
  const name = escapeXml(Array.from(sheetName).slice(0, SHEET_NAME_LIMIT).join(''));
  return [
    `${XML_DECLARATION}<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">` +
      '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>' +
      '<Default Extension="xml" ContentType="application/xml"/>' +
      '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>' +
      '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>' +
      '</Types>',
    `${XML_DECLARATION}<Relationships xmlns="${RELATIONSHIPS_NS}"><Relationship Id="rId1" Type="${OFFICE_RELATIONSHIPS}/officeDocument" Target="xl/workbook.xml"/></Relationships>`,
    `${XML_DECLARATION}<workbook xmlns="${MAIN_NS}" xmlns:r="${OFFICE_RELATIONSHIPS}"><sheets><sheet name="${name}" sheetId="1" r:id="rId1"/></sheets></workbook>`,
    `${XML_DECLARATION}<Relationships xmlns="${RELATIONSHIPS_NS}"><Relationship Id="rId1" Type="${OFFICE_RELATIONSHIPS}/worksheet" Target="worksheets/sheet1.xml"/></Relationships>`,
    sheetXml(rows),
  ];
}

// The workbook bytes of `rows` (the first row is the header) in one sheet.
export function financeWorkbook(rows: readonly (readonly string[])[], sheetName: string = SHEET_NAME): Uint8Array {
  const encoder = new TextEncoder();
  const texts = partTexts(sheetName, rows);
  return zipStored(PACKAGE_PARTS.map((name, index) => ({ name, data: encoder.encode(texts[index]) })));
}
