import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore, type CSSProperties, type KeyboardEvent, type ReactNode } from 'react';

import { registerEditorRebuild } from '../../bridge/automation';
import type { StoredObject } from '../../bridge/core';
import { formatMoment, useT } from '../../i18n';
import { toMarkdown } from '../content_format';
import { HistoryPanel } from '../history/HistoryPanel';
import { BacklinksSection, useBacklinks } from '../links/BacklinksSection';
import { useLinkTitles } from '../links/link_titles';
import { resolveWikiLink, unresolvedLinkNotice } from '../links/wiki_links';
import { NoteMenu, useNoteMenus, type NoteMenus } from '../menus/NoteMenus';
import { MarkdownEditor, type CodeTools, type Decorate, type MarkdownEditorProps, type PasteHook } from '../surface/MarkdownEditor';
import { CodeMenu } from '../code/CodeMenu';
import { blockCode, copyText, useCodeTools } from '../code/tools';
import { notePasteHook } from '../paste/note_paste';
import { useCodeRenders } from '../renders/use_renders';
import { isBoardContent } from '../../builtins/whiteboard/board';
import { ContainerTabs, usePluginContainerType } from '../../shell/plugins/ContainerTabs';
import { PluginSlot, usePluginSnapshot } from '../../shell/plugins/PluginSurfaces';
import { type TextCounts } from '../text_stats';
import { useTextCounts } from './text_counts';
import {
  ancestors,
  contentPlaceholder,
  isTabPageKind,
  kindWord,
  offersPlainSwitch,
  titlePlaceholder,
} from './page_kinds';
import { useCycle, type PageStore } from './page_store';
import { NoteProperties, usePropertiesView } from './NoteProperties';
import { SaveStatus } from './SaveStatus';
import { splitTitle } from './title_split';
import { focusMode, proseProfileFor } from './prose';
import './object_page.css';

export const STATS_KEY = 'corvane-core-stats';

function statsShown(): boolean {
  try {
    return localStorage.getItem(STATS_KEY) !== 'false';
  } catch {
    return true;
  }
}

// Puts the caret at the start of the editor's content.
function focusContentStart(root: HTMLElement | null): void {
  const editable = root?.querySelector<HTMLElement>('[contenteditable="true"]');
  if (!editable) {
    return;
  }
  editable.focus();
  const selection = window.getSelection();
  if (selection !== null) {
    const range = document.createRange();
    range.setStart(editable, 0);
    range.collapse(true);
    selection.removeAllRanges();
    selection.addRange(range);
  }
}

export interface ObjectPageProps {
  store: PageStore;
  objects: readonly StoredObject[];
  menuToggle: ReactNode;
  mediaDir: string | null;
  // The id of an object whose title is focused and selected once shown.
  focusTitle: string | null;
  onOpen(object: StoredObject): void;
  onAllNotes(): void;
  onTrash(): void;
  onMoveTo(): void;
  // Downloads the object as a Markdown file.
  onDownload(): void;
  // Asks the page to open its Version history; it answers with onHistoryOpened.
  openHistory: boolean;
  onHistoryOpened(): void;
  onRestored(object: StoredObject): void;
  onError(message: string): void;
  onNotice(message: string): void;
  // Set when the object is one side of a recorded sync conflict: opens the
  // review of that pair.
  onResolveConflict?: (() => void) | null;
}

