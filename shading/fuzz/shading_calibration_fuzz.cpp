// Flat-field calibration of a raw image from outside: fuzzer-chosen
// parameters, declared sizes, black levels, Bayer order and raw samples.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "camera_fuzz_input.h"
#include "fuzz_input.h"
#include "shading.h"

// Every parameter is read first, in a fixed order, so all bytes left after these reads become raw
// samples; changing the order of the reads changes what each input byte means.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  camfuzz::MuteLog();
  camfuzz::Input r(data, size);
  LSC_CAL_INI_PARAM_T p{};
  p.grid_x = r.Range(-1, 40);
  p.grid_y = r.Range(-1, 40);
  p.crop_left = r.I32();
  p.crop_right = r.I32();
  p.crop_top = r.I32();
  p.crop_bottom = r.I32();
  p.avg_window = r.Range(-1, 70);
  // One bit chooses sizes in 0..130, small enough for short raw buffers, or any 32-bit value for
  // width and height.
  const bool small_sizes = (r.U8() & 1) != 0;
  p.raw_width = small_sizes ? r.Range(0, 130) : r.I32();
  p.raw_height = small_sizes ? r.Range(0, 130) : r.I32();
  p.aux_value = r.I32();
  for (float& c : p.ratio_poly.coef) c = r.Take<float>();
  p.reduce_level = r.I32();
  const unsigned char ob[4] = {r.U8(), r.U8(), r.U8(), r.U8()};
  const int bayer = r.Range(-1, 4);
  const unsigned merge = r.U8() % 3;
  const uint8_t flags = r.U8();
  const int regrid = r.Range(-1, 40);

  // The rest of the input is the raw image.
  std::vector<uint16_t> raw(r.Left() / 2);
  for (auto& s : raw) s = r.Take<uint16_t>();
  std::vector<uint16_t> remapped(raw.size());

  vLSC_PARAM_INIT(p);
  // Flag bit 0 subtracts the four fuzzed black levels; the real buffer length goes in beside the
  // declared width and height, which need not agree with it.
  if (flags & 1) vLsc_OB(raw.data(), ob[0], ob[1], ob[2], ob[3], p.raw_width, p.raw_height, raw.size());
  uint16_t* image = raw.data();
  // The remapped copy replaces the image only when the remap returns a non-negative result.
  if ((flags & 2) &&
      vLsc_Remap_to_Bayer0(raw.data(), remapped.data(), p.raw_width, p.raw_height, bayer, raw.size()) >= 0) {
    image = remapped.data();
  }
  if (vLSC_Calibration_INIT(image, raw.size()) >= 0) {
    // Flag bit 2 changes the grid and runs the parameter set-up again between calibration init and
    // the calibration itself.
    if (flags & 4) {
      // Parameters changed between the set-up and the run.
      p.grid_x = regrid;
      vLSC_PARAM_INIT(p);
    }
    mrLSC_Calibrate(g_lsc_cali_info, 0, 0, static_cast<unsigned char>(merge));
  }
  // The end call runs whether or not the init succeeded.
  vLSC_Calibration_END();
  mrLSC_POLY_Ratio_Get(p.crop_left, p.crop_right, p.ratio_poly);
  // crop_top fills the high 32 bits and crop_bottom the low 32; for example, top 1 and bottom 2
  // give 0x100000002.
  u4LSC_Integer_SQRT(static_cast<unsigned long long>(static_cast<uint32_t>(p.crop_top)) << 32 |
                     static_cast<uint32_t>(p.crop_bottom));
  return 0;
}
