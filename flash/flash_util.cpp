// Tracked allocation, clock, scrambler, path and small file helpers of the
// flash library.
#include "flash_util.h"

#include <errno.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <climits>

#include "qvn_platform_log.h"

namespace NS3A {

namespace {

constexpr char kUtilTag[] = "FlashAlgUtil";

// Maps a device path for opening; false when it is refused.
bool MapPath(const char* path, char* out) {
  // Refused paths are logged before mapping is attempted.
  if (!FlashIsSafePath(path)) {
    platform_log_print('E', kUtilTag, "refused path %s", path != nullptr ? path : "(null)");
    return false;
  }
  // The mapped path goes into out, limited to kFlashPathMax bytes. A non-zero result counts as
  // failure.
  if (platform_storage_path(path, out, kFlashPathMax) != 0) {
    platform_log_print('E', kUtilTag, "cannot map path %s", path);
    return false;
  }
  return true;
}

}  // namespace

FILE* FlashOpenStorageFile(const char* path, const char* mode) {
  char mapped[kFlashPathMax];
  if (!MapPath(path, mapped)) return nullptr;
  FILE* fp = fopen(mapped, mode);
  if (fp == nullptr) platform_log_print('E', kUtilTag, "cannot open %s", path);
  return fp;
}

// Frees only the record array, not the recorded blocks. ListNotDltMemory reports those.
FlashMemTracker::~FlashMemTracker() { free(m_records); }

void FlashMemTracker::AddAdr(void* address, const char* label) {
  if (m_count == m_capacity) {
    // Capacity grows from 16 and then doubles: 16, 32, 64.
    int cap = m_capacity < 16 ? 16 : m_capacity * 2;
    auto* grown = static_cast<FlashMemRecord*>(realloc(m_records, sizeof(FlashMemRecord) * cap));
    // If growth fails, the block stays unrecorded, so a later dlt on it logs an error and does not
    // free it.
    if (grown == nullptr) {
      platform_log_print('E', m_tag, "#Util# cannot record mem %lld\n",
                         static_cast<long long>(reinterpret_cast<intptr_t>(address)));
      return;
    }
    m_records = grown;
    m_capacity = cap;
  }
  FlashMemRecord& r = m_records[m_count++];
  r.address = address;
  memset(r.label, 0, sizeof(r.label));
  // The label is zero-filled first, then at most 32 characters are copied.
  if (label != nullptr) strncpy(r.label, label, 32);
}

int FlashMemTracker::Find(void* address) const {
  for (int i = 0; i < m_count; ++i) {
    if (m_records[i].address == address) return i;
  }
  return -1;
}

void FlashMemTracker::Erase(int index) {
  // Later records shift down one place and keep their order.
  memmove(&m_records[index], &m_records[index + 1],
          sizeof(FlashMemRecord) * static_cast<size_t>(m_count - index - 1));
  --m_count;
}

int FlashMemTracker::RemoveAdr(void* address) {
  int i = Find(address);
  if (i < 0) {
    platform_log_print('E', m_tag, "#Util# mem %lld not exist\n",
                       static_cast<long long>(reinterpret_cast<intptr_t>(address)));
    // -100 for any address not recorded, including null.
    return -100;
  }
  Erase(i);
  return 0;
}

void FlashMemTracker::dlt(void* address) {
  // Only recorded blocks are freed. An unknown address is only logged.
  if (RemoveAdr(address) == 0) free(address);
}

void FlashMemTracker::ListNotDltMemory() const {
  for (int i = 0; i < m_count; ++i) {
    platform_log_print('E', m_tag, "#Util# mem leak %s %lld \n", m_records[i].label,
                       static_cast<long long>(reinterpret_cast<intptr_t>(m_records[i].address)));
  }
}

void* FlashMemTracker::Allocate(size_t bytes, const char* label) {
  // Rounds up to a multiple of 8. For example, 13 becomes 16, and 0 becomes 8, so each successful
  // call returns a distinct block.
  size_t rounded = (bytes + 7) / 8 * 8;
  if (rounded == 0) rounded = 8;
  void* p = malloc(rounded);
  if (p != nullptr) AddAdr(p, label);
  return p;
}

// Dividing by log10(2) gives the base-2 logarithm. Non-positive x follows log10, giving -inf or
// NaN.
double FlashLog2(double x) { return log10(x) / 0.3010299956639812; }

int32_t FlashCurrentTimeMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // The milliseconds wrap modulo 2^32, so only differences between nearby readings are meaningful.
  uint32_t ms = static_cast<uint32_t>(ts.tv_sec) * 1000u + static_cast<uint32_t>(ts.tv_nsec / 1000000);
  return static_cast<int32_t>(ms);
}

