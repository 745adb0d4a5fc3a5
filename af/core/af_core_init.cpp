// Autofocus core initialisation: working parameters from the tuning copy.

#include <string.h>

#include "af_algo_core.h"
#include "qvn_platform_log.h"

#define AF_TAG "AfAlgo"

namespace NS3A {

namespace {

// Word 0 gives the default, anything else is clamped.
int32_t DefOrClip(AfAlgo* core, int32_t (AfAlgo::*clip)(int32_t, int32_t, int32_t), int32_t word, int32_t def,
                  int32_t lo, int32_t hi) {
  // The clamp arrives as a member-function pointer, so this helper outside the class can still
  // call AfAlgo::clipValue. Only a non-zero word is clamped; the default is returned as given,
  // even when it lies outside lo..hi.
  return word == 0 ? def : (core->*clip)(word, lo, hi);
}

// The 64-bit counterpart for values cut out of one word, with the clamp done inline. Zero gives
// def, then lo..hi bounds the rest. For example, v = -5 with lo 1 gives 1, and v = 2000000 with hi
// 1000000 gives 1000000.
int64_t DefOrClip64(int64_t v, int64_t def, int64_t lo, int64_t hi) {
  if (v == 0) return def;
  if (v < lo) return lo;
  return v <= hi ? v : hi;
}

// Two-digit group k of a packed word.
int32_t Group2(int32_t v, int k) {
  // Drops k pairs of decimal digits, then keeps the next two. With v = 12206015, k = 0 gives 15, k
  // = 1 gives 60, k = 2 gives 20 and k = 3 gives 12. A negative v gives a remainder of zero or
  // below, by C++ truncating division.
  for (int i = 0; i < k; ++i) v /= 100;
  return v % 100;
}

}  // namespace

// Binds this and clipValue, so each tuning line below reads as word, default, low, high.
#define PL_CLIP(word, def, lo, hi) DefOrClip(this, &AfAlgo::clipValue, (word), (def), (lo), (hi))

// Fills m_sPLParam from the tuning words in m_sNVRAM.i4PLTune. Several fields can be overridden by
// debug properties, whose fallback is the tuning word. init calls this first because it later
// reads CtrlZEOff.
void AfAlgo::initPointLight(const AF_INPUT_T& in) {
  const int32_t* t = m_sNVRAM.i4PLTune;
  AF_PL_PARAM_T& p = m_sPLParam;

  // The property falls back to t[0], and any non-zero result becomes 1.
  p.PLDetect = my_proporty_get_int32("debug.af.pldetect", t[0]) != 0 ? 1 : 0;
  // The point-light handling of contrast searches follows detection.
  m_i4PLOn = p.PLDetect;
  p.Rtop = my_proporty_get_int32("debug.pltuning.Rtop", t[1]);
  p.Sa = my_proporty_get_int32("debug.pltuning.Sa", t[2]);
  p.Sr = my_proporty_get_int32("debug.pltuning.Sr", t[3]);
  p.Ba = my_proporty_get_int32("debug.pltuning.Ba", t[4]);
  p.Br = my_proporty_get_int32("debug.pltuning.Br", t[5]);
  p.BLimit = PL_CLIP(t[6], 70, 40, 100);
  // These four come only from properties with fixed defaults, not from tuning words. Amax bounds
  // Ba in the check below.
  p.Amin1 = my_proporty_get_int32("debug.pltuning.Amin1", 1000);
  p.Rmin1 = my_proporty_get_int32("debug.pltuning.Rmin1", 4000);
  p.Amax = my_proporty_get_int32("debug.pltuning.Amax", 50000000);
  p.Rmax = my_proporty_get_int32("debug.pltuning.Rmax", 120);

  for (int i = 0; i < 4; ++i) m_i4PLSearchState[i] = 0;

  // Validation on unsigned values, each test seeing the results before it.
  if (static_cast<uint32_t>(p.Br) < 120u) p.Br = 140;
  // Sr must exceed Br, tested after Br has been corrected. With Br 100, Br becomes 140; an Sr of
  // 130 is then at most 140 and becomes 300.
  if (static_cast<uint32_t>(p.Sr) <= static_cast<uint32_t>(p.Br)) p.Sr = 300;
  if (static_cast<uint32_t>(p.Sa) < 10000u) p.Sa = 10000;
  // The unsigned casts make a negative word read as a value above 2^31. So a negative Sa passes
  // the 10000 test and is kept, while a negative Rtop is always replaced because it reads above
  // 4000.
  if (static_cast<uint32_t>(p.Ba) <= static_cast<uint32_t>(p.Sa) ||
      static_cast<uint32_t>(p.Ba) > static_cast<uint32_t>(p.Amax)) {
    p.Ba = 8000000;
  }
  // Rtop must lie above Sr and at most 4000. With Sr 300 and Rtop 250, Rtop becomes 2500.
  if (static_cast<uint32_t>(p.Rtop) > 4000u || static_cast<uint32_t>(p.Rtop) <= static_cast<uint32_t>(p.Sr)) {
    p.Rtop = 2500;
  }
  if (m_i4LogEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG,
                       "[PLF] v4.0 (%d) Rtop(%d) Sa(%d) Sr(%d) Ba(%d) Br(%d) BLimit(%d) ExtMode(%d)", p.PLDetect,
                       p.Rtop, p.Sa, p.Sr, p.Ba, p.Br, p.BLimit, in.i4ExtMode);
  }

