// The automations benchmark runs from ui/, where its dependencies live.
export default {
  test: {
    include: [],
    benchmark: { include: ['../bench/automations/*.bench.ts'] },
  },
};
