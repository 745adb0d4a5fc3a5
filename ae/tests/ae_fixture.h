// Builders for exposure tests and benchmarks: tuning records and statistics
// buffers laid out field by field.
#pragma once

#include <stdint.h>
#include <string.h>

#include <memory>
#include <vector>

#include "ae_algo.h"

namespace aetest {

// AE tuning record with word and byte setters.
struct Tuning {
  std::unique_ptr<AE_TUNING_T> rec{new AE_TUNING_T()};
  Tuning() { memset(rec.get(), 0, sizeof(AE_TUNING_T)); }
  void word(size_t i, int32_t v) { memcpy(rec->raw + 4 * i, &v, 4); }
  int32_t word(size_t i) const {
    int32_t v;
    memcpy(&v, rec->raw + 4 * i, 4);
    return v;
  }
  void byte(size_t off, uint8_t v) { rec->raw[off] = v; }
  // 5x5 metering grid counts.
  void blocks(uint8_t x, uint8_t y) {
    byte(128, x);
    byte(129, y);
  }
};

struct ExtTuning {
  std::unique_ptr<AE_EXT_TUNING_T> rec{new AE_EXT_TUNING_T()};
  ExtTuning() { memset(rec.get(), 0, sizeof(AE_EXT_TUNING_T)); }
  void word(size_t i, int32_t v) { memcpy(rec->raw + 4 * i, &v, 4); }
  void byte(size_t off, uint8_t v) { rec->raw[off] = v; }
};

// A v4p0 AAO buffer, its PSO buffer, the luminance plane and a valid
// process record for a W x H grid.  Values are given on the 8-bit scale and
// stored as the hardware delivers them (x16 for 12-bit words, x2 for PSO).
class Frame {
 public:
  Frame(int w, int h);
  void attach(NS3A::AeAlgoIp& ae);
  void lum(int x, int y, uint32_t v8);       // segment 3 luminance
  void rgb(int x, int y, uint32_t r8, uint32_t g8, uint32_t b8);  // segment 1 colour
  void rawRgb(int x, int y, uint16_t r, uint16_t g, uint16_t b);
  void count(int x, int y, uint8_t v);       // segment 4 byte
  void hist(int k, int bin, uint32_t n);     // hardware histogram k
  void pso(int x, int y, uint32_t r, uint32_t gr, uint32_t gb, uint32_t b);
  void psoLum(int x, int y, uint32_t v);
  void fillLum(uint32_t v8);
  void fillRgb(uint32_t r8, uint32_t g8, uint32_t b8);
  void weights(const uint32_t w[25]);
  void run(NS3A::AeAlgoIp& ae) { ae.setAESatisticBufferAddrIp_v4p0(psoBuf.data(), aaoBuf.data(), &proc); }

  int W, H;
  uint32_t seg1Line, seg2Line, seg3Line, seg4Line;  // bytes
  uint32_t psoSeg1U16, psoSeg2U16, psoSeg3U16, psoSeg4U16;
  std::vector<uint8_t> aaoBuf;
  std::vector<uint8_t> psoBuf;
  std::vector<uint16_t> plane;
  uint32_t wtTbl[26];
  AAO_PROC_INFO_T proc;

 private:
  void put16(std::vector<uint8_t>& b, size_t off, uint32_t v);
  size_t aaoLine() const { return seg1Line + seg2Line + seg3Line + seg4Line; }
};

// A valid process record: unit gains, identity matrix, equal Y weights.
void validProcInfo(AAO_PROC_INFO_T* p);

}  // namespace aetest
