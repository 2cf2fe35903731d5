// One cleanup request waiting for the user: who asks, where, why, each item
// with its switch, and the two decisions.
import type { CleanupItem, CleanupRequest } from '../../bridge/mcp';
import { contentPlainText } from '../../editor/plain_text';
import { formatMoment, useT } from '../../i18n';
import { Switch } from '../../shell/components';
import { EXCERPT_CHARS, problemText } from './mcp_logic';

export interface CleanupRequestCardProps {
  request: CleanupRequest;
  scopeName: string;
  ticked: ReadonlySet<string>;
  busy: boolean;
  onTick: (itemId: string, on: boolean) => void;
  onReject: () => void;
  onApply: () => void;
}

function itemTitle(item: CleanupItem): string | null {
  const title = item.object?.title.trim() || item.title_at_request.trim();
  return title === '' ? null : title;
}

export function CleanupRequestCard({ request, scopeName, ticked, busy, onTick, onReject, onApply }: CleanupRequestCardProps) {
  const t = useT();
  const client = request.client.trim() === '' ? t('An AI assistant') : request.client;
  return (
    <section className="core-cleanup-request" aria-label={t('Cleanup request')}>
      <h4>{t('{client} asks to move {count} notes to the Trash', { client, count: request.items.length })}</h4>
      <p className="core-mcp-where">
        {scopeName} · {t('expires {when}', { when: formatMoment(request.expires_at) })}
      </p>
      <p className="core-cleanup-reason">
        <strong>{t('Reason given by the AI (not verified):')}</strong> {request.reason}
      </p>
      <ul className="core-cleanup-items">
        {request.items.map((item) => {
          const name = itemTitle(item) ?? t('Untitled note');
          const blocked = item.problem !== null;
          const excerpt = item.object === null ? '' : contentPlainText(item.object.content).slice(0, EXCERPT_CHARS);
          return (
            <li key={item.id} className={['core-cleanup-item', blocked ? 'is-blocked' : ''].filter(Boolean).join(' ')}>
              <Switch
                checked={ticked.has(item.id)}
                disabled={busy || blocked}
                ariaLabel={t('Move {name} to the Trash', { name })}
                onChange={(on) => onTick(item.id, on)}
              />
              <div>
                <span className="core-cleanup-title">{name}</span>
                {excerpt !== '' && <span className="core-cleanup-excerpt">{excerpt}</span>}
                {blocked && (
                  <span className="core-cleanup-problem">
                    {t("Can't be moved:")} {t(problemText(item.problem ?? ''))}
                  </span>
                )}
              </div>
            </li>
          );
        })}
      </ul>
      <div className="core-cleanup-actions">
        <button type="button" className="core-button core-button-secondary" disabled={busy} onClick={onReject}>
          {t('Reject request')}
        </button>
        <button type="button" className="core-button core-button-danger" disabled={busy || ticked.size === 0} onClick={onApply}>
          {t('Move {count} selected to Trash', { count: ticked.size })}
        </button>
      </div>
    </section>
  );
}
