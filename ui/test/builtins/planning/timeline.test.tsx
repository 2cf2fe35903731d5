// @vitest-environment jsdom
import { act, useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import ProjectDashboard from '../../../builtins/planning/dashboard/ProjectDashboard';
import Timeline from '../../../builtins/planning/timeline/Timeline';
import { LABEL_WIDTH_KEY } from '../../../builtins/planning/timeline/schedule';
import { cascadeDates } from '../../../builtins/planning/timeline/timeline_actions';
import { toWorkRecord, type WorkObject, type WorkRecord } from '../../../common/work/records';
import { settle, usePageRig } from '../../settings/page_rig';
import { stored } from '../memory_data';
import { TYPES } from '../views/fixtures';
import { workData } from '../work_data';

const rig = usePageRig();
const t = (text: string, values: Record<string, unknown> = {}) => text.replace(/\{(\w+)\}/g, (_, name: string) => String(values[name]));
const TRACK_PX = 700;
const DATE_KEYS = ['startDate', 'due', 'targetDate', 'date'];

function object(id: string, title: string, props: Record<string, unknown>, type = 'task'): WorkObject {
  return { id, type, title, props: JSON.stringify(props), created_at: 0, updated_at: 1, parent_id: 'p' };
}

// A store with the dashboard's prop writer: own write at the held version,
// the cascade after a date change, then a reload.
function setup(objects: WorkObject[]) {
  const store = new Map(objects.map((item) => [item.id, item]));
  const writes: string[] = [];
  const report = vi.fn();
  const update = async (id: string, changes: { props: string }, expected: number) => {
    const current = store.get(id)!;
    if (current.updated_at !== expected) {
      throw new Error('conflict');
    }
    writes.push(id);
    store.set(id, { ...current, props: changes.props, updated_at: current.updated_at + 1 });
  };
  let reload: () => void = () => undefined;
  const writeProps = async (record: WorkRecord, changes: Record<string, unknown>) => {
    const item = record.object;
    const props = JSON.parse(item.props) as Record<string, unknown>;
    for (const [key, value] of Object.entries(changes)) {
      if (value === undefined) {
        delete props[key];
      } else {
        props[key] = value;
      }
    }
    const before = [...store.values()].map(toWorkRecord);
    await update(item.id, { props: JSON.stringify(props) }, item.updated_at);
    if (Object.keys(changes).some((key) => DATE_KEYS.includes(key))) {
      await cascadeDates(update, record, props, before);
    }
    act(() => reload());
  };
  function Host() {
    const [items, setItems] = useState(() => [...store.values()].map(toWorkRecord));
    reload = () => setItems([...store.values()].map(toWorkRecord));
    return <Timeline items={items} t={t} writeProps={writeProps} openObject={vi.fn()} report={report} />;
  }
  const props = (id: string) => JSON.parse(store.get(id)!.props) as Record<string, unknown>;
  return { Host, writes, report, props };
}

// A to D in a chain of finish-start rules, and a milestone after C.
const project = () => [
  object('a', 'Alpha', { startDate: '2026-03-02', due: '2026-03-04', status: 'in-progress' }),
  object('b', 'Beta', { startDate: '2026-03-04', due: '2026-03-06', deps: [{ on: 'a', kind: 'finish-start' }] }),
  object('c', 'Gamma', { startDate: '2026-03-06', due: '2026-03-07', dependsOn: 'b' }),
  object('m', 'Launch', { targetDate: '2026-03-10' }, 'milestone'),
  object('u', 'Someday', { status: 'todo' }),
];
// The automatic window over 2–11 March: 9 days and 6 % on each side.
const SPAN_DAYS = 9 * 1.12;
const px = (days: number) => (days * TRACK_PX) / SPAN_DAYS;

beforeEach(() => {
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
    const width = this.classList.contains('core-gantt-layer') ? TRACK_PX : 0;
    return { x: 0, y: 0, left: 0, top: 0, width, height: 44, right: width, bottom: 44, toJSON: () => ({}) } as DOMRect;
  });
});

afterEach(() => {
  vi.restoreAllMocks();
  localStorage.clear();
});

const row = (id: string) => rig.host.querySelector<HTMLElement>(`[data-timeline-row="${id}"]`)!;
const bar = (id: string) => rig.host.querySelector<HTMLElement>(`[data-timeline-bar="${id}"]`)!;
const pointer = (type: string, x: number, y = 10, button = 0) => new PointerEvent(type, { bubbles: true, clientX: x, clientY: y, button, buttons: type === 'pointerup' ? 0 : 1 });

