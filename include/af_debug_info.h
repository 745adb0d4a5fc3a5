// Autofocus debug and EXIF record, filled by the autofocus core, the
// autofocus object and the phase-detection objects in turn.
#pragma once

#include <stdint.h>

#define AF_DEBUG_TAG_SIZE 2048
// Bit 25 of every tag word: the module code of the focus libraries.
#define AF_DEBUG_MODULE_CODE 0x2000000u

typedef struct {
  uint32_t u4FieldID;     // bits 0-15 identifier, bit 23 mark, bit 25 module code; 0 = empty
  uint32_t u4FieldValue;
} AF_DEBUG_TAG_T;

typedef struct {
  AF_DEBUG_TAG_T Tag[AF_DEBUG_TAG_SIZE];
} AF_DEBUG_INFO_T;

#ifdef __cplusplus
static_assert(sizeof(AF_DEBUG_INFO_T) == AF_DEBUG_TAG_SIZE * 8, "2048 pairs of 32-bit words");

// Tag word of an entry: identifier, one-bit mark, module code.
constexpr uint32_t AfDebugTag(uint32_t id, int mark) {
  return (id & 0xFFFFu) | ((static_cast<uint32_t>(mark) & 1u) << 23) | AF_DEBUG_MODULE_CODE;
}
#endif
