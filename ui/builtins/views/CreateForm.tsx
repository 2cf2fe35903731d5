// The create form of the views surface: a title, and behind "More fields"
// the type, status, priority, due date and notes. It stays open after a
// record is added so that several can follow.
import { useEffect, useRef, useState } from 'react';

import { errorText } from '../../common/errors';
import { statusLabel, typeLabel, viewLabel, type Translate } from '../../common/work/labels';
import { canonicalStatus, firstOpenStatus, statusOptions, type WorkType } from '../../common/work/status';
import { DateInput, Select } from '../../shell/components';
import { ErrorLine } from './parts';
import { hasStatusField, type CreatePreset } from './records_model';

export interface CreateFormState {
  kind: 'toolbar' | 'row' | 'column';
  column?: string;
  fields: CreatePreset & { title: string; notes: string };
}

export function CreateForm(props: {
  state: CreateFormState;
  types: readonly WorkType[];
  creatable: readonly string[];
  containerProps: Readonly<Record<string, unknown>> | null;
  priorities: readonly string[];
  t: Translate;
  onChange(state: CreateFormState): void;
  onSubmit(fields: CreateFormState['fields']): Promise<void>;
  onClose(): void;
  closeOnOutside?: boolean;
}) {
  const { state, t } = props;
  const { fields } = state;
  const [more, setMore] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState('');
  const form = useRef<HTMLFormElement>(null);
  const opener = useRef<Element | null>(typeof document === 'undefined' ? null : document.activeElement);
  const set = (patch: Partial<CreateFormState['fields']>) => props.onChange({ ...state, fields: { ...fields, ...patch } });
  const close = () => {
    props.onClose();
    // WebKit does not focus a clicked button; the toolbar's create button is the fallback.
    const back = opener.current instanceof HTMLElement && opener.current !== document.body ? opener.current : document.querySelector<HTMLElement>('.core-views-create');
    back?.focus();
  };
  const title = fields.title;
  const onClose = props.onClose;
  useEffect(() => {
    if (props.closeOnOutside !== true) {
      return undefined;
    }
    const press = (event: PointerEvent) => {
      if (form.current !== null && !form.current.contains(event.target as Node) && title.trim() === '' && !(event.target as Element).closest?.('.nb-popover')) {
        onClose();
      }
    };
    window.addEventListener('pointerdown', press);
    return () => window.removeEventListener('pointerdown', press);
  }, [props.closeOnOutside, title, onClose]);
  const statusChoices = hasStatusField(props.types, fields.type) ? statusOptions(props.types, fields.type, props.containerProps) : null;
  const chooseType = (type: string) => {
    const kept = canonicalStatus(props.types, type, fields.status);
    set({ type, status: kept.kind === 'value' ? kept.value : (firstOpenStatus(props.types, type, props.containerProps) ?? '') });
  };
  const submit = async () => {
    if (title.trim() === '' || saving) {
      return;
    }
    setSaving(true);
    setError('');
    try {
      await props.onSubmit(fields);
      props.onChange({ ...state, fields: { ...fields, title: '', notes: '' } });
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setSaving(false);
    }
  };
  return (
    <form
      ref={form}
      className="core-views-create-form"
      aria-label={t('Create')}
      onSubmit={(event) => {
        event.preventDefault();
        void submit();
      }}
      onKeyDown={(event) => {
        if (event.key === 'Escape') {
          event.preventDefault();
          close();
        }
      }}
    >
      <input autoFocus required className="nb-input" aria-label={t('Title')} placeholder={t('Title')} value={title} onChange={(event) => set({ title: event.target.value })} />
      <button type="button" className="nb-button" aria-expanded={more} onClick={() => setMore(!more)}>
        {t('More fields')}
      </button>
      {more && (
        <div className="core-views-create-more">
          {props.creatable.length > 1 && (
            <label>
              {t('Type')}
              <Select value={fields.type} ariaLabel={t('Type')} options={props.creatable.map((type) => ({ value: type, label: typeLabel(type, t) }))} onChange={chooseType} />
            </label>
          )}
          {statusChoices !== null && (
            <label>
              {t('Status')}
              <Select
                value={fields.status}
                ariaLabel={t('Status')}
                options={[{ value: '', label: t('No status') }, ...statusChoices.map((option) => ({ value: option, label: statusLabel(option, t) }))]}
                onChange={(status) => set({ status })}
              />
            </label>
          )}
          <label>
            {t('Priority')}
            <Select
              value={fields.priority}
              ariaLabel={t('Priority')}
              options={[{ value: '', label: t('None') }, ...props.priorities.filter((option) => option !== 'none').map((option) => ({ value: option, label: viewLabel(option, t) }))]}
              onChange={(priority) => set({ priority })}
            />
          </label>
          <label>
            {t('Due')}
            <DateInput value={fields.due} ariaLabel={t('Due')} placeholder={t('Choose a date')} onChange={(due) => set({ due })} />
          </label>
          <label>
            {t('Notes')}
            <textarea className="nb-input" aria-label={t('Notes')} value={fields.notes} onChange={(event) => set({ notes: event.target.value })} />
          </label>
        </div>
      )}
      <button type="submit" className="nb-button nb-button-primary" disabled={saving || title.trim() === ''}>
        {t('Add')}
      </button>
      <button type="button" className="nb-button" onClick={close}>
        {t('Close')}
      </button>
      <ErrorLine error={error} />
    </form>
  );
}
