// A loopback stand-in for the code host: a CA made for the run and a server
// certificate for the code host's web domain and its user-content hosts. The
// program trusts the CA through CORVANE_CA_FILE and reaches the server
// through CORVANE_HTTP_CONNECT_TO pins.
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import path from 'node:path';

// Writes ca.pem, server.pem and server-key.pem into `work`.
export function makeCodeHostCertificates(work) {
  const key = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  const run = (args) => execFileSync('openssl', args, { cwd: work, stdio: 'ignore' });
  run(['req', '-x509', ...key, '-keyout', 'ca-key.pem', '-out', 'ca.pem', '-days', '2', '-subj', '/CN=e2e-market-ca']);
  writeFileSync(path.join(work, 'ext.cnf'), 'subjectAltName=DNS:github.com,DNS:*.githubusercontent.com\n');
  run(['req', ...key, '-keyout', 'server-key.pem', '-out', 'server.csr', '-subj', '/CN=github.com']);
  run(['x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca-key.pem', '-CAcreateserial',
    '-out', 'server.pem', '-days', '2', '-extfile', 'ext.cnf']);
}

// The pins that send the code host's names to a loopback port.
export function codeHostPins(port) {
  return ['github.com', 'release-assets.githubusercontent.com'].map((host) => `${host}:443:127.0.0.1:${port}`).join(',');
}
