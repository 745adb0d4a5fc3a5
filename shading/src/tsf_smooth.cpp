// Temporal smoothing of the colour gain maps over the last frames, and the
// crop of the maps to the statistics window.
#include "qvn_platform_log.h"
#include "tsf_core.h"

namespace {

constexpr const char* kTag = "tsf_core";

}  // namespace

int TsfCore::temporal_smoothing() {
  const int ma = m_rTuning.MA_NUM;
  // The history holds ten frames and the average divides by MA_NUM.
  if (ma < 1 || ma > tsf::kHistFrames) {
    platform_log_print('E', kTag, "[temporal_smoothing] MA_NUM(%d) outside 1~%d, maps left unsmoothed\n", ma,
                       tsf::kHistFrames);
    return -1;
  }
  const uint32_t slot = m_i4HistCount % static_cast<uint32_t>(ma);
  for (int k = 0; k < tsf::kCells; ++k) {
    m_pi4HistGainR[slot * tsf::kCells + k] = m_pi4TsfGainR[k];
    m_pi4HistGainB[slot * tsf::kCells + k] = m_pi4TsfGainB[k];
  }
  // The count is kept below 65,536: past it, it restarts at MA_NUM plus the
  // next slot, so the slots keep their order and the average its MA_NUM frames.
  ++m_i4HistCount;
  if (m_i4HistCount > 65535u)
    m_i4HistCount = static_cast<uint32_t>(ma) + m_i4HistCount % static_cast<uint32_t>(ma);
  const int m = m_i4HistCount < static_cast<uint32_t>(ma) ? static_cast<int>(m_i4HistCount) : ma;
  for (int k = 0; k < tsf::kCells; ++k) {
    long long sr = 0, sb = 0;
    for (int i = 0; i < m; ++i) {
      sr += m_pi4HistGainR[i * tsf::kCells + k];
      sb += m_pi4HistGainB[i * tsf::kCells + k];
    }
    m_pi4TsfGainR[k] = static_cast<int>(static_cast<double>(static_cast<float>(sr) / static_cast<float>(m)) + 0.5);
    m_pi4TsfGainB[k] = static_cast<int>(static_cast<double>(static_cast<float>(sb) / static_cast<float>(m)) + 0.5);
  }
  return 0;
}

int TsfCore::crop_tsf_gain(int W, int /*H*/, int w, int h, int x0, int y0) {
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      m_pi4TsfGainR[y * w + x] = m_pi4TsfGainR[(y0 + y) * W + x0 + x];
      m_pi4TsfGainB[y * w + x] = m_pi4TsfGainB[(y0 + y) * W + x0 + x];
    }
  }
  dump_ints("%s_log_gain_cr_crop.dat", m_pi4TsfGainR, w * h);
  dump_ints("%s_log_gain_cb_crop.dat", m_pi4TsfGainB, w * h);
  return 0;
}
