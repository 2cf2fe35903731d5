// The instructions of the queries built-in (its detail pane and its help
// topic): the body of its Help page.
import { helpBody } from '../../help/source';
import page from '../../help/pages/plugin-queries.md?raw';

export const QUERIES_GUIDE = helpBody(page);
