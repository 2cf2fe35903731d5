// The expanded rule: its trigger, the "Only if" filter, the actions and the
// run panel. Every change hands the whole new rule to `onChange`.
import { useState } from 'react';

import { ValuePicker } from '../../../common/value_picker/ValuePicker';
import { DateInput, Select, Switch } from '../../../shell/components';
import { valueText, type WorkRecord } from '../../../common/work/records';
import type { FilterCondition, FilterGroup } from '../../../common/work/filter';
import { newActionId, type Action, type Rule, type TriggerType } from '../engine/rules';
import {
  ACTION_OPTIONS,
  EVENT_TRIGGERS,
  TRIGGER_OPTIONS,
  emptyGroup,
  findField,
  offeredOperators,
  offeredValues,
  operatorLabel,
  operatorTakesValue,
  unknownValueWarning,
  withActionType,
  withConditionField,
  withConditionOperator,
  withTrigger,
  type EditorField,
  type T,
} from './model';

interface Shared {
  t: T;
  fields: readonly EditorField[];
  children: readonly WorkRecord[];
  locale?: string;
}

const options = (values: readonly string[]) => values.map((value) => ({ value, label: value }));

function FieldSelect({ value, fields, onChange, label }: { value: string; fields: readonly EditorField[]; onChange(key: string): void; label: string }) {
  const known = fields.some((field) => field.key === value);
  return (
    <Select
      ariaLabel={label}
      value={value}
      options={[...(known ? [] : [{ value, label: value }]), ...fields.map((field) => ({ value: field.key, label: field.label }))]}
      onChange={onChange}
    />
  );
}

function ConditionRow({ condition, shared, onChange, onDelete }: { condition: FilterCondition; shared: Shared; onChange(next: FilterCondition): void; onDelete(): void }) {
  const { t, fields, children, locale } = shared;
  const field = findField(fields, condition.field);
  const operator = String(condition.operator);
  const value = valueText(condition.value);
  const setValue = (next: string) => onChange({ ...condition, value: next });
  let input = null;
  if (operatorTakesValue(operator)) {
    if (operator === 'has_tag' || operator === 'not_has_tag') {
      input = <ValuePicker ariaLabel={t('Condition value')} value={value} options={options(offeredValues(children, field.key, locale))} onChange={setValue} />;
    } else if (field.type === 'date') {
      input = <DateInput ariaLabel={t('Condition value')} value={value} locale={locale} onChange={setValue} />;
    } else if (field.type === 'number') {
      input = <input className="nb-input" type="number" aria-label={t('Condition value')} value={value} onChange={(event) => setValue(event.target.value)} />;
    } else {
      input = <input className="nb-input" type="text" aria-label={t('Condition value')} value={value} onChange={(event) => setValue(event.target.value)} />;
    }
  }
  return (
    <div className="core-automation-condition">
      <FieldSelect label={t('Condition field')} value={condition.field} fields={fields} onChange={(key) => onChange(withConditionField(condition, fields, key))} />
      <Select
        ariaLabel={t('Condition operator')}
        value={operator}
        options={offeredOperators(field.type, operator).map((candidate) => ({ value: candidate, label: operatorLabel(candidate, t) }))}
        onChange={(next) => onChange(withConditionOperator(condition, next))}
      />
      {input}
      <button type="button" className="core-automation-x" aria-label={t('Delete condition')} title={t('Delete condition')} onClick={onDelete}>
        ×
      </button>
    </div>
  );
}

function GroupEditor({ group, shared, onChange, nested }: { group: FilterGroup; shared: Shared; onChange(next: FilterGroup): void; nested?: boolean }) {
  const { t, fields } = shared;
  const setChild = (index: number, child: FilterGroup | FilterCondition | null) => {
    const next = [...group.children];
    if (child === null) {
      next.splice(index, 1);
    } else {
      next[index] = child;
    }
    onChange({ ...group, children: next });
  };
  const addCondition = () =>
    onChange({ ...group, children: [...group.children, { kind: 'condition', field: fields[0]?.key ?? 'title', operator: 'equals', value: '' }] });
  return (
    <div className={nested ? 'core-automation-group nested' : 'core-automation-group'}>
      <Select
        ariaLabel={t('Combinator')}
        value={group.combinator}
        options={[
          { value: 'and', label: t('All of these') },
          { value: 'or', label: t('Any of these') },
        ]}
        onChange={(next) => onChange({ ...group, combinator: next === 'or' ? 'or' : 'and' })}
      />
      {group.children.length === 0 && !nested && <p className="core-automation-hint">{t('No filter — applies to every item.')}</p>}
      {group.children.map((child, index) =>
        child.kind === 'condition' ? (
          <ConditionRow key={index} condition={child} shared={shared} onChange={(next) => setChild(index, next)} onDelete={() => setChild(index, null)} />
        ) : (
          <div key={index} className="core-automation-subgroup">
            <GroupEditor group={child} shared={shared} nested onChange={(next) => setChild(index, next)} />
            <button type="button" className="core-automation-x" aria-label={t('Delete group')} title={t('Delete group')} onClick={() => setChild(index, null)}>
              ×
            </button>
          </div>
        ),
      )}
      <div className="core-automation-buttons">
        <button type="button" onClick={addCondition}>
          {t('+ Condition')}
        </button>
        <button type="button" onClick={() => onChange({ ...group, children: [...group.children, emptyGroup()] })}>
          {t('+ Group')}
        </button>
      </div>
    </div>
  );
}

