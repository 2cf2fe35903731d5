import type { StoredObject } from '../../bridge/core';

let clock = 1_000;

// An object whose id comes from its title, each one newer than the last.
export function object(fields: Partial<StoredObject> & { title: string }): StoredObject {
  clock += 1;
  return {
    id: fields.title.toLowerCase().replace(/\W+/g, '-'),
    type: 'note',
    content: '',
    props: '{}',
    created_at: clock,
    updated_at: clock,
    archived_at: null,
    trashed_at: null,
    parent_id: null,
    ...fields,
  };
}
