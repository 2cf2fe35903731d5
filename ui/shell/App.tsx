import { useEffect, useState } from 'react';

import { invoke, shellAvailable } from '../bridge';
import { listObjects, type StoredObject } from '../bridge/core';
import { onWorkspaceChanged } from '../bridge/events';
import { errorText } from '../common/errors';
import { displayTitle, type ObjectSummary } from '../common/objects';

type Load = { state: 'loading' } | { state: 'ready'; objects: ObjectSummary[] } | { state: 'failed'; error: string };

const LIST_LIMIT = 200;

const summary = (o: StoredObject): ObjectSummary => ({
  id: o.id,
  type: o.type,
  title: o.title,
  updated_at: String(o.updated_at),
});

export function App() {
  const [load, setLoad] = useState<Load>({ state: 'loading' });
  const [version, setVersion] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    // The store answers newest change first.
    const reload = () =>
      listObjects(LIST_LIMIT).then(
        (objects) => live && setLoad({ state: 'ready', objects: objects.map(summary) }),
        (error) => live && setLoad({ state: 'failed', error: errorText(error) }),
      );
    void reload();
    invoke<string>('plugin:app|version').then(
      (v) => live && setVersion(v),
      () => undefined,
    );
    // Lists follow every change the page hears of.
    const stopReloading = onWorkspaceChanged(() => void reload());
    return () => {
      live = false;
      stopReloading();
    };
  }, []);

  return (
    <div className="core-app">
      <header className="core-header">
        <img className="core-brand-mark" src="/brand/corvane-icon.svg" alt="" width={28} height={28} />
        <h1 className="core-title">Corvane</h1>
        {version !== null && <span className="core-version">{version}</span>}
      </header>
      <main className="core-main">
        <section className="core-card" aria-labelledby="recent-heading">
          <h2 id="recent-heading">Recent notes</h2>
          {load.state === 'loading' && <p className="core-muted">Loading…</p>}
          {load.state === 'failed' && (
            <p className="core-error" role="alert">
              {load.error}
            </p>
          )}
          {load.state === 'ready' && load.objects.length === 0 && (
            <p className="core-muted">Your workspace is empty.</p>
          )}
          {load.state === 'ready' && load.objects.length > 0 && (
            <ul className="core-list">
              {load.objects.map((object) => (
                <li key={object.id}>
                  <span className="core-list-title">{displayTitle(object)}</span>
                  <span className="core-list-type">{object.type}</span>
                </li>
              ))}
            </ul>
          )}
        </section>
        {!shellAvailable() && <p className="core-muted">Running without the desktop shell.</p>}
      </main>
    </div>
  );
}
