import { describe, expect, it } from 'vitest';

import {
  addColumn,
  addRow,
  boardReport,
  createNode,
  draggedIds,
  elbowPath,
  emptyBoard,
  fileStem,
  firstFreePlace,
  isBoardContent,
  readBoard,
  removeButtonPlace,
  removeLastColumn,
  removeLastRow,
  snapPosition,
  toWorld,
  type BoardDocument,
  type BoardNode,
} from '../../../builtins/whiteboard/board';

function node(id: string, x: number, y: number, width = 100, height = 60, fields: Partial<BoardNode> = {}): BoardNode {
  return { id, kind: 'card', x, y, width, height, text: '', ...fields };
}

describe('reading a board', () => {
  it('names the colours older boards stored as fills', () => {
    const fills = ['#e3d5b8', '#cfe0d2', '#cddbe8', '#e4cdc9', '#d9d2e3', '#E3D5B8', 'blue', '#123456'];
    const content = JSON.stringify({ version: 1, nodes: fills.map((color, i) => ({ ...node(`n${i}`, 0, 0), color })), edges: [] });
    expect(readBoard(content).nodes.map((n) => n.color)).toEqual(['amber', 'green', 'blue', 'red', 'violet', 'amber', 'blue', undefined]);
  });

  it.each([
    ['markdown text', '# Notes\n\nplain'],
    ['a line document', JSON.stringify({ type: 'doc', content: [{ type: 'paragraph' }] })],
    ['another version', JSON.stringify({ version: 2, nodes: [], edges: [] })],
    ['nodes that are no list', JSON.stringify({ version: 1, nodes: {}, edges: [] })],
    ['no edges', JSON.stringify({ version: 1, nodes: [] })],
    ['empty text', ''],
  ])('reads %s as the empty board', (_, content) => {
    expect(readBoard(content)).toEqual(emptyBoard());
    expect(isBoardContent(content)).toBe(false);
  });

  it('fills missing viewport keys and drops arrows to missing nodes', () => {
    const content = JSON.stringify({
      version: 1,
      nodes: [node('a', 1, 2), node('b', 3, 4)],
      edges: [
        { id: 'e1', from: 'a', to: 'b' },
        { id: 'e2', from: 'a', to: 'gone' },
      ],
      viewport: { x: 5 },
    });
    const board = readBoard(content);
    expect(isBoardContent(content)).toBe(true);
    expect(board.viewport).toEqual({ x: 5, y: 0, zoom: 1 });
    expect(board.edges.map((e) => e.id)).toEqual(['e1']);
  });
});

describe('first free place', () => {
  const size = { width: 220, height: 140 };
  const view = { x: 0, y: 0, zoom: 1 };

  it('starts at the corner of the view, shifted by the viewport', () => {
    expect(firstFreePlace([], view, size)).toEqual({ x: 40, y: 40 });
    expect(firstFreePlace([], { x: 100, y: -60, zoom: 1 }, size)).toEqual({ x: -60, y: 100 });
  });

  it('skips places closer than 24 units to a node, but not to a section', () => {
    expect(firstFreePlace([node('a', 40, 40)], view, size)).toEqual({ x: 40 + 244, y: 40 });
    // 23 units right of the first place is too close; 24 is enough.
    expect(firstFreePlace([node('a', 40 + 220 + 23, 40)], view, size)).toEqual({ x: 40 + 244 * 2, y: 40 });
    expect(firstFreePlace([node('a', 40 + 220 + 24, 40)], view, size)).toEqual({ x: 40, y: 40 });
    expect(firstFreePlace([node('s', 0, 0, 2000, 2000, { kind: 'section' })], view, size)).toEqual({ x: 40, y: 40 });
  });

  it('goes to the next row after four, and back to the corner when all 200 are taken', () => {
    const row = [0, 1, 2, 3].map((i) => node(`r${i}`, 40 + i * 244, 40));
    expect(firstFreePlace(row, view, size)).toEqual({ x: 40, y: 40 + 164 });
    const wall = node('wall', -10_000, -10_000, 100_000, 100_000);
    expect(firstFreePlace([wall], view, size)).toEqual({ x: 40, y: 40 });
  });
});

describe('snapping while dragging', () => {
  const other = node('o', 300, 300, 100, 60);
  const moving = { x: 0, y: 0, width: 100, height: 60 };

  it.each([
    ['left to left within 6', 306, 0, 300, 300],
    ['left to left at 7 stays', 307, 0, 307, null],
    ['right to left', 205, 0, 200, 300],
    ['centre to centre', 298, 0, 300, 300],
    ['all three lines at once', 296, 0, 300, 300],
  ])('%s', (_, x, y, wantX, guide) => {
    const snapped = snapPosition(moving, x, y, [other]);
    expect(snapped.x).toBe(wantX);
    expect(snapped.guideX).toBe(guide);
  });

  it('snaps each axis on its own, to the nearest line', () => {
    const snapped = snapPosition(moving, 1000, 333, [other, node('p', 0, 335, 50, 50)]);
    expect(snapped).toEqual({ x: 1000, y: 335, guideX: null, guideY: 335 });
  });

  it('a section carries what lies wholly inside it, not what sticks out', () => {
    const section = node('s', 0, 0, 480, 300, { kind: 'section' });
    const nodes = [section, node('in', 10, 10), node('out', 400, 10), node('far', 900, 900)];
    expect([...draggedIds(section, nodes)].sort()).toEqual(['in', 's']);
    expect([...draggedIds(nodes[1], nodes)]).toEqual(['in']);
  });
});

