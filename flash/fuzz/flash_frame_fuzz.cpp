// Drives the flash object's frame entry points: mostly from the tests' valid
// configuration with fuzzer-chosen words changed to any value, on
// fuzzer-chosen scenes followed frame by frame to the end of the series;
// otherwise with fuzzer-chosen devices, grids, profiles, preferences, limits,
// exposure tables and frames. Both run the statistics frames of a sequence,
// the estimate with faces, the flash white balance and the debug record.
#include <fuzzer/FuzzedDataProvider.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "camera_fuzz_input.h"
#include "flash_fuzz_util.h"

namespace {

using NS3A::FlashAlgM;

// Profile tables sized exactly as the record says, so that a read past
// them is caught.
struct FuzzProfile {
  // One energy per pair of duty tick and step tick: 40 duty ticks and 3 step ticks give 120
  // entries, and a step tick count of 0 or -1 gives none.
  std::vector<float> eng;
  std::vector<int32_t> dutyTick;
  std::vector<int32_t> stepTick;
  std::vector<AWB_GAIN_T> gains;
  FlashAlgStrobeProfile rec{};

  // The tick counts are drawn separately from the duty and step counts stored in the record, so
  // the record may claim more or fewer duties and steps than the tables hold; values such as -2 or
  // -1 reach the record unchanged.
  explicit FuzzProfile(FuzzedDataProvider* in) {
    const int dutyTicks = in->ConsumeIntegralInRange(0, 40);
    const int stepTicks = in->ConsumeIntegralInRange(-1, 3);
    rec.dutyNum = in->ConsumeIntegralInRange(-2, 45);
    rec.stepNum = in->ConsumeIntegralInRange(-1, 3);
    rec.dutyTickNum = dutyTicks;
    rec.stepTickNum = stepTicks;
    // A negative step tick count is clamped to zero before the product, so it yields an empty
    // table instead of a wrapped size_t.
    const size_t entries = static_cast<size_t>(dutyTicks) * static_cast<size_t>(stepTicks > 0 ? stepTicks : 0);
    for (size_t i = 0; i < entries; ++i) {
      // Mostly plausible energies, sometimes anything at all.
      eng.push_back(in->ConsumeBool() ? in->ConsumeFloatingPoint<float>()
                                      : static_cast<float>(in->ConsumeIntegralInRange(-10, 2000)));
    }
    for (int i = 0; i < dutyTicks; ++i) dutyTick.push_back(in->ConsumeIntegralInRange(-2, 45));
    // Step ticks are drawn as int8_t, spanning -128..127, far wider than the duty ticks' -2..45.
    for (int i = 0; i < (stepTicks > 0 ? stepTicks : 0); ++i) stepTick.push_back(in->ConsumeIntegral<int8_t>());
    // An empty vector's data() may be null; a zero-length new[] block is a distinct non-null
    // address, so any energy read still lands past an allocation, and m_ownsEmpty tells the
    // destructor to free it.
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
  // Frees only the zero-length block; the vectors release everything else.
  ~FuzzProfile() {
    if (m_ownsEmpty) delete[] rec.engTab;
  }
  // rec points into this object's own vectors, so a copy would point at the source's storage.
  FuzzProfile(const FuzzProfile&) = delete;
  FuzzProfile& operator=(const FuzzProfile&) = delete;

 private:
  bool m_ownsEmpty = false;
};

// Applies setup in the valid run's order: preferences and profile, tuning, raw preference words,
// duty limits, both P-lines, ResetIntermediate, EV, weight table and input information. Only the
// P-lines and the information are always set.
void Configure(FlashAlgM* obj, FuzzedDataProvider* in) {
  obj->setDefaultPreferences();
  FuzzProfile profile(in);
  obj->setFlashProfile(&profile.rec);
  if (in->ConsumeBool()) {
    // 46 words in -300..70000 become a tuning record, the same word count the valid run copies out
    // of one; the second argument is the scene level, 0..150 here.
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
    // Four arbitrary words for the maximum duty and step and two for the minimum; the valid run
    // passes 7, 0, kDuties - 1, 0 and 0, 0 here.
    obj->setStrobeMaxDutyStep(in->ConsumeIntegral<int32_t>(), in->ConsumeIntegral<int32_t>(),
                              in->ConsumeIntegral<int32_t>(), in->ConsumeIntegral<int32_t>(), 0, 0);
    obj->setStrobeMinDutyStep(0, in->ConsumeIntegral<int32_t>(), in->ConsumeIntegral<int32_t>());
  }
  // Either P-line form: a node array with a count of -1..12, or a PLine table of up to six nodes
  // with a second argument of -1..3200; pre-flash and capture counts are drawn separately but read
  // the same nodes.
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
  // Comes after the profile and P-lines and before EV, the order the valid run and the recorded
  // dump also follow.
  obj->ResetIntermediate();
  if (in->ConsumeBool()) obj->setEVComp(in->ConsumeFloatingPoint<float>());
  // EV in -4..4 with any float as the target level, the valid run's targetY; it may follow
  // setEVComp in the same run.
  if (in->ConsumeBool()) obj->setEVCompEx(in->ConsumeFloatingPointInRange<float>(-4, 4),
                                          in->ConsumeFloatingPoint<float>(), 0);
  if (in->ConsumeBool()) {
    // Drawn independently of the frame grid (0..26 below), so the weight table may be empty,
    // smaller or larger than the frames it weighs.
    const int rows = in->ConsumeIntegralInRange(0, 30), cols = in->ConsumeIntegralInRange(0, 30);
    std::vector<short> w(static_cast<size_t>(rows * cols));
    for (short& v : w) v = in->ConsumeIntegral<int16_t>();
    obj->setWTable256(rows, cols, w.data());
  }
  FlashAlgInputInfoStruct info{};
  // Channel gains in 0..4096, zero included; the preferred gain keeps its middle channel at 512 as
  // the valid run does.
  info.awbGain = {in->ConsumeIntegralInRange(0, 4096), in->ConsumeIntegralInRange(0, 4096),
                  in->ConsumeIntegralInRange(0, 4096)};
  info.awbPrefGain = {in->ConsumeIntegralInRange(0, 4096), 512, in->ConsumeIntegralInRange(0, 4096)};
  // The unit may be zero or -1; the valid run uses cosine 256 over unit 256.
  info.rotCos = in->ConsumeIntegralInRange(-1000, 1000);
  info.rotSin = in->ConsumeIntegralInRange(-1000, 1000);
  info.rotUnit = in->ConsumeIntegralInRange(-1, 1000);
  obj->setFlashInfo(&info);
}

// One scene of the valid-configuration run: ambient and flash luminance of a
// foreground rectangle and a farther background, as the tests render them.
struct ValidScene {
  // Foreground bounds are inclusive on both ends.
  int rows, cols, fgRow0, fgRow1, fgCol0, fgCol1;
  double ambientY, fgFlashY, bgDistance;

