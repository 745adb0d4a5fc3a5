// Gamma over drawn tunings and frame records: every word of the tuning at
// values inside its usual range, at the edges and at the int limits, on
// still scenes and on scenes that change.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "camera_tuning_draw.h"
#include "gamma.h"
#include "gamma_test_env.h"
#include "qvn_platform_log.h"

namespace {

using camtest::DrawWord;

struct Drawer {
  std::mt19937* rng;
  bool wide;
  // Redraws `w` with probability 1 in `odds`.
  void Maybe(int32_t* w, int32_t lo, int32_t hi, uint32_t odds = 3) const {
    if ((*rng)() % odds == 0) *w = DrawWord(rng, lo, hi, wide);
  }
};

constexpr int kTuningWords = static_cast<int>(sizeof(QVN_GMA_ENV_INFO_STRUCT) / sizeof(int32_t));
static_assert(kTuningWords == 850, "the tuning record is 850 words");

// The tests' adaptive tuning, smoothing on, with its words drawn again:
// about a third of the scalar words and table weights, and a few entries of
// some curves (the int limits' high bits included, which adaptive mode
// masks off).
QVN_GMA_ENV_INFO_STRUCT DrawEnv(const Drawer& d) {
  QVN_GMA_ENV_INFO_STRUCT e = gmatest::AdaptiveEnv();
  // The tests' tuning never smooths; drawn ones mostly do.
  e.GmaSmooth.Enable = 1;
  e.GmaSmooth.i4Speed = 3;
  int32_t* curves[4] = {e.NVRAMTbl0, e.NVRAMTbl1, e.NVRAMTbl2, e.NVRAMTbl3};
  for (int32_t* c : curves) {
    if ((*d.rng)() % 4 != 0) continue;
    const int n = 1 + static_cast<int>((*d.rng)() % 8);
    for (int k = 0; k < n; ++k) c[(*d.rng)() % GMA_CURVE_SIZE] = DrawWord(d.rng, 0, 1023, d.wide);
  }
  int32_t mode = e.eGMAMode;
  d.Maybe(&mode, 0, 1, 6);
  e.eGMAMode = static_cast<GMA_MODE_T>(mode);
  d.Maybe(&e.i4LowContrastThr, 0, 127);
  d.Maybe(&e.i4LowContrastRatio, 0, 100);
  d.Maybe(&e.i4LowContrastSeg, 1, 30);
  for (int32_t& w : e.ContrastTbl) d.Maybe(&w, 0, 100);
  for (int32_t& w : e.LVTbl) d.Maybe(&w, 0, 100);
  for (int32_t& w : e.NightContrastTbl) d.Maybe(&w, 0, 100);
  for (int32_t& w : e.NightLVTbl) d.Maybe(&w, 0, 100);
  d.Maybe(&e.GmaSmooth.Enable, 0, 1, 4);
  d.Maybe(&e.GmaSmooth.i4WaitAEStable, 0, 1);
  d.Maybe(&e.GmaSmooth.i4Speed, 0, 10, 2);
  d.Maybe(&e.rGMACurve.Enable, 0, 1);
  d.Maybe(&e.rGMACurve.CenterPt, 1, 4095);
  d.Maybe(&e.rGMACurve.LowPercent, 0, 100);
  d.Maybe(&e.rGMACurve.LowCurve, 0, 100);
  d.Maybe(&e.rGMACurve.HighCurve, 0, 100);
  d.Maybe(&e.rGMACurve.HighPercent, 0, 100);
  d.Maybe(&e.rGMACurve.SlopeH, 0, 100);
  d.Maybe(&e.rGMACurve.SlopeL, 0, 100);
  d.Maybe(&e.rGMAFlare.Enable, 0, 1);
  return e;
}

std::string Describe(const QVN_GMA_ENV_INFO_STRUCT& e) {
  std::ostringstream out;
  out << "mode " << e.eGMAMode << " thr " << e.i4LowContrastThr << " ratio " << e.i4LowContrastRatio
      << " seg " << e.i4LowContrastSeg << " smooth " << e.GmaSmooth.Enable << "/"
      << e.GmaSmooth.i4WaitAEStable << "/" << e.GmaSmooth.i4Speed << " curve " << e.rGMACurve.Enable << "/"
      << e.rGMACurve.CenterPt << "/" << e.rGMACurve.LowCurve << "/" << e.rGMACurve.HighCurve << " flare "
      << e.rGMAFlare.Enable << " tables";
  for (int32_t w : e.ContrastTbl) out << ' ' << w;
  out << " |";
  for (int32_t w : e.LVTbl) out << ' ' << w;
  out << " |";
  for (int32_t w : e.NightContrastTbl) out << ' ' << w;
  out << " |";
  for (int32_t w : e.NightLVTbl) out << ' ' << w;
  return out.str();
}

// A frame record: `dark` of the pixels in the darkest bins, the rest bright.
struct Look {
  int32_t lv_x10;
  uint32_t pixels;
  int dark;  // percent
  int32_t evRatio;
  int16_t flare;
  int32_t faces;
};

QVN_GMA_PROC_INFO_STRUCT Record(const Look& l, bool stable, bool update) {
  QVN_GMA_PROC_INFO_STRUCT p = gmatest::Frame(l.lv_x10);
  const uint64_t darkPixels = static_cast<uint64_t>(l.pixels) * static_cast<uint32_t>(l.dark) / 100;
  p.rAEInfo.u4Histogram[2] = static_cast<uint32_t>(darkPixels / 2);
  p.rAEInfo.u4Histogram[9] = static_cast<uint32_t>(darkPixels - darkPixels / 2);
  p.rAEInfo.u4Histogram[70] = static_cast<uint32_t>((l.pixels - darkPixels) / 3);
  p.rAEInfo.u4Histogram[110] = static_cast<uint32_t>(l.pixels - darkPixels - (l.pixels - darkPixels) / 3);
  p.rAEInfo.i4EVRatio = l.evRatio;
  p.rAEInfo.i2FlareOffset = l.flare;
  p.rAEInfo.FaceNum = l.faces;
  p.rAEInfo.FaceProb = 80;
  p.rAEInfo.bAEStable = stable ? 1 : 0;
  p.rAEInfo.bGmaUpdate = update ? 1 : 0;
  return p;
}

// The frame words drawn over what the record carries.
Look DrawLook(const Drawer& d, Look l) {
  d.Maybe(&l.lv_x10, -50, 200, 2);
  int32_t ev = l.evRatio;
  d.Maybe(&ev, 196, 4095, 2);
  l.evRatio = ev;
  int32_t flare = l.flare;
  d.Maybe(&flare, 0, 2047, 2);
  l.flare = static_cast<int16_t>(flare);
  d.Maybe(&l.faces, 0, 9, 2);
  if (d.wide && (*d.rng)() % 4 == 0) l.pixels = (*d.rng)() % 2 == 0 ? UINT32_MAX : 0;
  return l;
}

struct Scene {
  const char* name;
  Look first, then;
  int firstFrames;     // frames of the first look; the second follows, still
  int unstableFrames;  // frames reported while exposure still moves
  bool updateEachFrame;
};

// The last look runs 320 frames: speed 1 needs about 200 to bring any
// 32-bit distance within its rounding.
constexpr int kStillFrames = 320;

const Scene kScenes[] = {
    {"still dark room", {20, 300000, 70, 1024, 0, 0}, {20, 300000, 70, 1024, 0, 0}, 0, 0, false},
    {"still bright day with two faces",
     {150, 300000, 5, 1024, 0, 2},
     {150, 300000, 5, 1024, 0, 2},
     0,
     0,
     true},
    {"exposure settling on a night scene",
     {5, 200000, 90, 3000, 16, 0},
     {5, 200000, 60, 1024, 16, 0},
     0,
     40,
     false},
    {"dark room to bright day", {20, 300000, 70, 1024, 0, 0}, {150, 300000, 5, 700, 0, 1}, 60, 10, false},
    {"flickering histogram, then still",
     {80, 100000, 40, 2048, 48, 0},
     {80, 100000, 40, 2048, 48, 0},
     60,
     0,
     true},
};

bool WeightsArePercentages(const QVN_GMA_ENV_INFO_STRUCT& e) {
  auto in = [](const int32_t* t, int n) {
    return std::all_of(t, t + n, [](int32_t w) { return w >= 0 && w <= 100; });
  };
  return in(e.ContrastTbl, GMA_CONTRAST_TBL_SIZE) && in(e.LVTbl, GMA_LV_TBL_SIZE) &&
         in(e.NightContrastTbl, GMA_CONTRAST_TBL_SIZE) && in(e.NightLVTbl, GMA_LV_TBL_SIZE);
}

// The reshaped contrast curve stays inside 0..1023 (the rule of gamma.h):
// reshaping off, or both strengths 0 or more and the contrast curve below
// the centre on or under the line to 1023 at the centre.
bool ReshapeKeepsRange(const QVN_GMA_ENV_INFO_STRUCT& e) {
  const GMA_CURVE_T& c = e.rGMACurve;
  if (c.Enable != 1 || c.CenterPt <= 0) return true;
  if (c.LowCurve < 0 || c.HighCurve < 0) return false;
  for (int i = 1; i < GMA_CURVE_SIZE - 1; ++i) {
    const int64_t x = gmatest::Node(i);
    if (x<c.CenterPt&& static_cast<int64_t>(e.NVRAMTbl1[i] & 0x3FF) * c.CenterPt> 1023 * x) return false;
  }
  return true;
}

void DropLine(void*, int, const char*, const char*) {}

class GammaTuningSpace : public ::testing::Test {
 protected:
  void SetUp() override {
    platform_log_set_sink(DropLine, nullptr);
    gma_ = QVNGma::createInstance(GMA_SENSOR_DEV_MAIN_2);
    ASSERT_NE(gma_, nullptr);
  }
  void TearDown() override {
    if (gma_ != nullptr) gma_->GmaReset();
    platform_log_set_sink(nullptr, nullptr);
  }

