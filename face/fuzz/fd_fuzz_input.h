// Input helpers shared by the face-detection fuzz targets.
#pragma once

#include <cstdint>

#include "camera_fuzz_input.h"

namespace fdfuzz {

// A coordinate mostly near the small frames the targets use, sometimes anything.
inline int32_t Coord(camfuzz::Input& in) {
  const uint8_t kind = in.U8();
  if ((kind & 7) == 0) return in.I32();
  return static_cast<int32_t>(in.U8()) - 16;
}

}  // namespace fdfuzz
