// Helpers shared by the shading library's own sources.
#pragma once

#include <cstdio>
#include <cstdint>

// Opens a dump file for writing at the storage path of `path` (".." refused);
// null when the path is refused or the file cannot be opened.
FILE* shading_open_dump(const char* path);

// Writes n values, one "%d" line each; false when the file cannot be opened.
bool shading_write_ints(const int* v, int n, const char* path);

// Binds the float fit of shading_table_fit to a job's working buffer (the
// alignment and transform layout); null unbinds it.
void shading_fit_bind(void* working_buff);

// Shading-ratio fall-off curves: row k is 1 at the centre and 1 - 0.05 k at
// the corners, coefficients of r^5 .. r^0 scaled by 10^6.
extern const int poly_ratio[11][6];

// Channel c (0..3) of point p of a packed gain table.
inline unsigned packed_channel(const unsigned* t, int p, int c) {
  const unsigned w = t[2 * p + c / 2];
  return (c & 1) ? w >> 16 : w & 0xFFFFu;
}
inline void set_packed_channel(unsigned* t, int p, int c, unsigned v) {
  unsigned& w = t[2 * p + c / 2];
  w = (c & 1) ? (w & 0xFFFFu) | ((v & 0xFFFFu) << 16) : (w & 0xFFFF0000u) | (v & 0xFFFFu);
}

// Brings a packed gain table of Bayer order b (0..3) to order 0: channel k
// of a point takes channel k XOR b.
void shading_to_bayer0(unsigned* t, int points, int b);
