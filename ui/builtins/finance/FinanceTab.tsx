// The Finance tab of the project dashboard: the summary's metrics and
// alerts, the budget, new financial and time entries, the weekly capacity
// schedule, the entry list and the CSV / XLSX exports and CSV import.
import { memo, useCallback, useLayoutEffect, useMemo, useReducer, useRef, useState, type ChangeEvent, type FormEvent, type ReactNode } from 'react';

import { errorText } from '../../common/errors';
import { isRecordObject, toWorkRecord, type WorkRecord } from '../../common/work/records';
import { parseTypeSchema, type TypeSchema } from '../../common/type_schema';
import { DateInput } from '../../shell/components/DateInput';
import { Switch } from '../../shell/components/Switch';
import { bytesBase64 } from '../editor-extensions/svg_tools';
import { usePreferencesRedraw } from '../fallback/surface_frame';
import type { TabPanelProps } from '../planning/dashboard/ProjectDashboard';
import { TypeFields } from '../planning/TypeFields';
import { readSchedule, scheduleGrid, setAllocation, SCHEDULE_KEY } from './allocations';
import { FINANCIAL_ENTRY, financeCsv, financeFileName, financeRows, importDrafts, TIME_ENTRY } from './csv';
import { alertText, entryDetails, formatMoney, formatPercent } from './format';
import { decimalOf, toNumber } from './money';
import { FINANCIAL_ENTRY_MODEL } from './models';
import { BUDGET_FIELDS, budgetTexts, budgetValue, newEntryCurrency, regionalLocale, shownBaseCurrency, writeProjectProps, type BudgetField } from './project_props';
import { currencyCode, ENTRY_QUERY_LIMIT, type FinanceSummary } from './summary';
import { XLSX_MIME, financeWorkbook } from './xlsx';
import './finance.css';

export const EMPTY_SUMMARY = 'No costs, income or time recorded yet. Set a budget below, or add a time entry or a cost to this project.';
export const IMPORT_HINT = 'Choose a finance CSV (record_type column: financial_entry / time_entry)';

interface FinanceUi {
  exportFile(name: string, text: string): Promise<string>;
  exportBinary(name: string, base64: string, mime?: string): Promise<string>;
}

function localeOf(i18n: TabPanelProps['api']['i18n']): string | undefined {
  return typeof i18n.locale === 'function' ? i18n.locale() : i18n.locale;
}

// The stored schema text of financial entries, else the built-in one.
function financialSchemaText(types: readonly unknown[]): string {
  const stored = types.find((type) => isRecordObject(type) && type.name === FINANCIAL_ENTRY);
  return isRecordObject(stored) && typeof stored.schema === 'string' ? stored.schema : JSON.stringify({ fields: FINANCIAL_ENTRY_MODEL.fields });
}

type Translate = TabPanelProps['api']['i18n']['t'];

// What the sections share; the same object from one load to the next, so a
// section redraws only when its own data changes.
interface FinanceActions extends Pick<TabPanelProps, 'api' | 'projectId' | 'showMessage' | 'reloadQuietly' | 'notifyChanged'> {
  notify(text: string): void;
}

// Every section also gets `language`, which changes with the interface
// language, so memoised sections translate again.
interface SectionProps {
  actions: FinanceActions;
  language: number;
}

// Runs one write of a section: busy while it runs, then a quiet reload and
// word to the host; a failure shows in the message line.
function useWrite(actions: FinanceActions): { busy: boolean; run(write: () => Promise<void>): Promise<void> } {
  const [busy, setBusy] = useState(false);
  const run = async (write: () => Promise<void>) => {
    setBusy(true);
    try {
      await write();
      await actions.reloadQuietly();
      actions.notifyChanged();
    } catch (failure) {
      actions.showMessage(errorText(failure));
    } finally {
      setBusy(false);
    }
  };
  return { busy, run };
}

const METRICS: readonly [string, keyof FinanceSummary][] = [
  ['Actual cost', 'actualCost'],
  ['Actual income', 'actualIncome'],
  ['Time cost', 'timeCost'],
  ['Billable revenue', 'billableRevenue'],
  ['Margin', 'margin'],
  ['Forecast at completion', 'forecastAtCompletion'],
];

