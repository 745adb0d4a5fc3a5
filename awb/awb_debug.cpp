// White-balance debug record, its dump file and the unit-test files of the
// driver.
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "awb_algo_obj.h"
#include "qvn_property.h"

namespace {
// Dump-file number shared by every white-balance object.
int g_debugDumpCounter = 0;

// After a dump file could not be opened: creates the dump folder through
// the storage mapping and logs the result.  The folder is not world
// writable: the unit-test replay reads its files back into the caller's
// statistics buffer.
void MakeDumpFolder() {
  char dir[512];
  int err = -1;
  // err stays -1 when the storage path cannot be mapped, so the log shows -1 for that case as well
  // as for a failed mkdir; 0 means the folder was created.
  if (platform_storage_path("/sdcard/awb", dir, sizeof(dir)) == 0) err = mkdir(dir, 0770);
  platform_log_print('E', "AAA", "err = %d", err);
}

// Sequential writer of debug entries.
class Entries {
 public:
  // Starts writing at entry first; each 32-bit value advances the index by one, a gain takes three
  // entries (R, G, B) and a coordinate takes two (X, Y).
  Entries(AwbAlgo& a, int first) : a_(a), i_(first) {}
  Entries& operator<<(int32_t v) {
    a_.SetDebugEntry(i_++, v);
    return *this;
  }
  Entries& operator<<(const AWB_GAIN_T& g) { return *this << g.i4R << g.i4G << g.i4B; }
  Entries& operator<<(const XY_COORDINATE_T& p) { return *this << p.i4X << p.i4Y; }
  Entries& Words(const int32_t* w, int n) {
    for (int k = 0; k < n; ++k) *this << w[k];
    return *this;
  }
  // Moves the cursor without writing; entries jumped over keep the 0 from the clearing loop, and a
  // jump backwards overwrites earlier entries.
  Entries& At(int i) {
    i_ = i;
    return *this;
  }

 private:
  AwbAlgo& a_;
  int i_;
};
}  // namespace

