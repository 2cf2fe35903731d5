// The updates section's states and what each shows. Pure.
export type UpdateState =
  | { kind: 'idle' }
  | { kind: 'checking' }
  | { kind: 'current' }
  | { kind: 'available'; version: string }
  | { kind: 'installing'; version: string }
  | { kind: 'error' };

export type UpdateEvent =
  | { type: 'check' }
  | { type: 'checked'; version: string | null }
  | { type: 'install' }
  | { type: 'failed' };

export function nextUpdateState(state: UpdateState, event: UpdateEvent): UpdateState {
  switch (event.type) {
    case 'check':
      return { kind: 'checking' };
    case 'checked':
      return event.version === null ? { kind: 'current' } : { kind: 'available', version: event.version };
    case 'install':
      return state.kind === 'available' || state.kind === 'installing' ? { kind: 'installing', version: state.version } : state;
    case 'failed':
      return { kind: 'error' };
  }
}

// The action row's title (English, with its values).
export function updateTitle(state: UpdateState): { text: string; values?: Record<string, string> } {
  switch (state.kind) {
    case 'idle':
      return { text: 'Check for updates' };
    case 'checking':
      return { text: 'Checking for updates…' };
    case 'current':
      return { text: 'Corvane is up to date' };
    case 'available':
      return { text: 'Version {version} is available', values: { version: state.version } };
    case 'installing':
      return { text: 'Downloading and installing…' };
    case 'error':
      return { text: 'Could not check for or install the update' };
  }
}

// The button: "Download and install" with a version, else "Check for
// updates"; disabled while checking or installing.
export function updateButton(state: UpdateState): { text: string; primary: boolean; disabled: boolean } {
  const withVersion = state.kind === 'available' || state.kind === 'installing';
  return {
    text: withVersion ? 'Download and install' : 'Check for updates',
    primary: withVersion,
    disabled: state.kind === 'checking' || state.kind === 'installing',
  };
}
