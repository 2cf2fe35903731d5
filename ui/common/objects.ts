// The fields of a stored object that the start page shows.
export interface ObjectSummary {
  id: string;
  type: string;
  title: string;
  updated_at: string;
}

// Newest change first; equal times keep their order. Times may be texts of
// one format or milliseconds, as long as one list holds one kind.
export function newestFirst<T extends { updated_at: string | number }>(objects: readonly T[]): T[] {
  return [...objects].sort((a, b) => (a.updated_at < b.updated_at ? 1 : a.updated_at > b.updated_at ? -1 : 0));
}

export function displayTitle(object: ObjectSummary): string {
  const title = object.title.trim();
  return title === '' ? 'Untitled' : title;
}

// The ancestors of `object` that `lookup` finds, outermost first and nearest
// last, at most `limit`; a parent chain that loops ends the walk.
export function ancestorChain<T extends { id: string; parent_id?: string | null }>(
  object: T,
  lookup: (id: string) => T | undefined,
  limit = 20,
): T[] {
  const chain: T[] = [];
  const seen = new Set([object.id]);
  let parent = object.parent_id ? lookup(object.parent_id) : undefined;
  while (parent !== undefined && !seen.has(parent.id) && chain.length < limit) {
    chain.push(parent);
    seen.add(parent.id);
    parent = parent.parent_id ? lookup(parent.parent_id) : undefined;
  }
  return chain.reverse();
}
