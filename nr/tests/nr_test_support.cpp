/*
 * Builds the shared test harness. Frame::Info points an engine image descriptor at a frame's own
 * planes, AddNoise perturbs a plane repeatably, and Mean and StdDev summarise samples. The *Off
 * helpers copy the built-in tunings with one engine's switch cleared. A Runner keeps copies of the
 * tunings it is given and owns one engine object; Run asks for the work-buffer size, allocates the
 * buffer, passes its address back and then processes one frame in place.
 */
#include "nr_test_support.h"

#include <cmath>

#include "nr_common.h"

namespace nrtest {

// The descriptor holds raw pointers into y, u and v, so it is valid only while the frame lives and
// its vectors are not resized.
NRImageInfo Frame::Info(uint32_t format) {
  NRImageInfo info{};
  info.format = format;
  info.width = width;
  info.height = height;
  info.planeY = y.data();
  info.planeU = u.data();
  info.planeV = v.data();
  return info;
}

// Each sample advances a 32-bit linear congruential state and takes its upper 16 bits modulo
// 2*amp+1, giving an offset in [-amp, amp] (amp 30: 61 values), then clamps to 0..255.
void AddNoise(std::vector<uint8_t>& plane, int amp, uint32_t seed) {
  uint32_t s = seed;
  for (auto& p : plane) {
    s = s * 1664525u + 1013904223u;
    const int n = static_cast<int>((s >> 16) % static_cast<uint32_t>(2 * amp + 1)) - amp;
    const int x = p + n;
    p = static_cast<uint8_t>(x < 0 ? 0 : (x > 255 ? 255 : x));
  }
}

double Mean(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x;
  return v.empty() ? 0 : s / static_cast<double>(v.size());
}

// Population form: divides by n, not n-1; an empty list gives 0.
double StdDev(const std::vector<double>& v) {
  const double m = Mean(v);
  double s = 0;
  for (double x : v) s += (x - m) * (x - m);
  return v.empty() ? 0 : std::sqrt(s / static_cast<double>(v.size()));
}

NRIirTuning IirOff() {
  NRIirTuning t = IIR_WORSE;
  t.ANR_FASTSWNR_STRENGTH = 0;
  return t;
}
NRCcrTuning CcrOff() {
  NRCcrTuning t = CCR2_WORSE;
  t.CCR_EN = 0;
  return t;
}
NRHfgTuning HfgOff() {
  NRHfgTuning t = HFG2_WORSE;
  t.HFG_EN = 0;
  return t;
}

// The init block gets pointers to iir_, ccr_ and hfg_, which live as long as the Runner; a null
// argument leaves that tuning pointer null.
Runner::Runner(const NRIirTuning* iir, const NRCcrTuning* ccr, const NRHfgTuning* hfg, int cores) {
  app_ = static_cast<AppIIR2*>(QVNNR2::createInstance(DRV_NR_OBJ_SW));
  NRInitInfo init{};
  init.coreNumber = cores;
  if (iir != nullptr) {
    iir_ = *iir;
    init.iirTuning = &iir_;
  }
  if (ccr != nullptr) {
    ccr_ = *ccr;
    init.ccrTuning = &ccr_;
  }
  if (hfg != nullptr) {
    hfg_ = *hfg;
    init.hfgTuning = &hfg_;
  }
  app_->NRInit(&init, nullptr);
}

Runner::~Runner() {
  app_->NRReset();
  app_->destroyInstance(app_);
}

QVN_ALGO_STATUS_ENUM Runner::Run(Frame& frame, uint32_t format, uint32_t shortBy) {
  NRWorkBufInfo wb{};
  wb.width = frame.width;
  wb.height = frame.height;
  app_->NRFeatureCtrl(NR_FEATURE_GET_WORKBUF_SIZE, &wb, nullptr);
  // shortBy lets a test hand over a buffer smaller than the size the engine reported.
  wb.buffers[0].size -= shortBy;
  buffer_.assign(wb.buffers[0].size + 1, 0xA5);  // +1 so a zero size still has an address
  wb.buffers[0].address = buffer_.data();
  app_->NRFeatureCtrl(NR_FEATURE_SET_WORKBUF_ADDR, &wb, nullptr);
  NRImageInfo info = frame.Info(format);
  return app_->NRMain(&info, nullptr);
}

}  // namespace nrtest
