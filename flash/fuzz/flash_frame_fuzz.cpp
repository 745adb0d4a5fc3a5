// Drives the flash object's frame entry points with fuzzer-chosen devices,
// grids, profiles, preferences, limits, exposure tables and frames: the
// statistics frames of a sequence, the estimate with faces, the flash white
// balance and the debug record.
#include <fuzzer/FuzzedDataProvider.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <vector>

#include "camera_fuzz_input.h"
#include "flash_fuzz_util.h"

namespace {

using NS3A::FlashAlgM;

// Profile tables sized exactly as the record says, so that a read past
// them is caught.
struct FuzzProfile {
  std::vector<float> eng;
  std::vector<int32_t> dutyTick;
  std::vector<int32_t> stepTick;
  std::vector<AWB_GAIN_T> gains;
  FlashAlgStrobeProfile rec{};

  explicit FuzzProfile(FuzzedDataProvider* in) {
    const int dutyTicks = in->ConsumeIntegralInRange(0, 40);
    const int stepTicks = in->ConsumeIntegralInRange(-1, 3);
    rec.dutyNum = in->ConsumeIntegralInRange(-2, 45);
    rec.stepNum = in->ConsumeIntegralInRange(-1, 3);
    rec.dutyTickNum = dutyTicks;
    rec.stepTickNum = stepTicks;
    const size_t entries = static_cast<size_t>(dutyTicks) * static_cast<size_t>(stepTicks > 0 ? stepTicks : 0);
    for (size_t i = 0; i < entries; ++i) {
      // Mostly plausible energies, sometimes anything at all.
      eng.push_back(in->ConsumeBool() ? in->ConsumeFloatingPoint<float>()
                                      : static_cast<float>(in->ConsumeIntegralInRange(-10, 2000)));
    }
    for (int i = 0; i < dutyTicks; ++i) dutyTick.push_back(in->ConsumeIntegralInRange(-2, 45));
    for (int i = 0; i < (stepTicks > 0 ? stepTicks : 0); ++i) stepTick.push_back(in->ConsumeIntegral<int8_t>());
    rec.engTab = eng.empty() ? new float[0] : eng.data();
    m_ownsEmpty = eng.empty();
    rec.dutyTick = dutyTick.data();
    rec.stepTick = stepTick.data();
    rec.pfEng = static_cast<float>(in->ConsumeIntegralInRange(-100, 2000));
    if (in->ConsumeBool()) {
      // One gain per duty, with zero and odd channels now and then.
      const int n = rec.dutyNum > 0 ? rec.dutyNum : 0;
      for (int i = 0; i < n; ++i) {
        gains.push_back(AWB_GAIN_T{in->ConsumeIntegralInRange(0, 2048), in->ConsumeIntegralInRange(0, 2048),
                                   in->ConsumeIntegralInRange(0, 2048)});
      }
      rec.awbGainTab = gains.data();
    }
  }
  ~FuzzProfile() {
    if (m_ownsEmpty) delete[] rec.engTab;
  }
  FuzzProfile(const FuzzProfile&) = delete;
  FuzzProfile& operator=(const FuzzProfile&) = delete;

