// The Tasks tab: filters over the project's work items and the views'
// drawing component as a kanban board of what passes them.
import { useEffect, useMemo, useRef, useState } from 'react';

import { today as localToday } from '../../../common/dates';
import { errorText } from '../../../common/errors';
import { statusLabel, viewLabel } from '../../../common/work/labels';
import { STATUS_UNAVAILABLE, statusForWrite } from '../../../common/work/status';
import { Select, type SelectOption } from '../../../shell/components';
import { typeIcons } from '../../views/records_model';
import { RecordsView, type ViewItem } from '../../views/RecordsView';
import type { TabPanelProps } from './ProjectDashboard';
import {
  boardStatuses,
  DUE_FILTERS,
  newItemInColumn,
  newTaskFromButton,
  NO_FILTER,
  propertyKeys,
  propertyValues,
  shownItems,
  taskPriorities,
  taskStatuses,
  type DueFilter,
  type NewWorkItem,
  type TaskFilter,
} from './tasks';

function StatusChecklist(props: { statuses: readonly string[]; selected: ReadonlySet<string>; onChange(selected: Set<string>): void; t: TabPanelProps['api']['i18n']['t'] }) {
  const { t, selected } = props;
  const [open, setOpen] = useState(false);
  const wrap = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) {
      return undefined;
    }
    const press = (event: MouseEvent) => {
      if (wrap.current !== null && !wrap.current.contains(event.target as Node)) {
        setOpen(false);
      }
    };
    window.addEventListener('mousedown', press);
    return () => window.removeEventListener('mousedown', press);
  }, [open]);
  const toggle = (status: string) => {
    const next = new Set(selected);
    if (next.has(status)) {
      next.delete(status);
    } else {
      next.add(status);
    }
    props.onChange(next);
  };
  return (
    <div ref={wrap} className="core-dashboard-checklist">
      <button type="button" className="nb-button" aria-label={t('Status')} aria-expanded={open} onClick={() => setOpen(!open)}>
        {selected.size === 0 ? t('All') : t('Selected: {count}', { count: selected.size })}
      </button>
      {open && (
        <div className="core-dashboard-checklist-panel" role="group" aria-label={t('Status')}>
          {props.statuses.map((status) => (
            <label key={status}>
              <input type="checkbox" checked={selected.has(status)} onChange={() => toggle(status)} />
              {statusLabel(status, t)}
            </label>
          ))}
        </div>
      )}
    </div>
  );
}

function FilterSelect(props: { label: string; value: string; placeholder: string; options: SelectOption[]; onChange(value: string): void }) {
  return (
    <span className="core-dashboard-filter">
      <span className="core-dashboard-filter-label">{props.label}</span>
      <Select value={props.value} placeholder={props.placeholder} ariaLabel={props.label} options={props.options} onChange={props.onChange} />
    </span>
  );
}

export function TasksTab({ api, projectId, model, writeProps, reloadQuietly, showMessage, openItem, notifyChanged }: TabPanelProps) {
  const t = api.i18n.t;
  const { types, projectProps, workItems } = model;
  const [filter, setFilter] = useState<TaskFilter>(NO_FILTER);
  const statuses = useMemo(() => taskStatuses(types, projectProps), [types, projectProps]);
  const priorities = useMemo(() => taskPriorities(types), [types]);
  const keys = useMemo(() => propertyKeys(workItems), [workItems]);
  const values = useMemo(() => (filter.propertyKey === '' ? [] : propertyValues(workItems, filter.propertyKey)), [workItems, filter.propertyKey]);
  const shown = useMemo(() => shownItems(workItems, filter, types, localToday()), [workItems, filter, types]);
  const columns = useMemo(() => boardStatuses(types, shown, projectProps), [types, shown, projectProps]);
  const icons = useMemo(() => typeIcons(types), [types]);
  const set = (patch: Partial<TaskFilter>) => setFilter((current) => ({ ...current, ...patch }));

  const create = (made: NewWorkItem | null) => {
    if (made === null) {
      return;
    }
    api.data.objects.create({ type: made.type, title: made.title, props: made.props, parentId: projectId }).then(
      async () => {
        await reloadQuietly();
        notifyChanged();
      },
      (failure: unknown) => showMessage(errorText(failure)),
    );
  };

  const updateProp = (record: ViewItem, key: string, value: unknown) => {
    let stored = value;
    if (key === 'status' && typeof value === 'string') {
      try {
        stored = statusForWrite(types, record.object.type, value);
      } catch {
        showMessage(t(STATUS_UNAVAILABLE));
        return;
      }
    }
    void writeProps(record.object.id, { [key]: stored });
  };

  const any = { value: '', label: t('Any') };
  return (
    <div className="core-dashboard-tasks">
      <div className="core-dashboard-toolbar" role="toolbar">
        <button type="button" className="nb-button nb-button-primary" onClick={() => create(newTaskFromButton(types, projectProps, t))}>
          {`+ ${t('New task')}`}
        </button>
        <span className="core-dashboard-filter">
          <span className="core-dashboard-filter-label">{t('Status')}</span>
          <StatusChecklist statuses={statuses} selected={filter.statuses} onChange={(selected) => set({ statuses: selected })} t={t} />
        </span>
        <FilterSelect
          label={t('Priority')}
          value={filter.priority}
          placeholder={t('All')}
          options={[{ value: '', label: t('All') }, ...priorities.map((option) => ({ value: option, label: viewLabel(option, t) }))]}
          onChange={(value) => set({ priority: value })}
        />
        <FilterSelect
          label={t('Due')}
          value={filter.due}
          placeholder={t('Any')}
          options={[any, ...DUE_FILTERS.map(([value, label]) => ({ value, label: t(label) }))]}
          onChange={(value) => set({ due: value as DueFilter })}
        />
        {keys.length > 0 && (
          <FilterSelect
            label={t('Property')}
            value={filter.propertyKey}
            placeholder={t('Any')}
            options={[any, ...keys.map((key) => ({ value: key, label: viewLabel(key, t) }))]}
            onChange={(value) => set({ propertyKey: value, propertyValue: '' })}
          />
        )}
        {keys.length > 0 && filter.propertyKey !== '' && (
          <FilterSelect
            label={t('Value')}
            value={filter.propertyValue}
            placeholder={t('Any')}
            options={[any, ...values.map((value) => ({ value, label: value }))]}
            onChange={(value) => set({ propertyValue: value })}
          />
        )}
      </div>
      <RecordsView
        layout="kanban"
        records={shown}
        types={types}
        typeIcons={icons}
        containerProps={projectProps}
        statuses={columns}
        priorities={priorities}
        showEmptyColumns={false}
        t={t}
        onOpen={(record) => openItem(record.object.id)}
        onUpdateProp={updateProp}
        onCreate={(preset) => create(preset.status === undefined ? newTaskFromButton(types, projectProps, t) : newItemInColumn(preset.status, types, projectProps, t))}
      />
    </div>
  );
}
