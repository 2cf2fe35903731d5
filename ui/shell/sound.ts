// The short tones played for plugin in-app notices. One audio context is
// made on first use and resumed each time; any failure is silent, since a
// missing sound must never disturb the notice itself.
import type { NoticeSound } from './prefs';

export interface Tone {
  frequency: number; // Hz
  start: number; // s after now
  length: number; // s
  peak: number; // gain
  wave: OscillatorType;
}

export const NOTICE_TONES: Readonly<Record<Exclude<NoticeSound, 'none'>, readonly Tone[]>> = {
  chime: [
    { frequency: 880, start: 0, length: 0.5, peak: 0.18, wave: 'sine' },
    { frequency: 1318.5, start: 0.12, length: 0.6, peak: 0.12, wave: 'sine' },
  ],
  bell: [
    { frequency: 659.3, start: 0, length: 0.9, peak: 0.2, wave: 'sine' },
    { frequency: 1318.5, start: 0, length: 0.5, peak: 0.06, wave: 'sine' },
    { frequency: 1977, start: 0, length: 0.3, peak: 0.03, wave: 'triangle' },
  ],
  pop: [{ frequency: 520, start: 0, length: 0.09, peak: 0.25, wave: 'triangle' }],
};

// Exponential ramps cannot reach zero; this is the silent end of each tone.
export const SILENT_GAIN = 0.0001;
export const ATTACK_SECONDS = 0.01;
export const STOP_AFTER_SECONDS = 0.02;

// The part of an audio context the tones use.
export type AudioContextLike = Pick<BaseAudioContext, 'currentTime' | 'destination' | 'createOscillator' | 'createGain'> & {
  resume(): Promise<void>;
};

export function scheduleTone(context: AudioContextLike, tone: Tone, now: number): void {
  const oscillator = context.createOscillator();
  const gain = context.createGain();
  const start = now + tone.start;
  const end = start + tone.length;
  oscillator.type = tone.wave;
  oscillator.frequency.setValueAtTime(tone.frequency, start);
  gain.gain.setValueAtTime(SILENT_GAIN, start);
  gain.gain.exponentialRampToValueAtTime(tone.peak, start + ATTACK_SECONDS);
  gain.gain.exponentialRampToValueAtTime(SILENT_GAIN, end);
  oscillator.connect(gain);
  gain.connect(context.destination);
  oscillator.start(start);
  oscillator.stop(end + STOP_AFTER_SECONDS);
}

function defaultContext(): AudioContextLike {
  return new AudioContext();
}

// A player bound to one lazily made context. `createContext` is the seam for
// tests; it may throw (no audio support), which mutes the player.
export function createNoticeSoundPlayer(createContext: () => AudioContextLike = defaultContext): (sound: NoticeSound) => void {
  let context: AudioContextLike | null = null;
  return (sound) => {
    if (sound === 'none') {
      return;
    }
    try {
      context ??= createContext();
      context.resume().catch(() => undefined);
      const now = context.currentTime;
      for (const tone of NOTICE_TONES[sound]) {
        scheduleTone(context, tone, now);
      }
    } catch {
      // Silent by design.
    }
  };
}

export const playNoticeSound = createNoticeSoundPlayer();