  p.CtrlBit = my_proporty_get_int32("debug.pltuning.CtrlBit", t[7]);
  // A zero CtrlBit, from the property or the tuning word, selects the built-in pattern.
  if (p.CtrlBit == 0) p.CtrlBit = 0x33C32;
  const uint32_t cb = static_cast<uint32_t>(p.CtrlBit);
  // Fields are cut from fixed bit ranges. Bits 0-3 and 4-7 are scaled by 100, bit 8 is a flag,
  // bits 9 and 10 are shifted by 8 so they read 0 or 2 and 0 or 4, bits 12-15 are raw and bits
  // 16-19 are scaled by -10. For example, 0x123 gives CtrlLow 300, CtrlHigh 200 and CtrlZEOff 1.
  p.CtrlLow = static_cast<int32_t>(cb & 0xFu) * 100;
  p.CtrlHigh = static_cast<int32_t>((cb >> 4) & 0xFu) * 100;
  p.CtrlZEOff = static_cast<int32_t>((cb >> 8) & 1u);
  p.CtrlBit9 = static_cast<int32_t>(cb & 0x200u) >> 8;
  p.CtrlBit10 = static_cast<int32_t>(cb & 0x400u) >> 8;
  // Bit 11 counts only when the input's i4ExtMode is non-zero.
  p.CtrlExtMode = in.i4ExtMode != 0 ? static_cast<int32_t>((cb >> 11) & 1u) : 0;
  p.CtrlNibble3 = static_cast<int32_t>((cb >> 12) & 0xFu);
  p.CtrlNibble4 = static_cast<int32_t>((cb >> 16) & 0xFu) * -10;

