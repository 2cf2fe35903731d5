// The page's side of the shell's IPC relay. The relay lives in a script world
// of its own and talks to the page through CustomEvents on the top document,
// every detail a JSON text:
//
//   corvane-ipc-hello    page → relay, cancelable; the relay cancels it and
//                        answers corvane-ipc-info {automation, addresses} at once
//   corvane-ipc-request  page → relay, cancelable, {id, cmd, args}
//   corvane-ipc-reply    relay → page, {id, ok: true, value} | {id, ok: false, error}
//   corvane-ipc-event    relay → page, {event, id, handler, payload}
//
// This module is the only code that knows these names; everything else calls
// invoke and listen.

export type EventCallback<T = unknown> = (event: { event: string; id: number; payload: T }) => void;
export type Unlisten = () => Promise<void>;

// The outside addresses the back end hands the page (its table of outside
// addresses decides them); each is "" when unknown.
export interface PageAddresses {
  // The project's new-issue page.
  issueTracker: string;
  repository: string;
  pluginApiDocs: string;
  // The language catalogue on the update server.
  languageCatalogue: string;
  // The code host's web domain, for release downloads.
  codeHost: string;
  // The plugin and theme catalogues on the update server, read by the page.
  pluginCatalogue: string;
  themeCatalogue: string;
  // The market's official owner account, lower-cased.
  officialOwner: string;
}

export const NO_ADDRESSES: Readonly<PageAddresses> = {
  issueTracker: '',
  repository: '',
  pluginApiDocs: '',
  languageCatalogue: '',
  codeHost: '',
  pluginCatalogue: '',
  themeCatalogue: '',
  officialOwner: '',
};

// The addresses of an info detail; members that are not texts read as "".
export function readAddresses(value: unknown): PageAddresses {
  const record = value !== null && typeof value === 'object' ? (value as Record<string, unknown>) : {};
  const text = (key: keyof PageAddresses) => (typeof record[key] === 'string' ? (record[key] as string) : '');
  return {
    issueTracker: text('issueTracker'),
    repository: text('repository'),
    pluginApiDocs: text('pluginApiDocs'),
    languageCatalogue: text('languageCatalogue'),
    codeHost: text('codeHost'),
    pluginCatalogue: text('pluginCatalogue'),
    themeCatalogue: text('themeCatalogue'),
    officialOwner: text('officialOwner'),
  };
}

export interface Transport {
  // Whether a shell answered the hello: without one every invoke rejects.
  readonly available: boolean;
  // Whether the program runs under WebDriver (started with --automation).
  readonly automation: boolean;
  // The outside addresses from the shell's info answer (all "" without one).
  readonly addresses: PageAddresses;
  // Calls a back-end or shell command with one argument object. Resolves with
  // the command's JSON answer; rejects with the command's error text. `read`,
  // when given, turns the answer's JSON text into the value in place of a
  // plain parse (a transport without answer texts parses as usual).
  invoke<T = unknown>(cmd: string, args?: Record<string, unknown>, read?: AnswerReader<T>): Promise<T>;
  // Subscribes to a back-end event; resolves with the function that ends the
  // subscription.
  listen<T = unknown>(event: string, callback: EventCallback<T>): Promise<Unlisten>;
}

export const NO_SHELL_TEXT = 'the desktop shell is not available';

// Reads a successful answer's JSON text; throws when the text is not readable.
export type AnswerReader<T> = (text: string) => T;

interface Pending {
  resolve: (value: unknown) => void;
  reject: (reason: string) => void;
  read?: AnswerReader<unknown>;
}

interface Reply {
  id: number;
  ok: boolean;
  value?: unknown;
  error?: string;
}

interface EventDetail {
  event: string;
  id: number;
  handler: number;
  payload: unknown;
}

function parseDetail<T>(event: Event): T | null {
  const detail = (event as CustomEvent<unknown>).detail;
  if (typeof detail !== 'string') {
    return null;
  }
  try {
    return JSON.parse(detail) as T;
  } catch {
    return null;
  }
}

