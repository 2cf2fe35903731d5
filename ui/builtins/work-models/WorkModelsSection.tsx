// The work-models row of the shared surface: reinstalls the type schemas.
// `ReinstallSection` is the row itself, shared with the other built-ins that
// install types.
import type { Operation, SurfaceApi } from '../fallback/surface_frame';
import { installWorkModels } from './commands';
import type { TypesData } from './install';

export const WORK_MODELS_INTRODUCTION =
  'Activates the task, issue, project, milestone, cycle and release types, editable from any project view. Records are created and managed in the workspace, not here.';

export interface SectionProps {
  api: SurfaceApi;
  operation: Operation;
  onInstalled?: () => void;
}

// A "Reinstall type schemas" button: `install` stores the types and answers
// the status line to show.
export function ReinstallSection(props: SectionProps & { install: (data: TypesData) => Promise<string> }) {
  const { api, operation, onInstalled, install } = props;
  const reinstall = () =>
    operation.run(async () => {
      const status = await install(api.data as unknown as TypesData);
      onInstalled?.();
      return status;
    });
  return (
    <section className="builtin-surface-section">
      <button type="button" disabled={operation.busy} onClick={() => void reinstall()}>
        {api.i18n.t('Reinstall type schemas')}
      </button>
    </section>
  );
}

export function WorkModelsSection(props: SectionProps) {
  const t = props.api.i18n.t;
  const install = async (data: TypesData) => t('{count} work models ready.', { count: (await installWorkModels(data)).modelCount });
  return <ReinstallSection {...props} install={install} />;
}
