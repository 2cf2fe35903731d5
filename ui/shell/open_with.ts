// Markdown files handed to the program by the operating system (a double
// click, a second launch): the back end queues them, says so with
// `markdown-open-pending`, and the page drains the queue and opens each note.
import { drainMarkdownOpens, reimportMarkdownOpen, type MarkdownOpen, type StoredObject } from '../bridge/core';
import { onMarkdownOpenPending } from '../bridge/platform';
import { t } from '../i18n';

type FailedEntry = Extract<MarkdownOpen, { status: 'failed' }>;

export interface OpenWithHost {
  // Puts the note first in the object lists, opens it and shows the notes section.
  open(note: StoredObject): void;
  notice(text: string, action: { label: string; run: () => void }): void;
  alert(text: string): void;
  // True once the page is going away: failures are no longer shown then.
  leaving(): boolean;
}

export interface OpenWith {
  // Settles when the first drain (after subscribing) has finished or failed.
  readonly firstDrain: Promise<void>;
  // Whether some drain opened a note (so the start-up favourite keeps out).
  opened(): boolean;
  stop(): void;
}

export function failureText(entry: FailedEntry): string {
  const name = entry.name;
  switch (entry.reason) {
    case 'too_large':
      return t('Markdown file "{name}" exceeds the 5 MB limit.', { name });
    case 'invalid_utf8':
      return t('Markdown file "{name}" must be encoded as UTF-8.', { name });
    default:
      return t('Could not open Markdown file "{name}".', { name });
  }
}

export function startOpenWith(host: OpenWithHost): OpenWith {
  let openedNote = false;
  let stopped = false;
  let unlisten: (() => unknown) | null = null;
  // Drains run one after the other so that entries open in queue order.
  let chain: Promise<void> = Promise.resolve();

  const failed = () => {
    if (!stopped && !host.leaving()) {
      host.alert(t('Could not open Markdown files.'));
    }
  };

  const openEntry = (note: StoredObject, source: string, token: string | null) => {
    openedNote = true;
    if (token !== null) {
      const text =
        source === 'changed' ? t('This Markdown file changed since it was imported.') : t('This Markdown file was imported earlier.');
      host.notice(text, {
        label: t('Import again'),
        run: () => {
          reimportMarkdownOpen(token).then(
            (again) => openEntry(again, 'no_notice', null),
            () => host.alert(t('Could not import Markdown again.')),
          );
        },
      });
    }
    host.open(note);
  };

  const drain = async () => {
    if (stopped) {
      return;
    }
    let entries: MarkdownOpen[];
    try {
      entries = await drainMarkdownOpens();
    } catch {
      failed();
      return;
    }
    for (const entry of entries) {
      if (stopped) {
        return;
      }
      if (entry.status === 'failed') {
        host.alert(failureText(entry));
      } else {
        openEntry(entry.note, entry.source, entry.reimport_token);
      }
    }
  };
  const queueDrain = () => {
    chain = chain.then(drain);
    return chain;
  };

  const firstDrain = onMarkdownOpenPending(() => void queueDrain()).then(
    (off) => {
      if (stopped) {
        void off();
        return;
      }
      unlisten = off;
      return queueDrain();
    },
    failed,
  );

  return {
    firstDrain,
    opened: () => openedNote,
    stop() {
      stopped = true;
      void unlisten?.();
      unlisten = null;
    },
  };
}
