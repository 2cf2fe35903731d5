// The page's one market, over the page's addresses, the back end's
// install command and the page's plugin flows.
import { pageAddresses } from '../../bridge';
import { installPluginZip, listPluginRegistry } from '../../bridge/core';
import { marketDownloader } from '../../plugins/market/download';
import { Market } from '../../plugins/market/market';
import { pageFlows } from './page_flows';

let market: Market | null = null;

export function pageMarket(): Market {
  if (market === null) {
    market = new Market({
      download: marketDownloader({ addresses: pageAddresses }),
      addresses: pageAddresses,
      listRegistry: listPluginRegistry,
      installZip: installPluginZip,
      installFlow: (installPath, downloadUrl, official, themeOnly) =>
        pageFlows().installFromDirectory(installPath, { source: 'package', downloadUrl, official, themeOnly }, themeOnly),
    });
  }
  return market;
}
