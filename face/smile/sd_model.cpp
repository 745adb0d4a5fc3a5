// Built-in smile model and the smile search's geometry tables.
#include "smile/sd_model.h"

const SD_SMILE_MODEL kSdBuiltinSmileModel = {};

// Only the level-0 prior is given; the patches of every level are cut to the
// same pixel size around the face, so the other levels use the same prior.
namespace {
constexpr SD_MOUTH_PRIOR kPriorLevel0 = {{0, 0, 0, 107, -107},
                                         {391, 368, 391, 365, 365},
                                         {0, -35, 0, -35, -35},
                                         {18, 17, 18, 18, 18},
                                         {15, 14, 15, 17, 17}};
}  // namespace
const SD_MOUTH_PRIOR kSdMouthPrior[kSdPriorLevels] = {
    kPriorLevel0, kPriorLevel0, kPriorLevel0, kPriorLevel0, kPriorLevel0, kPriorLevel0,
    kPriorLevel0, kPriorLevel0, kPriorLevel0, kPriorLevel0, kPriorLevel0,
};

const uint8_t kSdAltPoseA[13] = {0, 3, 1, 3, 4, 7, 4, 9, 6, 9, 10, 12, 10};
const uint8_t kSdAltPoseB[13] = {0, 2, 2, 1, 6, 5, 8, 5, 8, 7, 12, 11, 11};
const uint8_t kSdSideCode[12] = {0, 2, 1, 1, 2, 0, 0, 2, 1, 1, 2, 0};
const int8_t kSdColumnShift[6] = {-6, 6, -6, 6, -6, 6};
const uint8_t kSdDirToPose[12] = {1, 2, 4, 6, 8, 10, 12, 11, 9, 7, 5, 3};

uint32_t SdTypeCodeOffset(uint32_t pose) {
  uint32_t offset = 0;
  if (pose < 1 || pose > 12) return 0;
  for (uint32_t p = 1; p < pose; ++p) offset += SdPoseIsProfile(p) ? kSdProfileCount : kSdFrontalCount;
  return offset;
}
