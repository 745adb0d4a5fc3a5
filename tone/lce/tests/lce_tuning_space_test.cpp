// Tunings drawn over the whole range each word accepts, run through still
// and changing scenes: the curves stay on the scale, and a still scene with
// the target locked settles.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "camera_tuning_draw.h"
#include "lce_test_support.h"

namespace {

using lcetest::CellHash;
using lcetest::CoreHolder;
using lcetest::DefaultEnv;
using lcetest::Map;

constexpr size_t kEnvWords = sizeof(QVN_LCE_ENV_INFO_STRUCT) / sizeof(int32_t);

// A run of tuning words that the per-frame stages read, with the range its
// meaning gives it.  The tuning is copied as it is: every int is accepted.
struct Field {
  const char* name;
  size_t first;  // word index in the tuning record
  int count;
  int32_t lo, hi;
};

#define LCE_FIELD(f, n, lo, hi) \
  { #f, offsetof(QVN_LCE_ENV_INFO_STRUCT, rLCETuning.f) / sizeof(int32_t), n, lo, hi }
#define DCE_FIELD(f, n, lo, hi) \
  { #f, offsetof(QVN_LCE_ENV_INFO_STRUCT, rDCETuning.f) / sizeof(int32_t), n, lo, hi }

const Field kFields[] = {
    LCE_FIELD(i4HistCCLB, 1, 0, 3699),
    LCE_FIELD(i4HistCCUB, 1, 0, 3700),
    LCE_FIELD(i4SlopeLow, 1, 0, 1024),
    LCE_FIELD(i4SlopeHigh, 1, 0, 4096),
    LCE_FIELD(i4DetailRangeRatio, 1, 0, 1000),
    LCE_FIELD(i4CenSlopeMin, 1, 0, 255),
    LCE_FIELD(i4BlacKeep, 1, 0, 3699),
    LCE_FIELD(i4FixedPt1, 1, 0, 3699),
    LCE_FIELD(i4FixedPt2, 1, 0, 3699),
    LCE_FIELD(i4FixedPt3, 1, 0, 3699),
    LCE_FIELD(i4FixedPt4, 1, 0, 3699),
    LCE_FIELD(i4LittleDetailThr, 1, 0, 8 * 3699),
    LCE_FIELD(i4SlopeSegEnable, 1, 0, 1),
    LCE_FIELD(i4SlopeHighPt1, 1, 0, 4096),
    LCE_FIELD(i4SlopeHighPt2, 1, 0, 4096),
    LCE_FIELD(i4SlopeHighPt3, 1, 0, 4096),
    LCE_FIELD(i4SlopeHighPt4, 1, 0, 4096),
    LCE_FIELD(i4LCETbl, 10 * LCE_LV_TBL_SIZE, 1, 999),  // rows 0..9 are read
    LCE_FIELD(i4CenSlopeEnhance, LCE_SLOPE_IDX_SIZE, 0, 255),
    LCE_FIELD(i4LVTargetTbl, LCE_LV_TBL_SIZE, 1, 4095),
    LCE_FIELD(i4BrightRatioTbl, LCE_LV_TBL_SIZE, 0, 1000),
    LCE_FIELD(i4BrightLimitTbl, LCE_LV_TBL_SIZE, 0, 3699),
    LCE_FIELD(i4FlatBrightTHTbl, LCE_LV_TBL_SIZE, 0, 3699),
    LCE_FIELD(i4FlatHiBoundTbl, LCE_LV_TBL_SIZE, 0, 600000),
    LCE_FIELD(i4FlatLoBoundTbl, LCE_LV_TBL_SIZE, 0, 600000),
    LCE_FIELD(i4LumaProbHiTbl, LCE_LV_TBL_SIZE, 0, 200),
    LCE_FIELD(i4LumaProbLoTbl, LCE_LV_TBL_SIZE, 0, 200),
    LCE_FIELD(i4FlatMinIdxTbl, LCE_LV_TBL_SIZE, 0, 3699),
    LCE_FIELD(i4MaxGainTbl, LCE_LV_TBL_SIZE, 0, 3699),
    LCE_FIELD(i4TargetLimitTbl, LCE_LV_TBL_SIZE, 1, 4095),
    LCE_FIELD(i4FaceLceEnable, 1, 0, 1),
    LCE_FIELD(i4FaceAlgoSel, 1, 0, 1),
    LCE_FIELD(i4FaceLoGainRatio, 1, 0, 256),
    LCE_FIELD(i4FaceHiGainRatio, 1, 0, 256),
    LCE_FIELD(i4FaceBrightTH, 1, 0, 127),
    LCE_FIELD(i4FaceMaxGainLowLV, 1, 0, 3699),
    LCE_FIELD(i4FaceMaxGainHighLV, 1, 0, 3699),
    LCE_FIELD(i4FaceLVLow, 1, -100, 250),
    LCE_FIELD(i4FaceLVHigh, 1, -100, 250),
    LCE_FIELD(i4FaceProbWeight, 1, 0, 256),
    LCE_FIELD(i4FaceSlopeBlend, 1, 0, 256),
    LCE_FIELD(i4FaceSlopeEnable, 1, 0, 1),
    LCE_FIELD(i4FaceSlopeHigh, 5, 0, 4096),
    LCE_FIELD(i4FaceSlopeLow, 1, 0, 1024),
    LCE_FIELD(i4FaceBrightRatio, 1, 700, 1000),
    LCE_FIELD(i4FaceCropRatioX, 1, 1, 100),
    LCE_FIELD(i4FaceCropRatioY, 1, 1, 100),
    LCE_FIELD(i4FaceDownRatioTbl, LCE_LV_TBL_SIZE, 0, 256),
    LCE_FIELD(i4FaceCenSlopeEnhance, LCE_SLOPE_IDX_SIZE, 0, 255),
    LCE_FIELD(i4LCEPosSpeed, 1, 0, 100),
    LCE_FIELD(i4LCENegSpeed, 1, 0, 100),
    LCE_FIELD(i4LCESpeed4AEStable, 1, 0, 100),
    LCE_FIELD(i4FlareEnable, 1, 0, 1),
    DCE_FIELD(i4DceSpeed, 1, 0, 100),
    DCE_FIELD(rDCELuts, 10 * LCE_LV_TBL_SIZE, 0, 100),  // rows 0..9 are read
    DCE_FIELD(i4FaceHEWtTbl, 18, 0, 100),
    DCE_FIELD(i4SkyThrTbl, 18, 0, 3699),
    DCE_FIELD(i4SkyOnOffTbl, 18, 0, 100),
    DCE_FIELD(i4SlopeMaxTbl, 9, 0, 1000),
    DCE_FIELD(i4FaceProtectTbl, 18, 0, 3699),
};

#undef LCE_FIELD
#undef DCE_FIELD

struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
  uint32_t Next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<uint32_t>(s >> 16);
  }
  int64_t In(int64_t lo, int64_t hi) {
    return lo + static_cast<int64_t>(Next() % static_cast<uint64_t>(hi - lo + 1));
  }
};

// A word of `f`: mostly inside its range, else one of its edges, just past
// them, an int limit or any int.
int32_t DrawWord(Rng& r, const Field& f) {
  switch (r.Next() % 10) {
    case 6:
      return r.Next() & 1 ? f.lo : f.hi;
    case 7:
      return r.Next() & 1 ? f.lo - 1 : f.hi + 1;
    case 8:
      return r.Next() & 1 ? INT32_MIN : INT32_MAX;
    case 9:
      return static_cast<int32_t>(r.Next() ^ (r.Next() << 16));
    default:
      return static_cast<int32_t>(r.In(f.lo, f.hi));
  }
}

// The test tuning with about a third of the fields redrawn: a table either
// takes one drawn value throughout or a value per entry.
QVN_LCE_ENV_INFO_STRUCT DrawTuning(Rng& r) {
  QVN_LCE_ENV_INFO_STRUCT env = DefaultEnv();
  int32_t words[kEnvWords];
  memcpy(words, &env, sizeof(env));
  for (const Field& f : kFields) {
    if (r.Next() % 3 != 0) continue;
    const bool perEntry = r.Next() & 1;
    const int32_t one = DrawWord(r, f);
    for (int i = 0; i < f.count; ++i) words[f.first + i] = perEntry ? DrawWord(r, f) : one;
  }
  memcpy(&env, words, sizeof(env));
  return env;
}

// A dim room with a bright window (100 x 100 cells).
Map Room() {
  Map m(100, 100, 100, 0);
  for (uint32_t y = 0; y < m.h; ++y) {
    for (uint32_t x = 0; x < m.w; ++x) {
      uint32_t v = 1000 + (x + y) * 2 + ((x / 12 + y / 12) % 3) * 120 + CellHash(x, y, 3) % 160;
      if (x >= 62 && x < 92 && y >= 12 && y < 55) v = 3150 + CellHash(x, y, 7) % 500;
      m.at(x, y) = static_cast<uint16_t>(v);
    }
  }
  return m;
}

// A bright outdoor scene with a flat sky (100 x 100 cells).
Map Outdoor() {
  Map m(100, 100, 100, 0);
  for (uint32_t y = 0; y < m.h; ++y) {
    for (uint32_t x = 0; x < m.w; ++x) {
      const uint32_t v = y < 35 ? 3400 + CellHash(x, y, 9) % 8
                                : 2300 + x * 6 + ((x / 10 + y / 10) % 4) * 80 + CellHash(x, y, 11) % 150;
      m.at(x, y) = static_cast<uint16_t>(v > 3699 ? 3699 : v);
    }
  }
  return m;
}

struct Scene {
  const char* name;
  int frames;
  int switchAt;      // frame from which the second map shows
  int settle;        // frames of moving exposure after the start and the switch
  int faces;         // faces reported on every frame
  bool settleCheck;  // the scene ends still: its curve must settle
};

const Scene kScenes[] = {
    {"still room", 20, 1 << 20, 6, 0, true},
    {"still room with a face", 20, 1 << 20, 6, 1, true},
    {"room, then outdoors", 24, 8, 6, 0, false},
};

QVN_LCE_PROC_INFO_STRUCT FrameOf(const Scene& s, const Map& m, int f, int32_t lv) {
  QVN_LCE_PROC_INFO_STRUCT p = lcetest::Frame(m, lv);
  const int since = f >= s.switchAt ? f - s.switchAt : f;
  const bool moving = since < s.settle;
  const int dir = f >= s.switchAt ? -1 : 1;
  p.rAEInfo.i4DeltaIdx = moving ? dir * (s.settle - since) : 0;
  p.rAEInfo.i4AEStable = moving ? 0 : 1;
  p.rAEInfo.bIsMaxIndexStable = moving ? 0 : 1;
  p.rAEInfo.i2FlareOffset = 48;
  for (int b = 0; b < LCE_AE_HIST_BINS; ++b) p.rAEInfo.u4AEHist[b] = 100 + static_cast<uint32_t>(b) * 7;
  if (s.faces > 0) {
    p.rAEInfo.i4FaceNum = s.faces;
    p.rAEInfo.i4FaceX0 = 0;
    p.rAEInfo.i4FaceX1 = 400;
    p.rAEInfo.i4FaceY0 = -300;
    p.rAEInfo.i4FaceY1 = 200;
    p.rAEInfo.u4FDY = 300;
    p.rAEInfo.u4FDT = 520;
    p.rAEInfo.u4FaceProb = 900;
    p.rAEInfo.bFaceNewAlgo = f & 1;
    p.rAEInfo.u4MaxGain = 300;
  }
  return p;
}

// Every curve point of the published and target records is on the scale,
// and the local-contrast curves start at (0, 0).
void ExpectOnTheScale(LceCoreTestPeer& peer, const char* where) {
  const QVN_LCE_RESULT_INFO_STRUCT* records[2] = {&peer.Result(), &peer.Target()};
  for (const QVN_LCE_RESULT_INFO_STRUCT* r : records) {
    EXPECT_EQ(r->TC_P[0], 0) << where;
    EXPECT_EQ(r->TC_O[0], 0) << where;
    for (int k = 0; k < LCE_CURVE_POINTS; ++k) {
      const int32_t v[4] = {r->TC_P[k], r->TC_O[k], r->DCE_TC_P[k], r->DCE_TC_O[k]};
      for (int32_t x : v) {
        EXPECT_GE(x, 0) << where << " point " << k;
        EXPECT_LE(x, 3699) << where << " point " << k;
      }
    }
  }
}

TEST(LceTuningSpace, DrawnTuningsStayOnTheScaleAndSettle) {
  const Map room = Room();
  const Map outdoor = Outdoor();
  const int32_t kLVs[] = {-120, -15, 50, 95, 185, 260};
  for (uint64_t seed = 1; seed <= camtest::TuningSeeds(24); ++seed) {
    Rng r(seed);
    const QVN_LCE_ENV_INFO_STRUCT env = DrawTuning(r);
    const int32_t lv = kLVs[r.Next() % 6];
    for (const Scene& s : kScenes) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << ", " << s.name << ", LV " << lv);
      CoreHolder h;
      LceCoreTestPeer peer(h.core);
      QVN_LCE_ENV_INFO_STRUCT e = env;
      ASSERT_EQ(h.core->LceInit(&e, nullptr), S_QVN_OK);
      for (int f = 0; f < s.frames; ++f) {
        const Map& m = f >= s.switchAt ? outdoor : room;
        QVN_LCE_PROC_INFO_STRUCT p = FrameOf(s, m, f, f >= s.switchAt ? lv + 60 : lv);
        ASSERT_EQ(h.core->LceFeatureCtrl(QVNLCE_FEATURE_SET_PROC_INFO, &p, nullptr), S_QVN_OK);
        ASSERT_EQ(h.core->LceMain(), S_QVN_OK);
        ASSERT_EQ(peer.InputError(), 0);
        ExpectOnTheScale(peer, "frame");
      }
      if (!s.settleCheck) continue;

      // The scene is still and the exposure holds: the target stays locked
      // and the published curve comes to rest.  Each step below is the
      // curve stage of a frame whose statistics are those of the last one.
      const QVN_LCE_RESULT_INFO_STRUCT target = peer.Target();
      QVN_LCE_RESULT_INFO_STRUCT last = peer.Result();
      int steps = 0;
      for (; steps < 4000; ++steps) {
        h.core->SWLCE_v3p0();
        const bool same = memcmp(&last, &peer.Result(), 16 * sizeof(int32_t)) == 0;
        last = peer.Result();
        if (same) break;
      }
      ASSERT_EQ(memcmp(target.TC_P, peer.Target().TC_P, 16 * sizeof(int32_t)), 0) << "target unlocked";
      EXPECT_LT(steps, 4000) << "the published curve still moves";
      // Whole frames leave it where it rests.
      for (int f = 0; f < 2; ++f) {
        QVN_LCE_PROC_INFO_STRUCT p = FrameOf(s, room, s.frames + f, lv);
        ASSERT_EQ(h.core->LceFeatureCtrl(QVNLCE_FEATURE_SET_PROC_INFO, &p, nullptr), S_QVN_OK);
        ASSERT_EQ(h.core->LceMain(), S_QVN_OK);
        EXPECT_EQ(memcmp(&last, &peer.Result(), 16 * sizeof(int32_t)), 0) << "moved again";
        ExpectOnTheScale(peer, "still frame");
      }
    }
  }
}

}  // namespace
