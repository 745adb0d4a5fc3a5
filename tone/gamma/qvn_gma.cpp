/*
 * Default QVNGma entry points: createInstance hands out the per-device GmaCore object, and each
 * base virtual only logs and returns E_QVN_NOT_IMPLEMENTED, so real work happens in the GmaCore
 * overrides.
 */
#include "gamma.h"

#include "gma_core.h"
#include "qvn_platform_log.h"

namespace {
const char kTag[] = "QVNGma";
}

// Returns null for an unrecognised device, as getInstance does.
QVNGma* QVNGma::createInstance(eGMASensorDev_T dev) { return GmaCore::getInstance(dev); }

QVN_ALGO_STATUS_ENUM QVNGma::GmaInit(void* /*initData*/, void* /*reserved*/) {
  platform_log_print('D', kTag, "QVNGma GmaInit \n");
  return E_QVN_NOT_IMPLEMENTED;
}

QVN_ALGO_STATUS_ENUM QVNGma::GmaMain() {
  platform_log_print('D', kTag, "QVNGma GmaMain \n");
  return E_QVN_NOT_IMPLEMENTED;
}

QVN_ALGO_STATUS_ENUM QVNGma::GmaExit() {
  platform_log_print('D', kTag, "QVNGma GmaExit \n");
  return E_QVN_NOT_IMPLEMENTED;
}

QVN_ALGO_STATUS_ENUM QVNGma::GmaReset() {
  platform_log_print('D', kTag, "QVNGma GmaReset \n");
  return E_QVN_NOT_IMPLEMENTED;
}

QVN_ALGO_STATUS_ENUM QVNGma::GmaFeatureCtrl(unsigned int /*featureId*/, void* /*in*/, void* /*out*/) {
  platform_log_print('D', kTag, "QVNGma GmaFeatureCtrl \n");
  return E_QVN_NOT_IMPLEMENTED;
}