// Rejects null, empty and overlong paths, and any component that is exactly ".." between / or \.
// Names such as "..." or "a..b" pass.
bool FlashIsSafePath(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  size_t len = strnlen(path, kFlashPathMax);
  if (len >= kFlashPathMax) return false;
  const char* p = path;
  while (*p != '\0') {
    const char* end = p;
    while (*end != '\0' && *end != '/' && *end != '\\') ++end;
    if (end - p == 2 && p[0] == '.' && p[1] == '.') return false;
    p = (*end == '\0') ? end : end + 1;
  }
  return true;
}

}  // namespace NS3A

using NS3A::kFlashPathMax;

void EncodeMem(int len, void* buf, int key) {
  if (buf == nullptr) return;
  auto* b = static_cast<uint8_t*>(buf);
  uint8_t k = static_cast<uint8_t>(key & 0xff);
  // Adds the key's low byte modulo 256, so subtracting the same byte restores the data. For
  // example, key 0x1ff uses 0xff.
  for (int i = 0; i < len; ++i) b[i] = static_cast<uint8_t>(b[i] + k);
}

void writeDataToFile(FILE* file, void* data, int len) {
  platform_log_print('D', NS3A::kUtilTag, "line=%d: writeDataToFile()", __LINE__);
  if (file == nullptr || data == nullptr || len <= 0) return;
  fwrite(data, 1, static_cast<size_t>(len), file);
}

int saveTxtImage(const char* path, void* data, int columns, int rows, int type) {
  // Type 0 is int32, 1 is float, 2 is double and 3 is int16. The function returns 0 whether or not
  // anything was written.
  if (data == nullptr || columns < 0 || rows < 0 || type < 0 || type > 3) return 0;
  FILE* fp = NS3A::FlashOpenStorageFile(path, "wt");
  if (fp == nullptr) return 0;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      size_t i = static_cast<size_t>(r) * static_cast<size_t>(columns) + static_cast<size_t>(c);
      switch (type) {
        case 0: fprintf(fp, "%d\t", static_cast<const int32_t*>(data)[i]); break;
        case 1: fprintf(fp, "%5.3f\t", static_cast<double>(static_cast<const float*>(data)[i])); break;
        case 2: fprintf(fp, "%5.3lf\t", static_cast<const double*>(data)[i]); break;
        default: fprintf(fp, "%d\t", static_cast<const int16_t*>(data)[i]); break;
      }
    }
    fprintf(fp, "\n");
  }
  fclose(fp);
  return 0;
}

int isInt(const char* text) {
  if (text == nullptr) return 0;
  for (const char* p = text; *p != '\0'; ++p) {
    // Any sign or other non-digit fails. An empty string returns 1.
    if (*p < '0' || *p > '9') return 0;
  }
  return 1;
}

int SetFileCount(const char* path, int n) {
  FILE* fp = NS3A::FlashOpenStorageFile(path, "wt");
  if (fp == nullptr) return -1;
  fprintf(fp, "%d", n);
  fclose(fp);
  return 0;
}

int GetFileCount(const char* path, int* n, int def) {
  char mapped[kFlashPathMax];
  int value = def;
  int rc = -1;
  // An unmappable or unopenable path returns -1. A first word that is not all digits, or that
  // overflows, returns -2. In both cases *n gets def.
  FILE* fp = NS3A::MapPath(path, mapped) ? fopen(mapped, "rt") : nullptr;
  if (fp != nullptr) {
    char word[101] = {0};
    rc = -2;
    if (fscanf(fp, "%100s", word) == 1 && isInt(word)) {
      errno = 0;
      long v = strtol(word, nullptr, 10);
      // isInt has already excluded signs, so v is non-negative. An overlong digit string sets
      // ERANGE.
      if (errno == 0 && v <= INT_MAX) {
        value = static_cast<int>(v);
        rc = 0;
      }
    }
    fclose(fp);
  }
  if (n != nullptr) *n = value;
  return rc;
}
