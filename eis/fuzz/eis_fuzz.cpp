// Stabilization objects driven with arbitrary tuning, motion statistics,
// gyro samples, sizes and call orders.
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "camera_fuzz_input.h"
#include "eis.h"

// Drives one stabilization object through a fuzz-chosen call sequence: init from a fuzzed
// environment, optionally a work buffer of the reported size or a smaller claim, then up to 24
// steps mixing frame processing, result queries, resets and re-inits, ending with null-argument
// calls and destruction.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  camfuzz::MuteLog();
  camfuzz::Input in(data, size);
  QVNEis* eis = QVNEis::createInstance();
  if (eis == nullptr) return 0;
  EIS_SET_ENV_INFO_STRUCT env;
  in.Fill(&env);
  // Every fuzzed environment has logging forced off, here and on each re-init.
  env.debug_log_enable = 0;  // no log files
  eis->EisInit(&env);

  // Static so the allocation is reused across inputs; it only grows, and after the resize it
  // always holds at least give bytes.
  static std::vector<uint8_t> buffer;
  if (in.Take<uint8_t>() & 1) {
    uint32_t need = 0;
    eis->EisFeatureCtrl(QVNEIS_FEATURE_GET_WORKBUF_SIZE, nullptr, &need);
    // The size asked for, or a fuzzed smaller claim (the object must refuse it).
    const uint32_t give = (in.Take<uint8_t>() & 1) ? in.Below(need + 1) : need;
    if (buffer.size() < give) buffer.resize(give);
    EIS_SET_LOG_BUFFER_STRUCT b{buffer.data(), give};
    eis->EisFeatureCtrl(QVNEIS_FEATURE_SET_WORKBUF, &b, nullptr);
  }

  EIS_SET_PROC_INFO_STRUCT proc;
  EIS_RESULT_INFO_STRUCT result;
  EIS_GMV_INFO_STRUCT gmv;
  EIS_GET_PLUS_INFO_STRUCT plus;
  // The loop stops as soon as the input is used up; the default branch takes every value the cases
  // do not list.
  for (int frame = 0; frame < 24 && in.Left() > 0; ++frame) {
    switch (in.Below(6)) {
      case 0:
      case 1:
      case 2: {
        in.Fill(&proc);
        // Taking the count modulo EIS_MAX_WIN_NUM + 2 keeps it in 0..EIS_MAX_WIN_NUM + 1, so one
        // past the limit stays reachable.
        if (in.Take<uint8_t>() & 1) proc.window_count %= EIS_MAX_WIN_NUM + 2;  // mostly near the limit
        eis->EisFeatureCtrl(QVNEIS_FEATURE_SET_PROC_INFO, &proc, nullptr);
        eis->EisMain(&result);
        break;
      }
      case 3:
        eis->EisFeatureCtrl(QVNEIS_FEATURE_GET_ORI_GMV, nullptr, &gmv);
        eis->EisFeatureCtrl(QVNEIS_FEATURE_GET_PLUS_INFO, nullptr, &plus);
        eis->EisFeatureCtrl(QVNEIS_FEATURE_CHECK_OUTPUT, nullptr, &result);
        break;
      case 4:
        eis->EisReset();
        break;
      default:
        in.Fill(&env);
        env.debug_log_enable = 0;
        eis->EisInit(&env);
        break;
    }
  }
  // A null result pointer and null proc-info arguments are passed only after all other steps.
  eis->EisMain(nullptr);
  eis->EisFeatureCtrl(QVNEIS_FEATURE_SET_PROC_INFO, nullptr, nullptr);
  eis->destroyInstance();
  return 0;
}
