// Cost of one frame of the temporal shading engine: the statistics, estimation,
// gain and table steps, against the statistics copy alone as the reference.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "shading.h"

namespace {

// Statistics come as 120 by 90 cells; the raw image is 4000 by 3000 with a 17 by 13 point grid,
// that is 16 by 12 blocks.
constexpr int kStatW = 120, kStatH = 90;
constexpr int kRawW = 4000, kRawH = 3000, kGridX = 17, kGridY = 13;
// 24 words per block over 16 * 12 blocks gives 4608 words.
constexpr size_t kTblWords = 24 * (kGridX - 1) * (kGridY - 1);

// A unit coefficient table: c11 = 4096 in every block and channel.
std::vector<uint32_t> UnitTable() {
  std::vector<uint32_t> t(kTblWords, 0);
  for (size_t b = 0; b < kTblWords / 24; ++b)
    for (int ch = 0; ch < 4; ++ch) t[24 * b + 6 * ch + 5] = 4096u << 16;
  return t;
}

// Calibration data with smooth basis values and differences.
std::vector<int16_t> Basis() {
  // 28800 int16 samples of a sine with amplitude 200, later handed over as 14400 uint32 words.
  std::vector<int16_t> v(28800);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int16_t>(200 * std::sin(0.01 * static_cast<double>(i)));
  return v;
}

struct Engine {
  Engine() : work(TSF_WORKING_BUFFER_SIZE), tuning(TSF_TUNING_WORDS), base(UnitTable()), data(Basis()) {
    // Only these tuning words are set; all others stay zero from the vector's construction.
    tuning[50] = tuning[51] = 100;
    // Packs 63 above the low four bits and 12 in them, giving 1020.
    tuning[52] = (63 << 4) | 12;
    // Packs 2 into bits 8 and up and 2 into the low byte, giving 514.
    tuning[53] = (2 << 8) | 2;
    tuning[55] = 50;
    tuning[56] = 10;
    // Sixteen words, every 17th one from index 153, are set to 256.
    for (int i = 0; i < 16; ++i) tuning[153 + 17 * i] = 256;
    for (int i = 0; i < 8; ++i) {
      tuning[105 + i] = tuning[121 + i] = 30000;
      tuning[113 + i] = tuning[129 + i] = -30000;
    }
    tuning[420 + 10] = 3;  // two refinement passes
    tuning[420 + 11] = tuning[420 + 12] = 96;
    tuning[420 + 20] = 2;
    tuning[420 + 21] = tuning[420 + 22] = tuning[420 + 23] = 400;
    lsc = {kRawW, kRawH, 125, 125, 125, 125, kGridX, kGridY, 0, 0};
    QVN_TSF_INIT_INFO_STRUCT init{};
    init.ImgWidth = kStatW;
    init.ImgHeight = kStatH;
    // Each cell is four uint16 values, 8 bytes, so a row is 960 bytes and the frame 86400.
    init.StatStrideSize = kStatW * 8;
    init.StatFullSize = kStatW * 8 * kStatH;
    init.pLscConfig = &lsc;
    init.pBaseTbl = base.data();
    init.pTsfData = reinterpret_cast<uint32_t*>(data.data());
    init.pTuningPara = tuning.data();
    init.WorkingBufAddr = work.data();
    init.TS_TS = 1;
    init.MA_NUM = 4;
    for (int c = 0; c < 3; ++c) init.UnitGain[c] = init.GoldenGain[c] = init.D65Gain[c] = 512;
    init.SensorCrop = {kRawW, kRawH, kRawW, kRawH, 0, 0, kRawW, kRawH};
    tsf = QVNTsf::createInstance();
    // ok stays false when creation or initialisation fails; the frame benchmark then skips instead
    // of running.
    ok = tsf != nullptr && tsf->TsfInit(&init, nullptr) == S_QVN_OK;
    stats.resize(4 * kStatW * kStatH);
    for (int y = 0; y < kStatH; ++y)
      for (int x = 0; x < kStatW; ++x) {
        // Normalised squared distance from the centre cell (60, 45), 0 there and 1 at the corners,
        // where channel 0 falls to 1500 and channel 2 to 1800 while channel 1 stays at 2000.
        const double r2 = ((x - 60.0) * (x - 60.0) + (y - 45.0) * (y - 45.0)) / (60.0 * 60.0 + 45.0 * 45.0);
        uint16_t* s = &stats[4 * (y * kStatW + x)];
        s[0] = static_cast<uint16_t>(2000 * (1 - 0.25 * r2));
        s[1] = 2000;
        s[2] = static_cast<uint16_t>(2000 * (1 - 0.1 * r2));
        s[3] = 0;
      }
    proc.ShadingTbl = base.data();
    proc.ImgAddr = reinterpret_cast<uint8_t*>(stats.data());
    proc.AwbGainR = proc.AwbGainG = proc.AwbGainB = 512;
    proc.LV = 100;
    proc.CCT = 5000;
    proc.LscRa = 32;
    out.resize(kTblWords);
    res.pDstTbl = out.data();
    // Size in bytes: 4 * 4608 = 18432.
    res.TblSize = 4 * kTblWords;
  }
  ~Engine() {
    if (tsf != nullptr) tsf->destroyInstance(tsf);
  }
  // init, proc and res hold pointers into these vectors, so none may be resized once the
  // constructor has finished.
  std::vector<uint8_t> work;
  std::vector<int32_t> tuning;
  std::vector<uint32_t> base;
  std::vector<int16_t> data;
  std::vector<uint16_t> stats;
  std::vector<uint32_t> out;
  QVN_TSF_LSC_CONFIG_STRUCT lsc{};
  QVN_TSF_PROC_INFO_STRUCT proc{};
  QVN_TSF_RESULT_INFO_STRUCT res{};
  // Released only through its own destroyInstance in the destructor.
  QVNTsf* tsf = nullptr;
  bool ok = false;
};

// One frame as the camera service drives it: feature 3, four steps, result.
void BM_TsfFrame(benchmark::State& state) {
  // The engine is built outside the timed loop, so initialisation is not part of the measured
  // time.
  Engine e;
  if (!e.ok) {
    state.SkipWithError("initialisation failed");
    return;
  }
  for (auto _ : state) {
    e.tsf->TsfFeatureCtrl(QVNTSF_FEATURE_SET_PROC_INFO, &e.proc, nullptr);
    for (int i = 0; i < 4; ++i) e.tsf->TsfMain();
    e.tsf->TsfFeatureCtrl(QVNTSF_FEATURE_GET_RESULT, nullptr, &e.res);
    // Keeps the result table's writes from being optimised away.
    benchmark::DoNotOptimize(e.out.data());
  }
}
BENCHMARK(BM_TsfFrame)->Unit(benchmark::kMicrosecond);

// Reference: copying the frame's statistics once.
void BM_StatisticsCopy(benchmark::State& state) {
  // The engine is used only for its statistics here, so its initialisation result is not checked.
  Engine e;
  std::vector<uint16_t> copy(e.stats.size());
  for (auto _ : state) {
    // Two bytes per uint16, 86400 bytes per copy.
    std::memcpy(copy.data(), e.stats.data(), 2 * e.stats.size());
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_StatisticsCopy)->Unit(benchmark::kMicrosecond);

}  // namespace

// Supplies main, which runs every registered benchmark.
BENCHMARK_MAIN();
