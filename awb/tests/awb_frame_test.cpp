/*
 * Drives the white-balance object frame by frame with synthetic statistics from the fixture's
 * Scene and checks its outputs, state and internal members. Each test builds an object with
 * MakeAlgo, possibly with changed tuning words, feeds it scenes through handleAWB and compares the
 * gains against the neutral gains of the simulated illuminant. Some tests set debug properties or
 * capture the log through camtest helpers to reach other paths. The face tests call setAWBFDArea
 * before the frame and read the face windows through core(). The last test draws random grids,
 * switches and face reports and only checks statuses and gain ranges.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <random>

#include "awb_fixture.h"
#include "camera_test_support.h"

namespace {

using awbtest::kNumX;
using awbtest::kNumY;
using awbtest::MakeAlgo;
using awbtest::MakeInit;
using awbtest::Scene;

// Grey under this source has R = lum * 1.05 and B = lum * 0.95; for lum 1200 that is X = 256
// log2(1140/1260) ≈ -37 and Y ≈ -1, inside the Daylight area.
constexpr double kDayR = 1.05, kDayB = 0.95;   // grey under a daylight source
// Tungsten grey gives X = 256 log2(0.6/1.6) ≈ -362 and Y = 256 log2(0.96) ≈ -15, inside the
// Tungsten area.
constexpr double kTungR = 1.6, kTungB = 0.6;   // grey under tungsten

// Gain that brings grey back to G = 512, rounded: daylight gives {488, 512, 539}, tungsten {320,
// 512, 853}.
AWB_GAIN_T Neutral(double rg, double bg) {
  return AWB_GAIN_T{static_cast<int>(512 / rg + 0.5), 512, static_cast<int>(512 / bg + 0.5)};
}

TEST(AwbClosedLoop, ConvergesToTheIlluminantAndFollowsASwitch) {
  auto a = MakeAlgo();
  Scene s;
  // The red surfaces have R/G ≈ 1.89 and B/G ≈ 0.38, so X ≈ -593 lies outside every light area and
  // only the grey blocks vote.
  s.Fill(kDayR, kDayB, 3);  // 30 % saturated red surfaces
  AWB_OUTPUT_T out{};
  for (int f = 0; f < 20; ++f) {
    AWB_INPUT_T in = s.Input(100, 0, 1);
    ASSERT_EQ(a->handleAWB(in, out), 0);
  }
  const AWB_GAIN_T day = Neutral(kDayR, kDayB);
  EXPECT_NEAR(out.rPreviewAWBGainNoPreGain.i4R, day.i4R, 5);
  EXPECT_EQ(out.rPreviewAWBGainNoPreGain.i4G, 512);
  EXPECT_NEAR(out.rPreviewAWBGainNoPreGain.i4B, day.i4B, 5);
  EXPECT_EQ(out.i4AwbStable, 1);
  // Preview state 3 is what a successfully handled frame leaves, as the error test also shows.
  EXPECT_EQ(a->getAwbState(), 3);
  EXPECT_GT(out.i4CCT, 4000);
  EXPECT_LE(out.i4CCT, 5200);
  // Output gain: smallest channel normalised to 512.
  const AWB_GAIN_T& o = out.rPreviewAWBGain;
  EXPECT_EQ(std::min(o.i4R, std::min(o.i4G, o.i4B)), 512);

  // Switch to tungsten: each frame closes half of the remaining distance
  // (speed 50 of the tuning) until the step of one unit.
  s.Fill(kTungR, kTungB, 3);
  // Kept to check that the first tungsten frame lands halfway between this gain and the new
  // target.
  const AWB_GAIN_T before = out.rPreviewAWBGainNoPreGain;
  AWB_INPUT_T in = s.Input(100, 0, 1);
  ASSERT_EQ(a->handleAWB(in, out), 0);
  const AWB_GAIN_T target = a->m_rTargetGain;
  const AWB_GAIN_T tung = Neutral(kTungR, kTungB);
  EXPECT_NEAR(target.i4R, tung.i4R, 5);
  EXPECT_NEAR(target.i4B, tung.i4B, 8);
  // With daylight red 488 and tungsten target near 320 the expected gain is about (488 + 320) / 2
  // = 404.
  EXPECT_NEAR(out.rPreviewAWBGainNoPreGain.i4R, (before.i4R + target.i4R) / 2, 1);
  EXPECT_NEAR(out.rPreviewAWBGainNoPreGain.i4B, (before.i4B + target.i4B) / 2, 1);
  // Halving 168 units of red distance repeatedly reaches the one-unit minimum step well within 15
  // frames.
  for (int f = 0; f < 15; ++f) {
    in = s.Input(100, 0, 1);
    ASSERT_EQ(a->handleAWB(in, out), 0);
  }
  EXPECT_NEAR(out.rPreviewAWBGainNoPreGain.i4R, tung.i4R, 5);
  EXPECT_NEAR(out.rPreviewAWBGainNoPreGain.i4B, tung.i4B, 8);
  EXPECT_LT(out.i4CCT, 2800);
  // Probability 100 follows from the LV probability tables of MakeInit, which give 100 to every
  // light except index 0.
  EXPECT_EQ(out.rLightProb.i4P[AWB_LIGHT_TUNGSTEN], 100);
}

// The stable flag in one-shot sessions: a session that starts in one-shot
// sees it once the gain is on the target; one that goes from smooth to
// one-shot on a scene alternating between two lights does not keep it while
// the gain is still half way (one-shot smoothing at LV 70 of 20..120).
TEST(AwbClosedLoop, OneShotFlagsStableOnlyOnTheTarget) {
  // Smoothing window LV 20..120 so that the LV 70 frames below fall inside it.
  auto init = MakeInit();
  awbtest::Put(*init, awb_tuning::kSmoothEnable, 1);
  awbtest::Put(*init, awb_tuning::kSmoothLVThrL, 20);
  awbtest::Put(*init, awb_tuning::kSmoothLVThrH, 120);
  // The stable threshold is compared against a squared distance: with 4 the R and B gains may
  // differ by at most (2, 0) or (1, 1).
  const int thr = init->i4Tuning[awb_tuning::kStableThr / 4];
  auto dist2 = [](const AWB_GAIN_T& p, const AWB_GAIN_T& t) {
    return (p.i4R - t.i4R) * (p.i4R - t.i4R) + (p.i4B - t.i4B) * (p.i4B - t.i4B);
  };
  Scene day, tung;
  day.Fill(kDayR, kDayB, 3);
  tung.Fill(kTungR, kTungB, 3);

  auto a = MakeAlgo(init.get());
  AWB_OUTPUT_T out{};
  int stable = 0;
  for (int f = 0; f < 20; ++f) {
    AWB_INPUT_T in = day.Input(70, 0, 0);
    ASSERT_EQ(a->handleAWB(in, out), 0);
    // In speed mode 0 the flag must be exactly whether the converged gain lies within the
    // threshold of the target on that frame, and over 20 frames it must be set more than five
    // times.
    EXPECT_EQ(out.i4AwbStable, dist2(a->m_rConvGain[0], a->m_rTargetGain) <= thr ? 1 : 0) << f;
    stable += out.i4AwbStable;
  }
  EXPECT_EQ(out.i4AwbStable, 1);
  EXPECT_GT(stable, 5);

  // A fresh object settles with 30 smoothed frames (speed mode 1) before the alternating one-shot
  // frames start.
  a = MakeAlgo(init.get());
  for (int f = 0; f < 30; ++f) {
    AWB_INPUT_T in = day.Input(70, 0, 1);
    ASSERT_EQ(a->handleAWB(in, out), 0);
  }
  ASSERT_EQ(out.i4AwbStable, 1);
  int moving = 0;
  for (int f = 0; f < 30; ++f) {
    const AWB_GAIN_T before = out.rPreviewAWBGainNoPreGain;
    // Even frames show tungsten and odd frames daylight, so the target flips each frame; every
    // frame must move more than the threshold and none of them may report stable.
    AWB_INPUT_T in = (f % 2 ? day : tung).Input(70, 0, 0);
    ASSERT_EQ(a->handleAWB(in, out), 0);
    const bool moved = dist2(before, out.rPreviewAWBGainNoPreGain) > thr;
    moving += moved;
    if (moved) {
      EXPECT_EQ(out.i4AwbStable, 0) << f;
    }
  }
  EXPECT_EQ(moving, 30);
}

TEST(AwbFrame, ErrorFrameAndState) {
  // No initAWB call: the frame must be refused with E_AWB_STATE_ERROR and leave the output gain at
  // zero.
  auto a = std::make_unique<AwbAlgo>(1);
  Scene s;
  s.Fill(1.0, 1.0);
  AWB_INPUT_T in = s.Input();
  AWB_OUTPUT_T out{};
  EXPECT_EQ(a->handleAWB(in, out), E_AWB_STATE_ERROR);
  EXPECT_EQ(out.rPreviewAWBGain.i4R, 0);
  a = MakeAlgo();
  in.pAwbStatBuf = nullptr;
  camtest::LogCapture log;
  // A null statistics buffer is reported with this exact log line and leaves the state at 2 until
  // the next good frame sets 3.
  EXPECT_EQ(a->handleAWB(in, out), E_AWB_NULL_POINTER);
  EXPECT_TRUE(log.Contains("[handleAWB()] Err:   663:, E_AWB_NULL_POINTER", 'E', "AAA"));
  EXPECT_EQ(a->getAwbState(), 2);
  in = s.Input();
  EXPECT_EQ(a->handleAWB(in, out), 0);
  EXPECT_EQ(a->getAwbState(), 3);
  // An input state outside 0..3 is taken as preview.
  in = s.Input(100, 7);
  log.Clear();
  // State 7 still yields success, but an error line is logged.
  EXPECT_EQ(a->handleAWB(in, out), 0);
  EXPECT_TRUE(log.Contains("[handleAWB()] Err:", 'E', "AAA"));
}

// A frame the converter refuses is reported and changes no gain: the next
// estimation must not run on the blocks of the frame before.
TEST(AwbFrame, RefusedStatisticsKeepTheGains) {
  auto a = MakeAlgo();
  Scene grey, warm;
  grey.Fill(1.0, 1.0);
  warm.Fill(1.6, 0.5);
  AWB_OUTPUT_T out{};
  AWB_INPUT_T in = grey.Input(100, 0, 0);
  ASSERT_EQ(a->handleAWB(in, out), 0);
  const AWB_OUTPUT_T before = out;
  const AWB_GAIN_T target = a->m_rTargetGain;
  struct Refusal {
    int lineSize;
    int numX;
  };
  // One byte short of the 20 bytes per block of a Scene line, a negative line size, and zero
  // blocks per row; each must be refused.
  for (const Refusal r : {Refusal{awbtest::kNumX * 20 - 1, awbtest::kNumX}, Refusal{-1, awbtest::kNumX},
                          Refusal{awbtest::kNumX * 20, 0}}) {
    AWB_STAT_CONFIG_T cfg = awbtest::MakeConfig();
    cfg.i4NumX = r.numX;
    a->setAWBStatConfig(cfg, 1920, 1080);
    in = warm.Input(100, 0, 0);
    in.i4StatLineSize = r.lineSize;
    camtest::LogCapture log;
    EXPECT_EQ(a->handleAWB(in, out), E_AWB_PARAMETER_ERROR) << r.lineSize;
    EXPECT_TRUE(log.Contains("statistics refused", 'E', "AAA"));
    // A refused frame must leave every output byte as the grey frame wrote it and the target gain
    // unchanged.
    EXPECT_EQ(0, memcmp(&out, &before, sizeof(out))) << r.lineSize;
    EXPECT_EQ(a->m_rTargetGain.i4R, target.i4R);
    EXPECT_EQ(a->m_rTargetGain.i4B, target.i4B);
    EXPECT_EQ(a->getAwbState(), 2);
  }
  // A sound frame afterwards is estimated from its own blocks.
  a->setAWBStatConfig(awbtest::MakeConfig(), 1920, 1080);
  in = warm.Input(100, 0, 0);
  ASSERT_EQ(a->handleAWB(in, out), 0);
  EXPECT_EQ(a->getAwbState(), 3);
  // The warm scene (R/G 1.6) needs less red than grey, so a red gain below the grey frame's shows
  // the new blocks were used.
  EXPECT_LT(out.rPreviewAWBGainNoPreGain.i4R, before.rPreviewAWBGainNoPreGain.i4R);
}

// Found by the object fuzzer: blocks per row x block rows of the
// initialisation input (537,541,424 x 88) overflowed before the conversion.
TEST(AwbFrame, HugeInitialisationGridDoesNotOverflow) {
  auto init = MakeInit();
  // 537,541,424 x 88 is about 4.7e10, beyond the 32-bit integer range, while the statistics
  // configuration keeps the 120 x 90 grid.
  init->i4InitWords[0] = 537541424;
  init->i4InitWords[1] = 88;
  auto a = MakeAlgo(init.get());
  Scene s;
  s.Fill(1.0, 1.0);
  AWB_OUTPUT_T out{};
  AWB_INPUT_T in = s.Input();
  EXPECT_EQ(a->handleAWB(in, out), 0);
  EXPECT_GE(out.rPreviewAWBGain.i4R, 1);
}

TEST(AwbFrame, CaptureAndStrobeOutputWords) {
  auto a = MakeAlgo();
  Scene s;
  s.Fill(kDayR, kDayB);
  AWB_OUTPUT_T out{};
  // State 3 is a capture frame: only the capture words are written and the preview words stay
  // zero.
  AWB_INPUT_T in = s.Input(120, 3, 0);
  ASSERT_EQ(a->handleAWB(in, out), 0);
  EXPECT_NE(out.rCaptureAWBGain.i4R, 0);
  EXPECT_NE(out.rCaptureFullWBGain.i4R, 0);
  EXPECT_EQ(out.rPreviewAWBGain.i4R, 0);
  EXPECT_EQ(out.rPreviewAWBGainNoPreGain.i4R, 0);
  EXPECT_EQ(a->m_i4CapLV, 120);
  // Preview LV is expected at 80 although no preview frame has run on this object.
  EXPECT_EQ(a->m_i4PvLV, 80);
  const int cct = out.i4CCT;
  EXPECT_NE(cct, 0);

  // Preview with the strobe: the strobe words.
  AWB_OUTPUT_T o2{};
  in = s.Input(60, 0, 0, 1);
  ASSERT_EQ(a->handleAWB(in, o2), 0);
  EXPECT_NE(o2.rPreviewStrobeAWBGain.i4R, 0);
  EXPECT_NE(o2.rPreviewStrobeAWBGainNoPreGain.i4R, 0);
  EXPECT_EQ(o2.rPreviewAWBGain.i4R, 0);
  EXPECT_EQ(a->m_i4PvLV, 60);
  // Capture with the strobe: colour-temperature words keep their values.
  s.Fill(kTungR, kTungB);
  // Sentinel values that a capture frame with the strobe must not overwrite; only i4CCT2 receives
  // the object's colour temperature.
  out.i4CCT = 1234;
  out.i4FIdx = 55;
  in = s.Input(100, 3, 0, 1);
  ASSERT_EQ(a->handleAWB(in, out), 0);
  EXPECT_EQ(out.i4CCT, 1234);
  EXPECT_EQ(out.i4FIdx, 55);
  EXPECT_EQ(out.i4CCT2, a->m_i4CCT);
}

TEST(AwbFrame, MultiFrameUpdate) {
  // With this property the object starts in multi-frame update, so one frame is split over two
  // calls.
  camtest::ScopedProperty multi("debug.awb.multiFrmUpdate.enable", "1");
  auto a = MakeAlgo();
  EXPECT_EQ(a->m_bSingleFrameUpdate, 0);
  Scene s;
  s.Fill(kDayR, kDayB);
  AWB_OUTPUT_T out{};
  AWB_INPUT_T in = s.Input(100, 0, 1);
  ASSERT_EQ(a->handleAWB(in, out), 0);
  EXPECT_EQ(a->m_i4CoreState, 1);
  EXPECT_EQ(a->getAwbState(), 2);
  // The input is passed by reference and the object rewrites its speed mode to 0.
  EXPECT_EQ(in.eAWBSpeedMode, 0);
  EXPECT_NE(out.rPreviewAWBGain.i4R, 0);
  in = s.Input(100, 0, 1);
  ASSERT_EQ(a->handleAWB(in, out), 0);
  // The second call finishes the update: core state back to 0 and the AWB state reaches 3.
  EXPECT_EQ(a->m_i4CoreState, 0);
  EXPECT_EQ(a->getAwbState(), 3);
  EXPECT_EQ(in.eAWBSpeedMode, 0);
}

TEST(AwbFrame, RwbPathFollowsTheProperty) {
  auto init = MakeInit();
  awbtest::Put(*init, awb_tuning::kRWBSensorEnable, 1);
  for (int i = 0; i < 3; ++i) {
    // With 4-byte words in a 3 x 3 matrix, stride 16 bytes steps along the diagonal, so both
    // matrices become 1024 on the diagonal and zero elsewhere.
    awbtest::Put(*init, awb_tuning::kStatConvMatrix + 16 * i, 1024);
    awbtest::Put(*init, awb_tuning::kGainConvMatrix + 16 * i, 1024);
  }
  auto a = MakeAlgo(init.get());
  Scene s;
  s.Fill(kDayR, kDayB);
  AWB_OUTPUT_T out{};
  AWB_INPUT_T in = s.Input(100, 0, 0);
  ASSERT_EQ(a->handleAWB(in, out), 0);
  EXPECT_EQ(a->m_bRWBSensor, 1);
  EXPECT_NE(a->m_rRWBGainRec[0].i4R, 0);
  // From the next frame on the property turns the RWB path off and clears its gain record.
  camtest::ScopedProperty off("debug.awb.rwb", "2");
  in = s.Input(100, 0, 0);
  ASSERT_EQ(a->handleAWB(in, out), 0);
  EXPECT_EQ(a->m_bRWBSensor, 0);
  EXPECT_EQ(a->m_rRWBGainRec[0].i4R, 0);
}

TEST(AwbFrame, CustomerInformation) {
  auto a = MakeAlgo();
  Scene s;
  s.Fill(kDayR, kDayB);
  // Rows 0..8 of 90 get flag byte 0xFE instead of 0xF0 plus the vote index: 9 / 90 = 10 %, the
  // error rate expected below.
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < kNumX; ++x) s.SetFlags(x, y, 0xFE);
  AWB_OUTPUT_T out{};
  AWB_INPUT_T in = s.Input(100, 0, 0);
  ASSERT_EQ(a->handleAWB(in, out), 0);
  AWB_CUST_INFO_FRAME_T fr{};
  EXPECT_EQ(a->getAWBFrameInfo(fr), 0);
  EXPECT_EQ(fr.i4ErrorRate, 10);
  EXPECT_NEAR(fr.rGain.i4R, 512 / kDayR, 6);
  AWB_CUST_INFO_T ci{};
  EXPECT_EQ(a->getAWBInfo(ci), 0);
  // 24 x 18 matches the 120 x 90 blocks grouped five by five.
  EXPECT_EQ(ci.i4ParentBlkNum, 24 * 18);
  EXPECT_EQ(ci.i4LightParentBlkNum[5], a->core().m_rLightStat.i4LightParentBlkNum[5]);
  EXPECT_GT(ci.i4AvgG[5], 0);
  // Light 1 (Tungsten) gets no blocks in a daylight scene, so its average is 0 and its statistic
  // gain falls back to 512.
  EXPECT_EQ(ci.i4AvgG[1], 0);
  EXPECT_EQ(ci.rStatGain[1].i4R, 512);  // no blocks: zero channels
  AWB_CUST_INFO_OUT_T co{};
  EXPECT_EQ(a->getAWBOutInfo(co), 0);
  EXPECT_EQ(co.rOutputGain.i4R, out.rOutputGain.i4R);
  EXPECT_EQ(co.rTargetGain.i4B, out.rTargetGain.i4B);
  AWB_ASD_INFO_T asd{};
  a->getASDInfo(asd);
  // The ASD red gain is on a 128 scale, the output gain on 512, hence the shift by 2.
  EXPECT_EQ(asd.i4AWBRgain_X128, out.rOutputGain.i4R >> 2);
}

// One face report with the given edges and a fixed size of 77.
AWB_FD_INFO_T OneFace(int l, int t, int r, int b) {
  AWB_FD_INFO_T fd{};
  fd.i4FaceNum = 1;
  fd.face[0].i4Left = l;
  fd.face[0].i4Top = t;
  fd.face[0].i4Right = r;
  fd.face[0].i4Bottom = b;
  fd.face[0].i4Size = 77;
  return fd;
}

TEST(AwbFaceWindows, Mapping) {
  auto a = MakeAlgo();
  // The full -1000..1000 span maps to columns 0..119 and rows 0..89, and the face size counts
  // edges inclusively: 2001 x 2001.
  AWB_FD_INFO_T fd = OneFace(-1000, -1000, 1000, 1000);
  ASSERT_EQ(a->setAWBFDArea(&fd), 0);
  const AWB_FACE_WINDOW_T& w = a->core().m_rFaceIn.m_rFaceWin[0];
  EXPECT_EQ(w.i4Left, 0);
  EXPECT_EQ(w.i4Right, 119);
  EXPECT_EQ(w.i4Low, 0);
  EXPECT_EQ(w.i4Hi, 89);
  EXPECT_EQ(w.i4Size, 77);
  EXPECT_EQ(a->core().m_rFaceIn.m_i4FaceSize[0], 2001 * 2001);
  // Out-of-range coordinates are bounded before any arithmetic.
  fd = OneFace(-2000000000, -5000, 2000000000, 7000);
  ASSERT_EQ(a->setAWBFDArea(&fd), 0);
  EXPECT_EQ(w.i4Left, 0);
  EXPECT_EQ(w.i4Right, 119);
  EXPECT_EQ(a->core().m_rFaceIn.m_i4FaceSize[0], 2001 * 2001);
  // 999..1000 maps both edges to column 120: removed by the window routine.
  fd = OneFace(999, 0, 1000, 100);
  ASSERT_EQ(a->setAWBFDArea(&fd), 0);
  EXPECT_EQ(w.i4Left, 120);
  EXPECT_EQ(w.i4Right, 120);
  a->getFDAWBWindowInfo();
  EXPECT_EQ(a->core().m_rFaceIn.m_i4FaceNum, 0);
  EXPECT_EQ(a->core().m_rFaceIn.m_i4FaceDetect, 0);
  // Window ratio 200 doubles a 10-wide window around its centre.
  auto init = MakeInit();
  awbtest::Put(*init, awb_tuning::kFaceWinRatio, 200);
  a = MakeAlgo(init.get());
  fd = OneFace(-500, -500, -300, -300);  // columns 30..41 -> 30..41, rows 22..31
  ASSERT_EQ(a->setAWBFDArea(&fd), 0);
  a->getFDAWBWindowInfo();
  const AWB_FACE_WINDOW_T& sw = a->core().m_rFaceIn.m_rFaceWinScale[0];
  const AWB_FACE_WINDOW_T& ow = a->core().m_rFaceIn.m_rFaceWin[0];
  const int width = ow.i4Right - ow.i4Left;
  // For the 30..41 window width is 11, so d = 2200 / 100 + 1 - 11 = 12 and each side grows by 6.
  const int d = (200 * width) / 100 + 1 - width;
  EXPECT_EQ(sw.i4Left, ow.i4Left - d / 2);
  EXPECT_EQ(sw.i4Right, ow.i4Right + d / 2);
  EXPECT_EQ(a->core().m_rFaceIn.m_i4FaceDetect, 1);
  EXPECT_EQ(a->core().m_i4FaceAstFaceDetect, 1);
  // A null report is refused.
  EXPECT_EQ(a->setAWBFDArea(nullptr), E_AWB_NULL_POINTER);
  // More than nine faces: the frame has no face.
  fd.i4FaceNum = 12;
  ASSERT_EQ(a->setAWBFDArea(&fd), 0);
  a->getFDAWBWindowInfo();
  EXPECT_EQ(a->core().m_rFaceIn.m_i4FaceNum, 0);
  EXPECT_EQ(a->core().m_rFaceIn.m_i4FaceDetect, 0);
}

TEST(AwbFaceWindows, FaceFrameLeavesFaceBlocksOut) {
  auto init = MakeInit();
  // Avoid-face on: blocks inside the face window are taken out of the light statistics.
  awbtest::Put(*init, awb_tuning::kAvoidFaceEnable, 1);
  awbtest::Put(*init, awb_tuning::kFaceRGBHighThr, 255);
  auto a = MakeAlgo(init.get());
  Scene s;
  s.Fill(kDayR, kDayB);
  // A skin-coloured face in columns 30..59, rows 20..49 (Daylight-voted).
  AWB_FD_INFO_T fd = OneFace(-500, -556, 0, 111);
  ASSERT_EQ(a->setAWBFDArea(&fd), 0);
  AWB_OUTPUT_T out{};
  AWB_INPUT_T in = s.Input(100, 0, 0);
  ASSERT_EQ(a->handleAWB(in, out), 0);
  const AwbFaceInputGroup& f = a->core().m_rFaceIn;
  const AWB_FACE_WINDOW_T& w = f.m_rFaceWinScale[0];
  const int blocks = (w.i4Right - w.i4Left + 1) * (w.i4Hi - w.i4Low + 1);
  // Every block of the scaled window counts as a face child block and as a face neutral block.
  EXPECT_EQ(f.m_i4ChildBlkNum, blocks);
  EXPECT_EQ(a->core().m_rFaceAwb.m_i4FaceNeutralBlkNum, blocks);
  // Those blocks are missing from the light statistics: every other block
  // is Daylight.
  const AWB_LIGHT_STAT_T& st = a->core().m_rLightStat;
  // Daylight may hold at most the blocks outside the face window.
  EXPECT_LT(st.i4LightWeightedBlkNum[5], kNumX * kNumY - blocks + 1);
  EXPECT_EQ(a->core().m_rFaceIn.m_i4FaceDetect, 1);
}

TEST(AwbFaceFrame, FaceCompensationAndAssistInTheFrame) {
  auto init = MakeInit();
  awbtest::PutFaceTuning(*init);
  // Two objects with the same face tuning; only the first gets the face report, so the difference
  // of their targets comes from face compensation.
  auto withFace = MakeAlgo(init.get());
  auto noFace = MakeAlgo(init.get());
  Scene s;
  s.Fill(kDayR, kDayB);
  for (int y = 20; y < 50; ++y)
    for (int x = 30; x < 60; ++x) s.Set(x, y, 2400, 1500, 1100);  // skin patch
  AWB_FD_INFO_T fd = OneFace(-500, -556, 0, 111);
  ASSERT_EQ(withFace->setAWBFDArea(&fd), 0);
  AWB_OUTPUT_T o1{}, o2{};
  AWB_INPUT_T in = s.Input(100, 0, 0);
  ASSERT_EQ(withFace->handleAWB(in, o1), 0);
  in = s.Input(100, 0, 0);
  ASSERT_EQ(noFace->handleAWB(in, o2), 0);
  const AwbAlgoIp& c = withFace->core();
  EXPECT_EQ(c.m_rFaceIn.m_i4FaceDetect, 1);
  EXPECT_GT(c.m_rFaceIn.m_i4AvgFaceG, 0);
  EXPECT_EQ(c.m_rFaceAwb.m_i4FaceP, 100);
  EXPECT_EQ(c.m_rFaceAwb.h.m_i4FaceGoneWeight, 100);
  EXPECT_NE(o1.rTargetGain.i4R, o2.rTargetGain.i4R);
  // The first face frame runs face assist in its delay: no face share.
  for (int l = 0; l < 8; ++l) EXPECT_EQ(o1.rLightProb.i4PFace[l], 0) << l;
  // Bit 2 of the face-assist status is expected set after the first face frame.
  EXPECT_EQ(c.m_rFaceAst.m_i4FaceAstStableStatus & 2, 2);
}

TEST(AwbFaceFrame, SaveCoreInfoWritesNothing) {
  camtest::ScopedStorageRoot root;
  auto a = MakeAlgo();
  const std::string target = root.Root() + "/core_info.bin";
  // Success is returned, but no file appears under the temporary storage root.
  EXPECT_EQ(a->SaveAwbCoreInfo(target.c_str()), 0);
  EXPECT_FALSE(std::ifstream(target).good());
}

TEST(AwbFlash, ResultGain) {
  auto a = MakeAlgo();
  FLASH_AWB_CAL_GAIN_INPUT_T in{};
  for (auto& g : in.rPreferenceGain) g = AWB_GAIN_T{512, 512, 512};
  in.rPreviewFlashGain = AWB_GAIN_T{400, 512, 700};
  in.rPureFlashGain = AWB_GAIN_T{600, 512, 500};
  FLASH_AWB_OUTPUT_T out{};
  struct Case {
    int weight;
    AWB_GAIN_T expect;
  } cases[] = {{0, {400, 512, 700}}, {100, {600, 512, 500}}, {50, {500, 512, 600}}};
  for (const Case& c : cases) {
    in.i4PureFlashWeighting = c.weight;
    a->Flash_Awb_calResultGain(in, out);
    EXPECT_EQ(out.rResultGain.i4R, c.expect.i4R) << c.weight;
    EXPECT_EQ(out.rResultGain.i4G, c.expect.i4G) << c.weight;
    EXPECT_EQ(out.rResultGain.i4B, c.expect.i4B) << c.weight;
  }
  // LV 5: preference halfway between the first two triples.
  in.rPreferenceGain[0] = AWB_GAIN_T{512, 512, 512};
  in.rPreferenceGain[1] = AWB_GAIN_T{1024, 512, 256};
  in.i4PureFlashWeighting = 100;
  // LV 5 falls halfway between preference entries 0 and 1, giving {768, 512, 384}; scaled by the
  // pure flash gain, R = 768 * 600 / 512 = 900 and B = 384 * 500 / 512 = 375.
  a->core().m_i4SceneLV = 5;
  a->Flash_Awb_calResultGain(in, out);
  EXPECT_EQ(out.rResultGain.i4R, 768 * 600 / 512);
  EXPECT_EQ(out.rResultGain.i4B, 384 * 500 / 512);
  // Entry 18 is the last of the 19 preference entries: R = 256 * 600 / 512 = 300.
  a->core().m_i4SceneLV = 400;  // beyond the table: the last triple
  in.rPreferenceGain[18] = AWB_GAIN_T{256, 512, 256};
  a->Flash_Awb_calResultGain(in, out);
  EXPECT_EQ(out.rResultGain.i4R, 300);
  AWB_DEBUG_INFO_T info;
  AWB_DEBUG_DATA_T data;
  a->getDebugInfo(info, data);
  // The debug tags after the flash call hold fixed field IDs and this call's values: tag 1406
  // matches the weighting 100 and tag 1407 the result red 300.
  EXPECT_EQ(info.Tag[1395].u4FieldID, 0x3000573u);
  EXPECT_EQ(info.Tag[1395].u4FieldValue, 7521001u);
  EXPECT_EQ(info.Tag[1396].u4FieldValue, 301u);
  EXPECT_EQ(info.Tag[1406].u4FieldValue, 100u);
  EXPECT_EQ(info.Tag[1407].u4FieldValue, 300u);
  EXPECT_EQ(info.Tag[1409].u4FieldID, 0x3000581u);
}

}  // namespace

namespace {

TEST(AwbFrame, MultiCalibrationConversionInAutoMode) {
  auto init = MakeInit();
  // Three calibration sets; only the M set's unit gain differs from its golden gain, doubling red.
  init->i4GainSetNum = 3;
  // Unit and golden gains: H equal; M (Fluorescent, CWF) unit twice as red.
  awbtest::PutGain(*init, awb_tuning::kUnitGainH, 512, 512, 512);
  awbtest::PutGain(*init, awb_tuning::kGoldenGainH, 512, 512, 512);
  awbtest::PutGain(*init, awb_tuning::kUnitGainM, 1024, 512, 512);
  awbtest::PutGain(*init, awb_tuning::kGoldenGainM, 512, 512, 512);
  awbtest::PutGain(*init, awb_tuning::kUnitGainL, 512, 512, 512);
  awbtest::PutGain(*init, awb_tuning::kGoldenGainL, 512, 512, 512);
  auto a = MakeAlgo(init.get());
  ASSERT_EQ(a->core().PreGain1M.i4R, 1024);
  Scene s;
  // CWF-voted blocks: R/G = B/G = 0.8 -> X = 0, Y = 256 log2(0.64) = -165.
  for (int y = 0; y < awbtest::kNumY; ++y)
    for (int x = 0; x < awbtest::kNumX; ++x) s.Set(x, y, 800, 1000, 800);
  AWB_OUTPUT_T out{};
  AWB_INPUT_T in = s.Input(100, 0, 0);
  ASSERT_EQ(a->handleAWB(in, out), 0);
  // Calibrated by PreGain1M / PreGain1: red doubled.
  EXPECT_EQ(a->core().m_u1ConvStat[0], (1600 + 8) >> 4);
  {
    // With calibration disabled the same blocks give (800 + 8) >> 4 = 50.
    camtest::ScopedProperty off("debug.awb_CalIllum.disable", "1");
    in = s.Input(100, 0, 0);
    ASSERT_EQ(a->handleAWB(in, out), 0);
    EXPECT_EQ(a->core().m_u1ConvStat[0], (800 + 8) >> 4);
  }
}

}  // namespace

namespace {

// Grids, line sizes, switches and face reports drawn at random: every frame
// ends with a known status and gains inside their range, and the sanitizers
// see no access outside the buffers.
TEST(AwbFrame, RandomConfigurationsStayInBounds) {
  // Forty fixed seeds make every failing configuration reproducible from its seed.
  for (int seed = 0; seed < 40; ++seed) {
    std::mt19937 rng(seed);
    auto init = MakeInit();
    const int nx = 1 + static_cast<int>(rng() % 200), ny = 1 + static_cast<int>(rng() % 200);
    // In a quarter of the draws the initialisation grid differs from the statistics grid and may
    // be anything in 0..399, zero included.
    init->i4InitWords[0] = rng() % 4 == 0 ? static_cast<int>(rng() % 400) : nx;
    init->i4InitWords[1] = rng() % 4 == 0 ? static_cast<int>(rng() % 400) : ny;
    for (size_t off : {awb_tuning::kPBLightInterpEnable, awb_tuning::kExtStatEnable, awb_tuning::kPanelEnable,
                       awb_tuning::kAvoidFaceEnable, awb_tuning::kFaceAWBEnable, awb_tuning::kFaceAssistEnable}) {
      awbtest::Put(*init, off, static_cast<int>(rng() % 2));
    }
    awbtest::Put(*init, awb_tuning::kStatLimitMode, static_cast<int>(rng() % 3));
    AWB_STAT_CONFIG_T cfg = awbtest::MakeConfig();
    cfg.i4NumX = nx;
    cfg.i4NumY = ny;
    // Shifts from -5 to 34 include negative and oversized values.
    cfg.i4PixelCountShift = static_cast<int>(rng() % 40) - 5;
    auto a = std::make_unique<AwbAlgo>(1);
    a->setAWBStatConfig(cfg, 100, 100);
    AWB_OUTPUT_T out{};
    AWB_GAIN_T g1, g2, g3;
    ASSERT_EQ(a->initAWB(*init, out, g1, g2, g3), 0);
    // Lines carry 20 bytes per block plus 0..15 bytes of padding, and every byte is random.
    const int line = nx * 20 + static_cast<int>(rng() % 16);
    std::vector<uint8_t> buf(static_cast<size_t>(line) * ny);
    for (auto& b : buf) b = static_cast<uint8_t>(rng());
    AWB_FD_INFO_T fd{};
    // Up to 11 faces, more than the nine a frame accepts, with horizontal edges and sizes over the
    // full integer range.
    fd.i4FaceNum = static_cast<int>(rng() % 12);
    for (auto& f : fd.face) {
      f.i4Left = static_cast<int>(rng());
      f.i4Right = static_cast<int>(rng());
      f.i4Top = static_cast<int>(rng() % 2001) - 1000;
      f.i4Bottom = static_cast<int>(rng() % 2001) - 1000;
      f.i4Size = static_cast<int>(rng());
    }
    fd.i4PortraitInfoValid = 1;
    fd.fPortraitScore1 = 1e30f;
    ASSERT_EQ(a->setAWBFDArea(&fd), 0);
    for (int f = 0; f < 4; ++f) {
      AWB_INPUT_T in{};
      in.pAwbStatBuf = buf.data();
      in.i4StatLineSize = line;
      in.i4SceneLV = static_cast<int>(rng() % 300) - 50;
      // States -1..4 include values outside 0..3; the strobe fires on the third frame only.
      in.i4AWBState = static_cast<int>(rng() % 6) - 1;
      in.eAWBSpeedMode = f % 2;
      in.bIsStrobeFired = f == 2;
      const int r = a->handleAWB(in, out);
      // Unsupported mode is the only error status accepted for these inputs.
      ASSERT_TRUE(r == 0 || r == E_AWB_UNSUPPORT_MODE) << seed;
      for (const AWB_GAIN_T& g : {out.rOutputGain, out.rTargetGain}) {
        EXPECT_GE(g.i4R, 1) << seed;
        // 8191 is the gain maximum set by MakeInit.
        EXPECT_LE(g.i4R, 8191) << seed;
        EXPECT_GE(g.i4B, 1) << seed;
        EXPECT_LE(g.i4B, 8191) << seed;
      }
      // A buffer of 8 bytes per block of the statistics grid must be enough for the returned
      // statistics.
      std::vector<uint8_t> stat(static_cast<size_t>(nx) * ny * 8);
      EXPECT_EQ(a->getAWBStat(in, 1, 1, stat.data()), 0) << seed;
    }
  }
}

}  // namespace
