// @vitest-environment jsdom
import { act } from 'react';
import { describe, expect, it } from 'vitest';
import { createPluginHost } from '../../shell/plugin_host';
import { PluginShortcuts } from '../../shell/plugins/PluginShortcuts';
import { fakeBridge } from '../fake_bridge';
import { plugin, type Context } from '../plugins/plugin_fixture';
import { settle, usePageRig } from '../settings/page_rig';

const rig = usePageRig();

const texts = () => [...rig.host.querySelectorAll('.core-plugin-shortcut')].map((row) => row.textContent);

describe('the plugin shortcut list', () => {
  it('shows conflicts, records a new binding, and removes then resets to the declared one', async () => {
    fakeBridge();
    localStorage.clear();
    const page = createPluginHost();
    const commands = (list: Record<string, unknown>[]) => (c: Context) => list.forEach((command) => c.commands.register({ execute: () => undefined, ...command }));
    await page.host.enable(plugin('acme.a', commands([{ id: 'new', name: 'Make thing', hotkey: 'Ctrl+N' }, { id: 'k', name: 'Kick', hotkey: 'Mod+K' }]), { name: 'Acme' }));
    await page.host.enable(plugin('acme.b', commands([{ id: 'k', name: 'Knock', hotkey: 'ctrl+k' }, { id: 'status', name: 'Status' }])));
    await rig.render(<PluginShortcuts host={page} />);
    expect(texts()).toEqual([
      'Make thingAcmeCtrl+N×reserved by Corvane',
      'KickAcmeCtrl+K×',
      'KnockACME.BCtrl+K×already used by Kick',
    ]);
    const recorder = rig.host.querySelectorAll<HTMLButtonElement>('.core-plugin-hotkey')[0];
    act(() => recorder.click());
    expect(recorder.textContent).toBe('press keys…');
    act(() => void recorder.dispatchEvent(new KeyboardEvent('keydown', { key: 'Shift', shiftKey: true, bubbles: true })));
    act(() => void recorder.dispatchEvent(new KeyboardEvent('keydown', { key: 'N', ctrlKey: true, shiftKey: true, bubbles: true })));
    await settle();
    expect(texts()[0]).toBe('Make thingAcmeCtrl+Shift+N×reset');
    const remove = () => rig.host.querySelectorAll<HTMLButtonElement>('[aria-label="Remove shortcut"]')[1];
    act(() => remove().click());
    expect(texts()[1]).toBe('KickAcme—reset');
    expect(texts()[2]).toBe('KnockACME.BCtrl+K×');
    const reset = [...rig.host.querySelectorAll<HTMLButtonElement>('.core-plugin-shortcut')[1].querySelectorAll('button')].find((b) => b.textContent === 'reset')!;
    act(() => reset.click());
    expect(texts()[1]).toBe('KickAcmeCtrl+K×');
    expect(JSON.parse(localStorage.getItem('corvane-core-hotkey-overrides')!)).toEqual({ 'acme.a:new': 'mod+shift+n' });
  });
});
