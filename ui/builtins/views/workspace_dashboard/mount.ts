// The "workspace-dashboard" view's mount: the dashboard's code and styles
// load on its first show; until they have, disposing the handle stops it.
import { errorText } from '../../../common/errors';
import type { DashboardContext, DashboardHandle, OpenObject } from './dashboard';

export const WORKSPACE_DASHBOARD_VIEW = 'workspace-dashboard';

function text(value: unknown): string | undefined {
  return typeof value === 'string' && value !== '' ? value : undefined;
}

export function mountDashboardView(mountContext: Record<string, unknown>): DashboardHandle {
  const container = mountContext.container as HTMLElement;
  const context = mountContext.plugin as DashboardContext;
  const spaceId = text(mountContext.containerId) ?? text(mountContext.objectId);
  const open = mountContext.openObject as OpenObject;
  let mounted: DashboardHandle | null = null;
  let disposed = false;
  void import('./dashboard').then(
    ({ mountWorkspaceDashboard }) => {
      if (!disposed) {
        mounted = mountWorkspaceDashboard(container, context, spaceId, open);
      }
    },
    (error: unknown) => {
      if (!disposed) {
        const message = document.createElement('p');
        message.className = 'wd-error';
        message.setAttribute('role', 'alert');
        message.textContent = errorText(error);
        container.replaceChildren(message);
      }
    },
  );
  return {
    dispose() {
      disposed = true;
      mounted?.dispose();
    },
  };
}
