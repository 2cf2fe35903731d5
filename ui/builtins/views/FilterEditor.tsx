// The filter editor of a view: a copy of its nested filter group, edited in
// place and stored on "Apply filters".
import { useMemo, useState } from 'react';

import { filterFields, OPERATOR_LABELS, operatorsForKind, operatorTakesValue, type FilterCondition, type FilterField, type FilterGroup } from '../../common/work/filter';
import type { Translate } from '../../common/work/labels';
import { isRecordObject, type WorkRecord } from '../../common/work/records';
import { newRecordId, type ViewRecord } from '../../common/work/views';
import { DateInput, Select } from '../../shell/components';

const INDENT_PX = 12;
const MAX_INDENT_LEVELS = 3;

type Node = FilterGroup | FilterCondition;

export function filterHasChildren(group: unknown): boolean {
  return isRecordObject(group) && Array.isArray(group.children) && group.children.length > 0;
}

export function emptyGroup(): FilterGroup {
  return { kind: 'group', combinator: 'and', children: [] };
}

// A copy of `value` as a group whose every node has an id.
export function withIds(value: unknown): FilterGroup {
  const copy = (node: unknown): Node | null => {
    if (!isRecordObject(node)) {
      return null;
    }
    if ('field' in node) {
      return { ...(node as unknown as FilterCondition), kind: 'condition', id: typeof node.id === 'string' ? node.id : newRecordId('condition') };
    }
    const children = Array.isArray(node.children) ? node.children.map(copy).filter((child): child is Node => child !== null) : [];
    return { ...(node as unknown as FilterGroup), kind: 'group', id: typeof node.id === 'string' ? node.id : newRecordId('group'), combinator: node.combinator === 'or' ? 'or' : 'and', children };
  };
  return (copy(value) as FilterGroup | null) ?? { ...emptyGroup(), id: newRecordId('group') };
}

// `group` with the node of `id` replaced by `change(node)` (removed when it answers null).
function updateNode(group: FilterGroup, id: string, change: (node: Node) => Node | null): FilterGroup {
  const children: Node[] = [];
  for (const child of group.children) {
    if (child.id === id) {
      const next = change(child);
      if (next !== null) {
        children.push(next);
      }
    } else {
      children.push(child.kind === 'group' ? updateNode(child, id, change) : child);
    }
  }
  return { ...group, children };
}

function firstCondition(fields: readonly FilterField[]): FilterCondition {
  const field = fields[0];
  return { kind: 'condition', id: newRecordId('condition'), field: field.key, operator: operatorsForKind(field.kind)[0], value: '' };
}

export function FilterEditor(props: { view: ViewRecord; records: readonly WorkRecord[]; t: Translate; onApply(query: FilterGroup): void; onClose(): void }) {
  const { t } = props;
  const [root, setRoot] = useState<FilterGroup>(() => withIds(props.view.query ?? props.view.source?.query));
  const fields = useMemo(() => filterFields(props.records, t), [props.records, t]);
  const change = (id: string, update: (node: Node) => Node | null) =>
    setRoot((current) => (current.id === id ? (update(current) as FilterGroup) : updateNode(current, id, update)));
  const fieldOf = (key: string) => fields.find((field) => field.key === key) ?? { key, label: key, kind: 'text' as const };

  const conditionRow = (condition: FilterCondition) => {
    const field = fieldOf(condition.field);
    const operators = operatorsForKind(field.kind);
    const value = condition.value ?? '';
    const setValue = (next: string) => change(condition.id as string, (node) => ({ ...(node as FilterCondition), value: next }));
    return (
      <div key={condition.id} className="core-views-condition">
        <Select
          value={condition.field}
          ariaLabel={t('Filter field')}
          options={fields.map((candidate) => ({ value: candidate.key, label: candidate.label }))}
          onChange={(key) => change(condition.id as string, (node) => ({ ...(node as FilterCondition), field: key, operator: operatorsForKind(fieldOf(key).kind)[0], value: '' }))}
        />
        <Select
          value={condition.operator}
          ariaLabel={t('Filter operator')}
          options={operators.map((operator) => ({ value: operator, label: t(OPERATOR_LABELS[operator]) }))}
          onChange={(operator) =>
            change(condition.id as string, (node) => ({ ...(node as FilterCondition), operator, value: operatorTakesValue(operator) ? (node as FilterCondition).value : '' }))
          }
        />
        {operatorTakesValue(condition.operator) &&
          (field.kind === 'date' ? (
            <DateInput value={value.slice(0, 10)} ariaLabel={t('Filter value')} onChange={setValue} />
          ) : (
            <input
              className="nb-input"
              type={field.kind === 'number' ? 'number' : 'text'}
              aria-label={t('Filter value')}
              placeholder={field.kind === 'number' ? undefined : t('Value')}
              value={value}
              onChange={(event) => setValue(event.target.value)}
            />
          ))}
        <button type="button" className="nb-button" onClick={() => change(condition.id as string, () => null)}>
          {t('Remove filter')}
        </button>
      </div>
    );
  };

  const groupBlock = (group: FilterGroup, level: number) => (
    <div key={group.id} className="core-views-filter-group" style={{ marginLeft: level === 0 ? 0 : INDENT_PX * Math.min(level, MAX_INDENT_LEVELS) }}>
      <Select
        value={group.combinator}
        ariaLabel={t('Combine conditions')}
        options={[
          { value: 'and', label: t('All conditions') },
          { value: 'or', label: t('Any condition') },
        ]}
        onChange={(combinator) => change(group.id as string, (node) => ({ ...(node as FilterGroup), combinator: combinator === 'or' ? 'or' : 'and' }))}
      />
      {group.children.map((child) => (child.kind === 'group' ? groupBlock(child, level + 1) : conditionRow(child)))}
      <div className="core-views-filter-actions">
        <button type="button" className="nb-button" onClick={() => change(group.id as string, (node) => ({ ...(node as FilterGroup), children: [...(node as FilterGroup).children, firstCondition(fields)] }))}>
          {t('+ Condition')}
        </button>
        <button
          type="button"
          className="nb-button"
          onClick={() => change(group.id as string, (node) => ({ ...(node as FilterGroup), children: [...(node as FilterGroup).children, { ...emptyGroup(), id: newRecordId('group') }] }))}
        >
          {t('+ Group')}
        </button>
        {level > 0 && (
          <button type="button" className="nb-button" onClick={() => change(group.id as string, () => null)}>
            {t('Remove group')}
          </button>
        )}
      </div>
    </div>
  );

  return (
    <section className="core-views-filters" role="dialog" aria-label={t('View filters')}>
      <header className="core-views-filters-head">
        <h3>{t('Filters')}</h3>
        <button type="button" className="nb-button" aria-label={t('Close filters')} onClick={props.onClose}>
          ×
        </button>
      </header>
      <p className="core-views-note">{t('Build a nested query using public plugin data. Empty groups do not filter records.')}</p>
      {groupBlock(root, 0)}
      <div className="core-views-filter-actions">
        <button type="button" className="nb-button nb-button-primary" onClick={() => props.onApply(root.children.length > 0 ? root : emptyGroup())}>
          {t('Apply filters')}
        </button>
        <button type="button" className="nb-button" onClick={() => props.onApply(emptyGroup())}>
          {t('Clear')}
        </button>
      </div>
    </section>
  );
}
