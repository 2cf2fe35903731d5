// The finance row of the shared surface: reinstalls the finance type schemas.
import type { Operation, SurfaceApi } from '../fallback/surface_frame';
import type { TypesData } from '../work-models/install';
import { installFinanceModels } from './models';

export const FINANCE_INTRODUCTION =
  "Activates the financial entry, time entry and vendor types. Entries and totals live in each project's Finance tab, not here.";

export function FinanceSection(props: { api: SurfaceApi; operation: Operation; onInstalled?: () => void }) {
  const { api, operation, onInstalled } = props;
  const t = api.i18n.t;
  const reinstall = () =>
    operation.run(async () => {
      const answer = await installFinanceModels(api.data as unknown as TypesData);
      onInstalled?.();
      return t('Finance models ready: {types}.', { types: answer.types.join(', ') });
    });
  return (
    <section className="builtin-surface-section">
      <button type="button" disabled={operation.busy} onClick={() => void reinstall()}>
        {t('Reinstall type schemas')}
      </button>
    </section>
  );
}
