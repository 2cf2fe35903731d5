// The detail pane of Settings → Plugins: the selected plugin's head with its
// switch (and Reload / Remove for installed ones), what it does, who made it,
// its guide, where to find it, what it adds, what it may do, and one block per
// settings panel it registered.
import { useEffect, useMemo, useRef, type MouseEvent } from 'react';

import { openUrl } from '../../bridge/platform';
import { builtinTexts } from '../../builtins/texts';
import { useT } from '../../i18n';
import type { ExtensionSnapshot } from '../../plugins/types';
import { Switch } from '../../shell/components';
import { DescriptorView, loaderDescriptor } from '../../shell/plugins/DescriptorView';
import { markdownHtml } from '../../shell/plugins/markdown_html';
import { PluginMount, SurfaceBoundary, type MountFunction } from '../../shell/plugins/PluginMount';
import { pluginText } from '../../shell/plugins/PluginSurfaces';
import type { PluginHost } from '../../shell/plugin_host';
import { additions, turnOnFirst, whereToFind, type Phrase } from './detail';
import { permissionText, type ListRow } from './list';
import { SettingsForm } from './SettingsForm';

const COPIED_MS = 1200;
const WEB_ADDRESS = /^https?:\/\//i;
const MAX_HOSTS = 20;

export interface DetailProps {
  row: ListRow;
  host: PluginHost;
  busy: boolean;
  shownName: string;
  entry: ExtensionSnapshot | undefined;
  // Names of built-ins this one needs that are off.
  missing: string[];
  onBack(): void;
  onSwitch(on: boolean): void;
  onReload(): void;
  onRemove(): void;
}

// The guide as HTML: the renderer's web-address links (outside code) become
// links of the guide link class, and every code block gets a copy button.
function guideHtml(markdown: string, copyLabel: string): string {
  const holder = document.createElement('div');
  holder.innerHTML = markdownHtml(document, markdown);
  for (const marked of holder.querySelectorAll('.core-md-link[data-url]')) {
    const href = marked.getAttribute('data-url') ?? '';
    if (marked.closest('pre, code') !== null || !WEB_ADDRESS.test(href)) {
      continue;
    }
    const link = document.createElement('a');
    link.className = 'core-plugin-guide-link';
    link.href = href;
    link.textContent = [...marked.childNodes]
      .filter((node) => !(node instanceof Element && node.classList.contains('core-md-link-mark')))
      .map((node) => node.textContent)
      .join('');
    marked.replaceWith(link);
  }
  for (const block of holder.querySelectorAll('pre')) {
    const copy = document.createElement('button');
    copy.type = 'button';
    copy.className = 'core-code-copy';
    copy.textContent = copyLabel;
    block.prepend(copy);
  }
  return holder.innerHTML;
}

function Guide({ markdown }: { markdown: string }) {
  const t = useT();
  const html = useMemo(() => guideHtml(markdown, t('Copy')), [markdown, t]);
  const click = (event: MouseEvent<HTMLDivElement>) => {
    const target = event.target as HTMLElement;
    const link = target.closest('a.core-plugin-guide-link');
    if (link !== null) {
      event.preventDefault();
      const href = link.getAttribute('href') ?? '';
      openUrl(href).catch(() => window.open(href, '_blank', 'noopener'));
      return;
    }
    const copy = target.closest('.core-code-copy');
    const code = copy?.closest('pre')?.querySelector('code')?.textContent;
    if (copy !== null && copy !== undefined && code !== undefined && code !== null) {
      void navigator.clipboard?.writeText(code);
      const label = copy.textContent;
      copy.textContent = t('Copied');
      window.setTimeout(() => (copy.textContent = label), COPIED_MS);
    }
  };
  return <div className="core-plugin-guide" onClick={click} dangerouslySetInnerHTML={{ __html: html }} />;
}

function PhraseLine({ phrase }: { phrase: Phrase }) {
  const t = useT();
  return <>{t(phrase.text, phrase.values)}</>;
}

function SettingsBlock({ host, pluginId, panel }: { host: PluginHost; pluginId: string; panel: Record<string, unknown> }) {
  const t = useT();
  const title = typeof panel.title === 'string' ? panel.title : pluginId;
  const heading = <h4>{typeof panel.title === 'string' ? pluginText(host, pluginId, title) : title}</h4>;
  let body;
  if (panel.schema !== undefined) {
    const commands = host.snapshot().find((entry) => entry.pluginId === pluginId)?.commands ?? [];
    body = (
      <SettingsForm
        pluginId={pluginId}
        schema={panel.schema}
        storage={host.host.storageFor(pluginId).storage}
        overrides={host.hotkeyOverrides}
        declaredShortcut={(commandId) => commands.find((command) => command.id === commandId)?.hotkey}
      />
    );
  } else if (typeof panel.mount === 'function') {
    body = <PluginMount mount={panel.mount as MountFunction} pluginId={pluginId} />;
  } else if (loaderDescriptor(panel.render) !== null) {
    body = <DescriptorView descriptor={panel.render} pluginId={pluginId} />;
  } else {
    body = (
      <p className="core-hint">
        {t('The plugin is active, but it has not supplied a renderable settings panel yet.')} <code>{pluginId}</code>
      </p>
    );
  }
  return (
    <section className="core-plugin-detail-block core-plugin-settings-block">
      {heading}
      <SurfaceBoundary heading={t('This plugin settings panel failed without stopping Core.')} logLine={`[Corvane] plugin settings failed: ${title}`}>
        {body}
      </SurfaceBoundary>
    </section>
  );
}

