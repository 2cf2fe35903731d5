// What the browser sign-in tests share: a fake default browser (a desktop entry registered as the
// https handler in the app's own XDG folders) that follows the authorization URL to the loopback
// receiver, and a loopback token endpoint on TLS with the test certificate.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:https';
import path from 'node:path';
import { repoRoot } from './harness.mjs';

export const tlsDir = path.join(repoRoot, 'tests/fixtures/tls');

// Makes the fake browser the https handler of `home`; it writes the page it got back to `pageFile`.
export function registerBrowser(home, pageFile) {
  const browser = path.join(repoRoot, 'tests/e2e/fixtures/fake_browser.mjs');
  mkdirSync(path.join(home.data, 'applications'), { recursive: true });
  writeFileSync(
    path.join(home.data, 'applications', 'fake-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Fake browser\nExec=${process.execPath} ${browser} ${pageFile} %u\n` +
      'MimeType=x-scheme-handler/https;\nNoDisplay=true\n',
  );
  writeFileSync(
    path.join(home.config, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/https=fake-browser.desktop\n',
  );
}

// A token endpoint on 127.0.0.1 that records each request's path and form in `seen` and answers
// `answer` as JSON.
export async function tokenServer(seen, answer) {
  const server = createServer(
    { cert: readFileSync(path.join(tlsDir, 'server.pem')), key: readFileSync(path.join(tlsDir, 'server-key.pem')) },
    (req, res) => {
      let body = '';
      req.on('data', (chunk) => (body += chunk));
      req.on('end', () => {
        seen.push({ path: req.url, body, form: Object.fromEntries(new URLSearchParams(body)) });
        res.setHeader('Content-Type', 'application/json');
        res.end(JSON.stringify(answer));
      });
    },
  );
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return server;
}
