// @vitest-environment jsdom
import { act, useState } from 'react';
import { flushSync } from 'react-dom';
import { describe, expect, it, vi } from 'vitest';

import ProjectDashboard, { type DashboardProps } from '../../../builtins/planning/dashboard/ProjectDashboard';
import { PREFERENCES_EVENT } from '../../../i18n';
import type { PluginObject } from '../../../plugins/corvane-plugin-api';
import { dateField, enterValue, selectTrigger, selectValue } from '../../controls';
import { settle, usePageRig } from '../../settings/page_rig';
import { stored } from '../memory_data';
import { workData } from '../work_data';

const rig = usePageRig();
const t = (text: string, values: Record<string, unknown> = {}) => text.replace(/\{(\w+)\}/g, (_, name: string) => String(values[name]));
const PROJECT = '0123456789-project';

function setup(projectProps: Record<string, unknown>, entries: PluginObject[] = []) {
  const data = workData([stored(PROJECT, { type: 'project', title: 'Apollo', props: JSON.stringify(projectProps) }), ...entries]);
  const ui = { openObject: vi.fn(), exportFile: vi.fn(async (name: string) => `/exports/${name}`), exportBinary: vi.fn(async (name: string) => `/exports/${name}`) };
  const context = { data, events: { on: () => ({ dispose() {} }) }, ui, i18n: { t, locale: 'en' } };
  return { data, ui, context };
}

const entry = (id: string, props: Record<string, unknown>) => stored(id, { type: 'financial_entry', title: id, parent_id: PROJECT, props: JSON.stringify(props) });
const text = (selector: string) => (rig.host.querySelector(selector)?.textContent ?? '').replace(/\s/g, ' ');
const texts = (selector: string) => [...rig.host.querySelectorAll(selector)].map((node) => (node.textContent ?? '').replace(/\s/g, ' '));
const button = (label: string) => [...rig.host.querySelectorAll<HTMLButtonElement>('button')].find((candidate) => candidate.textContent === label)!;