// `currency` stands in for the reporting currency when the summary has none
// (no base and no entry with a currency), so every figure names one.
const Metrics = memo(function Metrics({ summary, t, locale, currency }: { summary: FinanceSummary | null | undefined; t: Translate; locale?: string; currency: string; language: number }) {
  if (summary === undefined) {
    return <p className="core-dashboard-loading">{t('Loading…')}</p>;
  }
  const nothing = summary === null || (summary.monetaryTotalsAvailable && [summary.actualCost, summary.actualIncome, summary.timeCost, summary.billableRevenue].every((value) => value === 0));
  if (summary === null) {
    return <p className="core-finance-empty">{t(EMPTY_SUMMARY)}</p>;
  }
  const money = (value: number) => (summary.monetaryTotalsAvailable ? formatMoney(value, summary.reportingCurrency || currency, locale) : '—');
  return (
    <section className="core-finance-summary" aria-label={t('Finance')}>
      <div className="core-finance-metrics">
        {METRICS.map(([label, key]) => (
          <div key={key} className="core-finance-metric" data-metric={key}>
            <span>{t(label)}</span>
            <strong>{money(summary[key] as number)}</strong>
          </div>
        ))}
        <div className="core-finance-metric" data-metric="budgetUsedPercent">
          <span>{t('Budget used %')}</span>
          <strong>{formatPercent(summary.budgetUsedPercent, locale)}</strong>
        </div>
      </div>
      {nothing && <p className="core-finance-empty">{t(EMPTY_SUMMARY)}</p>}
      {!summary.monetaryTotalsAvailable &&
        summary.currencyBreakdown.map((line) => (
          <p key={line.currency} className="core-finance-breakdown">
            {t('{currency}: cost {cost}, income {income}', {
              currency: line.currency,
              cost: formatMoney(line.actualCost, line.currency, locale),
              income: formatMoney(line.actualIncome, line.currency, locale),
            })}
          </p>
        ))}
      {summary.alerts.length > 0 && (
        <ul className="core-finance-alerts">
          {summary.alerts.map((alert) => (
            <li key={alert.key} data-alert={alert.key}>
              {alertText(alert, t)}
            </li>
          ))}
        </ul>
      )}
    </section>
  );
});

const BUDGET_LABELS: Readonly<Record<BudgetField, string>> = {
  baseCurrency: 'Base currency',
  plannedBudget: 'Planned budget',
  approvedBudget: 'Approved budget',
  openingCash: 'Opening cash',
  budgetAlertThreshold: 'Alert at',
};

// The fields hold what the user types (they are not redrawn from state, so
// a reload landing while a value is typed cannot put the stored one back);
// `edited` keeps the texts not saved yet, and a reload shows the stored
// values only in the other fields.
// A base currency that is not stored shows the one the tab uses (see
// `shownBaseCurrency`); leaving the field unchanged stores nothing.
const BudgetForm = memo(function BudgetForm({ actions, projectProps, currency }: SectionProps & { projectProps: Readonly<Record<string, unknown>>; currency: string }) {
  const { api, projectId, showMessage, reloadQuietly, notifyChanged } = actions;
  const t = api.i18n.t;
  const edited = useRef<Partial<Record<BudgetField, string>>>({});
  const inputs = useRef<Partial<Record<BudgetField, HTMLInputElement | null>>>({});
  const texts = budgetTexts(projectProps);
  const stored = { ...texts, baseCurrency: texts.baseCurrency.trim() === '' ? currency : texts.baseCurrency };
  const latest = useRef(stored);
  latest.current = stored;
  // The stored text each field was last given: a field is written only when
  // that changes (or after its own save, which forgets it), never merely
  // because the form redrew.
  const given = useRef<Partial<Record<BudgetField, string>>>({ ...stored });
  const showStored = (field: BudgetField) => {
    const input = inputs.current[field];
    const text = latest.current[field];
    if (input && edited.current[field] === undefined && given.current[field] !== text) {
      given.current[field] = text;
      if (input.value !== text) {
        input.value = text;
      }
    }
  };
  useLayoutEffect(() => BUDGET_FIELDS.forEach((field) => showStored(field)));
  // A saved text stops being an edit, unless the user changed it meanwhile;
  // the field then shows what was stored (" usd " as "usd") from the next
  // drawing, which carries the model of the save's reload: until then the
  // props at hand may be older than the save, and the field keeps the text.
  const [, redraw] = useReducer((count: number) => count + 1, 0);
  const settle = (field: BudgetField, text: string) => {
    if (edited.current[field] === text) {
      const { [field]: _, ...rest } = edited.current;
      edited.current = rest;
      given.current = { ...given.current, [field]: undefined };
      redraw();
    }
  };
  // Saves run one after another, each on a fresh read of the project.
  const saving = useRef<Promise<void>>(Promise.resolve());
  const save = (field: BudgetField) => {
    saving.current = saving.current.then(() => saveNow(field));
  };
  const saveNow = async (field: BudgetField) => {
    const text = edited.current[field];
    if (text === undefined) {
      return;
    }
    try {
      await writeProjectProps(api.data, projectId, { [field]: budgetValue(field, text) });
      await reloadQuietly();
      settle(field, text);
      notifyChanged();
    } catch (failure) {
      settle(field, text);
      showMessage(errorText(failure));
    }
  };
  const input = (field: BudgetField, kind: 'text' | 'number', extra: ReactNode = null) => (
    <label key={field} className="core-finance-field">
      <span className="core-prop-label">{t(BUDGET_LABELS[field])}</span>
      <span className="core-finance-input">
        <input
          size={field === 'baseCurrency' ? 6 : undefined}
          ref={(element) => {
            inputs.current[field] = element;
          }}
          className="nb-input"
          type={kind}
          name={field}
          min={field === 'budgetAlertThreshold' ? 1 : undefined}
          max={field === 'budgetAlertThreshold' ? 100 : undefined}
          step={kind === 'number' ? 'any' : undefined}
          defaultValue={stored[field]}
          onChange={(event) => {
            edited.current = { ...edited.current, [field]: event.target.value };
          }}
          onBlur={() => save(field)}
        />
        {extra}
      </span>
    </label>
  );
  return (
    <section className="core-finance-section" aria-label={t('Budget')}>
      <h3>{t('Budget')}</h3>
      <div className="core-finance-form">
        {BUDGET_FIELDS.map((field) =>
          input(field, field === 'baseCurrency' ? 'text' : 'number', field === 'baseCurrency' ? null : <Unit text={field === 'budgetAlertThreshold' ? '%' : currency} />),
        )}
      </div>
    </section>
  );
});