  std::vector<int32_t> Run(const QVN_GMA_PROC_INFO_STRUCT& p) {
    QVN_GMA_PROC_INFO_STRUCT copy = p;
    EXPECT_EQ(gma_->GmaFeatureCtrl(QVNGMA_FEATURE_SET_PROC_INFO, &copy, nullptr), S_QVN_OK);
    EXPECT_EQ(gma_->GmaMain(), S_QVN_OK);
    QVN_GMA_RESULT_INFO_STRUCT r;
    EXPECT_EQ(gma_->GmaFeatureCtrl(QVNGMA_FEATURE_GET_RESULT, nullptr, &r), S_QVN_OK);
    QVN_GMA_EXIF_INFO_STRUCT x;
    EXPECT_EQ(gma_->GmaFeatureCtrl(QVNGMA_FEATURE_GET_EXIF, nullptr, &x), S_QVN_OK);
    darkShare_ = x.u4Value[11];
    return std::vector<int32_t>(r.i4Curve, r.i4Curve + GMA_CURVE_SIZE);
  }

  QVNGma* gma_ = nullptr;
  int32_t darkShare_ = 0;
};

TEST_F(GammaTuningSpace, DrawnTuningsStayInRangeAndStillScenesSettle) {
  const uint32_t seeds = camtest::TuningSeeds(48);
  for (uint32_t seed = 1; seed <= seeds; ++seed) {
    std::mt19937 rng(seed);
    for (const Scene& sc : kScenes) {
      // Every other tuning keeps its words inside their usual ranges.
      const Drawer d{&rng, rng() % 2 == 0};
      const QVN_GMA_ENV_INFO_STRUCT env = DrawEnv(d);
      const Look first = DrawLook(d, sc.first);
      const Look then = DrawLook(d, sc.then);
      SCOPED_TRACE(testing::Message() << sc.name << ", seed " << seed << ": " << Describe(env));
      ASSERT_EQ(gma_->GmaReset(), S_QVN_OK);
      // Feature 1 takes any mode; GmaInit refuses 2 and above.
      QVN_GMA_ENV_INFO_STRUCT copy = env;
      if (env.eGMAMode >= 2 || rng() % 2 == 0) {
        ASSERT_EQ(gma_->GmaFeatureCtrl(QVNGMA_FEATURE_SET_ENV_INFO, &copy, nullptr), S_QVN_OK);
      } else {
        ASSERT_EQ(gma_->GmaInit(&copy, nullptr), S_QVN_OK);
      }
      const bool adaptive = env.eGMAMode == GMA_MODE_ADAPTIVE;
      const bool inRange = adaptive && WeightsArePercentages(env) && ReshapeKeepsRange(env);
      std::vector<std::vector<int32_t>> outs;
      const int frames = sc.firstFrames + kStillFrames;
      for (int f = 0; f < frames; ++f) {
        const bool late = f >= sc.firstFrames;
        Look l = late ? then : first;
        if (!late && sc.updateEachFrame) l.dark = (f * 37) % 100;  // a new histogram each frame
        const bool stable =
            f >= sc.unstableFrames && (f < sc.firstFrames || f >= sc.firstFrames + sc.unstableFrames);
        const bool update = sc.updateEachFrame || f == sc.firstFrames;
        outs.push_back(Run(Record(l, stable, update)));
        ASSERT_GE(darkShare_, 0) << "frame " << f;
        ASSERT_LE(darkShare_, 100) << "frame " << f;
        if (!adaptive) {
          // Fixed mode hands back the normal curve as tuned.
          ASSERT_EQ(outs.back(), std::vector<int32_t>(env.NVRAMTbl0, env.NVRAMTbl0 + GMA_CURVE_SIZE))
              << "frame " << f;
        } else if (inRange) {
          for (int i = 0; i < GMA_CURVE_SIZE; ++i) {
            ASSERT_GE(outs.back()[i], 0) << "frame " << f << " entry " << i;
            ASSERT_LE(outs.back()[i], 1023) << "frame " << f << " entry " << i;
          }
        }
      }
      // The still end settles: the last 40 curves are one curve.
      for (size_t f = outs.size() - 40; f < outs.size(); ++f)
        EXPECT_EQ(outs[f], outs.back()) << "frame " << f;
    }
  }
}

}  // namespace
