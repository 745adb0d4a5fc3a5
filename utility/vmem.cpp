// Block copy and fill in 16-byte blocks.

#include <cstring>

#include "nuvor_utility.h"

extern "C" int vmemcpy(void* dst, void* src, unsigned int len) {
  unsigned char* d = static_cast<unsigned char*>(dst);
  const unsigned char* s = static_cast<const unsigned char*>(src);
  // Copies len / 16 whole blocks, then len % 16 tail bytes; len 33 gives two blocks and one byte,
  // and len 0 copies nothing.
  for (unsigned int n = len / 16; n != 0; --n) {
    std::memcpy(d, s, 16);  // one unaligned 16-byte load and store
    d += 16;
    s += 16;
  }
  const unsigned int tail = len % 16;
  if (tail != 0) std::memcpy(d, s, tail);
  return 1;
}

extern "C" int vmemset(void* dst, int value, unsigned int len) {
  unsigned char block[16];
  // Only the low byte of value is used, so 0x1FF fills with 0xFF.
  std::memset(block, value & 0xFF, sizeof(block));
  unsigned char* d = static_cast<unsigned char*>(dst);
  for (unsigned int n = len / 16; n != 0; --n) {
    std::memcpy(d, block, 16);
    d += 16;
  }
  const unsigned int tail = len % 16;
  // The tail shorter than one block is filled directly.
  if (tail != 0) std::memset(d, value & 0xFF, tail);
  return 1;
}
