// Per-frame driver of the temporal shading core: the statistics, estimation
// and gain steps, the debug ring of frame records and the per-frame dumps.
#include <cstring>

#include "qvn_platform_log.h"
#include "tsf_core.h"

namespace {

constexpr const char* kTag = "tsf_core";

}  // namespace

// This frame's record goes into the slot the ring index points at; TsfCoreProcess advances that
// index only after the gain stage.
void TsfCore::write_debug_record() {
  int32_t* h = m_pi4DbgHeader;
  // Header words 0 and 1 give the slot just written and whether the ring has wrapped.
  h[0] = m_i4DbgFrameIdx;
  h[1] = m_i4DbgRingFull;
  int32_t* rec = h + tsf::kDbgHeaderWords + tsf::kDbgRecordWords * m_i4DbgFrameIdx;
  // The statistics part holds 10,800 words; a larger copy keeps its start.
  size_t stat_bytes = 8u * static_cast<size_t>(m_i4StatPixels);
  if (stat_bytes > 4u * tsf::kDbgStatWords) stat_bytes = 4u * tsf::kDbgStatWords;
  std::memcpy(rec, m_pu2StatCopy, stat_bytes);
  const int32_t proc[7] = {m_i4LV, m_i4CCT, m_i4AwbGainR, m_i4AwbGainG, m_i4AwbGainB, m_i4FluoIdx, m_i4DayFluoIdx};
  std::memcpy(rec + tsf::kDbgProcWord, proc, sizeof(proc));
  std::memcpy(rec + tsf::kDbgTblField, m_pu4FrameTbl, 4u * m_i4TblWords);
  std::memcpy(rec + tsf::kDbgHistRWord, m_pi4HistGainR, 4u * tsf::kCells * tsf::kHistFrames);
  std::memcpy(rec + tsf::kDbgHistBWord, m_pi4HistGainB, 4u * tsf::kCells * tsf::kHistFrames);
}

