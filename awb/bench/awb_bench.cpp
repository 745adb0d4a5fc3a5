// One white-balance frame on the full statistics grid.
#include <benchmark/benchmark.h>

#include <vector>

#include "awb_fixture.h"

namespace {

// Builds an engine for a numX × numY statistics grid with parent-block light interpolation,
// statistics-limit mode 2 and panel protection enabled.
void RunFrames(benchmark::State& state, int numX, int numY) {
  auto init = awbtest::MakeInit();
  init->i4InitWords[0] = numX;
  init->i4InitWords[1] = numY;
  awbtest::Put(*init, awb_tuning::kPBLightInterpEnable, 1);
  awbtest::Put(*init, awb_tuning::kStatLimitMode, 2);
  awbtest::Put(*init, awb_tuning::kPanelEnable, 1);
  AWB_STAT_CONFIG_T cfg = awbtest::MakeConfig();
  cfg.i4NumX = numX;
  cfg.i4NumY = numY;
  auto a = std::make_unique<AwbAlgo>(1);
  a->setAWBStatConfig(cfg, 1920, 1080);
  AWB_OUTPUT_T out{};
  AWB_GAIN_T g1, g2, g3;
  a->initAWB(*init, out, g1, g2, g3);
  a->core().initParentBlkLightStatParam();

  // Each row of blocks spans 20 bytes per block, but each block is written at an 8-byte step. Its
  // first 6 bytes hold three 16-bit values (R, G, B), and byte 6 holds 0xF0 with the vote index in
  // the low bits.
  const int line = numX * 20;
  std::vector<uint8_t> buf(static_cast<size_t>(line) * numY, 0);
  for (int y = 0; y < numY; ++y) {
    for (int x = 0; x < numX; ++x) {
      // Luma cycles from 1200 to 1792 in steps of 37. On every third diagonal the block is warm (R
      // ×1.6, B ×0.6); otherwise B is ×0.95. For example, block (0, 0) gives R 1920, G 1200 and B
      // 720.
      const int lum = 1200 + 37 * ((x * 3 + y) % 17);
      const bool warm = (x + y) % 3 == 0;
      const int r = warm ? lum * 16 / 10 : lum;
      const int b = warm ? lum * 6 / 10 : lum * 95 / 100;
      uint8_t* p = &buf[static_cast<size_t>(y) * line + 8 * x];
      const uint16_t v[3] = {static_cast<uint16_t>(r), static_cast<uint16_t>(lum), static_cast<uint16_t>(b)};
      memcpy(p, v, 6);
      p[6] = static_cast<uint8_t>(0xF0 | awbtest::VoteIndex(r, lum, b));
    }
  }
  AWB_INPUT_T in{};
  in.pAwbStatBuf = buf.data();
  in.i4StatLineSize = line;
  in.i4SceneLV = 100;
  for (auto _ : state) {
    // The speed mode is set on every iteration, and the same buffer is fed each frame.
    in.eAWBSpeedMode = 1;
    benchmark::DoNotOptimize(a->handleAWB(in, out));
  }
}

void BM_HandleAwb_120x90(benchmark::State& state) { RunFrames(state, 120, 90); }
void BM_HandleAwb_125x125(benchmark::State& state) { RunFrames(state, 125, 125); }
BENCHMARK(BM_HandleAwb_120x90)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HandleAwb_125x125)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
