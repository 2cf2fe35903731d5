// The views benchmark runs from ui/, where its dependencies live.
export default {
  test: {
    include: [],
    benchmark: { include: ['../bench/views/*.bench.ts'] },
  },
};
