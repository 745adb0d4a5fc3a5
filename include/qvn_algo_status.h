// Status word of the image libraries: bit 31 error, bits 24..30 a module
// number, the low bits the code.
#pragma once

#include <stdint.h>

typedef enum : uint32_t {
  S_QVN_OK = 0x00000000u,
  E_QVN_NOT_IMPLEMENTED = 0x80000001u,
  E_QVN_WRONG_STATE = 0x80000003u,
  E_QVN_UNSUPPORTED_FEATURE = 0x80000004u,
  E_QVN_INVALID_PARAM = 0x80000005u,
  E_QVN_WORKBUF_TOO_SMALL = 0x80000006u,
  E_QVN_WORKBUF_OR_FORMAT = 0x80000008u,
  E_QVN_NULL_PROC_INFO = 0x80000009u,
  E_QVN_WRONG_IMAGE_SIZE = 0x8000000Bu,
  E_QVN_RESOURCE_FAIL = 0x8000000Cu,
  E_QVN_MERGE_FAIL = 0x80000100u,
} QVN_ALGO_STATUS_ENUM;

#define QVN_STATUS_ERROR_BIT 0x80000000u
#define QVN_STATUS_MODULE_SHIFT 24
#define QVN_STATUS_MODULE_MASK 0x7F000000u

#ifdef __cplusplus
// The word `status` carries for module `module` (1..127).
constexpr uint32_t QvnStatusForModule(uint32_t status, uint32_t module) {
  return (status & ~QVN_STATUS_MODULE_MASK) | ((module << QVN_STATUS_MODULE_SHIFT) & QVN_STATUS_MODULE_MASK);
}
constexpr bool QvnStatusIsError(uint32_t status) { return (status & QVN_STATUS_ERROR_BIT) != 0; }
constexpr uint32_t QvnStatusModule(uint32_t status) {
  return (status & QVN_STATUS_MODULE_MASK) >> QVN_STATUS_MODULE_SHIFT;
}
constexpr uint32_t QvnStatusCode(uint32_t status) { return status & 0x00FFFFFFu; }
#endif