  p.TempErr = PL_CLIP(t[8], 5, -250, 250);
  p.AbnormalWArea = PL_CLIP(t[9], 300, 100, 1000);
  p.TArea = PL_CLIP(t[10], 300, 100, 1000);
  p.PLWFile = my_proporty_get_int32("debug.PLWFile.enable", 0) != 0 ? 1 : 0;
  p.PLParam11 = PL_CLIP(t[11], 10, 1, 100);
  p.PLParam12 = PL_CLIP(t[12], 6, 1, 100);
  p.PLParam13 = PL_CLIP(t[13], 20, 1, 100);
  p.PLParam14 = PL_CLIP(t[14], 110, 110, 1000);
  p.PLParam15 = PL_CLIP(t[15], 4, 1, 6);
  p.PLParam16 = PL_CLIP(t[16], 80, 50, 100);
  p.PLParam17 = PL_CLIP(t[17], 10, 1, 100);
  // Zero selects 160; any other word is taken without a clamp.
  p.PLParam18 = t[18] == 0 ? 160 : t[18];
  // Only the lowest bit of the word is kept.
  p.PLParam19 = t[19] & 1;
  p.IsoHigh = PL_CLIP(t[20], 800, 0, 1600);
  p.IsoLow = PL_CLIP(t[21], 100, 0, 1600);
  p.AreaHigh = PL_CLIP(t[22], 500, 100, 2000);
  p.AreaLow = PL_CLIP(t[23], 1000, 100, 2000);
  // Clamped directly rather than through PL_CLIP, so a zero word means zero outliers, not a
  // default.
  p.OutlierCnt = clipValue(t[24], 0, 10);
  // The default is the low three decimal digits of a PD tuning word: 1250 gives 250. It is used
  // only when t[25] is zero.
  p.PLParam25 = PL_CLIP(t[25], m_sNVRAM.i4PdParam[AF_PD_WORD_PLSRC0] % 1000, 0, 200);
  p.PLParam26 = PL_CLIP(t[26], m_sNVRAM.i4PdParam[AF_PD_WORD_PLSRC1] % 1000, 0, 200);
  p.SearchRange_PD = PL_CLIP(t[27], 40, 0, 200);
  p.SearchRange_Inf = PL_CLIP(t[28], 50, 0, 200);
  p.PDconfTH = PL_CLIP(t[29], 50, 0, 200);
  p.PDCntTH = PL_CLIP(t[30], 2, 0, 30);
  p.LVTH = PL_CLIP(t[31], 150, 0, 500);
  p.PDWin = PL_CLIP(t[32], 1, 0, 10);
  p.FVWRatioTH = PL_CLIP(t[33], 40, 0, 100);
  p.FVWVluTH = PL_CLIP(t[34], 50000, 0, 10000000);
  p.FsStepRto = PL_CLIP(t[35], 15, 1, 100);
  p.Timeout = PL_CLIP(t[36], 6, 0, 30);
  // t[37] holds two decimal digits: the ones digit goes to P and the tens digit to FsRangeMode.
  // For example, 23 gives P 3 and FsRangeMode 2, and a zero digit takes the default 1.
  p.P = PL_CLIP(t[37] % 10, 1, 0, 10);
  p.FsRangeMode = PL_CLIP((t[37] / 10) % 10, 1, 0, 10);
  p.PLParam38 = PL_CLIP(t[38], m_i4HbFsPLLevel, 0, 10);
  p.StepMod = PL_CLIP(t[39], 0, 0, 10);
  p.Size = PL_CLIP(t[40], 25, 1, 100);
  p.PLParam41 = PL_CLIP(t[41], 2, 1, 100);
  // Two three-digit groups: 120080 gives a = 80 and b = 120.
  p.PLParam42a = PL_CLIP(t[42] % 1000, 100, 1, 200);
  p.PLParam42b = PL_CLIP((t[42] / 1000) % 1000, 100, 1, 200);
  // The word is split at 10^5, into the low five digits and the rest. For example, 500015000 gives
  // a = 15000 and b = 5000. An int32 word limits b to at most 21474.
  p.PLParam43a = DefOrClip64(t[43] % 100000, 15000, 1, 1000000);
  p.PLParam43b = DefOrClip64(t[43] / 100000, 5000, 1, 1000000);
  p.PLParam44a = PL_CLIP(t[44] % 1000, 50, 1, 200);
  p.PLParam44b = PL_CLIP((t[44] / 1000) % 1000, 120, 1, 200);
  p.PLParam45a = DefOrClip64(t[45] % 100000, 30000, 1, 1000000);
  p.PLParam45b = DefOrClip64(t[45] / 100000, 2500, 1, 1000000);
  p.PLParam46a = PL_CLIP(t[46], 100, 1, 200);
  p.PLParam46b = PL_CLIP((t[46] / 1000) % 1000, 100, 1, 200);
  p.PLParam47a = DefOrClip64(t[47], 80000000, 1, 100000000);
  p.PLParam47b = DefOrClip64(t[47] / 100000, 20000, 1, 100000000);
  p.PLParam48a = PL_CLIP(t[48], 50, 1, 200);
  p.PLParam48b = PL_CLIP((t[48] / 1000) % 1000, 120, 1, 200);
  p.PLParam49a = DefOrClip64(t[49], 100000000, 1, 100000000);
  p.PLParam49b = DefOrClip64(t[49] / 100000, 10000, 1, 100000000);
  p.PLParam50 = PL_CLIP(t[50], 50, 1, 200);
  p.PLParam51 = PL_CLIP(t[51], 24, 1, 1024);
  p.PLParam52 = PL_CLIP(t[52], 100, 1, 200);
  p.PLParam53 = PL_CLIP(t[53], 48, 1, 1024);
  p.PLParam54 = PL_CLIP(t[54], 2, 1, 100);
  p.PLParam55 = PL_CLIP(t[55], 1, 0, 10);
  p.PLParam56 = PL_CLIP(t[56], 30, 0, 100);
  p.PLParam57 = PL_CLIP(t[57], 70, 0, 100);
  p.PLParam58 = PL_CLIP(t[58], 1, 0, 100);
  p.PLParam59a = PL_CLIP(t[59] % 10000, 1200, 0, 10000);
  p.PLParam59b = PL_CLIP((t[59] / 10000) % 100000, 2000, 0, 99999);

