import { describe, expect, it } from 'vitest';

import { connect, NO_SHELL_TEXT } from '../../bridge/transport';

type Answer = { ok: true; value: unknown } | { ok: false; error: string };

// A stand-in for the shell's relay on a plain EventTarget: it takes requests,
// records them and answers through `answer` (synchronously, or later when
// `answer` returns null and the test calls `reply`).
function fakeRelay(answer: (cmd: string, args: unknown) => Answer | null, automation = false, addresses?: unknown) {
  const doc = new EventTarget();
  const seen: { id: number; cmd: string; args: unknown }[] = [];
  const send = (type: string, detail: unknown) => doc.dispatchEvent(new CustomEvent(type, { detail: JSON.stringify(detail) }));
  doc.addEventListener('corvane-ipc-hello', (e) => {
    e.preventDefault();
    send('corvane-ipc-info', { automation, addresses });
  });
  doc.addEventListener('corvane-ipc-request', (e) => {
    const req = JSON.parse((e as CustomEvent<string>).detail);
    e.preventDefault();
    seen.push(req);
    const a = answer(req.cmd, req.args);
    if (a !== null) {
      queueMicrotask(() => send('corvane-ipc-reply', { id: req.id, ...a }));
    }
  });
  return {
    doc,
    seen,
    reply: (id: number, a: Answer) => send('corvane-ipc-reply', { id, ...a }),
    emit: (detail: unknown) => send('corvane-ipc-event', detail),
  };
}

describe('invoke', () => {
  it('resolves with the value and rejects with the plain error text', async () => {
    const relay = fakeRelay((cmd) =>
      cmd === 'get_object' ? { ok: true, value: { id: 'a' } } : { ok: false, error: `Command ${cmd} not found` },
    );
    const t = connect(relay.doc);
    expect(t.available).toBe(true);
    await expect(t.invoke('get_object', { id: 'a', skip: undefined })).resolves.toEqual({ id: 'a' });
    await expect(t.invoke('nope_nope_x')).rejects.toBe('Command nope_nope_x not found');
    // Undefined keys are left out; a missing argument object is {}.
    expect(relay.seen.map((r) => r.args)).toEqual([{ id: 'a' }, {}]);
  });

  it('matches replies to requests by id, whatever their order', async () => {
    const relay = fakeRelay(() => null);
    const t = connect(relay.doc);
    const first = t.invoke('one');
    const second = t.invoke('two');
    const [a, b] = relay.seen;
    expect(a.id).not.toBe(b.id);
    relay.reply(b.id, { ok: true, value: 2 });
    relay.reply(a.id, { ok: false, error: 'boom' });
    relay.reply(a.id, { ok: true, value: 'late duplicate' });
    await expect(second).resolves.toBe(2);
    await expect(first).rejects.toBe('boom');
  });

  // The relay writes a successful reply around the answer text, unparsed.
  it('reads replies written around the answer text, and fails one that does not parse', async () => {
    const relay = fakeRelay(() => null);
    const t = connect(relay.doc);
    const good = t.invoke('one');
    const bad = t.invoke('two');
    const [a, b] = relay.seen;
    const raw = (detail: string) => relay.doc.dispatchEvent(new CustomEvent('corvane-ipc-reply', { detail }));
    raw(`{"id":${a.id},"ok":true,"value":[{"title":"\\u00e9 \\"x\\""}]}`);
    raw(`{"id":${b.id},"ok":true,"value":[{"title":}`);
    raw('{"id":x,"ok":true,"value":1}');
    await expect(good).resolves.toEqual([{ title: 'é "x"' }]);
    await expect(bad).rejects.toBe('the answer is not readable JSON');
  });

  it('hands the answer text of a call to its own reader, and its errors as errors', async () => {
    const relay = fakeRelay(() => null);
    const t = connect(relay.doc);
    const texts: string[] = [];
    const read = (text: string) => (texts.push(text), JSON.parse(text).length);
    const counted = t.invoke('list', {}, read);
    const refused = t.invoke('list', {}, read);
    const unreadable = t.invoke('list', {}, read);
    const plain = t.invoke('other');
    const [a, b, c, d] = relay.seen;
    const raw = (detail: string) => relay.doc.dispatchEvent(new CustomEvent('corvane-ipc-reply', { detail }));
    raw(`{"id":${a.id},"ok":true,"value":[{"a":"},{\\"x"},{"b":2}]}`);
    relay.reply(b.id, { ok: false, error: 'no list' });
    raw(`{"id":${c.id},"ok":true,"value":[{"a":}`);
    raw(`{"id":${d.id},"ok":true,"value":[1]}`);
    await expect(counted).resolves.toBe(2);
    await expect(refused).rejects.toBe('no list');
    await expect(unreadable).rejects.toBe('the answer is not readable JSON');
    await expect(plain).resolves.toEqual([1]);
    expect(texts[0]).toBe('[{"a":"},{\\"x"},{"b":2}]');
  });

  it('fails every call when no shell relays', async () => {
    const t = connect(new EventTarget());
    expect(t.available).toBe(false);
    expect(t.automation).toBe(false);
    await expect(t.invoke('get_object', { id: 'a' })).rejects.toBe(NO_SHELL_TEXT);
  });

  it('learns the outside addresses from the hello answer; odd members read as empty', () => {
    const addresses = {
      issueTracker: 'https://a.test/new',
      repository: 7,
      languageCatalogue: 'https://u.test/languages/index.json',
      themeCatalogue: 'http://127.0.0.1:9/themes/index.json',
      officialOwner: null,
    };
    expect(connect(fakeRelay(() => null, false, addresses).doc).addresses).toEqual({
      issueTracker: 'https://a.test/new',
      repository: '',
      pluginApiDocs: '',
      languageCatalogue: 'https://u.test/languages/index.json',
      codeHost: '',
      pluginCatalogue: '',
      themeCatalogue: 'http://127.0.0.1:9/themes/index.json',
      officialOwner: '',
    });
    expect(connect(new EventTarget()).addresses.issueTracker).toBe('');
  });

  it('learns automation mode from the hello answer', () => {
    expect(connect(fakeRelay(() => null, true).doc).automation).toBe(true);
    expect(connect(fakeRelay(() => null, false).doc).automation).toBe(false);
  });
});

