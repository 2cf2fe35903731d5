// The Planning tab: a form for new milestones, cycles and releases, the
// three-column board of the project's planning items, an edit card and a
// context menu per card.
import { useState, type FormEvent } from 'react';

import { errorText } from '../../../common/errors';
import type { Translate } from '../../../common/work/labels';
import { runPlanningCommand, type WorkData } from '../../work-models/commands';
import { menuPlacement } from '../../views/records_model';
import { MenuItem, useMenuDismiss } from '../../views/parts';
import { planningSchema } from '../items';
import { TypeFields } from '../TypeFields';
import type { DashboardItem } from './load';
import { newPlanningProps, PLANNING_COLUMNS, PLANNING_FORM_TYPES, planningColumns, type PlanningType } from './planning_board';
import type { TabPanelProps } from './ProjectDashboard';
import { displayDate } from './tasks';
import { changedMembers } from './write';
import { Select } from '../../../shell/components/Select';

export const BLANK_TITLE = 'Add a title before creating a planning item.';

function NewItemForm({ api, context, projectId, model, showMessage, reloadQuietly, notifyChanged, onDone }: TabPanelProps & { onDone(): void }) {
  const t = api.i18n.t;
  const [type, setType] = useState<PlanningType>('milestone');
  const [title, setTitle] = useState('');
  const [values, setValues] = useState<Record<string, unknown>>({});
  const [busy, setBusy] = useState(false);
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (title.trim() === '') {
      showMessage(t(BLANK_TITLE));
      return;
    }
    setBusy(true);
    runPlanningCommand(api.data as unknown as WorkData, { type, title, props: newPlanningProps(values), parentId: projectId }).then(
      async () => {
        setBusy(false);
        showMessage('');
        onDone();
        await reloadQuietly();
        notifyChanged();
      },
      (failure: unknown) => {
        setBusy(false);
        showMessage(errorText(failure));
      },
    );
  };
  return (
    <form className="core-dashboard-planning-form" onSubmit={submit} aria-label={t('New planning item')}>
      <p className="core-dashboard-note">{t('A milestone is a date to hit, a cycle is a stretch of work, a release is something you ship.')}</p>
      <label>
        <span className="core-prop-label">{t('Type')}</span>
        <Select
          ariaLabel={t('Type')}
          value={type}
          options={PLANNING_FORM_TYPES.map(([value, label]) => ({ value, label: t(label) }))}
          onChange={(next) => {
            setType(next as PlanningType);
            setValues({});
          }}
        />
      </label>
      <label>
        <span className="core-prop-label">{t('Title')}</span>
        <input className="nb-input" placeholder={t('What is it called?')} value={title} onChange={(event) => setTitle(event.target.value)} />
      </label>
      <TypeFields key={type} context={context} typeName={type} schema={planningSchema(model.types, type)} values={values} setValues={setValues} disabled={busy} />
      <button type="submit" className="nb-button nb-button-primary" disabled={busy || title.trim() === ''}>
        {t('Create')}
      </button>
    </form>
  );
}

function EditCard(props: TabPanelProps & { item: DashboardItem; onClose(): void }) {
  const { api, item, writeProps, openItem, onClose } = props;
  const t = api.i18n.t;
  const [values, setValues] = useState<Record<string, unknown>>(() => ({ ...item.props }));
  const [busy, setBusy] = useState(false);
  const save = async () => {
    const changes = changedMembers(item.props, values);
    if (Object.keys(changes).length === 0) {
      onClose();
      return;
    }
    setBusy(true);
    const saved = await writeProps(item.object.id, changes, { mode: 'merge', base: item });
    setBusy(false);
    if (saved) {
      onClose();
    }
  };
  return (
    <section className="core-dashboard-edit-card" aria-label={t('Edit item')}>
      <h3>{item.object.title || t('Untitled')}</h3>
      <TypeFields
        context={props.context}
        typeName={item.object.type}
        schema={planningSchema(props.model.types, item.object.type)}
        values={values}
        setValues={setValues}
        objectId={item.object.id}
        disabled={busy}
      />
      <div className="core-dashboard-edit-actions">
        <button type="button" className="nb-button nb-button-primary" disabled={busy} onClick={() => void save()}>
          {t('Save')}
        </button>
        <button type="button" className="nb-button" onClick={onClose}>
          {t('Cancel')}
        </button>
        <button type="button" className="nb-button" onClick={() => openItem(item.object.id)}>
          {t('Open note (description)')}
        </button>
      </div>
    </section>
  );
}

