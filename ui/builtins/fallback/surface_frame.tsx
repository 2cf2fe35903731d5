// Pieces every fallback surface shares: the narrow view of the plugin
// context they use, the redraw on a change of language, and the one
// operation at a time with its error and success lines.
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';

import { PREFERENCES_EVENT } from '../../i18n';
import type { PluginContext as ApiContext } from '../../plugins/corvane-plugin-api';
import type { PluginContext as HostContext } from '../../plugins/types';
import type { FallbackData } from './operations';

export type SurfaceContext = ApiContext | HostContext;

// What the surfaces reach through the context.
export interface SurfaceApi {
  data: FallbackData;
  i18n: { t(text: string, values?: Record<string, unknown>): string };
  ui: { openObject(objectId: string): unknown };
}

export function surfaceApi(context: SurfaceContext): SurfaceApi {
  return context as unknown as SurfaceApi;
}

// Redraws the caller whenever the interface language or its packs change;
// answers a number that changes with them, for memoised parts to redraw too.
export function usePreferencesRedraw(): number {
  const [tick, setTick] = useState(0);
  useEffect(() => {
    const redraw = () => setTick((current) => current + 1);
    window.addEventListener(PREFERENCES_EVENT, redraw);
    return () => window.removeEventListener(PREFERENCES_EVENT, redraw);
  }, []);
  return tick;
}

export interface Operation {
  busy: boolean;
  error: string;
  success: string;
  // Runs `work` unless one runs already; its answer (a translated text or
  // nothing) becomes the success line, a thrown error the error line.
  run(work: () => Promise<string | undefined>): Promise<void>;
  // As `run` for work that is done at once: the buttons stay on, and the
  // lines change only when their text does.
  runNow(work: () => string | undefined): void;
  fail(message: string): void;
}

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export function useOperation(): Operation {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [success, setSuccess] = useState('');
  const running = useRef(false);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  const run = useCallback(async (work: () => Promise<string | undefined>) => {
    if (running.current) {
      return;
    }
    running.current = true;
    setBusy(true);
    setError('');
    setSuccess('');
    try {
      const done = await work();
      if (mounted.current) {
        setSuccess(done ?? '');
      }
    } catch (cause) {
      if (mounted.current) {
        setError(messageOf(cause));
      }
    } finally {
      running.current = false;
      if (mounted.current) {
        setBusy(false);
      }
    }
  }, []);
  const runNow = useCallback((work: () => string | undefined) => {
    if (running.current) {
      return;
    }
    let done: string | undefined;
    try {
      done = work();
    } catch (cause) {
      setSuccess('');
      setError(messageOf(cause));
      return;
    }
    setError('');
    setSuccess(done ?? '');
  }, []);
  const fail = useCallback((message: string) => {
    setSuccess('');
    setError(message);
  }, []);
  return { busy, error, success, run, runNow, fail };
}

export function SurfaceFrame(props: { pluginId: string; intro: string | null; operation: Operation; children: ReactNode }) {
  const { pluginId, intro, operation, children } = props;
  return (
    <article className="builtin-surface" data-plugin-surface={pluginId}>
      {intro === null ? null : <p className="builtin-surface-intro">{intro}</p>}
      {children}
      <p className="builtin-surface-error" role="alert">
        {operation.error}
      </p>
      <p className="builtin-surface-success" role="status">
        {operation.success}
      </p>
    </article>
  );
}
