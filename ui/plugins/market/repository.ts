// Repositories on the code host, as the market names them ("owner/name") and
// as people type them (owner/name or the repository's web address). Pure.

export const NOT_A_REPOSITORY = 'that is not a GitHub repository (owner/name)';

export interface Repository {
  owner: string;
  name: string;
}

const REPO_PART = /^[A-Za-z0-9_.-]+$/;

function validPart(part: string | undefined): part is string {
  return part !== undefined && REPO_PART.test(part) && part !== '.' && part !== '..';
}

// Trimmed, without trailing slashes and then without one trailing ".git".
function strip(text: string): string {
  const out = text.trim().replace(/\/+$/, '');
  return out.endsWith('.git') ? out.slice(0, -'.git'.length) : out;
}

export interface ReadOptions {
  // A web address may go on past the repository (".../tree/main").
  morePath?: boolean;
}

// The repository named by `text`: "owner/name", or the code host's web
// address of the repository (https://{codeHost}/owner/name). Trailing
// slashes and a trailing ".git" are ignored. Null when it names none.
export function readRepository(text: string, codeHost: string, options: ReadOptions = {}): Repository | null {
  const cleaned = strip(text);
  let path = cleaned;
  let web = false;
  if (/^[a-z][a-z0-9+.-]*:/i.test(cleaned)) {
    let url: URL;
    try {
      url = new URL(cleaned);
    } catch {
      return null;
    }
    if ((url.protocol !== 'https:' && url.protocol !== 'http:') || codeHost === '' || url.host.toLowerCase() !== codeHost.toLowerCase()) {
      return null;
    }
    if (url.search !== '' || url.hash !== '') {
      return null;
    }
    path = url.pathname.replace(/^\//, '');
    web = true;
  }
  let parts = path.split('/');
  if (web && options.morePath === true && parts.length > 2) {
    parts = parts.slice(0, 2);
  }
  if (parts.length !== 2 || !validPart(parts[0]) || !validPart(parts[1])) {
    return null;
  }
  return { owner: parts[0], name: parts[1] };
}

// The code host's address of a file of the repository's latest release.
export function latestReleaseFile(repo: Repository, codeHost: string, file: string): string {
  return `https://${codeHost}/${repo.owner}/${repo.name}/releases/latest/download/${file}`;
}
