// @vitest-environment jsdom
import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { MountServicesContext, PluginMount, SurfaceBoundary, type MountServices } from '../../shell/plugins/PluginMount';
import { OverlayHost } from '../../shell/plugins/OverlayHost';
import { OverlayStack } from '../../shell/plugins/overlay_stack';
import { usePageRig } from '../settings/page_rig';
import type { PluginContext } from '../../plugins/types';

const rig = usePageRig();

const services = (active: string[] = ['acme.a']): MountServices => ({
  contextOf: (id) => (active.includes(id) ? ({ manifest: { id } } as unknown as PluginContext) : undefined),
  navigation: { openObject: async () => undefined, notifyChanged: () => undefined },
});

function key(key: string, target: EventTarget = window) {
  act(() => void target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true })));
}

describe('the mount helper', () => {
  it('mounts once into its element, and disposes and empties it when an input changes', async () => {
    const disposed: string[] = [];
    const mount = vi.fn((context: Record<string, unknown>) => {
      const element = context.container as HTMLElement;
      element.textContent = `for ${String(context.objectId)}`;
      return { dispose: () => disposed.push(String(context.objectId)) };
    });
    const draw = (objectId: string) => (
      <MountServicesContext.Provider value={services()}>
        <PluginMount mount={mount} pluginId="acme.a" objectId={objectId} />
      </MountServicesContext.Provider>
    );
    await rig.render(draw('n1'));
    const element = rig.host.querySelector('.core-plugin-mount')!;
    expect(element.getAttribute('data-plugin')).toBe('acme.a');
    expect(element.textContent).toBe('for n1');
    await rig.render(draw('n2'));
    expect(disposed).toEqual(['n1']);
    expect(element.textContent).toBe('for n2');
    expect(mount).toHaveBeenCalledTimes(2);
  });

  it.each([
    ['acme.gone', () => undefined, 'plugin acme.gone is not active'],
    ['acme.a', () => { throw new Error('cannot draw'); }, 'cannot draw'],
  ])('shows a failure of %s under the surface heading', async (pluginId, mount, message) => {
    await rig.render(
      <MountServicesContext.Provider value={services()}>
        <PluginMount mount={mount} pluginId={pluginId} />
      </MountServicesContext.Provider>,
    );
    const alert = rig.host.querySelector('.core-plugin-surface-error[role="alert"]')!;
    expect(alert.textContent).toBe(`This plugin surface failed${message}`);
  });

  it('keeps a rendering failure inside its own boundary', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const Bad = () => {
      throw new Error('title is an object');
    };
    await rig.render(
      <div>
        <p>still here</p>
        <SurfaceBoundary>
          <Bad />
        </SurfaceBoundary>
      </div>,
    );
    expect(rig.host.textContent).toBe('still hereThis plugin surface failedtitle is an object');
  });
});

describe('the overlay host', () => {
  it('closes the top overlay on Escape and gives focus back', async () => {
    const stack = new OverlayStack();
    const opener = document.body.appendChild(document.createElement('button'));
    opener.focus();
    await rig.render(<OverlayHost stack={stack} />);
    let answer: unknown = 'open';
    act(() => void stack.add({ kind: 'confirm', pluginId: 'acme.a', source: 'Acme', message: 'Go?', title: '', confirmLabel: '', danger: true }, (value) => (answer = value)));
    const dialog = rig.host.querySelector('.core-overlay-confirm')!;
    expect(dialog.getAttribute('role')).toBe('alertdialog');
    expect(dialog.textContent).toBe('Are you sure?AcmeGo?CancelConfirm');
    expect(dialog.contains(document.activeElement)).toBe(true);
    key('Escape');
    expect(rig.host.querySelector('.core-overlay-confirm')).toBeNull();
    expect(answer).toBeUndefined();
    expect(document.activeElement).toBe(opener);
  });

  it('filters a suggest list and picks the first shown entry on Enter', async () => {
    const stack = new OverlayStack();
    await rig.render(<OverlayHost stack={stack} />);
    let outcome: unknown = null;
    const entries = ['Apple', 'Banana', 'Cherry'].map((label) => ({ label, value: label.toLowerCase() }));
    act(() => void stack.add({ kind: 'suggest', pluginId: 'acme.a', source: 'Acme', entries, placeholder: '' }, (value) => (outcome = value)));
    const field = rig.host.querySelector<HTMLInputElement>('.core-overlay-suggest input')!;
    expect(document.activeElement).toBe(field);
    const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
    act(() => {
      setValue.call(field, ' AN ');
      field.dispatchEvent(new Event('input', { bubbles: true }));
    });
    expect([...rig.host.querySelectorAll('.core-overlay-suggest li')].map((li) => li.textContent)).toEqual(['Banana']);
    act(() => {
      setValue.call(field, 'zzz');
      field.dispatchEvent(new Event('input', { bubbles: true }));
    });
    expect(rig.host.querySelector('.core-overlay-suggest li')?.textContent).toBe('No matches');
    act(() => {
      setValue.call(field, 'an');
      field.dispatchEvent(new Event('input', { bubbles: true }));
    });
    key('Enter', field);
    expect(outcome).toEqual({ picked: 'banana' });
  });

  it('runs a notice action only for a click the user made', async () => {
    const stack = new OverlayStack();
    const onSelect = vi.fn();
    await rig.render(<OverlayHost stack={stack} />);
    act(() => void stack.add({ kind: 'notice', pluginId: 'acme.a', source: 'Acme', message: 'Saved', action: { label: 'Undo', onSelect } }));
    const action = rig.host.querySelector<HTMLButtonElement>('.core-plugin-notice-action')!;
    expect(action.dataset.plugin).toBe('acme.a');
    act(() => action.click());
    expect(onSelect).not.toHaveBeenCalled();
    expect(rig.host.querySelector('.core-plugin-notice-stack')?.getAttribute('aria-live')).toBe('polite');
  });
});

describe('the form controls plugins mount', () => {
  it('draw the themed select with cleaned labels, report the chosen value, and go on dispose', async () => {
    const { pageOverlayDeps } = await import('../../shell/plugins/overlay_page');
    const { createShellRelay } = await import('../../shell/plugins/shell_relay');
    const { ExtensionHost } = await import('../../plugins/host');
    const { coreDataApi } = await import('../../bridge/data_api');
    const deps = pageOverlayDeps(new ExtensionHost(coreDataApi, { inShell: false }), new OverlayStack(), createShellRelay());
    const element = rig.host.appendChild(document.createElement('div'));
    const chosen: unknown[] = [];
    let control = { dispose: () => undefined as void };
    await act(async () => {
      control = deps.mountSelect(element, { value: 'a', options: [{ value: 'a', label: 'Apple' }, { value: 'b', label: 'Be\u202Ean' }], onChange: (value: unknown) => chosen.push(value) });
    });
    const box = element.querySelector<HTMLElement>('[role="combobox"]')!;
    act(() => box.click());
    const bean = [...document.querySelectorAll<HTMLElement>('[role="option"]')].find((option) => option.textContent === 'Bean')!;
    act(() => bean.click());
    expect(chosen).toEqual(['b']);
    expect(box.textContent).toContain('Bean');
    act(() => control.dispose());
    expect(element.childElementCount).toBe(0);
  });
});
