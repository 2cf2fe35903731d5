import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';

import { installTestGlobal } from './bridge/automation';
import { App } from './shell/App';
import './shell/app.css';

installTestGlobal(window as unknown as Record<string, unknown>);

const root = document.getElementById('root');
if (root !== null) {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
