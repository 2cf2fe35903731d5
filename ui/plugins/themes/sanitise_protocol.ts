// The messages between the page and the sanitiser worker, and the worker's
// side of them (kept here, outside the worker's entry, so it runs in tests).
import { sanitiseStylesheet, type SanitiseResult } from './sanitiser';

export interface SanitiseRequest {
  id: number;
  css: string;
}

export type SanitiseReply = { id: number; asset: { path: string; index: number } } | { id: number; result: SanitiseResult };

// Sanitises one sheet, telling each asset as soon as it is numbered.
export function answerSanitiseRequest(request: SanitiseRequest, reply: (message: SanitiseReply) => void): void {
  const result = sanitiseStylesheet(request.css, (path, index) => reply({ id: request.id, asset: { path, index } }));
  reply({ id: request.id, result });
}