void AwbAlgo::backupDebugInfo() {
  const AWB_LIGHT_PROBABILITY_T& pr = m_rLightProb;
  const AWB_LIGHT_STAT_T& st = m_rLightStat;
  // Every entry of 0..1386 carries its tag; entries not filled below are 0.
  for (int i = 0; i <= 1386; ++i) SetDebugEntry(i, 0);
  Entries e(*this, 0);
  // Entry 0 holds a fixed constant, followed by the mode and scene values.
  e << 0x40007 << m_eAWBMode << m_eAWBHdrMode << m_i4SceneLV << m_i4InputWord7 << i4InitTailWord;
  e << m_rOutputGainRec << m_rTargetGain << m_rNoPrefGain;
  e << m_i4PredictBranch << m_i4TemporalBuffCount << m_i4TemporalWeight;
  const AWB_TEMPORAL_BUFF_INFO_T& t = m_rTemporalResult;
  e << t.i4LV << t.i4NeutralBlkNum << t.rMixXY << t.rMixGain << t.rMixNoPrefXY;
  e.Words(pr.i4P0, 8).Words(pr.i4P1, 8).Words(pr.i4P2, 8).Words(pr.i4P, 8);
  for (int k = 0; k < 8; ++k) {
    const AWB_LIGHT_PREDICT_T& p = m_rLightPredict[k];
    // Each light adds 12 entries: three gains of three words each and three single words.
    e << p.rCurrGain << p.rSpatGain << m_i4LowCntFlag[k] << p.i4LVProb << p.i4EqvProb << p.rEqvGain;
  }
  e << m_bSunsetDetected << m_rFeatureF.i4X << m_rFeatureF.i4Y << m_rFeatureF.i4Count << m_rFeatureF.i4Prob;
  e << m_rFeatureCWF.i4X << m_rFeatureCWF.i4Y << m_rFeatureCWF.i4Count << m_rFeatureCWF.i4Prob;
  for (int k = 0; k < 8; ++k) {
    const AwbExtraColor& x = m_rExtraColor[k];
    e << x.i4Count << x.i4Weight[0] << x.i4Weight[1] << x.i4Weight[2] << m_i4ExtraColorCnt[k] << x.rTargetBefore
      << x.rTargetAfter;
  }
  e << m_i4ReliableThr;
  e.Words(m_i4LightCntThr, 8).Words(st.i4LightParentBlkNum, 8);
  e << m_i4NeutralParentBlkNum << m_i4LightExistFlag << m_i4ErrorBlkNum << m_i4MotionBlkNum << m_i4ErrMotionBlkNum
    << m_i4PBMinBlkNum;
  e << TuningInt(awb_tuning::kSmoothEnable) << TuningInt(awb_tuning::kSmoothLVThrL)
    << TuningInt(awb_tuning::kSmoothLVThrH);
  e.Words(TuningTable(awb_tuning::kSpatialLV), 16).Words(TuningTable(awb_tuning::kPrefLV), 6);
  for (int k = 0; k < 8; ++k) e << st.i4LightSumR[k] << st.i4LightSumG[k] << st.i4LightSumB[k];
  for (int k = 0; k < 8; ++k) e << st.rLightXY[k];
  for (int k = 0; k < 8; ++k) e << m_rLightPredict[k].i4SubWinDist;
  // Each of the 3 algorithm data groups adds 19 entries: words 7 to 11, then words 4, 6 and 5 in
  // that order, then words 12 to 22.
  for (int g = 0; g < 3; ++g) {
    const int32_t* d = m_rAlgoData[g].i4Word;
    e.Words(d + 7, 5) << d[4] << d[6] << d[5];
    e.Words(d + 12, 11);
  }
  const AwbPwbWork& w = m_rPwb;
  e << w.i4NeuPB << w.i4RefPB << w.i4PB << w.rDefGain << w.rNeuGain << w.rRefGain << w.i4Mode << w.rRefXY
    << w.rRefXYClamped << m_i4MWBCCT << m_rMWBXY << m_i4MWBHalfX << m_i4MWBHalfY;
  int32_t cfg[68];
  // Copies the first 68 words (272 bytes) of the statistics configuration as raw words; cfg is
  // reused further down for the debug-data block sizes and configuration words.
  memcpy(cfg, &m_rStatConfig, sizeof(cfg));
  e.Words(cfg, 68);
  e << TuningInt(awb_tuning::kExtStatEnable) << TuningInt(awb_tuning::kExtStatPixelRatio) << i4PBLightInterpEnable;
  e.Words(TuningTable(awb_tuning::kPBLightMargin), 8).Words(i4PBLightMaxDist, 8);
  // Face state of the largest face.
  const AwbFaceInputGroup& f = m_rFaceIn;
  // The face index is limited to 0..8; any other stored index falls back to face 0.
  const int mi = f.m_i4MaxSizeIdx < 0 || f.m_i4MaxSizeIdx > 8 ? 0 : f.m_i4MaxSizeIdx;
  const AWB_FD_FACE_T& fd = f.m_rFDInfo.face[mi];
  e.At(514) << f.m_i4FaceNum << f.m_i4FaceDetect << f.m_i4FaceCompOn << f.m_i4AvoidFaceOn;
  e << fd.i4Right << fd.i4Left << fd.i4Top << fd.i4Bottom << f.m_i4WinRatio;
  e << f.m_rFaceWin[mi].i4Right << f.m_rFaceWin[mi].i4Left << f.m_rFaceWin[mi].i4Low << f.m_rFaceWin[mi].i4Hi;
  e << f.m_rFaceWinScale[mi].i4Right << f.m_rFaceWinScale[mi].i4Left << f.m_rFaceWinScale[mi].i4Low
    << f.m_rFaceWinScale[mi].i4Hi;
  e << f.m_i4ChildBlkNum << m_rFaceAwb.m_i4FaceNeutralBlkNum << f.m_i4CentralWeight << f.m_i4SizeSum
    << f.m_i4FinalSizeSum << f.m_i4MaxSize << f.m_i4MaxSizeIdx << f.m_i4AvgFaceR << f.m_i4AvgFaceG << f.m_i4AvgFaceB
    << f.m_i4FaceAreaRG << f.m_i4FaceAreaBG << f.m_i4FaceAreaRB << f.m_rAvgFaceXrYr << f.m_i4ColorRatio;
  e << m_i4FaceAssistOn << m_i4FaceAstFaceDetect << m_rFaceAst.m_i4PredictorLight << m_rFaceAst.m_rFaceAstNeutralXY
    << m_rFaceAst.m_rFaceAstOutGain;
  e.Words(m_rFaceAst.m_rFaceAstConf.P, 8).Words(m_rFaceAst.m_i4FaceAstStrength, 8);
  // Face white-balance group word by word, then the head of the face-assist
  // group, up to entry 714.
  static_assert(sizeof(AwbFaceAwbGroup) % 4 == 0 && sizeof(AwbFaceAwbGroup) / 4 <= 144 - 20, "face group fits");
  int32_t words[sizeof(AwbFaceAwbGroup) / 4];
  memcpy(words, &m_rFaceAwb, sizeof(words));
  e.At(571).Words(words, static_cast<int>(sizeof(words) / 4));
  // Sized so that the face white-balance words and this head together fill entries 571..714
  // exactly: with a 100-word face group the head takes 44 words and the last write lands on 714.
  int32_t ast[714 - 571 + 1 - sizeof(AwbFaceAwbGroup) / 4];
  static_assert(sizeof(ast) <= sizeof(AwbFaceAstGroup), "face-assist head fits");
  memcpy(ast, &m_rFaceAst, sizeof(ast));
  e.Words(ast, static_cast<int>(sizeof(ast) / 4));
  // Face tuning from the avoid-face switch to the hue tolerance.
  e.At(739).Words(TuningTable(awb_tuning::kAvoidFaceEnable), 27);
  // The line above fills 739..765 with 27 tuning words; these three 8-word arrays fill 715..738,
  // closing the gap right after the face-assist head.
  e.At(715).Words(pr.i4P3, 8).Words(pr.i4PFinal, 8).Words(pr.i4PFace, 8);
  // Continues at 766, right after the 27 tuning words; the writes that follow end at 780, so
  // entries 781..784 stay 0 before the jump to 785.
  e.At(766) << TuningInt(awb_tuning::kPanelEnable) << m_rPanel.i4P << m_rPanel.i4SatRatio;
  e << m_i4CCT << m_i4FIdx << m_i4DFIdx;
  e.Words(m_i4CCTScratch, 9);
  e.At(785) << m_i4CapLV << m_i4PvLV << i4GainSetNum << PreGain1 << PreGain1M << PreGain1L << m_rNoPreGainRec
            << m_rStatCalGain << m_rOutputCalGain;
  for (int k = 0; k < 8; ++k) e << m_rLightLVGain[k];
  e << TuningInt(awb_tuning::kStatLimitMode) << TuningInt(awb_tuning::kLightDistLVLow)
    << TuningInt(awb_tuning::kLightDistLVHigh);
  e.Words(m_i4LightDistValue, 8);
  e.Words(TuningTable(awb_tuning::kSubWinDistRatio), 16).Words(TuningTable(awb_tuning::kPBMinBlkNum), 26);
  for (int k = 0; k < 8; ++k) {
    // Each light's extra-colour tuning lies 116 words apart and contributes 19 entries: words
    // 0..4, one flag standing for words 5..12, words 13..16, words 19, 20, 18 and 17, then words
    // 21..28.
    const int32_t* p = TuningTable(awb_tuning::kExtraColorParam + 116 * static_cast<size_t>(k));
    uint32_t bits = 0;
    // Collects whether each of words 5..12 is nonzero; if only word 7 is set, bits is 4 and the
    // written flag is 1.
    for (int j = 5; j <= 12; ++j) bits |= static_cast<uint32_t>(p[j] != 0) << (j - 5);
    e.Words(p, 5) << (bits != 0 ? 1 : 0);
    e.Words(p + 13, 4) << p[19] << p[20] << p[18] << p[17];
    e.Words(p + 21, 8);
  }
  e << TuningInt(awb_tuning::kRWBSensorEnable);
  e.Words(TuningTable(awb_tuning::kStatConvMatrix), 9).Words(TuningTable(awb_tuning::kGainConvMatrix), 9);
  e << m_rRWBGainRec[0] << m_rFullWBGainRec << i4RcCnv;
  // Writes tuning words at offsets 0..824 in steps of 4 and skips the four at 728..740, giving 203
  // entries. Within 96..188, each group of four has its second and third word swapped, so offset
  // 100 reads 104 and offset 104 reads 100.
  for (int off = 0; off < 828; off += 4) {
    if (off >= 728 && off < 744) continue;
    int src = off;
    if (off >= 96 && off < 192) {
      const int pos = (off - 96) / 4 % 4;
      if (pos == 1) src = off + 4;
      if (pos == 2) src = off - 4;
    }
    e << TuningInt(static_cast<size_t>(src));
  }
  e.Words(TuningTable(awb_tuning::kPrefMinPos), 3);
  const int32_t* sp = TuningTable(awb_tuning::kSunsetParam);
  const int32_t* ff = TuningTable(awb_tuning::kFeatureParamF);
  const int32_t* fc = TuningTable(awb_tuning::kFeatureParamCWF);
  e << sp[6] << sp[7] << ff[1] << ff[5] << ff[6] << ff[7] << ff[8] << fc[1] << fc[5] << fc[6] << fc[7] << fc[8];
  e << TuningInt(awb_tuning::kPBWeightMode) << TuningInt(awb_tuning::kPBWeightShift);
  e.Words(TuningTable(awb_tuning::kPBWeightLV), 3);
  e << TuningInt(awb_tuning::kSpatialLVGlobal) << TuningInt(awb_tuning::kSpatialLVGlobal + 4)
    << TuningInt(awb_tuning::kTemporalMinPB) << m_i4TemporalStoreThr;
  e.Words(sp, 6) << ff[0] << ff[2] << ff[3] << ff[4] << fc[0] << fc[2] << fc[3] << fc[4];
  for (int k = 0; k < 8; ++k) e.Words(TuningTable(4692 + 76 * static_cast<size_t>(k)), 4);
  e.Words(TuningTable(awb_tuning::kCCTTable), 5).Words(TuningTable(awb_tuning::kCCTXr), 5);
  e.Words(TuningTable(11428), 11);
  e << 7474001 << 7521001 << 8034001 << 7512001 << 7522001;
  e << 0 << 0 << 0;
  // Entry 1410 lies past the 0..1386 range cleared at the start.
  e.At(1410) << f.m_rFDInfo.i4Reserved;

  AWB_DEBUG_DATA_T& d = m_rDebugData;
  d.i4Size = sizeof(AWB_DEBUG_DATA_T);
  d.i4Version = 1;
  d.i4StrobeFired = m_i4StrobeFired;
  d.i4ParentBlkNumX = m_i4ParentBlkNumX;
  d.i4ParentBlkNumY = m_i4ParentBlkNumY;
  d.i4StatImageWidth = m_i4StatImageWidth;
  d.i4StatImageHeight = m_i4StatImageHeight;
  d.i4StatConfigWord[0] = cfg[4];
  d.i4StatConfigWord[1] = cfg[5];
  // The product is formed in 64 bits and saturated to the int32 range, so a large configuration
  // word cannot wrap.
  d.i4ParentBlkSize[0] = SaturatingCast<int32_t>(5 * static_cast<int64_t>(cfg[2]));
  d.i4ParentBlkSize[1] = SaturatingCast<int32_t>(5 * static_cast<int64_t>(cfg[3]));
  // The copy is capped at 18 rows and 24 columns. The source grid is read with a row stride of
  // AWB_PARENT_BLK_GRID, and the block count and light index keep only their low 8 bits.
  const int rows = m_i4ParentBlkNumY > 18 ? 18 : m_i4ParentBlkNumY;
  const int cols = m_i4ParentBlkNumX > 24 ? 24 : m_i4ParentBlkNumX;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) {
      const AWB_PARENT_BLK_STAT_T& p = m_rParentBlkStat[AWB_PARENT_BLK_GRID * y + x];
      d.i4SumR[y][x] = p.i4SumR;
      d.i4SumG[y][x] = p.i4SumG;
      d.i4SumB[y][x] = p.i4SumB;
      d.u1BlkNum[y][x] = static_cast<uint8_t>(p.i4BlkNum);
      d.u1Light[y][x] = static_cast<uint8_t>(p.i4Light);
    }
  }
  d.i4StatLimitRef[0] = TuningInt(awb_tuning::kStatLimitRefX);
  d.i4StatLimitRef[1] = TuningInt(awb_tuning::kStatLimitRefY);
  d.i4TuningWord[0] = TuningInt(420);
  d.i4TuningWord[1] = TuningInt(424);
  for (int k = 0; k < 8; ++k) d.rLightArea[k] = TuningLightArea(k);
}

