// The panel's state: the object, the type list, the shown values and the
// base they were edited from, the saves and the message line.
import { errorText } from '../../common/errors';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';

import type { PluginObject, PluginType } from '../../plugins/corvane-plugin-api';
import { registerQuitFlush } from '../../shell/quit';
import type { PropertiesContext } from './data';
import { parseProps, type Props } from './fields';
import { NOT_FOUND_MESSAGE, PanelSaver } from './panel_saver';

export interface PanelState {
  object: PluginObject | null;
  types: PluginType[];
  values: Props;
  loading: boolean;
  saving: boolean;
  message: string;
  // Sets the shown values to what `edit` makes of them and schedules their save.
  change(edit: (values: Props) => Props): void;
  setMessage(message: string): void;
  reloadTypes(): Promise<void>;
}

export function usePanel(api: PropertiesContext, objectId: string | undefined): PanelState {
  const [object, setObject] = useState<PluginObject | null>(null);
  const [types, setTypes] = useState<PluginType[]>([]);
  const [values, setValues] = useState<Props>({});
  const [loading, setLoading] = useState(false);
  const [running, setRunning] = useState(0);
  const [message, setMessage] = useState('');
  const base = useRef<Props>({});
  const latest = useRef<Props>({});
  const shown = useRef<PluginObject | null>(null);
  const show = useCallback((next: PluginObject | null) => {
    shown.current = next;
    setObject(next);
    const props = next === null ? {} : parseProps(next.props);
    base.current = props;
    latest.current = props;
    setValues(props);
  }, []);

  const saver = useMemo(
    () =>
      new PanelSaver(api.data, {
        saved: (saved, last) => {
          if (last && shown.current?.id === saved.id) {
            show(saved);
          }
        },
        failed: setMessage,
        busy: setRunning,
      }),
    [api.data, show],
  );

  // Saves a waiting edit when the panel goes or the program quits.
  useEffect(() => {
    const unregister = registerQuitFlush(() => saver.flush());
    return () => {
      unregister();
      void saver.flush();
    };
  }, [saver]);

  useEffect(() => {
    let live = true;
    setMessage('');
    if (objectId === undefined) {
      show(null);
      return undefined;
    }
    setLoading(true);
    void saver
      .flush()
      .then(() => Promise.all([api.data.objects.get(objectId), api.data.types.list()]))
      .then(
        ([loaded, typeList]) => {
          if (!live) {
            return;
          }
          setTypes(typeList);
          show(loaded);
          if (loaded === null) {
            setMessage(NOT_FOUND_MESSAGE);
          }
        },
        (error: unknown) => live && setMessage(errorText(error)),
      )
      .finally(() => live && setLoading(false));
    return () => {
      live = false;
    };
  }, [api, objectId, saver, show]);

  // Follows changes made elsewhere while nothing of ours is on its way.
  useEffect(() => {
    if (objectId === undefined) {
      return undefined;
    }
    const subscription = api.events.on('workspace.changed', () => {
      if (saver.hasPending || saver.runningSaves > 0) {
        return;
      }
      void api.data.objects.get(objectId).then(
        (fresh) => {
          const current = shown.current;
          if (fresh !== null && current?.id === fresh.id && !saver.hasPending && saver.runningSaves === 0 && (fresh.updated_at !== current.updated_at || fresh.props !== current.props)) {
            show(fresh);
          }
        },
        () => undefined,
      );
    });
    return () => subscription.dispose();
  }, [api, objectId, saver, show]);

  const change = useCallback(
    (edit: (values: Props) => Props) => {
      const current = shown.current;
      if (current === null) {
        return;
      }
      const next = edit(latest.current);
      latest.current = next;
      setValues(next);
      setMessage('');
      saver.edit({ objectId: current.id, base: base.current, next });
    },
    [saver],
  );

  const reloadTypes = useCallback(async () => {
    setTypes(await api.data.types.list());
  }, [api]);

  return { object, types, values, loading, saving: running > 0, message, change, setMessage, reloadTypes };
}
