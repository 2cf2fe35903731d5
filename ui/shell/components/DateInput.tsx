import { useEffect, useRef, useState, type KeyboardEvent } from 'react';

import { useInterfaceLanguage, useT } from '../../i18n';
import './components.css';
import {
  commitTypedDate,
  datePlaceholder,
  dateText,
  displayValue,
  footLabels,
  isOutside,
  monthCells,
  monthTitle,
  parseTypedDate,
  parseTypedTime,
  rangeClick,
  splitValue,
  todayValue,
  weekdayNames,
  withTimePart,
} from './date_logic';
import { Popover } from './Popover';

export interface DateRange {
  value: readonly [string, string];
  onChange: (pair: [string, string]) => void;
}

export interface DateInputProps {
  // "yyyy-mm-dd", with "Thh:mm" when `time` is on; "" for no date.
  value?: string;
  onChange?: (value: string) => void;
  // Range mode: picks a pair of days in the calendar (the field is read-only).
  range?: DateRange;
  time?: boolean;
  min?: string;
  max?: string;
  disabled?: boolean;
  ariaLabel?: string;
  id?: string;
  className?: string;
  // Default: the interface language.
  locale?: string;
  placeholder?: string;
}

interface Month {
  year: number;
  month: number;
}

function monthOf(value: string): Month {
  const split = splitValue(value);
  const now = new Date();
  return split === null ? { year: now.getFullYear(), month: now.getMonth() + 1 } : { year: split.date.year, month: split.date.month };
}

function shiftMonth({ year, month }: Month, step: number): Month {
  const index = year * 12 + (month - 1) + step;
  return { year: Math.floor(index / 12), month: (index % 12) + 1 };
}