// When dumping is off, the shared counter is reset, so the next enabled dump starts again at file
// 0. When dumping is on, each call writes a new numbered file, and the counter advances even when
// the file cannot be opened.
void AwbAlgo::doDebugProcess() {
  if (AwbPropertyInt("awb.debug.dump.enable", "0") == 0) {
    g_debugDumpCounter = 0;
    return;
  }
  char device[64];
  snprintf(device, sizeof(device), "/sdcard/awb/awb_debug_%d.dat", g_debugDumpCounter++);
  char path[512];
  FILE* fp = nullptr;
  if (platform_storage_path(device, path, sizeof(path)) == 0) fp = fopen(path, "wb");
  if (fp == nullptr) {
    platform_log_print('E', "AAA", "[%s()] Err: %5d:, [%d] fail to open file to save file: %s", "doDebugProcess", 2138,
                       m_eSensorDev, device);
    // This frame's dump is dropped; the folder is created only so that a later call can open its
    // file.
    MakeDumpFolder();
    return;
  }
  AWB_LOG("%s\n", device);
  // The header holds two words: 8, the header size in bytes, and the byte offset where the debug
  // data starts after the info record; with a 1000-byte info record the second word is 1008.
  const int32_t head[2] = {8, 8 + static_cast<int32_t>(sizeof(AWB_DEBUG_INFO_T))};
  fwrite(head, sizeof(head), 1, fp);
  fwrite(&m_rDebugInfo, sizeof(m_rDebugInfo), 1, fp);
  fwrite(&m_rDebugData, sizeof(m_rDebugData), 1, fp);
  fclose(fp);
}

