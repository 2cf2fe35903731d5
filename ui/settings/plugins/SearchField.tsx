// The search field of the plugin lists (All and Market tabs).
import { useT } from '../../i18n';

export function PluginSearchField({ query, onChange }: { query: string; onChange: (query: string) => void }) {
  const t = useT();
  return (
    <input
      type="search"
      className="core-plugins-search"
      placeholder={t('Search plugins…')}
      aria-label={t('Search plugins')}
      value={query}
      onChange={(event) => onChange(event.target.value)}
    />
  );
}
