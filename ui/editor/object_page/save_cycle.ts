// The open object and the saving of its edits, without any rendering: which
// object is shown, its title and markdown, the dirty mark, the debounced
// autosave, the folding of save requests into one follow-up, the edit
// version that keeps a slow save from overwriting newer typing, the unsaved
// copies kept in page storage, the discard of an untouched new note and the
// reload after changes made elsewhere. Bridge calls, timers and storage are
// injected, so the whole cycle runs under fake ones in tests.
import type { ObjectPatch, RetriedUpdate, StoredObject } from '../../bridge/core';

export const AUTOSAVE_DELAY_MS = 700;
export const WAIT_STEP_MS = 50;
export const FLUSH_LOOKS = 40;
export const GUARD_PASSES = 100;
export const DRAFT_PREFIX = 'corvane.unsavedDraft.';

export const ALSO_CHANGED_NOTICE = 'This note was also changed elsewhere. The other version is in Version history.';
export const GUARD_FAILED = 'The open note has changes that could not be saved, so nothing was moved. Save it and try again.';

type Timer = unknown;

export interface DraftStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

export interface SaveCycleDeps {
  // The update with conflict retry, `writer` "editor".
  update(id: string, patch: ObjectPatch, expectedUpdatedAt: number): Promise<RetriedUpdate>;
  // Trashes only a note that is still untouched and empty at that version.
  trash(id: string, expectedUpdatedAt: number): Promise<unknown>;
  toMarkdown(stored: string): string;
  toLineDocument(markdown: string): string;
  storage: DraftStorage | null;
  setTimer(run: () => void, ms: number): Timer;
  clearTimer(timer: Timer): void;
  sleep(ms: number): Promise<void>;
}

export interface SaveCycleEvents {
  // Any state the page renders changed.
  changed?(): void;
  // A save went through (also one of an object no longer open).
  saved?(object: StoredObject): void;
  // The open object's title as typed. Its content reaches the lists only
  // when it is saved or left: whatever needs the text meanwhile reads it
  // here, so a keystroke does no work in proportion to the note.
  titled?(id: string, title: string): void;
  discarded?(id: string): void;
  notice?(text: string): void;
  error?(error: unknown): void;
}

interface Discardable {
  id: string;
  editVersion: number;
  updatedAt: number;
}

// The page's hold on the open object as the shell's quit flush sees it.
export interface CycleSession {
  readonly dirty: boolean;
  readonly saving: boolean;
  save(): Promise<void>;
  afterFlush(): void;
}

export class SaveCycle {
  current: StoredObject | null = null;
  id: string | null = null;
  updatedAt = 0;
  title = '';
  markdown = '';
  dirty = false;
  saving = false;
  saveAgain = false;
  saveFailed = false;
  editVersion = 0;
  baseline = { title: '', markdown: '' };
  previous: StoredObject | null = null;
  // Raised each time an object is (re)loaded into the page, so that views
  // holding their own copy of the text start afresh.
  shown = 0;
  private discardable: Discardable | null = null;
  private timer: Timer | null = null;
  // While above 0 no save starts: something is about to replace the
  // workspace under the open object.
  private holds = 0;

  constructor(
    private readonly deps: SaveCycleDeps,
    private readonly events: SaveCycleEvents = {},
  ) {
    const cycle = this;
    this.session = {
      get dirty(): boolean {
        return cycle.dirty;
      },
      get saving(): boolean {
        return cycle.saving || cycle.saveAgain;
      },
      save: () => cycle.save(),
      afterFlush: () => cycle.keepPendingAsDraft(),
    };
  }

  readonly session: CycleSession;

  // Shows `object` in place of the open one. A dirty object left behind is
  // saved without waiting (its text kept as a draft should that fail); an
  // untouched new note left behind is discarded.
  show(object: StoredObject): void {
    // Opening the open object again keeps an edit not yet saved.
    if (this.current !== null && this.current.id === object.id && !this.isQuiet()) {
      return;
    }
    if (this.current !== null && this.current.id !== object.id) {
      this.leave();
    }
    this.load(object);
    this.restoreDraft(object);
    this.changed();
  }

  // No object open; the one open is left as when another opens, unless it
  // is gone already (trashed), when only the page clears.
  close(leave = true): void {
    if (leave && this.current !== null) {
      this.leave();
    }
    this.discardable = null;
    this.stopTimer();
    this.current = null;
    this.id = null;
    this.title = '';
    this.markdown = '';
    this.dirty = false;
    this.editVersion += 1;
    this.changed();
  }

