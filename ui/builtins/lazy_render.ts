// A code-block render whose code loads on its first block. Once the code is
// here a block draws at once; before, it draws when the code arrives, unless
// it was disposed meanwhile. A failed load is handed to `failed` (the block's
// code stays as it is when there is none).
import type { RenderCall } from '../editor/renders/host';

type Disposable = { dispose(): void };

export interface LazyModule<M> {
  // The module once loaded, else null.
  loaded(): M | null;
  load(): Promise<M>;
}

// Loads `importer` once; a failed load is tried again on the next use.
export function lazyModule<M>(importer: () => Promise<M>): LazyModule<M> {
  let module: M | null = null;
  return {
    loaded: () => module,
    load: () =>
      importer().then((loaded) => {
        module = loaded;
        return loaded;
      }),
  };
}

export function lazyRender<M>(
  module: LazyModule<M>,
  render: (loaded: M, call: RenderCall) => Disposable,
  failed?: (call: RenderCall, error: unknown) => void,
): (call: RenderCall) => Disposable {
  return (call) => {
    const ready = module.loaded();
    if (ready !== null) {
      return render(ready, call);
    }
    let inner: Disposable | null = null;
    let disposed = false;
    module.load().then(
      (loaded) => {
        if (!disposed) {
          inner = render(loaded, call);
        }
      },
      (error: unknown) => {
        if (!disposed) {
          failed?.(call, error);
        }
      },
    );
    return {
      dispose() {
        disposed = true;
        inner?.dispose();
      },
    };
  };
}
