// How to connect an AI assistant: whether the app was seen lately, where the
// server is, and the configuration text for each client.
import { useState } from 'react';

import type { McpInfo, McpSettings } from '../../bridge/mcp';
import { useT } from '../../i18n';
import { notices } from '../../shell/components';
import { SettingsGroup, SettingsRow } from '../parts';
import { claudeCodeSnippet, codexSnippet, heartbeatRunning } from './mcp_logic';

type ClientTab = 'claude' | 'codex' | 'other';

const TABS: readonly { id: ClientTab; label: string; hint: string }[] = [
  { id: 'claude', label: 'Claude Code', hint: 'Run this in a terminal.' },
  { id: 'codex', label: 'Codex', hint: 'Add this to ~/.codex/config.toml.' },
  { id: 'other', label: 'Other clients', hint: "Add this to the client's MCP configuration." },
];

function snippetFor(tab: ClientTab, info: McpInfo): string {
  if (tab === 'claude') {
    return claudeCodeSnippet(info);
  }
  return tab === 'codex' ? codexSnippet(info) : info.clientConfig;
}

async function copyText(text: string): Promise<void> {
  if (navigator.clipboard?.writeText !== undefined) {
    await navigator.clipboard.writeText(text);
    return;
  }
  const area = document.createElement('textarea');
  area.value = text;
  document.body.append(area);
  area.select();
  document.execCommand('copy');
  area.remove();
}

export function ConnectionGroup({ info, settings, now }: { info: McpInfo | null; settings: McpSettings | null; now: number }) {
  const t = useT();
  const [tab, setTab] = useState<ClientTab>('claude');
  const running = heartbeatRunning(settings?.heartbeatAt, now);
  const snippet = info === null ? '' : snippetFor(tab, info);
  const hint = TABS.find((entry) => entry.id === tab)?.hint ?? '';
  const server = info === null ? '…' : info.serverScript === '' ? info.command : info.serverScript;
  return (
    <SettingsGroup title="Connection" description="The AI assistant starts the server itself. Add this to its settings, then restart it.">
      <SettingsRow title="Corvane is open for AI" description="Cleanup requests need the app open. Queued edits apply the next time Corvane opens.">
        <span className="core-mcp-status">
          <span className={['core-mcp-dot', running ? 'is-live' : ''].filter(Boolean).join(' ')} aria-hidden="true" />
          {running ? t('Running') : t('Not seen yet')}
        </span>
      </SettingsRow>
      <SettingsRow title="Server">
        <span className="core-mcp-path">{server}</span>
        {info !== null && !info.bundled && <span className="core-settings-row-description">{t('This build has no bundled server.')}</span>}
      </SettingsRow>
      <div className="core-mcp-config">
        <div className="core-mcp-tabs" role="tablist">
          {TABS.map((entry) => (
            <button
              key={entry.id}
              type="button"
              role="tab"
              aria-selected={tab === entry.id}
              className={tab === entry.id ? 'is-active' : ''}
              onClick={() => setTab(entry.id)}
            >
              {t(entry.label)}
            </button>
          ))}
          <button
            type="button"
            className="core-button core-button-secondary core-mcp-copy"
            disabled={info === null}
            onClick={() =>
              copyText(snippet).then(
                () => notices.showNotice(t('Copied.')),
                (error: unknown) => notices.showError(error),
              )
            }
          >
            {t('Copy')}
          </button>
        </div>
        <pre className="core-mcp-snippet">{snippet}</pre>
        <p className="core-settings-row-description">{t(hint)}</p>
      </div>
    </SettingsGroup>
  );
}