  // Records `object` (just created by the page) as the note to discard when
  // it is left untouched.
  markDiscardable(object: StoredObject): void {
    this.discardable = { id: object.id, editVersion: this.editVersion, updatedAt: object.updated_at };
  }

  isDiscardable(): boolean {
    const d = this.discardable;
    return (
      d !== null && d.id === this.id && d.editVersion === this.editVersion && !this.dirty && this.title === '' && this.markdown === ''
    );
  }

  // Trashes the open note when it is still the untouched new note; answers
  // whether it asked the back end to.
  async discard(): Promise<boolean> {
    if (!this.isDiscardable() || this.discardable === null) {
      return false;
    }
    const { id, updatedAt } = this.discardable;
    this.discardable = null;
    try {
      await this.deps.trash(id, updatedAt);
      this.events.discarded?.(id);
    } catch (error) {
      this.events.error?.(error);
    }
    return true;
  }

  editMarkdown(markdown: string): void {
    this.markdown = markdown;
    this.edit(false);
  }

  editTitle(title: string): void {
    this.title = title;
    this.edit(true);
  }

  // Saves the open object now. Resolves when this save ended, at once when it
  // was folded into the running one; rejects when it failed.
  async save(): Promise<void> {
    if (this.id === null || this.holds > 0) {
      return;
    }
    if (this.saving) {
      this.saveAgain = true;
      return;
    }
    this.stopTimer();
    this.saving = true;
    this.saveFailed = false;
    this.changed();
    const id = this.id;
    const version = this.editVersion;
    const title = this.title.trim();
    const markdown = this.markdown;
    let failure: { error: unknown } | null = null;
    try {
      const { object, fetched } = await this.deps.update(id, this.patch(title, markdown), this.updatedAt);
      if (this.id === id) {
        if (fetched !== null && (fetched.title !== this.baseline.title || this.deps.toMarkdown(fetched.content) !== this.baseline.markdown)) {
          this.events.notice?.(ALSO_CHANGED_NOTICE);
        }
        this.baseline = { title, markdown };
        this.updatedAt = object.updated_at;
        this.current = object;
        if (this.editVersion === version) {
          this.dirty = false;
          this.removeDraft(id);
        }
      }
      this.events.saved?.(object);
    } catch (error) {
      failure = { error };
      if (this.id === id) {
        this.saveFailed = true;
        // Kept until the note is opened again, in case the page ends first.
        this.writeDraft(id, this.title.trim(), this.deps.toLineDocument(this.markdown));
      }
      this.events.error?.(error);
    } finally {
      this.saving = false;
      this.changed();
      if (this.saveAgain) {
        this.saveAgain = false;
        this.save().catch(() => undefined);
      }
    }
    if (failure !== null) {
      throw failure.error;
    }
  }

  // Saves a pending edit, then waits while a save runs or is requested.
  async flush(): Promise<void> {
    if (this.dirty && !this.saving) {
      this.save().catch(() => undefined);
    }
    for (let look = 0; look < FLUSH_LOOKS && (this.saving || this.saveAgain); look += 1) {
      await this.deps.sleep(WAIT_STEP_MS);
    }
    this.keepPendingAsDraft();
  }

  // Waits until the open object is saved before something moves or replaces
  // it; rejects with GUARD_FAILED when it cannot be saved.
  async guard(): Promise<void> {
    for (let pass = 0; pass < GUARD_PASSES; pass += 1) {
      while (this.saving || this.saveAgain) {
        await this.deps.sleep(WAIT_STEP_MS);
      }
      if (!this.dirty) {
        return;
      }
      try {
        await this.save();
      } catch {
        throw new Error(GUARD_FAILED);
      }
      await this.deps.sleep(WAIT_STEP_MS);
    }
    throw new Error(GUARD_FAILED);
  }

  // Stops saves from starting and resolves once no save runs or is queued,
  // with the function that lifts the hold (an edit still pending is then
  // saved as after typing). Holds nest.
  async hold(): Promise<() => void> {
    this.holds += 1;
    this.stopTimer();
    while (this.saving || this.saveAgain) {
      await this.deps.sleep(WAIT_STEP_MS);
    }
    let lifted = false;
    return () => {
      if (lifted) {
        return;
      }
      lifted = true;
      this.holds -= 1;
      if (this.holds === 0 && this.dirty && this.id !== null) {
        this.scheduleSave();
      }
    };
  }

  // Whether the open object may be fetched again without losing an edit.
  isQuiet(): boolean {
    return this.id !== null && !this.dirty && !this.saving && !this.saveAgain;
  }

