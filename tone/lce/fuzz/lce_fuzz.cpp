// Local-contrast objects driven from a valid tuning with words changed to any
// value (or arbitrary tuning), through scenes, frame counts, frame records,
// maps, face boxes, debug switches and call orders the input chooses; a still
// stretch runs until the published curve settles.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "camera_fuzz_input.h"
#include "lce.h"
#include "qvn_property.h"
#include "tests/lce_test_support.h"

namespace {

constexpr size_t kEnvWords = sizeof(QVN_LCE_ENV_INFO_STRUCT) / sizeof(int32_t);

// Property value: unset, or the decimal text of `v`.
void SetProperty(const char* key, bool set, int32_t v) {
  char text[16];
  snprintf(text, sizeof(text), "%d", static_cast<int>(v));
  property_set(key, set ? text : "");
}

// Whether the published local-contrast curve is the smoothed one.
struct Switches {
  bool smoothedCurve;
};

// The debug switches read with every frame record.  All are rewritten for
// every input so that an input replays alone.
Switches SetSwitches(camfuzz::Input& in) {
  const uint8_t on = in.U8();
  const uint8_t value = in.U8();
  SetProperty("debug.lce.core.enable", on & 1, value & 1);
  SetProperty("lce.smooth.enable", on & 2, (value >> 1) & 1);
  SetProperty("lce.curve.enable", on & 4, (value >> 2) & 1);
  SetProperty("dce.curve.enable", on & 8, (value >> 3) & 1);
  SetProperty("debug.lce.facetest.newalgo", on & 16, (value >> 4) & 1);
  const int32_t dw = in.I32();
  const int32_t bw = in.I32();
  SetProperty("dce.dw.enable", on & 32, dw);
  SetProperty("dce.bw.enable", on & 32, bw);
  const bool smooth = (on & 2) == 0 || ((value >> 1) & 1) != 0;
  const bool curve = (on & 4) == 0 || ((value >> 2) & 1) != 0;
  return Switches{smooth && curve};
}

// A tuning: mostly the one every stage works with, some of its words set to
// any value; else every word drawn from a seeded generator, or a record
// taken whole from the input.
void MakeEnv(camfuzz::Input& in, QVN_LCE_ENV_INFO_STRUCT& env) {
  switch (in.Below(8)) {
    default: {
      env = lcetest::DefaultEnv();
      int32_t words[kEnvWords];
      memcpy(words, &env, sizeof(env));
      const uint32_t n = in.Below(33);
      for (uint32_t i = 0; i < n; ++i) {
        const uint32_t at = in.Below(kEnvWords);
        words[at] = in.I32();
      }
      memcpy(&env, words, sizeof(env));
      break;
    }
    case 6: {
      // Noise with one word in eight at an int32 limit.
      int32_t words[kEnvWords];
      camfuzz::Xorshift r(in.U32());
      for (int32_t& w : words) {
        const uint32_t v = r.Next();
        w = (v & 7) != 0 ? static_cast<int32_t>(v) : ((v & 8) != 0 ? INT32_MAX : INT32_MIN);
      }
      memcpy(&env, words, sizeof(env));
      break;
    }
    case 7:
      in.Fill(&env);
      break;
  }
}

// The exposure part of a frame: taken whole from the input, or a plausible
// one with a fuzzed LV, histogram seed, stability flags and face.
void MakeAE(camfuzz::Input& in, LCE_AE_INFO_T& ae) {
  if (in.U8() & 1) {
    in.Fill(&ae);
    return;
  }
  memset(&ae, 0, sizeof(ae));
  ae.i4LV = in.Range(-300, 300);
  ae.i2FlareOffset = in.Take<int16_t>();
  camfuzz::Xorshift r(in.U32());
  for (uint32_t& b : ae.u4AEHist) b = r.Next() & 0xFFF;
  const uint8_t flags = in.U8();
  ae.i4AEStable = flags & 1;
  ae.bAETouch = (flags >> 1) & 1;
  ae.bIsMaxIndexStable = (flags >> 2) & 1;
  ae.i4StableSrc = (flags >> 3) & 1;
  ae.bFaceNewAlgo = (flags >> 4) & 1;
  ae.i4EVRatio = 1024;
  ae.i4DeltaIdx = in.Range(-64, 64);
  ae.i4FaceNum = in.Range(-1, 10);
  ae.i4FaceX0 = in.I32();
  ae.i4FaceX1 = in.I32();
  ae.i4FaceY0 = in.I32();
  ae.i4FaceY1 = in.I32();
  ae.i4LMX0 = in.I32();
  ae.i4LMX1 = in.I32();
  ae.i4LMY0 = in.I32();
  ae.i4LMY1 = in.I32();
  ae.u4FDY = in.U32();
  ae.u4FDT = in.U32();
  ae.u4FaceProb = in.U32();
  ae.u4MaxGain = in.U32();
}

// A statistics map of exactly the cells the sizes allow the library to read
// ((height - 1) rows at the pitch and one row of the width), so that a read
// past them is caught.  Other sizes get a small buffer the library must not
// scan.  Cells past the width in a row hold a value out of range.
void MakeMap(camfuzz::Input& in, LCE_LCS_INFO_T& lcs, std::vector<uint16_t>& cells, bool validSize = false) {
  memset(&lcs, 0, sizeof(lcs));
  switch (validSize ? 0 : in.Below(4)) {
    case 0: {
      lcs.u4Width = static_cast<uint32_t>(in.Range(LCE_LCSO_MIN_SIZE, LCE_LCSO_MAX_SIZE));
      lcs.u4Height = static_cast<uint32_t>(in.Range(LCE_LCSO_MIN_SIZE, LCE_LCSO_MAX_SIZE));
      lcs.u4FrameWidth = static_cast<uint32_t>(in.Range(static_cast<int>(lcs.u4Width), LCE_LCSO_MAX_SIZE));
      break;
    }
    case 1: {
      // Near the limits.
      static const uint32_t kEdges[] = {0, 1, 5, 99, 100, 101, 383, 384, 385, 0xFFFFFFFFu};
      const size_t n = sizeof(kEdges) / sizeof(kEdges[0]);
      lcs.u4Width = kEdges[in.Below(n)];
      lcs.u4Height = kEdges[in.Below(n)];
      lcs.u4FrameWidth = (in.U8() & 1) ? lcs.u4Width + in.Below(3) : kEdges[in.Below(n)];
      break;
    }
    default:
      lcs.u4Width = in.U32();
      lcs.u4Height = in.U32();
      lcs.u4FrameWidth = in.U32();
      break;
  }
  const bool valid = lcs.u4Width >= LCE_LCSO_MIN_SIZE && lcs.u4Width <= LCE_LCSO_MAX_SIZE &&
                     lcs.u4Height >= LCE_LCSO_MIN_SIZE && lcs.u4Height <= LCE_LCSO_MAX_SIZE &&
                     lcs.u4FrameWidth >= lcs.u4Width && lcs.u4FrameWidth <= LCE_LCSO_MAX_SIZE;
  const size_t count =
      valid ? static_cast<size_t>(lcs.u4Height - 1) * lcs.u4FrameWidth + lcs.u4Width : 1 + in.Below(64);
  cells.assign(count, 0xFFFF);

  // Contents: noise, gradients or blocks within [lo, lo + span]; a span past
  // 3699 puts some cells out of range.
  const uint8_t kind = in.U8();
  const uint32_t lo = in.Below(LCE_LUMA_LEVELS);
  const uint32_t span = 1 + in.Below(LCE_LUMA_LEVELS + 64);
  camfuzz::Xorshift r(in.U32());
  const uint32_t pitch = valid ? lcs.u4FrameWidth : 1;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t x = static_cast<uint32_t>(i % pitch);
    const uint32_t y = static_cast<uint32_t>(i / pitch);
    if (valid && x >= lcs.u4Width) continue;
    uint32_t v;
    switch (kind % 3) {
      case 0:
        v = r.Next() % span;
        break;
      case 1:
        v = (x * (kind >> 2) + y * (kind >> 5)) % span;
        break;
      default: {
        camfuzz::Xorshift b(((x >> 3) * 131u + (y >> 3) * 7919u) ^ kind);
        v = b.Next() % span;
        break;
      }
    }
    cells[i] = static_cast<uint16_t>(lo + v > 0xFFFF ? 0xFFFF : lo + v);
  }
  lcs.pLCSO = (in.U8() % 16 == 0) ? nullptr : cells.data();
}

