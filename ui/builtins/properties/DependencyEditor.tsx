// A dependencies value: one row per object this one waits for, with its
// schedule rule, and a picker offering the objects that may be added.
import { ValuePicker } from '../../common/value_picker/ValuePicker';
import { DEPENDENCY_KINDS, DEPENDENCY_LABELS, type Candidate, type Dependency, type DependencyKind } from './fields';
import { Select } from '../../shell/components/Select';

export interface DependencyEditorProps {
  entries: readonly Dependency[];
  // The objects that may be added (already filtered).
  offered: readonly Candidate[];
  // Titles of the listed objects, by id.
  titles: ReadonlyMap<string, string>;
  onChange(entries: Dependency[]): void;
  t(text: string, values?: Record<string, unknown>): string;
  disabled?: boolean;
}

export function DependencyEditor({ entries, offered, titles, onChange, t, disabled }: DependencyEditorProps) {
  const setKind = (on: string, kind: DependencyKind) => onChange(entries.map((entry) => (entry.on === on ? { on, kind } : entry)));
  return (
    <div className="core-dependency-editor" role="group" aria-label={t('Dependencies')}>
      {entries.length === 0 ? (
        <p className="core-prop-hint">{t('No dependencies. This item can start any time.')}</p>
      ) : (
        <ul className="core-dependency-list">
          {entries.map((entry) => (
            <li key={entry.on}>
              <span className="core-dependency-title">{titles.get(entry.on) || entry.on}</span>
              <Select
                ariaLabel={t('Schedule rule')}
                value={entry.kind}
                disabled={disabled}
                options={DEPENDENCY_KINDS.map((kind) => ({ value: kind, label: t(DEPENDENCY_LABELS[kind]) }))}
                onChange={(kind) => setKind(entry.on, kind as DependencyKind)}
              />
              <button
                type="button"
                aria-label={t('Remove dependency')}
                title={t('Remove dependency')}
                disabled={disabled}
                onClick={() => onChange(entries.filter((other) => other.on !== entry.on))}
              >
                ×
              </button>
            </li>
          ))}
        </ul>
      )}
      <ValuePicker
        value=""
        freeText={false}
        options={offered.map((candidate) => ({ value: candidate.id, label: candidate.title || candidate.id }))}
        placeholder={t('Add a dependency…')}
        ariaLabel={t('Add a dependency…')}
        disabled={disabled}
        onChange={(on) => {
          if (on !== '' && !entries.some((entry) => entry.on === on)) {
            onChange([...entries, { on, kind: 'finish-start' }]);
          }
        }}
      />
    </div>
  );
}