  // Each upper bound is drawn from its lower bound up, so the rectangle always holds at least one
  // block.
  explicit ValidScene(FuzzedDataProvider* in, int rows_, int cols_) : rows(rows_), cols(cols_) {
    fgRow0 = in->ConsumeIntegralInRange(0, rows - 1);
    fgRow1 = in->ConsumeIntegralInRange(fgRow0, rows - 1);
    fgCol0 = in->ConsumeIntegralInRange(0, cols - 1);
    fgCol1 = in->ConsumeIntegralInRange(fgCol0, cols - 1);
    ambientY = in->ConsumeFloatingPointInRange<double>(0, 3000);
    fgFlashY = in->ConsumeFloatingPointInRange<double>(0, 20000);
    bgDistance = in->ConsumeFloatingPointInRange<double>(0.5, 20);
  }
  // Each block is exp × iso × (ambientY / 3e6 + flash term × 400 on a flash frame), rounded and
  // clamped to 0..1023. With exp 10000, iso 100, ambientY 300 and fgFlashY 600, a foreground block
  // is 100 without flash and 100 + 1e6 × 600 / 3e6 = 300 with it.
  std::vector<int16_t> Frame(const FlashAlgExpPara& e) const {
    constexpr double kRefLevel = 3e6, kPreflashEnergy = 400;
    std::vector<int16_t> v(static_cast<size_t>(rows * cols));
    const double eng = e.isFlash ? kPreflashEnergy : 0;
    for (int i = 0; i < rows * cols; ++i) {
      const int r = i / cols, c = i % cols;
      const bool fg = r >= fgRow0 && r <= fgRow1 && c >= fgCol0 && c <= fgCol1;
      // Background distance varies by ±10% with a sine of the block index, and flash light falls
      // as 1 / d²: at distance 2 a block gets a quarter of the foreground's flash term.
      const double d = fg ? 1.0 : bgDistance * (1 + 0.1 * std::sin(i * 0.7));
      const double flash = fgFlashY / (kRefLevel * kPreflashEnergy) / (d * d);
      const double y = std::lround(static_cast<double>(e.exp) * e.iso * (ambientY / kRefLevel + flash * eng));
      v[static_cast<size_t>(i)] = static_cast<int16_t>(std::min(1023.0, std::max(0.0, y)));
    }
    return v;
  }
};

// The tests' configuration with some words changed to any value, a scene
// that may change mid-series, the series followed to its end, then the
// estimate and the flash white balance, each held to what the interface
// documents.
void ValidConfigurationRun(FlashAlgM* obj, FuzzedDataProvider* in) {
  // Built once and kept for every run, so its address stays valid after the object is set up.
  static flashtest::Profile profile(true);
  obj->setDefaultPreferences();
  obj->setFlashProfile(&profile.rec);
  FLASH_TUNING_PARA tuning = flashtest::ValidTuning();
  // The valid tuning as 46 int32 words, so an edit can replace any single word before it is copied
  // back.
  int32_t words[46];
  memcpy(words, &tuning, sizeof(words));
  int32_t raw[NS3A::kPrefCount];
  // Only the words marked here are written over the preferences after setTuningPreferences.
  bool rawSet[NS3A::kPrefCount] = {};
  // The first four go to setStrobeMaxDutyStep, the last two to setStrobeMinDutyStep; the defaults
  // match the recorded dump.
  int32_t limits[6] = {7, 0, flashtest::kDuties - 1, 0, 0, 0};
  float ev = 0, targetY = 600;
  bool evEx = false;
  FLASH_AWB_INIT_T awb = flashtest::ValidAwbInit();
  uint32_t awbWords[34];
  static_assert(sizeof(awbWords) == sizeof(awb.flash_awb_tuning_param), "34 tuning words");
  memcpy(awbWords, &awb.flash_awb_tuning_param, sizeof(awbWords));
  FlashAlgInputInfoStruct info{};
  info.awbGain = {700, 512, 500};
  info.awbPrefGain = {650, 512, 520};
  info.rotCos = 256;
  info.rotUnit = 256;
  int32_t infoWords[11];
  static_assert(sizeof(infoWords) == sizeof(info), "11 information words");
  memcpy(infoWords, &info, sizeof(infoWords));
  int sceneLV = 100;
  // Up to 12 edits of eight kinds; an edit may hit the same word again, the later value winning.
  const int edits = in->ConsumeIntegralInRange(0, 12);
  for (int k = 0; k < edits; ++k) {
    switch (in->ConsumeIntegralInRange(0, 7)) {
      case 0:
        words[in->ConsumeIntegralInRange(0, 45)] = in->ConsumeIntegral<int32_t>();
        break;
      case 1: {
        // A preference word as a dump installs it, past the range check.
        const int i = in->ConsumeIntegralInRange(0, NS3A::kPrefCount - 1);
        raw[i] = in->ConsumeIntegral<int32_t>();
        rawSet[i] = true;
        break;
      }
      case 2:
        limits[in->ConsumeIntegralInRange(0, 5)] = in->ConsumeIntegral<int32_t>();
        break;
      case 3:
        ev = in->ConsumeFloatingPoint<float>();
        break;
      case 4:
        evEx = true;
        targetY = in->ConsumeFloatingPoint<float>();
        break;
      case 5:
        awbWords[in->ConsumeIntegralInRange(0, 33)] = in->ConsumeIntegral<uint32_t>();
        break;
      case 6:
        infoWords[in->ConsumeIntegralInRange(0, 10)] = in->ConsumeIntegral<int32_t>();
        break;
      default:
        sceneLV = in->ConsumeIntegral<int32_t>();
        break;
    }
  }
  memcpy(&tuning, words, sizeof(tuning));
  memcpy(&awb.flash_awb_tuning_param, awbWords, sizeof(awbWords));
  memcpy(&info, infoWords, sizeof(info));
  // The tuning goes in before the raw preference words, so it cannot overwrite them.
  obj->setTuningPreferences(&tuning, sceneLV);
  for (int i = 0; i < NS3A::kPrefCount; ++i) {
    if (rawSet[i]) obj->preferences[i] = raw[i];
  }
  obj->setStrobeMaxDutyStep(limits[0], limits[1], limits[2], limits[3], 0, 0);
  obj->setStrobeMinDutyStep(0, limits[4], limits[5]);
  // Both tables hold iso 100 over exposures 100..10000000, which the frame loop and the estimate
  // check against.
  FlashAlgPLineNode nodes[2] = {{100, 100}, {100, 10000000}};
  obj->setPreflashPLine(2, nodes);
  obj->setCapturePLine(2, nodes);
  obj->ResetIntermediate();
  if (evEx) {
    obj->setEVCompEx(ev, targetY, 0);
  } else {
    obj->setEVComp(ev);
  }
  obj->setFlashInfo(&info);

  const int rows = in->ConsumeIntegralInRange(1, 24);
  // Columns are capped at the smaller of kMaxBlocks / rows and 18, so rows × cols never exceeds
  // kMaxBlocks.
  const int cols = in->ConsumeIntegralInRange(
      1, NS3A::FlashAlgM::kMaxBlocks / rows < 18 ? NS3A::FlashAlgM::kMaxBlocks / rows : 18);
  if (in->ConsumeBool()) {
    std::vector<short> w(static_cast<size_t>(rows * cols));
    for (short& v : w)
      v = in->ConsumeBool() ? in->ConsumeIntegral<int16_t>() : in->ConsumeIntegralInRange<int16_t>(0, 4);
    obj->setWTable256(rows, cols, w.data());
  }
  const ValidScene first(in, rows, cols);
  const ValidScene then(in, rows, cols);
  // Frames before changeFrame show the first scene and later ones the second: 0 uses only the
  // second, while 11 or 12 use only the first, since at most 11 frames run.
  const int changeFrame = in->ConsumeIntegralInRange(0, 12);
  FlashAlgExpPara ambient = {in->ConsumeIntegralInRange(100, 10000000), in->ConsumeIntegralInRange(1, 12800),
                             0, -1, -1};
  FlashAlgExpPara next{};
  obj->CalFirstEquAEPara(&ambient, &next);
  // At most five ambient, five pre-flash and one repeated frame, each on the
  // statistics table.
  int more = 1;
  int frames = 0;
  for (; more == 1; ++frames) {
    // Checked before every frame including the first: the series must end within 11 frames, and
    // each exposure handed back must lie on the iso-100 table.
    if (frames >= 11 || next.exp < 100 || next.exp > 10000000 || next.iso != 100) __builtin_trap();
    std::vector<int16_t> v = (frames < changeFrame ? first : then).Frame(next);
    FlashAlgStaData sta = {rows, cols, 0, 0, v.data(), 1.0, 10};
    // A copy is passed because next is written by the same call.
    FlashAlgExpPara e = next;
    if (obj->AddStaData10(&sta, &e, &more, &next, false) != 0) __builtin_trap();
  }

  FlashAlgFacePos faces{};
  // The face count is mostly 0..3 but sometimes any int32_t, negatives and counts beyond the array
  // included.
  faces.faceFlashST = in->ConsumeIntegralInRange(-1, 3);
  faces.faceCNT = in->ConsumeBool() ? in->ConsumeIntegral<int32_t>() : in->ConsumeIntegralInRange(0, 3);
  for (FlashAlgFaceEntry& f : faces.face) {
    // Coordinates run from -1 to one past the grid edge, with X2 ≥ X1 and Y2 ≥ Y1.
    f.X1 = in->ConsumeIntegralInRange(-1, cols);
    f.Y1 = in->ConsumeIntegralInRange(-1, rows);
    f.X2 = in->ConsumeIntegralInRange(f.X1, cols);
    f.Y2 = in->ConsumeIntegralInRange(f.Y1, rows);
    f.Weight = in->ConsumeBool() ? in->ConsumeIntegral<int32_t>() : in->ConsumeIntegralInRange(0, 100);
  }
  FlashAlgExpPara out{};
  // Starts at -1, so the check below sees whether Estimate wrote it.
  int lowRef = -1;
  obj->Estimate(&out, &faces, &lowRef);
  // The capture lies on the capture table with a duty tick of the profile.
  if (lowRef < 0 || lowRef > 1 || out.isFlash != 1 || out.step != 0 || out.duty < 0 ||
      out.duty >= flashtest::kDuties || out.exp < 100 || out.exp > 10000000 || out.iso != 100) {
    __builtin_trap();
  }
  obj->Flash_Awb_Init(awb);
  unsigned weight = 0;
  // The weight must stay in 0..100 even with edited tuning words.
  obj->Flash_Awb_Algo(&weight);
  if (weight > 100) __builtin_trap();
  FLASH_DEBUG_INFO_T dbg;
  obj->getDbgData(&dbg);
}

}  // namespace

// The first value picks device 0..5 and the second the path: 1..3 take the valid run, 0 the free
// path below, which checks nothing and only calls each entry point.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  camfuzz::MuteLog();
  FuzzedDataProvider in(data, size);
  auto obj = std::make_unique<FlashAlgM>(in.ConsumeIntegralInRange(0, 5));
  if (in.ConsumeIntegralInRange(0, 3) != 0) {
    ValidConfigurationRun(obj.get(), &in);
    return 0;
  }
  Configure(obj.get(), &in);

