// The workspace dashboard, drawn with plain DOM calls into an element the
// shell owns. Every text from the workspace goes in as text, never markup.
//
// The page has three parts: the top (metrics, or the empty-workspace offer,
// or an error) and the body (sections) are rebuilt by every drawing; the
// capture line between them stays, so typing and focus survive redraws.
import './workspace_dashboard.css';
import { errorText } from '../../../common/errors';
import { statusLabel, viewLabel } from '../../../common/work/labels';
import type { PluginObject } from '../../../plugins/corvane-plugin-api';
import { DomSelect } from '../../../shell/components/select_dom';
import type { SelectOption } from '../../../shell/components/select_logic';
import {
  addToIdList,
  ignoredChecklistsKey,
  ignoredKey,
  isWorkType,
  loadChecklists,
  loadDescendants,
  OVERTAKEN,
  readIdList,
  writeIdList,
  type Checklists,
  type DashboardData,
  type DashboardStorage,
} from './load';
import { buildOverview, captureStatus, normalPriority, type Overview, type ProjectSummary, type WorkRow } from './model';

// Events that arrive within this time cause one redraw.
export const REDRAW_DELAY_MS = 50;
export const CHECKLIST_PREVIEW = 10;
// A long list shows this many rows until "Show all": thousands of rows at
// once would cost seconds of layout and help no one.
export const ROW_PREVIEW = 20;
export const DRAW_START_MARK = 'corvane-overview-draw-start';
export const DRAWN_MARK = 'corvane-overview-drawn';
const EMPTY_DOCUMENT = '{"type":"doc","content":[{"type":"paragraph"}]}';
const NEW_PROJECT_PROPS = JSON.stringify({ status: 'planned', priority: 'none', statusSet: 'simple' });

const TYPE_LABELS: Readonly<Record<string, string>> = {
  task: 'Task',
  issue: 'Issue',
  milestone: 'Milestone',
  cycle: 'Cycle',
  release: 'Release',
  note: 'Note',
};
const TRIAGE_TYPES = ['task', 'issue', 'note'];

type Translate = (text: string, values?: Record<string, unknown>) => string;

// The part of a plugin context the dashboard uses.
export interface DashboardContext {
  data: DashboardData;
  storage: DashboardStorage;
  events: { on(event: string, handler: (payload: unknown) => void): { dispose(): void } };
  i18n: { t: Translate; readonly locale: string };
}

export type OpenObject = (id: string, options?: { focusTitle?: boolean }) => void;

export interface DashboardHandle {
  dispose(): void;
}

function element<K extends keyof HTMLElementTagNameMap>(tag: K, className?: string, text?: string): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  if (className !== undefined) {
    node.className = className;
  }
  if (text !== undefined) {
    node.textContent = text;
  }
  return node;
}

function button(className: string, text: string, onClick: () => void): HTMLButtonElement {
  const node = element('button', className, text);
  node.type = 'button';
  node.addEventListener('click', onClick);
  return node;
}

class WorkspaceDashboard implements DashboardHandle {
  private readonly root = element('div', 'wd-dashboard');
  private readonly top = element('div', 'wd-top');
  private readonly capture = element('div', 'wd-capture');
  private readonly captureInput = element('input', 'wd-capture-input');
  private readonly alert = element('p', 'wd-alert');
  private readonly body = element('div', 'wd-body');
  private readonly t: Translate;
  private readonly collator: Intl.Collator;
  // The change dates' format, made again only when the language changes:
  // making one costs more than drawing a row.
  private dateFormat: { locale: string; format: Intl.DateTimeFormat } | null = null;
  private readonly subscription: { dispose(): void };
  private sequence = 0;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private disposed = false;
  // A create from the capture line or the empty-workspace buttons is running.
  private creating = false;
  // The lists shown in full after "Show all", by name; kept across redraws.
  private readonly expanded = new Set<string>();

  constructor(
    target: HTMLElement,
    private readonly context: DashboardContext,
    private readonly spaceId: string | undefined,
    private readonly openObject: OpenObject,
  ) {
    this.t = (text, values) => context.i18n.t(text, values);
    this.collator = new Intl.Collator(context.i18n.locale);
    this.captureInput.type = 'text';
    this.captureInput.placeholder = this.t('Capture a task');
    this.captureInput.setAttribute('aria-label', this.t('Capture a task'));
    this.captureInput.addEventListener('keydown', (event) => {
      if (event.key === 'Enter' && !event.isComposing) {
        event.preventDefault();
        void this.captureTask();
      }
    });
    this.alert.setAttribute('role', 'alert');
    this.alert.hidden = true;
    this.capture.append(this.captureInput, this.alert);
    this.root.append(this.top, this.capture, this.body);
    target.append(this.root);
    this.subscription = context.events.on('workspace.changed', () => this.scheduleRedraw());
    void this.draw();
  }

