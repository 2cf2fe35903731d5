// English needs entries only where a count changes the words.
import type { Catalogue } from './entries';

export const en: Catalogue = {
  '{count} backlinks': { one: '{count} backlink', other: '{count} backlinks' },
  '{count} places in the interface': { one: '{count} place in the interface', other: '{count} places in the interface' },
  '{count} more commands': { one: '{count} more command', other: '{count} more commands' },
  '{count} words': { one: '{count} word', other: '{count} words' },
  '{count} characters': { one: '{count} character', other: '{count} characters' },
  '{count} items': { one: '{count} item', other: '{count} items' },
  '{name} contains {count} items.': { one: '{name} contains {count} item.', other: '{name} contains {count} items.' },
  '{count} items will move to the trash, including {name}.': {
    one: '{count} item will move to the trash, including {name}.',
    other: '{count} items will move to the trash, including {name}.',
  },
  '{count} days ago': { one: '{count} day ago', other: '{count} days ago' },
  'in {count} days': { one: 'in {count} day', other: 'in {count} days' },
  '{count} days': { one: '{count} day', other: '{count} days' },
  '{count} predecessor': { one: '{count} predecessor', other: '{count} predecessors' },
  '{count} successor': { one: '{count} successor', other: '{count} successors' },
  'Exported {count} objects to “{file}”.': {
    one: 'Exported {count} object to “{file}”.',
    other: 'Exported {count} objects to “{file}”.',
  },
  'Imported {count} objects.': { one: 'Imported {count} object.', other: 'Imported {count} objects.' },
  'Removed {count} unused images.': { one: 'Removed {count} unused image.', other: 'Removed {count} unused images.' },
  '{count} items moved to the trash.': { one: '{count} item moved to the trash.', other: '{count} items moved to the trash.' },
  '{count} items deleted for good.': { one: '{count} item deleted for good.', other: '{count} items deleted for good.' },
  'Create {count} tasks': { one: 'Create {count} task', other: 'Create {count} tasks' },
  'Imported {count} records': { one: 'Imported {count} record', other: 'Imported {count} records' },
  'Show {count} empty statuses': { one: 'Show {count} empty status', other: 'Show {count} empty statuses' },
  '{count} items · restored to where they were, unchanged.': {
    one: '{count} item · restored to where it was, unchanged.',
    other: '{count} items · restored to where they were, unchanged.',
  },
  '{count} plugin package files from “Install .zip”, already unpacked and no longer needed.': {
    one: '{count} plugin package file from “Install .zip”, already unpacked and no longer needed.',
    other: '{count} plugin package files from “Install .zip”, already unpacked and no longer needed.',
  },
  '{count} results': { one: '{count} result', other: '{count} results' },
  '{count} query errors': { one: '{count} query error', other: '{count} query errors' },
  '{count} differences remaining': { one: '{count} difference remaining', other: '{count} differences remaining' },
  // Recovery and AI cleanup
  'Delete {count} unused files': { one: 'Delete {count} unused file', other: 'Delete {count} unused files' },
  '{count} items deleted for good. {held} from an AI cleanup stay until its 24-hour undo ends.': {
    one: '{count} item deleted for good. {held} from an AI cleanup stay until its 24-hour undo ends.',
    other: '{count} items deleted for good. {held} from an AI cleanup stay until its 24-hour undo ends.',
  },
  '{client} asks to move {count} notes to the Trash': {
    one: '{client} asks to move {count} note to the Trash',
    other: '{client} asks to move {count} notes to the Trash',
  },
  '{count} notes moved to the Trash.': { one: '{count} note moved to the Trash.', other: '{count} notes moved to the Trash.' },
  '{restored} notes restored.': { one: '{restored} note restored.', other: '{restored} notes restored.' },
  '{restored} notes restored. {skipped} were changed or already restored, so they were left as they are.': {
    one: '{restored} note restored. {skipped} were changed or already restored, so they were left as they are.',
    other: '{restored} notes restored. {skipped} were changed or already restored, so they were left as they are.',
  },
};