// The relay writes a successful reply around the shell's answer text without
// reading it, so a detail may fail to parse; its request, named at the start,
// then fails instead of waiting for ever.
const REPLY_ID = /^\{"id":(\d+),/;
const UNREADABLE = 'the answer is not readable JSON';

function unreadableReply(event: Event): Reply | null {
  const detail = (event as CustomEvent<unknown>).detail;
  const match = typeof detail === 'string' ? REPLY_ID.exec(detail) : null;
  return match === null ? null : { id: Number(match[1]), ok: false, error: UNREADABLE };
}

// A successful answer as the relay writes it: the answer's text between this
// head and the closing brace.
const ANSWER_HEAD = /^\{"id":(\d+),"ok":true,"value":/;

// The id and answer text of a successful reply, without reading the answer.
function answerText(event: Event): { id: number; text: string } | null {
  const detail = (event as CustomEvent<unknown>).detail;
  const head = typeof detail === 'string' ? ANSWER_HEAD.exec(detail) : null;
  if (head === null || !(detail as string).endsWith('}')) {
    return null;
  }
  return { id: Number(head[1]), text: (detail as string).slice(head[0].length, -1) };
}

// Connects to the relay listening on `doc` (the top document in the page).
export function connect(doc: EventTarget): Transport {
  const pending = new Map<number, Pending>();
  const callbacks = new Map<number, EventCallback>();
  let nextRequest = 1;
  let nextHandler = 1;
  let automation = false;
  let addresses: PageAddresses = { ...NO_ADDRESSES };

  doc.addEventListener('corvane-ipc-info', (e) => {
    const info = parseDetail<{ automation?: unknown; addresses?: unknown }>(e);
    automation = info?.automation === true;
    addresses = readAddresses(info?.addresses);
  });
  doc.addEventListener('corvane-ipc-reply', (e) => {
    const answer = answerText(e);
    const reader = answer === null ? undefined : pending.get(answer.id)?.read;
    if (answer !== null && reader !== undefined) {
      const waiting = pending.get(answer.id)!;
      pending.delete(answer.id);
      let value: unknown;
      try {
        value = reader(answer.text);
      } catch {
        waiting.reject(UNREADABLE);
        return;
      }
      waiting.resolve(value);
      return;
    }
    const reply = parseDetail<Reply>(e) ?? unreadableReply(e);
    if (reply === null || typeof reply.id !== 'number') {
      return;
    }
    const waiting = pending.get(reply.id);
    if (waiting === undefined) {
      return;
    }
    pending.delete(reply.id);
    if (reply.ok) {
      waiting.resolve(reply.value);
    } else {
      waiting.reject(String(reply.error));
    }
  });
  doc.addEventListener('corvane-ipc-event', (e) => {
    const detail = parseDetail<EventDetail>(e);
    if (detail === null) {
      return;
    }
    callbacks.get(detail.handler)?.({ event: detail.event, id: detail.id, payload: detail.payload });
  });

  // The relay answers the hello while it is being dispatched, so by the time
  // dispatchEvent returns the info (if any) has arrived.
  const available = !doc.dispatchEvent(new CustomEvent('corvane-ipc-hello', { cancelable: true }));

  // Keys whose value is undefined are left out, as JSON.stringify does, so an
  // optional argument the caller did not supply is absent rather than null.
  function invoke<T>(cmd: string, args: Record<string, unknown> = {}, read?: AnswerReader<T>): Promise<T> {
    return new Promise<T>((resolve, reject) => {
      const id = nextRequest++;
      pending.set(id, { resolve: resolve as (value: unknown) => void, reject, read });
      const taken = !doc.dispatchEvent(
        new CustomEvent('corvane-ipc-request', { cancelable: true, detail: JSON.stringify({ id, cmd, args }) }),
      );
      if (!taken) {
        pending.delete(id);
        reject(NO_SHELL_TEXT);
      }
    });
  }

  async function listen<T>(event: string, callback: EventCallback<T>): Promise<Unlisten> {
    const handler = nextHandler++;
    callbacks.set(handler, callback as EventCallback);
    let eventId: number;
    try {
      eventId = await invoke<number>('plugin:event|listen', { event, target: { kind: 'Any' }, handler });
    } catch (error) {
      callbacks.delete(handler);
      throw error;
    }
    let done = false;
    return async () => {
      if (done) {
        return;
      }
      done = true;
      callbacks.delete(handler);
      await invoke('plugin:event|unlisten', { event, eventId });
    };
  }

  return {
    available,
    get automation() {
      return automation;
    },
    get addresses() {
      return addresses;
    },
    invoke,
    listen,
  };
}