// A valid map of a textured room with a bright window: sizes, levels and
// spreads from the input.
void MakeRoom(camfuzz::Input& in, LCE_LCS_INFO_T& lcs, std::vector<uint16_t>& cells) {
  memset(&lcs, 0, sizeof(lcs));
  lcs.u4Width = static_cast<uint32_t>(in.Range(LCE_LCSO_MIN_SIZE, 200));
  lcs.u4Height = static_cast<uint32_t>(in.Range(LCE_LCSO_MIN_SIZE, 200));
  lcs.u4FrameWidth = lcs.u4Width;
  const uint32_t base = in.Below(3000);
  const uint32_t slope = in.Below(8);
  const uint32_t texture = 1 + in.Below(400);
  const uint32_t window = in.Below(LCE_LUMA_LEVELS);
  const uint32_t seed = in.U32();
  cells.assign(static_cast<size_t>(lcs.u4Width) * lcs.u4Height, 0);
  for (uint32_t y = 0; y < lcs.u4Height; ++y) {
    for (uint32_t x = 0; x < lcs.u4Width; ++x) {
      const bool inWindow = x * 8 >= lcs.u4Width * 5 && x * 8 < lcs.u4Width * 7 && y * 2 < lcs.u4Height;
      const uint32_t v =
          (inWindow ? window : base + (x + y) * slope / 4) + lcetest::CellHash(x, y, seed) % texture;
      cells[static_cast<size_t>(y) * lcs.u4Width + x] = static_cast<uint16_t>(v > 3699 ? 3699 : v);
    }
  }
  lcs.pLCSO = cells.data();
}