function enter(element: HTMLInputElement, value: string) {
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(element, value);
    element.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

const budgetField = (name: string) => rig.host.querySelector<HTMLInputElement>(`input[name="${name}"]`)!;
const leave = (element: HTMLInputElement) => act(() => void element.dispatchEvent(new FocusEvent('focusout', { bubbles: true })));
const storedProps = (data: ReturnType<typeof setup>['data']) => JSON.parse(data.store.get(PROJECT)!.props) as Record<string, unknown>;

describe('finance tab', () => {
  it('shows dashes, the currency lines and the mixed-currency alert when entries mix EUR and USD without a base', async () => {
    const { context } = setup({}, [entry('a', { amount: 60, currency: 'EUR', status: 'paid' }), entry('b', { amount: 40, currency: 'USD', status: 'paid' })]);
    await rig.render(<ProjectDashboard context={context} containerId={PROJECT} viewProps={{ tab: 'finance' }} />);
    await settle();
    expect(text('[data-metric="actualCost"] strong')).toBe('—');
    expect(texts('.core-finance-breakdown')).toEqual(['EUR: cost EUR 60.00, income EUR 0.00', 'USD: cost USD 40.00, income USD 0.00']);
    expect(texts('.core-finance-alerts li')).toEqual(['Totals unavailable: entries use EUR, USD. Set a base currency.']);
    expect(rig.host.textContent).not.toContain('No costs, income or time recorded yet.');
    expect(text('section[aria-label="Entries"] h3')).toBe('Entries · 2');
  });

  it("starts a new entry as a planned one-off cost in the entries' currency, and names that currency in every figure", async () => {
    const { context, data } = setup({}, [entry('a', { amount: 10, currency: 'EUR', status: 'paid' })]);
    await rig.render(<ProjectDashboard context={context} containerId={PROJECT} viewProps={{ tab: 'finance' }} />);
    await settle();
    const form = rig.host.querySelector<HTMLFormElement>('form[aria-label="New financial entry"]')!;
    await vi.waitFor(() => selectTrigger(form, 'Kind'));
    expect(budgetField('baseCurrency').value).toBe('EUR');
    expect(text('[data-metric="actualCost"] strong')).toBe('EUR 10.00');
    expect(texts('form[aria-label="New time entry"] .core-finance-unit')).toEqual(['h', 'EUR', 'EUR']);
    expect(['Kind', 'Recurrence', 'Status'].map((label) => selectTrigger(form, label).textContent)).toEqual(['Cost', 'None', 'Planned']);
    expect(form.querySelector<HTMLInputElement>('input[aria-label="Currency"]')!.value).toBe('EUR');
    expect(form.querySelector<HTMLInputElement>('input[aria-label="Category"]')!.placeholder).toBe('e.g. Software, Travel');
    // An empty date reads as a format, not as a day.
    expect(dateField(form, 'Date').placeholder).toBe('yyyy-mm-dd');

    enter(form.querySelector('input[name="entryTitle"]')!, 'Licence');
    enterValue(selectTrigger(form, 'Recurrence'), 'monthly');
    enterValue(dateField(form, 'Date'), '2026-12-01');
    act(() => button('Add entry').click());
    await settle();
    const made = data.children(PROJECT).find((child) => child.title === 'Licence')!;
    expect(JSON.parse(made.props)).toEqual({ kind: 'cost', recurrence: 'monthly', status: 'planned', currency: 'EUR', date: '2026-12-01' });
    // The form starts over from the preset.
    expect(selectValue(form, 'Recurrence')).toBe('none');
    expect(dateField(form, 'Date').value).toBe('');
  });

  it('asks for a work description, then stores a time entry with numbers and the base currency', async () => {
    const { context, data } = setup({ baseCurrency: ' eur ' });
    await rig.render(<ProjectDashboard context={context} containerId={PROJECT} viewProps={{ tab: 'finance' }} />);
    await settle();
    expect(rig.host.textContent).toContain('No costs, income or time recorded yet.');
    act(() => button('Add time entry').click());
    expect(text('form[aria-label="New time entry"] .core-finance-field-error')).toBe('Work description is required.');
    expect(document.activeElement?.getAttribute('name')).toBe('time-description');
    enter(rig.host.querySelector('input[name="time-description"]')!, ' Review ');
    enter(rig.host.querySelector('input[name="time-hours"]')!, '1.75');
    enter(rig.host.querySelector('input[name="time-costRate"]')!, 'x');
    act(() => button('Add time entry').click());
    await settle();
    const [made] = data.children(PROJECT);
    expect([made.type, made.title, JSON.parse(made.props)]).toEqual([
      'time_entry',
      'Review',
      { person: '', date: '', hours: 1.75, billable: true, billableRate: 0, costRate: 0, currency: 'EUR' },
    ]);
    expect(text('.core-finance-notice')).toBe('Time entry added.');
  });

  it.each([
    ['its host redraws it', (redrawHost: () => void) => redrawHost()],
    ['the language changes', () => void window.dispatchEvent(new Event(PREFERENCES_EVENT))],
  ])('keeps a budget value typed while the tab redraws (%s), and saves it when the field is left', async (_, redraw) => {
    const { context, data } = setup({ approvedBudget: 50 });
    let redrawHost = () => undefined as void;
    function Host(props: DashboardProps) {
      const [count, setCount] = useState(0);
      redrawHost = () => setCount(count + 1);
      return <ProjectDashboard {...props} viewProps={{ tab: 'finance', count }} />;
    }
    await rig.render(<Host context={context} containerId={PROJECT} />);
    await settle();
    expect(budgetField('approvedBudget').value).toBe('50');
    // The redraw lands between the value's change and the page's handling of it.
    document.addEventListener('input', () => flushSync(() => redraw(redrawHost)), { capture: true, once: true });
    enter(budgetField('approvedBudget'), '120');
    expect(budgetField('approvedBudget').value).toBe('120');
    leave(budgetField('approvedBudget'));
    await settle();
    expect(storedProps(data).approvedBudget).toBe(120);
    expect(budgetField('approvedBudget').value).toBe('120');
  });

  it('keeps a budget value changed again while its first save runs, and saves that one too', async () => {
    const { context, data } = setup({ baseCurrency: 'USD' });
    await rig.render(<ProjectDashboard context={context} containerId={PROJECT} viewProps={{ tab: 'finance' }} />);
    await settle();
    // The first save's reload waits until released.
    let release = () => undefined as void;
    const held = new Promise<void>((resolve) => (release = resolve));
    const query = data.objects.query;
    data.objects.query = async (wanted = {}) => (wanted.type === undefined ? held.then(() => query(wanted)) : query(wanted));
    enter(budgetField('plannedBudget'), '100');
    leave(budgetField('plannedBudget'));
    await settle();
    expect(storedProps(data).plannedBudget).toBe(100);
    enter(budgetField('plannedBudget'), '150');
    await act(async () => release());
    await settle();
    expect(budgetField('plannedBudget').value).toBe('150');
    leave(budgetField('plannedBudget'));
    await settle();
    expect(storedProps(data).plannedBudget).toBe(150);
    // Once saved, the field shows what is stored (the currency as entered, trimmed).
    enter(budgetField('baseCurrency'), ' eur ');
    leave(budgetField('baseCurrency'));
    await settle();
    expect([storedProps(data).baseCurrency, budgetField('baseCurrency').value]).toEqual(['eur', 'eur']);
  });

  it('shows the figures of a quiet reload before the rest of that load has come', async () => {
    const { context, data } = setup({ baseCurrency: 'USD', approvedBudget: 100 }, [entry('Hosting', { amount: 25, status: 'paid' })]);
    await rig.render(<ProjectDashboard context={context} containerId={PROJECT} viewProps={{ tab: 'finance' }} />);
    await settle();
    const used = () => text('[data-metric="budgetUsedPercent"] strong');
    const before = used();
    // The reload's walk below the project waits until released.
    let release = () => undefined as void;
    const held = new Promise<void>((resolve) => (release = resolve));
    const query = data.objects.query;
    data.objects.query = async (wanted = {}) => (wanted.type === undefined ? held.then(() => query(wanted)) : query(wanted));
    data.store.set('Fees', entry('Fees', { amount: 25, status: 'paid' }));
    enter(budgetField('approvedBudget'), '50');
    leave(budgetField('approvedBudget'));
    await settle();
    expect(storedProps(data).approvedBudget).toBe(50);
    expect([before, used(), text('section[aria-label="Entries"] h3')]).toEqual(['25%', '100%', 'Entries · 1']);
    await act(async () => release());
    await settle();
    expect([used(), text('section[aria-label="Entries"] h3')]).toEqual(['100%', 'Entries · 2']);
  });

  it('draws the reload a save awaits even when the reload its event started has begun since', async () => {
    const { context, data } = setup({ baseCurrency: 'USD', approvedBudget: 100 });
    const listeners: Array<() => void> = [];
    const live = { ...context, events: { on: (_: string, listener: () => void) => (listeners.push(listener), { dispose() {} }) } };
    await rig.render(<ProjectDashboard context={live} containerId={PROJECT} viewProps={{ tab: 'finance' }} />);
    await settle();
    // Each reload's walk below the project waits until its gate opens.
    const gates: Array<() => void> = [];
    const query = data.objects.query;
    data.objects.query = async (wanted = {}) =>
      wanted.type === undefined ? new Promise<void>((resolve) => gates.push(resolve)).then(() => query(wanted)) : query(wanted);
    enter(budgetField('approvedBudget'), '50');
    leave(budgetField('approvedBudget'));
    await settle();
    expect([storedProps(data).approvedBudget, gates.length]).toEqual([50, 1]);
    // The save's object event starts a second reload once its delay has passed.
    act(() => listeners.forEach((listener) => listener()));
    await act(() => new Promise((resolve) => setTimeout(resolve, 80)));
    expect(gates.length).toBe(2);
    await act(async () => gates[0]());
    await settle();
    expect(budgetField('approvedBudget').value).toBe('50');
    await act(async () => gates[1]());
    await settle();
    expect(budgetField('approvedBudget').value).toBe('50');
  });

  it('translates its memoised parts again when the interface language changes', async () => {
    let language = 'en';
    const polish: Record<string, string> = { 'Financial entry': 'Wpis finansowy', Budget: 'Budżet' };
    const { context } = setup({}, [entry('Hosting', { amount: 5 })]);
    context.i18n.t = (text: string, values?: Record<string, unknown>) => t(language === 'pl' ? (polish[text] ?? text) : text, values);
    await rig.render(<ProjectDashboard context={context} containerId={PROJECT} viewProps={{ tab: 'finance' }} />);
    expect(text('.core-finance-entry span')).toBe('USD 5.00 · Financial entry');
    language = 'pl';
    act(() => void window.dispatchEvent(new Event(PREFERENCES_EVENT)));
    expect([text('.core-finance-entry span'), text('section[aria-label="Budżet"] h3')]).toEqual(['USD 5.00 · Wpis finansowy', 'Budżet']);
  });

  it('exports the CSV and the workbook under the project id and reports the path', async () => {
    const { context, ui } = setup({ baseCurrency: 'USD' }, [entry('Hosting', { amount: 5, status: 'paid' })]);
    await rig.render(<ProjectDashboard context={context} containerId={PROJECT} viewProps={{ tab: 'finance' }} />);
    await settle();
    act(() => rig.host.querySelector<HTMLButtonElement>('.core-finance-more > button')!.click());
    act(() => button('Export CSV').click());
    await settle();
    expect(ui.exportFile).toHaveBeenCalledWith('finance-01234567.csv', expect.stringContaining('\nfinancial_entry,Hosting,cost,5,'));
    expect(text('.core-finance-notice')).toBe('Exported to /exports/finance-01234567.csv');
    act(() => rig.host.querySelector<HTMLButtonElement>('.core-finance-more > button')!.click());
    act(() => button('Export XLSX').click());
    await settle();
    expect(ui.exportBinary).toHaveBeenCalledWith('finance-01234567.xlsx', expect.stringMatching(/^UEsDB/), 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet');
  });
});
