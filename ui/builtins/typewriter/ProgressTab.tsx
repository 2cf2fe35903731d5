// The Progress tab: the ring and total, the streak and heat map, target,
// deadline and font, and the three ways out (note, Word, print).
import { useCallback, useMemo, useState } from 'react';

import { errorText } from '../../common/errors';
import { useNumberFormat, wordsText } from './ManuscriptTab';
import { FONT_GROUPS, FONT_KEY, FONT_OPTIONS, readProps } from './model';
import { compileToNote, exportWord, mergeProps, printWhole } from './operations';
import { dailyKey, heatMap, localNow, readRecord, recordTotal, streakState, systemClock, wordsPerDay, type Clock } from './progress';
import type { TabProps } from './TypewriterSurface';
import { useManuscript } from './use_manuscript';
import { ManuscriptPending } from './ManuscriptPending';
import { DateInput } from '../../shell/components/DateInput';
import { Select } from '../../shell/components/Select';

const RING_RADIUS = 42;
const RING_LENGTH = 2 * Math.PI * RING_RADIUS;
const TARGET_STEP = 1000;

export function ProgressTab({ context, manuscriptId, clock = systemClock }: TabProps & { clock?: Clock }) {
  const state = useManuscript(context, manuscriptId, clock);
  const t = useCallback((text: string, values?: Record<string, unknown>) => context.i18n.t(text, values), [context]);
  const format = useNumberFormat(context);
  const [busy, setBusy] = useState(false);
  const { data, outline, total } = state;
  const today = localNow(clock).day;
  // The record as counting this total leaves it (the hook stores the same).
  const record = useMemo(() => recordTotal(readRecord(context.storage.get(dailyKey(manuscriptId))), total, today).record, [context, manuscriptId, total, today]);

  const run = useCallback(
    async (work: () => Promise<unknown>) => {
      setBusy(true);
      state.setError('');
      try {
        await work();
      } catch (error) {
        state.setError(errorText(error));
      } finally {
        setBusy(false);
      }
    },
    [state],
  );

  if (state.loading || data === null || outline === null) {
    return <ManuscriptPending state={state} t={t} />;
  }
  const manuscript = data.manuscript;
  const props = readProps(manuscript.props);
  const target = typeof props.wordTarget === 'number' && Number.isFinite(props.wordTarget) && props.wordTarget > 0 ? props.wordTarget : 0;
  const deadline = typeof props.deadline === 'string' ? props.deadline : '';
  const font = typeof props[FONT_KEY] === 'string' ? (props[FONT_KEY] as string) : '';
  const percent = target > 0 ? Math.min(100, Math.round((total / target) * 100)) : null;
  const streak = streakState(record, today);
  const perDay = wordsPerDay(target, total, deadline, today);
  const save = (patch: Record<string, unknown>) =>
    run(async () => {
      state.replace(await mergeProps(context, manuscriptId, patch));
    });

  let streakLine: string;
  if (streak.days > 0) {
    streakLine = `${streak.days} ${t(streak.days === 1 ? 'day' : 'days')}${t(' in a row')}`;
  } else {
    streakLine = t('No streak yet');
  }
  const todayLine =
    streak.today > 0
      ? t(' · {n} words today', { n: format(streak.today) })
      : `${t(' · write anything today to ')}${t(streak.days > 0 ? 'keep it going' : 'start one')}`;

  return (
    <section className="tw-progress" aria-busy={busy}>
      <div className="tw-progress-head">
        <svg className="tw-ring" viewBox="0 0 100 100" width="100" height="100" aria-hidden="true">
          <circle cx="50" cy="50" r={RING_RADIUS} className="tw-ring-track" />
          {percent !== null && percent > 0 && (
            <circle
              cx="50"
              cy="50"
              r={RING_RADIUS}
              className="tw-ring-fill"
              strokeDasharray={`${(percent / 100) * RING_LENGTH} ${RING_LENGTH}`}
              transform="rotate(-90 50 50)"
            />
          )}
          <text x="50" y="55" textAnchor="middle" className="tw-ring-text">
            {percent === null ? '—' : `${percent}%`}
          </text>
        </svg>
        <div>
          <p className="tw-progress-total" data-words={total}>
            {target > 0 ? `${format(total)}${t(' / {target} words', { target: format(target) })}` : wordsText(t, total, format)}
          </p>
          <p className="tw-hint">{t('Total body text across every part, chapter and scene in this manuscript.')}</p>
          <p className="tw-streak" data-streak={streak.days}>
            {streakLine}
            {todayLine}
          </p>
        </div>
      </div>
      <figure className="tw-heat">
        <figcaption>{t('Writing activity over the last 10 weeks')}</figcaption>
        <div className="tw-heat-grid">
          {heatMap(record, today).map((week) => (
            <div key={week[0].day} className="tw-heat-week">
              {week.map((cell) => (
                <span
                  key={cell.day}
                  className={`tw-heat-day is-${cell.level}`}
                  data-day={cell.day}
                  title={cell.words === null ? cell.day : t('{date}: {n} words', { date: cell.day, n: format(cell.words) })}
                />
              ))}
            </div>
          ))}
        </div>
      </figure>
      <div className="tw-fields">
        <label>
          <span>{t('Target')}</span>
          <input
            type="number"
            min={0}
            step={TARGET_STEP}
            defaultValue={target > 0 ? target : ''}
            key={`target-${target}`}
            onBlur={(event) => {
              const value = Number(event.target.value);
              const next = Number.isFinite(value) && value > 0 ? value : 0;
              if (next !== target) {
                void save({ wordTarget: next });
              }
            }}
          />
        </label>
        <label>
          <span>{t('Deadline')}</span>
          <DateInput ariaLabel={t('Manuscript deadline')} value={deadline} onChange={(next) => void save({ deadline: next === '' ? undefined : next })} />
        </label>
        <label>
          <span>{t('Font')}</span>
          <Select
            ariaLabel={t('Manuscript default font')}
            value={font}
            options={[
              { value: '', label: t('Theme default') },
              // Each group's name heads its fonts and cannot be picked itself.
              ...FONT_GROUPS.flatMap((group) => [
                { value: `group:${group.group}`, label: t(group.label), disabled: true },
                ...FONT_OPTIONS.filter((option) => option.group === group.group).map((option) => ({ value: option.value, label: t(option.label) })),
              ]),
            ]}
            onChange={(next) => void save({ [FONT_KEY]: next === '' ? undefined : next })}
          />
        </label>
      </div>
      {perDay !== null && (
        <p className="tw-per-day">{perDay === 'reached' ? t('Target reached or past deadline') : t('{n} words/day to finish', { n: format(perDay) })}</p>
      )}
      <div className="tw-actions">
        <div>
          <button type="button" className="nb-button" disabled={busy} onClick={() => void run(() => compileToNote(context, manuscript, outline))}>
            {t('Compile to a note')}
          </button>
          <p className="tw-hint">
            {t('Flattens every part, chapter and scene into one plain note (parts and chapters become headings, scenes are separated by ')}
            <code>* * *</code>
            {t(') — for a read-through or further editing inside Corvane.')}
          </p>
        </div>
        <div>
          <button type="button" className="nb-button" disabled={busy} onClick={() => void run(() => exportWord(context, manuscript, outline))}>
            {t('Export as Word (.docx)')}
          </button>
          <p className="tw-hint">{t('Standard manuscript format (Times New Roman, double-spaced, indented paragraphs) — for sending to a beta reader, agent or editor outside Corvane.')}</p>
        </div>
        <div>
          <button type="button" className="nb-button" disabled={busy} onClick={() => void run(() => printWhole(context, manuscript, outline))}>
            {t('Export as PDF (print)')}
          </button>
          <p className="tw-hint">{t('Opens the system print dialog — choose "Save as PDF" as the printer. Same content as Word, plain-paginated.')}</p>
        </div>
      </div>
      <p className="tw-error" role="alert">
        {state.error}
      </p>
    </section>
  );
}
