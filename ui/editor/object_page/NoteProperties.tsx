// The properties panel beside an open object: the `panel` view of the
// Properties plugin, drawn with the object's id. Without that plugin active
// there is no panel (and no toggle).
import { useMemo } from 'react';

import { DescriptorView, loaderDescriptor } from '../../shell/plugins/DescriptorView';
import { SurfaceBoundary } from '../../shell/plugins/PluginMount';
import { usePluginSnapshot } from '../../shell/plugins/PluginSurfaces';
import { viewEntries, type ViewEntry } from '../../shell/plugins/surfaces';
import { PROPERTIES_PANEL_KEY } from './properties_view';

// The panel view while the plugin is active, else null.
export function usePropertiesView(): ViewEntry | null {
  const snapshot = usePluginSnapshot();
  return useMemo(() => viewEntries(snapshot).find((entry) => entry.key === PROPERTIES_PANEL_KEY && loaderDescriptor(entry.render) !== null) ?? null, [snapshot]);
}

export function NoteProperties({ view, objectId }: { view: ViewEntry; objectId: string }) {
  const viewProps = useMemo(() => ({ initialContainerId: objectId }), [objectId]);
  return (
    <div className="core-note-properties">
      <SurfaceBoundary resetKey={view.render}>
        <DescriptorView descriptor={view.render} pluginId={view.pluginId} viewProps={viewProps} />
      </SurfaceBoundary>
    </div>
  );
}