 private:
  bool m_ownsEmpty = false;
};

void Configure(FlashAlgM* obj, FuzzedDataProvider* in) {
  obj->setDefaultPreferences();
  FuzzProfile profile(in);
  obj->setFlashProfile(&profile.rec);
  if (in->ConsumeBool()) {
    FLASH_TUNING_PARA tuning;
    int32_t words[46];
    for (int32_t& w : words) w = in->ConsumeIntegralInRange(-300, 70000);
    memcpy(&tuning, words, sizeof(tuning));
    obj->setTuningPreferences(&tuning, in->ConsumeIntegralInRange(0, 150));
  }
  if (in->ConsumeBool()) {
    // Raw words, as a dump read back installs them.
    for (int32_t& p : obj->preferences) {
      if (in->ConsumeBool()) p = in->ConsumeIntegral<int32_t>();
    }
  }
  if (in->ConsumeBool()) {
    obj->setStrobeMaxDutyStep(in->ConsumeIntegral<int32_t>(), in->ConsumeIntegral<int32_t>(),
                              in->ConsumeIntegral<int32_t>(), in->ConsumeIntegral<int32_t>(), 0, 0);
    obj->setStrobeMinDutyStep(0, in->ConsumeIntegral<int32_t>(), in->ConsumeIntegral<int32_t>());
  }
  if (in->ConsumeBool()) {
    FlashAlgPLineNode nodes[12];
    const int n = in->ConsumeIntegralInRange(-1, 12);
    for (FlashAlgPLineNode& node : nodes) {
      node.iso = in->ConsumeIntegralInRange(-10, 100000);
      node.exp = in->ConsumeIntegralInRange(-10, 10000000);
    }
    obj->setPreflashPLine(n, nodes);
    obj->setCapturePLine(in->ConsumeIntegralInRange(-1, 12), nodes);
  } else {
    PLineNode16 nodes[6];
    const int n = in->ConsumeIntegralInRange(0, 6);
    for (PLineNode16& node : nodes) {
      node = {in->ConsumeIntegralInRange(-10, 10000000), in->ConsumeIntegralInRange(0, 65536),
              in->ConsumeIntegralInRange(0, 65536), 0};
    }
    PLine table = {n, {0, 0, 0}, nodes};
    obj->setPreflashPLine(&table, in->ConsumeIntegralInRange(-1, 3200));
    obj->setCapturePLine(&table, in->ConsumeIntegralInRange(-1, 3200));
  }
  obj->ResetIntermediate();
  if (in->ConsumeBool()) obj->setEVComp(in->ConsumeFloatingPoint<float>());
  if (in->ConsumeBool()) obj->setEVCompEx(in->ConsumeFloatingPointInRange<float>(-4, 4),
                                          in->ConsumeFloatingPoint<float>(), 0);
  if (in->ConsumeBool()) {
    const int rows = in->ConsumeIntegralInRange(0, 30), cols = in->ConsumeIntegralInRange(0, 30);
    std::vector<short> w(static_cast<size_t>(rows * cols));
    for (short& v : w) v = in->ConsumeIntegral<int16_t>();
    obj->setWTable256(rows, cols, w.data());
  }
  FlashAlgInputInfoStruct info{};
  info.awbGain = {in->ConsumeIntegralInRange(0, 4096), in->ConsumeIntegralInRange(0, 4096),
                  in->ConsumeIntegralInRange(0, 4096)};
  info.awbPrefGain = {in->ConsumeIntegralInRange(0, 4096), 512, in->ConsumeIntegralInRange(0, 4096)};
  info.rotCos = in->ConsumeIntegralInRange(-1000, 1000);
  info.rotSin = in->ConsumeIntegralInRange(-1000, 1000);
  info.rotUnit = in->ConsumeIntegralInRange(-1, 1000);
  obj->setFlashInfo(&info);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  camfuzz::MuteLog();
  FuzzedDataProvider in(data, size);
  auto obj = std::make_unique<FlashAlgM>(in.ConsumeIntegralInRange(0, 5));
  Configure(obj.get(), &in);

  const int rows = in.ConsumeIntegralInRange(0, 26);
  const int cols = in.ConsumeIntegralInRange(0, 26);
  const int extRows = in.ConsumeIntegralInRange(0, 3);
  const int extCols = in.ConsumeIntegralInRange(0, 3);
  const size_t values = static_cast<size_t>(rows * cols + extRows * extCols);
  FlashAlgExpPara ambient = {in.ConsumeIntegralInRange(-10, 2000000), in.ConsumeIntegralInRange(-10, 12800), 0, -1,
                             -1};
  FlashAlgExpPara next{};
  obj->CalFirstEquAEPara(&ambient, &next);
  if (in.ConsumeBool()) next = ambient;
  const int frames = in.ConsumeIntegralInRange(1, 14);
  const int base = in.ConsumeIntegralInRange(0, 1023);
  for (int f = 0; f < frames && in.remaining_bytes() > 0; ++f) {
    // The frame's own array, exactly as long as its record says.
    std::vector<int16_t> v(values);
    const int spread = in.ConsumeIntegralInRange(0, 1023);
    for (int16_t& x : v) {
      x = in.ConsumeBool() ? in.ConsumeIntegral<int16_t>()
                           : static_cast<int16_t>(base + in.ConsumeIntegralInRange(0, spread) * (next.isFlash ? 2 : 1));
    }
    FlashAlgStaData sta = {rows, cols, extRows, extCols, v.data(), in.ConsumeBool() ? 1.0 : in.ConsumeFloatingPoint<double>(),
                           10};
    FlashAlgExpPara exp = next;
    if (in.ConsumeBool()) exp.isFlash = 1;
    int more = 0;
    obj->AddStaData10(&sta, &exp, &more, &next, in.ConsumeBool());
    if (more == 0 && in.ConsumeBool()) break;
  }

  FlashAlgFacePos faces{};
  faces.faceFlashST = in.ConsumeIntegralInRange(0, 3);
  faces.faceCNT = in.ConsumeIntegralInRange(-1, 11);
  for (FlashAlgFaceEntry& f : faces.face) {
    f.X1 = in.ConsumeIntegralInRange(-3, 30);
    f.Y1 = in.ConsumeIntegralInRange(-3, 30);
    f.X2 = in.ConsumeIntegralInRange(-3, 30);
    f.Y2 = in.ConsumeIntegralInRange(-3, 30);
    f.Weight = in.ConsumeIntegralInRange(-10, 200);
    f.Block = in.ConsumeIntegralInRange(0, 5);
  }
  FlashAlgExpPara out{};
  int lowRef = 0;
  obj->Estimate(&out, in.ConsumeBool() ? &faces : nullptr, &lowRef);

  FLASH_AWB_INIT_T init{};
  uint32_t* words = &init.flash_awb_tuning_param.ForeGroundPercentage;
  for (int i = 0; i < 34; ++i) words[i] = in.ConsumeBool() ? in.ConsumeIntegral<uint32_t>() : in.ConsumeIntegralInRange<uint32_t>(0, 120);
  obj->Flash_Awb_Init(init);
  unsigned weight = 0;
  obj->Flash_Awb_Algo(&weight);
  FLASH_DEBUG_INFO_T dbg;
  obj->getDbgData(&dbg);
  if (in.ConsumeBool()) obj->Estimate(&out, &faces, &lowRef);
  return 0;
}