export function DetailPane({ row, host, busy, shownName, entry, missing, onBack, onSwitch, onReload, onRemove }: DetailProps) {
  const t = useT();
  const pane = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const top = pane.current?.getBoundingClientRect().top ?? 0;
    if (top < 0 || top > window.innerHeight * 0.6) {
      pane.current?.scrollIntoView?.({ behavior: 'smooth', block: 'start' });
    }
  }, [row.key]);
  const builtin = row.source === 'core';
  const enabled = row.state === 'active';
  const texts = builtin ? builtinTexts(row.id) : null;
  const manifest = row.manifest;
  const author = typeof manifest.author === 'string' && manifest.author.trim() !== '' ? manifest.author.trim() : null;
  const lastError = row.registry?.state === 'failed' ? row.registry.last_error : null;
  const added = additions(entry);
  const permissions = manifest.permissions ?? [];
  const hosts = manifest.networkHosts ?? [];
  const needs = turnOnFirst(missing);
  const where = texts?.whereToFind !== undefined ? [{ text: texts.whereToFind }] : whereToFind(entry);
  return (
    <div className="core-plugin-detail" ref={pane}>
      <div className="core-plugin-detail-head">
        <button type="button" className="core-link-button" onClick={onBack}>
          {t('← All plugins')}
        </button>
        <h3>{shownName}</h3>
        <span className="core-plugin-detail-version">{builtin ? t('Built in') : `v${row.version}`}</span>
        <span className="core-plugin-detail-state">{enabled ? t('On') : t('Off')}</span>
        <Switch checked={enabled} disabled={busy} ariaLabel={t('Enable {name}', { name: shownName })} onChange={onSwitch} />
        {!builtin && (
          <>
            <button type="button" className="core-button core-button-secondary" disabled={busy} onClick={onReload}>
              {t('Reload')}
            </button>
            <button type="button" className="core-button core-button-danger" disabled={busy} onClick={onRemove}>
              {t('Remove')}
            </button>
          </>
        )}
      </div>
      {lastError !== null && lastError !== undefined && lastError !== '' && (
        <p className="core-plugin-detail-error" role="alert">
          {lastError}
        </p>
      )}
      <p className="core-plugin-detail-description">{texts !== null ? t(texts.longDescription) : (manifest.description ?? '')}</p>
      <section className="core-plugin-detail-block">
        <h4>{t('Author and signature')}</h4>
        {builtin ? (
          <p>
            {author !== null && t('By {author}. ', { author })}
            {t('Bundled with Corvane and updated with the app.')}
          </p>
        ) : (
          <p>
            <span className={`core-chip ${row.official ? 'is-official' : 'is-community'}`}>{row.official ? t('official') : t('community')}</span>{' '}
            {author !== null ? t('Built by {author}, an independent plugin for Corvane.', { author }) : t('An independent plugin for Corvane.')}{' '}
            {row.official
              ? t(
                  'Published by the Corvane developer and installed from the official market. Plugins carry no cryptographic signature; this is judged by where the package was downloaded from.',
                )
              : t('Not from the official Corvane market (a community plugin or a local folder). Only its author vouches for it.')}
          </p>
        )}
      </section>
      {typeof manifest.guide === 'string' && manifest.guide.trim() !== '' && (
        <details className="core-plugin-detail-block">
          <summary>{t('Instructions')}</summary>
          <Guide markdown={manifest.guide} />
        </details>
      )}
      {where.length > 0 && (
        <section className="core-plugin-detail-block">
          <h4>{t('Where to find it')}</h4>
          {where.map((phrase, index) => (
            <p key={index}>
              <PhraseLine phrase={phrase} />
            </p>
          ))}
        </section>
      )}
      {texts !== null && (
        <section className="core-plugin-detail-block">
          <h4>{t('For example')}</h4>
          <p>{t(texts.example)}</p>
        </section>
      )}
      {needs !== null && (
        <section className="core-plugin-detail-block">
          <h4>{t('Turn on first')}</h4>
          <p>
            <PhraseLine phrase={needs} />
          </p>
        </section>
      )}
      {enabled && (
        <section className="core-plugin-detail-block core-plugin-adds">
          <h4>{t('Adds right now')}</h4>
          {added.shown.length === 0 && added.rest.length === 0 ? (
            <p>{t('nothing yet')}</p>
          ) : (
            <ul>
              {added.shown.map((item, index) => (
                <li key={index}>
                  <strong>{item.title === '' ? '' : pluginText(host, row.id, item.title)}</strong> {item.detail === '' ? '' : pluginText(host, row.id, item.detail)}
                </li>
              ))}
              {added.rest.length > 0 && <li>{'+ ' + added.rest.map((phrase) => t(phrase.text, phrase.values)).join(' · ')}</li>}
            </ul>
          )}
        </section>
      )}
      {(permissions.length > 0 || hosts.length > 0) && (
        <section className="core-plugin-detail-block">
          <h4>{t('Allowed to')}</h4>
          <ul>
            {permissions.map((permission) => (
              <li key={permission}>{t(permissionText(permission))}</li>
            ))}
          </ul>
          {hosts.length > 0 && (
            <p>
              {t('Talks to')}: {hosts.slice(0, MAX_HOSTS).join(', ')}
            </p>
          )}
        </section>
      )}
      {enabled ? (
        (entry?.settings ?? []).map((panel, index) => <SettingsBlock key={index} host={host} pluginId={row.id} panel={panel} />)
      ) : (entry?.settings ?? []).length > 0 || row.source === 'local' ? (
        <p className="core-hint">{t('This plugin is not active.')}</p>
      ) : null}
    </div>
  );
}
