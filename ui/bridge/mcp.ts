// The AI cleanup and MCP server commands: what the interface reads about the
// MCP server, its settings, the cleanup scopes, requests and log, and the
// decisions the user takes on them.
import { callCore } from './call';
import type { StoredObject } from './core';
import { notifyWorkspaceChanged } from './events';

export interface McpInfo {
  serverScript: string;
  bundled: boolean;
  command: string;
  databasePath: string;
  clientConfig: string;
}

export interface McpSettings {
  allowEdits: boolean;
  includeFinance: boolean;
  heartbeatAt: number | null;
}

export interface CleanupItem {
  id: string;
  object: StoredObject | null;
  title_at_request: string;
  problem: string | null;
}

export interface CleanupRequest {
  id: string;
  client: string;
  scope_id: string;
  expires_at: number;
  reason: string;
  items: CleanupItem[];
}

export interface CleanupLogEntry {
  id: string;
  event: string;
  at: number;
  client: string;
  outcome: string;
  undo_until: number | null;
  operation_id: string | null;
}

export interface CleanupApplied {
  trashed: number;
  operation_id: string;
}

export interface CleanupUndone {
  restored: string[];
  skipped: string[];
}

export type McpSettingKey = 'allow_edits' | 'include_finance';

export const AUDIT_LIMIT = 50;

export function mcpCleanupHeartbeat(favouriteId: string | null): Promise<unknown> {
  return callCore('mcp_cleanup_heartbeat', { favouriteId });
}

export function mcpCleanupList(): Promise<CleanupRequest[]> {
  return callCore('mcp_cleanup_list', {});
}

export function mcpCleanupHeld(): Promise<string[]> {
  return callCore('mcp_cleanup_held', {});
}

export function mcpInfo(): Promise<McpInfo> {
  return callCore('mcp_info', {});
}

export function mcpSettingsGet(): Promise<McpSettings> {
  return callCore('mcp_settings_get', {});
}

export function mcpSettingsSet(key: McpSettingKey, enabled: boolean): Promise<unknown> {
  return callCore('mcp_settings_set', { key, enabled });
}

export function mcpCleanupScopes(): Promise<string[]> {
  return callCore('mcp_cleanup_scopes', {});
}

export function mcpCleanupSetScope(scopeId: string, enabled: boolean): Promise<unknown> {
  return callCore('mcp_cleanup_set_scope', { scopeId, enabled });
}

export function mcpCleanupAudit(): Promise<CleanupLogEntry[]> {
  return callCore('mcp_cleanup_audit', { limit: AUDIT_LIMIT });
}

export async function mcpCleanupApply(requestId: string, approvedIds: string[]): Promise<CleanupApplied> {
  const applied = await callCore<CleanupApplied>('mcp_cleanup_apply', { requestId, approvedIds });
  notifyWorkspaceChanged();
  return applied;
}

export function mcpCleanupReject(requestId: string): Promise<unknown> {
  return callCore('mcp_cleanup_reject', { requestId });
}

export async function mcpCleanupUndo(operationId: string): Promise<CleanupUndone> {
  const undone = await callCore<CleanupUndone>('mcp_cleanup_undo', { operationId });
  notifyWorkspaceChanged();
  return undone;
}