// Every curve point of the result and target records lies on the 0..3699
// scale.
void CheckCurves(QVNLce* lce) {
  LceCoreTestPeer peer(static_cast<LceCore*>(lce));
  const QVN_LCE_RESULT_INFO_STRUCT* records[2] = {&peer.Result(), &peer.Target()};
  for (const QVN_LCE_RESULT_INFO_STRUCT* r : records) {
    for (int k = 0; k < LCE_CURVE_POINTS; ++k) {
      const int32_t v[4] = {r->TC_P[k], r->TC_O[k], r->DCE_TC_P[k], r->DCE_TC_O[k]};
      for (int32_t x : v)
        if (x < 0 || x > 3699) __builtin_trap();
    }
  }
}

// Arbitrary call orders: frames, results, configuration features, new
// tuning, resets and refused records.
void RunCalls(camfuzz::Input& in, QVNLce* lce, QVN_LCE_ENV_INFO_STRUCT& env,
              std::vector<std::vector<uint16_t>>& maps) {
  static QVN_LCE_PROC_INFO_STRUCT proc;
  QVN_LCE_RESULT_INFO_STRUCT result;
  QVN_LCE_EXIF_INFO_STRUCT exif;
  for (int step = 0; step < 12 && in.Left() > 0; ++step) {
    switch (in.Below(8)) {
      case 0:
      case 1:
      case 2: {
        memset(&proc, 0, sizeof(proc));
        MakeAE(in, proc.rAEInfo);
        maps.emplace_back();
        MakeMap(in, proc.rLCSInfo, maps.back());
        lce->LceFeatureCtrl(QVNLCE_FEATURE_SET_PROC_INFO, &proc, nullptr);
        lce->LceMain();
        CheckCurves(lce);
        break;
      }
      case 3:
        lce->LceMain();
        CheckCurves(lce);
        break;
      case 4:
        lce->LceFeatureCtrl(QVNLCE_FEATURE_GET_RESULT, nullptr, &result);
        lce->LceFeatureCtrl(QVNLCE_FEATURE_GET_EXIF, nullptr, &exif);
        break;
      case 5: {
        int32_t v = in.I32();
        lce->LceFeatureCtrl(QVNLCE_FEATURE_CONFIG_SMOOTH + in.Below(3), (in.U8() & 1) ? &v : nullptr,
                            nullptr);
        break;
      }
      case 6:
        MakeEnv(in, env);
        if (in.U8() & 1) {
          lce->LceFeatureCtrl(QVNLCE_FEATURE_SET_ENV_INFO, &env, nullptr);
        } else {
          lce->LceInit(&env, nullptr);
        }
        break;
      default:
        switch (in.Below(4)) {
          case 0:
            lce->LceReset();
            break;
          case 1:
            lce->LceExit();
            break;
          case 2:
            // Null records are refused.
            lce->LceInit(nullptr, nullptr);
            lce->LceFeatureCtrl(QVNLCE_FEATURE_SET_ENV_INFO, nullptr, nullptr);
            lce->LceFeatureCtrl(QVNLCE_FEATURE_SET_PROC_INFO, nullptr, nullptr);
            lce->LceFeatureCtrl(QVNLCE_FEATURE_GET_RESULT, nullptr, nullptr);
            lce->LceFeatureCtrl(QVNLCE_FEATURE_GET_EXIF, nullptr, nullptr);
            break;
          default:
            lce->LceFeatureCtrl(in.U32(), nullptr, nullptr);
            break;
        }
        break;
    }
  }
}

