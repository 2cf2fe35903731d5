// Media references in notes ("media/{uuid}.{ext}") and the addresses the page
// shows them under.

import { convertFileSrc } from '../bridge/platform';

const MEDIA_PREFIX = 'media/';
// Unlike the images that plugins may pick or read, notes also embed SVG files.
const MEDIA_FILE_NAME = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\.(?:png|jpg|jpeg|gif|webp|svg|bmp)$/;
const SCHEME = /^[A-Za-z]+:\/\//;
const MEDIA_FOLDER = /\/media$/i;
const ASSET_SCHEME = 'asset://';
const ASSET_HOST = '//asset.localhost/';

export function isNoteMediaReference(src: string): boolean {
  return src.startsWith(MEDIA_PREFIX) && MEDIA_FILE_NAME.test(src.slice(MEDIA_PREFIX.length));
}

function percentDecoded(src: string): string {
  try {
    return decodeURIComponent(src);
  } catch {
    return src;
  }
}

// A picture source as it is written into a note: an asset address or a path
// of a file in the media folder becomes its media reference; every other
// source (web addresses, other files, media references) stays as it is.
export function toMediaReference(src: string): string {
  if (isNoteMediaReference(src)) {
    return src;
  }
  const path = percentDecoded(src).replaceAll('\\', '/');
  const slash = path.lastIndexOf('/');
  const name = path.slice(slash + 1);
  if (!MEDIA_FILE_NAME.test(name)) {
    return src;
  }
  const lower = path.toLowerCase();
  const asset = lower.startsWith(ASSET_SCHEME) || lower.includes(ASSET_HOST);
  const inMediaFolder = slash >= 0 && MEDIA_FOLDER.test(path.slice(0, slash));
  if (!asset && (SCHEME.test(path) || !inMediaFolder)) {
    return src;
  }
  return `${MEDIA_PREFIX}${name}`;
}

// The address under which the page shows a picture source: a media reference
// through the asset address of its file once the media folder is known;
// anything else, or any source before then, unchanged.
export function toDisplaySource(src: string, mediaDir: string | null): string {
  if (!mediaDir || !isNoteMediaReference(src)) {
    return src;
  }
  const folder = mediaDir.replaceAll('\\', '/').replace(/\/+$/, '');
  return convertFileSrc(`${folder}/${src.slice(MEDIA_PREFIX.length)}`);
}
