// The section icons: small line drawings in the text colour.
import type { SectionIcon } from './sections';

const PATHS: Readonly<Record<SectionIcon, string>> = {
  appearance: 'M12 3a9 9 0 1 0 0 18a9 9 0 0 0 0-18zM12 3v18',
  languages: 'M3 5h10M8 3v2M5 5c1 4 4 7 7 8M11 5c-1 4-4 7-7 8M13 21l4-9 4 9M14.5 18h5',
  editor: 'M4 20h4L19 9l-4-4L4 16zM13 7l4 4',
  files: 'M3 6h6l2 2h10v11H3zM9 14h6',
  hotkeys: 'M3 7h18v10H3zM6 10h1M9 10h1M12 10h1M15 10h1M18 10h1M7 14h10',
  plugins: 'M9 3v4M15 3v4M6 7h12v4a6 6 0 0 1-12 0zM12 17v4',
  recovery: 'M4 12a8 8 0 1 0 3-6.2M4 4v4h4M12 8v4l3 2',
  'ai-cleanup': 'M5 8h14v10H5zM12 4v4M9 12h.01M15 12h.01M9 15h6',
  updates: 'M12 4v11M7 10l5 5 5-5M5 20h14',
  about: 'M12 3a9 9 0 1 0 0 18a9 9 0 0 0 0-18zM12 11v6M12 7.5v.01',
};

export function SettingsIcon({ name, className }: { name: SectionIcon; className?: string }) {
  return (
    <svg
      className={className ?? 'core-settings-icon'}
      viewBox="0 0 24 24"
      width={18}
      height={18}
      fill="none"
      stroke="currentColor"
      strokeWidth={1.6}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
    >
      <path d={PATHS[name]} />
    </svg>
  );
}
