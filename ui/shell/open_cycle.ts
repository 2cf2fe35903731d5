// The open object's save cycle as screens other than the object page use it:
// saving it before something moves notes, and holding its saves while the
// workspace is replaced. The shell registers its cycle; until it does, there
// is nothing to save or hold.
export interface OpenCycle {
  // Saves the open object until it is clean; rejects with the text of
  // what could not be saved.
  guard(): Promise<void>;
  // Stops saves from starting; resolves with the function lifting the hold.
  hold(): Promise<() => void>;
}

let cycle: OpenCycle | null = null;

export function setOpenCycle(next: OpenCycle | null): void {
  cycle = next;
}

export function openCycle(): OpenCycle {
  return (
    cycle ?? {
      guard: async () => undefined,
      hold: async () => () => undefined,
    }
  );
}
