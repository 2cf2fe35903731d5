// The limited download of the market (`market_fetch`): the back end fetches
// only the language catalogue and the code host's addresses, up to a byte
// limit, and answers the body in Base64.
import { invoke } from './index';

export function marketFetch(url: string, maxBytes: number): Promise<string> {
  return invoke<string>('market_fetch', { url, maxBytes });
}

// The body as UTF-8 text (malformed sequences become U+FFFD).
export async function marketFetchText(url: string, maxBytes: number): Promise<string> {
  const base64 = await marketFetch(url, maxBytes);
  const binary = atob(base64);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) {
    bytes[i] = binary.charCodeAt(i);
  }
  return new TextDecoder().decode(bytes);
}
