import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';

import { installTestGlobal } from './bridge/automation';
import { ErrorBoundary } from './shell/ErrorBoundary';
import { Shell } from './shell/Shell';

installTestGlobal(window as unknown as Record<string, unknown>);

const root = document.getElementById('root');
if (root !== null) {
  createRoot(root).render(
    <StrictMode>
      <ErrorBoundary>
        <Shell />
      </ErrorBoundary>
    </StrictMode>,
  );
}
