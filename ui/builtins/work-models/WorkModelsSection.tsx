// The work-models row of the shared surface: reinstalls the type schemas.
import type { Operation, SurfaceApi } from '../fallback/surface_frame';
import { installWorkModels } from './commands';
import type { TypesData } from './install';

export const WORK_MODELS_INTRODUCTION =
  'Activates the task, issue, project, milestone, cycle and release types, editable from any project view. Records are created and managed in the workspace, not here.';

export function WorkModelsSection(props: { api: SurfaceApi; operation: Operation; onInstalled?: () => void }) {
  const { api, operation, onInstalled } = props;
  const t = api.i18n.t;
  const reinstall = () =>
    operation.run(async () => {
      const answer = await installWorkModels(api.data as unknown as TypesData);
      onInstalled?.();
      return t('{count} work models ready.', { count: answer.modelCount });
    });
  return (
    <section className="builtin-surface-section">
      <button type="button" disabled={operation.busy} onClick={() => void reinstall()}>
        {t('Reinstall type schemas')}
      </button>
    </section>
  );
}
