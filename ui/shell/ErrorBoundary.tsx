import { Component, type ErrorInfo, type ReactNode } from 'react';

import { errorText } from '../common/errors';
import { t } from '../i18n';

interface State {
  error: unknown;
  failed: boolean;
}

// Replaces the whole page when rendering fails anywhere below it, so the
// user sees what broke and can reload instead of a blank window.
export class ErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { error: null, failed: false };

  static getDerivedStateFromError(error: unknown): State {
    return { error, failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error('Corvane render error', error, info.componentStack);
  }

  render(): ReactNode {
    if (!this.state.failed) {
      return this.props.children;
    }
    return (
      <main className="core-fatal-error">
        <p className="core-eyebrow">Corvane</p>
        <h1>{t('This view could not be displayed')}</h1>
        <p className="core-fatal-error-message">{errorText(this.state.error)}</p>
        <button type="button" className="core-button core-button-primary" onClick={() => window.location.reload()}>
          {t('Reload')}
        </button>
      </main>
    );
  }
}
