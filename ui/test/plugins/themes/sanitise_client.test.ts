import { describe, expect, it } from 'vitest';
import { workerSanitiser, type SanitiseWorker } from '../../../plugins/themes/sanitise_client';
import { answerSanitiseRequest, type SanitiseReply, type SanitiseRequest } from '../../../plugins/themes/sanitise_protocol';
import { sanitiseStylesheet } from '../../../plugins/themes/sanitiser';

// A worker that answers as the real one does, a task later; it dies (an
// error event, no more answers) before its reply number `dieAt`.
class FakeWorker implements SanitiseWorker {
  private readonly messageListeners: Array<(event: MessageEvent<SanitiseReply>) => void> = [];
  private readonly errorListeners: Array<() => void> = [];
  private replies = 0;
  terminated = false;

  constructor(private readonly dieAt = Infinity) {}

  postMessage(request: SanitiseRequest): void {
    setTimeout(() => {
      answerSanitiseRequest(request, (reply) => {
        if (this.terminated) {
          return;
        }
        if (this.replies === this.dieAt) {
          this.errorListeners.forEach((listener) => listener());
          return;
        }
        this.replies += 1;
        this.messageListeners.forEach((listener) => listener({ data: reply } as MessageEvent<SanitiseReply>));
      });
    }, 0);
  }

  addEventListener(type: 'message' | 'error' | 'messageerror', listener: never): void {
    if (type === 'message') {
      this.messageListeners.push(listener);
    } else if (type === 'error') {
      this.errorListeners.push(listener);
    }
  }

  terminate(): void {
    this.terminated = true;
  }
}

const SHEETS = [
  ':root { --corvane-background: #123 !important }\n.a { background: url(a.png) } .b { background: url("b.webp"), url(./a.png) }',
  '.c::before { content: "word" }\n@import "x.css";\n.d { background: url(d.gif) }',
];

// Runs the sheets side by side; answers each result and the assets told, as "sheet:index:path".
async function sanitiseAll(sanitise: ReturnType<typeof workerSanitiser>) {
  const told: string[] = [];
  const results = await Promise.all(SHEETS.map((css, sheet) => sanitise(css, (path, index) => told.push(`${sheet}:${index}:${path}`))));
  return { results, told: told.sort() };
}

const expected = {
  results: SHEETS.map((css) => sanitiseStylesheet(css)),
  told: ['0:0:a.png', '0:1:b.webp', '1:0:d.gif'],
};

describe('sanitising in a worker', () => {
  it('answers what the page\'s own sanitiser gives, sheets side by side in one worker', async () => {
    const made: FakeWorker[] = [];
    const sanitise = workerSanitiser(() => {
      made.push(new FakeWorker());
      return made.at(-1) as FakeWorker;
    });
    expect(await sanitiseAll(sanitise)).toEqual(expected);
    expect(await sanitiseAll(sanitise)).toEqual(expected);
    expect(made).toHaveLength(1);
  });

  it.each([
    ['no worker can be made', () => { throw new Error('blocked by the page policy'); }],
    ['the worker dies at once', () => new FakeWorker(0)],
    ['the worker dies after telling an asset', () => new FakeWorker(1)],
  ])('falls back to the page when %s, telling no asset twice', async (_, make) => {
    let made = 0;
    const sanitise = workerSanitiser(() => {
      made += 1;
      return make();
    });
    expect(await sanitiseAll(sanitise)).toEqual(expected);
    expect(await sanitiseAll(sanitise)).toEqual(expected);
    expect(made).toBe(1);
  });
});