// Curve stages run on a still scene before its curve must rest.
constexpr int kSettleSteps = 20000;

// One scene, or one then another, each with an exposure that moves for a
// few frames and then holds; then a still stretch on the last scene, whose
// curve stage runs until the published curve rests.  A curve that keeps
// moving, or moves again, under a target that stays the same traps.
void RunScenes(camfuzz::Input& in, QVNLce* lce, const Switches& sw,
               std::vector<std::vector<uint16_t>>& maps) {
  LceCore* core = static_cast<LceCore*>(lce);
  LceCoreTestPeer peer(core);
  static QVN_LCE_PROC_INFO_STRUCT scene[2];
  const uint32_t frames[2] = {1 + in.Below(24), in.Below(25)};
  const int32_t moving = in.Range(0, 12);
  const int32_t dir = (in.U8() & 1) ? 1 : -1;
  for (QVN_LCE_PROC_INFO_STRUCT& s : scene) {
    memset(&s, 0, sizeof(s));
    MakeAE(in, s.rAEInfo);
    maps.emplace_back();
    if (in.U8() & 1) {
      MakeRoom(in, s.rLCSInfo, maps.back());
    } else {
      MakeMap(in, s.rLCSInfo, maps.back(), true);
    }
  }
  static QVN_LCE_PROC_INFO_STRUCT p;
  for (int i = 0; i < 2; ++i) {
    for (uint32_t f = 0; f < frames[i]; ++f) {
      p = scene[i];
      const int32_t left = moving - static_cast<int32_t>(f);
      p.rAEInfo.i4DeltaIdx = left > 0 ? dir * left : 0;
      if (left > 0) p.rAEInfo.i4AEStable = p.rAEInfo.bIsMaxIndexStable = 0;
      lce->LceFeatureCtrl(QVNLCE_FEATURE_SET_PROC_INFO, &p, nullptr);
      lce->LceMain();
      CheckCurves(lce);
    }
  }
  p = scene[frames[1] > 0 ? 1 : 0];
  p.rAEInfo.i4DeltaIdx = 0;
  lce->LceFeatureCtrl(QVNLCE_FEATURE_SET_PROC_INFO, &p, nullptr);
  for (int f = 0; f < 2; ++f) {
    lce->LceMain();
    CheckCurves(lce);
  }
  if (!sw.smoothedCurve || peer.InputError() != 0) return;

  // The statistics stay those of the last frame: the curve stage alone.
  const QVN_LCE_RESULT_INFO_STRUCT target = peer.Target();
  QVN_LCE_RESULT_INFO_STRUCT last = peer.Result();
  int steps = 0;
  for (; steps < kSettleSteps; ++steps) {
    core->SWLCE_v3p0();
    const bool same = memcmp(&last, &peer.Result(), 16 * sizeof(int32_t)) == 0;
    last = peer.Result();
    if (same) break;
  }
  CheckCurves(lce);
  auto targetKept = [&]() { return memcmp(target.TC_P, peer.Target().TC_P, 16 * sizeof(int32_t)) == 0; };
  if (!targetKept()) return;
  if (steps == kSettleSteps) __builtin_trap();
  lce->LceMain();
  CheckCurves(lce);
  if (targetKept() && memcmp(&last, &peer.Result(), 16 * sizeof(int32_t)) != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  camfuzz::MuteLog();
  camfuzz::Input in(data, size);
  static const eLCESensorDev_T kDevs[5] = {LCE_SENSOR_DEV_MAIN, LCE_SENSOR_DEV_SUB, LCE_SENSOR_DEV_MAIN_2,
                                           LCE_SENSOR_DEV_SUB_2, static_cast<eLCESensorDev_T>(3)};
  QVNLce* lce = QVNLce::createInstance(kDevs[in.Below(5)]);
  if (lce == nullptr) return 0;
  const Switches sw = SetSwitches(in);

  static QVN_LCE_ENV_INFO_STRUCT env;
  MakeEnv(in, env);
  lce->LceInit(&env, nullptr);

  // Every map handed over stays alive until the object is gone.
  std::vector<std::vector<uint16_t>> maps;
  if (in.U8() & 1) {
    RunScenes(in, lce, sw, maps);
  } else {
    RunCalls(in, lce, env, maps);
  }
  QVN_LCE_RESULT_INFO_STRUCT result;
  lce->LceFeatureCtrl(QVNLCE_FEATURE_GET_RESULT, nullptr, &result);
  lce->destroyInstance(lce);
  return 0;
}