  dispose(): void {
    this.disposed = true;
    this.sequence += 1;
    this.subscription.dispose();
    if (this.timer !== null) {
      clearTimeout(this.timer);
      this.timer = null;
    }
    this.root.remove();
  }

  private scheduleRedraw(): void {
    if (this.disposed || this.timer !== null) {
      return;
    }
    this.timer = setTimeout(() => {
      this.timer = null;
      if (this.menuOpen()) {
        this.scheduleRedraw();
      } else {
        void this.draw();
      }
    }, REDRAW_DELAY_MS);
  }

  // A redraw replaces every row, which would close a triage list the user has
  // open; a change heard meanwhile is drawn once the list is closed.
  private menuOpen(): boolean {
    return this.body.querySelector('[role="combobox"][aria-expanded="true"]') !== null;
  }

  // Loads and draws; a drawing that a newer one overtakes stops where it is.
  async draw(): Promise<void> {
    if (this.disposed) {
      return;
    }
    const sequence = ++this.sequence;
    const live = () => !this.disposed && sequence === this.sequence;
    if (this.spaceId === undefined || this.spaceId === '') {
      this.show([element('p', 'wd-note', this.t('This view needs a workspace.'))], [], false);
      return;
    }
    performance.mark(DRAW_START_MARK);
    try {
      const spaceId = this.spaceId;
      const objects = await loadDescendants(this.context.data, spaceId, live);
      // The checklists are read while the rest of the page is built.
      const checklistsRead = loadChecklists(this.context.data, this.context.storage, spaceId, objects, live);
      checklistsRead.catch(() => undefined);
      const ignored = readIdList(this.context.storage, ignoredKey(spaceId));
      const overview = buildOverview({ spaceId, objects, ignored, now: new Date(), collator: this.collator });
      const top = overview.empty ? this.emptyOffer() : [this.metrics(overview)];
      const main = overview.empty ? null : this.mainColumn(overview);
      const checklists = await checklistsRead;
      if (!live()) {
        return;
      }
      if (this.menuOpen()) {
        this.scheduleRedraw();
        return;
      }
      this.show(top, main === null ? [] : [this.columns(main, overview, checklists)], true);
      performance.mark(DRAWN_MARK);
    } catch (error) {
      if (error !== OVERTAKEN && live()) {
        const box = element('div', 'wd-error', errorText(error));
        box.setAttribute('role', 'alert');
        this.show([box], [], false);
      }
    }
  }

  private show(top: Node[], body: Node[], withCapture: boolean): void {
    this.top.replaceChildren(...top);
    this.body.replaceChildren(...body);
    this.capture.hidden = !withCapture;
  }

  private showAlert(message: string): void {
    this.alert.textContent = message;
    this.alert.hidden = message === '';
  }

  // Runs one create at a time; Enter and clicks meanwhile are ignored.
  private async create(make: () => Promise<void>): Promise<void> {
    if (this.creating) {
      return;
    }
    this.creating = true;
    this.root.setAttribute('aria-busy', 'true');
    try {
      await make();
      this.showAlert('');
    } catch (error) {
      this.showAlert(errorText(error));
    } finally {
      this.creating = false;
      this.root.removeAttribute('aria-busy');
    }
  }

  private captureTask(): Promise<void> {
    const title = this.captureInput.value.trim();
    if (title === '' || this.creating || this.spaceId === undefined) {
      return Promise.resolve();
    }
    const spaceId = this.spaceId;
    return this.create(async () => {
      const types = await this.context.data.types.list();
      const status = captureStatus(Array.isArray(types) ? types.filter(isWorkType) : []);
      await this.context.data.objects.create({ type: 'task', title, props: JSON.stringify({ status }), parentId: spaceId });
      if (this.captureInput.value.trim() === title) {
        this.captureInput.value = '';
      }
      await this.draw();
    });
  }

  private createAndOpen(type: 'project' | 'note'): Promise<void> {
    const spaceId = this.spaceId;
    if (spaceId === undefined) {
      return Promise.resolve();
    }
    return this.create(async () => {
      const draft =
        type === 'project'
          ? { type, title: '', props: NEW_PROJECT_PROPS, parentId: spaceId }
          : { type, title: '', content: EMPTY_DOCUMENT, props: '{}', parentId: spaceId };
      const created = await this.context.data.objects.create(draft);
      this.openObject(created.id, { focusTitle: true });
    });
  }

