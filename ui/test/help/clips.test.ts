// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { HelpClips, type ClipSources } from '../../help/clips';
import { renderHelpBody } from '../../help/render';

// An IntersectionObserver the test reports through.
class FakeObserver {
  static last: FakeObserver | null = null;
  readonly watched = new Set<Element>();
  disconnected = false;
  constructor(private readonly callback: IntersectionObserverCallback) {
    FakeObserver.last = this;
  }
  observe(target: Element) {
    this.watched.add(target);
  }
  disconnect() {
    this.disconnected = true;
  }
  report(target: Element, isIntersecting: boolean) {
    this.callback([{ target, isIntersecting } as IntersectionObserverEntry], this as unknown as IntersectionObserver);
  }
}

// Sources whose loads the test settles one by one; files named in `missing` fail.
function sources(missing: string[] = []) {
  const pending: { src: string; resolve: (address: string) => void; reject: (error: Error) => void }[] = [];
  let made = 0;
  const fake: ClipSources & { pending: typeof pending; revoked: string[] } = {
    pending,
    revoked: [],
    load: (src) =>
      new Promise((resolve, reject) => {
        pending.push({ src, resolve, reject });
      }),
    revoke: (address) => fake.revoked.push(address),
  };
  // Settles every load made so far; answers the files asked for.
  const settle = async () => {
    const asked: string[] = [];
    while (pending.length > 0) {
      const load = pending.shift()!;
      asked.push(load.src);
      if (missing.includes(load.src)) {
        load.reject(new Error(load.src));
      } else {
        made += 1;
        load.resolve(`blob:${load.src}#${made}`);
      }
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
    return asked;
  };
  return { fake, settle };
}

const play = vi.fn(() => Promise.resolve());
const pause = vi.fn();
const load = vi.fn();

beforeEach(() => {
  vi.stubGlobal('IntersectionObserver', FakeObserver);
  vi.spyOn(HTMLMediaElement.prototype, 'play').mockImplementation(play);
  vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(pause);
  vi.spyOn(HTMLMediaElement.prototype, 'load').mockImplementation(load);
  play.mockClear();
  pause.mockClear();
  load.mockClear();
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  document.documentElement.classList.remove('core-night');
});

function body(markdown: string): { host: HTMLElement; videos: HTMLVideoElement[] } {
  const host = document.createElement('div');
  document.body.replaceChildren(host);
  renderHelpBody(host, markdown);
  return { host, videos: [...host.querySelectorAll<HTMLVideoElement>('video.core-help-video')] };
}

const ONE = '![Moving a note](help/move-to.webm)';
const TWO = `${ONE}\n\ntext\n\n![Slash menu](help/slash-menu.webm)`;
const shown = (video: HTMLVideoElement) => [video.getAttribute('src'), video.getAttribute('data-shown')];

describe('help clips', () => {
  it('hold a source and play only while on screen, and give the player up when they leave it', async () => {
    const { host, videos } = body(TWO);
    const { fake, settle } = sources();
    const clips = new HelpClips(host, fake);
    const observer = FakeObserver.last!;
    expect([...observer.watched]).toEqual(videos);
    expect(await settle()).toEqual([]);

    observer.report(videos[0], true);
    expect(await settle()).toEqual(['help/move-to.webm']);
    expect(shown(videos[0])).toEqual(['blob:help/move-to.webm#1', 'help/move-to.webm']);
    expect(shown(videos[1])).toEqual([null, null]);
    expect(play).toHaveBeenCalledTimes(1);

    observer.report(videos[0], false);
    expect(shown(videos[0])).toEqual([null, null]);
    expect([pause.mock.calls.length, load.mock.calls.length, fake.revoked]).toEqual([1, 1, ['blob:help/move-to.webm#1']]);

    // Back on screen, it gets its file again.
    observer.report(videos[0], true);
    await settle();
    expect(shown(videos[0])).toEqual(['blob:help/move-to.webm#2', 'help/move-to.webm']);

    // Taken down: every clip lets go, and later reports change nothing.
    observer.report(videos[1], true);
    await settle();
    load.mockClear();
    clips.dispose();
    expect(observer.disconnected).toBe(true);
    expect(videos.map(shown)).toEqual([
      [null, null],
      [null, null],
    ]);
    expect(load).toHaveBeenCalledTimes(2);
    expect(fake.revoked.slice(1)).toEqual(['blob:help/move-to.webm#2', 'blob:help/slash-menu.webm#3']);
    observer.report(videos[0], true);
    expect(await settle()).toEqual([]);
  });

  it.each([
    ['leaves the screen', (_clips: HelpClips, observer: FakeObserver, video: HTMLVideoElement) => observer.report(video, false)],
    ['is taken down', (clips: HelpClips) => clips.dispose()],
  ])('drop a file that arrives after the clip %s', async (_, leave) => {
    const { host, videos } = body(ONE);
    const { fake, settle } = sources();
    const clips = new HelpClips(host, fake);
    FakeObserver.last!.report(videos[0], true);
    leave(clips, FakeObserver.last!, videos[0]);
    await settle();
    expect(shown(videos[0])).toEqual([null, null]);
    expect(fake.revoked).toEqual(['blob:help/move-to.webm#1']);
    expect(play).not.toHaveBeenCalled();
  });

  it('follow the night theme while seen, falling back to the light file when the dark one is missing', async () => {
    document.documentElement.classList.add('core-night');
    const { host, videos } = body(TWO);
    const { fake, settle } = sources(['help/slash-menu.dark.webm']);
    const clips = new HelpClips(host, fake);
    const observer = FakeObserver.last!;
    observer.report(videos[0], true);
    observer.report(videos[1], true);
    expect(await settle()).toEqual(['help/move-to.dark.webm', 'help/slash-menu.dark.webm', 'help/slash-menu.webm']);
    expect(videos.map((v) => v.getAttribute('src'))).toEqual(['blob:help/move-to.dark.webm#1', 'blob:help/slash-menu.webm#2']);

    // Back in paper, only the clip whose file differs reloads; the file it left is given up.
    observer.report(videos[1], false);
    document.documentElement.classList.remove('core-night');
    clips.retheme();
    expect(await settle()).toEqual(['help/move-to.webm']);
    expect(videos.map((v) => v.getAttribute('src'))).toEqual(['blob:help/move-to.webm#3', null]);
    expect(fake.revoked).toEqual(['blob:help/slash-menu.webm#2', 'blob:help/move-to.dark.webm#1']);
  });

  it('keep a clip the reader paused paused when it comes back, and start a playing clip over at its end', async () => {
    const { host, videos } = body(ONE);
    const [video] = videos;
    const { fake, settle } = sources();
    const clips = new HelpClips(host, fake);
    const observer = FakeObserver.last!;
    observer.report(video, true);
    await settle();
    video.dispatchEvent(new Event('ended'));
    expect(play).toHaveBeenCalledTimes(2);

    Object.defineProperty(video, 'paused', { configurable: true, value: false });
    clips.toggle(video);
    expect(pause).toHaveBeenCalledTimes(1);
    observer.report(video, false);
    observer.report(video, true);
    await settle();
    expect(video.getAttribute('src')).toBe('blob:help/move-to.webm#2');
    expect([play.mock.calls.length, pause.mock.calls.length]).toEqual([2, 3]);

    Object.defineProperty(video, 'paused', { configurable: true, value: true });
    clips.toggle(video);
    expect(play).toHaveBeenCalledTimes(3);
  });

  it('keep the box of a clip once its size is known, also for the next body that shows it', async () => {
    const first = body(ONE);
    const { fake, settle } = sources();
    new HelpClips(first.host, fake);
    FakeObserver.last!.report(first.videos[0], true);
    await settle();
    Object.defineProperties(first.videos[0], { videoWidth: { value: 1080 }, videoHeight: { value: 676 } });
    first.videos[0].dispatchEvent(new Event('loadedmetadata'));
    FakeObserver.last!.report(first.videos[0], false);
    const box = (video: HTMLVideoElement) => [video.getAttribute('width'), video.style.aspectRatio];
    expect(box(first.videos[0])).toEqual(['1080', '1080 / 676']);

    const next = body(ONE);
    new HelpClips(next.host, fake);
    expect(box(next.videos[0])).toEqual(['1080', '1080 / 676']);
  });
});