// The open object: toolbar and save status, title field, the editor or the
// container's tab page, statistics, backlinks, and Version history.
export function ObjectPage(props: ObjectPageProps) {
  const { store, objects } = props;
  const t = useT();
  const cycle = store.cycle;
  const object = useCycle(store, (c) => c.current);
  const title = useCycle(store, (c) => c.title);
  const [plain, setPlain] = useState(false);
  const [history, setHistory] = useState(false);
  const [rebuild, setRebuild] = useState(0);
  useEffect(() => registerEditorRebuild(() => setRebuild((n) => n + 1)), []);
  const [propertiesOpen, setPropertiesOpen] = useState(false);
  const propertiesView = usePropertiesView();
  const titleRef = useRef<HTMLInputElement>(null);
  const editorRef = useRef<HTMLDivElement>(null);
  const backlinks = useBacklinks(object, objects);
  const menus = useNoteMenus({ store, objects, bodyRef: editorRef, onNotice: props.onNotice, onError: props.onError });
  // Another object closes the menus.
  useEffect(() => menus.controller.close(), [object?.id, menus]);
  // Stable until a link of the note gets another title, so a new list alone
  // does not make the editor look at every link again.
  const linkTitle = useLinkTitles(objects, () => cycle.markdown);
  const { onOpen, onNotice } = props;
  const followLink = useCallback(
    (target: string) => {
      const found = resolveWikiLink(target, objects);
      if (found === null) {
        onNotice(unresolvedLinkNotice(target));
      } else {
        onOpen(found);
      }
    },
    [objects, onOpen, onNotice],
  );

  // Each shown object starts without a reported caret.
  useEffect(() => {
    store.caret = null;
  }, [store]);

  const { openHistory, onHistoryOpened } = props;
  useEffect(() => {
    if (openHistory) {
      setHistory(true);
      onHistoryOpened();
    }
  }, [openHistory, onHistoryOpened]);

  const openId = object?.id ?? null;
  useEffect(() => {
    if (openId !== null && props.focusTitle === openId) {
      titleRef.current?.focus();
      titleRef.current?.select();
    }
  }, [props.focusTitle, openId]);

  const pluginContainer = usePluginContainerType(object?.type ?? '');
  // A board is no line document: the plain editor would show it empty and
  // its first keystroke would save over the board, so it is never offered.
  const content = object?.content ?? '';
  // Only a page that may show tabs asks; reading a long note's content to
  // answer would cost its open a pass over the whole text.
  const mayHoldTabs = object !== null && (isTabPageKind(object.type) || pluginContainer);
  const holdsBoard = useMemo(() => mayHoldTabs && isBoardContent(content), [mayHoldTabs, content]);
  const snapshot = usePluginSnapshot();
  const profile = useMemo(() => (object === null ? null : proseProfileFor(snapshot, object)), [snapshot, object]);
  const focusOn = useSyncExternalStore(focusMode.subscribe, focusMode.active, focusMode.active);
  const tabPage = mayHoldTabs && (!plain || holdsBoard);
  const focusAllowed = profile !== null && profile.focusMode && !tabPage;
  useEffect(() => focusMode.setAllowed(focusAllowed), [focusAllowed]);
  useEffect(() => () => focusMode.setAllowed(false), []);
  if (object === null) {
    return null;
  }
  const type = object.type;
  const parent = object.parent_id === null ? undefined : objects.find((o) => o.id === object.parent_id);

  const onTitleKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Escape' && cycle.isDiscardable()) {
      event.preventDefault();
      if (parent !== undefined) {
        props.onOpen(parent);
      } else {
        cycle.close();
      }
      return;
    }
    if (event.key !== 'Enter' || event.nativeEvent.isComposing) {
      return;
    }
    event.preventDefault();
    const input = event.currentTarget;
    const split = splitTitle(title, input.selectionStart ?? title.length, cycle.markdown);
    if (split !== null) {
      cycle.editTitle(split.title);
      cycle.editMarkdown(split.markdown);
      setRebuild((n) => n + 1);
    }
    requestAnimationFrame(() => focusContentStart(editorRef.current));
  };

  const titleField = (
    <input
      ref={titleRef}
      className="core-title-input"
      type="text"
      spellCheck={false}
      aria-label={t('Note title')}
      placeholder={t(titlePlaceholder(type))}
      value={title}
      onChange={(event) => cycle.editTitle(event.target.value)}
      onKeyDown={onTitleKey}
    />
  );

  const showStats = !tabPage && statsShown();
  const showProperties = propertiesOpen && !tabPage && propertiesView !== null;

  return (
    <div className={`core-object-page${showProperties ? ' has-properties' : ''}`}>
      {props.onResolveConflict && (
        <div className="core-conflict-banner" role="status">
          <span>{t('A saved version needs review.')}</span>
          <button type="button" className="nb-button" onClick={props.onResolveConflict}>
            {t('Resolve conflict')}
          </button>
        </div>
      )}
      <div className="core-editor-toolbar core-container-header">
        {props.menuToggle}
        <nav className="core-breadcrumb" aria-label={t('Where this is')}>
          <button type="button" className="core-breadcrumb-item" onClick={props.onAllNotes}>
            {t('All notes')}
          </button>
          {ancestors(object, objects).map((a) => (
            <button key={a.id} type="button" className="core-breadcrumb-item" onClick={() => props.onOpen(a)}>
              {a.title.trim() === '' ? t('Untitled') : a.title}
            </button>
          ))}
        </nav>
        {type !== 'note' && <span className="core-object-kind-banner">{t(kindWord(type))}</span>}
        {titleField}
        <CycleSaveStatus store={store} />
        {profile !== null && !focusOn && (
          <span className="core-prose-label">
            {t('editing rules')}
            {' · '}
            {profile.pluginName}
          </span>
        )}
        <div className="core-editor-actions">
          <PluginSlot slot="editor.toolbar" objectId={object.id} />
          {offersPlainSwitch(type) && !holdsBoard && (
            <button type="button" className="nb-button" onClick={() => setPlain((on) => !on)}>
              {plain ? t('Use table/board view') : t('Use plain note editor')}
            </button>
          )}
          {parent !== undefined && (
            <button type="button" className="nb-button" onClick={() => props.onOpen(parent)}>
              {t('Back to parent')}
            </button>
          )}
          {!tabPage && propertiesView !== null && (
            <button type="button" className="nb-button core-properties-toggle" aria-pressed={propertiesOpen} onClick={() => setPropertiesOpen((open) => !open)}>
              {t('Properties')}
            </button>
          )}
          <button type="button" className="nb-button core-move-action" onClick={props.onMoveTo}>
            {t('Move to…')}
          </button>
          <button type="button" className="nb-button core-download-action" onClick={props.onDownload}>
            {t('Download')}
          </button>
          <button type="button" className="nb-button core-trash-action" onClick={props.onTrash}>
            {t('Move to trash')}
          </button>
          {focusAllowed && (
            <button type="button" className="nb-button core-focus-action" aria-pressed={focusOn} onClick={() => focusMode.toggle()}>
              {focusOn ? t('Exit focus mode') : t('Focus mode')}
            </button>
          )}
        </div>
      </div>
      <div className="core-editor-meta" onMouseDown={(event) => (event.preventDefault(), focusContentStart(editorRef.current))} />
      {showProperties && <NoteProperties view={propertiesView} objectId={object.id} />}
      {!tabPage && <PluginSlot slot="object.properties" objectId={object.id} />}
      {tabPage ? (
        <ContainerTabs
          object={object}
          empty={
            <div className="core-container-slot-empty">
              <p>{t('No active plugin contributes a view for this object type. It still saves as a plain note in the meantime.')}</p>
              {!holdsBoard && (
                <button type="button" className="nb-button" onClick={() => setPlain(true)}>
                  {t('Use plain note editor')}
                </button>
              )}
            </div>
          }
        />
      ) : (
        <div className="core-note-editor" ref={editorRef} style={profile?.font ? ({ '--nb-editor-font': profile.font } as CSSProperties) : undefined}>
          <NoteEditor
            store={store}
            menus={menus}
            dashList={profile?.dashList ?? true}
            focusMode={focusOn && focusAllowed}
            pageBreaks={profile?.pageBreaks === true}
            mediaDir={props.mediaDir}
            wikilinkTitle={linkTitle}
            onWikilinkClick={followLink}
            forceRebuildNonce={rebuild}
            placeholder={t(contentPlaceholder(type))}
            ariaLabel={t('Note content')}
            onNotice={props.onNotice}
          />
          <NoteMenu menus={menus} />
        </div>
      )}
      {showStats && (
        <>
          <StatsFooter store={store} backlinks={backlinks.length} object={object} onHistory={() => setHistory(true)} />
          <div className="core-object-backlinks">
            <BacklinksSection backlinks={backlinks} onOpen={props.onOpen} />
          </div>
        </>
      )}
      {history && (
        <HistoryPanel
          object={object}
          isNote={!isTabPageKind(type)}
          toMarkdown={toMarkdown}
          beforeRestore={() => cycle.guard()}
          onRestored={(restored) => {
            cycle.show(restored);
            props.onRestored(restored);
          }}
          onError={props.onError}
          onNotice={props.onNotice}
          onClose={() => setHistory(false)}
          mediaDir={props.mediaDir}
        />
      )}
    </div>
  );
}