  // A write from a triage select; the page is redrawn only when it succeeds.
  private async write(change: () => Promise<unknown>, select: DomSelect, previous: string): Promise<void> {
    select.disabled = true;
    try {
      await change();
      this.showAlert('');
      await this.draw();
    } catch (error) {
      select.value = previous;
      select.disabled = false;
      this.showAlert(errorText(error));
    }
  }

  // ---- Pieces ----

  private titleOf(object: PluginObject, untitled = 'Untitled'): string {
    return object.title.trim() === '' ? this.t(untitled) : object.title;
  }

  private opener(object: PluginObject, className = 'wd-link', untitled?: string): HTMLButtonElement {
    return button(className, this.titleOf(object, untitled), () => this.openObject(object.id));
  }

  private section(name: string, title: string, count: number | null, ...content: Node[]): HTMLElement {
    const node = element('section', `wd-section wd-section-${name}`);
    const heading = element('h3', 'wd-section-title', title);
    if (count !== null) {
      heading.append(' ', element('span', 'wd-count', String(count)));
    }
    node.append(heading, ...content);
    return node;
  }

  private relativeDay(days: number): string {
    if (days === -1) {
      return this.t('yesterday');
    }
    if (days < 0) {
      return this.t('{count} days ago', { count: -days });
    }
    if (days === 0) {
      return this.t('today');
    }
    return days === 1 ? this.t('tomorrow') : this.t('in {count} days', { count: days });
  }

  private statusText(row: WorkRow): string {
    const status = row.status.trim();
    if (status === '') {
      return this.t('No status');
    }
    if (row.object.type === 'cycle' && status.toLowerCase() === 'active') {
      return this.t('Active (cycle status)').replace(/ \(cycle status\)$/, '');
    }
    return statusLabel(status, this.t);
  }

  private metrics(overview: Overview): HTMLElement {
    const row = element('div', 'wd-metrics');
    const cards: Array<[string, number, string]> = [
      ['overdue', overview.metrics.overdue, 'overdue'],
      ['today', overview.metrics.today, 'today'],
      ['next', overview.metrics.next7, 'next 7 days'],
      ['undated', overview.metrics.undated, 'no due date'],
    ];
    for (const [name, count, label] of cards) {
      const card = element('div', `wd-metric wd-metric-${name}`);
      card.append(element('strong', 'wd-metric-count', String(count)), element('span', 'wd-metric-label', this.t(label)));
      row.append(card);
    }
    return row;
  }

  private workRow(row: WorkRow, extra?: Node): HTMLLIElement {
    const item = element('li', row.days !== null && row.days < 0 ? 'wd-row is-overdue' : 'wd-row');
    const when = element('span', 'wd-when', row.days === null ? this.t('No due date') : this.relativeDay(row.days));
    const chips = element('span', 'wd-chips');
    chips.append(element('span', 'wd-chip wd-chip-type', this.t(TYPE_LABELS[row.object.type] ?? row.object.type)));
    chips.append(element('span', 'wd-chip wd-chip-status', this.statusText(row)));
    if (row.parentTitle !== null) {
      chips.append(element('span', 'wd-chip wd-chip-parent', row.parentTitle.trim() === '' ? this.t('Untitled') : row.parentTitle));
    }
    const priority = normalPriority(row.priority);
    if (priority !== '' && priority !== 'none') {
      chips.append(element('span', `wd-chip wd-chip-priority wd-priority-${priority}`, viewLabel(priority, this.t)));
    }
    item.append(this.opener(row.object), when, chips);
    if (extra !== undefined) {
      item.append(extra);
    }
    return item;
  }

  // `fill(limit)` draws the first `limit` entries of a list of `total`; past
  // `preview` entries the list is cut until "Show all".
  private shortened(name: string, total: number, preview: number, fill: (limit: number) => Node[]): HTMLElement {
    const holder = element('div', 'wd-shortened');
    const draw = () => {
      const full = this.expanded.has(name);
      const nodes = fill(full ? total : preview);
      if (total > preview) {
        nodes.push(
          button('wd-button wd-show-all', this.t(full ? 'Show less' : 'Show all'), () => {
            if (full) {
              this.expanded.delete(name);
            } else {
              this.expanded.add(name);
            }
            draw();
          }),
        );
      }
      holder.replaceChildren(...nodes);
    };
    draw();
    return holder;
  }