  // Fetches the open object again (after a change elsewhere) and shows the
  // fresh copy when it is newer and nothing was edited meanwhile. Kinds shown
  // as a tab page keep their page.
  async reload(fetch: (id: string) => Promise<StoredObject | null>, isTabKind: (type: string) => boolean): Promise<void> {
    if (!this.isQuiet() || this.id === null) {
      return;
    }
    const id = this.id;
    const version = this.editVersion;
    const fresh = await fetch(id);
    if (fresh === null || this.id !== id || this.editVersion !== version || this.dirty || this.saving) {
      return;
    }
    if (fresh.updated_at !== this.updatedAt && !isTabKind(fresh.type)) {
      this.load(fresh);
      this.changed();
    }
  }

  // At quit: an edit that is still not saved after the flush wait (its save
  // failed or is still running) is kept as an unsaved copy.
  keepPendingAsDraft(): void {
    if (this.id !== null && (this.dirty || this.saving || this.saveAgain)) {
      this.writeDraft(this.id, this.title.trim(), this.deps.toLineDocument(this.markdown));
    }
  }

  private load(object: StoredObject): void {
    this.stopTimer();
    this.editVersion += 1;
    this.shown += 1;
    this.current = object;
    this.id = object.id;
    this.updatedAt = object.updated_at;
    this.title = object.title ?? '';
    this.markdown = this.deps.toMarkdown(object.content);
    this.baseline = { title: this.title, markdown: this.markdown };
    this.dirty = false;
    this.saveFailed = false;
  }

  private restoreDraft(object: StoredObject): void {
    const storage = this.deps.storage;
    const key = DRAFT_PREFIX + object.id;
    let draft: unknown = null;
    try {
      const text = storage?.getItem(key) ?? null;
      if (text === null) {
        return;
      }
      storage?.removeItem(key);
      draft = JSON.parse(text);
    } catch {
      return;
    }
    if (draft === null || typeof draft !== 'object') {
      return;
    }
    const { title, content } = draft as { title?: unknown; content?: unknown };
    if (typeof title !== 'string' || typeof content !== 'string') {
      return;
    }
    const markdown = this.deps.toMarkdown(content);
    if (title !== this.title || markdown !== this.markdown) {
      const retitled = title !== this.title;
      this.title = title;
      this.markdown = markdown;
      this.edit(retitled);
    }
  }

  private leave(): void {
    const left = this.current;
    if (left === null) {
      return;
    }
    if (this.dirty) {
      this.saveLeft(left, this.patch(this.title.trim(), this.markdown), this.updatedAt);
    }
    if (this.isDiscardable()) {
      void this.discard();
    } else {
      this.previous = left;
    }
  }

  // What a save sends: the title, and the content only when the markdown
  // changed since it was loaded or saved. An object whose content is not a
  // line document (a whiteboard's board) reads as empty markdown, so sending
  // it on a rename would write an empty document over the board.
  private patch(title: string, markdown: string): { title: string; content?: string } {
    return markdown === this.baseline.markdown ? { title } : { title, content: this.deps.toLineDocument(markdown) };
  }

  private saveLeft(left: StoredObject, patch: { title: string; content?: string }, updatedAt: number): void {
    this.deps.update(left.id, patch, updatedAt).then(
      ({ object }) => this.events.saved?.(object),
      (error: unknown) => {
        this.writeDraft(left.id, patch.title, patch.content ?? left.content);
        this.events.error?.(error);
      },
    );
  }

  private removeDraft(id: string): void {
    try {
      this.deps.storage?.removeItem(DRAFT_PREFIX + id);
    } catch {
      // A copy that cannot be removed is dropped when the object opens again.
    }
  }

  private writeDraft(id: string, title: string, content: string): void {
    try {
      this.deps.storage?.setItem(DRAFT_PREFIX + id, JSON.stringify({ title, content }));
    } catch {
      // Page storage full or refused: nothing more can be kept.
    }
  }

  private edit(retitled: boolean): void {
    this.editVersion += 1;
    this.dirty = true;
    if (retitled && this.id !== null) {
      this.events.titled?.(this.id, this.title);
    }
    this.scheduleSave();
    this.changed();
  }

  private scheduleSave(): void {
    this.stopTimer();
    this.timer = this.deps.setTimer(() => {
      this.timer = null;
      if (this.id !== null && this.dirty) {
        this.save().catch(() => undefined);
      }
    }, AUTOSAVE_DELAY_MS);
  }

  private stopTimer(): void {
    if (this.timer !== null) {
      this.deps.clearTimer(this.timer);
      this.timer = null;
    }
  }

  private changed(): void {
    this.events.changed?.();
  }
}
