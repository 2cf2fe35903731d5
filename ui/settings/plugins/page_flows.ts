// The page's one set of plugin flows, over the shell's plugin host; notices
// and errors go to the shell's notice line and error banner.
import { coreLocalPluginFileReader } from '../../bridge/core';
import { t } from '../../i18n';
import { PluginFlows } from '../../plugins/flows';
import { notices } from '../../shell/components';
import { pagePluginHost } from '../../shell/plugin_host';

let flows: PluginFlows | null = null;

export function pageFlows(): PluginFlows {
  if (flows === null) {
    const host = pagePluginHost();
    flows = new PluginFlows({
      manager: host.manager,
      reader: coreLocalPluginFileReader,
      refresh: () => host.refreshInstalled(),
      notice: (text, values) => notices.showNotice(t(text, values)),
      fail: (error) => notices.showError(error),
    });
  }
  return flows;
}
