// Tracked allocation, clock, scrambler and file helpers of the flash library.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <cstddef>

#include "checked_math.h"

namespace NS3A {

// Longest path the flash library builds or opens, terminator included.
constexpr size_t kFlashPathMax = 256;

// One live allocation: its address and the first 32 characters of its label.
struct FlashMemRecord {
  void* address;
  char label[36];
};

// Records every live allocation of its owner so that leaks can be listed.
class FlashMemTracker {
 public:
  explicit FlashMemTracker(const char* tag) : m_tag(tag) {}
  ~FlashMemTracker();
  FlashMemTracker(const FlashMemTracker&) = delete;
  FlashMemTracker& operator=(const FlashMemTracker&) = delete;

  void AddAdr(void* address, const char* label);
  int RemoveAdr(void* address);
  void dlt(void* address);
  void ListNotDltMemory() const;
  // Allocates `bytes` rounded up to 8 and records it.
  void* Allocate(size_t bytes, const char* label);

  int Count() const { return m_count; }
  const FlashMemRecord& At(int i) const { return m_records[i]; }

 private:
  int Find(void* address) const;
  void Erase(int index);

  const char* m_tag;
  FlashMemRecord* m_records = nullptr;
  int m_count = 0;
  int m_capacity = 0;
};

// Checked arithmetic of the shared header.
using camera_math::MulDivSaturating;
using camera_math::SaturatingAdd;
using camera_math::SaturatingCast;
using camera_math::SaturatingTruncate;
using camera_math::WrappingCast;

// log2 as the flash library computes it.
double FlashLog2(double x);

// Monotonic clock in milliseconds, wrapping in 32 bits.
int32_t FlashCurrentTimeMs();

// True when `path` is a usable caller path: not null, shorter than
// kFlashPathMax and without a ".." component.
bool FlashIsSafePath(const char* path);

// Opens a device dump path through the platform's storage mapping; null
// (with an error line) when the path is refused or cannot be opened.
FILE* FlashOpenStorageFile(const char* path, const char* mode);

}  // namespace NS3A

// Scrambles len bytes of buf by adding the low byte of key.
void EncodeMem(int len, void* buf, int key);
// Writes len bytes unchanged.
void writeDataToFile(FILE* file, void* data, int len);
// Text image: rows lines of columns values; type 0 int32, 1 float, 2 double,
// 3 int16.  Returns 0.
int saveTxtImage(const char* path, void* data, int columns, int rows, int type);
// 1 when every character is a decimal digit.
int isInt(const char* text);
// Writes n as the whole content of a text file; 0 or -1.
int SetFileCount(const char* path, int n);
// Reads the count written by SetFileCount; 0, -1 (missing) or -2 (not a number).
int GetFileCount(const char* path, int* n, int def);
