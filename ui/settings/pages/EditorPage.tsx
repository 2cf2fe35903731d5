// Editor: whether backlinks and document stats show below the note.
import { useState } from 'react';

import { useT } from '../../i18n';
import { Switch } from '../../shell/components';
import { readStatsShown, writeStatsShown } from '../../shell/prefs';
import { SettingsRow } from '../parts';
import { SectionPage } from '../SectionHeading';

export function EditorPage() {
  const t = useT();
  const [shown, setShown] = useState(() => readStatsShown());
  return (
    <SectionPage heading={{ eyebrow: 'Editor', title: 'Writing', description: 'How notes behave while you write.', icon: 'editor' }}>
      <SettingsRow title="Backlinks and document stats" description="Show backlinks, words and characters below the note.">
        <Switch
          ariaLabel={t('Backlinks and document stats')}
          checked={shown}
          onChange={(on) => {
            writeStatsShown(on);
            setShown(on);
          }}
        />
      </SettingsRow>
    </SectionPage>
  );
}
