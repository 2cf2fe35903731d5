// Downloads with a byte limit for the market. Code-host addresses and the
// language catalogue go through the back end (which also notes official
// release bytes); every other address — the plugin and theme catalogues on
// the update server — is fetched by the page itself, uncached.
import { marketFetch } from '../../bridge/market';
import type { PageAddresses } from '../../bridge/transport';

export const TOO_LARGE = 'that response is larger than the limit allows';

// A download that failed with 404: a missing catalogue counts as an empty one.
export function isNotFound(error: string): boolean {
  return / returned 404\b/.test(error);
}

export type FetchLike = (url: string, init: RequestInit) => Promise<Response>;

export interface DownloadDeps {
  addresses: () => Pick<PageAddresses, 'codeHost' | 'languageCatalogue'>;
  backend?: (url: string, maxBytes: number) => Promise<string>;
  fetch?: FetchLike;
}

export interface Downloader {
  bytes(url: string, maxBytes: number): Promise<Uint8Array>;
  json(url: string, maxBytes: number): Promise<unknown>;
}

export function base64ToBytes(base64: string): Uint8Array {
  const binary = atob(base64);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) {
    bytes[i] = binary.charCodeAt(i);
  }
  return bytes;
}

const BASE64_CHUNK = 32_768;

// Base64 of `bytes`, encoded a chunk at a time (a multiple of three bytes,
// so the chunks join into one text).
export function bytesToBase64(bytes: Uint8Array): string {
  const parts: string[] = [];
  for (let start = 0; start < bytes.length; start += BASE64_CHUNK - (BASE64_CHUNK % 3)) {
    const chunk = bytes.subarray(start, start + BASE64_CHUNK - (BASE64_CHUNK % 3));
    parts.push(btoa(String.fromCharCode(...chunk)));
  }
  return parts.join('');
}

function goesThroughBackEnd(url: string, addresses: ReturnType<DownloadDeps['addresses']>): boolean {
  if (url === addresses.languageCatalogue && url !== '') {
    return true;
  }
  try {
    const parsed = new URL(url);
    return parsed.protocol === 'https:' && addresses.codeHost !== '' && parsed.host.toLowerCase() === addresses.codeHost.toLowerCase();
  } catch {
    return false;
  }
}

async function pageFetch(fetcher: FetchLike, url: string, maxBytes: number): Promise<Uint8Array> {
  const response = await fetcher(url, { cache: 'no-store' });
  if (!response.ok) {
    throw new Error(`${url} returned ${response.status}`);
  }
  const declared = Number(response.headers.get('content-length') ?? '');
  if (Number.isFinite(declared) && declared > maxBytes) {
    await response.body?.cancel().catch(() => undefined);
    throw new Error(TOO_LARGE);
  }
  if (response.body === null) {
    return new Uint8Array();
  }
  const reader = response.body.getReader();
  const chunks: Uint8Array[] = [];
  let length = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) {
      break;
    }
    length += value.length;
    if (length > maxBytes) {
      await reader.cancel().catch(() => undefined);
      throw new Error(TOO_LARGE);
    }
    chunks.push(value);
  }
  const out = new Uint8Array(length);
  let offset = 0;
  for (const chunk of chunks) {
    out.set(chunk, offset);
    offset += chunk.length;
  }
  return out;
}

export function marketDownloader(deps: DownloadDeps): Downloader {
  const backend = deps.backend ?? marketFetch;
  const fetcher: FetchLike = deps.fetch ?? ((url, init) => globalThis.fetch(url, init));
  const bytes = async (url: string, maxBytes: number): Promise<Uint8Array> =>
    goesThroughBackEnd(url, deps.addresses()) ? base64ToBytes(await backend(url, maxBytes)) : pageFetch(fetcher, url, maxBytes);
  return {
    bytes,
    async json(url, maxBytes) {
      return JSON.parse(new TextDecoder().decode(await bytes(url, maxBytes))) as unknown;
    },
  };
}
