// Reading and writing corvane.db through a connection of its own (the sqlite3 program), as the
// MCP server does, and the snapshot version by which the server and the application recognise a
// note that changed after an agent looked at it.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';

// Runs SQL against `database` with a 5-second busy time-out; answers the output in `mode`
// ("list" or "json").
export function sqlite(database, sql, mode = 'list') {
  return execFileSync('sqlite3', [`-${mode}`, database], { input: `.timeout 5000\n${sql}\n`, encoding: 'utf8' }).trim();
}

// `text` as an SQL string literal.
export function sqlText(text) {
  return `'${text.replaceAll("'", "''")}'`;
}

// SHA-256 over the object's eight columns and its sorted container ids, each piece "N" for NULL
// or "S{byte length}:{text}", as 64 lower-case hexadecimal digits.
export function snapshotVersion(database, id) {
  const [row] = JSON.parse(
    sqlite(database, `SELECT id, type, title, content, props, updated_at, archived_at, trashed_at FROM objects WHERE id = ${sqlText(id)};`, 'json'),
  );
  const containers = sqlite(database, `SELECT to_id FROM relations WHERE from_id = ${sqlText(id)} AND kind = 'in' ORDER BY to_id;`)
    .split('\n')
    .filter((line) => line !== '');
  const hash = createHash('sha256');
  const piece = (value) => {
    if (value === null) {
      hash.update('N');
      return;
    }
    const text = String(value);
    hash.update(`S${Buffer.byteLength(text)}:`);
    hash.update(text);
  };
  for (const column of ['id', 'type', 'title', 'content', 'props', 'updated_at', 'archived_at', 'trashed_at']) {
    piece(row[column]);
  }
  piece(containers.join(','));
  return hash.digest('hex');
}
