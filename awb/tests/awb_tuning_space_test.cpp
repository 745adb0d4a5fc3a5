// Drawn tunings through the white-balance loop: outputs in range, still scenes settle, the stable flag tells
// the truth.
#include <gtest/gtest.h>
#include <stdint.h>

#include <random>
#include <string>
#include <vector>

#include "awb_fixture.h"
#include "camera_tuning_draw.h"

namespace {

using awbtest::MakeConfig;
using awbtest::MakeFeatureInit;
using awbtest::MakeInit;
using awbtest::Scene;

constexpr int kWords = AWB_TUNING_BLOCK_SIZE / 4;

// Words updateAWBParam checks: any value but 0 (256 only for the rotation unit).
bool NonZeroWord(int w) {
  const int at = 4 * w;
  for (size_t g :
       {awb_tuning::kD65Gain, awb_tuning::kSpatialL, awb_tuning::kSpatialH, awb_tuning::kTemporal}) {
    if (at >= static_cast<int>(g) && at < static_cast<int>(g) + 12) return true;
  }
  return at == static_cast<int>(awb_tuning::kSlopeDenominator);
}

// A value of a word: the fixture's, one near it, a small or a plain int, an
// edge, or an int limit.
int32_t DrawValue(std::mt19937& rng, int32_t base) {
  switch (rng() % 9) {
    case 0:
      return base;
    case 1:
      return SaturatingCast<int32_t>(static_cast<int64_t>(base) + static_cast<int32_t>(rng() % 65) - 32);
    case 2:
      return static_cast<int32_t>(rng() % 201) - 100;
    case 3:
      return static_cast<int32_t>(rng() % 8193) - 4096;
    case 4:
      return static_cast<int32_t>(rng());
    case 5:
      return static_cast<int32_t>(rng() % 3) - 1;
    case 6:
      return INT32_MAX - static_cast<int32_t>(rng() % 2);
    case 7:
      return INT32_MIN + static_cast<int32_t>(rng() % 2);
    default:
      return rng() % 2 ? 100 : 1 << (rng() % 31);
  }
}

// Tuning `index` of a run with `stride` tunings per sweep: a base tuning with
// every word whose index is `index` modulo `stride` drawn, and a few more
// words anywhere.
std::unique_ptr<AWB_INIT_INPUT_S> DrawTuning(uint32_t index, uint32_t stride, std::mt19937& rng) {
  auto in = (index / 4) % 2 ? MakeFeatureInit() : MakeInit();
  auto draw = [&](int w) {
    if (4 * w == static_cast<int>(awb_tuning::kRotationMatrixUnit)) return;  // only 256 is accepted
    int32_t v = DrawValue(rng, in->i4Tuning[w]);
    if (v == 0 && NonZeroWord(w)) v = in->i4Tuning[w];
    in->i4Tuning[w] = v;
  };
  for (int w = static_cast<int>(index % stride); w < kWords; w += static_cast<int>(stride)) draw(w);
  for (int k = 0; k < 8; ++k) draw(static_cast<int>(rng() % kWords));
  in->i4GainSetNum = rng() % 4 == 0 ? DrawValue(rng, 3) : 0;
  in->i4RcCnv = rng() % 4 == 0 ? DrawValue(rng, 0) : 0;
  return in;
}

constexpr double kDay[2] = {1.05, 0.95}, kTung[2] = {1.6, 0.6}, kShade[2] = {0.8, 1.3}, kFluo[2] = {1.0, 0.8};

// How the scene goes on after its first half.
enum Course { kStill, kSwitch, kAlternate };

struct SceneCase {
  const char* name;
  const double* first;   // grey under the first illuminant (R/G, B/G)
  const double* second;  // the other illuminant of a switch or an alternation
  Course course;
  int speed0, speed1;  // AWB_SPEED_MODE_T in the first and the second half
  int lv;
  int state;  // 3 capture
  int strobe;
  int mode;  // LIBSOL_AWB_MODE_T
  bool face;
  int frames;
};

constexpr SceneCase kScenes[] = {
    {"still daylight, smooth", kDay, kDay, kStill, 1, 1, 100, 0, 0, LIBSOL_AWB_MODE_AUTO, false, 30},
    {"still tungsten, one-shot", kTung, kTung, kStill, 0, 0, 100, 0, 0, LIBSOL_AWB_MODE_AUTO, false, 20},
    {"still daylight with a face, smooth", kDay, kDay, kStill, 1, 1, 120, 0, 0, LIBSOL_AWB_MODE_AUTO, true,
     30},
    {"still preset", kFluo, kFluo, kStill, 1, 1, 100, 0, 0, 3, false, 16},
    {"daylight to tungsten, smooth", kDay, kTung, kSwitch, 1, 1, 100, 0, 0, LIBSOL_AWB_MODE_AUTO, false, 40},
    {"smooth, then one-shot alternating", kDay, kTung, kAlternate, 1, 0, 100, 0, 0, LIBSOL_AWB_MODE_AUTO,
     false, 40},
    {"shade to fluorescent, capture with strobe", kShade, kFluo, kSwitch, 1, 1, 140, 3, 1,
     LIBSOL_AWB_MODE_AUTO, false, 30},
    {"face leaves, daylight to shade", kDay, kShade, kSwitch, 1, 1, 80, 0, 0, LIBSOL_AWB_MODE_AUTO, true, 40},
};

int64_t Dist2(const AWB_GAIN_T& p, const AWB_GAIN_T& t) {
  const int64_t dr = static_cast<int64_t>(p.i4R) - t.i4R, db = static_cast<int64_t>(p.i4B) - t.i4B;
  return dr * dr + db * db;
}

void FillScene(Scene& s, const double* light, bool face) {
  s.Fill(light[0], light[1], 3);
  if (face) s.AddSkin();
}

void RunScene(const SceneCase& sc, const AWB_INIT_INPUT_S& init, const std::string& where) {
  auto a = std::make_unique<AwbAlgo>(1);
  a->setAWBStatConfig(MakeConfig(), 1920, 1080);
  AWB_OUTPUT_T out{};
  AWB_GAIN_T g1, g2, g3;
  AWB_INIT_INPUT_S copy = init;
  ASSERT_EQ(a->initAWB(copy, out, g1, g2, g3), 0) << where;
  if (sc.mode != LIBSOL_AWB_MODE_AUTO) a->setAWBMode(static_cast<LIBSOL_AWB_MODE_T>(sc.mode));
  const int gmax = init.i4Tuning[awb_tuning::kGainMax / 4];
  const int gLo = gmax < 1 ? gmax : 1, gHi = gmax < 1 ? 1 : gmax;
  const int thr = init.i4Tuning[awb_tuning::kStableThr / 4];
  const int64_t thr0 = thr < 0 ? 0 : thr;
  AWB_FD_INFO_T fd = awbtest::SkinFace();
  Scene s;
  FillScene(s, sc.first, sc.face);
  const int half = sc.frames / 2;
  AWB_GAIN_T prevP{}, prevT{};
  int prevStable = 0;
  for (int f = 0; f < sc.frames; ++f) {
    const bool second = f >= half;
    if (sc.course == kSwitch && f == half) FillScene(s, sc.second, false);
    if (sc.course == kAlternate && second) FillScene(s, (f - half) % 2 ? sc.first : sc.second, false);
    if (sc.face) a->setAWBFDArea(second && sc.course != kStill ? nullptr : &fd);
    AWB_INPUT_T in = s.Input(sc.lv, sc.state, second ? sc.speed1 : sc.speed0, sc.strobe && second);
    const std::string at = where + ", frame " + std::to_string(f) + ": ";
    ASSERT_EQ(a->handleAWB(in, out), 0) << at;
    // Normalised gains lie in 1..i4GainMax (the bounds swap below 1).
    const AWB_GAIN_T& o = sc.state == 3
                              ? out.rCaptureAWBGain
                              : (sc.strobe && second ? out.rPreviewStrobeAWBGain : out.rPreviewAWBGain);
    for (const AWB_GAIN_T& g : {o, out.rTargetGain, out.rOutputGain}) {
      for (int c : {g.i4R, g.i4G, g.i4B}) {
        EXPECT_GE(c, gLo) << at << "gain";
        EXPECT_LE(c, gHi) << at << "gain";
      }
    }
    ASSERT_TRUE(out.i4AwbStable == 0 || out.i4AwbStable == 1) << at;
    for (int l = 0; l < 8; ++l) {
      EXPECT_GE(out.rLightProb.i4PFinal[l], 0) << at;
      EXPECT_LE(out.rLightProb.i4PFinal[l], 100) << at;
    }
    const AWB_GAIN_T P = a->m_rConvGain[sc.state], T = a->m_rTargetGain;
    // Stable: the converged gain is within the threshold of its target.
    if (out.i4AwbStable) {
      EXPECT_LE(Dist2(P, T), thr0) << at << "stable off the target";
    }
    if (sc.course == kStill && f > 0 && T.i4R == prevT.i4R && T.i4B == prevT.i4B) {
      // Towards a target that stays, the gain never moves away from it.
      EXPECT_LE(Dist2(P, T), Dist2(prevP, T)) << at << "moved away from the target";
      // After a stable frame it moves no further than the threshold.
      if (prevStable) {
        EXPECT_LE(Dist2(P, prevP), thr0) << at << "moved after a stable frame";
      }
    }
    prevP = P;
    prevT = T;
    prevStable = out.i4AwbStable;
  }
  if (sc.course != kStill) return;
  // A still scene settles: over the last frames neither the target nor the
  // gain turns back (each channel goes one way or stands), and a gain that
  // stands within the threshold of a standing target is flagged stable.
  std::vector<AWB_GAIN_T> tail[2];
  for (int f = 0; f < 8; ++f) {
    AWB_INPUT_T in = s.Input(sc.lv, sc.state, sc.speed0, 0);
    ASSERT_EQ(a->handleAWB(in, out), 0) << where;
    tail[0].push_back(a->m_rTargetGain);
    tail[1].push_back(a->m_rConvGain[sc.state]);
  }
  for (const auto& seq : tail) {
    for (int32_t AWB_GAIN_T::*c : {&AWB_GAIN_T::i4R, &AWB_GAIN_T::i4G, &AWB_GAIN_T::i4B}) {
      int dir = 0;
      for (size_t k = 1; k < seq.size(); ++k) {
        const int d = seq[k].*c > seq[k - 1].*c ? 1 : (seq[k].*c < seq[k - 1].*c ? -1 : 0);
        EXPECT_FALSE(d != 0 && dir != 0 && d != dir)
            << where << ": turned back on a still scene, frame " << k;
        if (d != 0) dir = d;
      }
    }
  }
  const AWB_GAIN_T &T = tail[0].back(), &P = tail[1].back(), &P1 = tail[1][tail[1].size() - 2];
  const bool standing = P.i4R == P1.i4R && P.i4B == P1.i4B && T.i4R == tail[0][tail[0].size() - 2].i4R &&
                        T.i4B == tail[0][tail[0].size() - 2].i4B;
  if (standing && Dist2(P, T) <= thr) {
    EXPECT_EQ(out.i4AwbStable, 1) << where << ": settled within the threshold but not flagged stable";
  }
}

// Drops the log lines of the drawn runs.
struct QuietLog {
  QuietLog() {
    platform_log_set_sink([](void*, int, const char*, const char*) {}, nullptr);
  }
  ~QuietLog() { platform_log_set_sink(nullptr, nullptr); }
};

// Every word of the tuning block is drawn once in each run of kStride
// tunings.
TEST(AwbTuningSpace, DrawnTuningsOnStillScenesAndSceneChanges) {
  QuietLog quiet;
  const uint32_t kStride = 48;
  const uint32_t n = camtest::TuningSeeds(kStride);
  for (uint32_t t = 0; t < n; ++t) {
    std::mt19937 rng(t);
    auto init = DrawTuning(t, kStride, rng);
    // One still scene and one change of scene per tuning.
    const SceneCase& still = kScenes[t % 4];
    const SceneCase& change = kScenes[4 + (t / 8) % 4];
    for (const SceneCase* sc : {&still, &change})
      RunScene(*sc, *init, "tuning " + std::to_string(t) + ", " + sc->name);
  }
}

}  // namespace