// The unit after an amount field: a currency or "%".
function Unit({ text }: { text: string }) {
  return text === '' ? null : <span className="core-finance-unit">{text}</span>;
}

// A new entry starts as a planned one-off cost in the tab's currency.
function entryPreset(currency: string): Record<string, unknown> {
  return { kind: 'cost', recurrence: 'none', status: 'planned', ...(currency === '' ? {} : { currency }) };
}

// Hints of the entry's free-text fields, in place of the editor's generic one.
const ENTRY_HINTS: Readonly<Record<string, string>> = {
  category: 'e.g. Software, Travel',
  vendor: 'Who is paid, or who pays',
  attachment: 'File path or link to the invoice',
};

// `schemaText` is the stored schema of financial entries: the form redraws
// only when it changes, so a reload leaves the editor alone.
const NewEntryForm = memo(function NewEntryForm({ actions, context, schemaText, currency }: SectionProps & { context: unknown; schemaText: string; currency: string }) {
  const { api, projectId, notify } = actions;
  const t = api.i18n.t;
  const [title, setTitle] = useState('');
  const [values, setValues] = useState<Record<string, unknown>>(() => entryPreset(currency));
  // The preset follows the tab's currency until the user picks one.
  const presetCurrency = useRef(currency);
  useLayoutEffect(() => {
    if (presetCurrency.current !== currency) {
      const before = presetCurrency.current;
      presetCurrency.current = currency;
      setValues((current) => {
        if ((current.currency ?? '') !== before) {
          return current;
        }
        const { currency: _, ...rest } = current;
        return currency === '' ? rest : { ...rest, currency };
      });
    }
  }, [currency]);
  const hints = Object.fromEntries(Object.entries(ENTRY_HINTS).map(([name, hint]) => [name, t(hint)]));
  const [titleError, setTitleError] = useState(false);
  const { busy, run } = useWrite(actions);
  const titleInput = useRef<HTMLInputElement>(null);
  const schema: TypeSchema = useMemo(() => parseTypeSchema(schemaText), [schemaText]);
  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (title.trim() === '') {
      setTitleError(true);
      titleInput.current?.focus();
      return;
    }
    await run(async () => {
      await api.data.objects.create({ type: FINANCIAL_ENTRY, title: title.trim(), props: JSON.stringify(values), parentId: projectId });
      setTitle('');
      setValues(entryPreset(presetCurrency.current));
      notify(t('Entry added to project.'));
    });
  };
  return (
    <form className="core-finance-section" aria-label={t('New financial entry')} onSubmit={(event) => void submit(event)} noValidate>
      <h3>{t('New financial entry')}</h3>
      <div className="core-finance-form">
        <label className="core-finance-field">
        <span className="core-prop-label">{t('Title')}</span>
        <input
          ref={titleInput}
          className="nb-input"
          name="entryTitle"
          value={title}
          aria-invalid={titleError}
          onChange={(event) => {
            setTitle(event.target.value);
            setTitleError(false);
          }}
        />
        </label>
        {titleError && <span className="core-finance-field-error">{t('Title is required.')}</span>}
      </div>
      <TypeFields context={context} typeName={FINANCIAL_ENTRY} schema={schema} values={values} setValues={setValues} disabled={busy} placeholders={hints} />
      <button type="submit" className="nb-button nb-button-primary" disabled={busy}>
        {t('Add entry')}
      </button>
    </form>
  );
});

