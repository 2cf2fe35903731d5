// The core API: one named wrapper per back-end command the interface uses.
// Features call these, never the transport. Argument keys are the commands'
// own; a key whose value is undefined is left out of the request. Wrappers
// that change workspace data announce it with the page events after the back
// end answered, never after a failure.
import { errorText } from '../common/errors';
import { callCore } from './call';
import { notifyObjectEvent, notifyWorkspaceChanged, type ObjectEventName } from './events';
import { convertFileSrc } from './platform';

const call = callCore;

function changed(event?: ObjectEventName, object?: { id: string; type: string } | null): void {
  notifyWorkspaceChanged();
  if (event !== undefined && object) {
    notifyObjectEvent(event, object);
  }
}

// ---- Records ----

// An object as the store answers it; content and props are JSON text, times
// milliseconds since the epoch.
export interface StoredObject {
  id: string;
  type: string;
  title: string;
  content: string;
  props: string;
  created_at: number;
  updated_at: number;
  archived_at: number | null;
  trashed_at: number | null;
  parent_id: string | null;
}

export interface ObjectPatch {
  title?: string;
  content?: string;
  props?: string;
}

export interface Relation {
  from_id: string;
  to_id: string;
  kind: string;
}

export interface HistorySummary {
  id: number;
  ts: number;
  source: string;
  size: number;
}

export interface HistoryEntry {
  id: number;
  ts: number;
  source: string;
  // JSON text of {title, content, props}.
  patch: string;
}

export interface BackupEntry {
  filename: string;
  path: string;
  modified_at: number;
  size: number;
}

export interface LocalePack {
  locale: string;
  name: string;
  version: string | null;
  author: string;
  // namespace → key → text; "app" holds the core's texts.
  strings: Record<string, Record<string, string>>;
}

export interface PluginRegistryRow {
  plugin_id: string;
  version: string;
  source: string;
  install_path: string;
  // JSON text.
  manifest: string;
  verified: boolean;
  user_trusted?: boolean;
  state?: string;
  last_error?: string | null;
  installed_at?: number;
  updated_at?: number;
}

export interface InstalledPackage {
  plugin_id: string;
  version: string;
  install_path: string;
  manifest: unknown;
}

export interface FilePreview {
  kind: string;
  content: string;
  truncated: boolean;
  [member: string]: unknown;
}

export interface OrphanMediaReport {
  files: number;
  bytes: number;
  deleted: boolean;
}

export interface ConflictDescriptor {
  originalId: string;
  copyId: string;
  fields: string[];
}

export interface ConflictPair {
  original: StoredObject;
  copy: StoredObject;
  originalStamp: string;
  copyStamp: string;
  descriptor: ConflictDescriptor | null;
}

export interface ConflictResolution {
  original: StoredObject;
  undoToken: string;
  copyTrashed: boolean;
}

export interface ConflictUndo {
  original: StoredObject | null;
  copyRestored: boolean;
  keptNewer: boolean;
  copyMissing: boolean;
}

// ---- Objects ----

export function listRootObjects(): Promise<StoredObject[]> {
  return call('list_root_objects', {});
}

// `read` reads the answer in place of a plain parse (a record list reader
// keeps the records of unchanged objects from one answer to the next).
export function listObjects(limit = 200, read?: (text: string) => StoredObject[]): Promise<StoredObject[]> {
  return call('list_objects', { limit, offset: 0 }, read);
}

export function searchObjects(query: string, limit = 200): Promise<StoredObject[]> {
  return call('search_objects', { query, limit });
}

export function searchObjectsText(query: string, limit = 5000): Promise<StoredObject[]> {
  return call('search_objects_text', { query, limit });
}

// The object, or null when no object has that id.
export function getObject(id: string): Promise<StoredObject | null> {
  return call('get_object', { id });
}

// Fails with "conflict" when the stored `updated_at` is no longer
// `expectedUpdatedAt`, "not_found" when the object is gone.
export async function updateObject(
  id: string,
  patch: ObjectPatch,
  expectedUpdatedAt?: number,
  writer?: string,
): Promise<StoredObject> {
  const object = await call<StoredObject>('update_object', { id, ...patch, expectedUpdatedAt, writer });
  changed('object.updated', object);
  return object;
}

// Whether a failure is a lost race on `expectedUpdatedAt`.
export function isConflict(error: unknown): boolean {
  return errorText(error).toLowerCase().includes('conflict');
}

