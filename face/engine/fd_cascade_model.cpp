// Built-in face cascades, section sizes and the corner check of a model.
#include "engine/fd_cascade_model.h"

const FD_CASCADE_MODEL kFdBuiltinCascade0 = {
    {{{-32, -12, 10, 21, 31, 23, -29, -32, -32, -32, -32, -25}, -32, 0, 222, -121}},
    {0, 5, 0, 1, 2, 2, 1, 1},
    {{4, 19, 6, 8}},
};

const FD_CASCADE_MODEL kFdBuiltinCascade1 = {};

// Any model number other than 1, including out-of-range values, gets model 0's section sizes.
FdCascadeShape FdCascadeShapeOf(uint32_t fd_model) {
  if (fd_model == 1) return {FD_MODEL1_UPRIGHT_COUNT, FD_MODEL1_TILTED_COUNT};
  return {FD_MODEL0_UPRIGHT_COUNT, FD_MODEL0_TILTED_COUNT};
}

// The runs follow frame order: frame 1 upright, frames 2 to 5 tilted, 6 and 7 upright, 8 to 11
// tilted, 12 upright. With u = 10 and t = 4, frame 2 starts at 10, frame 6 at 26, frame 7 at 36,
// frame 8 at 46 and frame 12 at 62, and the whole table spans 4u + 8t.
void FdCascadeFrameOffsets(uint32_t u, uint32_t t, uint32_t offsets[13]) {
  offsets[0] = 0;
  offsets[1] = 0;
  offsets[2] = u;
  offsets[3] = u + t;
  offsets[4] = u + 2 * t;
  offsets[5] = u + 3 * t;
  offsets[6] = u + 4 * t;
  offsets[7] = 2 * u + 4 * t;
  offsets[8] = 3 * u + 4 * t;
  offsets[9] = 3 * u + 5 * t;
  offsets[10] = 3 * u + 6 * t;
  offsets[11] = 3 * u + 7 * t;
  offsets[12] = 3 * u + 8 * t;
}

bool FdCascadeSectionFits(const FD_CASCADE_MODEL& model, uint32_t frame, uint32_t upright_count,
                          uint32_t tilted_count, const uint32_t offsets[13], int32_t win_size) {
  if (frame < 1 || frame > 12) return false;
  const bool upright = FdFrameIsUpright(frame);
  const uint32_t count = upright ? upright_count : tilted_count;
  const uint32_t first = upright ? 0 : upright_count;
  // Upright features take corner slots from 0, tilted ones from upright_count. The 64-bit sums
  // keep a large count from wrapping past the bounds check.
  if (static_cast<uint64_t>(first) + count > kFdCascadeSlots ||
      static_cast<uint64_t>(offsets[frame]) + count > kFdCascadeTypeBytes) {
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    // The first feature whose corners fall outside -1..win_size ends the check with false.
    if (!UtlFeatureFits(model.corners[first + i], model.type_codes[offsets[frame] + i], frame, win_size, -1,
                        win_size)) {
      return false;
    }
  }
  return true;
}
