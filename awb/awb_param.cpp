// Tuning input and three-illuminant module calibration.
#include "awb_algo_obj.h"

namespace {
// Returns true only when all three channels are non-zero. Tuning gains must pass this before they
// are used as divisors or multipliers.
bool AllNonZero(const AWB_GAIN_T& g) { return g.i4R != 0 && g.i4G != 0 && g.i4B != 0; }
}  // namespace

// Checks the tuning block first and returns E_AWB_PARAMETER_ERROR before storing anything other
// than the dump counter. It then copies the init words and derives the slope products, the
// parent-block grid, PreGain1, the output calibration gain and the spatial XY references.
int AwbAlgo::updateAWBParam(AWB_INIT_INPUT_S& init) {
  i4CalIllumDumpCnt = 0;
  // awb_tuning offsets are byte offsets. memcpy reads an AWB_GAIN_T at any such offset without
  // needing a typed, aligned pointer into the int array.
  const unsigned char* tb = reinterpret_cast<const unsigned char*>(init.i4Tuning);
  auto tun = [tb](size_t off) {
    AWB_GAIN_T g;
    memcpy(&g, tb + off, sizeof(g));
    return g;
  };
  // A byte offset divided by 4 gives the int32 index, so offset 40 reads i4Tuning[10].
  const int32_t slopeDen = init.i4Tuning[awb_tuning::kSlopeDenominator / 4];
  const int32_t rotUnit = init.i4Tuning[awb_tuning::kRotationMatrixUnit / 4];
  const AWB_GAIN_T d65 = tun(awb_tuning::kD65Gain);
  const AWB_GAIN_T spL = tun(awb_tuning::kSpatialL);
  const AWB_GAIN_T spH = tun(awb_tuning::kSpatialH);
  const AWB_GAIN_T tmp = tun(awb_tuning::kTemporal);
  // Any zero channel in the four gains, a zero slope denominator or a rotation unit other than
  // exactly 256 rejects the whole tuning.
  if (slopeDen == 0 || !AllNonZero(d65) || !AllNonZero(spL) || !AllNonZero(spH) || !AllNonZero(tmp) ||
      rotUnit != 256) {
    platform_log_print('E', "AAA",
                       "[%s()] Err: %5d:, [%d] E_AWB_PARAMETER_ERROR!!  SlopeDenominator %d  D65Gain %d %d %d  "
                       "Spatial_L %d %d %d  Spatial_H %d %d %d  Temporal %d %d %d  RotationMatrixUnit %d\n",
                       "updateAWBParam", 2527, m_eSensorDev, slopeDen, d65.i4R, d65.i4G, d65.i4B, spL.i4R, spL.i4G,
                       spL.i4B, spH.i4R, spH.i4G, spH.i4B, tmp.i4R, tmp.i4G, tmp.i4B, rotUnit);
    return E_AWB_PARAMETER_ERROR;
  }

  m_eAWBMode = init.i4InitAWBMode;
  memcpy(m_i4Tuning, init.i4Tuning, sizeof(m_i4Tuning));
  m_i4TuningTailWord = init.i4TuningTailWord;
  memcpy(m_i4InitWords, init.i4InitWords, sizeof(m_i4InitWords));
  i4GainSetNum = init.i4GainSetNum;
  i4InitTailWord = init.i4InitTailWord;
  i4RcCnv = init.i4RcCnv;
  // Values of 2 and above fall back to 0. Negative values are kept as given.
  if (i4RcCnv >= 2) {
    i4RcCnv = 0;
    AWB_LOG("RcCnv assign to %d", i4RcCnv);
  }

  m_i4SlopeNum = TuningInt(awb_tuning::kSlopeNumerator);
  m_i4SlopeDen = slopeDen;
  // The products are formed in 64 bits and then narrowed to int32. For example, a numerator of 3
  // and a denominator of 4 store 9, 16 and 12.
  m_i4SlopeNum2 = static_cast<int32_t>(static_cast<int64_t>(m_i4SlopeNum) * m_i4SlopeNum);
  m_i4SlopeDen2 = static_cast<int32_t>(static_cast<int64_t>(m_i4SlopeDen) * m_i4SlopeDen);
  m_i4SlopeNumDen = static_cast<int32_t>(static_cast<int64_t>(m_i4SlopeNum) * m_i4SlopeDen);

  const int numX = m_i4InitWords[0];
  const int numY = m_i4InitWords[1];
  // The quarter-row count rounds up, so numX 18 gives (18+3)/4 = 5. Parent blocks take 5 blocks
  // each, with the remainder dropped, so numX 127 gives 25.
  m_i4QuarterRowNum = (numX + 3) / 4;
  m_i4ParentBlkNumX = numX / 5;
  m_i4ParentBlkNumY = numY / 5;
  // The parent-block grid holds 25 x 25 records.
  if (m_i4ParentBlkNumX > AWB_PARENT_BLK_GRID || m_i4ParentBlkNumY > AWB_PARENT_BLK_GRID ||
      m_i4ParentBlkNumX < 0 || m_i4ParentBlkNumY < 0) {
    AWB_ERR("[%d] block grid %d x %d clipped to %d x %d parent blocks", m_eSensorDev, numX, numY,
            AWB_PARENT_BLK_GRID, AWB_PARENT_BLK_GRID);
    // Out-of-range counts are clamped to 0..25 on each axis independently.
    m_i4ParentBlkNumX = m_i4ParentBlkNumX < 0 ? 0 : (m_i4ParentBlkNumX > 25 ? 25 : m_i4ParentBlkNumX);
    m_i4ParentBlkNumY = m_i4ParentBlkNumY < 0 ? 0 : (m_i4ParentBlkNumY > 25 ? 25 : m_i4ParentBlkNumY);
  }
  m_i4ParentBlkNum = m_i4ParentBlkNumX * m_i4ParentBlkNumY;

  // This call must come before the next lines because it sets PreGain1, PreGain1M and PreGain1L.
  updatePreGain1Param();

  m_rStatConfig.rPreGain1 = PreGain1;
  m_rStatCalGain = d65;
  // 512 is unity, so a PreGain1 of 512 leaves the D65 gain unchanged. A D65 R of 1000 with
  // PreGain1 R of 520 gives 1000*520/512, about 1016.
  m_rOutputCalGain.i4R = AwbRoundDiv(static_cast<int64_t>(d65.i4R) * PreGain1.i4R, 512);
  m_rOutputCalGain.i4G = AwbRoundDiv(static_cast<int64_t>(d65.i4G) * PreGain1.i4G, 512);
  m_rOutputCalGain.i4B = AwbRoundDiv(static_cast<int64_t>(d65.i4B) * PreGain1.i4B, 512);

  // The spatial L, spatial H and temporal gains are taken relative to the stat calibration gain
  // and stored as XY in m_rSpatialXY[0], [1] and [2], in that order.
  const AWB_GAIN_T sp[3] = {spL, spH, tmp};
  for (int i = 0; i < 3; ++i) {
    AWB_GAIN_T g;
    gainDivide(g, sp[i], m_rStatCalGain);
    gain_to_xryr(g, m_rSpatialXY[i]);
  }
  AWB_LOG("[%d][updateAWBParam] Gain D65 %d %d %d  StatCal %d %d %d  OutputCal %d %d %d\n", m_eSensorDev, d65.i4R,
          d65.i4G, d65.i4B, m_rStatCalGain.i4R, m_rStatCalGain.i4G, m_rStatCalGain.i4B, m_rOutputCalGain.i4R,
          m_rOutputCalGain.i4G, m_rOutputCalGain.i4B);
  return S_AWB_OK;
}