async function drag(element: HTMLElement, distance: number, over?: HTMLElement) {
  if (over !== undefined) {
    document.elementFromPoint = () => over;
  }
  act(() => {
    element.dispatchEvent(pointer('pointerdown', 100));
  });
  act(() => {
    window.dispatchEvent(pointer('pointermove', 100 + distance / 2));
    window.dispatchEvent(pointer('pointermove', 100 + distance));
  });
  act(() => {
    window.dispatchEvent(pointer('pointerup', 100 + distance, over === undefined ? 10 : 30));
  });
  await settle();
}

async function openMenu(id: string) {
  act(() => {
    row(id).dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: 50, clientY: 50 }));
  });
  await settle();
  return rig.host.querySelector<HTMLElement>('.core-gantt-menu')!;
}

const button = (scope: ParentNode, label: string) => [...scope.querySelectorAll<HTMLButtonElement>('button')].find((candidate) => candidate.textContent === label)!;

describe('timeline tab', () => {
  it('lists dated items by start with one arrow per dependency, and an empty note without any', async () => {
    const { Host } = setup(project());
    await rig.render(<Host />);
    expect([...rig.host.querySelectorAll('[data-timeline-row]')].map((element) => element.getAttribute('data-timeline-row'))).toEqual(['a', 'b', 'c', 'm']);
    expect([...rig.host.querySelectorAll('[data-arrow]')].map((element) => element.getAttribute('data-arrow'))).toEqual(['a>b', 'b>c']);
    expect(bar('a').className).toContain('is-in-progress');
    expect(bar('m').className).toContain('core-gantt-diamond');
    expect(rig.host.querySelector('.core-gantt-window')!.textContent).toBe('March 2026');

    const empty = setup([object('u', 'Someday', {})]);
    await rig.render(<empty.Host />);
    expect(rig.host.textContent).toContain('No dated tasks, issues, milestones, cycles or releases to place on a timeline yet.');
  });

  it('moves a bar by whole days and pushes its dependants, then selects without a shift', async () => {
    const { Host, props, writes } = setup(project());
    await rig.render(<Host />);
    await drag(bar('a'), px(2));
    expect([props('a').startDate, props('a').due, props('b').startDate, props('b').due, props('c').startDate, props('c').due]).toEqual([
      '2026-03-04',
      '2026-03-06',
      '2026-03-06',
      '2026-03-08',
      '2026-03-08',
      '2026-03-09',
    ]);
    expect(props('m').targetDate).toBe('2026-03-10');
    expect(writes.sort()).toEqual(['a', 'b', 'c']);

    await drag(bar('m'), px(0.2));
    expect(writes.length).toBe(3);
    expect(rig.host.querySelector('.core-gantt-selection')!.textContent).toContain('0 predecessor');
  });

  it('shortens from the start edge and refuses a start before a predecessor ends', async () => {
    const { Host, props, report, writes } = setup(project());
    await rig.render(<Host />);
    await drag(bar('b').querySelector<HTMLElement>('.core-gantt-edge.is-start')!, px(3));
    expect([props('b').startDate, props('b').due]).toEqual(['2026-03-05', '2026-03-06']);

    await drag(bar('c'), px(-2));
    expect(report).toHaveBeenLastCalledWith('"Gamma" cannot start before 2026-03-06 — one of its dependencies requires it.');
    expect(writes).toEqual(['b']);
  });

  it('reorders by the grip with the same refusal', async () => {
    const { Host, props, report } = setup(project());
    await rig.render(<Host />);
    await drag(row('m').querySelector<HTMLElement>('.core-gantt-grip')!, 0, row('a'));
    expect([props('m').startDate, props('m').targetDate]).toEqual(['2026-03-04', '2026-03-05']);

    await drag(row('c').querySelector<HTMLElement>('.core-gantt-grip')!, 0, row('a'));
    expect(report).toHaveBeenLastCalledWith('"Gamma" cannot start before 2026-03-06 — one of its dependencies requires it.');
  });

  it('adds a predecessor from the row menu, rewriting dependsOn, and refuses a circular link', async () => {
    const { Host, props, report } = setup(project());
    await rig.render(<Host />);
    let menu = await openMenu('c');
    expect(menu.textContent).toContain('Add another predecessor — pick a rule:');
    act(() => button(menu, 'When it starts ▸').click());
    const offered = [...menu.querySelectorAll('[data-candidate]')].map((element) => element.getAttribute('data-candidate'));
    expect(offered).toEqual(['a', 'm']);
    act(() => menu.querySelector<HTMLButtonElement>('[data-candidate="m"]')!.click());
    await settle();
    expect(props('c')).toEqual({
      startDate: '2026-03-10',
      due: '2026-03-11',
      deps: [
        { on: 'b', kind: 'finish-start' },
        { on: 'm', kind: 'start-start' },
      ],
    });

    menu = await openMenu('c');
    act(() => (menu.querySelector('input') as HTMLInputElement).focus());
    act(() => button(menu, 'Rule ▸').click());
    act(() => menu.querySelector<HTMLButtonElement>('[aria-label="Remove dependency on Beta"]')!.click());
    await settle();
    expect(props('c').deps).toEqual([{ on: 'm', kind: 'start-start' }]);

    await drag(bar('c').querySelector<HTMLElement>('.core-gantt-link')!, 0, row('m'));
    expect(report).toHaveBeenLastCalledWith('That link would create a circular dependency.');
    expect(props('m').deps).toBeUndefined();
  });

  it('reads the stored name column width clamped and stores a dragged one', async () => {
    localStorage.setItem(LABEL_WIDTH_KEY, 'abc');
    const { Host } = setup(project());
    await rig.render(<Host />);
    const chart = rig.host.querySelector<HTMLElement>('.core-gantt-chart')!;
    expect(chart.style.getPropertyValue('--core-gantt-label-width')).toBe('290px');
    await drag(rig.host.querySelector<HTMLElement>('.core-gantt-label-edge')!, 400);
    expect([chart.style.getPropertyValue('--core-gantt-label-width'), localStorage.getItem(LABEL_WIDTH_KEY)]).toEqual(['460px', '460']);
  });

  it('draws only the rows in view, and the arrows that cross them', async () => {
    const many = Array.from({ length: 300 }, (_, index) =>
      object(`t${index}`, `Task ${index}`, { startDate: '2026-03-02', due: '2026-03-04', deps: index === 0 ? [] : [{ on: `t${index - 1}`, kind: 'start-start' }] }),
    );
    const { Host } = setup(many);
    await rig.render(<Host />);
    const drawn = () => [...rig.host.querySelectorAll('[data-timeline-row]')].map((element) => element.getAttribute('data-timeline-row'));
    expect(drawn().length).toBeLessThan(40);
    expect(drawn()[0]).toBe('t0');
    const chart = rig.host.querySelector<HTMLElement>('.core-gantt-chart')!;
    chart.scrollTop = 200 * 44;
    act(() => {
      chart.dispatchEvent(new Event('scroll'));
    });
    expect(drawn()).toContain('t200');
    expect(drawn()).not.toContain('t0');
    expect(rig.host.querySelector(`[data-timeline-row="t200"]`)!.getAttribute('style')).toContain(`top: ${200 * 44}px`);
    expect(rig.host.querySelectorAll('[data-arrow]').length).toBeLessThan(40);
    expect(rig.host.querySelector('[data-arrow="t199>t200"]')).not.toBeNull();
  });
});