describe('listen', () => {
  it('subscribes with a handler number, delivers its events and unlistens once', async () => {
    let listenerId = 40;
    const relay = fakeRelay((cmd) => (cmd === 'plugin:event|listen' ? { ok: true, value: ++listenerId } : { ok: true, value: null }));
    const t = connect(relay.doc);
    const heard: unknown[] = [];
    const other: unknown[] = [];
    const stop = await t.listen('markdown-open-pending', (e) => heard.push(e));
    await t.listen('corvane-mcp-writes', (e) => other.push(e.payload));

    const [listenReq] = relay.seen;
    expect(listenReq.cmd).toBe('plugin:event|listen');
    const args = listenReq.args as { event: string; target: unknown; handler: number };
    expect(args.event).toBe('markdown-open-pending');
    expect(args.target).toEqual({ kind: 'Any' });

    relay.emit({ event: 'markdown-open-pending', id: 41, handler: args.handler, payload: null });
    relay.emit({ event: 'unknown', id: 99, handler: 12345, payload: 1 });
    expect(heard).toEqual([{ event: 'markdown-open-pending', id: 41, payload: null }]);
    expect(other).toEqual([]);

    await stop();
    await stop();
    const unlistens = relay.seen.filter((r) => r.cmd === 'plugin:event|unlisten');
    expect(unlistens.map((r) => r.args)).toEqual([{ event: 'markdown-open-pending', eventId: 41 }]);
    relay.emit({ event: 'markdown-open-pending', id: 41, handler: args.handler, payload: 'after' });
    expect(heard).toHaveLength(1);
  });

  it('passes a refused subscription on', async () => {
    const relay = fakeRelay(() => ({ ok: false, error: 'Command plugin:event|listen not allowed by ACL' }));
    await expect(connect(relay.doc).listen('x', () => undefined)).rejects.toBe(
      'Command plugin:event|listen not allowed by ACL',
    );
  });
});
