// "Customize properties": which fields of a type show under "General" and
// which under "Other", in what order, and which are hidden. Fields move by
// dragging; Save hands the arrangement to the panel.
import { useState, type DragEvent } from 'react';

import type { TypeSchema } from '../../common/type_schema';
import { initialArrangement, moveField, toggleHidden, type Arrangement, type SectionName } from './arrangement';
import { fieldLabel } from './fields';

type T = (text: string, values?: Record<string, unknown>) => string;

export interface ArrangementEditorProps {
  typeName: string;
  schema: TypeSchema;
  onSave(arrangement: Arrangement): Promise<void>;
  onCancel(): void;
  t: T;
}

const SECTIONS: readonly { name: SectionName; title: string }[] = [
  { name: 'primary', title: 'General' },
  { name: 'more', title: 'Other' },
];

export function ArrangementEditor({ typeName, schema, onSave, onCancel, t }: ArrangementEditorProps) {
  const [arrangement, setArrangement] = useState<Arrangement>(() => initialArrangement(schema));
  const [dragged, setDragged] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const drop = (section: SectionName, before: string | null) => (event: DragEvent) => {
    event.preventDefault();
    event.stopPropagation();
    const name = dragged ?? event.dataTransfer.getData('text/plain');
    setDragged(null);
    if (name !== '' && name !== before) {
      setArrangement((current) => moveField(current, name, section, before));
    }
  };
  const allowDrop = (event: DragEvent) => event.preventDefault();
  return (
    <div className="core-arrangement-editor">
      <p className="core-prop-hint">{t('Applies to every {type} record. Drag a field between sections to move it.', { type: typeName })}</p>
      {SECTIONS.map((section) => (
        <section key={section.name} className="core-arrangement-section" data-section={section.name} onDragOver={allowDrop} onDrop={drop(section.name, null)}>
          <h4>{t(section.title)}</h4>
          {arrangement[section.name].length === 0 ? (
            <p className="core-arrangement-empty">{t('Drop a field here')}</p>
          ) : (
            <ul>
              {arrangement[section.name].map((name) => (
                <li
                  key={name}
                  data-field={name}
                  draggable
                  className={dragged === name ? 'is-dragged' : undefined}
                  onDragStart={(event) => {
                    event.dataTransfer.setData('text/plain', name);
                    setDragged(name);
                  }}
                  onDragEnd={() => setDragged(null)}
                  onDragOver={allowDrop}
                  onDrop={drop(section.name, name)}
                >
                  <span className="core-arrangement-grip" title={t('Drag to reorder')} aria-label={t('Drag to reorder')}>
                    ⠿
                  </span>
                  <label>
                    <input
                      type="checkbox"
                      checked={!arrangement.hidden.includes(name)}
                      onChange={(event) => setArrangement((current) => toggleHidden(current, name, event.target.checked))}
                    />
                    {t(fieldLabel(name))}
                  </label>
                </li>
              ))}
            </ul>
          )}
        </section>
      ))}
      <div className="core-arrangement-actions">
        <button
          type="button"
          className="nb-button"
          disabled={saving}
          onClick={() => {
            setSaving(true);
            void onSave(arrangement).finally(() => setSaving(false));
          }}
        >
          {t('Save')}
        </button>
        <button type="button" className="nb-button" onClick={onCancel}>
          {t('Cancel')}
        </button>
      </div>
    </div>
  );
}
