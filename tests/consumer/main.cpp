// Creates an exposure, a white-balance and an autofocus object from the
// installed libraries and makes one call on each.
#include <cstdio>

#include "ae_algo.h"
#include "af_algo.h"
#include "awb_algo.h"

int main() {
  NS3A::AeAlgoIp ae(NSIspTuning::ESensorDev_Main);
  const int appMode = ae.getAppMode();

  NS3A::IAwbAlgo* awb = NS3A::IAwbAlgo::createInstance<NS3A::EAAAOpt_Default>(NSIspTuning::ESensorDev_Main);
  NS3A::IAfAlgo* af = NS3A::IAfAlgo::createInstance<NS3A::EAAAOpt_Default>(NSIspTuning::ESensorDev_Main);
  if (awb == nullptr || af == nullptr) {
    std::fprintf(stderr, "factory returned no object\n");
    return 1;
  }
  const int awbVersion = awb->getVersionInfo();
  const int afMode = af->setAFMode(LIB3A_AF_MODE_AFS);
  std::printf("exposure mode %d, white-balance version call %d, focus mode call %d\n", appMode, awbVersion, afMode);
  return appMode == 0 && awbVersion == 0 && afMode == 0 ? 0 : 1;
}
