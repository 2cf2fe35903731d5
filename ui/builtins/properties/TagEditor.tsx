// A tags value as coloured chips, with an input that adds tags and suggests
// those the object's project already uses.
import { useState, type KeyboardEvent } from 'react';

import { tagColour } from './fields';

export interface TagEditorProps {
  tags: readonly string[];
  onChange(tags: string[]): void;
  // The suggestions for what is typed (already without present tags).
  suggest(typed: string): string[];
  t(text: string, values?: Record<string, unknown>): string;
  label: string;
  disabled?: boolean;
}

export function TagEditor({ tags, onChange, suggest, t, label, disabled }: TagEditorProps) {
  const [text, setText] = useState('');
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(-1);
  const suggestions = open && text.trim() !== '' ? suggest(text) : [];

  const add = (raw: string) => {
    const tag = raw.trim();
    setText('');
    setActive(-1);
    if (tag !== '' && !tags.includes(tag)) {
      onChange([...tags, tag]);
    }
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.nativeEvent.isComposing) {
      return;
    }
    if (event.key === 'Enter' || event.key === ',') {
      event.preventDefault();
      add(text);
    } else if ((event.key === 'ArrowDown' || event.key === 'ArrowUp') && suggestions.length > 0) {
      event.preventDefault();
      const step = event.key === 'ArrowDown' ? 1 : -1;
      setActive((current) => (current + step + suggestions.length) % suggestions.length);
    } else if (event.key === 'Tab' && suggestions.length > 0) {
      event.preventDefault();
      add(suggestions[active >= 0 ? active : 0]);
    } else if (event.key === 'Escape') {
      setOpen(false);
    }
  };
  return (
    <div className="core-tag-editor" role="group" aria-label={label}>
      {tags.map((tag) => (
        <span key={tag} className="core-tag-chip" style={{ background: tagColour(tag) }} title={tag}>
          <span className="core-tag-chip-text">{tag}</span>
          <button type="button" aria-label={t('Remove {tag}', { tag })} disabled={disabled} onClick={() => onChange(tags.filter((other) => other !== tag))}>
            ×
          </button>
        </span>
      ))}
      <span className="core-tag-input">
        <input
          className="nb-input"
          type="text"
          placeholder={t('Add tag…')}
          aria-label={t('Add tag…')}
          value={text}
          disabled={disabled}
          onChange={(event) => {
            setText(event.target.value);
            setOpen(true);
            setActive(-1);
          }}
          onKeyDown={onKeyDown}
          onBlur={() => {
            add(text);
            setOpen(false);
          }}
        />
        {suggestions.length > 0 && (
          <ul className="core-value-picker-list" role="listbox">
            {suggestions.map((tag, index) => (
              <li
                key={tag}
                role="option"
                aria-selected={index === active}
                className={index === active ? 'is-active' : undefined}
                onMouseDown={(event) => {
                  event.preventDefault();
                  add(tag);
                }}
              >
                {tag}
              </li>
            ))}
          </ul>
        )}
      </span>
    </div>
  );
}
