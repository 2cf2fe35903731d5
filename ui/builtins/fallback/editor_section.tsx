// The Editor extensions surface: inspects a code block through the plugin.
import { useState } from 'react';

import { CODE_LANGUAGES, inspectCodeBlock, type Inspection } from './operations';
import type { Operation, SurfaceApi } from './surface_frame';
import { Select } from '../../shell/components/Select';

const FIRST_LANGUAGE = 'typescript';

export function EditorSection(props: { api: SurfaceApi; operation: Operation }) {
  const { api, operation } = props;
  const t = api.i18n.t;
  const [language, setLanguage] = useState<string>(FIRST_LANGUAGE);
  const [source, setSource] = useState('');
  const [inspection, setInspection] = useState<Inspection | null>(null);
  const inspect = () =>
    operation.run(async () => {
      setInspection(inspectCodeBlock({ language, source }));
      return t('Code block inspected by the editor extension plugin.');
    });
  return (
    <section className="builtin-surface-section">
      <label>
        {t('Language')}
        <Select ariaLabel={t('Language')} value={language} options={CODE_LANGUAGES.map((name) => ({ value: name, label: name }))} onChange={setLanguage} />
      </label>
      <label>
        {t('Code block')}
        <textarea value={source} onChange={(event) => setSource(event.target.value)} />
      </label>
      <button type="button" disabled={operation.busy} onClick={() => void inspect()}>
        {t('Inspect code')}
      </button>
      <p className="builtin-surface-result">
        {inspection === null
          ? t('No inspection yet')
          : t('{lines} lines · {characters} characters', { lines: inspection.lines, characters: inspection.characters })}
      </p>
    </section>
  );
}
