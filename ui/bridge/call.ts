// The one function through which the core API (core.ts and its data interface)
// reaches the back end.
import { invoke, type AnswerReader } from './index';

// Calls `cmd` with `args`, leaving out every key whose value is undefined, so
// an optional argument the caller did not supply is absent rather than null.
// `read` reads the answer's text in place of a plain parse.
export function callCore<T>(cmd: string, args: Record<string, unknown> = {}, read?: AnswerReader<T>): Promise<T> {
  const sent: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(args)) {
    if (value !== undefined) {
      sent[key] = value;
    }
  }
  return invoke<T>(cmd, sent, read);
}
