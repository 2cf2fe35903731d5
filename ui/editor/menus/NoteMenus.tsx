// The slash and link menus as the object page shows them: the controller
// wired to the page, the plugins and the editor, the menu itself and the
// hidden file input of the image picker.

import { useLayoutEffect, useMemo, useRef, type KeyboardEvent, type RefObject } from 'react';

import { saveMedia } from '../../bridge/core';
import { notifyWorkspaceChanged } from '../../bridge/events';
import { errorText } from '../../common/errors';
import { t as translateNow, useT } from '../../i18n';
import { pagePluginHost } from '../../shell/plugin_host';
import { pluginName, pluginText } from '../../shell/plugins/PluginSurfaces';
import type { PageStore } from '../object_page/page_store';
import type { EditorHandle } from '../surface/MarkdownEditor';
import { MenuController, type LinkTarget } from './controller';
import { formatActions } from './format_actions';
import { mediaExtension, pictureLine, toBase64 } from './image';
import { MenuView } from './menu_view';
import { snapshotOffers } from './plugin_rows';
import './menus.css';

export interface NoteMenusOptions {
  store: PageStore;
  objects: readonly LinkTarget[];
  bodyRef: RefObject<HTMLElement | null>;
  onNotice(message: string): void;
  onError(message: string): void;
}

export interface NoteMenus {
  controller: MenuController;
  handleRef: { current: EditorHandle | null };
  onKeyDown(event: KeyboardEvent<HTMLDivElement>): void;
  imageInput: RefObject<HTMLInputElement | null>;
  // Called when a file was chosen in the picker.
  onImageChosen(file: File): void;
}

export function useNoteMenus(options: NoteMenusOptions): NoteMenus {
  const latest = useRef(options);
  latest.current = options;
  const imageInput = useRef<HTMLInputElement | null>(null);
  // Where a picture goes, and for which object.
  const pending = useRef<{ at: number; id: string | null } | null>(null);

  return useMemo(() => {
    const handleRef: { current: EditorHandle | null } = { current: null };
    const host = pagePluginHost();
    const controller = new MenuController({
      handle: () => handleRef.current,
      objects: () => latest.current.objects,
      openId: () => latest.current.store.cycle.id,
      editVersion: () => latest.current.store.cycle.editVersion,
      pageText: () => latest.current.store.cycle.markdown,
      offers: () => {
        return {
          ...snapshotOffers(host.snapshot()),
          actions: formatActions(),
          translate: (text) => translateNow(text),
          pluginText: (pluginId, text) => pluginText(host, pluginId, text),
        };
      },
      translate: translateNow,
      pluginName: (pluginId) => pluginName(host, pluginId),
      measure: () => {
        const body = latest.current.bodyRef.current;
        const caret = handleRef.current?.caretRect() ?? null;
        if (body === null || caret === null) {
          return null;
        }
        const box = body.getBoundingClientRect();
        return {
          caret: {
            left: caret.left - box.left,
            top: caret.top - box.top,
            bottom: caret.bottom - box.top,
            roomBelow: window.innerHeight - caret.bottom,
            roomAbove: caret.top,
          },
          body: { width: box.width, height: box.height },
        };
      },
      notice: (text) => latest.current.onNotice(text),
      error: (error) => latest.current.onError(errorText(error)),
      reloadLists: notifyWorkspaceChanged,
      pickImage: (at) => {
        pending.current = { at, id: latest.current.store.cycle.id };
        const input = imageInput.current;
        if (input !== null) {
          input.value = '';
          input.click();
        }
      },
      nextFrame: (run) => requestAnimationFrame(run),
    });
    const onImageChosen = (file: File) => {
      const target = pending.current;
      pending.current = null;
      if (target === null) {
        return;
      }
      void file
        .arrayBuffer()
        .then((buffer) => saveMedia(toBase64(new Uint8Array(buffer)), mediaExtension(file.type)))
        .then(
          (reference) => {
            if (latest.current.store.cycle.id === target.id) {
              controller.insertPicture(pictureLine(file.name, reference), target.at);
            }
          },
          (error: unknown) => latest.current.onError(errorText(error)),
        );
    };
    const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
      if (event.nativeEvent.isComposing) {
        return;
      }
      if (controller.key(event.key)) {
        event.preventDefault();
      }
    };
    return { controller, handleRef, onKeyDown, imageInput, onImageChosen };
  }, []);
}

// The menu's element (drawn by MenuView, outside React) and the picker's file input.
export function NoteMenu({ menus }: { menus: NoteMenus }) {
  const t = useT();
  const host = useRef<HTMLDivElement>(null);
  const translate = useRef(t);
  translate.current = t;
  useLayoutEffect(() => {
    const view = new MenuView(host.current!, menus.controller, (mode) => (mode === 'link' ? translate.current('Link to') : translate.current('Insert')));
    return () => view.dispose();
  }, [menus]);
  return (
    <>
      <input
        ref={menus.imageInput}
        className="core-image-input"
        type="file"
        accept="image/*"
        hidden
        onChange={(event) => {
          const file = event.currentTarget.files?.[0];
          if (file !== undefined) {
            menus.onImageChosen(file);
          }
        }}
      />
      <div ref={host} className="core-slash-menu" role="listbox" hidden />
    </>
  );
}
