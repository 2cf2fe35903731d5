// The six built-in work and planning types: their schemas, icons and
// colours. Boards, views and dashboards rely on these field names.
import type { FieldDefinition } from '../type_schema';

export interface WorkModel {
  name: string;
  icon: string;
  color: string;
  fields: Readonly<Record<string, FieldDefinition>>;
}

const select = (...options: string[]): FieldDefinition => ({ type: 'select', options });
const DATE: FieldDefinition = { type: 'date' };
const TEXT: FieldDefinition = { type: 'text' };
const NUMBER: FieldDefinition = { type: 'number' };
const DEPS: FieldDefinition = { type: 'deps' };

const PRIORITY = select('none', 'low', 'medium', 'high', 'urgent');
const RECURRENCE = select('none', 'daily', 'weekly', 'monthly');

// The fields tasks and issues share after their dates.
const TRACKING: Readonly<Record<string, FieldDefinition>> = {
    reportedDate: DATE,
    reminder: DATE,
    recurrence: RECURRENCE,
    assignee: TEXT,
    reporter: TEXT,
    team: TEXT,
    estimate: NUMBER,
    milestoneId: TEXT,
    cycleId: TEXT,
    releaseId: TEXT,
    deps: DEPS,
};

export const TASK: WorkModel = {
  name: 'task',
  icon: '✅',
  color: '#3b82f6',
  fields: {
    status: select('triage', 'backlog', 'todo', 'open', 'assigned', 'in-progress', 'pending', 'waiting', 'blocked', 'done', 'closed', 'review', 'merged'),
    priority: PRIORITY,
    due: DATE,
    startDate: DATE,
    ...TRACKING,
  },
};

export const ISSUE: WorkModel = {
  name: 'issue',
  icon: '🐞',
  color: '#b85c5c',
  fields: {
    status: select('triage', 'open', 'assigned', 'in-progress', 'pending', 'waiting', 'blocked', 'resolved', 'closed'),
    priority: PRIORITY,
    severity: select('minor', 'moderate', 'major', 'critical'),
    due: DATE,
    ...TRACKING,
  },
};

export const PROJECT: WorkModel = {
  name: 'project',
  icon: '📁',
  color: '#f59e0b',
  fields: {
    status: select('planned', 'active', 'pending', 'on-hold', 'blocked', 'completed', 'cancelled', 'closed'),
    priority: PRIORITY,
    startDate: DATE,
    targetDate: DATE,
    owner: TEXT,
    lead: TEXT,
    team: TEXT,
  },
};

export const MILESTONE: WorkModel = {
  name: 'milestone',
  icon: '🎯',
  color: '#8b5cf6',
  fields: { status: select('planned', 'in-progress', 'completed'), targetDate: DATE, owner: TEXT },
};

export const CYCLE: WorkModel = {
  name: 'cycle',
  icon: '🔄',
  color: '#0ea5e9',
  fields: { status: select('planned', 'active', 'completed'), startDate: DATE, targetDate: DATE, capacity: NUMBER },
};

export const RELEASE: WorkModel = {
  name: 'release',
  icon: '🚀',
  color: '#10b981',
  fields: { status: select('planned', 'ready', 'released'), targetDate: DATE, version: TEXT },
};

export const PLANNING_MODELS: readonly WorkModel[] = [MILESTONE, CYCLE, RELEASE];
// In the order the install answers them.
export const WORK_MODELS: readonly WorkModel[] = [TASK, ISSUE, PROJECT, ...PLANNING_MODELS];
