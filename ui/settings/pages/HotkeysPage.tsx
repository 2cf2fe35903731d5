// Hotkeys: the shell's fixed shortcuts as key caps, then the shortcuts that
// active plugin commands bring (none while no plugin command is active).
import { useT } from '../../i18n';
import { PluginShortcuts } from '../../shell/plugins/PluginShortcuts';
import { KeyCaps } from '../KeyCaps';
import { SettingsGroup } from '../parts';
import { SectionPage } from '../SectionHeading';

export interface Hotkey {
  keys: readonly string[];
  meaning: string;
}

export const CORE_HOTKEYS: readonly Hotkey[] = [
  { keys: ['Ctrl', 'N'], meaning: 'New note' },
  { keys: ['Ctrl', ','], meaning: 'Open settings' },
  { keys: ['Alt', 'Space'], meaning: 'Open search' },
  { keys: ['Alt', '←'], meaning: 'Back to the previous note' },
  { keys: ['/'], meaning: 'Open plugin commands in the editor' },
  { keys: ['Esc'], meaning: 'Close the active menu' },
];

// A list of key combinations and what they do.
export function HotkeyList({ hotkeys }: { hotkeys: readonly Hotkey[] }) {
  const t = useT();
  return (
    <ul className="core-hotkey-list">
      {hotkeys.map((hotkey) => (
        <li key={hotkey.meaning} className="core-hotkey-row">
          <KeyCaps keys={hotkey.keys} />
          <span>{t(hotkey.meaning)}</span>
        </li>
      ))}
    </ul>
  );
}

export function HotkeysPage() {
  return (
    <SectionPage
      heading={{
        eyebrow: 'Hotkeys',
        title: 'Keyboard shortcuts',
        description: 'Shortcuts stay close to the writing workflow and avoid adding permanent toolbar controls.',
        icon: 'hotkeys',
      }}
    >
      <SettingsGroup title="Core shortcuts" description="Built into Core and not configurable.">
        <HotkeyList hotkeys={CORE_HOTKEYS} />
      </SettingsGroup>
      <SettingsGroup title="Plugin shortcuts">
        <PluginShortcuts />
      </SettingsGroup>
    </SectionPage>
  );
}