  private rowList(name: string, rows: readonly WorkRow[], extra?: (row: WorkRow) => Node): HTMLElement {
    return this.shortened(name, rows.length, ROW_PREVIEW, (limit) => {
      const list = element('ul', 'wd-list');
      list.append(...rows.slice(0, limit).map((row) => this.workRow(row, extra?.(row))));
      return [list];
    });
  }

  private mainColumn(overview: Overview): HTMLElement {
    const main = element('div', 'wd-main');
    const dated: Array<[string, string, WorkRow[]]> = [
      ['overdue', 'Overdue', overview.overdue],
      ['today', 'Due today', overview.today],
      ['next', 'Next 7 days', overview.next7],
      ['later', 'Later (up to 14 days)', overview.later],
    ];
    const shown = dated.filter(([, , rows]) => rows.length > 0);
    for (const [name, title, rows] of shown) {
      main.append(this.section(name, this.t(title), rows.length, this.rowList(name, rows)));
    }
    if (shown.length === 0) {
      main.append(this.section('attention', this.t('Needs attention'), 0, element('p', 'wd-note', this.t('Nothing is due in the next two weeks.'))));
    }
    const undated = this.undatedSection(overview);
    if (undated !== null) {
      main.append(undated);
    }
    if (overview.triage.length > 0) {
      main.append(this.triageSection(overview));
    }
    return main;
  }

  private columns(main: HTMLElement, overview: Overview, checklists: Checklists | null): HTMLElement {
    const side = element('aside', 'wd-side');
    if (overview.projectSummaries.length > 0) {
      side.append(this.projectsSection(overview.projectSummaries));
    }
    if (checklists !== null && (checklists.entries.length > 0 || checklists.ignored.length > 0)) {
      side.append(this.checklistSection(checklists, overview.byId));
    }
    if (overview.recent.length > 0) {
      side.append(this.recentSection(overview.recent));
    }
    const columns = element('div', 'wd-columns');
    columns.append(main, side);
    return columns;
  }

  private restoreButton(count: number, key: string): HTMLButtonElement {
    return button('wd-button wd-restore', this.t('Restore ignored ({count})', { count }), () => {
      writeIdList(this.context.storage, key, []);
      void this.draw();
    });
  }

  private undatedSection(overview: Overview): HTMLElement | null {
    if (overview.undated.length === 0 && overview.ignoredCount === 0) {
      return null;
    }
    const key = ignoredKey(this.spaceId ?? '');
    const content: Node[] = [];
    if (overview.undated.length > 0) {
      content.push(
        this.rowList('undated', overview.undated, (row) => {
          const ignore = button('wd-button wd-ignore', this.t('Ignore'), () => {
            addToIdList(this.context.storage, key, row.object.id);
            void this.draw();
          });
          ignore.title = this.t('Stop showing this item under “No due date”');
          return ignore;
        }),
      );
    } else {
      content.push(element('p', 'wd-note', this.t('Everything without a due date is ignored.')));
    }
    if (overview.ignoredCount > 0) {
      content.push(this.restoreButton(overview.ignoredCount, key));
    }
    return this.section('undated', this.t('No due date'), overview.undated.length, ...content);
  }

  private select(label: string, options: readonly SelectOption[], value: string, onChange: (value: string) => void): DomSelect {
    return new DomSelect({ value, options, onChange, ariaLabel: label, className: 'wd-select' });
  }

  private triageSection(overview: Overview): HTMLElement {
    const projectOptions: SelectOption[] = [
      { value: '', label: this.t('No project') },
      ...overview.projects.map((project) => ({ value: project.id, label: this.titleOf(project) })),
    ];
    const typeOptions = TRIAGE_TYPES.map((type) => ({ value: type, label: this.t(TYPE_LABELS[type]) }));
    const row = (object: PluginObject) => {
      const item = element('li', 'wd-row wd-triage-row');
      const typeSelect = this.select(this.t('Type'), typeOptions, object.type, (type) => {
        if (type === object.type) {
          return;
        }
        void this.write(() => this.context.data.objects.setType(object.id, type, object.updated_at), typeSelect, object.type);
      });
      const projectSelect = this.select(this.t('Project'), projectOptions, '', (projectId) => {
        if (projectId !== '') {
          void this.write(() => this.context.data.objects.move(object.id, projectId), projectSelect, '');
        }
      });
      item.append(this.opener(object), typeSelect.element, projectSelect.element);
      return item;
    };
    const rows = this.shortened('triage', overview.triage.length, ROW_PREVIEW, (limit) => {
      const list = element('ul', 'wd-list');
      list.append(...overview.triage.slice(0, limit).map(row));
      return [list];
    });
    return this.section('triage', this.t('Triage'), overview.triage.length, rows);
  }

