// Corvane plugin API, version 1.29.
//
// The one declaration of what a plugin sees: the interface's plugin host
// implements it, and the plugin author pack ships this file unchanged for
// editor autocomplete. A plugin is an ES module whose default export (or a
// named export `plugin`) is a `CorvanePlugin`.

/** The plugin API version this build offers. */
export declare const EXTENSION_API_VERSION: '1.29';

/** The ten permissions a manifest may declare. */
export declare const PLUGIN_PERMISSIONS: readonly [
  'data.read',
  'data.write',
  'relations.write',
  'workspace.ui',
  'editor.extension',
  'data.sync',
  'network',
  'notifications',
  'media.read',
  'media.write',
];

/** Names older plugins may still declare; they grant nothing. */
export declare const RETIRED_PERMISSIONS: readonly ['filesystem.read', 'filesystem.write', 'files.private', 'files.granted'];

/** The places in the interface a plugin can draw into. */
export declare const UI_SLOTS: readonly [
  'workspace.sidebar',
  'workspace.ribbon',
  'editor.toolbar',
  'editor.footer',
  'object.properties',
  'settings.section',
  'workspace.corner',
];

/** Events the interface emits. They are notifications, not hooks: a handler cannot stop or change what happened. */
export declare const CORE_EVENTS: readonly [
  'object.created',
  'object.updated',
  'object.trashed',
  'object.opened',
  'relation.created',
  'relation.deleted',
  'workspace.changed',
  'theme.changed',
  'app.ready',
];

/** Object types whose pages can carry plugin tabs. */
export declare const OBJECT_TAB_TYPES: readonly ['space', 'folder', 'project', 'whiteboard', 'table'];

export type PluginPermission = (typeof PLUGIN_PERMISSIONS)[number];
export type RetiredPermission = (typeof RETIRED_PERMISSIONS)[number];
export type UiSlot = (typeof UI_SLOTS)[number];
export type CoreEvent = (typeof CORE_EVENTS)[number];
export type ObjectTabType = (typeof OBJECT_TAB_TYPES)[number];

/** Something that can be undone; every registration returns one, released when the plugin is disabled. */
export interface Disposable {
  dispose(): void;
}

/** The `theme` member that makes a package a theme pack. */
export interface ThemeManifest {
  name?: string;
  /** The base the interface switches to while the theme is active. */
  mode?: 'light' | 'dark';
  description?: string;
}

/**
 * The manifest, in "plugin.json" and again in the module. `id`, `version` and
 * `apiVersion` must agree between the two copies.
 */
export interface PluginManifest {
  /** Lower-case words separated by "." or "-": ^[a-z0-9]+(?:[-.][a-z0-9]+)*$. Never changes between versions. */
  id: string;
  name: string;
  /** The package version; also its folder name. */
  version: string;
  /** Runs when its major equals the host's and its minor is at most the host's; "0.x" runs on a 1.x host. */
  apiVersion: string;
  description?: string;
  /** Markdown usage notes, at most 20 000 characters. */
  guide?: string;
  /** Present: the package is a theme pack (styles, no code). */
  theme?: ThemeManifest;
  author?: string;
  /** The ES module to load (".js" or ".mjs"); absent in a code-free package. */
  entry?: string;
  /** Style sheet paths inside the package (at most 16 ".css" files for a code plugin). */
  styles?: string[];
  /** Language tag to the path of a translation file in the package. */
  locales?: Record<string, string>;
  /** Plugin id to version: these are enabled first and disabled last. */
  dependencies?: Record<string, string>;
  minCoreVersion?: string;
  maxCoreVersion?: string | null;
  channel?: 'stable' | 'beta' | 'nightly';
  permissions?: Array<PluginPermission | RetiredPermission>;
  /** Host patterns the plugin talks to: a lower-case DNS name with a dot, optionally preceded by "*.". */
  networkHosts?: string[];
  sync?: 'none' | 'settings' | 'data';
}

/** The module's default export (or a named export `plugin`). */
export interface CorvanePlugin {
  manifest: PluginManifest;
  /** May be asynchronous. A throw fails enabling and rolls back the registrations made so far. */
  onload(context: PluginContext): void | Promise<void>;
  onunload?(): void | Promise<void>;
}

export interface PluginPermissions {
  has(permission: PluginPermission): boolean;
  /** Throws "lacks permission" with the name when the manifest does not declare it. */
  require(permission: PluginPermission): void;
}

