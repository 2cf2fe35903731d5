// Sync keeps the losing side of a conflict as a copy titled with
// "(conflict copy" and more words ("(conflict copy)", "(conflict copy 2)").
// Lists of work leave such copies out, so a task is not counted twice.
const CONFLICT_COPY = /\(conflict copy\b/;

export function isConflictCopyTitle(title: string): boolean {
  return CONFLICT_COPY.test(title);
}
