// A stand-in for the update server: HTTPS on 127.0.0.1 with the test certificate (trusted by the
// program through CORVANE_CA_FILE = caFile).
import { readFileSync } from 'node:fs';
import https from 'node:https';
import path from 'node:path';
import { repoRoot } from './harness.mjs';

const tls = path.join(repoRoot, 'tests/fixtures/tls');
export const caFile = path.join(tls, 'ca.pem');

// `routes(port)` maps a request path to its body; every other path answers 404.
export async function startUpdateServer(routes) {
  const server = https.createServer(
    { cert: readFileSync(path.join(tls, 'server.pem')), key: readFileSync(path.join(tls, 'server-key.pem')) },
    (req, res) => {
      const body = routes(server.address().port)[req.url];
      res.writeHead(body === undefined ? 404 : 200).end(body);
    },
  );
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return server;
}