  // Weight list: decimal groups of three digits, lowest first.
  for (int w = 0; w < 3; ++w) {
    int32_t word = t[60 + w];
    // Words 60 and 61 give three weights each and word 62 gives two, filling m_i4PLWeight[0..7].
    // For example, 200150100 gives 100, 150 and 200, and a zero group takes 100.
    const int groups = w < 2 ? 3 : 2;
    for (int g = 0; g < groups; ++g) {
      m_i4PLWeight[w * 3 + g] = PL_CLIP(word % 1000, 100, 0, 500);
      word /= 1000;
    }
  }
  if (m_i4LogEnable) {
    for (int i = 0; i < 8; ++i) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[PLF][%d](%d) ", i, m_i4PLWeight[i]);
  }

  // Keeps IsoHigh above IsoLow and AreaHigh at or below AreaLow, comparing as unsigned. With
  // IsoLow 800 and IsoHigh 800, IsoHigh becomes 801.
  if (static_cast<uint32_t>(p.IsoHigh) <= static_cast<uint32_t>(p.IsoLow)) p.IsoHigh = p.IsoLow + 1;
  if (static_cast<uint32_t>(p.AreaLow) < static_cast<uint32_t>(p.AreaHigh)) p.AreaHigh = p.AreaLow;

  p.WinOverY[0] = 5;
  p.WinOverY[1] = 20;
  p.WinOverY[2] = 200;
  p.WinOverY[3] = 42;
  p.WinOverY[4] = 256;
  if (p.WinOverY[2] <= p.WinOverY[3]) p.WinOverY[2] = p.WinOverY[3] + 6;

  if (m_i4LogEnable) {
    // Packs the low bytes of the first four window values into one word for a single hex log
    // field.
    const uint32_t packed = (static_cast<uint32_t>(p.WinOverY[0]) & 0xFFu) |
                            ((static_cast<uint32_t>(p.WinOverY[1]) & 0xFFu) << 8) |
                            ((static_cast<uint32_t>(p.WinOverY[2]) & 0xFFu) << 16) |
                            ((static_cast<uint32_t>(p.WinOverY[3]) & 0xFFu) << 24);
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG,
                       "[PLF] CTRL(0x%x) TempErr(%d) params 0x%x/0x%x ISO(%d/%d) Area(%d/%d) Outlier(%d) Abnormal "
                       "WArea(%d) TArea(%d)",
                       static_cast<unsigned>(p.CtrlBit), p.TempErr, packed, 0u, p.IsoHigh, p.IsoLow, p.AreaHigh,
                       p.AreaLow, p.OutlierCnt, p.AbnormalWArea, p.TArea);
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG,
                       "[PLF] IsoHigh(%d) IsoLow(%d) AreaHigh(%d) AreaLow(%d) OutlierCnt(%d) SearchRange_PD(%d) "
                       "SearchRange_Inf(%d)",
                       p.IsoHigh, p.IsoLow, p.AreaHigh, p.AreaLow, p.OutlierCnt, p.SearchRange_PD, p.SearchRange_Inf);
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG,
                       "[PLF] PDconfTH (%d) PDCntTH(%d) LVTH (%d) PDWin(%d) FVWRatioTH(%d) FVWVluTH(%d) "
                       "FsStepRto(%d) Timeout(%d)  P=%d FsRangeMode(%d) StepMod(%d) Size(%d)",
                       p.PDconfTH, p.PDCntTH, p.LVTH, p.PDWin, p.FVWRatioTH, p.FVWVluTH, p.FsStepRto, p.Timeout, p.P,
                       p.FsRangeMode, p.StepMod, p.Size);
  }
}

