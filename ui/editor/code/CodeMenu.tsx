// The code menu ("Edit code" for a rendered block, Copy code and the format
// actions, opened by a right-click in a block or its Format button) and the
// language menu (opened by the language button). Arrow keys move through the
// items and wrap, Escape gives focus back to the button that opened the
// menu, Tab and a press outside close it.

import { useEffect, useLayoutEffect, useRef, useState } from 'react';

import { useT } from '../../i18n';
import type { FormatAction } from '../menus/format_actions';
import { CODE_ACTIONS } from './actions';
import { CODE_LANGUAGES } from './detect';
import './code_menu.css';

export interface CodeMenuState {
  block: HTMLElement;
  anchor: HTMLElement;
  kind: 'code' | 'format' | 'language';
}

interface Item {
  key: string;
  label: string;
  checked?: boolean;
  run(): void;
}

// Room a menu needs below its anchor before it opens above instead.
const LANGUAGE_MENU_HEIGHT = 320;
const CODE_MENU_HEIGHT = 390;
// The menu's width (style sheet): it ends at its anchor's right edge, inside the window.
const MENU_WIDTH = 230;
const EDGE = 8;

export interface CodeMenuProps {
  menu: CodeMenuState | null;
  readOnly: boolean;
  onClose(): void;
  onCopy(block: HTMLElement): void;
  // "Edit code", offered while the block shows a render.
  onEditCode?(block: HTMLElement): void;
  onAction(block: HTMLElement, action: FormatAction): void;
  onLanguage(block: HTMLElement, language: string): void;
}

export function menuItems(props: CodeMenuProps, t: (text: string) => string): Item[] {
  const { menu } = props;
  if (menu === null) {
    return [];
  }
  const { block } = menu;
  if (menu.kind === 'language') {
    const current = block.getAttribute('data-lang') || 'text';
    return CODE_LANGUAGES.map((language) => ({
      key: language,
      label: language,
      checked: language === current,
      run: () => props.onLanguage(block, language),
    }));
  }
  const items: Item[] = [];
  if (menu.kind === 'code') {
    const { onEditCode } = props;
    if (onEditCode !== undefined && block.classList.contains('is-rendered')) {
      items.push({ key: 'edit', label: t('Edit code'), run: () => onEditCode(block) });
    }
    items.push({ key: 'copy', label: t('Copy code'), run: () => props.onCopy(block) });
  }
  if (!props.readOnly) {
    const json = block.getAttribute('data-lang') === 'json';
    for (const action of CODE_ACTIONS) {
      if (!action.jsonOnly || json) {
        items.push({ key: action.id, label: t(action.label), run: () => props.onAction(block, action) });
      }
    }
  }
  return items;
}

export function CodeMenu(props: CodeMenuProps) {
  const t = useT();
  const host = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);
  const { menu, onClose } = props;
  const items = menuItems(props, t);

  useLayoutEffect(() => {
    if (menu === null) {
      setPlace(null);
      return;
    }
    const box = menu.anchor.getBoundingClientRect();
    const height = menu.kind === 'language' ? LANGUAGE_MENU_HEIGHT : CODE_MENU_HEIGHT;
    const below = window.innerHeight - box.bottom >= height;
    setPlace({
      left: Math.max(EDGE, Math.min(box.right, window.innerWidth - EDGE) - MENU_WIDTH),
      top: below ? box.bottom : Math.max(0, box.top - height),
    });
    requestAnimationFrame(() => host.current?.querySelector<HTMLElement>('[role^="menuitem"]')?.focus());
  }, [menu]);

  useEffect(() => {
    if (menu === null) {
      return;
    }
    const outside = (event: PointerEvent) => {
      if (!host.current?.contains(event.target as Node)) {
        onClose();
      }
    };
    document.addEventListener('pointerdown', outside, true);
    return () => document.removeEventListener('pointerdown', outside, true);
  }, [menu, onClose]);

  if (menu === null || place === null) {
    return null;
  }
  const onKeyDown = (event: React.KeyboardEvent<HTMLDivElement>) => {
    const buttons = Array.from(host.current?.querySelectorAll<HTMLElement>('[role^="menuitem"]') ?? []);
    const at = buttons.indexOf(document.activeElement as HTMLElement);
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      const step = event.key === 'ArrowDown' ? 1 : -1;
      buttons[(at + step + buttons.length) % buttons.length]?.focus();
    } else if (event.key === 'Escape') {
      event.preventDefault();
      onClose();
      menu.anchor.focus();
    } else if (event.key === 'Tab') {
      onClose();
    }
  };
  return (
    <div
      ref={host}
      className="core-code-menu"
      role="menu"
      style={{ left: place.left, top: place.top, maxHeight: menu.kind === 'language' ? LANGUAGE_MENU_HEIGHT : CODE_MENU_HEIGHT }}
      onKeyDown={onKeyDown}
    >
      {items.map((item) => (
        <button
          key={item.key}
          type="button"
          role={item.checked === undefined ? 'menuitem' : 'menuitemradio'}
          aria-checked={item.checked}
          className="core-code-menu-item"
          onClick={() => {
            onClose();
            item.run();
          }}
        >
          {item.label}
        </button>
      ))}
    </div>
  );
}