  private projectsSection(summaries: readonly ProjectSummary[]): HTMLElement {
    const list = element('ul', 'wd-list');
    for (const summary of summaries) {
      const item = element('li', 'wd-project');
      item.append(this.opener(summary.project, 'wd-link', 'Untitled project'));
      item.append(element('span', 'wd-project-open', this.t('Open: {count} (with due date: {dated})', { count: summary.open, dated: summary.dated })));
      if (summary.earliestDays !== null) {
        const earliest = element(
          'span',
          summary.earliestDays < 0 ? 'wd-project-deadline is-overdue' : 'wd-project-deadline',
          this.t('Earliest deadline: {date}', { date: this.relativeDay(summary.earliestDays) }),
        );
        item.append(earliest);
      }
      list.append(item);
    }
    return this.section('projects', this.t('Projects'), null, list);
  }

  private checklistSection(checklists: Checklists, objects: ReadonlyMap<string, PluginObject>): HTMLElement {
    const key = ignoredChecklistsKey(this.spaceId ?? '');
    const { entries } = checklists;
    const list = this.shortened('checklists', entries.length, CHECKLIST_PREVIEW, (limit) => {
      const groups: Array<{ id: string; list: HTMLUListElement }> = [];
      for (const entry of entries.slice(0, limit)) {
        let group = groups.at(-1);
        if (group === undefined || group.id !== entry.object_id) {
          group = { id: entry.object_id, list: element('ul', 'wd-check-items') };
          groups.push(group);
        }
        const object = objects.get(entry.object_id);
        const item = element('li', 'wd-check-item');
        item.append(button('wd-link wd-check-text', entry.value, () => this.openObject(entry.object_id)));
        if (object !== undefined) {
          item.append(element('span', 'wd-check-source', this.titleOf(object, 'Untitled note')));
        }
        group.list.append(item);
      }
      return groups.map(({ id, list: items }) => {
        const group = element('div', 'wd-check-group');
        const ignore = button('wd-button wd-ignore', this.t('Ignore'), () => {
          addToIdList(this.context.storage, key, id);
          void this.draw();
        });
        ignore.title = this.t('Hide checkboxes from this item');
        group.append(items, ignore);
        return group;
      });
    });
    const content: Node[] = [list];
    if (checklists.ignored.length > 0) {
      content.push(this.restoreButton(checklists.ignored.length, key));
    }
    return this.section('checklists', this.t('Unfinished in notes'), entries.length, ...content);
  }

  private changeDates(): Intl.DateTimeFormat {
    const locale = this.context.i18n.locale;
    if (this.dateFormat?.locale !== locale) {
      this.dateFormat = { locale, format: new Intl.DateTimeFormat(locale, { year: 'numeric', month: 'short', day: 'numeric' }) };
    }
    return this.dateFormat.format;
  }

  private recentSection(recent: readonly PluginObject[]): HTMLElement {
    const list = element('ul', 'wd-list');
    const format = this.changeDates();
    for (const object of recent) {
      const item = element('li', 'wd-recent');
      item.append(this.opener(object), element('span', 'wd-when', format.format(new Date(object.updated_at))));
      list.append(item);
    }
    return this.section('recent', this.t('Recently changed'), null, list);
  }

  private emptyOffer(): Node[] {
    const box = element('div', 'wd-empty');
    const actions = element('div', 'wd-empty-actions');
    actions.append(
      button('wd-button wd-new-project', this.t('New project'), () => void this.createAndOpen('project')),
      button('wd-button wd-new-note', this.t('New note'), () => void this.createAndOpen('note')),
    );
    box.append(element('p', 'wd-note', this.t('This workspace is empty. Add a project, a note or a task to see something here.')), actions);
    return [box];
  }
}

// Draws the dashboard of `spaceId` into `target` and keeps it current until
// the handle is disposed, which also takes the page out.
export function mountWorkspaceDashboard(target: HTMLElement, context: DashboardContext, spaceId: string | undefined, openObject: OpenObject): DashboardHandle {
  return new WorkspaceDashboard(target, context, spaceId, openObject);
}
