// Sanitising theme style sheets in a worker, with the page's own thread as
// the fallback. Either way the output is that of `sanitiseStylesheet`; the
// worker only frees the page meanwhile, so the answers of the asset reads a
// sheet starts are handled while the rest of it is still being read.
import { sanitiseStylesheet, type AssetListener, type SanitiseResult } from './sanitiser';
import type { SanitiseReply, SanitiseRequest } from './sanitise_protocol';

// Sanitises one sheet, telling each asset once, as soon as it is numbered.
export type SheetSanitiser = (css: string, onAsset: AssetListener) => Promise<SanitiseResult>;

export const inPageSanitiser: SheetSanitiser = async (css, onAsset) => sanitiseStylesheet(css, onAsset);

// What the client uses of a worker.
export interface SanitiseWorker {
  postMessage(message: SanitiseRequest): void;
  addEventListener(type: 'message', listener: (event: MessageEvent<SanitiseReply>) => void): void;
  addEventListener(type: 'error' | 'messageerror', listener: () => void): void;
  terminate(): void;
}

interface Request {
  css: string;
  onAsset: AssetListener;
  // Asset numbers already told: a sheet the page takes over is not told them again.
  told: Set<number>;
  resolve(result: SanitiseResult): void;
  reject(error: unknown): void;
}

function tell(request: Request, path: string, index: number): void {
  if (!request.told.has(index)) {
    request.told.add(index);
    request.onAsset(path, index);
  }
}

function sanitiseInPage(request: Request): void {
  try {
    request.resolve(sanitiseStylesheet(request.css, (path, index) => tell(request, path, index)));
  } catch (error) {
    request.reject(error);
  }
}

// A sanitiser that runs in one worker, made by `makeWorker` on first use and
// kept. When no worker can be made, or the worker fails, this sheet and every
// later one (those the worker was still on included) are sanitised on the
// page's thread.
export function workerSanitiser(makeWorker: () => SanitiseWorker): SheetSanitiser {
  let worker: SanitiseWorker | null = null;
  let broken = false;
  let nextId = 1;
  const pending = new Map<number, Request>();

  const fallBack = () => {
    broken = true;
    worker?.terminate();
    worker = null;
    const waiting = [...pending.values()];
    pending.clear();
    waiting.forEach(sanitiseInPage);
  };

  const answer = (reply: SanitiseReply) => {
    const request = pending.get(reply.id);
    if (request === undefined) {
      return;
    }
    if ('result' in reply) {
      pending.delete(reply.id);
      request.resolve(reply.result);
      return;
    }
    try {
      tell(request, reply.asset.path, reply.asset.index);
    } catch (error) {
      pending.delete(reply.id);
      request.reject(error);
    }
  };

  const running = (): SanitiseWorker | null => {
    if (worker === null && !broken) {
      try {
        const made = makeWorker();
        made.addEventListener('message', (event) => answer(event.data));
        made.addEventListener('error', fallBack);
        made.addEventListener('messageerror', fallBack);
        worker = made;
      } catch {
        broken = true;
      }
    }
    return worker;
  };

  return (css, onAsset) =>
    new Promise<SanitiseResult>((resolve, reject) => {
      const request: Request = { css, onAsset, told: new Set(), resolve, reject };
      const target = running();
      if (target === null) {
        sanitiseInPage(request);
        return;
      }
      const id = nextId;
      nextId += 1;
      pending.set(id, request);
      try {
        target.postMessage({ id, css });
      } catch {
        fallBack();
      }
    });
}

// The page's sanitiser: in a worker where the page can make one.
export function pageSheetSanitiser(): SheetSanitiser {
  if (typeof Worker === 'undefined') {
    return inPageSanitiser;
  }
  return workerSanitiser(
    () => new Worker(new URL('./sanitise_worker.ts', import.meta.url), { type: 'module', name: 'theme-sanitiser' }) as unknown as SanitiseWorker,
  );
}
