import { describe, expect, it } from 'vitest';

import { createNoticeSoundPlayer, type AudioContextLike } from '../../shell/sound';

// An audio context that records what the player schedules.
function recordingContext(now = 5) {
  const log: string[] = [];
  let resumes = 0;
  const param = (name: string) => ({
    setValueAtTime: (v: number, t: number) => void log.push(`${name} set ${v} @${t}`),
    exponentialRampToValueAtTime: (v: number, t: number) => void log.push(`${name} ramp ${v} @${t}`),
  });
  const context = {
    currentTime: now,
    destination: 'out',
    resume: () => {
      resumes += 1;
      return Promise.reject(new Error('not allowed'));
    },
    createOscillator: () => {
      const osc = {
        type: '',
        frequency: param('freq'),
        connect: () => void log.push(`osc ${osc.type} -> gain`),
        start: (t: number) => void log.push(`start @${t}`),
        stop: (t: number) => void log.push(`stop @${t}`),
      };
      return osc;
    },
    createGain: () => ({ gain: param('gain'), connect: (to: unknown) => void log.push(`gain -> ${String(to)}`) }),
  };
  return { context: context as unknown as AudioContextLike, log, resumes: () => resumes };
}

const round = (line: string) => line.replace(/@([\d.]+)/, (_, t: string) => `@${Number(Number(t).toFixed(4))}`);

describe('notice sound', () => {
  it('schedules the pop tone with its envelope', () => {
    const { context, log } = recordingContext(5);
    createNoticeSoundPlayer(() => context)('pop');
    expect(log.map(round)).toEqual([
      'freq set 520 @5',
      'gain set 0.0001 @5',
      'gain ramp 0.25 @5.01',
      'gain ramp 0.0001 @5.09',
      'osc triangle -> gain',
      'gain -> out',
      'start @5',
      'stop @5.11',
    ]);
  });

  it('plays every tone of a sound at its own start, and one context serves all plays', () => {
    const made: ReturnType<typeof recordingContext>[] = [];
    const play = createNoticeSoundPlayer(() => {
      made.push(recordingContext(0));
      return made[made.length - 1]!.context;
    });
    play('chime');
    play('bell');
    play('none');
    expect(made).toHaveLength(1);
    const { log, resumes } = made[0]!;
    expect(resumes()).toBe(2);
    expect(log.filter((l) => l.startsWith('freq')).map(round)).toEqual([
      'freq set 880 @0',
      'freq set 1318.5 @0.12',
      'freq set 659.3 @0',
      'freq set 1318.5 @0',
      'freq set 1977 @0',
    ]);
    expect(log.filter((l) => l.startsWith('stop')).map(round)).toEqual(['stop @0.52', 'stop @0.74', 'stop @0.92', 'stop @0.52', 'stop @0.32']);
  });

  it('is silent when audio is missing', () => {
    const play = createNoticeSoundPlayer(() => {
      throw new Error('AudioContext is not defined');
    });
    expect(() => play('bell')).not.toThrow();
  });
});
