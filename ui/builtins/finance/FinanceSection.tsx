// The finance row of the shared surface: reinstalls the finance type schemas.
import type { TypesData } from '../work-models/install';
import { ReinstallSection, type SectionProps } from '../work-models/WorkModelsSection';
import { installFinanceModels } from './models';

export const FINANCE_INTRODUCTION =
  "Activates the financial entry, time entry and vendor types. Entries and totals live in each project's Finance tab, not here.";

export function FinanceSection(props: SectionProps) {
  const t = props.api.i18n.t;
  const install = async (data: TypesData) =>
    t('Finance models ready: {types}.', { types: (await installFinanceModels(data)).types.join(', ') });
  return <ReinstallSection {...props} install={install} />;
}
