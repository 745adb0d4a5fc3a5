// Ratio and blend utility with fuzzer-chosen geometries, tables, ratios,
// blend weights, table kinds and call orders.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "camera_fuzz_input.h"
#include "fuzz_input.h"
#include "shading.h"

// One util instance serves 1 to 4 calls in a fuzzed order, so a main call may run before its init,
// or after the other init.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  camfuzz::MuteLog();
  camfuzz::Input r(data, size);
  static std::vector<uint8_t> work(LSC_UTIL_WORKING_BUFFER_SIZE);
  QVNLscUtil* util = QVNLscUtil::createInstance();
  const int calls = 1 + r.U8() % 4;
  for (int call = 0; call < calls; ++call) {
    const uint8_t op = r.U8();
    LSC_PARAM_T p = shadingfuzz::Geometry(r);
    const size_t np = shadingfuzz::Points(p.grid_x, p.grid_y), nb = shadingfuzz::Blocks(p.grid_x, p.grid_y);
    // The low two bits of op choose the call, bit 7 passes a null working buffer to either init,
    // and bit 6 lets the ratio take any 32-bit value instead of 0..32.
    switch (op % 4) {
      case 0:
        util->LscRaSwInit((op & 0x80) ? nullptr : work.data());
        break;
      case 1:
        util->LscZmItpSwInit((op & 0x80) ? nullptr : work.data());
        break;
      case 2: {
        LSC_RA_INPUT_STRUCT in{};
        in.src_is_coef = r.U8() % 3;
        in.dst_is_coef = r.U8() % 3;
        in.ratio = (op & 0x40) ? r.I32() : r.Range(0, 32);
        in.lsc_param = p;
        // The source holds 24 words per block when it is a coefficient table and four words per
        // point otherwise; the destination holds two words per point when it is not a coefficient
        // table.
        std::vector<uint32_t> src = shadingfuzz::Words(r, in.src_is_coef != 0 ? 24 * nb : 4 * np);
        std::vector<uint32_t> dst(in.dst_is_coef != 0 ? 24 * nb : 2 * np);
        in.src_table = src.data();
        in.dst_table = dst.data();
        util->LscRaSwMain(&in);
        break;
      }
      default: {
        LSC_ZMITP_INPUT_STRUCT in{};
        // itp_mode is 1 for one byte value in eight, and 0 otherwise.
        in.itp_mode = r.U8() % 8 == 0 ? 1 : 0;
        in.dst_is_coef = r.U8() % 3;
        in.weight = r.I32();
        in.lsc_param = p;
        std::vector<uint32_t> a = shadingfuzz::Words(r, 2 * np), b = shadingfuzz::Words(r, 2 * np);
        std::vector<uint32_t> dst(in.dst_is_coef != 0 ? 24 * nb : 2 * np);
        in.table_a = a.data();
        in.table_b = b.data();
        in.dst_table = dst.data();
        util->LscZmItpSwMain(&in);
        break;
      }
    }
  }
  // The instance is released once, after all calls.
  util->destroyInstance(util);
  return 0;
}
