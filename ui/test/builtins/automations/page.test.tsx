// @vitest-environment jsdom
import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';

import AutomationsPage from '../../../builtins/automations/editor/AutomationsPage';
import type { Rule } from '../../../builtins/automations/engine/rules';
import { enterValue } from '../../controls';
import { settle, usePageRig } from '../../settings/page_rig';
import { FakeBackend, memoryStorage } from './fake_backend';

const rig = usePageRig();
const t = (text: string, values: Record<string, unknown> = {}) => text.replace(/\{(\w+)\}/g, (_, name: string) => String(values[name]));
const button = (label: string) => [...rig.host.querySelectorAll('button')].find((candidate) => candidate.textContent === label || candidate.getAttribute('aria-label') === label);
const control = <E extends Element>(label: string) => rig.host.querySelector<E>(`[aria-label="${label}"]`)!;

function pageOn(backend: FakeBackend) {
  const context = { manifest: { id: 'corvane.automations' }, data: backend.data, i18n: { t }, storage: memoryStorage(), notifications: { show: vi.fn() } };
  return rig.render(<AutomationsPage context={context} containerId="p" inContainer notifyChanged={vi.fn()} />);
}

async function pick(label: string, value: string) {
  enterValue(control(label), value);
  await settle();
}

async function click(label: string) {
  await act(async () => button(label)!.click());
  await settle();
}

const storedRules = (backend: FakeBackend) => backend.props('p')._automations as Rule[];

describe('the automations page', () => {
  it('adds a rule that cannot be switched on until it has an action, saving every edit', async () => {
    const backend = new FakeBackend();
    backend.add('p', { type: 'project' });
    backend.add('t', { parent_id: 'p', props: '{"status":"todo"}' });
    await pageOn(backend);
    expect(rig.host.textContent).toContain('No automation rules');
    await click('+ Add rule');
    expect(storedRules(backend)).toMatchObject([{ version: 2, name: 'New automation', enabled: false, trigger: { type: 'manual' }, actions: [], stopOnError: true }]);
    expect(control<HTMLInputElement>('Active').disabled).toBe(true);
    expect(rig.host.textContent).toContain('Add an action to complete this rule.');
    await pick('Trigger', 'property_changed');
    await pick('Trigger', 'date_reached');
    expect(storedRules(backend)[0].trigger).toEqual({ type: 'date_reached', field: 'due' });
    await pick('Add action', 'set_property');
    expect(control<HTMLInputElement>('Active').disabled).toBe(false);
    await act(async () => control<HTMLInputElement>('Active').click());
    await settle();
    expect(storedRules(backend)[0]).toMatchObject({ enabled: true, actions: [{ type: 'set_property', field: 'status', value: 'done' }] });
    expect(rig.host.textContent).toContain('When Due arrives or has passed: set Status to done.');
  });

  it('clears the log after asking, keeping the rules', async () => {
    const backend = new FakeBackend();
    const rule = { id: 'r1', version: 2, name: 'Keep me', trigger: { type: 'manual' }, actions: [{ id: 'a', type: 'history_note', value: 'x' }] };
    const entry = (id: string) => ({ id, ruleId: 'r1', ruleName: 'Keep me', objectId: 't', objectTitle: 'T', event: 'manual', status: 'success', message: '1 actions completed.', occurredAt: 5, executionKey: id });
    backend.add('p', { type: 'project', props: JSON.stringify({ _automations: [rule], _automationLog: [entry('e1'), entry('e2')] }) });
    await pageOn(backend);
    await click('Execution log · 2');
    expect(rig.host.textContent).toContain('2 of 2 entries');
    await click('Clear log');
    await click('Clear 2 entries');
    expect(backend.props('p')._automationLog).toEqual([]);
    expect(storedRules(backend).map((stored) => stored.name)).toEqual(['Keep me']);
    expect(rig.host.textContent).toContain('No executions yet');
  });

  it('says when the container is missing', async () => {
    await pageOn(new FakeBackend());
    expect(rig.host.querySelector('[role="alert"]')?.textContent).toBe('Container not found');
  });
});