function CardMenu(props: { x: number; y: number; t: Translate; onClose(): void; onEdit(): void; onOpen(): void; onTrash(): void }) {
  const { t, onClose } = props;
  const panel = useMenuDismiss(onClose);
  const place = menuPlacement(props.x, props.y, window.innerWidth, window.innerHeight);
  const choose = (action: () => void) => () => {
    onClose();
    action();
  };
  return (
    <div ref={panel} className="core-views-menu" role="menu" style={{ left: place.left, top: place.top }}>
      <MenuItem label={t('Edit')} onSelect={choose(props.onEdit)} />
      <MenuItem label={t('Open note')} onSelect={choose(props.onOpen)} />
      <MenuItem label={t('Move to trash')} onSelect={choose(props.onTrash)} />
    </div>
  );
}

export function PlanningTab(props: TabPanelProps) {
  const { api, model, openItem, showMessage, reloadQuietly, notifyChanged } = props;
  const t = api.i18n.t;
  const [formOpen, setFormOpen] = useState(false);
  const [editing, setEditing] = useState<DashboardItem | null>(null);
  const [menu, setMenu] = useState<{ item: DashboardItem; x: number; y: number } | null>(null);
  const columns = planningColumns(model.planningItems);
  const trash = (item: DashboardItem) => {
    api.data.objects.trash(item.object.id).then(
      async () => {
        if (editing?.object.id === item.object.id) {
          setEditing(null);
        }
        await reloadQuietly();
        notifyChanged();
      },
      (failure: unknown) => showMessage(errorText(failure)),
    );
  };
  return (
    <div className="core-dashboard-planning">
      <div className="core-dashboard-toolbar">
        <button type="button" className="nb-button" aria-expanded={formOpen} onClick={() => setFormOpen(!formOpen)}>
          {t('New planning item')}
        </button>
      </div>
      {formOpen && <NewItemForm {...props} onDone={() => setFormOpen(false)} />}
      {editing !== null && <EditCard key={editing.object.id} {...props} item={editing} onClose={() => setEditing(null)} />}
      {model.planningItems.length === 0 ? (
        <p className="core-dashboard-empty">{t('No milestones, cycles or releases yet.')}</p>
      ) : (
        <div className="core-dashboard-planning-board">
          {PLANNING_COLUMNS.map(([type, heading]) => {
            const items = columns.get(type) ?? [];
            return (
              <section key={type} className="core-dashboard-planning-column" aria-label={t(heading)}>
                <header>
                  <span>{t(heading)}</span>
                  <span className="core-views-count">{items.length === 0 ? '—' : items.length}</span>
                </header>
                {items.map((item) => {
                  const date = displayDate(item.props);
                  return (
                    <button
                      key={item.object.id}
                      type="button"
                      className="core-dashboard-planning-card"
                      data-record-id={item.object.id}
                      onClick={() => setEditing(item)}
                      onContextMenu={(event) => {
                        event.preventDefault();
                        setMenu({ item, x: event.clientX, y: event.clientY });
                      }}
                    >
                      <strong>{item.object.title || t('Untitled')}</strong>
                      <span>{date === '' ? t('No date') : date.slice(0, 10)}</span>
                    </button>
                  );
                })}
              </section>
            );
          })}
        </div>
      )}
      {menu !== null && (
        <CardMenu
          x={menu.x}
          y={menu.y}
          t={t}
          onClose={() => setMenu(null)}
          onEdit={() => setEditing(menu.item)}
          onOpen={() => openItem(menu.item.object.id)}
          onTrash={() => trash(menu.item)}
        />
      )}
    </div>
  );
}