// How many more tries a save gets after its first conflict.
const CONFLICT_RETRIES = 8;

export interface RetriedUpdate {
  object: StoredObject;
  // The state the save was re-based on after a conflict (the object was also
  // changed elsewhere), or null when the first try went through.
  fetched: StoredObject | null;
}

// A save by the editor that survives lost races: after a conflict it re-reads
// the object and tries again with the fresh `updated_at`, up to 8 more times.
// An object gone after the conflict fails with that first conflict error.
export async function updateObjectWithRetry(
  id: string,
  patch: ObjectPatch,
  expectedUpdatedAt: number,
): Promise<RetriedUpdate> {
  let first: unknown;
  try {
    return { object: await updateObject(id, patch, expectedUpdatedAt, 'editor'), fetched: null };
  } catch (error) {
    if (!isConflict(error)) {
      throw error;
    }
    first = error;
  }
  for (let attempt = 1; ; attempt++) {
    const fetched = await getObject(id);
    if (fetched === null) {
      throw first;
    }
    try {
      return { object: await updateObject(id, patch, fetched.updated_at, 'editor'), fetched };
    } catch (error) {
      if (!isConflict(error) || attempt >= CONFLICT_RETRIES) {
        throw error;
      }
    }
  }
}

export function listHistory(objectId: string): Promise<HistorySummary[]> {
  return call('list_history', { objectId, limit: 100 });
}

export function getHistoryEntry(objectId: string, id: number): Promise<HistoryEntry | null> {
  return call('get_history_entry', { objectId, id });
}

export async function restoreVersion(objectId: string, versionId: number): Promise<StoredObject> {
  const object = await call<StoredObject>('restore_version', { objectId, versionId });
  changed('object.updated', object);
  return object;
}

export function deleteHistoryEntry(objectId: string, id: number): Promise<boolean> {
  return call('delete_history_entry', { objectId, id });
}

export function clearHistory(objectId: string): Promise<number> {
  return call('clear_history', { objectId });
}

// With `expectedUpdatedAt` only an untouched empty note is trashed; the answer
// is null when nothing was trashed, and then nothing is announced.
export async function trashObject(id: string, expectedUpdatedAt?: number): Promise<StoredObject | null> {
  const object = await call<StoredObject | null>('trash_object', { id, expectedUpdatedAt });
  if (object !== null && object !== undefined) {
    changed('object.trashed', object);
  }
  return object ?? null;
}

export async function restoreObject(id: string): Promise<StoredObject | null> {
  const object = await call<StoredObject | null>('restore_object', { id });
  changed();
  return object;
}

// `announce` false leaves the workspace-changed event to the caller (one
// event after a run of deletes).
export async function deleteObjectForever(id: string, announce = true): Promise<void> {
  await call('delete_object', { id });
  if (announce) {
    changed();
  }
}

export function listTrash(): Promise<StoredObject[]> {
  return call('list_trash', {});
}

export function listRelations(objectId: string): Promise<Relation[]> {
  return call('list_relations', { objectId });
}

// The document JSON of a note: one paragraph holding `text`, or one empty
// paragraph.
export function noteDocument(text: string): string {
  const paragraph = text === '' ? { type: 'paragraph' } : { type: 'paragraph', content: [{ type: 'text', text }] };
  return JSON.stringify({ type: 'doc', content: [paragraph] });
}

export async function createNote(title = 'Untitled note', text = '', parentId?: string): Promise<StoredObject> {
  const object = await call<StoredObject>('create_object', {
    type: 'note',
    title,
    content: noteDocument(text),
    props: '{}',
    parentId,
  });
  changed('object.created', object);
  return object;
}

// ---- Backups ----

export function backupDatabase(): Promise<string> {
  return call('backup_database', {});
}

export function listBackups(): Promise<BackupEntry[]> {
  return call('list_backups', {});
}

export function backupsDirectory(): Promise<string> {
  return call('backups_directory', {});
}

// Opens the backups folder in the desktop's file browser.
export function openBackupsDirectory(): Promise<void> {
  return call('open_backups_directory', {});
}

export function deleteBackup(path: string): Promise<void> {
  return call('delete_backup', { path });
}

export function getBackupRetention(): Promise<number> {
  return call('get_backup_retention', {});
}

