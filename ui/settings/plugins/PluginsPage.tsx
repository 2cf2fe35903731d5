// Plugins: the "All" and "Market" tabs, the corner helper choice (only while
// an active plugin offers a corner panel) and the plugin list with its
// detail pane. The list needs the built-in plugin matrix; until that exists
// the page says where the catalogue is. The Market tab lists what is
// published; its toolbar adds a plugin from a folder or a package ZIP on
// this computer.
import { useState, useSyncExternalStore } from 'react';

import type { PluginFlows } from '../../plugins/flows';

import { useT } from '../../i18n';
import { Select } from '../../shell/components';
import type { PluginsTab } from '../../shell/navigation';
import { useSettingsHost } from '../host';
import { SettingsRow } from '../parts';
import { SectionPage } from '../SectionHeading';
import { MarketTab } from './MarketTab';
import { pageMarket } from './page_market';
import { PluginList } from './PluginList';
import './plugins.css';

const NO_CORNER = '';

export function PluginsPage() {
  const t = useT();
  const host = useSettingsHost();
  const [tab, setTab] = useState<PluginsTab>(host.pluginsTab);
  const tabs: readonly [PluginsTab, string][] = [
    ['all', 'All'],
    ['market', 'Market'],
  ];
  return (
    <SectionPage
      heading={{
        eyebrow: 'Plugins',
        title: 'Plugins',
        description: 'Everything installed, and the market to add more. Pick one to read what it does and change its settings.',
        icon: 'plugins',
      }}
    >
      <div className="core-object-tabs" role="tablist">
        {tabs.map(([id, label]) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={tab === id}
            className={['core-object-tab', tab === id ? 'is-active' : ''].filter(Boolean).join(' ')}
            onClick={() => setTab(id)}
          >
            {t(label)}
          </button>
        ))}
      </div>
      {host.cornerCandidates.length > 0 && (
        <SettingsRow title="Corner helper" description="Which plugin sits in the bottom-left corner of your notes.">
          <Select
            ariaLabel={t('Corner helper')}
            value={host.corner ?? NO_CORNER}
            options={[{ value: NO_CORNER, label: t('None') }, ...host.cornerCandidates.map((c) => ({ value: c.id, label: c.name }))]}
            onChange={(value) => host.setCorner(value === NO_CORNER ? null : value)}
          />
        </SettingsRow>
      )}
      {host.pluginMatrix === undefined ? (
        <p className="core-empty core-plugins-unavailable">{t('The plugin catalogue is available in the full app.')}</p>
      ) : tab === 'all' ? (
        <PluginList host={host.pluginMatrix.host} flows={host.pluginMatrix.flows} market={pageMarket()} />
      ) : (
        <MarketTab market={pageMarket()} flows={host.pluginMatrix.flows} toolbar={<MarketToolbar flows={host.pluginMatrix.flows} />} />
      )}
    </SectionPage>
  );
}

// "Add plugin folder" and "Install .zip": both install what is on this
// computer, so the code always meets the trust warning.
function MarketToolbar({ flows }: { flows: PluginFlows }) {
  const t = useT();
  const busy = useSyncExternalStore(
    (listener) => flows.subscribe(listener),
    () => flows.busy(),
    () => flows.busy(),
  );
  return (
    <div className="core-plugins-toolbar core-market-toolbar">
      <button type="button" className="core-button core-button-secondary" disabled={busy} onClick={() => void flows.addFolder()}>
        {t('Add plugin folder')}
      </button>
      <button type="button" className="core-button core-button-secondary" disabled={busy} onClick={() => void flows.installZip()}>
        {t('Install .zip')}
      </button>
    </div>
  );
}
