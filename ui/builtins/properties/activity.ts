// Activity entries: child records of a task or issue that log what happened.
import type { PluginObject } from '../../plugins/corvane-plugin-api';
import { parseProps } from './fields';

export const ACTIVITY_TYPE = 'activity_entry';
export const ACTIVITY_LIMIT = 200;
export const ACTIVITY_KINDS = ['note', 'current_step', 'next_step', 'client_response', 'decision'] as const;
export type ActivityKind = (typeof ACTIVITY_KINDS)[number];
export const ACTIVITY_LABELS: Readonly<Record<ActivityKind, string>> = {
  note: 'Note',
  current_step: 'Current step',
  next_step: 'Next step',
  client_response: 'Client response',
  decision: 'Decision',
};
export const ACTIVITY_OBJECT_TYPES: ReadonlySet<string> = new Set(['task', 'issue']);

export function activityKind(value: unknown): ActivityKind {
  return (ACTIVITY_KINDS as readonly unknown[]).includes(value) ? (value as ActivityKind) : 'note';
}

export interface ActivityView {
  id: string;
  kind: ActivityKind;
  createdAt: number;
  dueDate: string | null;
  content: string;
}

// The entries among `children`, newest first.
export function activityEntries(children: readonly PluginObject[]): ActivityView[] {
  return children
    .filter((child) => child.type === ACTIVITY_TYPE)
    .map((child) => {
      const props = parseProps(child.props);
      return {
        id: child.id,
        kind: activityKind(props.activityType),
        createdAt: child.created_at,
        dueDate: typeof props.dueDate === 'string' && props.dueDate !== '' ? props.dueDate : null,
        content: child.content,
      };
    })
    .sort((a, b) => b.createdAt - a.createdAt);
}

// The props of a new entry: its kind and, when set, its due date.
export function activityProps(kind: ActivityKind, dueDate: string): string {
  return JSON.stringify(dueDate === '' ? { activityType: kind } : { activityType: kind, dueDate });
}
