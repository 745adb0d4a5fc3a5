// Sensor-device and factory-option types shared by the 3A libraries.
#pragma once

namespace NSIspTuning {
// One bit per camera sensor device.
enum ESensorDev_T {
  ESensorDev_None = 0,
  ESensorDev_Main = 1,
  ESensorDev_Sub = 2,
  ESensorDev_MainSecond = 4,
  ESensorDev_Main3D = 8,
};
}  // namespace NSIspTuning

namespace NS3A {
// Option argument of the autofocus and white-balance factories; only 0 exists.
enum EAAAOpt_T {
  EAAAOpt_Default = 0,
};
}  // namespace NS3A
