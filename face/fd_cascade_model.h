// Layout of a face-cascade model and the two built-in models.
#pragma once

#include <cstdint>

#include "fd_utl_core.h"

constexpr int kFdCascadeSlots = 2000;
constexpr int kFdCascadeTypeBytes = 12000;
constexpr int kFdCascadeCornerSlots = 28000;
constexpr int kFdCascadeFrames = 12;

// 268,000 bytes: weak classifiers (upright section, then tilted), one run of
// feature-type codes per search frame 1..12, and ten sets of corner entries
// {x0, x1, y0, y1} (upright entries first in each set; the engine reads set 0).
struct FD_CASCADE_MODEL {
  UTL_CASCADED_CLASSIFIERS_STRUCT classifiers[kFdCascadeSlots];
  uint8_t type_codes[kFdCascadeTypeBytes];
  int16_t corners[kFdCascadeCornerSlots][4];
};
static_assert(sizeof(FD_CASCADE_MODEL) == 268000, "cascade model layout");

// Section sizes of a model number (0 or 1).
struct FdCascadeShape {
  uint32_t upright_count;
  uint32_t tilted_count;
};
FdCascadeShape FdCascadeShapeOf(uint32_t fd_model);

// Start of the type-code run of each search frame (index 0..12, frame 0
// unused) for the given section sizes.
void FdCascadeFrameOffsets(uint32_t upright_count, uint32_t tilted_count, uint32_t offsets[13]);

// Whether search frame 1, 6, 7 or 12 uses the upright section.
inline bool FdFrameIsUpright(uint32_t frame) { return frame == 1 || frame == 6 || frame == 7 || frame == 12; }

// Whether every feature of the frame's section reads the integral image
// only at window corners -1 .. win_size (the rows and columns the window
// scan keeps inside the level).  `offsets` as from FdCascadeFrameOffsets.
bool FdCascadeSectionFits(const FD_CASCADE_MODEL& model, uint32_t frame, uint32_t upright_count,
                          uint32_t tilted_count, const uint32_t offsets[13], int32_t win_size);

// The built-in models: only the rows that are given are filled in, every
// other entry is zero, so they do not find faces in real images.
extern const FD_CASCADE_MODEL kFdBuiltinCascade0;
extern const FD_CASCADE_MODEL kFdBuiltinCascade1;
