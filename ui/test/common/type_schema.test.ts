import { describe, expect, it } from 'vitest';

import { parseTypeSchema, referencedType, serializeTypeSchema } from '../../common/type_schema';

describe('type schema', () => {
  it.each([
    ['not JSON', '{fields:', {}],
    ['JSON null', 'null', {}],
    ['fields as an array (older form)', '{"fields":[{"name":"url"}]}', {}],
    ['an empty text', '', {}],
  ])('%s reads as a schema with no fields', (_label, text, fields) => {
    expect(parseTypeSchema(text).fields).toEqual(fields);
  });

  it('keeps unknown members and only the strings of the arrangement lists', () => {
    const text = JSON.stringify({
      fields: { status: { type: 'select', options: ['todo', 3, 'done'] }, ownerId: {}, due: { type: 'date', label: 'x' } },
      uiPrimary: ['status', 7],
      behaviour: { container: true },
    });
    const schema = parseTypeSchema(text);
    expect(schema.fields.status).toEqual({ type: 'select', options: ['todo', 'done'] });
    expect(schema.fields.ownerId).toEqual({ type: 'text' });
    expect(schema.fields.due).toEqual({ type: 'date', label: 'x' });
    expect(schema.uiPrimary).toEqual(['status']);
    expect(schema.uiHidden).toEqual([]);
    expect(JSON.parse(serializeTypeSchema(schema))).toEqual({
      behaviour: { container: true },
      fields: schema.fields,
      uiPrimary: ['status'],
    });
  });

  it.each([
    ['ownerId', { type: 'text' }, 'owner'],
    ['lead', { type: 'text', refType: 'person' }, 'person'],
    ['milestoneId', { type: 'select', options: [] }, null],
    ['Id', { type: 'text' }, null],
    ['assignee', { type: 'text' }, null],
  ])('reference of %s', (name, field, expected) => {
    expect(referencedType(name, field)).toBe(expected);
  });
});