// The save status, redrawn only when it turns.
function CycleSaveStatus({ store }: { store: PageStore }) {
  const dirty = useCycle(store, (c) => c.dirty);
  const saving = useCycle(store, (c) => c.saving || c.saveAgain);
  return <SaveStatus dirty={dirty} saving={saving} />;
}

// The editor fed from the cycle. It holds the text it reports, so it is
// given the cycle's text only when the page draws again (another object, a
// fresh copy, a title split), never for its own keystrokes: a React commit
// while the caret is in the editor reads the selection across the whole
// region.
// Every change also runs the menus' trigger check; the menus see the keys
// before the editor does.
function NoteEditor({ store, menus, ...props }: { store: PageStore; menus: NoteMenus } & Omit<MarkdownEditorProps, 'value' | 'onChange'>) {
  const code = useCodeTools();
  const tools = code.controller;
  useEffect(() => () => tools.dispose(), [tools]);
  const renders = useCodeRenders(store.cycle.id);
  const decorate = useMemo(() => joinDecorate(code.decorate, renders.host.decorate), [code.decorate, renders.host]);
  const codeTools = useMemo(() => withRedraw(code.codeTools, renders.host.codeChanged), [code.codeTools, renders.host]);
  const { onNotice } = props;
  const latestNotice = useRef(onNotice);
  latestNotice.current = onNotice;
  const dashList = props.dashList !== false;
  const onPaste = useMemo((): PasteHook => {
    const rules = notePasteHook({
      handle: () => menus.handleRef.current,
      noteId: () => store.cycle.id,
      caret: () => store.caret,
      dashList: () => dashList,
      notice: (message) => latestNotice.current?.(message),
    });
    return (request) => {
      const result = rules(request);
      if (request.block === 'code') {
        // Text pasted into a block without a language gets one at once.
        requestAnimationFrame(() => tools.detectAtCaret(document));
      }
      return result;
    };
  }, [menus, store, dashList, tools]);
  const onChange = useCallback(
    (next: string, caret: number) => {
      store.caret = caret;
      store.cycle.editMarkdown(next);
      menus.controller.check(next, caret);
    },
    [store, menus],
  );
  return (
    <>
      <MarkdownEditor
        {...props}
        value={store.cycle.markdown}
        onChange={onChange}
        decorate={decorate}
        decorateNonce={renders.decorateNonce}
        codeTools={codeTools}
        onPaste={onPaste}
        onKeyDown={menus.onKeyDown}
        onBlur={() => menus.controller.close()}
        handleRef={menus.handleRef}
      />
      <CodeMenu
        menu={code.menu}
        readOnly={props.readOnly === true}
        onClose={code.closeMenu}
        onCopy={(block) => void copyText(document, blockCode(block))}
        onEditCode={(block) => tools.editCode(block)}
        onAction={(block, action) => code.controller.applyAction(block, action, (message) => latestNotice.current?.(message))}
        onLanguage={(block, language) => code.controller.setLanguage(block, language)}
      />
    </>
  );
}

