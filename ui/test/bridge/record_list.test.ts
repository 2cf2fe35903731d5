import { describe, expect, it } from 'vitest';

import { recordListReader, recordTexts } from '../../bridge/record_list';

const record = (id: string, content: string, updated_at = 1) => ({ id, type: 'note', title: `T ${id}`, content, props: '{}', updated_at, parent_id: null });
// Content as the store keeps it: JSON text inside a JSON string, so its quotes are escaped.
const tricky = JSON.stringify({ type: 'doc', content: [{ type: 'text', text: '},{"id":"x"} [{ }]' }] });

describe('recordTexts', () => {
  it.each([
    ['[]', []],
    ['[{"a":1}]', ['{"a":1}']],
    ['[{"a":1},{"b":"}{"}]', ['{"a":1}', '{"b":"}{"}']],
    ['[{"a":"\\"},{\\"b"}]', ['{"a":"\\"},{\\"b"}']],
    ['{"a":1}', null],
    ['[1,2]', null],
    ['[ {"a":1} ]', null],
  ])('%s', (text, pieces) => {
    expect(recordTexts(text)).toEqual(pieces);
  });
});

describe('recordListReader', () => {
  it('answers what a plain parse does, parsing only records whose text changed', () => {
    const read = recordListReader<ReturnType<typeof record>>();
    const first = [record('a', tricky), record('b', '# b'), record('c', '')];
    const one = read(JSON.stringify(first));
    expect(one).toEqual(first);
    const second = [record('b', '# b, edited', 2), record('a', tricky), record('c', '')];
    const two = read(JSON.stringify(second));
    expect(two).toEqual(second);
    expect([two[0] === one[1], two[1] === one[0], two[2] === one[2]]).toEqual([false, true, true]);
    // only the last answer is kept
    const three = read(JSON.stringify(first));
    expect([three[0] === one[0], three[1] === one[1]]).toEqual([true, false]);
  });

  it('parses whole what does not split into flat records, and fails on text that is not JSON', () => {
    const read = recordListReader<unknown>();
    const nested = [{ id: 'a', tags: [{ x: 1 }, { y: 2 }] }, { id: 'b', more: { z: 1 } }];
    expect(read(JSON.stringify(nested))).toEqual(nested);
    // a string ending in "},{" looks like the place between two records
    const cut = [record('a', ''), { ...record('b', 'x'), title: 'odd },{' }, record('c', '')];
    expect(recordTexts(JSON.stringify(cut))).toHaveLength(4);
    expect(read(JSON.stringify(cut))).toEqual(cut);
    expect(() => read('[{"a":1},{"b":}]')).toThrow(SyntaxError);
  });
});
