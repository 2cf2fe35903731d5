// The manuscript as a Word document in standard manuscript format. The DOCX
// writer is loaded here, only when exporting.
import type { Compiled } from './compile';
import { SEPARATOR } from './compile';

export const DOCX_MIME = 'application/vnd.openxmlformats-officedocument.wordprocessingml.document';
export const DOCX_FONT = 'Times New Roman';
// Half-points: 12 pt.
export const DOCX_SIZE = 24;
// Twentieths of a line: double spacing.
export const DOCX_LINE = 480;
// Twentieths of a point: half an inch.
export const DOCX_INDENT = 720;

// The document as Base64 text.
export async function manuscriptDocx(title: string, compiled: Compiled, notesHeading: string): Promise<string> {
  const { AlignmentType, Document, HeadingLevel, Packer, Paragraph } = await import('docx');
  const headings = [HeadingLevel.HEADING_1, HeadingLevel.HEADING_2, HeadingLevel.HEADING_3] as const;
  const children = [new Paragraph({ text: title, heading: HeadingLevel.TITLE })];
  for (const item of compiled.items) {
    if (item.kind === 'heading') {
      children.push(new Paragraph({ text: item.title, heading: headings[item.level - 1] }));
    } else if (item.kind === 'separator') {
      children.push(new Paragraph({ text: SEPARATOR, alignment: AlignmentType.CENTER }));
    } else {
      children.push(new Paragraph({ text: item.line, indent: { firstLine: DOCX_INDENT } }));
    }
  }
  if (compiled.notes.length > 0) {
    children.push(new Paragraph({ text: notesHeading, heading: HeadingLevel.HEADING_2 }));
    for (const note of compiled.notes) {
      children.push(new Paragraph({ text: note }));
    }
  }
  const document = new Document({
    title,
    styles: {
      default: {
        document: {
          run: { font: DOCX_FONT, size: DOCX_SIZE },
          paragraph: { spacing: { line: DOCX_LINE } },
        },
      },
    },
    sections: [{ children }],
  });
  return Packer.toBase64String(document);
}