// The code tools' pass (colouring) and then the render host's.
function joinDecorate(first: Decorate, second: Decorate): Decorate {
  return (region, api) => {
    first(region, api);
    second(region, api);
  };
}

// A change in a code block also reaches the render host.
function withRedraw(tools: CodeTools, redraw: (block: HTMLElement) => void): CodeTools {
  return {
    ...tools,
    onCodeChange: (block) => {
      tools.onCodeChange?.(block);
      redraw(block);
    },
  };
}

interface StatsFooterProps {
  store: PageStore;
  backlinks: number;
  object: StoredObject;
  onHistory(): void;
}

// The text's counts, the backlinks count and the object's dates. A React
// commit on every keystroke would make React read the editor's selection
// across the whole note, so the counts are written into their spans directly.
function StatsFooter({ store, backlinks, object, onHistory }: StatsFooterProps) {
  const t = useT();
  const wordsRef = useRef<HTMLSpanElement>(null);
  const charactersRef = useRef<HTMLSpanElement>(null);
  const counted = (counts: TextCounts) => ({
    words: t('{count} words', { count: counts.words }),
    characters: t('{count} characters', { count: counts.characters }),
  });
  const counts = useTextCounts(store, (now) => {
    const shown = counted(now);
    write(wordsRef.current, shown.words);
    write(charactersRef.current, shown.characters);
  });
  const texts = counts === null ? { words: '', characters: '' } : counted(counts);
  const when = (ms: number) => formatMoment(ms);
  return (
    <footer className="core-editor-stats">
      <span>{t('{count} backlinks', { count: backlinks })}</span>
      <span ref={wordsRef}>{texts.words}</span>
      <span ref={charactersRef}>{texts.characters}</span>
      <PluginSlot slot="editor.footer" objectId={object.id} />
      <span>{t('Created {when}', { when: when(object.created_at) })}</span>
      <button type="button" className="core-edited-button" onClick={onHistory}>
        {t('Edited {when}', { when: when(object.updated_at) })}
      </button>
    </footer>
  );
}

// Puts `text` in the span's one text node: replacing the node (as setting
// textContent does) makes the next frame lay out the editor above it again.
function write(span: HTMLElement | null, text: string): void {
  const node = span?.firstChild ?? null;
  if (node instanceof Text && node.nextSibling === null) {
    if (node.data !== text) {
      node.data = text;
    }
  } else if (span !== null) {
    span.textContent = text;
  }
}

// The page with nothing open.
export function EmptyPage({ workspaceEmpty }: { workspaceEmpty: boolean }) {
  const t = useT();
  return (
    <div className="core-empty-page">
      <h2>{workspaceEmpty ? t('Start with a note') : t('Pick something on the left')}</h2>
      <p>{t('Use + to create a note, project or whiteboard. Inside a note, type / for headings, lists, checklists and more.')}</p>
    </div>
  );
}
