import { useEffect, useRef, useState } from 'react';

import { useT } from '../../i18n';

export const SAVED_VISIBLE_MS = 1600;

// "Saving…", "Saving shortly…" or "Saved"; visible while dirty or saving and
// for a moment after a save ended.
export function SaveStatus({ dirty, saving }: { dirty: boolean; saving: boolean }) {
  const t = useT();
  const [justSaved, setJustSaved] = useState(false);
  const wasSaving = useRef(saving);
  useEffect(() => {
    if (wasSaving.current && !saving) {
      setJustSaved(true);
      const timer = setTimeout(() => setJustSaved(false), SAVED_VISIBLE_MS);
      wasSaving.current = saving;
      return () => clearTimeout(timer);
    }
    wasSaving.current = saving;
    return undefined;
  }, [saving]);
  const busy = dirty || saving;
  if (!busy && !justSaved) {
    return null;
  }
  const text = saving ? t('Saving…') : dirty ? t('Saving shortly…') : t('Saved');
  return (
    <span className={`core-dirty${busy ? '' : ' is-saved'}`} role="status">
      {text}
    </span>
  );
}
