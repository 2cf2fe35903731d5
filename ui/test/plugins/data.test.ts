import { beforeEach, describe, expect, it, vi } from 'vitest';
import { notifyObjectEvent, onWorkspaceChanged } from '../../bridge/events';
import { fakeBridge, type FakeBridge } from '../fake_bridge';
import { plugin, testHost, type Context } from './plugin_fixture';

const REF = 'media/0f8fad5b-d9cb-469f-a165-70867728950e.png';
let bridge: FakeBridge;

beforeEach(() => {
  bridge = fakeBridge({
    get_object: ({ id }) => ({ id, type: 'note', title: 'T' }),
    plugin_media_read: ({ filename }) => {
      if (filename !== '0f8fad5b-d9cb-469f-a165-70867728950e.png') {
        throw new Error('image not stored by this plugin');
      }
      return 'b3du';
    },
    sync_media_read: () => 'c2hhcmVk',
    upsert_type: ({ name }) => ({ name }),
  });
});

async function contextOf(id: string, permissions: string[] = [], extra: Record<string, unknown> = {}) {
  const { host } = testHost();
  let context: Context | null = null;
  await host.enable(plugin(id, (c) => void (context = c), { permissions, ...extra }));
  return { host, c: context! };
}

describe('permission checks', () => {
  it.each([
    ['data.read', (c: Context) => c.data.objects.get('x')],
    ['data.write', (c: Context) => c.data.objects.create({ type: 'note', title: 'x' })],
    ['relations.write', (c: Context) => c.data.relations.create('a', 'b', 'links')],
    ['data.sync', (c: Context) => c.data.sync.export()],
    ['network', (c: Context) => c.oauth.google.signIn('google.drive.file')],
    ['media.read', (c: Context) => c.data.media.read(REF)],
    ['media.write', (c: Context) => c.data.media.pickImage()],
  ])('%s is checked before anything is sent', async (permission, call) => {
    const { c } = await contextOf('acme.none');
    await expect(call(c)).rejects.toThrow(`plugin acme.none lacks permission ${permission}`);
    expect(bridge.calls).toEqual([]);
  });
});

describe('media', () => {
  it.each(['media/x.png', 'media/0f8fad5b-d9cb-469f-a165-70867728950e.svg'])('refuses %j without a call', async (ref) => {
    const { c } = await contextOf('acme.media', ['media.read', 'media.write']);
    await expect(c.data.media.read(ref)).rejects.toThrow(`not an embeddable media reference: ${ref}`);
    expect(bridge.calls).toEqual([]);
  });

  it('with media.write only, reads its own images and fails with its own error for others', async () => {
    const { c } = await contextOf('acme.media', ['media.write']);
    expect(await c.data.media.read(REF)).toBe('b3du');
    const other = 'media/1f8fad5b-d9cb-469f-a165-70867728950e.png';
    await expect(c.data.media.read(other)).rejects.toThrow('image not stored by this plugin');
    expect(bridge.callsOf('sync_media_read')).toEqual([]);
    const both = await contextOf('acme.both', ['media.write', 'media.read']);
    expect(await both.c.data.media.read(other)).toBe('c2hhcmVk');
  });

  it('needs declared hosts to import from a URL', async () => {
    const { c } = await contextOf('acme.media', ['media.write', 'network']);
    await expect(c.data.media.importImageFromUrl('https://example.org/a.png')).rejects.toThrow('plugin acme.media declares no networkHosts');
    expect(bridge.calls).toEqual([]);
  });

  it('picks an image only right after a gesture', async () => {
    const { c } = await contextOf('acme.media', ['media.write']);
    await expect(c.data.media.pickImage()).rejects.toThrow('pickImage only works right after the user clicks or presses a key in this plugin');
  });
});

describe('objects and types', () => {
  it('ends an object subscription when the plugin is disabled', async () => {
    const { host, c } = await contextOf('acme.watch', ['data.read']);
    const seen = vi.fn();
    c.data.objects.onChange('n1', seen);
    notifyObjectEvent('object.updated', { id: 'n1', type: 'note' });
    await vi.waitFor(() => expect(seen).toHaveBeenCalledOnce());
    await host.disable('acme.watch');
    notifyObjectEvent('object.updated', { id: 'n1', type: 'note' });
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(seen).toHaveBeenCalledOnce();
  });

  it('records written types as provided, sending the plugin id', async () => {
    const { host, c } = await contextOf('acme.kinds', ['data.write']);
    const changes = vi.fn();
    host.onChange(changes);
    const changed = vi.fn();
    const stop = onWorkspaceChanged(changed);
    await c.data.types.upsert('acme.kinds.board', '{}');
    stop();
    expect(bridge.callsOf('upsert_type')).toEqual([{ name: 'acme.kinds.board', schema: '{}', pluginId: 'acme.kinds' }]);
    expect(host.getSnapshot()[0].providedTypes).toEqual(['acme.kinds.board']);
    expect(changes).toHaveBeenCalled();
    expect(changed).toHaveBeenCalledOnce();
  });
});
