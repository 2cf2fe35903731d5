// The event form, for a new event on a day or a stored one: in the tab, or
// floating near the pointer after a double click in a cell. Escape closes.
import { useEffect, useState, type FormEvent } from 'react';

import { errorText } from '../../common/errors';
import type { PluginObject } from '../../plugins/corvane-plugin-api';
import { DateInput, Select } from '../../shell/components';
import { EVENT_TYPE, REMINDER_LABELS, REMINDERS, saveEvent, type EventForm, type Reminder } from './events';
import type { LocalEvent } from './tab_data';

type Translate = (text: string, values?: Record<string, unknown>) => string;
// Where a floating form goes: right of and above the pointer, inside the window.
const FLOAT_RIGHT_PX = 12;
const FLOAT_UP_PX = 20;
const WINDOW_MARGIN_PX = 8;
const FORM_WIDTH_PX = 400;
const FORM_HEIGHT_PX = 480;

export interface FormTarget {
  day: string;
  event: LocalEvent | null;
  form: EventForm;
  // The pointer, for a floating form.
  at: { x: number; y: number } | undefined;
}

export interface EventWrites {
  objects: {
    create(draft: { type: string; title: string; props: string; parentId: string }): Promise<PluginObject>;
    update(id: string, changes: { title?: string; props?: string }, expectedUpdatedAt?: number): Promise<PluginObject>;
    trash(id: string): Promise<unknown>;
  };
}

interface EventFormProps {
  t: Translate;
  locale: string;
  target: FormTarget;
  items: readonly PluginObject[];
  data: EventWrites;
  projectId: string;
  onClose(): void;
  onSaved(): Promise<void>;
  openItem(id: string): void;
}

export function floatingPlace(at: { x: number; y: number }, width: number, height: number): { left: number; top: number } {
  const left = Math.max(WINDOW_MARGIN_PX, Math.min(at.x + FLOAT_RIGHT_PX, width - FORM_WIDTH_PX));
  const top = Math.max(WINDOW_MARGIN_PX, Math.min(at.y - FLOAT_UP_PX, height - FORM_HEIGHT_PX));
  return { left, top };
}

export function EventFormPanel(props: EventFormProps) {
  const { t, target } = props;
  const [form, setForm] = useState<EventForm>(target.form);
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const editing = target.event;
  const set = (changes: Partial<EventForm>) => setForm((current) => ({ ...current, ...changes }));

  const { onClose } = props;
  useEffect(() => {
    const escape = (key: KeyboardEvent) => {
      if (key.key === 'Escape') {
        onClose();
      }
    };
    window.addEventListener('keydown', escape);
    return () => window.removeEventListener('keydown', escape);
  }, [onClose]);

  const submit = async (submitted: FormEvent) => {
    submitted.preventDefault();
    const result = saveEvent(form, editing === null ? null : editing.props);
    if (!result.ok) {
      setError(t(result.error));
      return;
    }
    setBusy(true);
    try {
      if (editing === null) {
        await props.data.objects.create({ type: EVENT_TYPE, title: result.title, props: JSON.stringify(result.props), parentId: props.projectId });
      } else {
        await props.data.objects.update(editing.object.id, { title: result.title, props: JSON.stringify(result.props) }, editing.object.updated_at);
      }
      await props.onSaved();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  const remove = async () => {
    if (editing === null) {
      return;
    }
    setBusy(true);
    try {
      await props.data.objects.trash(editing.object.id);
      await props.onSaved();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  const place = target.at === undefined || typeof window === 'undefined' ? undefined : floatingPlace(target.at, window.innerWidth, window.innerHeight);
  const heading = `${editing === null ? t('New event') : t('Edit event')} · ${target.day}`;
  return (
    <form
      className={['core-calendar-form', place === undefined ? '' : 'is-floating'].filter(Boolean).join(' ')}
      style={place === undefined ? undefined : { left: place.left, top: place.top }}
      aria-label={heading}
      onSubmit={(submitted) => void submit(submitted)}
    >
      <h4>{heading}</h4>
      <label>
        {t('Title')}
        <input name="title" value={form.title} autoFocus onChange={(input) => set({ title: input.target.value })} />
      </label>
      <label className="core-calendar-form-check">
        <input type="checkbox" name="allDay" checked={form.allDay} onChange={(input) => set({ allDay: input.target.checked })} />
        {t('All day')}
      </label>
      {!form.allDay && (
        <>
          <label>
            {t('Start time')}
            <input name="startTime" value={form.startTime} placeholder="09:00" onChange={(input) => set({ startTime: input.target.value })} />
          </label>
          <label>
            {t('End time')}
            <input name="endTime" value={form.endTime} placeholder="10:00" onChange={(input) => set({ endTime: input.target.value })} />
          </label>
        </>
      )}
      <label>
        {t('End date')}
        <DateInput id="endDay" ariaLabel={t('End date')} value={form.endDay} min={form.startDay} onChange={(endDay) => set({ endDay })} />
      </label>
      <label>
        {t('Reminder')}
        <Select
          id="reminder"
          ariaLabel={t('Reminder')}
          value={form.reminder}
          options={REMINDERS.map((reminder) => ({ value: reminder, label: t(REMINDER_LABELS[reminder]) }))}
          onChange={(reminder) => set({ reminder: reminder as Reminder })}
        />
      </label>
      <label>
        {t('Link to note/task/issue')}
        <Select
          id="linkedObjectId"
          ariaLabel={t('Link to note/task/issue')}
          value={form.linkedObjectId}
          options={[{ value: '', label: t('No link') }, ...props.items.map((item) => ({ value: item.id, label: `${item.type}: ${item.title}` }))]}
          onChange={(linkedObjectId) => set({ linkedObjectId })}
        />
      </label>
      {error !== '' && (
        <p className="core-calendar-form-error" role="alert">
          {error}
        </p>
      )}
      <div className="core-calendar-form-actions">
        <button type="submit" disabled={busy}>
          {editing === null ? t('Create event') : t('Save')}
        </button>
        {editing !== null && typeof editing.props.linkedObjectId === 'string' && editing.props.linkedObjectId !== '' && (
          <button type="button" onClick={() => props.openItem(editing.props.linkedObjectId as string)}>
            {t('Open linked item')}
          </button>
        )}
        {editing !== null && (
          <button type="button" className="is-danger" disabled={busy} onClick={() => void remove()}>
            {t('Delete')}
          </button>
        )}
        <button type="button" onClick={props.onClose}>
          {t('Cancel')}
        </button>
      </div>
    </form>
  );
}
