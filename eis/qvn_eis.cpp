/*
 * Base-class entry points of the stabilization interface: creation goes to AppEis::Create, and
 * each of the four entry points here only reports EIS_STATUS_NOT_IMPLEMENTED.
 */
#include "eis.h"

#include "app_eis.h"

QVNEis* QVNEis::createInstance() { return AppEis::Create(); }

QVN_ALGO_STATUS_ENUM QVNEis::EisInit(void* /*initRecord*/) { return EIS_STATUS_NOT_IMPLEMENTED; }

QVN_ALGO_STATUS_ENUM QVNEis::EisMain(EIS_RESULT_INFO_STRUCT* /*result*/) { return EIS_STATUS_NOT_IMPLEMENTED; }

QVN_ALGO_STATUS_ENUM QVNEis::EisReset() { return EIS_STATUS_NOT_IMPLEMENTED; }

QVN_ALGO_STATUS_ENUM QVNEis::EisFeatureCtrl(unsigned int /*featureId*/, void* /*in*/, void* /*out*/) {
  return EIS_STATUS_NOT_IMPLEMENTED;
}