namespace {
// Bytes of converted statistics a unit-test file carries.
int64_t UtStatBytes(int lineSize, int rows) {
  // Computes line size times rows times 4 in 64 bits; a negative product, from a negative input,
  // gives 0. Example: a line size of 120 and 90 rows give 43200 bytes.
  const int64_t n = static_cast<int64_t>(lineSize) * rows * 4;
  return n < 0 ? 0 : n;
}
}  // namespace

// Reads file counter in the layout WriteUnitTestFile produces: the scene LV word, the statistics
// part, then the expected debug bytes. It returns false only when the file cannot be opened.
bool AwbAlgo::ReplayUnitTestFrame(AWB_INPUT_T& in, int counter) {
  char device[64];
  snprintf(device, sizeof(device), "/sdcard/awb/ut_%d.dat", counter);
  char path[512];
  FILE* fp = nullptr;
  if (platform_storage_path(device, path, sizeof(path)) == 0) fp = fopen(path, "rb");
  if (fp == nullptr) return false;
  platform_log_print('D', "AAA", "AWB UT Verify : %s\n", device);
  int32_t lv = 0;
  // The caller's LV is replaced only when a whole word was read.
  if (fread(&lv, sizeof(lv), 1, fp) == 1) in.i4SceneLV = lv;
  // The file's statistics part goes into the caller's buffer only as far
  // as that buffer reaches (line size x configured rows); the rest is
  // skipped.
  const int64_t part = UtStatBytes(m_i4LineSize, m_i4InitWords[1]);
  const int64_t cap = static_cast<int64_t>(in.i4StatLineSize > 0 ? in.i4StatLineSize : 0) *
                      (m_rStatConfig.i4NumY > 0 ? m_rStatConfig.i4NumY : 0);
  // Example: a 43200-byte part with a 40000-byte buffer reads 40000 bytes and skips the other
  // 3200, which keeps the expected data aligned.
  const int64_t take = part < cap ? part : cap;
  if (take > 0) {
    const size_t got = fread(in.pAwbStatBuf, 1, static_cast<size_t>(take), fp);
    (void)got;
  }
  if (part > take) fseek(fp, static_cast<long>(part - take), SEEK_CUR);
  // Cleared first so that a short file leaves zeros in the unread tail.
  memset(m_u1UtExpected, 0, sizeof(m_u1UtExpected));
  const size_t got = fread(m_u1UtExpected, 1, sizeof(m_u1UtExpected), fp);
  (void)got;
  fclose(fp);
  return true;
}

