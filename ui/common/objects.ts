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
