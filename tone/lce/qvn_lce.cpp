// Interface defaults and the factory of the local-contrast library.
#include "lce.h"

#include "lce_core.h"
#include "qvn_platform_log.h"

namespace {
const char kTag[] = "QVNLce";
}

// The instance comes from LceCore::getInstance for the given sensor device. The QVNLce methods
// below only log their own name under kTag and return E_QVN_NOT_IMPLEMENTED.
QVNLce* QVNLce::createInstance(eLCESensorDev_T dev) { return LceCore::getInstance(dev); }

// Both arguments are ignored. The same holds for LceFeatureCtrl below.
QVN_ALGO_STATUS_ENUM QVNLce::LceInit(void* /*pInitData*/, void* /*pReserved*/) {
  platform_log_print('D', kTag, "QVNLce LceInit \n");
  return E_QVN_NOT_IMPLEMENTED;
}

QVN_ALGO_STATUS_ENUM QVNLce::LceMain() {
  platform_log_print('D', kTag, "QVNLce LceMain \n");
  return E_QVN_NOT_IMPLEMENTED;
}

QVN_ALGO_STATUS_ENUM QVNLce::LceExit() {
  platform_log_print('D', kTag, "QVNLce LceExit \n");
  return E_QVN_NOT_IMPLEMENTED;
}

QVN_ALGO_STATUS_ENUM QVNLce::LceReset() {
  platform_log_print('D', kTag, "QVNLce LceReset \n");
  return E_QVN_NOT_IMPLEMENTED;
}

QVN_ALGO_STATUS_ENUM QVNLce::LceFeatureCtrl(uint32_t /*featureId*/, void* /*pIn*/, void* /*pOut*/) {
  platform_log_print('D', kTag, "QVNLce LceFeatureCtrl \n");
  return E_QVN_NOT_IMPLEMENTED;
}
