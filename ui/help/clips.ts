// The looping clips of a help body hold a media player only while they are
// seen. Each player brings demuxer and decoder threads and decoded frames; a
// clip that is merely detached from the page keeps them until garbage
// collection, and enough players left behind lock the web process up inside
// the media framework. So a clip gets its source when it comes on screen and
// loses it, paused and reloaded empty, when it goes off screen or its body is
// taken down.

// The class the document element carries in the night theme.
export const NIGHT_CLASS = 'core-night';

// The ".dark" variant of a help media file name.
export function darkVariant(src: string): string {
  const dot = src.lastIndexOf('.');
  return dot < 0 ? src : `${src.slice(0, dot)}.dark${src.slice(dot)}`;
}

// Clips come from the interface's own scheme, which the media player does
// not read: the bytes are fetched and played from a blob address.
async function fetchClip(src: string): Promise<string> {
  const answer = await fetch(src);
  if (!answer.ok) {
    throw new Error(`${src}: ${answer.status}`);
  }
  return URL.createObjectURL(await answer.blob());
}

export interface ClipSources {
  // A playable address for a help file; rejects when the file does not load.
  load: (src: string) => Promise<string>;
  // Gives up an address `load` made.
  revoke: (address: string) => void;
}

const BLOB_SOURCES: ClipSources = { load: fetchClip, revoke: (address) => URL.revokeObjectURL(address) };

// The box of each clip once its size was known, by light file name: a clip
// without a source falls back to the default video box, so the box it had is
// kept on it and the text around it does not move when it is released.
const knownBoxes = new Map<string, { width: number; height: number }>();

interface Clip {
  video: HTMLVideoElement;
  light: string;
  // On screen, as last reported.
  seen: boolean;
  // Paused by the reader: it comes back paused.
  held: boolean;
  // The file shown or being fetched (mirrored in `data-shown`); null when released.
  file: string | null;
  // The address the video plays; null while none is attached.
  address: string | null;
  // Bumped to drop a fetch under way.
  ticket: number;
}

function keepBox(video: HTMLVideoElement, box: { width: number; height: number }): void {
  video.width = box.width;
  video.style.aspectRatio = `${box.width} / ${box.height}`;
}

// The clips under one rendered help body. Create it after the body is
// rendered and dispose of it before the body is replaced or removed.
export class HelpClips {
  private readonly clips = new Map<HTMLVideoElement, Clip>();
  private readonly observer: IntersectionObserver | null;
  private disposed = false;

  constructor(
    host: HTMLElement,
    private readonly sources: ClipSources = BLOB_SOURCES,
  ) {
    const doc = host.ownerDocument;
    for (const video of host.querySelectorAll<HTMLVideoElement>('video.core-help-video')) {
      const light = video.getAttribute('data-src') ?? '';
      const clip: Clip = { video, light, seen: false, held: false, file: null, address: null, ticket: 0 };
      this.clips.set(video, clip);
      const box = knownBoxes.get(light);
      if (box !== undefined) {
        keepBox(video, box);
      }
      // Looping by hand (see helpVideo): a clip that played to its end starts over.
      video.addEventListener('ended', () => {
        if (clip.address !== null && !clip.held) {
          void video.play?.()?.catch(() => undefined);
        }
      });
      video.addEventListener('loadedmetadata', () => {
        if (video.videoWidth > 0 && video.videoHeight > 0) {
          const known = { width: video.videoWidth, height: video.videoHeight };
          knownBoxes.set(light, known);
          keepBox(video, known);
        }
      });
    }
    const view = doc.defaultView;
    if (view !== null && typeof view.IntersectionObserver === 'function') {
      this.observer = new view.IntersectionObserver((entries) => {
        for (const entry of entries) {
          const clip = this.clips.get(entry.target as HTMLVideoElement);
          if (clip !== undefined) {
            this.setSeen(clip, entry.isIntersecting);
          }
        }
      });
      for (const video of this.clips.keys()) {
        this.observer.observe(video);
      }
    } else {
      // Nothing tells what is on screen: every clip counts as seen.
      this.observer = null;
      for (const clip of this.clips.values()) {
        this.setSeen(clip, true);
      }
    }
  }

  // A click on a clip: plays it, or pauses it until the reader plays it again.
  toggle(video: HTMLVideoElement): void {
    const clip = this.clips.get(video);
    if (video.paused) {
      if (clip !== undefined) {
        clip.held = false;
      }
      void video.play?.()?.catch(() => undefined);
    } else {
      if (clip !== undefined) {
        clip.held = true;
      }
      video.pause();
    }
  }

  // Releases every clip and stops watching; the body may then go.
  dispose(): void {
    this.disposed = true;
    this.observer?.disconnect();
    for (const clip of this.clips.values()) {
      this.release(clip);
    }
  }

  private setSeen(clip: Clip, seen: boolean): void {
    if (this.disposed) {
      return;
    }
    clip.seen = seen;
    if (seen) {
      this.show(clip);
    } else {
      this.release(clip);
    }
  }

  // Seen clips follow a change of theme.
  retheme(): void {
    for (const clip of this.clips.values()) {
      if (clip.seen && !this.disposed) {
        this.show(clip);
      }
    }
  }

  // Gives a seen clip the file for the theme; a dark file that does not load
  // gives way to the light one.
  private show(clip: Clip): void {
    const night = clip.video.ownerDocument.documentElement.classList.contains(NIGHT_CLASS);
    const wanted = night ? darkVariant(clip.light) : clip.light;
    if (clip.file === wanted) {
      return;
    }
    clip.file = wanted;
    clip.video.setAttribute('data-shown', wanted);
    const ticket = ++clip.ticket;
    this.sources
      .load(wanted)
      .catch(() => (wanted === clip.light ? Promise.reject(new Error(wanted)) : this.sources.load(clip.light)))
      .then(
        (address) => {
          if (ticket !== clip.ticket) {
            this.sources.revoke(address);
            return;
          }
          const old = clip.address;
          clip.address = address;
          clip.video.src = address;
          if (clip.held) {
            clip.video.pause();
          } else {
            void clip.video.play?.()?.catch(() => undefined);
          }
          if (old !== null) {
            this.sources.revoke(old);
          }
        },
        () => undefined,
      );
  }

  // Pauses a clip and lets its player go: without a source, a reload leaves
  // the element with no media at all.
  private release(clip: Clip): void {
    clip.ticket += 1;
    clip.file = null;
    clip.video.removeAttribute('data-shown');
    if (clip.address === null) {
      return;
    }
    const address = clip.address;
    clip.address = null;
    clip.video.pause();
    clip.video.removeAttribute('src');
    clip.video.load();
    this.sources.revoke(address);
  }
}
