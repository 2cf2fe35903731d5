// In "auto" tree mode the open object's ancestors expand whenever that chain
// changes. The expanded set is adjusted while the shell renders, not in an
// effect: an effect would commit the whole shell with the old set first (the
// object page included) and then draw and lay it all out a second time only
// to open the tree, which at start-up is one more long block of the page.
import { useState } from 'react';

import { withExpanded } from './tree_model';

type SetExpanded = (update: (current: ReadonlySet<string>) => ReadonlySet<string>) => void;

// `chain` is the open object's ancestor ids joined by "\n" ('' when nothing
// is open); `auto` whether the tree follows the open object. A chain is
// expanded once, when it (or the mode) changes, so a row the user closes
// afterwards stays closed.
export function useAutoExpand(auto: boolean, chain: string, setExpanded: SetExpanded): void {
  const followed = auto ? chain : '';
  const [handled, setHandled] = useState('');
  if (followed !== handled) {
    setHandled(followed);
    if (followed !== '') {
      setExpanded((current) => withExpanded(current, followed.split('\n')));
    }
  }
}
