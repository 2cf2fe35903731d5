// Appearance: theme, notification sound, interface size, density, sidebar
// tree and the look of code blocks. Every choice applies at once.
import { useState } from 'react';

import { useT } from '../../i18n';
import { Select, type SelectOption } from '../../shell/components';
import {
  CODE_LINE_HEIGHTS,
  CODE_SIZES,
  CODE_TAB_SIZES,
  DEFAULT_CODE_LOOK,
  readNoticeSound,
  writeNoticeSound,
  ZOOM_STEPS,
  type CodeLook,
  type Density,
  type NoticeSound,
  type ThemeChoice,
  type TreeMode,
} from '../../shell/prefs';
import { playNoticeSound } from '../../shell/sound';
import { useSettingsHost } from '../host';
import { SettingsGroup, SettingsRow } from '../parts';
import { SectionPage } from '../SectionHeading';

type Lookup = (text: string, values?: Record<string, string | number>) => string;

function choices<T extends string>(t: Lookup, table: readonly (readonly [T, string])[]): SelectOption[] {
  return table.map(([value, label]) => ({ value, label: t(label) }));
}

// Number choices labelled by `label`, the default one marked " (default)".
function numberChoices(t: Lookup, values: readonly number[], fallback: number, label: (n: number) => string): SelectOption[] {
  return values.map((n) => ({
    value: String(n),
    label: n === fallback ? t('{value} (default)', { value: label(n) }) : label(n),
  }));
}

export function sizeLabel(size: number): string {
  return `${Math.round(size * 100)} %`;
}

function isDefaultLook(look: CodeLook): boolean {
  return (
    look.size === DEFAULT_CODE_LOOK.size &&
    look.lineHeight === DEFAULT_CODE_LOOK.lineHeight &&
    look.wrap === DEFAULT_CODE_LOOK.wrap &&
    look.tabSize === DEFAULT_CODE_LOOK.tabSize
  );
}

export interface AppearancePageProps {
  // Plays a notice sound; the page's own player by default.
  play?: (sound: NoticeSound) => void;
}

export function AppearancePage({ play = playNoticeSound }: AppearancePageProps) {
  const t = useT();
  const host = useSettingsHost();
  const [sound, setSound] = useState<NoticeSound>(() => readNoticeSound());
  const look = host.codeLook;
  const setLook = (patch: Partial<CodeLook>) => host.setCodeLook({ ...look, ...patch });

  const wrapLabel = (wrap: string) => (wrap === 'wrap' ? t('Wrap') : t('Scroll sideways'));
  return (
    <SectionPage
      heading={{
        eyebrow: 'Appearance',
        title: 'How Corvane looks',
        description: 'These settings apply to this device and do not change your notes.',
        icon: 'appearance',
      }}
    >
      <SettingsRow title="Theme" description="Light, dark, or whatever your desktop is set to.">
        <Select
          ariaLabel={t('Theme')}
          value={host.theme}
          options={choices<ThemeChoice>(t, [
            ['system', 'Follow system'],
            ['paper', 'Daylight'],
            ['night', 'Midnight'],
          ])}
          onChange={(value) => host.setTheme(value as ThemeChoice)}
        />
      </SettingsRow>
      <SettingsRow
        title="Notification sound"
        description="Played when a reminder or a plugin's notification shows inside Corvane. Desktop notifications keep their own sound."
      >
        <span className="core-setting-inline">
          <Select
            ariaLabel={t('Notification sound')}
            value={sound}
            options={choices<NoticeSound>(t, [
              ['none', 'None'],
              ['chime', 'Soft chime'],
              ['bell', 'Bell'],
              ['pop', 'Pop'],
            ])}
            onChange={(value) => {
              const next = value as NoticeSound;
              writeNoticeSound(next);
              setSound(next);
              play(next);
            }}
          />
          <button type="button" className="core-button core-button-secondary" disabled={sound === 'none'} onClick={() => play(sound)}>
            {t('Preview')}
          </button>
        </span>
      </SettingsRow>
      <SettingsRow title="Interface size" description="Bigger or smaller everything. Ctrl and + or − change it anywhere, Ctrl+0 resets it.">
        <Select
          ariaLabel={t('Interface size')}
          value={String(host.size)}
          options={ZOOM_STEPS.map((step) => ({ value: String(step), label: sizeLabel(step) }))}
          onChange={(value) => host.setSize(Number(value))}
        />
      </SettingsRow>
      <SettingsRow title="Density" description="Change spacing in lists, cards and the editor.">
        <Select
          ariaLabel={t('Density')}
          value={host.density}
          options={choices<Density>(t, [
            ['comfortable', 'Comfortable'],
            ['compact', 'Compact'],
          ])}
          onChange={(value) => host.setDensity(value as Density)}
        />
      </SettingsRow>
      <SettingsRow title="Sidebar tree">
        <Select
          ariaLabel={t('Sidebar tree')}
          value={host.treeMode}
          options={choices<TreeMode>(t, [
            ['auto', 'Auto-expand to the open note'],
            ['manual', 'Manual (only what I expand)'],
          ])}
          onChange={(value) => host.setTreeMode(value as TreeMode)}
        />
      </SettingsRow>

      <SettingsGroup
        className="core-code-look-heading"
        title="Code blocks"
        description="How code looks in notes on this device. Text settings above do not change it."
        action={
          <button
            type="button"
            className="core-button core-button-secondary"
            disabled={isDefaultLook(look)}
            onClick={() => host.setCodeLook({ ...DEFAULT_CODE_LOOK })}
          >
            {t('Reset')}
          </button>
        }
      >
        <SettingsRow title="Code font size">
          <Select
            ariaLabel={t('Code font size')}
            value={String(look.size)}
            options={numberChoices(t, CODE_SIZES, DEFAULT_CODE_LOOK.size, (n) => `${n} px`)}
            onChange={(value) => setLook({ size: Number(value) })}
          />
        </SettingsRow>
        <SettingsRow title="Code line height">
          <Select
            ariaLabel={t('Code line height')}
            value={String(look.lineHeight)}
            options={numberChoices(t, CODE_LINE_HEIGHTS, DEFAULT_CODE_LOOK.lineHeight, String)}
            onChange={(value) => setLook({ lineHeight: Number(value) })}
          />
        </SettingsRow>
        <SettingsRow title="Long code lines">
          <Select
            ariaLabel={t('Long code lines')}
            value={look.wrap}
            options={(['wrap', 'scroll'] as const).map((wrap) => ({
              value: wrap,
              label: wrap === DEFAULT_CODE_LOOK.wrap ? t('{value} (default)', { value: wrapLabel(wrap) }) : wrapLabel(wrap),
            }))}
            onChange={(value) => setLook({ wrap: value as CodeLook['wrap'] })}
          />
        </SettingsRow>
        <SettingsRow title="Tab width" description="In spaces.">
          <Select
            ariaLabel={t('Tab width')}
            value={String(look.tabSize)}
            options={numberChoices(t, CODE_TAB_SIZES, DEFAULT_CODE_LOOK.tabSize, String)}
            onChange={(value) => setLook({ tabSize: Number(value) })}
          />
        </SettingsRow>
      </SettingsGroup>
    </SectionPage>
  );
}