// A number field's text as a number, 0 when blank or not a number.
function numberOr0(text: string): number {
  return toNumber(decimalOf(text));
}

// `currency` is the unit shown after the rates; the entry stores the
// project's base currency, or none.
const NewTimeForm = memo(function NewTimeForm({ actions, baseCurrency, currency }: SectionProps & { baseCurrency: unknown; currency: string }) {
  const { api, projectId, notify } = actions;
  const t = api.i18n.t;
  const blank = { description: '', person: '', date: '', hours: '', billableRate: '', costRate: '' };
  const [fields, setFields] = useState(blank);
  const [billable, setBillable] = useState(true);
  const [descriptionError, setDescriptionError] = useState(false);
  const { busy, run } = useWrite(actions);
  const descriptionInput = useRef<HTMLInputElement>(null);
  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (fields.description.trim() === '') {
      setDescriptionError(true);
      descriptionInput.current?.focus();
      return;
    }
    const props = {
      person: fields.person.trim(),
      date: fields.date,
      hours: numberOr0(fields.hours),
      billable,
      billableRate: numberOr0(fields.billableRate),
      costRate: numberOr0(fields.costRate),
      currency: currencyCode(baseCurrency),
    };
    await run(async () => {
      await api.data.objects.create({ type: TIME_ENTRY, title: fields.description.trim(), props: JSON.stringify(props), parentId: projectId });
      setFields(blank);
      notify(t('Time entry added.'));
    });
  };
  const set = (key: keyof typeof blank, value: string) => setFields((current) => ({ ...current, [key]: value }));
  const field = (key: keyof typeof blank, label: string, type: string, step?: string, unit = '') => (
    <label className="core-finance-field">
      <span className="core-prop-label">{t(label)}</span>
      <span className="core-finance-input">
      <input
        ref={key === 'description' ? descriptionInput : undefined}
        className="nb-input"
        name={`time-${key}`}
        type={type}
        step={step}
        value={fields[key]}
        aria-invalid={key === 'description' ? descriptionError : undefined}
        onChange={(event) => {
          set(key, event.target.value);
          if (key === 'description') {
            setDescriptionError(false);
          }
        }}
      />
      <Unit text={unit} />
      </span>
    </label>
  );
  return (
    <form className="core-finance-section" aria-label={t('New time entry')} onSubmit={(event) => void submit(event)} noValidate>
      <h3>{t('New time entry')}</h3>
      <div className="core-finance-form">
        {field('description', 'Work description', 'text')}
        {descriptionError && <span className="core-finance-field-error">{t('Work description is required.')}</span>}
        {field('person', 'Person', 'text')}
        <span className="core-prop-label">{t('Date')}</span>
        <DateInput id="time-date" ariaLabel={t('Date')} value={fields.date} onChange={(value) => set('date', value)} />
        {field('hours', 'Hours', 'number', '0.25', 'h')}
        {field('billableRate', 'Billable rate', 'number', '0.01', currency)}
        {field('costRate', 'Cost rate', 'number', '0.01', currency)}
        <span className="core-prop-label">{t('Billable')}</span>
        <Switch ariaLabel={t('Billable')} checked={billable} onChange={setBillable} />
      </div>
      <button type="submit" className="nb-button nb-button-primary" disabled={busy}>
        {t('Add time entry')}
      </button>
    </form>
  );
});

