import { useT } from '../../i18n';
import type { MarketEntry } from '../../plugins/market/market';
import { ConfirmDialog } from '../recovery/ConfirmDialog';

const RUNS_CODE = 'Once installed it runs with full access to your notes and the internet, like any plugin.';

// The question before a market install or update: Cancel has the focus and
// the backdrop cancels.
export function InstallConfirm({ entry, onConfirm, onCancel }: { entry: MarketEntry; onConfirm: () => void; onCancel: () => void }) {
  const t = useT();
  return (
    <ConfirmDialog
      title={t('Install {name} {version}?', { name: entry.name, version: entry.release?.version ?? '' })}
      body={
        entry.official
          ? t(`Official plugin by the Corvane developer. ${RUNS_CODE}`)
          : t(`Published by {author}. It is not reviewed or verified by Corvane for this version. ${RUNS_CODE}`, { author: entry.author })
      }
      confirmLabel={t('Install')}
      busy={false}
      focusCancel
      onConfirm={onConfirm}
      onCancel={onCancel}
    />
  );
}

