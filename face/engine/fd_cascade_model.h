// Face-cascade sizes, section shapes, the corner check and the two built-in models.
#pragma once

#include <cstdint>

#include "engine/fd_utl_core.h"
#include "facedetect.h"

// The layout, FD_CASCADE_MODEL, is public (facedetect.h).
constexpr int kFdCascadeSlots = FD_CASCADE_SLOTS;
constexpr int kFdCascadeTypeBytes = FD_CASCADE_TYPE_BYTES;
constexpr int kFdCascadeCornerSlots = FD_CASCADE_CORNER_SLOTS;
constexpr int kFdCascadeFrames = 12;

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
