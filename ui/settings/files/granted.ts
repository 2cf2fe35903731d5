// The linked-folder list of the Files & links page: which entries are plugin
// package files, and unlinking all of those.
const PACKAGE_SUFFIX = '.zip';

export function isPackageFile(path: string): boolean {
  return path.toLowerCase().endsWith(PACKAGE_SUFFIX);
}

export function packageFiles(paths: readonly string[]): string[] {
  return paths.filter(isPackageFile);
}

export interface UnlinkAllResult {
  // The list to show: the last answer, or the list read again after a failure
  // (null when that read failed too).
  list: string[] | null;
  // The first failure, or null when every package file was unlinked.
  error: unknown;
}

// Unlinks each package file of `paths` in turn. The first failure stops the
// run; the list is then read again, so that what is shown is the back end's.
export async function unlinkAll(
  paths: readonly string[],
  revoke: (path: string) => Promise<string[]>,
  list: () => Promise<string[]>,
): Promise<UnlinkAllResult> {
  let current: string[] = [...paths];
  for (const path of packageFiles(paths)) {
    try {
      current = await revoke(path);
    } catch (error) {
      try {
        return { list: await list(), error };
      } catch {
        return { list: null, error };
      }
    }
  }
  return { list: current, error: null };
}
