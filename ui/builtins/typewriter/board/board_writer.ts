// Writes of the board's keys in the manuscript's props, one at a time in the
// order they were made: each loads the manuscript, merges its one key into
// the current props and saves with the fresh `updated_at` (once more after a
// "conflict"), so keys other writers changed meanwhile survive.
import { errorText } from '../../../common/errors';
import { mergeProps, type WorldData } from '../codex/world';

export class BoardWriter {
  private chain: Promise<void> = Promise.resolve();

  constructor(
    private readonly data: Pick<WorldData, 'objects'>,
    private readonly manuscriptId: string,
    // The error text of the last write, '' once one succeeds.
    private readonly failed: (message: string) => void,
  ) {}

  write(key: string, value: unknown): Promise<void> {
    this.chain = this.chain.then(() =>
      mergeProps(this.data, this.manuscriptId, (props) => ({ ...props, [key]: value })).then(
        () => this.failed(''),
        (error: unknown) => this.failed(errorText(error)),
      ),
    );
    return this.chain;
  }

  // Resolves once every write made so far has ended.
  settled(): Promise<void> {
    return this.chain;
  }
}
