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
  void clearHist();                          // all five histograms empty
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

// An exposure table of n entries 0.1 EV apart (100 us upward at unit gains)
// as both the coarse and the fine table of `ae`, with its index bounds.
void tenthEvTable(int n, std::vector<strAETableEntry>& table, std::unique_ptr<AE_PLINE_INFO_T>& pline,
                  NS3A::AeAlgoIp& ae);

// ---- valid tuning and the words the per-frame loops depend on ----

// Where a loop word lives: the two tuning records, the three records of the
// three-exposure ratio, the caller's four moving-ratio tables (8 words
// each, in the order preview, exact, face, metering) and caller-set members.
enum class Rec : uint8_t { Ae, Ext, MvTarget, MvRatio, MvSmooth, Moving, Member };
enum Member : uint16_t {
  kEVBase,
  kFinerBase,
  kWOLinearThd,
  kBOLinearThd,
  kTarget,
  kConvergeThr,
  kAOEOEPercent,
  kAOELowPercent,
  kLEBound,
  kMemberCount
};

// One word: its place, the value of the valid tuning and the range a sane
// tuning keeps it in.
struct LoopWord {
  Rec rec;
  uint16_t index;
  int32_t valid, lo, hi;
};
const std::vector<LoopWord>& loopWords();

// Three-exposure ratio records.
struct MvHdrTuning {
  AE_MVHDR_TARGET_T target;
  AE_MVHDR_RATIO_T ratio;
  AE_MVHDR_SMOOTH_T smooth;
  AE_MVHDR_TUNING_T ptrs;
};

// Writes one loop word into the records and the object.
void writeLoopWord(const LoopWord& w, int32_t v, AE_TUNING_T& t, AE_EXT_TUNING_T& x, MvHdrTuning& mv,
                   NS3A::AeAlgoIp& ae);
// The valid tuning: 5x5 grids and every loop word at its valid value (the
// other words are left as they are).
void validTuning(AE_TUNING_T& t, AE_EXT_TUNING_T& x, MvHdrTuning& mv, NS3A::AeAlgoIp& ae);

// Roads of the per-frame loop.
enum class Road : uint8_t { Normal, Hdr, MvHdr };

// A camera in closed loop: the exposure object with a valid tuning, a
// 0.1-EV exposure table, a 10 x 10 grid and a scene whose block luminance
// is its radiance times exposure time and gains.  Each frame exposes the
// statistics with the setting the last frame produced, then runs the road.
class Rig {
 public:
  static constexpr int kEntries = 160;
  static constexpr int kGrid = 10;
  Rig();
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  void set(const LoopWord& w, int32_t v);
  int32_t get(const LoopWord& w) const;
  // Scene radiance: a room of `room` with a window of `window` in one corner
  // (luminance per microsecond at unit gains).
  void scene(double room, double window);
  void frame(Road road);

  NS3A::AeAlgoIp ae;
  Tuning tuning;
  ExtTuning ext;
  MvHdrTuning mv;
  std::vector<strAETableEntry> table;
  std::unique_ptr<AE_PLINE_INFO_T> pline;
  Frame grid;
  std::vector<uint8_t> mvBuf;  // three-exposure statistics
  AE_3EXPO_PROC_INFO_T mvInfo;
  strAEInput in{};
  strAEOutput out{};
  strEvSetting applied;  // setting the statistics of the next frame see
  int32_t hdrStep = 0;   // last HDR delta, eighths of a step
  uint32_t hdrTarget = 0, mvTarget = 0;
  uint32_t mvRatioTarget = 0, mvPreRatio = 0;  // inputs of the last three-exposure smoothing
  int frames = 0;

 private:
  void expose();
  void history(const strEvSetting& s);
  double room_ = 0.004, window_ = 0.2;
  uint32_t target_ = 0;
};

}  // namespace aetest