export function setBackupRetention(value: number): Promise<void> {
  return call('set_backup_retention', { value });
}

export function restoreDatabase(backupPath: string): Promise<void> {
  return call('restore_database', { backupPath });
}

// ---- Media ----

// Answers the stored file's absolute path.
export function saveMedia(dataBase64: string, ext: string): Promise<string> {
  return call('save_media', { dataBase64, ext });
}

export function sweepOrphanMedia(remove: boolean): Promise<OrphanMediaReport> {
  return call('sweep_orphan_media', { delete: remove });
}

export function mediaDirectory(): Promise<string> {
  return call('media_directory', {});
}

export function mediaSharingStatus(): Promise<boolean> {
  return call('media_sharing_status', {});
}

export function setMediaSharing(allowed: boolean): Promise<boolean> {
  return call('set_media_sharing', { allowed });
}

const MEDIA_REFERENCE = /^media\/[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\.(?:png|jpg|jpeg|gif|webp|bmp)$/;
const MEDIA_PREFIX = 'media/';

// Whether `ref` names a stored image: "media/", a lower-case UUID, a point
// and an image extension.
export function isMediaReference(ref: unknown): ref is string {
  return typeof ref === 'string' && MEDIA_REFERENCE.test(ref);
}

// The file name the back end takes for a media reference; refuses anything
// else without asking the back end.
function mediaFileName(ref: string): string {
  if (!isMediaReference(ref)) {
    throw new Error(`not an embeddable media reference: ${String(ref)}`);
  }
  return ref.slice(MEDIA_PREFIX.length);
}

// Base64 of a stored image named by its media reference.
export async function readReferencedMedia(ref: string): Promise<string> {
  return call('sync_media_read', { filename: mediaFileName(ref) });
}

export async function readPluginOwnedMedia(pluginId: string, ref: string): Promise<string> {
  return call('plugin_media_read', { pluginId, filename: mediaFileName(ref) });
}

// A media reference, or null when the user cancelled.
export function pickMediaImage(pluginId = ''): Promise<string | null> {
  return call('pick_media_image', { pluginId });
}

// ---- Language packs ----

export function listLocales(): Promise<LocalePack[]> {
  return call('list_locales', {});
}

// `json` is the pack file's text; answers the installed pack's record.
export function installLocale(json: string): Promise<LocalePack> {
  return call('install_locale', { json });
}

export function removeLocale(tag: string): Promise<void> {
  return call('remove_locale', { tag });
}

// Writes the language used at the next start.
export function setUiLanguage(language: string): Promise<void> {
  return call('set_ui_language', { language });
}

// ---- Shell ----

// One write event an MCP agent queued: `event` names the plugin event, the
// other fields are its payload.
export interface McpWriteEvent {
  event: string;
  [field: string]: unknown;
}

// Takes the write events the back end gathered since the last take.
export function takeMcpWriteEvents(): Promise<McpWriteEvent[]> {
  return callCore('mcp_take_write_events', {});
}

export function setTrayTexts(show: string, quit: string, tooltip: string): Promise<void> {
  return call('set_tray_texts', { show, quit, tooltip });
}

export function checkForUpdate(): Promise<string | null> {
  return call('update_check', {});
}

type BeforeExit = () => unknown;
let beforeExit: BeforeExit = () => undefined;

// The work that must finish before the program ends (saving the open note).
export function setBeforeExit(hook: BeforeExit): void {
  beforeExit = hook;
}

async function runBeforeExit(): Promise<void> {
  try {
    await beforeExit();
  } catch {
    // Ending the program must not depend on the hook.
  }
}

export async function installUpdate(): Promise<void> {
  await runBeforeExit();
  await call('update_install', {});
}

export async function quitApp(): Promise<void> {
  await runBeforeExit();
  await call('quit_app', {});
}

export function isAutostartEnabled(): Promise<boolean> {
  return call('is_autostart_enabled', {});
}

export function setAutostart(enabled: boolean): Promise<void> {
  return call('set_autostart', { enabled });
}

export function pluginShowNotification(title: string, body?: string): Promise<void> {
  return call('show_notification', { title, body });
}

// ---- Linked folders and files ----

// The chosen folder, or null when cancelled.
export function pickPluginFolder(): Promise<string | null> {
  return call('pick_folder', {});
}

export function pickPluginPackage(): Promise<string | null> {
  return call('pick_file', {});
}

export function listGrantedFolders(): Promise<string[]> {
  return call('list_granted_folders', {});
}

export function revokeGrantedFolder(path: string): Promise<string[]> {
  return call('revoke_granted_folder', { path });
}

const PLUGIN_FILE_MAX_BYTES = 2 * 1024 * 1024;

export function readPluginFile(path: string, maxBytes = PLUGIN_FILE_MAX_BYTES): Promise<FilePreview> {
  return call('read_file_preview', { path, maxBytes });
}

// ---- Plugins ----

export function listPluginRegistry(): Promise<PluginRegistryRow[]> {
  return call('list_plugin_registry', {});
}

export function upsertPluginRegistry(row: PluginRegistryRow): Promise<PluginRegistryRow> {
  return call('upsert_plugin_registry', {
    pluginId: row.plugin_id,
    version: row.version,
    source: row.source,
    installPath: row.install_path,
    manifest: row.manifest,
    verified: row.verified,
  });
}

export function grantPluginTrust(pluginId: string, version: string, sourceUrl?: string): Promise<PluginRegistryRow> {
  return call('grant_plugin_trust', { pluginId, version, sourceUrl });
}

export function grantThemeTrust(pluginId: string, version: string): Promise<PluginRegistryRow> {
  return call('grant_theme_trust', { pluginId, version });
}

export function extractPluginZip(path: string): Promise<InstalledPackage> {
  return call('extract_plugin_zip', { path });
}

export function scaffoldPlugin(folder: string, pluginId: string): Promise<unknown> {
  return call('scaffold_plugin', { folder, pluginId });
}

export function exportPluginDevkit(folder: string): Promise<string> {
  return call('export_plugin_devkit', { folder });
}

export function setPluginRegistryState(
  pluginId: string,
  version: string,
  pluginState: string,
  lastError: string | null,
): Promise<PluginRegistryRow> {
  return call('set_plugin_registry_state', { pluginId, version, pluginState, lastError });
}

export function removePluginRegistry(pluginId: string, version?: string): Promise<void> {
  return call('remove_plugin_registry', { pluginId, version });
}

export function installPluginZip(
  packageBase64: string,
  expectedId: string,
  expectedVersion: string,
): Promise<InstalledPackage> {
  return call('install_plugin_zip', { packageBase64, expectedId, expectedVersion });
}

export function readThemeAsset(pluginId: string, path: string): Promise<string> {
  return call('read_theme_asset', { pluginId, path });
}

export function pluginGoogleLogin(provider: string): Promise<unknown> {
  return call('plugin_google_login', { provider });
}

export function pluginGoogleAccessToken(provider: string, refreshToken: string): Promise<unknown> {
  return call('plugin_google_access_token', { provider, refreshToken });
}

export function pluginGoogleRevoke(refreshToken: string): Promise<void> {
  return call('plugin_google_revoke', { refreshToken });
}

export function pluginStoreGeneration(): Promise<string> {
  return call('plugin_store_generation', {});
}

export function pluginStoreGetMany(pluginId: string, keys: string[]): Promise<(string | null)[]> {
  return call('plugin_store_get_many', { pluginId, keys });
}

export function pluginStoreSetMany(pluginId: string, generation: string, entries: [string, string][]): Promise<void> {
  return call('plugin_store_set_many', { pluginId, generation, entries });
}

export function pluginStoreDeleteMany(pluginId: string, generation: string, keys: string[]): Promise<void> {
  return call('plugin_store_delete_many', { pluginId, generation, keys });
}

export function pluginStoreKeys(pluginId: string, prefix: string): Promise<string[]> {
  return call('plugin_store_keys', { pluginId, prefix });
}

export function pluginStoreDeletePrefix(pluginId: string, generation: string, prefix: string): Promise<number> {
  return call('plugin_store_delete_prefix', { pluginId, generation, prefix });
}

// Script loads so far; part of each script URL.
let scriptLoads = 0;

// Reads installed plugin files for the plugin loader.
export const coreLocalPluginFileReader = {
  // The whole text of a plugin file; a preview that is not complete text fails.
  async readText(_pluginId: string, path: string): Promise<string> {
    const preview = await readPluginFile(path);
    if (preview?.kind !== 'text' || preview.truncated !== false) {
      throw new Error(`plugin file is not a complete text file: ${path}`);
    }
    return preview.content;
  },
  // A plugin:// URL of the script that no earlier import of it shares, so a
  // changed file is loaded afresh.
  scriptUrl(_pluginId: string, path: string): string {
    const url = convertFileSrc(path.replaceAll('\\', '/'), 'plugin');
    scriptLoads += 1;
    return `${url}${url.includes('?') ? '&' : '?'}reload=${Date.now()}-${scriptLoads}`;
  },
};


// ---- Sync ----

export function syncMediaMissing(filenames: string[]): Promise<string[]> {
  return call('sync_media_missing', { filenames });
}

export function syncMediaRead(filename: string): Promise<string> {
  return call('sync_media_read', { filename });
}

export function syncMediaWrite(filename: string, dataBase64: string): Promise<void> {
  return call('sync_media_write', { filename, dataBase64 });
}

export function conflictDescriptors(): Promise<ConflictDescriptor[]> {
  return call('sync_conflict_descriptors', {});
}

export function conflictQueue(offset = 0): Promise<unknown[]> {
  return call('sync_conflict_list', { offset });
}

export function conflictPair(copyId: string, originalId?: string): Promise<ConflictPair> {
  return call('sync_conflict_pair', { copyId, originalId });
}

export async function resolveConflict(pair: ConflictPair, content: string): Promise<ConflictResolution> {
  const answer = await call<ConflictResolution>('sync_conflict_resolve', {
    request: {
      copyId: pair.copy.id,
      originalId: pair.original.id,
      originalStamp: pair.originalStamp,
      copyStamp: pair.copyStamp,
      content,
    },
  });
  changed('object.updated', answer?.original);
  return answer;
}

export async function undoConflict(token: string): Promise<ConflictUndo> {
  const answer = await call<ConflictUndo>('sync_conflict_undo', { token });
  changed();
  return answer;
}

// ---- Markdown files opened with the program ----

export type MarkdownOpen =
  | { status: 'opened'; note: StoredObject; source: 'no_notice' | 'changed' | 'unknown'; reimport_token: string | null }
  | { status: 'failed'; name: string; reason: 'too_large' | 'invalid_utf8' | 'other' };

// Opens every markdown file waiting in the open-with queue, in queue order.
export function drainMarkdownOpens(): Promise<MarkdownOpen[]> {
  return call('drain_markdown_opens', {});
}

export function reimportMarkdownOpen(token: string): Promise<StoredObject> {
  return call('reimport_markdown_open', { token });
}

// ---- Page announcements ----

// Tells the page that an object is now shown ("tab" when shown as tabs).
export function announceObjectOpened(object: { id: string; type: string }, view: 'tab' | 'editor'): void {
  notifyObjectEvent('object.opened', object, view);
}

// ---- External changes ----

const EVENT_PAGE = 1000;

// The id of the newest integration event after `after`, or `after` itself
// when there is none.
export async function latestIntegrationEventId(after = 0): Promise<number> {
  let last = after;
  for (;;) {
    const rows = await call<{ id: number }[]>('list_integration_events', { after: last, limit: EVENT_PAGE });
    if (rows.length === 0) {
      return last;
    }
    last = rows[rows.length - 1].id;
    if (rows.length < EVENT_PAGE) {
      return last;
    }
  }
}

// Announces workspace changes that came from outside the page (an agent, a
// sync plugin, another program on the same database). Looks at start, on every
// window focus and on every visibility change; the first look only learns
// where the event log stands. Returns the function that stops watching.
export function watchExternalChanges(): () => void {
  let known: number | null = null;
  let running = false;
  let stopped = false;

  const pass = async () => {
    if (stopped || running || document.visibilityState === 'hidden') {
      return;
    }
    running = true;
    try {
      const latest = await latestIntegrationEventId(known ?? 0);
      if (stopped) {
        return;
      }
      if (known !== null && latest > known) {
        notifyWorkspaceChanged();
      }
      known = latest;
    } catch {
      // The next focus or visibility change looks again.
    } finally {
      running = false;
    }
  };
  const onSignal = () => void pass();

  window.addEventListener('focus', onSignal);
  document.addEventListener('visibilitychange', onSignal);
  void pass();
  return () => {
    stopped = true;
    window.removeEventListener('focus', onSignal);
    document.removeEventListener('visibilitychange', onSignal);
  };
}

export { coreDataApi } from './data_api';
