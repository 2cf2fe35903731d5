// Installing an update on the real window: copies of corvane and corvane-mcp run from a folder
// of their own, the update settings point at an HTTPS server on the loopback (the test CA), and
// the package, signed with a key pair made for the run, holds a new corvane that only writes its
// process id. The install must close the window and run that new program in the same process.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { binary, makeHome, programPid, startApp, testGlobal, waitFor } from './lib/harness.mjs';
import { caFile, startUpdateServer } from './lib/update_server.mjs';

const PACKAGE_PATH = '/corvane-1.0.0.zip';

// A minisign key pair without a password in `dir`, and a signer of files with it.
function makeKeys(dir) {
  const pub = path.join(dir, 'update.pub');
  const key = path.join(dir, 'update.key');
  execFileSync('minisign', ['-G', '-W', '-p', pub, '-s', key], { stdio: 'ignore' });
  return {
    // The settings hold Base64 of the public-key file.
    pubkey: readFileSync(pub).toString('base64'),
    sign(file) {
      execFileSync('minisign', ['-S', '-s', key, '-m', file, '-x', `${file}.minisig`], { stdio: 'ignore' });
      return readFileSync(`${file}.minisig`);
    },
  };
}

// The package of release 1.0.0: a corvane that writes "$$ $#" (its process id and how many
// arguments it got) to `reportFile`, and a corvane-mcp that does nothing.
function makePackage(dir, reportFile) {
  const content = path.join(dir, 'package');
  mkdirSync(content);
  writeFileSync(path.join(content, 'corvane'), `#!/bin/sh\necho "$$ $#" > "${reportFile}"\n`, { mode: 0o755 });
  writeFileSync(path.join(content, 'corvane-mcp'), '#!/bin/sh\nexit 0\n', { mode: 0o755 });
  const zip = path.join(dir, 'package.zip');
  execFileSync('zip', ['-q', zip, 'corvane', 'corvane-mcp'], { cwd: content });
  return zip;
}


test('an installed update closes the window and runs the new corvane in the same process', async () => {
  const home = makeHome('update-install');
  const programDir = path.join(home.root, 'bin');
  mkdirSync(programDir);
  const program = path.join(programDir, 'corvane');
  copyFileSync(binary, program);
  copyFileSync(path.join(path.dirname(binary), 'corvane-mcp'), path.join(programDir, 'corvane-mcp'));

  const keys = makeKeys(home.root);
  const reportFile = path.join(home.root, 'new-corvane-ran');
  const zip = makePackage(home.root, reportFile);
  const packageBytes = readFileSync(zip);
  const signature = keys.sign(zip);
  const platform = process.arch === 'arm64' ? 'linux-aarch64' : 'linux-x86_64';
  const manifest = (port) =>
    JSON.stringify({
      version: '1.0.0',
      platforms: {
        [platform]: { url: `https://127.0.0.1:${port}${PACKAGE_PATH}`, signature: signature.toString('base64') },
      },
    });

  let server;
  let app;
  try {
    server = await startUpdateServer((port) => ({ '/latest.json': manifest(port), [PACKAGE_PATH]: packageBytes }));
    app = await startApp('update-install', {
      home,
      program,
      env: {
        CORVANE_CA_FILE: caFile,
        CORVANE_UPDATE_ENDPOINT: `https://127.0.0.1:${server.address().port}/latest.json`,
        CORVANE_UPDATE_PUBKEY: keys.pubkey,
      },
    });
    const windowStates = path.join(home.appData, '.window-state.json');
    assert.equal(existsSync(windowStates), false, 'the window state is written only when the window goes');
    const pid = programPid(app, program);

    assert.deepEqual(await app.invoke('update_check'), { ok: true, value: '1.0.0' });
    // The page's call is not answered once the process has become the new program, so it is
    // started and left to run.
    await app.driver.executeScript(`window[arguments[0]].invoke('update_install', {}); return null;`, testGlobal);
    await waitFor(() => existsSync(reportFile), 30_000, `the new corvane did not run\n${app.log()}`);

    // The new program ran without arguments as the very process that installed it.
    assert.equal(readFileSync(reportFile, 'utf8'), `${pid} 0\n`);
    assert.ok(existsSync(windowStates), 'the window state was not saved');
    assert.ok(Object.keys(JSON.parse(readFileSync(windowStates, 'utf8'))).length > 0, 'no window in the saved state');
    assert.equal(readFileSync(program, 'utf8'), readFileSync(path.join(home.root, 'package', 'corvane'), 'utf8'));
    assert.equal(readFileSync(path.join(programDir, 'corvane-mcp'), 'utf8'), '#!/bin/sh\nexit 0\n');
    assert.equal(existsSync(path.join(programDir, '.corvane-update')), false, 'the staging folder was left');
  } finally {
    await app?.stop();
    server?.closeAllConnections();
    server?.close();
    home.remove();
  }
});