/** An object as plugins see it; `content` and `props` are JSON text. */
export interface PluginObject {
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

export interface ObjectDraft {
  type: string;
  title: string;
  content?: string;
  props?: string;
  parentId?: string | null;
}

export interface ObjectChanges {
  title?: string;
  content?: string;
  props?: string;
}

export interface ObjectQuery {
  type?: string;
  parentId?: string;
  tag?: string;
  includeArchived?: boolean;
  limit?: number;
}

export interface PluginRelation {
  id: string;
  from_id: string;
  to_id: string;
  kind: string;
  created_at: number;
}

export interface ObjectsApi {
  get(id: string): Promise<PluginObject | null>;
  create(draft: ObjectDraft): Promise<PluginObject>;
  /** Optimistic concurrency: with `expectedUpdatedAt` the change fails ("conflict") when the object was updated since. */
  update(id: string, changes: ObjectChanges, expectedUpdatedAt?: number): Promise<PluginObject>;
  setType(id: string, type: string, expectedUpdatedAt?: number): Promise<PluginObject>;
  move(id: string, parentId?: string): Promise<PluginObject>;
  /** The trashed object, or null when it was gone. */
  trash(id: string): Promise<PluginObject | null>;
  query(query?: ObjectQuery): Promise<PluginObject[]>;
  /** Calls `handler` with the object after every change of it; released when the plugin is disabled. */
  onChange(id: string, handler: (object: PluginObject) => void): Disposable;
  /** Up to 100 matches, or the exact title's objects. */
  findByTitle(text: string, options?: { exact?: boolean }): Promise<PluginObject[]>;
}

export interface RelationsApi {
  list(objectId: string): Promise<PluginRelation[]>;
  /** Every requested id with the relations that touch it. */
  listForObjects(objectIds: string[]): Promise<Record<string, PluginRelation[]>>;
  create(fromId: string, toId: string, kind: string): Promise<PluginRelation>;
  delete(fromId: string, toId: string, kind: string): Promise<boolean>;
}

export interface TypeBehaviour {
  container?: boolean;
  treeHidden?: boolean;
}

export interface PluginType {
  name: string;
  /** JSON text; `behaviour` (TypeBehaviour) only on types named with the plugin's id as prefix. */
  schema: string;
}

export interface TypesApi {
  list(): Promise<PluginType[]>;
  /** Merges the given schema (JSON text) into the stored one; the plugin then provides the type. */
  upsert(name: string, schema: string, icon?: string, color?: string): Promise<PluginType>;
}

export interface ContentIndexEntry {
  object_id: string;
  kind: 'heading' | 'tag' | 'link' | 'task';
  /** At most 200 characters. */
  value: string;
  level: number | null;
  checked: boolean | null;
  line: number;
}

/** Computed on demand; at most 2000 entries per note. */
export interface ContentIndexApi {
  /** `limit` is 500 by default and 5000 at most. */
  query(query?: {
    kind?: ContentIndexEntry['kind'];
    value?: string;
    objectId?: string;
    objectIds?: string[];
    checked?: boolean;
    limit?: number;
    offset?: number;
  }): Promise<ContentIndexEntry[]>;
  forObject(objectId: string): Promise<ContentIndexEntry[]>;
}

export type DocumentBlock =
  | { kind: 'paragraph'; text: string }
  | { kind: 'heading'; level: number; text: string }
  | { kind: 'code'; language: string; text: string }
  | { kind: 'quote'; text: string }
  | { kind: 'list'; ordered: boolean; items: string[] }
  | { kind: 'task'; checked: boolean; text: string }
  | { kind: 'image'; src: string; alt: string }
  | { kind: 'divider' };

/** The ordered blocks of one note, read-only. */
export interface DocumentApi {
  get(objectId: string): Promise<DocumentBlock[]>;
}

/** Image bytes are Base64 text; references look like "media/<uuid>.<ext>"; 20 MB caps. */
export interface MediaApi {
  /** Needs `media.read`; with `media.write`, images this plugin stored read without it. */
  read(reference: string): Promise<string>;
  /** Needs `media.write`; null when the user cancels. */
  pickImage(): Promise<string | null>;
  /** Needs `media.write` and `network`: https, a declared host with a public address, at most 3 redirects, 15 seconds. */
  importImageFromUrl(url: string): Promise<string>;
}

export interface DataSource {
  id: string;
  name: string;
  config: string;
}

export interface DataSourcesApi {
  list(): Promise<DataSource[]>;
  upsert(name: string, definition: string, id?: string): Promise<DataSource>;
  delete(id: string): Promise<boolean>;
}

/** One recorded conflicting copy, as `openSyncConflicts` shows it. */
export interface SyncConflictDescriptor {
  id: string;
  objectId: string;
  copyId: string;
  deviceId: string;
  createdAt: number;
}

export interface SyncApplyOptions {
  records: unknown;
  received: string[];
  cursor: number;
  /** The plan the export was made for; ids that changed since come back in `staleObjects`. */
  expected: unknown;
}

/** The change journal for replication; needs `data.sync`. */
export interface SyncApi {
  export(): Promise<unknown>;
  apply(request: SyncApplyOptions): Promise<{ staleObjects: string[] } & Record<string, unknown>>;
  markOutboxAttempts(ids: string[]): Promise<void>;
  media: {
    /** The names this machine lacks. */
    missing(filenames: string[]): Promise<string[]>;
    read(name: string): Promise<string>;
    write(name: string, base64: string): Promise<void>;
  };
  /** Exists only in agent sandboxes. */
  sandboxFolder: {
    available(): Promise<boolean>;
    list(): Promise<string[]>;
    read(name: string): Promise<string>;
    write(name: string, dataBase64: string, options?: { ifAbsent?: boolean }): Promise<unknown>;
    remove(name: string): Promise<void>;
  };
}

export interface DataApi {
  objects: ObjectsApi;
  relations: RelationsApi;
  types: TypesApi;
  index: ContentIndexApi;
  document: DocumentApi;
  media: MediaApi;
  dataSources: DataSourcesApi;
  sync: SyncApi;
}

export type OauthProvider = 'google.drive.file' | 'google.identity';

export interface OauthTokens {
  refreshToken?: string;
  accessToken: string;
  expiresIn: number;
  idToken?: string;
}

/**
 * Sign-in by provider name only; the sign-in listens on 127.0.0.1 for three
 * minutes. Needs `network`. Nothing keeps the tokens but the plugin itself.
 */
export interface OauthApi {
  google: {
    signIn(provider: OauthProvider): Promise<OauthTokens>;
    accessToken(provider: OauthProvider, refreshToken: string): Promise<{ accessToken: string; expiresIn: number }>;
    revoke(refreshToken: string): Promise<void>;
  };
}

export interface CommandRegistration {
  id: string;
  name: string;
  description?: string;
  /** The first registration of a hotkey wins. */
  hotkey?: string;
  whileTyping?: boolean;
  creates?: { objectType: string; label: string; icon?: string; slashMenu?: boolean };
  /** `language`: ^[a-z0-9][a-z0-9-]{0,39}$. */
  insertsBlock?: { language: string };
  objectMenu?: { label: string; objectTypes?: string[] };
  execute(input?: { objectId?: string }): unknown;
}

export interface CommandsApi {
  /** Needs no permission. */
  register(command: CommandRegistration): Disposable;
}

/** What `mount` receives: an element the interface owns, emptied when the surface goes. */
export interface ViewMountContext {
  container: HTMLElement;
  /** This plugin's own context. */
  plugin: PluginContext;
  /** The object the surface concerns (editor slots, tabs). */
  objectId?: string;
  /** The container the surface sits in (a container page's tab). */
  containerId?: string;
  theme: {
    mode: 'paper' | 'night';
    /** The trimmed value of a style property on the document root, e.g. "--core-fg". */
    token(name: string): string;
  };
  /** Opens an object; `focusTitle` selects its title. */
  openObject(id: string, options?: { focusTitle?: boolean }): void;
  /** Tells the interface the workspace changed, so its lists reload. */
  notifyChanged(): void;
}

export interface MountedView {
  dispose(): void;
}

export interface ViewRegistration {
  id: string;
  title: string;
  mount?(context: ViewMountContext): MountedView | void;
  /** Listed in the sidebar's navigation. */
  nav?: boolean;
  navIcon?: 'network' | 'check-square' | 'file-text';
}

export interface ObjectTabRegistration {
  id: string;
  label: string;
  /** Types from OBJECT_TAB_TYPES, or the plugin's own namespaced container types. */
  objectTypes: Array<ObjectTabType | string>;
  /** 0 to 100; 50 when absent. */
  order?: number;
  mount(element: HTMLElement, target: { objectId: string; objectType: string }): MountedView | void;
}

export interface ViewsApi {
  /** Needs `workspace.ui`. */
  register(view: ViewRegistration): Disposable;
  /** Needs `workspace.ui`. */
  registerObjectTab(tab: ObjectTabRegistration): Disposable;
}

export type SettingsField =
  | { key: string; kind: 'text'; label: string; default?: string }
  | { key: string; kind: 'number'; label: string; default?: number; min?: number; max?: number }
  | { key: string; kind: 'toggle'; label: string; default?: boolean }
  | { key: string; kind: 'select'; label: string; options: { value: string; label: string }[]; default?: string };

/** Declarative: the interface draws the panel and stores the values in `storage`. */
export interface SettingsSchema {
  fields: SettingsField[];
}

export interface SettingsRegistration {
  id: string;
  title: string;
  schema?: SettingsSchema;
  mount?(context: ViewMountContext): MountedView | void;
}

export interface SettingsApi {
  register(settings: SettingsRegistration): Disposable;
}

export interface SlotRegistration {
  id: string;
  mount(context: ViewMountContext): MountedView | void;
}

export interface NoticeOptions {
  timeoutMs?: number;
  /** One action, shown when `onSelect` is a function; its label is cut to 40 characters. */
  action?: { label: string; onSelect(): void };
}

export interface ModalOptions {
  title: string;
  mount(context: ViewMountContext): MountedView | void;
}

export interface MenuItem {
  id: string;
  label: string;
  disabled?: boolean;
  separatorBefore?: boolean;
  onSelect(): void;
}

export interface SelectOptions {
  options: { value: string; label: string }[];
  value?: string;
  onChange(value: string): void;
}

export interface DatePickerOptions {
  value?: string;
  onChange(value: string | null): void;
}


export interface UiApi {
  /** Closes after `timeoutMs` (4,000 when absent). */
  notice(text: string, options?: NoticeOptions): Disposable;
  modal(options: ModalOptions): Disposable;
  /** The first 40 items, kept inside the window. */
  menu(items: MenuItem[], at: { x: number; y: number }): Disposable;
  mountSelect(container: HTMLElement, options: SelectOptions): Disposable;
  mountDatePicker(container: HTMLElement, options: DatePickerOptions): Disposable;
  /** Writes a text file into the application's exports folder. */
  exportFile(name: string, text: string): Promise<string>;
  /** Base64 bytes, at most 50 MB, into the exports folder. */
  exportBinary(name: string, base64: string, mime?: string): Promise<string>;
  /** Through a save dialog; null when the user cancels. */
  exportBinaryAs(name: string, base64: string, mime?: string): Promise<string | null>;
  /** A pick list of the first 500 items; the chosen item, or null when closed. */
  suggest<T>(items: T[], render: (item: T) => string, options?: { placeholder?: string }): Promise<T | null>;
  openObject(objectId: string): Promise<void>;
  /** Shows a view this plugin registered. */
  openView(viewId: string): Promise<boolean>;
  confirm(text: string, options?: { title?: string; confirmLabel?: string; danger?: boolean }): Promise<boolean>;
  /** Only right after a user gesture in the plugin's own interface, at most once a second. */
  openHelp(pageId?: string, slug?: string): void;
  /** Only right after a user gesture; `copyId` is a conflict copy's id (36 characters). */
  openSyncConflicts(copyId?: string): void;
  /** Only right after a user gesture in the plugin's own interface. */
  openPluginSettings(pluginId: string): void;
  /** Markdown to HTML text through the interface's renderer, without images or code-block toolbars. */
  renderMarkdown(markdown: string): string;
}

export interface PluginUi extends UiApi {
  registerSlot(slot: UiSlot, registration: SlotRegistration): Disposable;
}

/** What a code-block renderer is called with: draw into `container` (an area appended to the block). */
export interface CodeBlockRenderCall {
  container: HTMLElement;
  /** The block's language, trimmed and lower case. */
  language: string;
  /** The block's code. */
  source: string;
  /** The open object. */
  objectId: string | null;
  /** This plugin's own context. */
  plugin: PluginContext;
  theme: ViewMountContext['theme'];
  readOnly: boolean;
  /** Replaces the block's code; false when the block changed since this drawing or a line would start with three backticks. */
  updateSource(text: string): boolean;
}

/**
 * Called again whenever the block's language or text changes; return a disposable to clean up
 * the previous drawing. Add the class "nq-ready" to `container` once drawn: the editor then hides
 * the block's code until the caret enters it.
 */
export type CodeBlockRender = (call: CodeBlockRenderCall) => MountedView | void;

export interface CodeBlockOptions {
  /** The block as SVG text for exports; `mode` is the look. */
  toSvg?(source: string, mode: 'paper' | 'night'): string | Promise<string>;
  /** Keep the drawing across edits elsewhere in the note. */
  persistent?: boolean;
}

/** Which notes a prose profile applies to: the plugin's own types, or a property of its own. */
export interface ProseMatch {
  types?: string[];
  propEquals?: { key: string; value: unknown };
}

export interface ProseProfile {
  dashList?: boolean;
  fontProp?: string;
  fontMap?: Record<string, string>;
  focusMode?: boolean;
  pageBreaks?: boolean;
}

export interface EditorApi {
  /** Needs `editor.extension`. */
  registerCodeBlockRenderer(language: string, render: CodeBlockRender, options?: CodeBlockOptions): Disposable;
  /** SVG text of the first renderer of the language that has `toSvg`, or null. */
  renderCodeBlockSvg(language: string, source: string, options?: { mode?: 'paper' | 'night' }): Promise<string | null>;
  /** Needs `editor.extension`. */
  registerProseProfile(match: ProseMatch, profile: ProseProfile): Disposable;
}

export interface PluginEvents {
  on(event: CoreEvent | string, handler: (payload: unknown) => void): Disposable;
  /** Plugin events are named with the plugin's id as prefix. */
  emit(event: string, payload?: unknown): void;
}

export interface PluginScheduler {
  /** At least one minute between runs (and at most 2^31-1 ms). */
  every(intervalMs: number, task: () => void | Promise<void>): Disposable;
}

export interface PluginNotifications {
  /** Needs `notifications`. A notice in the window while it has focus, else a native notification; no click callback. */
  show(notification: { title: string; body?: string }): Promise<void>;
}

/** Synchronous JSON values, kept in the web view's local storage, not in backups, deleted on uninstall. */
export interface PluginStorage {
  /** null when the key is absent. */
  get(key: string): unknown;
  set(key: string, value: unknown): void;
  delete(key: string): void;
  keys(): string[];
}

/** The plugin key-value store: values up to 4 MB, 256 MB per plugin, keys of 1 to 512 bytes. */
export interface PluginStore {
  get(key: string): Promise<string | null>;
  set(key: string, value: string): Promise<void>;
  delete(key: string): Promise<void>;
  keys(prefix?: string): Promise<string[]>;
  deletePrefix(prefix: string): Promise<number>;
  /** Aligned with `keys`; null where a key has no value. */
  getMany(keys: string[]): Promise<(string | null)[]>;
  /** Written in one transaction. */
  setMany(entries: [string, string][]): Promise<void>;
  deleteMany(keys: string[]): Promise<void>;
}

export interface PluginI18n {
  t(text: string, values?: Record<string, unknown>): string;
  /** The interface's locale tag, such as "en-GB" or "pl-PL". */
  readonly locale: string;
}

export interface HelpTopicSection {
  heading: string;
  slug: string;
  text: string;
}

export interface HelpTopic {
  id: string;
  title: string;
  source: 'core' | 'plugin';
  pluginId?: string;
  state: 'enabled' | 'failed' | 'disabled';
  summary: string;
  keywords: string;
  sections: HelpTopicSection[];
  helpPageId?: string;
}

export interface HelpApi {
  topics(): HelpTopic[];
  onChange(handler: () => void): Disposable;
}

/** Everything a plugin reaches goes through this object. */
export interface PluginContext {
  manifest: PluginManifest;
  permissions: PluginPermissions;
  data: DataApi;
  oauth: OauthApi;
  commands: CommandsApi;
  views: ViewsApi;
  settings: SettingsApi;
  ui: PluginUi;
  editor: EditorApi;
  events: PluginEvents;
  scheduler: PluginScheduler;
  notifications: PluginNotifications;
  storage: PluginStorage;
  store: PluginStore;
  i18n: PluginI18n;
  help: HelpApi;
}