export function DateInput(props: DateInputProps) {
  const { value = '', onChange, range, time = false, min, max, disabled = false, ariaLabel, id, className, placeholder } = props;
  const t = useT();
  const { language } = useInterfaceLanguage();
  const locale = props.locale ?? language;
  const withTime = time && range === undefined;
  const bounds = { min, max };

  const field = useRef<HTMLSpanElement>(null);
  const [open, setOpen] = useState(false);
  const [invalid, setInvalid] = useState(false);
  const [shownMonth, setShownMonth] = useState<Month>(() => monthOf(range?.value[0] ?? value));
  const [remembered, setRemembered] = useState<string | null>(null);
  const fieldText = range === undefined ? displayValue(value, locale) : rangeText(range.value, locale);
  const [draft, setDraft] = useState(fieldText);
  const currentTime = splitValue(value)?.time ?? null;
  const [timeDraft, setTimeDraft] = useState(currentTime ?? '');

  useEffect(() => setDraft(fieldText), [fieldText]);
  useEffect(() => setTimeDraft(currentTime ?? ''), [currentTime]);

  function report(next: string): void {
    if (next !== value) {
      onChange?.(next);
    }
  }

  function commit(): boolean {
    if (range !== undefined) {
      return true;
    }
    const result = commitTypedDate(draft, value, { locale, withTime, min, max });
    if (result.kind === 'invalid') {
      setInvalid(true);
      return false;
    }
    setInvalid(false);
    if (result.kind === 'change') {
      onChange?.(result.value);
    } else {
      setDraft(fieldText);
    }
    return true;
  }

  function onFieldKey(event: KeyboardEvent<HTMLInputElement>): void {
    if (event.key === 'Enter') {
      event.preventDefault();
      commit();
      setOpen(false);
    } else if (event.key === 'Escape' && open) {
      event.stopPropagation();
      setOpen(false);
    }
  }

  function commitTime(): void {
    const typed = parseTypedTime(timeDraft);
    if (typed.kind === 'invalid') {
      setTimeDraft(currentTime ?? '');
    } else {
      report(withTimePart(value, typed.kind === 'time' ? typed.time : null));
    }
  }

  function pickDay(day: string): void {
    if (range !== undefined) {
      const click = rangeClick(remembered, day);
      if ('pair' in click) {
        setRemembered(null);
        range.onChange(click.pair);
        setOpen(false);
      } else {
        setRemembered(click.remembered);
      }
      return;
    }
    setInvalid(false);
    report(withTime && currentTime !== null ? `${day}T${currentTime}` : day);
    if (!withTime) {
      setOpen(false);
    }
  }

  function clear(): void {
    setInvalid(false);
    setRemembered(null);
    if (range !== undefined) {
      range.onChange(['', '']);
    } else {
      report('');
    }
  }

  function today(): void {
    const next = todayValue(new Date(), value, { min, max, withTime });
    setShownMonth(monthOf(next));
    if (range !== undefined) {
      pickDay(next);
    } else {
      setInvalid(false);
      report(next);
    }
  }

  const selected = range === undefined ? [splitValue(value)] : [splitValue(range.value[0]), splitValue(range.value[1])];
  const selectedDays = new Set(selected.flatMap((s) => (s === null ? [] : [dateText(s.date)])));
  if (remembered !== null) {
    selectedDays.add(remembered);
  }
  const [rangeStart, rangeEnd] = range === undefined || remembered !== null ? ['', ''] : range.value;
  const now = new Date();
  const todayText = dateText({ year: now.getFullYear(), month: now.getMonth() + 1, day: now.getDate() });
  const labels = footLabels(locale);

  return (
    <span ref={field} className={`nb-control nb-datepicker${className === undefined ? '' : ` ${className}`}${disabled ? ' is-disabled' : ''}`}>
      <input
        id={id}
        type="text"
        className="nb-datepicker-input"
        value={draft}
        placeholder={placeholder ?? datePlaceholder(locale)}
        aria-label={ariaLabel}
        aria-invalid={invalid || undefined}
        disabled={disabled}
        readOnly={range !== undefined}
        onFocus={() => setOpen(true)}
        onChange={(event) => {
          setDraft(event.target.value);
          const typed = parseTypedDate(event.target.value, locale);
          if (typed.kind === 'date') {
            setShownMonth({ year: typed.date.year, month: typed.date.month });
          }
        }}
        onBlur={() => commit()}
        onKeyDown={onFieldKey}
      />
      {withTime && currentTime !== null && !open && <span className="nb-datepicker-time">{currentTime}</span>}
      {invalid && (
        <span className="nb-datepicker-error" role="alert">
          {t('Enter a valid date.')}
        </span>
      )}
      {open && !disabled && (
        <Popover anchor={field} className="nb-datepicker-panel" role="dialog" ariaLabel={ariaLabel} onOutsidePress={() => setOpen(false)}>
          <div
            onKeyDown={(event) => {
              if (event.key === 'Escape') {
                event.stopPropagation();
                setOpen(false);
              }
            }}
          >
            <div className="nb-dp-head">
              <button type="button" className="nb-dp-nav" aria-label={t('Previous month')} onMouseDown={(e) => e.preventDefault()} onClick={() => setShownMonth(shiftMonth(shownMonth, -1))}>
                ‹
              </button>
              <span className="nb-dp-title">{monthTitle(shownMonth.year, shownMonth.month, locale)}</span>
              <button type="button" className="nb-dp-nav" aria-label={t('Next month')} onMouseDown={(e) => e.preventDefault()} onClick={() => setShownMonth(shiftMonth(shownMonth, 1))}>
                ›
              </button>
            </div>
            <div className="nb-dp-grid">
              {weekdayNames(locale).map((name) => (
                <span key={name} className="nb-dp-dow">
                  {name}
                </span>
              ))}
              {monthCells(shownMonth.year, shownMonth.month).map((day, index) => {
                if (day === null) {
                  return <span key={`blank-${index}`} className="nb-dp-blank" />;
                }
                const text = dateText({ ...shownMonth, day });
                const marks = [
                  selectedDays.has(text) ? 'is-selected' : '',
                  text === todayText ? 'is-today' : '',
                  rangeStart !== '' && rangeEnd !== '' && text > rangeStart && text < rangeEnd ? 'in-range' : '',
                ].filter((c) => c !== '');
                return (
                  <button
                    key={text}
                    type="button"
                    className={['nb-dp-day', ...marks].join(' ')}
                    disabled={isOutside(text, bounds)}
                    aria-pressed={selectedDays.has(text)}
                    onMouseDown={(e) => e.preventDefault()}
                    onClick={() => pickDay(text)}
                  >
                    {day}
                  </button>
                );
              })}
            </div>
            {withTime && (
              <input
                type="text"
                className="nb-dp-time"
                placeholder="--:--"
                aria-label={t('Time')}
                value={timeDraft}
                disabled={value === ''}
                onChange={(event) => setTimeDraft(event.target.value)}
                onBlur={commitTime}
                onKeyDown={(event) => {
                  if (event.key === 'Enter') {
                    event.preventDefault();
                    commitTime();
                  }
                }}
              />
            )}
            <div className="nb-dp-foot">
              <button type="button" className="core-secondary-action" onMouseDown={(e) => e.preventDefault()} onClick={clear}>
                {labels.clear}
              </button>
              <button type="button" className="core-secondary-action" onMouseDown={(e) => e.preventDefault()} onClick={today}>
                {labels.today}
              </button>
            </div>
          </div>
        </Popover>
      )}
    </span>
  );
}

function rangeText(pair: readonly [string, string], locale: string): string {
  const [start, end] = pair.map((v) => displayValue(v, locale));
  return start === '' && end === '' ? '' : `${start} – ${end}`;
}
