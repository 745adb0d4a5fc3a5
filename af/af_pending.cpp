// Operations of the autofocus object that arrive with the per-frame work.

#include "af_algo_control.h"

namespace NS3A {

// Each entry point here does no work of its own. It passes its source line and name to
// notAvailable and returns that result.
int32_t AfcAlgo::trigger() { return notAvailable(__LINE__, "trigger"); }
int32_t AfcAlgo::cancel() { return notAvailable(__LINE__, "cancel"); }
int32_t AfcAlgo::lock() { return notAvailable(__LINE__, "lock"); }
int32_t AfcAlgo::unlock() { return notAvailable(__LINE__, "unlock"); }
int32_t AfcAlgo::setAFMode(LIBSOL_AF_MODE_T mode) {
  (void)mode;
  return notAvailable(__LINE__, "setAFMode");
}
// Both arguments are ignored, so out is left as the caller passed it.
int32_t AfcAlgo::initAF(AF_INPUT_T in, AF_OUTPUT_T& out) {
  (void)in;
  (void)out;
  return notAvailable(__LINE__, "initAF");
}
int32_t AfcAlgo::handleAF(const AF_INPUT_T& in, AF_OUTPUT_T& out) {
  (void)in;
  (void)out;
  return notAvailable(__LINE__, "handleAF");
}
// All four parameter sets are taken by value and discarded.
int32_t AfcAlgo::setAFParam(AF_PARAM_T param, AF_CONFIG_T config, AF_NVRAM_T nvram, DUALCAM_NVRAM_T dual) {
  (void)param;
  (void)config;
  (void)nvram;
  (void)dual;
  return notAvailable(__LINE__, "setAFParam");
}
// The parameter initialisers follow the same pattern, each reporting under its own name.
int32_t AfcAlgo::targetAssistMove() { return notAvailable(__LINE__, "targetAssistMove"); }
int32_t AfcAlgo::initAF_param_fdaf() { return notAvailable(__LINE__, "initAF_param_fdaf"); }
int32_t AfcAlgo::initAF_param_pd() { return notAvailable(__LINE__, "initAF_param_pd"); }
int32_t AfcAlgo::initAF_param_ld() { return notAvailable(__LINE__, "initAF_param_ld"); }
int32_t AfcAlgo::initAF_param_sd() { return notAvailable(__LINE__, "initAF_param_sd"); }
int32_t AfcAlgo::initAF_param_hb() { return notAvailable(__LINE__, "initAF_param_hb"); }
int32_t AfcAlgo::adbSetParam(int32_t code) {
  (void)code;
  return notAvailable(__LINE__, "adbSetParam");
}
// The requested area is dropped; the answer comes from notAvailable alone.
int32_t AfcAlgo::setFocusAreas(AF_AREA_T area) {
  (void)area;
  return notAvailable(__LINE__, "setFocusAreas");
}

}  // namespace NS3A
