// The tabs plugins add to a container page, the chosen tab kept per object,
// and the Modules save that narrows which tabs an object shows.
import { useMemo, useState, type ReactNode } from 'react';

import { errorText } from '../../common/errors';
import { getObject, updateObject, type StoredObject } from '../../bridge/core';
import { notifyWorkspaceChanged } from '../../bridge/events';
import { ContainerDialog } from '../../editor/object_page/ContainerDialog';
import type { ContainerKind } from '../../editor/object_page/container_dialog';
import { DIALOG_KINDS } from './commands';
import { useT } from '../../i18n';
import { notices } from '../components';
import { readRaw, writeRaw } from '../prefs';
import { pagePluginHost } from '../plugin_host';
import { DescriptorView, loaderDescriptor } from './DescriptorView';
import { PluginMount, SurfaceBoundary, type MountFunction } from './PluginMount';
import { pluginText, usePluginSnapshot } from './PluginSurfaces';
import { containerTabs, OBJECT_TAB_KEY_PREFIX, propsWithModules, selectedTab, showsTabBar, storedModules, tabLabel, viewEntries, type TabEntry } from './surfaces';

function parsedProps(props: string): Record<string, unknown> {
  try {
    const parsed: unknown = JSON.parse(props);
    return parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

// Saves the chosen modules of a container (none chosen: every tab shows).
// A failure is logged and shown in the banner; answers whether it saved.
export async function saveModules(objectId: string, chosen: readonly string[]): Promise<boolean> {
  try {
    const object = await getObject(objectId);
    if (object === null) {
      throw new Error(`Object ${objectId} was not found`);
    }
    const props = propsWithModules(parsedProps(object.props), chosen);
    await updateObject(objectId, { props: JSON.stringify(props) }, object.updated_at);
    return true;
  } catch (error) {
    console.error('Could not save modules', error);
    notices.showError(errorText(error));
    return false;
  }
}

function TabContent({ tab, object }: { tab: TabEntry; object: StoredObject }) {
  const t = useT();
  const host = pagePluginHost();
  const snapshot = usePluginSnapshot(host);
  const { mount } = tab;
  const tabMount = useMemo<MountFunction | null>(
    () =>
      mount === null
        ? null
        : (context) => {
            try {
              return mount(context.container as HTMLElement, { objectId: object.id, objectType: object.type });
            } catch (error) {
              throw new Error(t('{pluginId} could not render this tab: {message}', { pluginId: tab.pluginId, message: errorText(error) }));
            }
          },
    [mount, object.id, object.type, tab.pluginId, t],
  );
  // A drawn view learns which object it is shown on, beside the tab's own properties.
  const viewProps = useMemo(() => ({ ...tab.viewProps, initialContainerId: object.id }), [tab.viewProps, object.id]);
  if (tab.viewId !== null) {
    const view = viewEntries(snapshot).find((entry) => entry.key === `${tab.pluginId}:${tab.viewId}`);
    if (view !== undefined && view.mount === null && loaderDescriptor(view.render) !== null) {
      return <DescriptorView key={view.key} descriptor={view.render} pluginId={view.pluginId} inContainer containerId={object.id} viewProps={viewProps} />;
    }
    if (view === undefined || view.mount === null) {
      return <p className="core-empty">{t('Select an active plugin view.')}</p>;
    }
    return <PluginMount key={view.key} mount={view.mount} pluginId={view.pluginId} containerId={object.id} objectId={object.id} />;
  }
  return tabMount === null ? null : <PluginMount mount={tabMount} pluginId={tab.pluginId} objectId={object.id} className="core-container-slot" />;
}

export function ContainerTabs({ object, empty }: { object: StoredObject; empty: ReactNode }) {
  const t = useT();
  const host = pagePluginHost();
  const snapshot = usePluginSnapshot(host);
  const storageKey = `${OBJECT_TAB_KEY_PREFIX}${object.id}`;
  const [stored, setStored] = useState(() => readRaw(storageKey));
  const [modulesOpen, setModulesOpen] = useState(false);
  // The modules saved here, shown before the page's copy of the object catches up.
  const [saved, setSaved] = useState<{ id: string; modules: string[] } | null>(null);
  const storedList = useMemo(() => storedModules(parsedProps(object.props)), [object.props]);
  const modules = saved !== null && saved.id === object.id ? saved.modules : storedList;
  const tabs = useMemo(() => containerTabs(snapshot, object.type, modules), [snapshot, object.type, modules]);
  const modulesButton = DIALOG_KINDS.has(object.type) && (
    <button type="button" className="nb-button core-modules-button" aria-label={t('Modules: choose what this shows')} onClick={() => setModulesOpen(true)}>
      {t('Modules')}
    </button>
  );
  const modulesDialog = modulesOpen && (
    <ContainerDialog
      kind={object.type as ContainerKind}
      mode="modules"
      stored={modules}
      onCancel={() => setModulesOpen(false)}
      onConfirm={({ modules: chosen }) => {
        setModulesOpen(false);
        void saveModules(object.id, chosen).then((ok) => {
          if (ok) {
            setSaved({ id: object.id, modules: chosen });
            notifyWorkspaceChanged();
          }
        });
      }}
    />
  );
  if (tabs.length === 0) {
    return (
      <div className="core-object-tab-page">
        {modulesButton}
        {modulesDialog}
        {empty}
      </div>
    );
  }
  const chosen = selectedTab(tabs, stored);
  // The tab bar and the tab's content share the page's content column, so both start at the title's edge.
  return (
    <div className="core-object-tab-page">
    <SurfaceBoundary resetKey={snapshot}>
      {showsTabBar(tabs, object.type) && (
        <div className="core-object-tabbar">
          <div className="core-object-tabs" role="tablist">
            {tabs.map((tab) => (
              <button
                key={tab.moduleId}
                type="button"
                role="tab"
                aria-selected={tab === chosen}
                data-tab-id={tab.id}
                className={['core-object-tab', tab === chosen ? 'is-active' : ''].filter(Boolean).join(' ')}
                onClick={() => {
                  writeRaw(storageKey, tab.id);
                  setStored(tab.id);
                }}
              >
                {tabLabel(tab, object.type) === tab.label ? pluginText(host, tab.pluginId, tab.label) : t(tabLabel(tab, object.type))}
              </button>
            ))}
          </div>
          {modulesButton}
        </div>
      )}
      {modulesDialog}
      {chosen !== null && <TabContent key={chosen.moduleId} tab={chosen} object={object} />}
    </SurfaceBoundary>
    </div>
  );
}

// Whether a plugin's own (dotted) type opens as a container page: some
// enabled plugin adds a tab for it.
export function usePluginContainerType(type: string): boolean {
  const snapshot = usePluginSnapshot();
  return type.includes('.') && containerTabs(snapshot, type, null).length > 0;
}