// Builds the H, M and L module compensation gains as unit divided by golden. If all four values of
// a group's unit and golden tables are non-zero, they replace that group's tuning gains. The two
// middle values are averaged, rounding half up, so {300, 500, 503, 280} gives a G of 502.
void AwbAlgo::updatePreGain1Param() {
  struct Group {
    AWB_GAIN_T unit, golden;
    const int32_t* uv;
    const int32_t* gv;
  } grp[3] = {
      {Tuning<AWB_GAIN_T>(awb_tuning::kUnitGainH), Tuning<AWB_GAIN_T>(awb_tuning::kGoldenGainH),
       TuningTable(awb_tuning::kUnitValueH), TuningTable(awb_tuning::kGoldenValueH)},
      {Tuning<AWB_GAIN_T>(awb_tuning::kUnitGainM), Tuning<AWB_GAIN_T>(awb_tuning::kGoldenGainM),
       TuningTable(awb_tuning::kUnitValueM), TuningTable(awb_tuning::kGoldenValueM)},
      {Tuning<AWB_GAIN_T>(awb_tuning::kUnitGainL), Tuning<AWB_GAIN_T>(awb_tuning::kGoldenGainL),
       TuningTable(awb_tuning::kUnitValueL), TuningTable(awb_tuning::kGoldenValueL)},
  };
  for (Group& g : grp) {
    bool all = true;
    for (int i = 0; i < 4; ++i) all = all && g.uv[i] != 0 && g.gv[i] != 0;
    if (!all) continue;
    rgb_to_gain(g.uv[0], (g.uv[1] + g.uv[2] + 1) / 2, g.uv[3], g.unit);
    rgb_to_gain(g.gv[0], (g.gv[1] + g.gv[2] + 1) / 2, g.gv[3], g.golden);
  }

  // A missing H pair or debug option 1 forces unity 512 on all three gains. M and L are never
  // derived without a valid H.
  if (!AllNonZero(grp[0].unit) || !AllNonZero(grp[0].golden) || m_u4DebugOption == 1) {
    PreGain1 = AWB_GAIN_T{512, 512, 512};
    debugAwbGain(1, PreGain1);
    PreGain1M = PreGain1;
    PreGain1L = PreGain1;
  } else {
    gainDivide(PreGain1, grp[0].unit, grp[0].golden);
    calIllumGetDebugConfig();
    AWB_LOG("[CalIllum][%s][GainSetNum=%d] ==================AWB_3Illum_CompGain_v1p5==============\n",
            "updatePreGain1Param", i4GainSetNum);
    bool done = false;
    // With three sets, M and L come from their own groups. With two sets, L is built from the raw
    // M tuning gains, not from the table-derived group, and M becomes the midpoint of L and H. For
    // example, L R 500 and H R 520 give M R 510.
    if (i4MultiCalEnable) {
      if (i4GainSetNum == 3 && AllNonZero(grp[1].unit) && AllNonZero(grp[1].golden) && AllNonZero(grp[2].unit) &&
          AllNonZero(grp[2].golden)) {
        gainDivide(PreGain1M, grp[1].unit, grp[1].golden);
        gainDivide(PreGain1L, grp[2].unit, grp[2].golden);
        done = true;
      } else if (i4GainSetNum == 2) {
        const AWB_GAIN_T um = Tuning<AWB_GAIN_T>(awb_tuning::kUnitGainM);
        const AWB_GAIN_T gm = Tuning<AWB_GAIN_T>(awb_tuning::kGoldenGainM);
        if (AllNonZero(um) && AllNonZero(gm)) {
          gainDivide(PreGain1L, um, gm);
          PreGain1M.i4R = (PreGain1L.i4R + PreGain1.i4R) >> 1;
          PreGain1M.i4G = (PreGain1L.i4G + PreGain1.i4G) >> 1;
          PreGain1M.i4B = (PreGain1L.i4B + PreGain1.i4B) >> 1;
          done = true;
        }
      }
    }
    // Any multi-cal case that is disabled or incomplete makes M and L equal to H.
    if (!done) {
      PreGain1M = PreGain1;
      PreGain1L = PreGain1;
    }
  }

  const char* names[3] = {"H", "M", "L"};
  for (int i = 0; i < 3; ++i) {
    AWB_LOG("[%d][Pregain1Param] %s value : Unit %3d %3d %3d %3d  Golden %3d %3d %3d %3d\n", m_eSensorDev, names[i],
            grp[i].uv[0], grp[i].uv[1], grp[i].uv[2], grp[i].uv[3], grp[i].gv[0], grp[i].gv[1], grp[i].gv[2],
            grp[i].gv[3]);
  }
  AWB_LOG("[%d][Pregain1Param] H Gain  : Unit %4d %4d %4d  Golden %4d %4d %4d  PreGain1  %4d %4d %4d\n",
          m_eSensorDev, grp[0].unit.i4R, grp[0].unit.i4G, grp[0].unit.i4B, grp[0].golden.i4R, grp[0].golden.i4G,
          grp[0].golden.i4B, PreGain1.i4R, PreGain1.i4G, PreGain1.i4B);
  AWB_LOG("[%d][Pregain1Param] M Gain  : Unit %4d %4d %4d  Golden %4d %4d %4d  PreGain1M %4d %4d %4d\n",
          m_eSensorDev, grp[1].unit.i4R, grp[1].unit.i4G, grp[1].unit.i4B, grp[1].golden.i4R, grp[1].golden.i4G,
          grp[1].golden.i4B, PreGain1M.i4R, PreGain1M.i4G, PreGain1M.i4B);
  AWB_LOG("[%d][Pregain1Param] L Gain  : Unit %4d %4d %4d  Golden %4d %4d %4d  PreGain1L %4d %4d %4d\n",
          m_eSensorDev, grp[2].unit.i4R, grp[2].unit.i4G, grp[2].unit.i4B, grp[2].golden.i4R, grp[2].golden.i4G,
          grp[2].golden.i4B, PreGain1L.i4R, PreGain1L.i4G, PreGain1L.i4B);
  // This only logs. The gains are kept even when R or B falls outside 471..533, and G is not
  // checked.
  if (PreGain1.i4R < 471 || PreGain1.i4R > 533 || PreGain1.i4B < 471 || PreGain1.i4B > 533) {
    AWB_LOG("PreGain1 over module variation   %d %d %d ", PreGain1.i4R, PreGain1.i4G, PreGain1.i4B);
  }
}
