import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';

import { installTestGlobal } from './bridge/automation';
import { helpPagesForKnowledge } from './help/pages';
import { ErrorBoundary } from './shell/ErrorBoundary';
import { pagePluginHost } from './shell/plugin_host';
import { Shell } from './shell/Shell';

installTestGlobal(window as unknown as Record<string, unknown>);
// The built-ins are applied and then the installed plugins load while the
// page renders; the shell waits for the same load before "app.ready" and
// shows the errors of both.
// Plugins reading the help knowledge find the manual's pages from the start.
pagePluginHost().setHelpPages(helpPagesForKnowledge);
pagePluginHost().loadUserPlugins().catch(() => undefined);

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