interface ActionProps {
  action: Action;
  shared: Shared;
  types: readonly string[];
  onChange(next: Action): void;
  onDelete(): void;
}

function ActionRow({ action, shared, types, onChange, onDelete }: ActionProps) {
  const { t, fields, children, locale } = shared;
  const set = (member: string, value: unknown) => onChange({ ...action, [member]: value });
  const text = (member: string, label: string) => (
    <input className="nb-input" type="text" aria-label={t(label)} placeholder={t(label)} value={valueText(action[member])} onChange={(event) => set(member, event.target.value)} />
  );
  const containers = children.filter((child) => child.object.type === 'folder' || child.object.type === 'project');
  const warning = unknownValueWarning(action, children, fields, t);
  let details = null;
  switch (action.type) {
    case 'set_property':
      details = (
        <>
          <FieldSelect label={t('Action property')} value={valueText(action.field)} fields={fields} onChange={(key) => set('field', key)} />
          <ValuePicker ariaLabel={t('Action value')} value={valueText(action.value)} options={options(offeredValues(children, valueText(action.field), locale))} onChange={(value) => set('value', value)} />
        </>
      );
      break;
    case 'create_record':
      details = (
        <>
          <Select
            ariaLabel={t('Created record type')}
            value={valueText(action.objectType)}
            options={[...new Set([valueText(action.objectType), ...types])].map((type) => ({ value: type, label: type }))}
            onChange={(type) => set('objectType', type)}
          />
          {text('title', 'Created record title')}
        </>
      );
      break;
    case 'add_relation':
      details = (
        <>
          {text('relation', 'Relation kind')}
          <Select
            ariaLabel={t('Relation target')}
            value={valueText(action.targetId)}
            placeholder={t('Choose record')}
            options={children.map((child) => ({ value: child.object.id, label: child.object.title || t('Untitled') }))}
            onChange={(id) => set('targetId', id)}
          />
        </>
      );
      break;
    case 'move_record':
      details = (
        <Select
          ariaLabel={t('Move target')}
          value={valueText(action.targetId)}
          placeholder={t('Choose container')}
          options={containers.map((child) => ({ value: child.object.id, label: child.object.title || t('Untitled') }))}
          onChange={(id) => set('targetId', id)}
        />
      );
      break;
    case 'set_reminder':
    case 'history_note':
      details = text('value', 'Action text');
      break;
    case 'notify':
      details = (
        <>
          {text('title', 'Notification title')}
          {text('body', 'Notification body (optional)')}
        </>
      );
      break;
    default:
      break;
  }
  return (
    <div className="core-automation-action">
      <div className="core-automation-row">
        <Select
          ariaLabel={t('Action type')}
          value={action.type}
          options={ACTION_OPTIONS.map(([value, label]) => ({ value, label: t(label) }))}
          onChange={(type) => onChange(withActionType(action, type))}
        />
        {details}
        <button type="button" className="core-automation-x" aria-label={t('Delete action')} title={t('Delete action')} onClick={onDelete}>
          ×
        </button>
      </div>
      {warning !== null && <p className="core-automation-warning">{warning}</p>}
    </div>
  );
}

export interface RunPanelState {
  matches: readonly WorkRecord[];
  total: number;
  running: boolean;
  message: string;
  error: string;
  onRun(): Promise<void>;
}

function RunPanel({ state, t }: { state: RunPanelState; t: T }) {
  const [asking, setAsking] = useState(false);
  const titles = state.matches.slice(0, 5).map((record) => record.object.title || t('Untitled'));
  const more = state.matches.length > 5 ? ' …' : '';
  return (
    <div className="core-automation-run">
      <p>
        {t('Matches {n} of {total} items right now', { n: state.matches.length, total: state.total, count: state.total })}
        {titles.length > 0 && <span className="core-automation-titles"> {titles.join(' · ') + more}</span>}
      </p>
      {asking ? (
        <div className="core-automation-buttons" role="group">
          <button
            type="button"
            className="primary"
            onClick={() => {
              setAsking(false);
              void state.onRun();
            }}
          >
            {t('Apply to {n} items', { n: state.matches.length, count: state.matches.length })}
          </button>
          <button type="button" autoFocus onClick={() => setAsking(false)}>
            {t('Cancel')}
          </button>
        </div>
      ) : (
        <button type="button" disabled={state.matches.length === 0 || state.running} onClick={() => setAsking(true)}>
          {state.running ? t('Running…') : t('Run now')}
        </button>
      )}
      {state.message !== '' && <p className="core-automation-success">{state.message}</p>}
      {state.error !== '' && (
        <p className="core-automation-error" role="alert">
          {state.error}
        </p>
      )}
    </div>
  );
}

