// The activity log of a task or issue: its `activity_entry` children, newest
// first, and the form that logs a new one.
import { errorText } from '../../common/errors';
import { useCallback, useEffect, useState } from 'react';

import { toLineDocument, toMarkdown } from '../../editor/stored';
import type { PluginObject } from '../../plugins/corvane-plugin-api';
import { ACTIVITY_KINDS, ACTIVITY_LABELS, ACTIVITY_LIMIT, ACTIVITY_TYPE, activityEntries, activityProps, type ActivityKind, type ActivityView } from './activity';
import type { PropertiesContext } from './data';
import { formatDay, formatMoment } from '../../i18n/format';
import { DateInput } from '../../shell/components/DateInput';
import { Select } from '../../shell/components/Select';

export interface ActivityTabProps {
  api: PropertiesContext;
  object: PluginObject;
  onError(message: string): void;
}

export function ActivityTab({ api, object, onError }: ActivityTabProps) {
  const t = (text: string, values?: Record<string, unknown>) => api.i18n.t(text, values);
  const locale = api.i18n.locale || undefined;
  const [entries, setEntries] = useState<ActivityView[] | null>(null);
  const [kind, setKind] = useState<ActivityKind>('note');
  const [due, setDue] = useState('');
  const [text, setText] = useState('');
  const [saving, setSaving] = useState(false);

  const load = useCallback(async () => {
    try {
      setEntries(activityEntries(await api.data.objects.query({ parentId: object.id, type: ACTIVITY_TYPE, limit: ACTIVITY_LIMIT })));
    } catch (error) {
      setEntries([]);
      onError(errorText(error));
    }
  }, [api, object.id, onError]);
  useEffect(() => {
    setEntries(null);
    void load();
  }, [load]);

  const log = async () => {
    setSaving(true);
    try {
      await api.data.objects.create({
        type: ACTIVITY_TYPE,
        title: `${t(ACTIVITY_LABELS[kind])} · ${formatDay(new Date(), locale)}`,
        content: toLineDocument(text),
        props: activityProps(kind, due),
        parentId: object.id,
      });
      setText('');
      setDue('');
      await load();
    } catch (error) {
      onError(errorText(error));
    } finally {
      setSaving(false);
    }
  };

  return (
    <div className="core-activity">
      <div className="core-activity-form">
        <Select
          ariaLabel={t('Activity type')}
          value={kind}
          options={ACTIVITY_KINDS.map((option) => ({ value: option, label: t(ACTIVITY_LABELS[option]) }))}
          onChange={(next) => setKind(next as ActivityKind)}
        />
        <DateInput ariaLabel={t('Due date')} value={due} onChange={setDue} />
        <textarea rows={3} placeholder={t('What happened…')} aria-label={t('What happened…')} value={text} onChange={(event) => setText(event.target.value)} />
        <button type="button" className="nb-button" disabled={saving || text.trim() === ''} onClick={() => void log()}>
          {t('Log activity')}
        </button>
      </div>
      {entries === null && <p className="core-prop-hint">{t('Loading…')}</p>}
      {entries !== null && entries.length === 0 && <p className="core-prop-hint">{t('No activity logged yet.')}</p>}
      {entries !== null && entries.length > 0 && (
        <ul className="core-activity-list">
          {entries.map((entry) => (
            <li key={entry.id}>
              <div className="core-activity-head">
                <strong>{t(ACTIVITY_LABELS[entry.kind])}</strong>
                <span>{formatMoment(entry.createdAt, locale)}</span>
                {entry.dueDate !== null && (
                  <span>
                    {t('Due')} {entry.dueDate}
                  </span>
                )}
              </div>
              <div className="core-activity-text">{toMarkdown(entry.content)}</div>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
