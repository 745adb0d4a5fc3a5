// Time of extractPD plus handlePD for one window, and at the end of the run
// the two-dimensional search over the one-dimensional one of each window.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "qvn_platform_log.h"
#include "tests/pd_test_util.h"

using namespace pdtest;

namespace {

void Quiet(void*, int, const char*, const char*) {}

// Pixel pairs on a 4000 x 3000 sensor; the block is `sizeX` x `sizeY`
// samples (16 x 16 pitch, two samples per pitch each way), with the
// one-dimensional or the two-dimensional search.
void PixelPairWindow(benchmark::State& state) {
  platform_log_set_sink(Quiet, nullptr);
  Layout l;
  l.rawW = 4000;
  l.rawH = 3000;
  l.blkX = 250;
  l.blkY = 187;
  PD_TUNING_DATA_T t = DefaultTuning();
  t.i4FocusPDSizeX = static_cast<int>(state.range(0));
  t.i4FocusPDSizeY = static_cast<int>(state.range(1));
  t.i4KenrCfg = state.range(2) != 0 ? 401 : 0;
  NS3A::PdAlgo algo(NSIspTuning::ESensorDev_Main);
  SetUpPixelPair(algo, l, t);
  std::vector<uint16_t> raw = ShiftedRaw(l, 4);
  PD_OUTPUT_T out = {};
  for (auto _ : state) {
    PD_EXTRACT_INPUT_T in = {raw.data(), nullptr, {100, 100, 3800, 2800, 0}};
    PD_EXTRACT_DATA_T d;
    algo.extractPD(in, d);
    PD_INPUT_T fin = ToInput(d, 500);
    algo.handlePD(fin, out);
    benchmark::DoNotOptimize(out);
  }
  state.counters["pd"] = out.fPdValue;
  state.counters["conf"] = out.i4ConfidenceLevel;
  platform_log_set_sink(nullptr, nullptr);
}
// 80 samples across fill the 640 values a debug record holds per side.
BENCHMARK(PixelPairWindow)
    ->Args({80, 8, 0})
    ->Args({80, 64, 0})
    ->Args({80, 8, 1})
    ->Args({80, 64, 1})
    ->Unit(benchmark::kMicrosecond);

// Dual pixels: 2 x 2 binned PD buffer of a 4000 x 3000 image (2000 x 1500
// pairs, 16-bit interleaved), block `sizeX` x `sizeY` samples.
void DualPixelWindow(benchmark::State& state) {
  platform_log_set_sink(Quiet, nullptr);
  PD_TUNING_DATA_T t = DefaultTuning();
  t.i4FocusPDSizeX = static_cast<int>(state.range(0));
  t.i4FocusPDSizeY = static_cast<int>(state.range(1));
  t.i4KenrCfg = state.range(2) != 0 ? 401 : 0;
  NS3A::DualPdAlgo algo(NSIspTuning::ESensorDev_Main);
  PD_INIT_T init = MakeInit(DualCali(), t);
  algo.initPD(init);
  PD_CONFIG_T cfg = DualConfig(4000, 3000, 0, 2000 * 4, 1500);
  algo.setPDBlockInfo(cfg);
  std::vector<uint16_t> buf(2000u * 2 * 1500);
  for (size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<uint16_t>(lrint(Texture(static_cast<double>(i % 4000))));
  PD_OUTPUT_T out = {};
  for (auto _ : state) {
    PD_EXTRACT_INPUT_T in = {nullptr, buf.data(), {100, 100, 3800, 2800, 0}};
    PD_EXTRACT_DATA_T d;
    algo.extractPD(in, d);
    PD_INPUT_T fin = ToInput(d, 500);
    fin.i4Gain = 2048;
    algo.handlePD(fin, out);
    benchmark::DoNotOptimize(out);
  }
  state.counters["conf"] = out.i4ConfidenceLevel;
  algo.destroyInstance();
  platform_log_set_sink(nullptr, nullptr);
}
BENCHMARK(DualPixelWindow)
    ->Args({320, 8, 0})
    ->Args({320, 64, 0})
    ->Args({320, 64, 1})
    ->Unit(benchmark::kMicrosecond);

// Passes everything to the display reporter the flags choose, then for every
// window benchmarked with both searches (last argument 1 and 0) prints the
// time of the two-dimensional search over the time of the one-dimensional one
// in this run: medians when the run has repetitions. The lines follow a
// console table on its stream; with json or csv they go to the error stream,
// so standard output stays machine-readable.
class RatioReporter : public benchmark::BenchmarkReporter {
 public:
  // `display` stays the caller's; the library's default one lives to exit.
  explicit RatioReporter(benchmark::BenchmarkReporter* display) : m_display(display) {
    SetOutputStream(&display->GetOutputStream());
    SetErrorStream(&display->GetErrorStream());
  }

  bool ReportContext(const Context& context) override { return m_display->ReportContext(context); }

  void ReportRuns(const std::vector<Run>& runs) override {
    m_display->ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const std::string name = r.run_name.function_name + "/" + r.run_name.args;
      if (m_times.count(name) == 0) m_order.push_back(name);
      Times& t = m_times[name];
      t.unit = r.time_unit;
      if (r.run_type == Run::RT_Aggregate) {
        if (r.aggregate_name == "median") t.median = r.GetAdjustedRealTime();
      } else {
        t.samples.push_back(r.GetAdjustedRealTime());
      }
    }
  }

  void Finalize() override {
    m_display->Finalize();
    const bool console = dynamic_cast<benchmark::ConsoleReporter*>(m_display) != nullptr;
    std::ostream& out = console ? m_display->GetOutputStream() : m_display->GetErrorStream();
    m_display->GetOutputStream().flush();
    bool header = false;
    for (const std::string& name : m_order) {
      const Times& twoD = m_times[name];
      if (name.size() < 2 || name.compare(name.size() - 2, 2, "/1") != 0) continue;
      const std::string window = name.substr(0, name.size() - 2);
      const auto oneD = m_times.find(window + "/0");
      if (oneD == m_times.end()) continue;
      const double t2 = Time(twoD), t1 = Time(oneD->second);
      if (!(t1 > 0.0) || !(t2 > 0.0)) continue;
      if (!header) {
        out << "\n2-D / 1-D search of the same window (" << (twoD.median > 0.0 ? "medians" : "times")
            << " of this run):\n";
        header = true;
      }
      char line[160];
      const char* unit = benchmark::GetTimeUnitString(twoD.unit);
      snprintf(line, sizeof(line), "%-28s %10.1f %s / %10.1f %s = %5.2fx\n", window.c_str(), t2, unit, t1,
               unit, t2 / t1);
      out << line;
    }
    out.flush();
  }

 private:
  struct Times {
    benchmark::TimeUnit unit = benchmark::kMicrosecond;
    double median = 0.0;
    std::vector<double> samples;
  };
  // The median aggregate, else the median of the single runs.
  static double Time(const Times& t) {
    if (t.median > 0.0) return t.median;
    if (t.samples.empty()) return 0.0;
    std::vector<double> v = t.samples;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
  }
  benchmark::BenchmarkReporter* m_display;
  std::map<std::string, Times> m_times;
  std::vector<std::string> m_order;  // names in the order they ran
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter(benchmark::CreateDefaultDisplayReporter());
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