export interface RuleEditorProps {
  rule: Rule;
  shared: Shared;
  types: readonly string[];
  run: RunPanelState;
  onChange(next: Rule): void;
}

const CREATABLE_EXCLUDED: ReadonlySet<string> = new Set(['space', 'dashboard']);

export function RuleEditor({ rule, shared, types, run, onChange }: RuleEditorProps) {
  const { t, fields, children, locale } = shared;
  const { trigger } = rule;
  const hint = TRIGGER_OPTIONS.find(([value]) => value === trigger.type)?.[2];
  const setTrigger = (member: string, value: unknown) => onChange({ ...rule, trigger: { ...trigger, [member]: value } });
  const setActions = (actions: Action[]) => onChange({ ...rule, actions });
  const creatable = types.filter((type) => !CREATABLE_EXCLUDED.has(type));
  return (
    <div className="core-automation-body">
      <section>
        <h4>{t('When')}</h4>
        <Select
          ariaLabel={t('Trigger')}
          value={trigger.type}
          options={TRIGGER_OPTIONS.map(([value, label]) => ({ value, label: t(label) }))}
          onChange={(type) => onChange(withTrigger(rule, type as TriggerType))}
        />
        {hint !== undefined && <p className="core-automation-hint">{t(hint)}</p>}
        {EVENT_TRIGGERS.has(trigger.type) && (
          <p className="core-automation-hint">{t('Only for notes and tasks directly inside this project or folder — not ones nested in a subfolder.')}</p>
        )}
        {(trigger.type === 'property_changed' || trigger.type === 'date_reached') && (
          <div className="core-automation-row">
            <FieldSelect label={t('Trigger field')} value={valueText(trigger.field)} fields={fields} onChange={(key) => setTrigger('field', key)} />
            {trigger.type === 'property_changed' && (
              <ValuePicker
                ariaLabel={t('Trigger value')}
                value={valueText(trigger.value)}
                options={options(offeredValues(children, valueText(trigger.field), locale))}
                onChange={(value) => setTrigger('value', value)}
              />
            )}
          </div>
        )}
        {trigger.type === 'recurring' && (
          <div className="core-automation-row">
            <Select
              ariaLabel={t('Frequency')}
              value={trigger.frequency ?? 'weekly'}
              options={[
                { value: 'daily', label: t('Daily') },
                { value: 'weekly', label: t('Weekly') },
                { value: 'monthly', label: t('Monthly') },
              ]}
              onChange={(frequency) => setTrigger('frequency', frequency)}
            />
            <input
              className="nb-input"
              type="number"
              min={1}
              aria-label={t('Interval')}
              value={typeof trigger.interval === 'number' ? trigger.interval : 1}
              onChange={(event) => {
                const interval = Number(event.target.value);
                setTrigger('interval', Number.isInteger(interval) && interval >= 1 ? interval : 1);
              }}
            />
            <Select
              ariaLabel={t('Target')}
              value={trigger.target === 'records' ? 'records' : 'project'}
              options={[
                { value: 'records', label: t('Each matching item') },
                { value: 'project', label: t('The project itself') },
              ]}
              onChange={(target) => setTrigger('target', target)}
            />
          </div>
        )}
      </section>
      <section>
        <h4>{t('Only if')}</h4>
        <GroupEditor group={rule.conditions ?? emptyGroup()} shared={shared} onChange={(conditions) => onChange({ ...rule, conditions })} />
      </section>
      <section>
        <h4>{t('Then')}</h4>
        <div className="core-automation-check" title={t('If one action fails, stop before running the rest. Turn off to let a rule keep going past a failing action.')}>
          <Switch ariaLabel={t('Stop on first error')} label={t('Stop on first error')} checked={rule.stopOnError} onChange={(stopOnError) => onChange({ ...rule, stopOnError })} />
        </div>
        {rule.actions.map((action, index) => (
          <ActionRow
            key={action.id}
            action={action}
            shared={shared}
            types={creatable}
            onChange={(next) => setActions(rule.actions.map((candidate, at) => (at === index ? next : candidate)))}
            onDelete={() => setActions(rule.actions.filter((_, at) => at !== index))}
          />
        ))}
        <Select
          ariaLabel={t('Add action')}
          value=""
          placeholder={t('Add action')}
          options={ACTION_OPTIONS.map(([value, label]) => ({ value, label: t(label) }))}
          onChange={(type) => setActions([...rule.actions, withActionType({ id: newActionId(rule.id), type }, type)])}
        />
      </section>
      {rule.actions.length > 0 && <RunPanel state={run} t={t} />}
    </div>
  );
}
