// Arbitrary tunings, frame sizes and formats through the whole object.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "camera_fuzz_input.h"
#include "nr_common.h"
#include "swnr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  camfuzz::MuteLog();
  camfuzz::Input in(data, size);
  uint8_t shape[4];
  // The four shape bytes set width, height, format, the worker count and the kernel choice.
  in.Fill(&shape);
  NRIirTuning iir;
  NRCcrTuning ccr;
  NRHfgTuning hfg;
  in.Fill(&iir);
  in.Fill(&ccr);
  in.Fill(&hfg);
  // Both engines are forced on and the strength is forced non-zero, so every engine runs whatever
  // the input.
  ccr.CCR_EN = 1;
  hfg.HFG_EN = 1;
  if (iir.ANR_FASTSWNR_STRENGTH == 0) iir.ANR_FASTSWNR_STRENGTH = 1;

  // Widths and heights fall in 0..69, zero included, and the worker count in 0..4.
  const uint32_t w = shape[0] % 70, h = shape[1] % 70;
  const uint32_t format = (shape[2] & 1) ? 2 : 4;
  NRInitInfo init{static_cast<int32_t>(shape[3] % 5), 0, &iir, &ccr, &hfg};
  NRAllowWideKernels((shape[3] & 8) == 0);  // both builds of the kernels

  // The extra byte keeps every plane's data pointer non-null, even for a 0 x 0 frame.
  std::vector<uint8_t> y(size_t(w) * h + 1), u(size_t(w / 2) * (h / 2) + 1), v(u.size());
  for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<uint8_t>(i * 37 + shape[0]);
  for (size_t i = 0; i < u.size(); ++i) {
    u[i] = static_cast<uint8_t>(i * 11 + shape[1]);
    v[i] = static_cast<uint8_t>(i * 5 + shape[2]);
  }

  QVNNR2* nr = QVNNR2::createInstance(DRV_NR_OBJ_SW);
  NRWorkBufInfo wb{};
  wb.width = w;
  wb.height = h;
  nr->NRFeatureCtrl(NR_FEATURE_GET_WORKBUF_SIZE, &wb, nullptr);
  std::vector<uint8_t> buffer(wb.buffers[0].size);
  wb.buffers[0].address = buffer.data();
  nr->NRFeatureCtrl(NR_FEATURE_SET_WORKBUF_ADDR, &wb, nullptr);
  nr->NRInit(&init, nullptr);
  NRImageInfo image{};
  image.format = format;
  image.width = w;
  image.height = h;
  image.planeY = y.data();
  image.planeU = u.data();
  image.planeV = v.data();
  // Status values are ignored; each input only needs to run without a crash.
  nr->NRMain(&image, nullptr);
  nr->NRReset();
  nr->destroyInstance(nr);
  return 0;
}