const ScheduleSection = memo(function ScheduleSection({ actions, stored, records }: SectionProps & { stored: unknown; records: readonly WorkRecord[] }) {
  const { api, projectId } = actions;
  const t = api.i18n.t;
  const [person, setPerson] = useState('');
  const [week, setWeek] = useState('');
  const [hours, setHours] = useState('');
  const { busy, run } = useWrite(actions);
  const schedule = readSchedule(stored);
  const timeEntries = records.filter((record) => record.object.type === TIME_ENTRY);
  const grid = scheduleGrid(schedule, timeEntries, localeOf(api.i18n));
  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (person.trim() === '' || week.trim() === '') {
      return;
    }
    await run(() => writeProjectProps(api.data, projectId, { [SCHEDULE_KEY]: setAllocation(schedule, person, week, hours) }));
  };
  return (
    <section className="core-finance-section" aria-label={t('Weekly capacity schedule')}>
      <h3>{t('Weekly capacity schedule')}</h3>
      <form className="core-finance-form" onSubmit={(event) => void submit(event)}>
        <label className="core-finance-field">
          <span className="core-prop-label">{t('Person')}</span>
          <input className="nb-input" name="allocation-person" value={person} onChange={(event) => setPerson(event.target.value)} />
        </label>
        <label className="core-finance-field">
          <span className="core-prop-label">{t('Week (e.g. 2026-W12)')}</span>
          <input className="nb-input" name="allocation-week" value={week} onChange={(event) => setWeek(event.target.value)} />
        </label>
        <label className="core-finance-field">
          <span className="core-prop-label">{t('Hours')}</span>
          <span className="core-finance-input">
            <input className="nb-input" name="allocation-hours" type="number" step="0.5" value={hours} onChange={(event) => setHours(event.target.value)} />
            <Unit text="h" />
          </span>
        </label>
        <button type="submit" className="nb-button" disabled={busy || person.trim() === '' || week.trim() === ''}>
          {t('Set allocation')}
        </button>
      </form>
      {schedule.length === 0 ? (
        <p className="core-finance-empty">{t('No planned allocations yet.')}</p>
      ) : (
        <table className="core-finance-schedule">
          <thead>
            <tr>
              <th>{t('Person')}</th>
              {grid.weeks.map((column) => (
                <th key={column}>{column}</th>
              ))}
              <th />
            </tr>
          </thead>
          <tbody>
            {grid.rows.map((row) => (
              <tr key={row.person}>
                <th>{row.person}</th>
                {row.cells.map((cell, index) => (
                  <td key={grid.weeks[index]}>
                    {cell !== null && (
                      <button
                        type="button"
                        className="core-finance-cell"
                        onClick={() => {
                          setPerson(row.person);
                          setWeek(grid.weeks[index]);
                          setHours(String(cell));
                        }}
                      >
                        {cell}
                      </button>
                    )}
                  </td>
                ))}
                <td className="core-finance-total">{`${row.total}h`}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </section>
  );
});

// One entry of the list; a reload redraws only the rows whose texts changed.
const EntryRow = memo(function EntryRow(props: { id: string; title: string; details: string; t: Translate; language: number; openItem(id: string): void }) {
  const { id, t } = props;
  return (
    <li>
      <button type="button" className="core-finance-entry" data-record-id={id} onClick={() => props.openItem(id)}>
        <strong>{props.title || t('Untitled')}</strong>
        <span>{props.details}</span>
      </button>
    </li>
  );
});

const EntryList = memo(function EntryList({ actions, language, records, currency, open }: SectionProps & { records: readonly WorkRecord[]; currency: string; open(id: string): void }) {
  const t = actions.api.i18n.t;
  const locale = localeOf(actions.api.i18n);
  return (
    <section className="core-finance-section" aria-label={t('Entries')}>
      <h3>{`${t('Entries')} · ${records.length}`}</h3>
      {records.length === 0 ? (
        <p className="core-finance-empty">{t('No financial or time entries for this project yet.')}</p>
      ) : (
        <ul className="core-finance-entries">
          {records.map((record) => (
            <EntryRow
              key={record.object.id}
              id={record.object.id}
              title={record.object.title}
              details={entryDetails(record.object.type === FINANCIAL_ENTRY ? 'financial' : 'time', record.props, currency, locale, t).join(' · ')}
              t={t}
              language={language}
              openItem={open}
            />
          ))}
        </ul>
      )}
    </section>
  );
});

// Every financial entry, then every time entry, directly in the project.
async function exportRecords(data: TabPanelProps['api']['data'], projectId: string): Promise<WorkRecord[]> {
  const [financial, time] = await Promise.all([
    data.objects.query({ parentId: projectId, type: FINANCIAL_ENTRY, limit: ENTRY_QUERY_LIMIT }),
    data.objects.query({ parentId: projectId, type: TIME_ENTRY, limit: ENTRY_QUERY_LIMIT }),
  ]);
  return [...financial, ...time].map(toWorkRecord);
}

const MoreActions = memo(function MoreActions({ actions }: SectionProps) {
  const { api, projectId, showMessage, reloadQuietly, notifyChanged, notify } = actions;
  const t = api.i18n.t;
  const ui = (api as unknown as { ui: FinanceUi }).ui;
  const [open, setOpen] = useState(false);
  const run = async (extension: '.csv' | '.xlsx') => {
    setOpen(false);
    try {
      const rows = financeRows(await exportRecords(api.data, projectId));
      const name = financeFileName(projectId, extension);
      const path = extension === '.csv' ? await ui.exportFile(name, financeCsv(rows)) : await ui.exportBinary(name, bytesBase64(financeWorkbook(rows)), XLSX_MIME);
      notify(t('Exported to {path}', { path }));
    } catch (failure) {
      notify(t('Export failed: {message}', { message: errorText(failure) }));
    }
  };
  const importFile = async (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    event.target.value = '';
    setOpen(false);
    if (file === undefined) {
      return;
    }
    try {
      const drafts = importDrafts(await file.text());
      for (const draft of drafts) {
        await api.data.objects.create({ type: draft.type, title: draft.title, props: JSON.stringify(draft.props), parentId: projectId });
      }
      notify(t('Imported {count} records', { count: drafts.length }));
      await reloadQuietly();
      notifyChanged();
    } catch (failure) {
      showMessage(errorText(failure));
    }
  };
  return (
    <div className="core-finance-more">
      <button type="button" className="nb-button" aria-haspopup="menu" aria-expanded={open} aria-label={t('More actions')} onClick={() => setOpen(!open)}>
        ⋯
      </button>
      {open && (
        <div className="core-finance-menu" role="menu">
          <button type="button" role="menuitem" onClick={() => void run('.csv')}>
            {t('Export CSV')}
          </button>
          <button type="button" role="menuitem" onClick={() => void run('.xlsx')}>
            {t('Export XLSX')}
          </button>
          <label role="menuitem" title={t(IMPORT_HINT)}>
            {t('Import CSV')}
            <input type="file" accept=".csv,.tsv" aria-label={t(IMPORT_HINT)} onChange={(event) => void importFile(event)} />
          </label>
        </div>
      )}
    </div>
  );
});

export function FinanceTab(props: TabPanelProps) {
  const { api, context, model, projectId, showMessage, reloadQuietly, notifyChanged, openItem } = props;
  const t = api.i18n.t;
  const language = usePreferencesRedraw();
  const [notice, setNotice] = useState('');
  const actions = useMemo<FinanceActions>(
    () => ({ api, projectId, showMessage, reloadQuietly, notifyChanged, notify: setNotice }),
    [api, projectId, showMessage, reloadQuietly, notifyChanged],
  );
  const opener = useRef(openItem);
  opener.current = openItem;
  const open = useCallback((id: string) => opener.current(id), []);
  const { projectProps } = model;
  const locale = localeOf(api.i18n);
  // The currency follows the user's region (the system's language tag names it), not the
  // interface language: English reads the same in London and New York.
  const region = regionalLocale() ?? locale;
  const currency = shownBaseCurrency(projectProps, model.financeRecords, region);
  const entryCurrency = newEntryCurrency(projectProps, model.financeRecords, region);
  return (
    <div className="core-finance">
      <div className="core-dashboard-toolbar core-finance-toolbar">
        {notice !== '' && (
          <p className="core-finance-notice" role="status">
            {notice}
          </p>
        )}
        <MoreActions actions={actions} language={language} />
      </div>
      <Metrics summary={model.financeSummary} t={t} locale={locale} currency={currency} language={language} />
      <BudgetForm actions={actions} language={language} projectProps={projectProps} currency={currency} />
      <NewEntryForm actions={actions} language={language} context={context} schemaText={financialSchemaText(model.types)} currency={entryCurrency} />
      <NewTimeForm actions={actions} language={language} baseCurrency={projectProps.baseCurrency} currency={currency} />
      <ScheduleSection actions={actions} language={language} stored={projectProps[SCHEDULE_KEY]} records={model.financeRecords} />
      <EntryList actions={actions} language={language} records={model.financeRecords} currency={model.financeSummary?.reportingCurrency || currency} open={open} />
    </div>
  );
}