// Clears the face state and closes any open face dump file before reading the FDAF tuning words.
// The file pointer is reset so a later close does not repeat.
void AfAlgo::initFaceExtraction() {
  m_i4FDStatus = 0;
  memset(&m_sFdExtParam, 0, sizeof(m_sFdExtParam));
  m_i4FaceSubBlkSel[0] = m_i4FaceSubBlkSel[1] = 0;
  m_i4FaceOrient = 0;
  memset(&m_sFaceRect, 0, sizeof(m_sFaceRect));
  if (m_pFaceDump != nullptr) {
    fclose(m_pFaceDump);
    m_pFaceDump = nullptr;
  }
  AF_FD_EXT_PARAM_T& f = m_sFdExtParam;
  const int32_t* fd = m_sNVRAM.i4FdafParam;
  f.i4FvExtractEnable = m_sNVRAM.i4FvExtractEnable;
  f.i4FvExtractThr = m_sNVRAM.i4FvExtractThr;
  m_i4FvExtractEnableCopy = m_sNVRAM.i4FvExtractEnable;
  // A negative mode word is stored as 0.
  f.extMode = fd[AF_FDAF_WORD_EXTMODE] < 0 ? 0 : fd[AF_FDAF_WORD_EXTMODE];

  const int32_t v = fd[AF_FDAF_WORD_EXTPARAM];
  // v packs three fields. The low two digits give smallFaceR (below 1 becomes 15), the next two
  // give lmSmallFaceR, and v / 100000 gives portTimeout when v is at least 100000, else 10. For
  // example, 2000815 gives 15, 8 and 20.
  f.smallFaceR = v % 100;
  if (f.smallFaceR < 1) f.smallFaceR = 15;
  f.portTimeout = v >= 100000 ? v / 100000 : 10;
  f.lmSmallFaceR = (v / 100) % 100;
  if (f.lmSmallFaceR < 0) f.lmSmallFaceR = 0;

  const int32_t lm = fd[AF_FDAF_WORD_LMEXTRATIO] > 0 ? fd[AF_FDAF_WORD_LMEXTRATIO] : 12206015;
  const int32_t lmDef[4] = {150, 600, 200, 120};
  const int32_t fdw = fd[AF_FDAF_WORD_FDEXTRATIO] > 0 ? fd[AF_FDAF_WORD_FDEXTRATIO] : 10100825;
  const int32_t fdDef[4] = {250, 80, 100, 100};
  // Each ratio word holds four two-digit groups. Group g, counted from the low end, is scaled by
  // 10 into index 3 - g, and a zero group takes entry g of the default list. The lm default
  // 12206015 gives lmextR = {120, 200, 600, 150}.
  for (int g = 0; g < 4; ++g) {
    const int32_t a = Group2(lm, g);
    f.lmextR[3 - g] = a > 0 ? a * 10 : lmDef[g];
    const int32_t b = Group2(fdw, g);
    f.fdextR[3 - g] = b > 0 ? b * 10 : fdDef[g];
  }
  // The same two-digit groups, from the low end, give lmCvThr, lmCnThr, ropThr and ripThr; a zero
  // group takes its default.
  const int32_t thr = fd[AF_FDAF_WORD_LMTHR] > 0 ? fd[AF_FDAF_WORD_LMTHR] : 30302530;
  f.lmCvThr = Group2(thr, 0) < 1 ? 30 : Group2(thr, 0);
  f.lmCnThr = Group2(thr, 1) < 1 ? 25 : Group2(thr, 1);
  f.ropThr = Group2(thr, 2) < 1 ? 30 : Group2(thr, 2);
  f.ripThr = Group2(thr, 3) <= 0 ? 30 : Group2(thr, 3);
  if (m_i4LogEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG,
                       "[AFParam][FDAF][Param]: extMode %d, smallFaceR %d, portTimeout %d, lmextR %d %d %d %d, "
                       "fdextR %d %d %d %d, lmCnThr %d, lmCvThr %d, ropThr %d ripThr %d\n",
                       f.extMode, f.smallFaceR, f.portTimeout, f.lmextR[0], f.lmextR[1], f.lmextR[2], f.lmextR[3],
                       f.fdextR[0], f.fdextR[1], f.fdextR[2], f.fdextR[3], f.lmCnThr, f.lmCvThr, f.ropThr, f.ripThr);
  }
}