  const int rows = in.ConsumeIntegralInRange(0, 26);
  const int cols = in.ConsumeIntegralInRange(0, 26);
  const int extRows = in.ConsumeIntegralInRange(0, 3);
  const int extCols = in.ConsumeIntegralInRange(0, 3);
  // Any count may be zero; the largest array is 26 × 26 + 3 × 3 = 685 values.
  const size_t values = static_cast<size_t>(rows * cols + extRows * extCols);
  FlashAlgExpPara ambient = {in.ConsumeIntegralInRange(-10, 2000000), in.ConsumeIntegralInRange(-10, 12800), 0, -1,
                             -1};
  FlashAlgExpPara next{};
  obj->CalFirstEquAEPara(&ambient, &next);
  // Sometimes the ambient exposure is fed back unchanged instead of the computed one.
  if (in.ConsumeBool()) next = ambient;
  const int frames = in.ConsumeIntegralInRange(1, 14);
  const int base = in.ConsumeIntegralInRange(0, 1023);
  for (int f = 0; f < frames && in.remaining_bytes() > 0; ++f) {
    // The frame's own array, exactly as long as its record says.
    std::vector<int16_t> v(values);
    const int spread = in.ConsumeIntegralInRange(0, 1023);
    for (int16_t& x : v) {
      // Each value is any int16_t, or base plus a draw in 0..spread that is doubled on flash
      // frames: base 100 with a draw of 30 gives 130, or 160 with flash. The largest, 1023 + 2 ×
      // 1023 = 3069, still fits.
      x = in.ConsumeBool() ? in.ConsumeIntegral<int16_t>()
                           : static_cast<int16_t>(base + in.ConsumeIntegralInRange(0, spread) * (next.isFlash ? 2 : 1));
    }
    FlashAlgStaData sta = {rows, cols, extRows, extCols, v.data(), in.ConsumeBool() ? 1.0 : in.ConsumeFloatingPoint<double>(),
                           10};
    FlashAlgExpPara exp = next;
    // The flash flag may be forced whatever exposure the object asked for.
    if (in.ConsumeBool()) exp.isFlash = 1;
    int more = 0;
    obj->AddStaData10(&sta, &exp, &more, &next, in.ConsumeBool());
    // Once the series reports it is done, the loop may stop or keep feeding frames past the end.
    if (more == 0 && in.ConsumeBool()) break;
  }

  FlashAlgFacePos faces{};
  faces.faceFlashST = in.ConsumeIntegralInRange(0, 3);
  // Counts -1..11 and coordinates drawn independently, so a box may be reversed or outside the
  // grid.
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
  // Treats the white-balance tuning as 34 consecutive uint32_t words starting at
  // ForeGroundPercentage, the size the valid run's static_assert checks.
  uint32_t* words = &init.flash_awb_tuning_param.ForeGroundPercentage;
  for (int i = 0; i < 34; ++i) words[i] = in.ConsumeBool() ? in.ConsumeIntegral<uint32_t>() : in.ConsumeIntegralInRange<uint32_t>(0, 120);
  obj->Flash_Awb_Init(init);
  unsigned weight = 0;
  obj->Flash_Awb_Algo(&weight);
  FLASH_DEBUG_INFO_T dbg;
  obj->getDbgData(&dbg);
  // A second estimate may follow the white balance and the debug record.
  if (in.ConsumeBool()) obj->Estimate(&out, &faces, &lowRef);
  return 0;
}
