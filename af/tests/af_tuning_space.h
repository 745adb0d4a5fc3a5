// The tuning space of the autofocus loop: the words it reads with their
// ranges, a valid tuning to draw from, and the scenes and focus modes the
// tuning-space test and the frame fuzzer run it on.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "af_algo.h"
#include "af_test_input.h"

namespace aftune {

// A tuning word (or a run of words sharing one range) of AF_NVRAM_T that the
// loop reads, with the range it is normally tuned in. Every word is also
// drawn at the range's edges, just beyond them and at the int limits: the
// set-up accepts any value, clipping some words and taking others whole.
struct TuningWord {
  int32_t at;  // index of the first word in AF_NVRAM_T
  int32_t n;   // consecutive words with this range
  int32_t lo, hi;
};

#define NVW(f) static_cast<int32_t>(offsetof(AF_NVRAM_T, f) / sizeof(int32_t))

const TuningWord kWords[] = {
    // Focus table and search words.
    {NVW(sAF_Coef.i4Offset), 1, 0, 300},
    {NVW(sAF_Coef.sTABLE.i4NormalNum), 1, 0, 30},
    {NVW(sAF_Coef.sTABLE.i4InfIdx), 2, 0, 29},
    {NVW(sAF_Coef.sTABLE.i4Pos), 30, 0, 1023},
    {NVW(sAF_Coef.i4BaseRatioMain), 2, 0, 100},
    {NVW(sAF_Coef.i4AFC_FAIL_CNT), 1, 0, 10},
    {NVW(sAF_Coef.i4FAIL_POS), 1, -1, 1023},
    {NVW(sAF_Coef.i4SearchWord), 5, 0, 1023},
    // Statistics thresholds.
    {NVW(sAF_TH.i4ISONum), 1, 0, 8},
    {NVW(sAF_TH.i4ISO), 8, 50, 6400},
    {NVW(sAF_TH.i4GMR), 56, 0, 255},
    {NVW(sAF_TH.i4MinThFv1), 16, 0, 1000},
    {NVW(sAF_TH.i4MinTh), 16, 0, 1000},
    {NVW(i4StatGain), 1, 0, 16},
    {NVW(i4LV_THRES), 1, 0, 200},
    {NVW(i4InfPos), 1, 0, 1023},
    {NVW(i4FrameTime), 1, 1, 100},
    {NVW(i4BackJump0), 1, -50, 50},
    {NVW(i4BackJump), 4, 0, 300},
    {NVW(i4SmoothMovePct), 1, 0, 100},
    {NVW(i4PercentW), 2, 1, 100},
    {NVW(i4FvStableThr), 2, 0, 100},
    {NVW(i4StableWaitCnt), 2, 0, 30},
    {NVW(i4FD_NONE_CNT), 1, 0, 30},
    {NVW(i4LeftSearchEnable), 1, 0, 1},
    {NVW(i4LeftJumpStep), 1, 0, 10},
    {NVW(i4AfDoneDelay), 1, 0, 10},
    {NVW(i4PostureComp), 1, 0, 100000},
    {NVW(i4SceneMonitorLevel), 1, 0, 3},
    {NVW(i4SceneMon3), 17, 0, 1000},
    {NVW(i4SceneMonGyro), 17, 0, 1000},
    {NVW(i4SceneMonAcce), 17, 0, 1000},
    {NVW(i4FvExtractEnable), 1, 0, 1},
    {NVW(i4FvExtractThr), 1, 0, 100},
    {NVW(i4DampingCompEnable), 1, 0, 1},
    {NVW(i4DirSelectEnable), 1, 0, 1},
    {NVW(i4InfDir), 3, 0, 2},
    {NVW(i4RatioInf), 2, 0, 100},
    {NVW(i4StartBoundEnable), 1, 0, 1},
    {NVW(i4StartCamCAF), 2, 0, 1023},
    {NVW(i4FpsRemapTblEnable), 1, 0, 1},
    {NVW(i4FpsThres), 2, 0, 60},
    {NVW(i4TableClipPt), 2, 0, 30},
    {NVW(i4TableRemapPt), 2, 0, 100},
    {NVW(i4InClineEnable), 1, 0, 1},
    {NVW(i4StableWaitTimeout), 1, 0, 100},
    {NVW(i4FlatFVThr), 1, 0, 1000000},
    {NVW(i4FlatFVActiveIdx), 1, 0, 100},
    {NVW(i4SkySceneAngle), 1, 0, 90},
    {NVW(i4SkySceneLV), 2, 0, 200},
    {NVW(i4CAFWinFVextISO), 1, 0, 6400},
    {NVW(i4CAFWinFVextW), 2, 0, 100},
    {NVW(i4DynThWord), 5, 0, 80},
    // Scene detectors and lens move.
    {NVW(i4SceneDet[0]), 1, 0, 100000},
    {NVW(i4SceneDet[1]), 1, 0, 1000},
    {NVW(i4SceneDet[2]), 1, 0, 200},
    {NVW(i4SceneDet[3]), 1, 0, 10100},
    {NVW(i4SceneDet[4]), 2, 0, 30},
    {NVW(i4SceneDet[6]), 1, 0, 100},
    {NVW(i4SceneDet[7]), 2, 0, 30},
    // Focus-value change percentages, low and high: on both sides of 100,
    // where every fall (or rise) counts and an unchanged value none.
    {NVW(i4SceneDet[9]), 1, 0, 300},
    {NVW(i4SceneDet[10]), 1, 0, 200},
    {NVW(i4SceneDet[11]), 2, 0, 30},
    {NVW(i4SceneDet[13]), 1, 0, 100},
    {NVW(i4SceneDet[14]), 2, 0, 30},
    {NVW(i4SceneDet[31]), 1, 0, 1000},
    {NVW(i4SceneDet[32]), 2, 0, 30},
    {NVW(i4SceneDet[34]), 1, 0, 31000},
    {NVW(i4SceneDet[35]), 2, 0, 30},
    {NVW(i4SceneDet[37]), 1, 0, 1},
    {NVW(i4SceneDet[38]), 1, 0, 1},
    {NVW(i4SceneDet[39]), 1, 0, 20000},
    {NVW(i4SceneDet[43]), 1, 0, 99999999},
    {NVW(i4FirstStepDropPct), 2, 0, 100},
    {NVW(i4ExpDetSwitch), 1, 0, 1},
    // Point light.
    {NVW(i4PLTune[0]), 1, 0, 1},
    {NVW(i4PLTune[1]), 5, 0, 10000000},
    {NVW(i4PLTune[6]), 1, 40, 100},
    {NVW(i4PLTune[7]), 1, 0, 0xFFFFF},
    {NVW(i4PLTune[8]), 1, -250, 250},
    {NVW(i4PLTune[9]), 2, 100, 1000},
    {NVW(i4PLTune[11]), 7, 1, 100},
    {NVW(i4PLTune[18]), 1, 0, 1000},
    {NVW(i4PLTune[19]), 1, 0, 1},
    {NVW(i4PLTune[20]), 2, 0, 1600},
    {NVW(i4PLTune[22]), 2, 100, 2000},
    {NVW(i4PLTune[24]), 1, 0, 10},
    {NVW(i4PLTune[25]), 8, 0, 200},
    {NVW(i4PLTune[33]), 1, 0, 100},
    {NVW(i4PLTune[34]), 1, 0, 10000000},
    {NVW(i4PLTune[35]), 5, 0, 100},
    {NVW(i4PLTune[40]), 3, 1, 200200},
    {NVW(i4PLTune[43]), 1, 1, 2000000000},
    {NVW(i4PLTune[44]), 1, 1, 200200},
    {NVW(i4PLTune[45]), 1, 1, 2000000000},
    {NVW(i4PLTune[46]), 1, 1, 200200},
    {NVW(i4PLTune[47]), 1, 1, 100000000},
    {NVW(i4PLTune[48]), 1, 1, 200200},
    {NVW(i4PLTune[49]), 1, 1, 100000000},
    {NVW(i4PLTune[50]), 9, 0, 1024},
    {NVW(i4PLTune[59]), 1, 0, 999999999},
    {NVW(i4PLTune[60]), 3, 0, 500500500},
    // Hybrid block.
    {NVW(i4HybridParam[0]), 1, 0, 1},
    {NVW(i4HybridParam[1]), 4, 0, 100},
    {NVW(i4HybridParam[5]), 2, 0, 200},
    {NVW(i4HybridParam[7]), 2, 0, 100},
    {NVW(i4HybridParam[10]), 5, 0, 100},
    {NVW(i4HybridParam[15]), 2, 0, 200},
    {NVW(i4HybridParam[22]), 1, 0, 6400},
    {NVW(i4HybridParam[23]), 2, 0, 10},
    {NVW(i4HybridParam[25]), 3, 1, 1000},
    {NVW(i4HybridParam[28]), 1, 0, 6400},
    {NVW(i4HybridParam[29]), 2, 1, 10},  // middle and high confidence checks (0 reads as 4)
    {NVW(i4HybridParam[31]), 1, 0, 100},
    {NVW(i4HybridParam[32]), 1, 0, 10},
    {NVW(i4HybridParam[33]), 1, 0, 1023},
    {NVW(i4HybridParam[34]), 2, 0, 100},
    {NVW(i4HybridParam[36]), 3, 0, 999},
    {NVW(i4HybridParam[40]), 1, 0, 31},
    {NVW(i4HybridParam[41]), 6, 0, 30},
    {NVW(i4HybridParam[47]), 3, 0, 100},
    {NVW(i4HybridParam[51]), 1, 0, 10},
    {NVW(i4HybridParam[52]), 7, 0, 1000},
    {NVW(i4HybridParam[61]), 2, 0, 100},
    {NVW(i4HybridParam[63]), 2, 0, 1},
    {NVW(i4HybridParam[67]), 2, 0, 100},
    {NVW(i4HybridParam[70]), 8, 0, 200200200},
    {NVW(i4HybridParam[80]), 1, 0, 30},
    {NVW(i4HybridParam[81]), 1, 0, 100100},
    {NVW(i4HybridParam[84]), 1, 0, 6400},
    {NVW(i4HybridParam[85]), 2, 0, 200},
    {NVW(i4HybridParam[90]), 3, 0, 10},
    {NVW(i4HybridParam[93]), 3, 0, 6400},
    // Phase-detection source block.
    {NVW(i4PdParam[0]), 2, 0, 1},
    {NVW(i4PdParam[2]), 6, 0, 101},
    {NVW(i4PdParam[8]), 1, 0, 30},
    {NVW(i4PdParam[9]), 2, 0, 1},
    {NVW(i4PdParam[11]), 1, 1, 9},
    {NVW(i4PdParam[12]), 1, 0, 100},
    {NVW(i4PdParam[13]), 1, 1, 9},
    {NVW(i4PdParam[14]), 1, 0, 100},
    {NVW(i4PdParam[15]), 3, 0, 200},
    {NVW(i4PdParam[18]), 2, 0, 200200},
    {NVW(i4PdParam[20]), 1, 0, 100},
    {NVW(i4PdParam[21]), 1, 0, 1},
    {NVW(i4PdParam[22]), 4, 0, 100},
    {NVW(i4PdParam[26]), 2, 0, 100},
    {NVW(i4PdParam[28]), 1, 0, 1},
    {NVW(i4PdParam[29]), 2, 0, 200},
    {NVW(i4PdParam[31]), 1, 0, 3},
    {NVW(i4PdParam[34]), 1, 0, 100},
    {NVW(i4PdParam[35]), 3, 0, 100},
    {NVW(i4PdParam[38]), 4, 0, 100},
    {NVW(i4PdParam[42]), 1, 0, 100},
    {NVW(i4PdParam[44]), 1, 0, 15},
    {NVW(i4PdParam[45]), 1, 0, 200},
    {NVW(i4PdParam[46]), 5, 0, 5},
    {NVW(i4PdParam[51]), 3, 0, 200},
    {NVW(i4PdParam[54]), 3, 0, 100},
    {NVW(i4PdParam[59]), 2, 0, 100},
    {NVW(i4PdParam[61]), 1, 0, 100},
    // Laser and stereo source blocks.
    {NVW(i4LdParam[0]), 2, 0, 1},
    {NVW(i4LdParam[2]), 6, 0, 110},
    {NVW(i4LdParam[8]), 3, 0, 30},
    {NVW(i4LdParam[11]), 7, 0, 100},
    {NVW(i4LdParam[18]), 2, 0, 200},
    {NVW(i4LdParam[21]), 8, 0, 100},
    {NVW(i4LdParam[45]), 1, 0, 200},
    {NVW(i4LdParam[63]), 1, 0, 1000000},
    {NVW(i4SdParam[0]), 2, 0, 1},
    {NVW(i4SdParam[2]), 6, 0, 110},
    {NVW(i4SdParam[8]), 3, 0, 30},
    {NVW(i4SdParam[11]), 7, 0, 100},
    {NVW(i4SdParam[18]), 2, 0, 200},
    {NVW(i4SdParam[21]), 6, 0, 100},
    {NVW(i4SdParam[45]), 1, 0, 200},
    // Face block.
    {NVW(i4FdafParam[0]), 1, 0, 3},
    {NVW(i4FdafParam[1]), 1, 0, 9992},
    {NVW(i4FdafParam[2]), 4, 0, 1000},
    {NVW(i4FdafParam[6]), 1, 0, 3},
    {NVW(i4FdafParam[7]), 1, 0, 9999999},
    {NVW(i4FdafParam[8]), 3, 0, 99999999},
    {NVW(i4FdafParam[11]), 9, 0, 1000},
    {NVW(i4FdafParam[31]), 9, 0, 1000},
    {NVW(i4FdafParam[41]), 4, 0, 300900},
    {NVW(i4FdafParam[51]), 12, -256, 256},
    // Multi-zone block.
    {NVW(i4MZParam[0]), 2, 0, 100},
    {NVW(i4MZParam[AF_MZ_WORD_TUNE]), 24, 0, 200},
    {NVW(i4MZParam[AF_MZ_WORD_0]), 2, 0, 100},
    {NVW(i4MZParam[AF_MZ_WORD_TOL_LOW]), 2, 0, 200},
    {NVW(i4MZParam[AF_MZ_WORD_DEBUG]), 1, 0, 100},
    {NVW(i4MZParam[AF_MZ_WORD_SATURATION]), 1, 0, 255},
    {NVW(i4MZParam[AF_MZ_WORD_START_OFFSET]), 1, -10, 10},
    {NVW(i4MZParam[AF_MZ_WORD_2]), 1, 0, 29},
    {NVW(i4MZParam[AF_MZ_WORD_3]), 1, 0, 1},
    // Thermal, zoom effect, two cameras.
    {NVW(i4ThermalCtrl), 1, 0, 3},
    {NVW(i4ThermalSlope), 1, 10000, 150000},
    {NVW(i4ThermalIntercept), 1, -200, 200},
    {NVW(i4ThermalTempLow), 2, 0, 100},
    {NVW(i4ThermalGain), 1, 0, 100},
    {NVW(i4ThermalOffsetUpper), 1, 0, 300},
    {NVW(i4ThermalOffsetLower), 1, -300, 0},
    {NVW(i4ThermalTempMin), 1, 0, 50},
    {NVW(i4ZEEnable), 2, 0, 1},
    {NVW(i4ZEScale), 3, 0, 10000},
    {NVW(i4ZEScaleNum), 1, 0, 10000},
    {NVW(i4SyncWord), 1, 0, 3},
    {NVW(i4FollowStartShift), 1, -10, 10},
    {NVW(i4FollowStepNum), 1, 0, 50},
    {NVW(i4FollowStepSize), 1, 0, 512},
    {NVW(i4MonitorFaceSwitch), 1, 0, 1},
};

#undef NVW

inline int32_t WordCount() {
  int32_t n = 0;
  for (const TuningWord& w : kWords) n += w.n;
  return n;
}

// The tests' tuning (af_search_test.cpp) with the scene monitor on, and the
// phase-detection source on with the built-in values of its block and of the
// hybrid block written out (tuned flag 1), so that drawn words are read.
inline AF_NVRAM_T ValidTuning() {
  AF_NVRAM_T nv;
  memset(&nv, 0, sizeof(nv));
  aftest::ContrastSearchWords(nv);
  aftest::SceneMonitorWords(nv);
  int32_t* pd = nv.i4PdParam;
  const int32_t pdWords[][2] = {{0, 1},    {1, 1},   {2, 50},   {3, 101},  {4, 50},  {5, 101}, {6, 50},
                                {7, 70},   {8, 5},   {11, 1},   {12, 65},  {13, 1},  {14, 65}, {15, 100},
                                {16, 100}, {17, 65}, {18, 150}, {19, 150}, {22, 10}, {23, 90}, {24, 10},
                                {25, 90},  {26, 70}, {32, 200}, {33, 200}, {34, 1}};
  for (const auto& w : pdWords) pd[w[0]] = w[1];
  int32_t* hb = nv.i4HybridParam;
  const int32_t hbWords[][2] = {{0, 1},   {1, 12},  {2, 16},  {3, 3},   {4, 3},   {11, 70}, {12, 50},
                                {13, 90}, {14, 80}, {15, 100}, {16, 105}, {20, 20}, {21, 15}, {23, 2},
                                {24, 2},  {25, 5},  {26, 20}, {27, 12}, {33, 75}, {36, 321}, {37, 321},
                                {38, 123}, {40, 31}, {41, 4}, {42, 4},  {43, 4},  {44, 4},  {45, 4},
                                {46, 2}};
  for (const auto& w : hbWords) hb[w[0]] = w[1];
  return nv;
}

constexpr int kCols = 12;
constexpr int kRows = 12;

// A subject whose focus peaks at one lens position, moving between two.
struct Scene {
  const char* name;
  int32_t peak0, peak1;  // lens position of the subject's peak before and after the move
  int32_t from, to;      // frames over which it moves (from == to: still)
  int32_t bright0, bright1;
  int32_t lv, iso;
  uint32_t sat;  // saturated count of the bright blocks (point lights)
};

const Scene kScenes[] = {
    {"still", 437, 437, 0, 0, 1280, 1280, 100, 100, 0},
    {"moves", 437, 700, 100, 101, 1280, 2200, 100, 100, 0},
    {"drifts", 300, 560, 60, 150, 1280, 1280, 100, 100, 0},
    {"night lights", 520, 520, 0, 0, 200, 200, 10, 3200, 40},
};

// A focus mode with the drivers it runs: contrast, multi-zone or hybrid.
struct Road {
  const char* name;
  LIBSOL_AF_MODE_T mode;
  int32_t multiZone;
  uint16_t pdConf;  // 0: no phase detection offered
};

const Road kRoads[] = {
    {"touch", LIB3A_AF_MODE_AFS, 0, 0},
    {"continuous", LIB3A_AF_MODE_AFC, 0, 0},
    {"video", LIB3A_AF_MODE_AFC_VIDEO, 0, 0},
    {"multi-zone", LIB3A_AF_MODE_AFC, 1, 0},
    {"multi-zone video", LIB3A_AF_MODE_AFC_VIDEO, 1, 0},
    {"hybrid touch", LIB3A_AF_MODE_AFS, 0, 60},
    {"hybrid continuous", LIB3A_AF_MODE_AFC, 0, 100},
    {"hybrid continuous, middle confidence", LIB3A_AF_MODE_AFC, 0, 60},
    {"hybrid video", LIB3A_AF_MODE_AFC_VIDEO, 0, 80},
};
constexpr int kRoadCount = sizeof(kRoads) / sizeof(kRoads[0]);
constexpr int kSceneCount = sizeof(kScenes) / sizeof(kScenes[0]);

inline int32_t PeakAt(const Scene& s, int f) {
  if (f < s.from || s.to <= s.from) return s.peak0;
  if (f >= s.to) return s.peak1;
  return s.peak0 + (s.peak1 - s.peak0) * (f - s.from) / (s.to - s.from);
}

// Statistics of frame f with the lens at pos.
inline void FillFrame(const Scene& s, int f, int32_t pos, std::vector<AF_BLOCK_STAT_T>& st, AF_INPUT_T& in) {
  const int64_t peak = PeakAt(s, f);
  const bool moved = s.to > s.from && f >= s.from;
  const int32_t bright = s.to > s.from && f >= s.to ? s.bright1 : s.bright0;
  for (int y = 0; y < kRows; ++y) {
    for (int x = 0; x < kCols; ++x) {
      AF_BLOCK_STAT_T& b = st[static_cast<size_t>(y * kCols + x)];
      const bool subject = x >= 3 && x < 9 && y >= 3 && y < 9;
      const int64_t d = pos - peak;
      const int64_t v = (subject ? 200000 : 120000) - d * d;
      const uint32_t fv = static_cast<uint32_t>(v > 1000 ? v : 1000);
      const int pattern = (x * 7 + y * 13 + (moved ? 5 : 0)) % 11;
      const uint32_t g = static_cast<uint32_t>(bright * (90 + pattern * 2) / 100);
      b.u4Fv0 = fv / 8;
      b.u4Fv1 = fv;
      b.u4Fv2 = fv;
      b.u4GSum = g;
      b.u4FvW = fv / 2;
      b.u2Aux0 = static_cast<uint16_t>(fv / 64);
      b.u2Aux1 = static_cast<uint16_t>(g / 16);
      b.u4RSum = g * 4 / 5;
      b.u4BSum = g * 11 / 10;
      b.u4SCnt = pattern == 3 ? s.sat : 0;
    }
  }
  in.pStat = st.data();
  in.i4LV = s.lv;
  in.i4ISO = s.iso;
  in.i4CurBV = s.lv * 10;
  in.i4IsAEStable = s.to > s.from && f >= s.to && f < s.to + 4 ? 0 : 1;
}

// The subject's peak as phase detection reports it, in a touch window and
// the centre window.
inline void OfferPd(AF_INPUT_T& in, int32_t target, uint16_t conf) {
  in.i4HybridMode = 2;
  in.i4PdValid = 1;
  in.i4PdUpdate = 1;
  in.i4PdWinNum = 2;
  in.sPdWin[0] = AFPD_BLOCK_T{};
  in.sPdWin[0].i4Type = 1;
  in.sPdWin[0].u2Target = static_cast<uint16_t>(target);
  in.sPdWin[0].u2Conf = conf;
  in.sPdWin[1] = in.sPdWin[0];
  in.sPdWin[1].i4Type = 4;
}

// The caller's input of the first frame: a 4000 x 3000 image of 12 x 12
// statistics blocks, the whole lens range, the focus area in the middle.
inline void BaseInput(AF_INPUT_T& in, const Road& r) {
  in = aftest::CentreAreaInput(300, kCols, kRows, kCols, 333, 250);
  in.i4MultiZoneEnable = r.multiZone;
}

}  // namespace aftune