// Point-light setup comes first because the zoom-effect block reads m_sPLParam.CtrlZEOff. Every
// path shown returns 1.
int32_t AfAlgo::init(const AF_INPUT_T& in) {
  if (m_i4LogEnable) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[initAF] IP ver. : %d.", AF_CORE_VERSION);

  initPointLight(in);

  // Zoom effect.
  m_i4ZEEnable = m_sNVRAM.i4ZEEnable != 0 ? 1 : 0;
  m_i4ZEState = 0;
  m_i4ZEExtract = my_proporty_get_int32("debug.af.zoomext", m_sNVRAM.i4ZEExtract) != 0 ? 1 : 0;
  m_i4ZEScaleNum = m_sNVRAM.i4ZEScaleNum;
  for (int i = 0; i < 3; ++i) m_i4ZEScale[i] = m_sNVRAM.i4ZEScale[i];
  // A zero scale count turns off both zoom-effect flags. Otherwise extraction survives only when
  // zoom effect is on and CtrlZEOff is clear.
  if (m_i4ZEScaleNum == 0) {
    m_i4ZEEnable = 0;
    m_i4ZEExtract = 0;
    if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[ZEE] No scale ratio data !!");
  } else if (!(m_i4ZEEnable == 1 && m_sPLParam.CtrlZEOff == 0)) {
    m_i4ZEExtract = 0;
  }

  initFaceExtraction();

  // Multi-zone search tuning.
  const int32_t* mz = m_sNVRAM.i4MZParam;
  for (int i = 0; i < 24; ++i) m_i4MZTune[i] = mz[AF_MZ_WORD_TUNE + i];
  m_i4MZWord0 = mz[AF_MZ_WORD_0];
  m_i4MZRangeWord = mz[AF_MZ_WORD_RANGE];
  m_i4MZWord2 = mz[AF_MZ_WORD_2];
  m_i4MZWord3 = mz[AF_MZ_WORD_3];

  // Dynamic hardware-threshold words.
  const int32_t* d = m_sNVRAM.i4DynThWord;
  // Words 0 and 1 are used only when above 0, while words 2-4 fall back when below 1. The fallback
  // 50 for word 4 already lies inside its 15..80 clamp.
  m_i4DynTh[0] = d[0] > 0 ? clipValue(d[0], 0, 30) : 3;
  m_i4DynTh[1] = d[1] > 0 ? clipValue(d[1], 0, 10) : 3;
  m_i4DynTh[2] = d[2] < 1 ? 1 : clipValue(d[2], 0, 5);
  m_i4DynTh[3] = d[3] < 1 ? 2 : clipValue(d[3], 0, 10);
  m_i4DynTh[4] = d[4] < 1 ? 50 : clipValue(d[4], 15, 80);
  return 1;
}

}  // namespace NS3A
