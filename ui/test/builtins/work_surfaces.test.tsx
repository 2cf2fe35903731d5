// @vitest-environment jsdom
import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';

import SharedSurface from '../../builtins/fallback/shared_surface';
import type { SurfaceContext } from '../../builtins/fallback/surface_frame';
import { usePageRig, settle } from '../settings/page_rig';
import { workData } from './work_data';

const rig = usePageRig();
const t = (text: string, values: Record<string, unknown> = {}) => text.replace(/\{(\w+)\}/g, (_, name: string) => String(values[name]));
const button = (label: string) => [...rig.host.querySelectorAll('button')].find((candidate) => candidate.textContent === label)!;

describe('work-models surface', () => {
  it('reinstalls the type schemas, reports the count and tells the shell', async () => {
    const data = workData();
    const notifyChanged = vi.fn();
    const context = { manifest: { id: 'corvane.work-models' }, data, i18n: { t }, ui: { openObject: vi.fn() } } as unknown as SurfaceContext;
    await rig.render(<SharedSurface context={context} pluginId="corvane.work-models" notifyChanged={notifyChanged} />);
    expect(rig.host.querySelector('.builtin-surface-intro')?.textContent).toContain('Activates the task, issue, project');
    act(() => button('Reinstall type schemas').click());
    await settle();
    expect(rig.host.querySelector('[role="status"]')?.textContent).toBe('6 work models ready.');
    expect(data.upserts).toHaveLength(6);
    expect(notifyChanged).toHaveBeenCalledTimes(1);
    data.types.list = () => Promise.reject(new Error('database is locked'));
    act(() => button('Reinstall type schemas').click());
    await settle();
    expect(rig.host.querySelector('[role="alert"]')?.textContent).toBe('database is locked');
  });
});
