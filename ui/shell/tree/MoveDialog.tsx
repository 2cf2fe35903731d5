import { useEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type ReactNode } from 'react';
import { createPortal } from 'react-dom';

import type { StoredObject } from '../../bridge/core';
import { useInterfaceLanguage, useT } from '../../i18n';
import type { TypeRules } from '../objects';
import { filterCandidates, moveCandidates, type CandidateGroup } from './move_candidates';

export interface MoveDialogProps {
  object: StoredObject;
  objects: readonly StoredObject[];
  rules: TypeRules;
  // null: the top level.
  onPick(destinationId: string | null): void;
  onClose(): void;
}

const GROUP_HEADINGS: Readonly<Record<Exclude<CandidateGroup, 'top'>, string>> = {
  projects: 'Projects',
  folders: 'Folders',
  other: 'Other destinations',
};

const OPTION_ID = 'core-move-option-';

// The destination picker: a filter field over the containers the object may
// go into, grouped, with the highlight moved by the arrow keys.
export function MoveDialog({ object, objects, rules, onPick, onClose }: MoveDialogProps) {
  const t = useT();
  const { language } = useInterfaceLanguage();
  const [filter, setFilter] = useState('');
  const [active, setActive] = useState(0);
  const panel = useRef<HTMLDivElement>(null);
  const field = useRef<HTMLInputElement>(null);
  const results = useRef<HTMLUListElement>(null);
  const close = useRef(onClose);
  close.current = onClose;

  const candidates = useMemo(
    () => moveCandidates(object, objects, rules, language, { untitled: t('Untitled note'), topLevel: t('Top level') }),
    [object, objects, rules, language, t],
  );
  const shown = useMemo(() => filterCandidates(candidates, filter), [candidates, filter]);
  const at = Math.min(active, shown.length - 1);

  useEffect(() => {
    field.current?.focus();
    const press = (event: PointerEvent) => {
      if (!(event.target instanceof Node) || !panel.current?.contains(event.target)) {
        close.current();
      }
    };
    // Escape closes wherever the focus went meanwhile.
    const key = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        event.preventDefault();
        close.current();
      }
    };
    document.addEventListener('pointerdown', press, true);
    document.addEventListener('keydown', key);
    return () => {
      document.removeEventListener('pointerdown', press, true);
      document.removeEventListener('keydown', key);
    };
  }, []);

  useEffect(() => {
    results.current?.querySelector('.is-active')?.scrollIntoView?.({ block: 'nearest' });
  }, [at, shown]);

  const onKeyDown = (event: ReactKeyboardEvent<HTMLInputElement>) => {
    const count = shown.length;
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      if (count > 0) {
        setActive(((at < 0 ? 0 : at) + (event.key === 'ArrowDown' ? 1 : count - 1)) % count);
      }
    } else if (event.key === 'Enter') {
      event.preventDefault();
      if (at >= 0) {
        onPick(shown[at].id);
      }
    }
  };

  const items: ReactNode[] = [];
  shown.forEach((candidate, i) => {
    if (candidate.group !== 'top' && (i === 0 || shown[i - 1].group !== candidate.group)) {
      items.push(
        <li key={`heading-${candidate.group}`} className="core-move-heading" role="presentation">
          {t(GROUP_HEADINGS[candidate.group])}
        </li>,
      );
    }
    items.push(
      <li
        key={candidate.id ?? ''}
        id={`${OPTION_ID}${i}`}
        className={`core-move-option${i === at ? ' is-active' : ''}`}
        role="option"
        aria-selected={i === at}
        onMouseDown={(event) => event.preventDefault()}
        onMouseMove={() => i !== at && setActive(i)}
        onClick={() => onPick(candidate.id)}
      >
        <span className="core-move-option-title">{candidate.title}</span>
        {candidate.path !== '' && <span className="core-move-option-path">{candidate.path}</span>}
      </li>,
    );
  });

  return createPortal(
    <div ref={panel} className="core-create-menu core-move-menu" role="dialog" aria-label={t('Move to…')}>
      <div className="core-move-subject">{object.title.trim() === '' ? t('Untitled note') : object.title}</div>
      <input
        ref={field}
        className="core-move-filter"
        role="combobox"
        aria-expanded={shown.length > 0}
        aria-controls="core-move-results"
        aria-autocomplete="list"
        aria-activedescendant={at >= 0 ? `${OPTION_ID}${at}` : undefined}
        placeholder={t('Find a destination')}
        value={filter}
        onChange={(event) => {
          setFilter(event.currentTarget.value);
          setActive(0);
        }}
        onKeyDown={onKeyDown}
      />
      <ul ref={results} id="core-move-results" className="core-move-results" role="listbox" aria-label={t('Move to…')}>
        {items}
      </ul>
      {shown.length === 0 && (
        <p className="core-menu-empty">{filter.trim() === '' ? t('Nothing to move it into yet. Create a folder first.') : t('No matches')}</p>
      )}
    </div>,
    document.body,
  );
}
