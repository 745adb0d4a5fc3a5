// Flash white-balance result gain.
#include "awb_algo_obj.h"

// Returns a fixed constant; the same constant is written as the first debug entry in
// Flash_Awb_calResultGain.
int AwbAlgo::getStrobeAwbRevesion() { return 7521001; }

// Blends the preview flash gain with the pure flash gain after scaling it by a scene-LV preference
// gain, using in.i4PureFlashWeighting as a percentage. The result is stored in member state and
// copied to out.
void AwbAlgo::Flash_Awb_calResultGain(FLASH_AWB_CAL_GAIN_INPUT_T& in, FLASH_AWB_OUTPUT_T& out) {
  m_i4FlashRevision = 301;
  m_rFlashPreviewGain = in.rPreviewFlashGain;
  m_rFlashPureGain = in.rPureFlashGain;
  m_i4FlashWeighting = in.i4PureFlashWeighting;
  int lower = 0;
  int upper = 0;
  // LV buckets are 10 wide over pref indices 0..18. For example, LV 57 gives 5 and 6, and LV 200
  // gives 18 and 18. The interpolation below clamps LV into the bucket, so LV 200 yields
  // rPreferenceGain[18].
  getLutIndex(m_i4SceneLV, lower, upper, 18, 10);
  INTERPOLATE_GAIN(m_rFlashPrefGain, m_i4SceneLV, 10 * lower, 10 * upper, in.rPreferenceGain[lower],
                   in.rPreferenceGain[upper]);
  const AWB_GAIN_T& pref = m_rFlashPrefGain;
  const AWB_GAIN_T& pure = m_rFlashPureGain;
  const AWB_GAIN_T& pv = m_rFlashPreviewGain;
  const int w = m_i4FlashWeighting;
  platform_log_print('D', "AAA", "m_PureFlashWeighting= %d\n", w);
  platform_log_print('D', "AAA", "pureFlash Rgain=%d, Ggain=%d, Bgain=%d\n", pure.i4R, pure.i4G, pure.i4B);
  platform_log_print('D', "AAA", "preview flash Rgain=%d, Ggain=%d, Bgain=%d\n", pv.i4R, pv.i4G, pv.i4B);
  platform_log_print('D', "AAA", "flash preference Rgain=%d, Ggain=%d, Bgain=%d\n", pref.i4R, pref.i4G, pref.i4B);
  // Gains use 512 as unity, so the product is divided by 512 and widened to 64 bits first. For
  // example, pref R 512 and pure R 800 give 800.
  const AWB_GAIN_T adj{static_cast<int32_t>(static_cast<int64_t>(pref.i4R) * pure.i4R / 512),
                       static_cast<int32_t>(static_cast<int64_t>(pref.i4G) * pure.i4G / 512),
                       static_cast<int32_t>(static_cast<int64_t>(pref.i4B) * pure.i4B / 512)};
  platform_log_print('D', "AAA", "[%s] pure awb gain after apply preference gain =%d, Ggain=%d, Bgain=%d\n",
                     "Flash_Awb_calResultGain", adj.i4R, adj.i4G, adj.i4B);
  // w is the percent taken from the adjusted pure gain, and w is not clamped here. With w=25,
  // preview 600 and adjusted 800, the result is (75*600+25*800)/100 = 650.
  auto mix = [w](int p, int a) {
    return static_cast<int32_t>(((100 - static_cast<int64_t>(w)) * p + static_cast<int64_t>(w) * a) / 100);
  };
  m_rFlashResultGain = AWB_GAIN_T{mix(pv.i4R, adj.i4R), mix(pv.i4G, adj.i4G), mix(pv.i4B, adj.i4B)};
  out.rResultGain = m_rFlashResultGain;
  platform_log_print('D', "AAA", "[%s] flash result gain =%d, Ggain=%d, Bgain=%d\n", "Flash_Awb_calResultGain",
                     m_rFlashResultGain.i4R, m_rFlashResultGain.i4G, m_rFlashResultGain.i4B);
  // These write consecutive debug slots in a fixed layout: revision constants, pure, preview,
  // preference, weighting, then result.
  SetDebugEntry(1395, 7521001);
  SetDebugEntry(1396, m_i4FlashRevision);
  SetDebugEntry(1397, pure.i4R);
  SetDebugEntry(1398, pure.i4G);
  SetDebugEntry(1399, pure.i4B);
  SetDebugEntry(1400, pv.i4R);
  SetDebugEntry(1401, pv.i4G);
  SetDebugEntry(1402, pv.i4B);
  SetDebugEntry(1403, pref.i4R);
  SetDebugEntry(1404, pref.i4G);
  SetDebugEntry(1405, pref.i4B);
  SetDebugEntry(1406, w);
  SetDebugEntry(1407, m_rFlashResultGain.i4R);
  SetDebugEntry(1408, m_rFlashResultGain.i4G);
  SetDebugEntry(1409, m_rFlashResultGain.i4B);
}