describe('arrows', () => {
  it('runs an elbow out of the facing sides, turned when the nodes sit above each other', () => {
    expect(elbowPath(node('a', 0, 0, 100, 60), node('b', 300, 200, 100, 60))).toEqual([
      { x: 100, y: 30 },
      { x: 200, y: 30 },
      { x: 200, y: 230 },
      { x: 300, y: 230 },
    ]);
    expect(elbowPath(node('a', 300, 0, 100, 60), node('b', 0, 40, 100, 60))).toEqual([
      { x: 300, y: 30 },
      { x: 200, y: 30 },
      { x: 200, y: 70 },
      { x: 100, y: 70 },
    ]);
    expect(elbowPath(node('a', 0, 400, 100, 60), node('b', 40, 0, 100, 60))).toEqual([
      { x: 50, y: 400 },
      { x: 50, y: 230 },
      { x: 90, y: 230 },
      { x: 90, y: 60 },
    ]);
  });

  const straight = [
    { x: 0, y: 0 },
    { x: 100, y: 0 },
    { x: 100, y: 0 },
    { x: 200, y: 0 },
  ];

  it('puts the remove button near the middle when nothing is near', () => {
    expect(removeButtonPlace(straight, [], [])).toEqual({ x: 114, y: 0 });
  });

  it('moves the remove button away from another arrow and from nodes', () => {
    const crossing = [
      { x: 100, y: -50 },
      { x: 100, y: 50 },
    ];
    const place = removeButtonPlace(straight, [crossing], []);
    expect(Math.abs(place.x - 100)).toBeGreaterThanOrEqual(60);
    const blocker = { x: 120, y: -20, width: 80, height: 40 };
    const aside = removeButtonPlace(straight, [], [blocker]);
    expect(aside.x).toBeLessThanOrEqual(108);
  });

  it('falls back to the middle of the middle segment on a path too short to sample', () => {
    const short = [
      { x: 0, y: 0 },
      { x: 10, y: 0 },
      { x: 10, y: 20 },
      { x: 20, y: 20 },
    ];
    expect(removeButtonPlace(short, [], [])).toEqual({ x: 10, y: 10 });
  });
});

describe('tables', () => {
  it.each([
    ['remove last row of one row', [['a', 'b']], removeLastRow, [['a', 'b']]],
    ['remove last column of one column', [['a'], ['b']], removeLastColumn, [['a'], ['b']]],
    ['remove last row', [['a'], ['b']], removeLastRow, [['a']]],
    ['remove last column', [['a', 'b'], ['c', 'd']], removeLastColumn, [['a'], ['c']]],
    ['add row', [['a', 'b']], addRow, [['a', 'b'], ['', '']]],
    ['add column', [['a'], ['b']], addColumn, [['a', ''], ['b', '']]],
  ])('%s', (_, rows, change, want) => {
    expect(change(rows)).toEqual(want);
  });

  it('new tables hold two columns and size to their rows', () => {
    const table = createNode('table', 'node_t');
    expect(table.rows).toEqual([
      ['Column A', 'Column B'],
      ['', ''],
    ]);
    expect(table.height).toBe(18 + 2 * 30);
  });
});

describe('report and names', () => {
  it('lists the content and the connections', () => {
    const board: BoardDocument = {
      ...emptyBoard(),
      nodes: [
        node('c1', 0, 0, 100, 60, { text: '  Ship it  ' }),
        node('s1', 0, 0, 100, 60, { kind: 'shape', text: '' }),
        node('l1', 0, 0, 100, 60, { kind: 'note', text: undefined, linkedObjectId: 'obj-1' }),
        node('l2', 0, 0, 100, 60, { kind: 'note', text: undefined, linkedObjectId: 'obj-2' }),
      ],
      edges: [
        { id: 'e1', from: 'c1', to: 'l1' },
        { id: 'e2', from: 's1', to: 'l2' },
      ],
    };
    expect(boardReport('Plan', board, new Map([['obj-1', 'Roadmap']]))).toBe(
      '# Plan\n\n## Board content\n- **card**: Ship it\n- **link**: Roadmap\n- **link**: obj-2\n\n## Connections\n- Ship it → obj-1\n- s1 → obj-2\n',
    );
  });

  it('says so when the board is empty', () => {
    expect(boardReport('', emptyBoard(), new Map())).toBe('# Whiteboard\n\n## Board content\nNo content yet.\n\n## Connections\nNo connections yet.\n');
  });

  it.each([
    ['Team plan: Q3/Q4', 'Team-plan-Q3-Q4'],
    ['Żółw_1-a', 'Żółw_1-a'],
    ['   ', 'whiteboard'],
  ])('file stem of %j', (title, want) => {
    expect(fileStem(title, 'whiteboard')).toBe(want);
  });

  it('maps a pointer to world units through the viewport', () => {
    expect(toWorld({ x: 250, y: 150 }, { x: 50, y: 50 }, { x: 10, y: -20, zoom: 2 })).toEqual({ x: 90, y: 70 });
  });
});
