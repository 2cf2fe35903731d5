// What the benchmark runs in the page: the screen's own comparison and result code.
export { buildResult } from '../../ui/common/conflict_result';
export { lineDifference } from '../../ui/common/line_diff';
export { lineForm } from '../../ui/common/line_form';
export { toLineDocument } from '../../ui/editor/stored';
