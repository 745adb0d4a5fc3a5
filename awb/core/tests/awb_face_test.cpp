/*
 * Tests the face-driven white-balance correction and the face-assist light prediction of
 * AwbAlgoIp. FaceCore and AssistCore build a core with awbtest::MakeCore, write tuning words at
 * byte offsets through SetTuning and fill the face input fields directly. Each test then drives
 * awb_face_comp or the face-assist methods and checks the gains, weights and kept state. Several
 * tests call one core more than once, so call order matters: the face-gone and scene-change cases
 * first run a frame with a face, so that there is a face gain to release.
 */
#include <gtest/gtest.h>

#include "awb_core_fixture.h"
#include "camera_test_support.h"

namespace {

using awbtest::SetTuning;

// Writes v into n consecutive 32-bit tuning words from byte offset off; for example Table(ip,
// 9300, 57, 100) fills 9300 through 9524, which ends just before the first band at 9528.
void Table(AwbAlgoIp& ip, size_t off, int n, int v) {
  for (int i = 0; i < n; ++i) SetTuning(ip, off + 4 * static_cast<size_t>(i), v);
}

// Face compensation with full trust in the face: P0..P4 all 100, no
// preference, no spatial blend, restriction wide open, no over-saturation.
std::unique_ptr<AwbAlgoIp> FaceCore(int faceProb = 100) {
  auto ip = awbtest::MakeCore();
  // The three words at 8832, 8836 and 8840 all get 30000, and the test below expects
  // m_rRefTarget.i4Hue to be 30000, so hue is counted in thousandths of a degree.
  for (int k = 0; k < 3; ++k) SetTuning(*ip, 8832 + 4 * k, 30000);  // skin hue 30 degrees
  SetTuning(*ip, 8880, 2000);                                       // hue tolerance
  SetTuning(*ip, 8888 + 0, 0);
  Table(*ip, 8980, 19, 1000);                                       // restriction by LV
  SetTuning(*ip, 8972, 180);                                        // ConvLVHi
  SetTuning(*ip, 9284 + 8, faceProb);                               // P0 prob low
  Table(*ip, 9300, 3 * 19, 100);                                    // P1 tables
  for (size_t band : {9528, 9548, 9568}) {
    SetTuning(*ip, band + 4, 100000);  // hi
    SetTuning(*ip, band + 16, 100);    // in
  }
  SetTuning(*ip, 8804, 100);  // smoothing speed
  SetTuning(*ip, 8808, 1);
  // 512 is the unit gain, the value xryr_to_gain returns for the origin, so the statistics
  // calibration leaves colours unchanged.
  ip->m_rStatCalGain = AWB_GAIN_T{512, 512, 512};
  ip->m_i4SceneLV = 100;
  AwbFaceInputGroup& f = ip->m_rFaceIn;
  f.m_i4FaceDetect = 1;
  f.m_i4AvgFaceR = 200;  // a reddish face: hue about 16 degrees under unit gain
  f.m_i4AvgFaceG = 120;
  f.m_i4AvgFaceB = 90;
  f.m_i4FaceAreaRG = 1667;
  f.m_i4FaceAreaBG = 750;
  f.m_i4MaxSize = 400000;
  f.m_i4FaceColorRatio[0] = 1000;
  ip->m_rLightProb.i4P[5] = 100;
  return ip;
}

// Returns the face's hue under gain g: FaceColourUnder gives the face colour relative to the
// statistics calibration gain (its rg and bg outputs are dropped), and rgb_to_hsb converts it to
// the same thousandth-degree hue as the target.
int FaceHueUnder(AwbAlgoIp& ip, const AWB_GAIN_T& g) {
  AwbRGB c;
  int rg, bg;
  ip.FaceColourUnder(g, ip.m_rStatCalGain, c, rg, bg);
  AWB_HSB_STAT_T hsb;
  ip.rgb_to_hsb(c.R, c.G, c.B, hsb);
  return hsb.i4Hue;
}

// With full trust the output is the input times the solved gain ratio, a ratio in thousandths in
// which 1000 leaves a channel unchanged, rounded by AwbRoundDiv.
TEST(AwbFaceComp, PullsTheGainTowardsTheSkinTarget) {
  auto ip = FaceCore(100);
  const AWB_GAIN_T in{512, 512, 512};
  AWB_GAIN_T g = in;
  AWB_GAIN_T cal = ip->m_rStatCalGain;
  int32_t oneShot = 0;
  ip->m_eSpeedMode = 0;
  ip->awb_face_comp(g, cal, oneShot);
  const AwbFaceAwbGroup& fa = ip->m_rFaceAwb;
  EXPECT_EQ(fa.m_i4FaceP, 100);
  EXPECT_EQ(fa.m_rRefTarget.i4Hue, 30000);
  // Full trust: the face gain itself, the ratio solution applied to the input.
  EXPECT_EQ(g.i4R, AwbRoundDiv(512 * fa.m_rGainRatio.i4RG, 1000));
  EXPECT_EQ(g.i4B, AwbRoundDiv(512 * fa.m_rGainRatio.i4BG, 1000));
  const int before = FaceHueUnder(*ip, in);
  const int after = FaceHueUnder(*ip, g);
  // Under unit gain the face hue starts below 28000 (target 30000 minus tolerance 2000), so the
  // correction has room to act, and it must move the hue towards the target.
  EXPECT_LT(before, 30000 - 2000);
  EXPECT_GT(after, before);
  EXPECT_LT(std::abs(after - 30000), std::abs(before - 30000));
  EXPECT_EQ(fa.h.m_i4FaceGoneWeight, 100);

  // Half the trust: half of the way.
  auto half = FaceCore(50);
  half->m_eSpeedMode = 0;
  AWB_GAIN_T g2 = in;
  half->awb_face_comp(g2, cal, oneShot);
  EXPECT_EQ(half->m_rFaceAwb.m_i4FaceP, 50);
  // At trust 50 the gain is the midpoint of the 512 input and the face gain, taken from
  // INTERPOLATE over 0..100.
  EXPECT_EQ(g2.i4R, AwbAlgoIp::INTERPOLATE(50, 0, 100, 512, half->m_rFaceAwb.m_rFaceAWBGain.i4R));
  EXPECT_EQ(g2.i4B, AwbAlgoIp::INTERPOLATE(50, 0, 100, 512, half->m_rFaceAwb.m_rFaceAWBGain.i4B));

  // No face in one-shot: the gain is untouched.
  ip->m_rFaceIn.m_i4FaceDetect = 0;
  AWB_GAIN_T g3{600, 512, 700};
  ip->awb_face_comp(g3, cal, oneShot);
  EXPECT_EQ(g3.i4R, 600);
  EXPECT_EQ(g3.i4B, 700);
}

// With a face-gone step of 25 the weight falls 100, 75, 50, 25 over three faceless frames, and
// each output blends w percent of the remembered face gain with the input, rounded by adding 50
// before dividing by 100.
TEST(AwbFaceComp, ReleaseOverTheFaceGoneFrames) {
  auto ip = FaceCore(100);
  SetTuning(*ip, 8812, 25);       // face-gone step
  SetTuning(*ip, 8816, 50);       // LV change threshold
  SetTuning(*ip, 8820, 1 << 30);  // gain change threshold
  ip->m_eSpeedMode = 1;
  int32_t smooth = 1;
  AWB_GAIN_T cal = ip->m_rStatCalGain;
  AWB_GAIN_T g{512, 512, 512};
  ip->awb_face_comp(g, cal, smooth);
  const AWB_GAIN_T face = g;
  ASSERT_NE(face.i4R, 512);
  ip->m_rFaceIn.m_i4FaceDetect = 0;
  const int expectW[3] = {75, 50, 25};
  for (int i = 0; i < 3; ++i) {
    AWB_GAIN_T in{512, 512, 512};
    ip->awb_face_comp(in, cal, smooth);
    const int w = expectW[i];
    EXPECT_EQ(ip->m_rFaceAwb.h.m_i4FaceGoneWeight, w) << i;
    EXPECT_EQ(in.i4R, (w * face.i4R + (100 - w) * 512 + 50) / 100) << i;
    EXPECT_EQ(in.i4B, (w * face.i4B + (100 - w) * 512 + 50) / 100) << i;
  }
  AWB_GAIN_T in{512, 512, 512};
  // With the weight at 0 the kept state is cleared: no blend, and the previous target gain is
  // reset to 0.
  ip->awb_face_comp(in, cal, smooth);  // fourth frame: state cleared
  EXPECT_EQ(in.i4R, 512);
  EXPECT_EQ(ip->m_rFaceAwb.h.m_i4FaceGoneWeight, 0);
  EXPECT_EQ(ip->m_rFaceAwb.h.m_rPrevTargetGain.i4R, 0);
}

// LV jumps from 100 to 150, more than the threshold of 20, so the face is dropped in one frame:
// the input returns unchanged and the weight is 0 instead of stepping down by 10.
TEST(AwbFaceComp, SceneChangeDropsTheFaceAtOnce) {
  auto ip = FaceCore(100);
  SetTuning(*ip, 8812, 10);
  SetTuning(*ip, 8816, 20);
  SetTuning(*ip, 8820, 1 << 30);
  ip->m_eSpeedMode = 1;
  int32_t smooth = 1;
  AWB_GAIN_T cal = ip->m_rStatCalGain;
  AWB_GAIN_T g{512, 512, 512};
  ip->awb_face_comp(g, cal, smooth);
  ip->m_rFaceIn.m_i4FaceDetect = 0;
  ip->m_i4SceneLV = 150;  // +50 LV
  // The debug property and m_i4LogEnable are both set before capturing, so the scene-change lines
  // appear in the log.
  camtest::ScopedProperty on("debug.awb.enable", "1");
  ip->m_i4LogEnable = 1;
  camtest::LogCapture log;
  AWB_GAIN_T in{500, 512, 520};
  ip->awb_face_comp(in, cal, smooth);
  EXPECT_EQ(in.i4R, 500);
  EXPECT_EQ(in.i4B, 520);
  EXPECT_TRUE(log.Contains("Face AWB Scene Change!"));
  EXPECT_TRUE(log.Contains("LV Prev:100 Curr:150 Thr:20"));
  EXPECT_EQ(ip->m_rFaceAwb.h.m_i4FaceGoneWeight, 0);
}

TEST(AwbFaceComp, SharedRules) {
  auto ip = awbtest::MakeCore();
  AWB_HSB_STAT_T h;
  ip->rgb_to_hsb(1200, 1000, 800, h);
  EXPECT_EQ(h.i4Hue, 30030);
  // Saturation is (max - min) / max in units of 1/100000: (1200 - 800) / 1200 gives 33333.
  EXPECT_EQ(h.i4Sat, 33333);
  struct Case {
    int p, t, s, m, out;
  } steps[] = {{0, 30, 10, 4, 4}, {0, 3, 10, 4, 3}, {0, 100, 10, 4, 10}, {50, 0, 10, 4, 45}, {7, 7, 10, 4, 7},
               {0, 100, 100, 1, 100}, {0, 100, 0, 4, 0}};
  // The cases read as a step of s percent of the gap, at least m, that never passes the target,
  // with s = 0 leaving p alone: 0 to 100 at 10 percent moves 10, 0 to 30 would move 3 but the
  // floor of 4 wins, and 50 to 0 moves 5 to land on 45.
  for (const Case& c : steps) EXPECT_EQ(AwbAlgoIp::FaceSmoothStep(c.p, c.t, c.s, c.m), c.out) << c.p << "->" << c.t;
  ip->m_rFaceAwb.h.m_i4CurrRestrict = 100;
  AWB_RG_BG_STAT_T r{1300, 900};
  ip->getFaceAWBRestrictGainRatio(r);
  EXPECT_EQ(r.i4RG, 1100);
  EXPECT_EQ(r.i4BG, 967);
  // A ratio pair already inside the restriction keeps its RG.
  r = AWB_RG_BG_STAT_T{1050, 960};
  ip->getFaceAWBRestrictGainRatio(r);
  EXPECT_EQ(r.i4RG, 1050);
  // A restriction of 0 forces both ratios to 1000, so the face can no longer change the gain.
  ip->m_rFaceAwb.h.m_i4CurrRestrict = 0;
  r = AWB_RG_BG_STAT_T{1300, 900};
  ip->getFaceAWBRestrictGainRatio(r);
  EXPECT_EQ(r.i4RG, 1000);
  EXPECT_EQ(r.i4BG, 1000);
  // LV 195 reads entry 18 alone.
  int32_t t[19];
  for (int i = 0; i < 19; ++i) t[i] = i * 10;
  ip->m_i4SceneLV = 195;
  EXPECT_EQ(ip->FaceLvLut(t), 180);
  ip->m_i4SceneLV = 55;
  // Entries lie 10 LV apart and are interpolated linearly: LV 55 lies halfway between entry 5 (50)
  // and entry 6 (60).
  EXPECT_EQ(ip->FaceLvLut(t), 55);
}

// With G at 1 and R, B at 1 or 255 under 2047 gains, the ratios are extreme; the test only
// requires a non-negative G.
TEST(AwbFaceComp, ExtremeFaceRatiosStayFinite) {
  // Ratios far outside the usual range: the gain-ratio solution runs in 64
  // bits (UndefinedBehaviorSanitizer checks the arithmetic).
  for (int r : {1, 255}) {
    for (int b : {1, 255}) {
      auto ip = FaceCore(100);
      ip->m_rFaceIn.m_i4AvgFaceR = r;
      ip->m_rFaceIn.m_i4AvgFaceB = b;
      ip->m_rFaceIn.m_i4AvgFaceG = 1;
      AWB_GAIN_T g{2047, 512, 2047};
      AWB_GAIN_T cal{2047, 512, 2047};
      int32_t mode = 0;
      ip->m_eSpeedMode = 0;
      ip->awb_face_comp(g, cal, mode);
      EXPECT_GE(g.i4G, 0);
    }
  }
}

// Face assist with one reference skin point per light.
std::unique_ptr<AwbAlgoIp> AssistCore() {
  auto ip = awbtest::MakeCore();
  SetTuning(*ip, 9708, 50);   // G levels
  SetTuning(*ip, 9712, 100);
  SetTuning(*ip, 9716, 200);
  // Each of the 8 lights gets three per-level entries 8 bytes apart in a 24-byte block, with skin
  // point (-300 + 80k, 100), and a reference point (-320 + 80k, 0); light 5 therefore has skin X
  // 100 and neutral X 80.
  for (int k = 0; k < 8; ++k) {
    for (int lv = 0; lv < 3; ++lv) {
      const size_t off = 9720 + 24 * static_cast<size_t>(k) + 8 * lv;
      SetTuning(*ip, off, -300 + 80 * k);  // skin X of light k
      SetTuning(*ip, off + 4, 100);
    }
    SetTuning(*ip, awb_tuning::kLightRefXY + 8 * static_cast<size_t>(k), -320 + 80 * k);
    SetTuning(*ip, awb_tuning::kLightRefXY + 8 * static_cast<size_t>(k) + 4, 0);
    SetTuning(*ip, 9912 + 8 * static_cast<size_t>(k), 512);
    SetTuning(*ip, 9912 + 8 * static_cast<size_t>(k) + 4, 512);
  }
  SetTuning(*ip, 9696, 1);    // distance weights
  SetTuning(*ip, 9700, 60);
  SetTuning(*ip, 9704, 40);
  SetTuning(*ip, 8804, 100);
  SetTuning(*ip, 8808, 1);
  SetTuning(*ip, 10924, 2);   // delay frames
  ip->m_i4FaceAssistOn = 1;
  ip->m_i4FaceAstFaceDetect = 1;
  ip->m_rFaceIn.m_i4AvgFaceG = 120;
  ip->m_rFaceIn.m_rFaceRGBSum = AwbRGB{1000, 1000, 1000};
  ip->m_i4SceneLV = 100;
  return ip;
}

// The point goes in as 100 * 16 and the target reads back 100, so the input has 16 times the
// resolution of the tuned points.
TEST(AwbFaceAssist, FaceOnAReferencePointTakesThatLight) {
  auto ip = AssistCore();
  // Face point (1/4096 units) exactly on light 5's skin point (-300 + 400, 100).
  ASSERT_EQ(ip->faceAstPredictProcess(XY_COORDINATE_T{100 * 16, 100 * 16}), 0);
  const AwbFaceAstGroup& a = ip->m_rFaceAst;
  EXPECT_EQ(a.m_i4FaceAstRefWeight[5], 100);
  for (int k = 0; k < 8; ++k) {
    if (k != 5) {
      EXPECT_EQ(a.m_i4FaceAstRefWeight[k], 0) << k;
    }
  }
  EXPECT_EQ(a.m_rFaceAstTargetXY.i4X, 100);
  EXPECT_EQ(a.m_rFaceAstNeutralXY.i4X, 80);  // light 5's neutral point
  // Chain weights: left of Tungsten's skin point, Tungsten alone.
  SetTuning(*ip, 9696, 0);
  int w[8] = {};
  XY_COORDINATE_T ref[8];
  for (int k = 0; k < 8; ++k) ref[k] = XY_COORDINATE_T{-300 + 80 * k, 100};
  ASSERT_EQ(ip->getFaceAstRefTargetWeightMode0(XY_COORDINATE_T{-500, 0}, ref, w), 0);
  EXPECT_EQ(w[1], 100);
  EXPECT_EQ(w[2], 0);
  for (int& v : w) v = 0;
  // The reference points lie 80 apart: -180 is halfway between ref[1] at -220 and ref[2] at -140,
  // hence 50 and 50.
  ip->getFaceAstRefTargetWeightMode0(XY_COORDINATE_T{-180, 100}, ref, w);  // halfway Tungsten-WarmFluorescent
  EXPECT_EQ(w[1], 50);
  EXPECT_EQ(w[2], 50);
}

// A new face first waits the 2 tuned delay frames: status bit 2 is set and both face gains stay 0.
TEST(AwbFaceAssist, NewFaceDelayCarriesNoWeight) {
  auto ip = AssistCore();
  ASSERT_EQ(ip->faceAstPredictProcess(XY_COORDINATE_T{100 * 16, 100 * 16}), 0);
  const AwbFaceAstGroup& a = ip->m_rFaceAst;
  EXPECT_EQ(a.m_i4FaceAstStableStatus & 2, 2);  // delay after a new face
  EXPECT_EQ(a.m_rFaceAstGain.i4R, 0);
  EXPECT_EQ(a.m_rFaceAstOutGain.i4R, 0);
  // The zero face gain must not take a share of the light probabilities.
  int share = -1;
  // Light 5 keeps its full P3 of 100 because a zero face gain takes no share.
  ASSERT_EQ(ip->calcFaceAstProb(5, XY_COORDINATE_T{80 * 16, 0}, 80, &share), 0);
  EXPECT_EQ(share, 0);
  EXPECT_EQ(ip->m_rLightProb.i4P3[5], 100);
}

TEST(AwbFaceAssist, FaceGoneDecaysAndResets) {
  auto ip = AssistCore();
  SetTuning(*ip, 8812, 100);  // face-gone step
  SetTuning(*ip, 8816, 50);
  // Six frames on the same point outlast the two delay frames, so a recorded output gain exists
  // before the face goes away.
  for (int i = 0; i < 6; ++i) ip->faceAstPredictProcess(XY_COORDINATE_T{100 * 16, 100 * 16});
  ASSERT_NE(ip->m_rFaceAst.m_rFaceAstRecOutGain.i4R, 0);
  ip->m_i4FaceAstFaceDetect = 0;
  ip->faceAstFaceGonePreProcess();  // confidences <= 100 drop to 0: reset
  EXPECT_EQ(ip->m_i4FaceAssistOn, 0);
  EXPECT_EQ(ip->m_rFaceAstBuff.count, 0);
  EXPECT_EQ(ip->m_rFaceAst.m_rFaceAstRecOutGain.i4R, 0);
}

// With assist off, every one of the 8 lights gets a zero share and keeps P3 at 100.
TEST(AwbFaceAssist, OffGivesNoShare) {
  auto ip = awbtest::MakeCore();
  ip->m_i4FaceAssistOn = 0;
  for (int l = 0; l < 8; ++l) {
    int share = -1;
    ip->calcFaceAstProb(l, XY_COORDINATE_T{0, 0}, 50, &share);
    EXPECT_EQ(share, 0);
    EXPECT_EQ(ip->m_rLightProb.i4P3[l], 100);
  }
}

}  // namespace
