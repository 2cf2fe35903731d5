// Figures shared by the window benchmarks.

export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

// "label  A n ms  B n ms  ratio r": a measure at the large size against its baseline.
export function ratioLine(label, width, large, small) {
  const ratio = small.ms > 0 ? large.ms / small.ms : Infinity;
  return `${label.padEnd(width)} ${large.name} ${large.ms.toFixed(2).padStart(8)} ms   ${small.name} ${small.ms.toFixed(2).padStart(8)} ms   ratio ${ratio.toFixed(2)}`;
}
