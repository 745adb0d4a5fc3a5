// Layout of the smile cascade model and the smile search's geometry tables.
#pragma once

#include <cstdint>

#include "engine/fd_utl_core.h"

constexpr int kSdProfileCount = 353;  // weak classifiers for poses 1, 6, 7, 12
constexpr int kSdFrontalCount = 241;  // for the other poses
constexpr int kSdTypeCodeBytes = 4 * kSdProfileCount + 8 * kSdFrontalCount;
constexpr int kSdWindow = 24;       // search window side
constexpr int kSdPriorLevels = 11;  // prior records, face levels 0..10
constexpr int kSdTries = 5;

// 46,332 bytes: the two cascades' classifiers, one run of feature-type codes
// per pose 1..12, and the feature records (two halves of four bytes each,
// the first x0, x1 and the second y0, y1 of the feature's corners).
struct SD_SMILE_MODEL {
  UTL_CASCADED_CLASSIFIERS_STRUCT profile[kSdProfileCount];
  UTL_CASCADED_CLASSIFIERS_STRUCT frontal[kSdFrontalCount];
  uint8_t type_codes[kSdTypeCodeBytes];
  uint8_t reserved0[224];
  int16_t profile_features[kSdProfileCount][4];
  int16_t frontal_features[kSdFrontalCount][4];
  uint8_t reserved1[28512];  // further feature sets, not read
};
static_assert(sizeof(SD_SMILE_MODEL) == 46332, "smile model layout");

// Whether a pose uses the profile cascade.
inline bool SdPoseIsProfile(uint32_t pose) { return pose == 1 || pose == 6 || pose == 7 || pose == 12; }
// Start of the type-code run of a pose 1..12 (0 for other poses).
uint32_t SdTypeCodeOffset(uint32_t pose);

// Mouth prior of one face level: per try, the x and y offsets, the radius
// term and the x and y scales.
struct SD_MOUTH_PRIOR {
  int16_t xoff[kSdTries];
  int16_t yoff[kSdTries];
  int16_t radius[kSdTries];
  int16_t xscale[kSdTries];
  int16_t yscale[kSdTries];
};
extern const SD_MOUTH_PRIOR kSdMouthPrior[kSdPriorLevels];
extern const uint8_t kSdAltPoseA[13];
extern const uint8_t kSdAltPoseB[13];
extern const uint8_t kSdSideCode[12];   // by pose 1..12
extern const int8_t kSdColumnShift[6];  // by pose 4..9
extern const uint8_t kSdDirToPose[12];  // face-list direction 0..11 to pose

// The built-in smile model: no trained values are shipped, every entry is
// zero, so it finds no smiles.
extern const SD_SMILE_MODEL kSdBuiltinSmileModel;