bool AwbAlgo::WriteUnitTestFile(const char* device, const char* func, int line) {
  char path[512];
  FILE* fp = nullptr;
  if (platform_storage_path(device, path, sizeof(path)) == 0) fp = fopen(path, "wb");
  if (fp == nullptr) {
    // The caller's line number only selects the wording of the error log.
    if (line == 889) {
      platform_log_print('E', "AAA", "[%s()] Err: %5d:, [%d] fail to open ut dump file : %s", func, line, m_eSensorDev,
                         device);
    } else {
      platform_log_print('E', "AAA", "[%s()] Err: %5d:, [%d] fail to open file to save file: %s", func, line,
                         m_eSensorDev, device);
    }
    MakeDumpFolder();
    return false;
  }
  const int32_t lv = m_i4SceneLV;
  fwrite(&lv, sizeof(lv), 1, fp);
  // Converted statistics: the file part keeps its length; bytes beyond the
  // converted area are written as zeros.
  const int64_t part = UtStatBytes(m_i4LineSize, m_i4InitWords[1]);
  const int64_t inArea = part < static_cast<int64_t>(sizeof(m_u1ConvStat)) ? part : sizeof(m_u1ConvStat);
  fwrite(m_u1ConvStat, 1, static_cast<size_t>(inArea), fp);
  static const uint8_t kZeros[4096] = {};
  // Pads the statistics part to its full length so the reader's offsets hold: a 50000-byte part
  // with a 40000-byte area writes 10000 zeros in chunks of 4096, 4096 and 1808.
  for (int64_t left = part - inArea; left > 0;) {
    const size_t n = left > static_cast<int64_t>(sizeof(kZeros)) ? sizeof(kZeros) : static_cast<size_t>(left);
    fwrite(kZeros, 1, n, fp);
    left -= static_cast<int64_t>(n);
  }
  // Writes 5488 bytes starting at the debug info record; ReplayUnitTestFrame reads this tail back
  // as its expected data.
  fwrite(&m_rDebugInfo, 1, 686 * 8, fp);
  fclose(fp);
  return true;
}
