// @vitest-environment jsdom
import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';

import ProjectDashboard from '../../../builtins/planning/dashboard/ProjectDashboard';
import type { PluginObject } from '../../../plugins/corvane-plugin-api';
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