describe('timeline in the project dashboard', () => {
  // A chain over 2–7 March: the week zoom's three-week window.
  const chain = () => [
    stored('p', { type: 'project', title: 'Apollo', props: '{}' }),
    stored('a', { type: 'task', title: 'Alpha', parent_id: 'p', props: JSON.stringify({ startDate: '2026-03-02', due: '2026-03-04' }) }),
    stored('b', { type: 'task', title: 'Beta', parent_id: 'p', props: JSON.stringify({ startDate: '2026-03-04', due: '2026-03-06', deps: [{ on: 'a' }] }) }),
    stored('c', { type: 'task', title: 'Gamma', parent_id: 'p', props: JSON.stringify({ startDate: '2026-03-06', due: '2026-03-07', deps: [{ on: 'b' }] }) }),
  ];
  const dayPx = TRACK_PX / 21;

  async function draw(refuse: boolean) {
    const data = workData(chain(), TYPES);
    if (refuse) {
      data.objects.update = async () => {
        throw new Error('conflict');
      };
    }
    const context = { data, events: { on: () => ({ dispose: () => undefined }) }, ui: { openObject: vi.fn(), notice: vi.fn() }, i18n: { t, locale: 'en' } };
    await rig.render(<ProjectDashboard context={context} inContainer containerId="p" viewProps={{ tab: 'timeline' }} />);
    const dates = (id: string) => {
      const props = JSON.parse(data.store.get(id)!.props) as Record<string, unknown>;
      return [props.startDate, props.due];
    };
    return { dates };
  }

  it('moves the dependants through the prop writer after the bar is written', async () => {
    const { dates } = await draw(false);
    await drag(bar('a'), 2 * dayPx);
    expect([dates('a'), dates('b'), dates('c')]).toEqual([
      ['2026-03-04', '2026-03-06'],
      ['2026-03-06', '2026-03-08'],
      ['2026-03-08', '2026-03-09'],
    ]);
  });

  it('moves no dependant when the bar\'s own write is refused', async () => {
    const { dates } = await draw(true);
    await drag(bar('a'), 2 * dayPx);
    expect([dates('a'), dates('b')]).toEqual([
      ['2026-03-02', '2026-03-04'],
      ['2026-03-04', '2026-03-06'],
    ]);
    expect(rig.host.querySelector('[role="alert"]')?.textContent).toBe('This item was changed elsewhere. The view has been refreshed. Try again.');
  });
});
