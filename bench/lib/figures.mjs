// Figures shared by the window benchmarks.

export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

// The mean after dropping the slowest tenth: the page's clock counts whole milliseconds, which a
// median cannot resolve below, while a mean over many samples can; the dropped tail is the
// machine's other work (a collection, another process), not the measured code.
export function trimmedMean(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const kept = sorted.slice(0, Math.max(1, sorted.length - Math.floor(sorted.length / 10)));
  return kept.reduce((sum, value) => sum + value, 0) / kept.length;
}

// "label  A n ms  B n ms  ratio r": a measure at the large size against its baseline.
export function ratioLine(label, width, large, small) {
  const ratio = small.ms > 0 ? large.ms / small.ms : Infinity;
  return `${label.padEnd(width)} ${large.name} ${large.ms.toFixed(2).padStart(8)} ms   ${small.name} ${small.ms.toFixed(2).padStart(8)} ms   ratio ${ratio.toFixed(2)}`;
}