// Each call runs one stage and moves the state on. Ready parses statistics, Parsed estimates until
// adaShading_crop_fp returns nonzero, and Estimated builds the gains. Any other state, including
// kStateGains and kStateError, returns kCoreOk with no work.
int TsfCore::TsfCoreProcess() {
  const int W = m_i4StatW, H = m_i4StatH;
  const int w = m_i4ChGridW, h = m_i4ChGridH, cells = w * h;
  int* R = m_rBlkRgb.R;
  int* G = m_rBlkRgb.G;
  int* B = m_rBlkRgb.B;
  int32_t* exif = m_rExif.i4Data;
  switch (m_i4State) {
    case tsf::kStateReady: {
      // Missing inputs fail without changing the state, so a later call can retry.
      if (m_pu1StatImg == nullptr || m_pu4FrameTbl == nullptr) {
        platform_log_print('E', kTag, "[CoreProcess][Error] NULL statistics or shading table\n");
        return tsf::kCoreFail;
      }
      parsing_stat(m_pu2StatCopy, m_pu1StatImg);
      if (m_i4DebugFlag && m_pi4DbgHeader != nullptr) write_debug_record();
      if (tsf_tbl_crcb_gain(reinterpret_cast<int*>(m_pu4FrameTbl), m_i4LscRa) < 0) {
        platform_log_print('D', kTag, "[CoreProcess][Error] LSC table is empty !! Div 0 in gen gain table. \n");
        // After this, later calls fall into default and do nothing.
        m_i4State = tsf::kStateError;
        return tsf::kCoreFail;
      }
      // OR_DS[20] picks the pre-filter: 3 skips it for the small-average path, 1 with OR_LV2 at
      // zero takes the scalar smart filter, and anything else takes the NEON-named one.
      const int m = m_rTuning.OR_DS[20];
      const short wide = wide_mode() ? 1 : 0;
      if (m != 3) {
        if (m == 1 && m_rTuning.OR_LV2 == 0) {
          awb_preprocessing(m_pu2StatCopy, W, H, m_pu2StatPre, wide);
        } else {
          awb_smart_preprocessing_NEON(m_pu2StatCopy, W, H, m_pu2StatPre, wide);
        }
      }
      if (m_i4ExifDbg) {
        for (int i = 0; i < 8; ++i) {
          exif[tsf::kExifOrDs10 + i] = m_pu2StatCopy[i];
          exif[tsf::kExifOrDs10 + 8 + i] = m_pu2StatPre[i];
        }
      }
      if (m == 3) {
        const int half = (m_rTuning.LOW_THRE >> 8) & 0xFF;
        // The centre weight of the [1 f 1] smoothing comes from bits 8..15 of LOW_THRE:
        // half-widths 0..2 give 4, 3 gives 3, and larger values give 1.
        const int f = half < 3 ? 4 : (half == 3 ? 3 : 1);
        awb_smallavg_optwv_fast(m_pu2StatCopy, m_pu2StatPre, W, H, &m_rBlkRgb, w, h, 1, f);
      } else {
        awb_average(m_pu2StatCopy, m_pu2StatPre, W, H, &m_rBlkRgb, w, h);
      }
      auto samples = [&](int at) {
        // Eight words are taken from cells 0..2, so grids of fewer than three cells are skipped.
        if (!m_i4ExifDbg || cells < 3) return;
        const int32_t v[8] = {R[0], R[1], R[2], G[0], G[1], G[2], B[0], B[1]};
        std::memcpy(exif + at, v, sizeof(v));
      };
      samples(tsf::kExifOrDs26);
      dump_ints("%s_log_r_blk_before.dat", R, cells);
      dump_ints("%s_log_g_blk_before.dat", G, cells);
      dump_ints("%s_log_b_blk_before.dat", B, cells);
      // The strength map is computed before reverse_shading because that call divides R and B in
      // place by the table gains. The map lands in m_pi4OrBuf[3] for the Estimated stage.
      if (m_i4EnableOrCorr) {
        int g[3] = {m_i4AwbGainR, m_i4AwbGainG, m_i4AwbGainB};
        compute_or_str_map(R, G, B, m_pi4OrBuf[3], w, h, g);
      }
      if (reverse_shading(&m_rBlkRgb, w, h) < 0) {
        platform_log_print('D', kTag, "[CoreProcess][Error] LSC table is empty !! Div 0 in reverse shading table. \n");
        m_i4State = tsf::kStateError;
        return tsf::kCoreFail;
      }
      samples(tsf::kExifOrDs26 + 8);
      dump_ints("%s_log_r_blk.dat", R, cells);
      dump_ints("%s_log_g_blk.dat", G, cells);
      dump_ints("%s_log_b_blk.dat", B, cells);
      m_i4State = tsf::kStateParsed;
      return tsf::kCoreOk;
    }
    case tsf::kStateParsed: {
      const int r = adaShading_crop_fp(R, G, B, w, h, m_i4ChOffsetX, m_i4ChOffsetY, m_i4AdaResult);
      m_i1EstDone = static_cast<int8_t>(r);
      // A zero result leaves the state at Parsed, so estimation is retried on the next call.
      if (r != 0) m_i4State = tsf::kStateEstimated;
      return tsf::kCoreOk;
    }
    case tsf::kStateEstimated: {
      tsf_coef_in_tsf_gain_out(w, h);
      // The correction edits the full-grid gains indexed by kGridW, so it must come before the
      // crop, which packs them to w × h; temporal smoothing then averages the corrected maps.
      if (m_i4EnableOrCorr) {
        predict_or_corr_gain(R, G, B, w, h, m_i4ChOffsetX, m_i4ChOffsetY, m_pi4OrBuf[2], m_rTuning.OR_DS,
                             m_pi4OrBuf[4]);
        apply_or_color_gain(m_pi4OrBuf[4], m_pi4OrBuf[3], w, h, m_i4ChOffsetX, m_i4ChOffsetY);
      }
      if (m_rTuning.TS_TS == 1) temporal_smoothing();
      // crop_tsf_gain ignores its height argument, so passing H has no effect.
      if (w != tsf::kGridW || h != tsf::kGridH) crop_tsf_gain(tsf::kGridW, H, w, h, m_i4ChOffsetX, m_i4ChOffsetY);
      m_i4State = tsf::kStateGains;
      if (m_i4DebugFlag) {
        // The ring wraps after kDbgRecords records and then stays marked full.
        if (m_i4DbgFrameIdx >= tsf::kDbgRecords - 1) {
          m_i4DbgFrameIdx = 0;
          m_i4DbgRingFull = 1;
        } else {
          ++m_i4DbgFrameIdx;
        }
      }
      return tsf::kCoreOk;
    }
    default:
      return tsf::kCoreOk;
  }
}
