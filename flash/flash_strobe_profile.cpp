// Strobe profile: energies of each duty and step, from a caller's record,
// a text file or a profile image.
#include "flash_strobe_profile.h"

#include <errno.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "qvn_platform_log.h"

namespace NS3A {

namespace {

// Tag passed to the tracked allocator and used for every log line of the profile.
constexpr char kTag[] = "FlashAlgStrobeProfileM";
// Bytes in the image header before the tick and energy words. WriteToMem fills offsets 0 to 27 and
// 40. The other header bytes stay zero.
constexpr int kImageHeader = 48;
// Longest text line of a profile file.
constexpr size_t kMaxLine = 65536;

// Copies the 4-byte object representation with memcpy, so the destination needs no alignment.
// Words keep the host's byte order.
template <typename T>
void PutWord(uint8_t* dst, T v) {
  static_assert(sizeof(T) == 4, "image words are 32 bits");
  memcpy(dst, &v, 4);
}

// Reverse of PutWord: reads 4 unaligned bytes into a T of the host's byte order.
template <typename T>
T GetWord(const uint8_t* src) {
  T v;
  memcpy(&v, src, 4);
  return v;
}

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Splits one text line into number tokens.
class LineTokens {
 public:
  // Keeps a reference to the line, not a copy. The string must outlive the tokenizer and must not
  // change while tokens are read.
  explicit LineTokens(const std::string& line) : m_line(line), m_pos(0) {}

  // Next token; false at the end of the line.
  bool Next(std::string* token) {
    while (m_pos < m_line.size() && IsSeparator(m_line[m_pos])) ++m_pos;
    if (m_pos >= m_line.size()) return false;
    size_t start = m_pos;
    while (m_pos < m_line.size() && !IsSeparator(m_line[m_pos])) ++m_pos;
    *token = m_line.substr(start, m_pos - start);
    return true;
  }

  // The whole token must be a base-10 integer within int32 range. For example, "12x", "3000000000"
  // and a lone "-" fail. A token that fails is still consumed.
  bool NextInt(int32_t* out) {
    std::string t;
    if (!Next(&t)) return false;
    errno = 0;
    char* end = nullptr;
    long long v = strtoll(t.c_str(), &end, 10);
    if (errno != 0 || end == t.c_str() || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
    *out = static_cast<int32_t>(v);
    return true;
  }

  // The token is rejected if it has trailing characters, if strtod reports a range error (which
  // covers overflow and also underflow such as 1e-400), or if the value is infinite or NaN.
  bool NextDouble(double* out) {
    std::string t;
    if (!Next(&t)) return false;
    errno = 0;
    char* end = nullptr;
    double v = strtod(t.c_str(), &end);
    if (errno != 0 || end == t.c_str() || *end != '\0' || !std::isfinite(v)) return false;
    *out = v;
    return true;
  }

 private:
  // This is a reference, so each LineTokens must be used before the next ReadLine overwrites the
  // same string.
  const std::string& m_line;
  size_t m_pos;
};

// Reads the next non-blank line; false at the end of the file or for a
// line longer than kMaxLine.
bool ReadLine(FILE* fp, std::string* line, bool* tooLong) {
  // Repeats until a line with content is read, so blank and whitespace-only lines are skipped.
  for (;;) {
    line->clear();
    int c;
    bool any = false;
    while ((c = fgetc(fp)) != EOF) {
      any = true;
      if (c == '\n') break;
      // A NUL byte would end the c_str() that strtoll and strtod see. Turning it into a space
      // makes it a separator instead.
      if (c == '\0') c = ' ';
      // The check runs before the push, so a line of exactly kMaxLine characters is accepted. The
      // next character fails the read, and the rest of that line stays unread.
      if (line->size() >= kMaxLine) {
        *tooLong = true;
        return false;
      }
      line->push_back(static_cast<char>(c));
    }
    // A read that hit end of file before any character means there are no more lines.
    if (!any) return false;
    // Content followed by end of file without a final newline still counts as a line.
    if (line->find_first_not_of(" \t\r") != std::string::npos) return true;
    // A blank final line that ends at end of file ends the read.
    if (c == EOF) return false;
  }
}

// Expects lo <= hi. For example, Clamp(5000, 1, 1600) is 1600 and Clamp(0, 1, 1600) is 1.
int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

// Zeroing pf leaves every table pointer null. FreeTables and EngCount rely on that before the
// first load.
FlashAlgStrobeProfileM::FlashAlgStrobeProfileM() : m_memList(kTag) {
  memset(&pf, 0, sizeof(pf));
}

FlashAlgStrobeProfileM::~FlashAlgStrobeProfileM() { FreeTables(); }

// n counts floats. A negative n allocates zero bytes, which Allocate rounds up to 8.
float* FlashAlgStrobeProfileM::nwFloat(int n, const char* label) {
  return static_cast<float*>(m_memList.Allocate(sizeof(float) * static_cast<size_t>(std::max(n, 0)), label));
}

// Unlike nwFloat, n here is a byte count, so callers multiply by the element size.
void* FlashAlgStrobeProfileM::nwPointer(int n, const char* label) {
  return m_memList.Allocate(static_cast<size_t>(std::max(n, 0)), label);
}

// dlt frees only addresses the tracker recorded. Nulling the pointers afterwards makes a second
// call harmless and makes EngCount report an empty table.
void FlashAlgStrobeProfileM::FreeTables() {
  void* tables[] = {pf.dutyTick, pf.stepTick, pf.engTab, pf.awbGainTab};
  for (void* t : tables) {
    if (t != nullptr) dlt(t);
  }
  pf.dutyTick = nullptr;
  pf.stepTick = nullptr;
  pf.engTab = nullptr;
  pf.awbGainTab = nullptr;
}

// Returns 0 without a table or with a non-positive count, otherwise the grid size. For example, 16
// duties and 1 step give 16.
int FlashAlgStrobeProfileM::EngCount() const {
  if (pf.engTab == nullptr || pf.dutyTickNum <= 0 || pf.stepTickNum <= 0) return 0;
  return pf.dutyTickNum * pf.stepTickNum;
}

float FlashAlgStrobeProfileM::Normalise(float x) const {
  // Also returns 0 when m_maxEng is NaN, because the negated comparison catches it.
  if (!(m_maxEng > 0)) return 0;
  // The fraction is dropped by the saturating conversion, then the value is scaled in 64 bits so a
  // large value cannot overflow. For example, x = 250.7 with a maximum of 500 gives 250 * 1000 /
  // 500 = 500.
  int64_t scaled = static_cast<int64_t>(SaturatingTruncate<int32_t>(x)) * 1000;
  return static_cast<float>(scaled) / m_maxEng;
}

void FlashAlgStrobeProfileM::Copy(FlashAlgStrobeProfile* src) {
  if (src == nullptr) {
    platform_log_print('E', kTag, "Copy(): null profile");
    return;
  }
  pf.caliIso = src->caliIso;
  pf.caliExp = src->caliExp;
  pf.caliDistance = src->caliDistance;
  pf.pfEng = src->pfEng;
  platform_log_print('D', kTag, "pfEng=%f", static_cast<double>(src->pfEng));
  platform_log_print('D', kTag, "dutyNum=%d", src->dutyNum);

  // Entries that the record really holds: a duty tick and an energy each.
  int avail = src->dutyNum;
  // A record without energies or ticks yields an empty profile. The bounds below then cap avail by
  // the tick count, the grid size and kMaxDutyTicks.
  if (src->engTab == nullptr || src->dutyTick == nullptr) avail = 0;
  if (avail > src->dutyTickNum) avail = src->dutyTickNum;
  // The energy table holds stepTickNum rows of dutyTickNum values; a driver
  // with a single current level may report no step rows at all.
  const int64_t entries = src->dutyTickNum > 0 && src->stepTickNum > 0
                              ? static_cast<int64_t>(src->dutyTickNum) * src->stepTickNum
                              : 0;
  // For example, dutyNum 20, dutyTickNum 16 and stepTickNum 1: avail becomes 16 and the error
  // below is logged. With stepTickNum 0 the grid size is 0 and avail becomes 0.
  if (avail > entries) avail = static_cast<int>(entries);
  if (avail > kMaxDutyTicks) avail = kMaxDutyTicks;
  // A negative dutyNum falls to zero here.
  if (avail < 0) avail = 0;
  if (avail != src->dutyNum) {
    platform_log_print('E', kTag, "Copy(): dutyNum %d bounded to %d (dutyTickNum %d, stepTickNum %d)",
                       src->dutyNum, avail, src->dutyTickNum, src->stepTickNum);
  }

  std::vector<float> eng;
  std::vector<int32_t> tick;
  eng.reserve(static_cast<size_t>(avail));
  tick.reserve(static_cast<size_t>(avail));
  // Only the first avail energies are read, which is the first step row. Zero, negative, NaN and
  // infinite energies are dropped together with their tick, so count may be smaller than avail.
  for (int i = 0; i < avail; ++i) {
    float e = src->engTab[i];
    if (e > 0 && std::isfinite(e)) {
      eng.push_back(e);
      tick.push_back(src->dutyTick[i]);
    }
  }
  const int count = static_cast<int>(eng.size());
  // After Copy the profile is always a single row of count entries with one step tick of 0.
  pf.dutyNum = pf.dutyTickNum = count;
  pf.stepNum = pf.stepTickNum = 1;
  platform_log_print('D', kTag, "calculated dutyNum=%d", count);

  // The kept data is already in the local vectors, so the old tables can be released before the
  // new ones are allocated.
  FreeTables();
  // Four bytes per tick. A count of 0 still gets an 8-byte block from Allocate.
  pf.dutyTick = static_cast<int32_t*>(nwPointer(4 * count, "pf.dutyTick"));
  pf.engTab = nwFloat(count, "pf.engTab");
  pf.stepTick = static_cast<int32_t*>(nwPointer(4, "pf.stepTick"));
  pf.stepTick[0] = 0;

  // Shell sort ascending by energy; the duty ticks move along.
  for (int gap = count / 2; gap > 0; gap /= 2) {
    for (int i = gap; i < count; ++i) {
      // Gaps halve down to 1. For example, count 5 uses gaps 2 and 1. The sort is not stable, so
      // entries with equal energies may change order.
      for (int j = i - gap; j >= 0 && eng[j] > eng[j + gap]; j -= gap) {
        std::swap(eng[j], eng[j + gap]);
        std::swap(tick[j], tick[j + gap]);
      }
    }
  }
  for (int k = 0; k < count; ++k) {
    pf.engTab[k] = eng[k];
    pf.dutyTick[k] = tick[k];
  }

  // The gain table is rebuilt in sorted order, using each kept tick value as an index into the
  // caller's table.
  if (src->awbGainTab != nullptr) {
    pf.awbGainTab = static_cast<AWB_GAIN_T*>(nwPointer(static_cast<int>(sizeof(AWB_GAIN_T)) * count,
                                                       "pf.awbGainTab"));
    // The caller's table holds one gain per duty and carries no size: a tick
    // outside the duty count finds no gain there.
    int outside = 0, firstOutside = 0;
    for (int k = 0; k < count; ++k) {
      int t = tick[k];
      // For example, with avail 8 a tick of 12 finds no gain and gets the neutral value.
      if (t >= 0 && t < avail) {
        pf.awbGainTab[k] = src->awbGainTab[t];
      } else {
        if (outside++ == 0) firstOutside = t;
        pf.awbGainTab[k] = AWB_GAIN_T{512, 512, 512};
      }
    }
    if (outside > 0) {
      platform_log_print('E', kTag,
                         "Copy(): %d of %d duty ticks outside the gain table (0 .. %d), first %d: neutral gain for them",
                         outside, count, avail - 1, firstOutside);
    }
  }

  // The energies are sorted ascending, so the last one is the maximum.
  m_maxEng = count > 0 ? eng[count - 1] : 0;
  // Must follow m_maxEng, because it divides pfEng by the new maximum.
  calPreFlashEng();
}

int FlashAlgStrobeProfileM::ReadFlashProfile(const char* path) {
  // The path is checked by FlashIsSafePath, then opened as given, without the
  // platform_storage_path mapping that FlashOpenStorageFile applies.
  if (!FlashIsSafePath(path)) {
    platform_log_print('E', kTag, "ReadFlashProfile(): refused path %s", path != nullptr ? path : "(null)");
    return -1;
  }
  FILE* fp = fopen(path, "rt");
  if (fp == nullptr) {
    platform_log_print('E', kTag, "ReadFlashProfile(): cannot open %s", path);
    return -1;
  }
  // The stream is closed whatever the result.
  int rc = ReadFlashProfileStream(fp);
  fclose(fp);
  return rc;
}

// Format: a line of distance, exposure, two unused integers and ISO; four count lines; a duty tick
// line; a step tick line; then stepTickNum energy rows of dutyTickNum values. Extra tokens on a
// line are ignored. Everything is parsed into locals first, so a failure leaves pf untouched.
int FlashAlgStrobeProfileM::ReadFlashProfileStream(FILE* fp) {
  if (fp == nullptr) return -1;
  std::string line;
  bool tooLong = false;
  int lineNo = 0;
  // lineNo counts non-blank lines, because ReadLine skips blank ones.
  auto fail = [&](const char* what) {
    platform_log_print('E', kTag, "ReadFlashProfile(): %s (line %d%s)", what, lineNo,
                       tooLong ? ", too long" : "");
    return -1;
  };
  auto next = [&]() {
    ++lineNo;
    return ReadLine(fp, &line, &tooLong);
  };

  double distance = 0, iso = 0;
  int32_t exp = 0, unused1 = 0, unused2 = 0;
  if (!next()) return fail("missing calibration line");
  {
    LineTokens t(line);
    if (!t.NextDouble(&distance) || !t.NextInt(&exp) || !t.NextInt(&unused1) || !t.NextInt(&unused2) ||
        !t.NextDouble(&iso)) {
      return fail("bad calibration line");
    }
  }
  int32_t counts[4];
  for (int i = 0; i < 4; ++i) {
    if (!next()) return fail("missing count");
    LineTokens t(line);
    if (!t.NextInt(&counts[i])) return fail("bad count");
  }
  // Counts are clamped rather than rejected. For example, dutyTickNum 0 becomes 1 and 5000 becomes
  // 1600. stepNum is taken as read.
  const int dutyNum = Clamp(counts[0], 1, kMaxDutyTicks);
  const int stepNum = counts[1];
  const int dutyTickNum = Clamp(counts[2], 1, kMaxDutyTicks);
  const int stepTickNum = Clamp(counts[3], 1, kMaxStepTicks);
  // This is checked after clamping. For example, dutyNum 20 with dutyTickNum 10 fails.
  if (dutyNum > dutyTickNum) return fail("dutyNum above dutyTickNum");

  std::vector<int32_t> dutyTick(static_cast<size_t>(dutyTickNum));
  std::vector<int32_t> stepTick(static_cast<size_t>(stepTickNum));
  // Row-major storage: the energy of duty c at step r sits at r * dutyTickNum + c.
  std::vector<float> engTab(static_cast<size_t>(dutyTickNum) * static_cast<size_t>(stepTickNum));
  if (!next()) return fail("missing duty ticks");
  {
    LineTokens t(line);
    for (int i = 0; i < dutyTickNum; ++i) {
      if (!t.NextInt(&dutyTick[static_cast<size_t>(i)])) return fail("bad duty tick");
    }
  }
  if (!next()) return fail("missing step ticks");
  {
    LineTokens t(line);
    for (int i = 0; i < stepTickNum; ++i) {
      if (!t.NextInt(&stepTick[static_cast<size_t>(i)])) return fail("bad step tick");
    }
  }
  for (int r = 0; r < stepTickNum; ++r) {
    if (!next()) return fail("missing energy row");
    LineTokens t(line);
    for (int c = 0; c < dutyTickNum; ++c) {
      double e = 0;
      if (!t.NextDouble(&e)) return fail("bad energy");
      float f = static_cast<float>(e);
      // A double beyond float range turns infinite here. For example, 1e39 fails.
      if (!std::isfinite(f)) return fail("energy out of range");
      engTab[static_cast<size_t>(r) * static_cast<size_t>(dutyTickNum) + static_cast<size_t>(c)] = f;
    }
  }

  // rec points into the local vectors and is valid only during Copy, which copies the values out.
  FlashAlgStrobeProfile rec;
  memset(&rec, 0, sizeof(rec));
  rec.caliDistance = static_cast<float>(distance);
  rec.caliExp = exp;
  rec.caliIso = static_cast<float>(iso);
  rec.dutyNum = dutyNum;
  rec.stepNum = stepNum;
  rec.dutyTickNum = dutyTickNum;
  rec.stepTickNum = stepTickNum;
  rec.dutyTick = dutyTick.data();
  rec.stepTick = stepTick.data();
  rec.engTab = engTab.data();
  rec.pfEng = 0;
  rec.awbGainTab = nullptr;
  // Copy keeps only the first row's positive energies, sorted, so later rows are read and checked
  // but then dropped.
  Copy(&rec);
  // Copy has already set the maximum. Zeroing m_preFlashEng afterwards overrides the value Copy
  // computed from a pfEng of 0.
  calMaxEng();
  m_preFlashEng = 0;
  return 0;
}

int FlashAlgStrobeProfileM::CalBinSize() {
  platform_log_print('D', kTag, "line=%d: CalBinSize()", __LINE__);
  // Negative counts count as zero.
  int dtn = std::max(pf.dutyTickNum, 0);
  int stn = std::max(pf.stepTickNum, 0);
  // One word per duty tick, step tick and grid energy. For example, 16 duties and 1 step give 48 +
  // 4 * (16 + 1 + 16) = 180. WriteToMem writes no more than this.
  return kImageHeader + 4 * (dtn + stn + dtn * stn);
}

// Offsets: ISO 0, exposure 4, distance 8, dutyNum 12, stepNum 16, dutyTickNum 20, stepTickNum 24,
// pfEng 40.
int FlashAlgStrobeProfileM::WriteToMem(void* image) {
  if (image == nullptr) return -1;
  auto* p = static_cast<uint8_t*>(image);
  memset(p, 0, kImageHeader);
  PutWord(p + 0, pf.caliIso);
  PutWord(p + 4, pf.caliExp);
  PutWord(p + 8, pf.caliDistance);
  PutWord(p + 12, pf.dutyNum);
  PutWord(p + 16, pf.stepNum);
  PutWord(p + 20, pf.dutyTickNum);
  PutWord(p + 24, pf.stepTickNum);
  PutWord(p + 40, pf.pfEng);
  p += kImageHeader;
  int dtn = pf.dutyTick != nullptr ? std::max(pf.dutyTickNum, 0) : 0;
  int stn = pf.stepTick != nullptr ? std::max(pf.stepTickNum, 0) : 0;
  int n = EngCount();
  // A missing tick table is written as zeros, so the words still match the counts in the header.
  for (int i = 0; i < std::max(pf.dutyTickNum, 0); ++i, p += 4) PutWord(p, i < dtn ? pf.dutyTick[i] : 0);
  for (int i = 0; i < std::max(pf.stepTickNum, 0); ++i, p += 4) PutWord(p, i < stn ? pf.stepTick[i] : 0);
  // Energies are written only when EngCount sees a table.
  for (int i = 0; i < n; ++i, p += 4) PutWord(p, pf.engTab[i]);
  return 0;
}

// Counts of a profile image inside the limits of the reader.
static bool ImageCountsValid(const uint8_t* p) {
  const int32_t dutyNum = GetWord<int32_t>(p + 12);
  const int32_t stepNum = GetWord<int32_t>(p + 16);
  const int32_t dtn = GetWord<int32_t>(p + 20);
  const int32_t stn = GetWord<int32_t>(p + 24);
  // The two counts are bounded before dtn * stn is evaluated, so the product is at most 1600 * 8
  // and cannot overflow.
  if (dtn < 0 || dtn > FlashAlgStrobeProfileM::kMaxDutyTicks || stn < 0 ||
      stn > FlashAlgStrobeProfileM::kMaxStepTicks || dutyNum < 0 || dutyNum > dtn * stn || stepNum < 0 ||
      stepNum > stn) {
    platform_log_print('E', kTag, "ReadFromMem(): bad counts %d %d %d %d", dutyNum, stepNum, dtn, stn);
    return false;
  }
  return true;
}

int FlashAlgStrobeProfileM::CheckImage(const void* image, int size) {
  if (image == nullptr || size < kImageHeader) return -1;
  const auto* p = static_cast<const uint8_t*>(image);
  if (!ImageCountsValid(p)) return -1;
  const int64_t dtn = GetWord<int32_t>(p + 20);
  const int64_t stn = GetWord<int32_t>(p + 24);
  // The size must match exactly. For example, dtn 16 and stn 1 need 180 bytes.
  if (kImageHeader + 4 * (dtn + stn + dtn * stn) != size) {
    platform_log_print('E', kTag, "ReadFromMem(): %d bytes do not hold the counts", size);
    return -1;
  }
  // Only pfEng and the energies are tested for finiteness. Calibration values and ticks are not.
  if (!std::isfinite(GetWord<float>(p + 40))) return -1;
  const uint8_t* eng = p + kImageHeader + 4 * (dtn + stn);
  for (int64_t i = 0; i < dtn * stn; ++i) {
    if (!std::isfinite(GetWord<float>(eng + 4 * i))) return -1;
  }
  return 0;
}

// Reads as many words as the header counts say. CheckImage confirms that an image of known size
// holds them.
int FlashAlgStrobeProfileM::ReadFromMem(void* image, int version) {
  if (image == nullptr) return -1;
  const auto* p = static_cast<const uint8_t*>(image);
  if (!ImageCountsValid(p)) return -1;
  const int32_t dutyNum = GetWord<int32_t>(p + 12);
  const int32_t stepNum = GetWord<int32_t>(p + 16);
  const int32_t dtn = GetWord<int32_t>(p + 20);
  const int32_t stn = GetWord<int32_t>(p + 24);
  // Old tables are released only after the counts pass, so an image with bad counts leaves pf
  // unchanged.
  FreeTables();
  pf.caliIso = GetWord<float>(p + 0);
  pf.caliExp = GetWord<int32_t>(p + 4);
  pf.caliDistance = GetWord<float>(p + 8);
  pf.dutyNum = dutyNum;
  pf.stepNum = stepNum;
  pf.dutyTickNum = dtn;
  pf.stepTickNum = stn;
  // For these two version values pfEng is not read and keeps its previous value.
  if (version != 92001 && version != 83001) pf.pfEng = GetWord<float>(p + 40);
  p += kImageHeader;
  // A zero count gets an 8-byte block, and its copy loop below does not run.
  pf.dutyTick = static_cast<int32_t*>(nwPointer(4 * dtn, "pf.dutyTick"));
  pf.stepTick = static_cast<int32_t*>(nwPointer(4 * stn, "pf.stepTick"));
  pf.engTab = nwFloat(dtn * stn, "pf.engTab");
  for (int i = 0; i < dtn; ++i, p += 4) pf.dutyTick[i] = GetWord<int32_t>(p);
  for (int i = 0; i < stn; ++i, p += 4) pf.stepTick[i] = GetWord<int32_t>(p);
  for (int i = 0; i < dtn * stn; ++i, p += 4) pf.engTab[i] = GetWord<float>(p);
  // calPreFlashEng divides by m_maxEng, so the maximum must be computed first.
  calMaxEng();
  calPreFlashEng();
  return 0;
}

float FlashAlgStrobeProfileM::calMaxEng() {
  // Starting at 0 means an all-negative table gives 0. NaN entries fail the comparison and are
  // skipped.
  float m = 0;
  const int n = EngCount();
  for (int i = 0; i < n; ++i) {
    if (pf.engTab[i] > m) m = pf.engTab[i];
  }
  m_maxEng = m;
  return m_maxEng;
}

void FlashAlgStrobeProfileM::calPreFlashEng() {
  // Pre-flash energy in per-mille of the maximum. For example, pfEng 50 with a maximum of 200
  // gives 250.
  m_preFlashEng = m_maxEng > 0 ? pf.pfEng * 1000 / m_maxEng : 0;
}

void FlashAlgStrobeProfileM::setPreFlashEng(int duty) {
  // duty is a flat index into engTab, which is the first row when there is one step.
  if (duty < 0 || duty >= EngCount()) {
    platform_log_print('E', kTag, "setPreFlashEng(): duty %d outside the table", duty);
    return;
  }
  pf.pfEng = pf.engTab[duty];
  calPreFlashEng();
}

float FlashAlgStrobeProfileM::EstimateFlashEng(int duty, int /*step*/) {
  const int n = EngCount();
  if (n == 0) return 0;
  // The step is ignored. The index is capped at dutyNum - 1, then clamped into the table. For
  // example, dutyNum 16 maps duty 40 to 15 and duty -3 to 0.
  int idx = std::min(duty, pf.dutyNum - 1);
  idx = Clamp(idx, 0, n - 1);
  return Normalise(pf.engTab[idx]);
}

int FlashAlgStrobeProfileM::DutyTickAt(int duty) const {
  if (pf.dutyTick == nullptr || pf.dutyTickNum <= 0) return 0;
  // Uses the same capping as EstimateFlashEng, but clamps to the tick table. dutyNum 0 makes the
  // index -1, which clamps to 0.
  return pf.dutyTick[Clamp(std::min(duty, pf.dutyNum - 1), 0, pf.dutyTickNum - 1)];
}

int FlashAlgStrobeProfileM::DutyEntryCount() const {
  if (pf.dutyTick == nullptr) return 0;
  // For example, dutyNum 20, dutyTickNum 16 and one step give 16.
  return std::max(std::min(std::min(pf.dutyNum, pf.dutyTickNum), EngCount()), 0);
}

int FlashAlgStrobeProfileM::EstimateFlashMean(int duty, int /*step*/) {
  const int n = EngCount();
  if (n == 0) return 0;
  int idx = Clamp(std::min(duty, pf.dutyNum - 1), 0, n - 1);
  // Returns the raw table value as an integer, not the normalised one.
  return SaturatingTruncate<int32_t>(pf.engTab[idx]);
}

int FlashAlgStrobeProfileM::MapFlashDutyStep(int eng, int* duty, int* step, FlashAlgStrobeLim* lim,
                                             double* outEng) {
  const int dtn = pf.dutyTickNum;
  const int stn = pf.stepTickNum;
  int bestDuty = 0, bestStep = 0;
  // Without a usable table or maximum, both outputs are 0.
  if (EngCount() == 0 || pf.dutyTick == nullptr || pf.stepTick == nullptr || !(m_maxEng > 0)) {
    if (duty != nullptr) *duty = 0;
    if (step != nullptr) *step = 0;
    return 0;
  }
  // Nearest table entry.
  int c = 0, r = 0;
  // An entry more than 10000 from eng is never taken, in which case c and r stay at 0.
  int best = 10000;
  for (int i = 0; i < dtn; ++i) {
    for (int j = 0; j < stn; ++j) {
      // The table is row-major, with step j as the row and duty i as the column.
      int v = SaturatingTruncate<int32_t>(pf.engTab[j * dtn + i] * 1000 / m_maxEng);
      int64_t d = std::llabs(static_cast<int64_t>(v) - eng);
      if (d < best) {
        best = d;
        c = i;
        r = j;
      }
    }
  }
  // These tick values are returned if the search below finds nothing within 10000.
  bestDuty = pf.dutyTick[c];
  bestStep = pf.stepTick[r];

  int dLo, dHi, sLo, sHi;
  if (lim == nullptr) {
    // Without limits, the bounds are the tick values of the neighbours of the nearest entry.
    dLo = pf.dutyTick[std::max(c - 1, 0)];
    dHi = pf.dutyTick[std::min(c + 1, dtn - 1)];
    sLo = pf.stepTick[std::max(r - 1, 0)];
    sHi = pf.stepTick[std::min(r + 1, stn - 1)];
  } else {
    // A limit of -1 means the bound is open on that side.
    dLo = lim->minDuty == -1 ? 0 : lim->minDuty;
    dHi = lim->maxDuty == -1 ? pf.dutyNum - 1 : lim->maxDuty;
    sLo = lim->minStep == -1 ? 0 : lim->minStep;
    sHi = lim->maxStep == -1 ? pf.stepNum - 1 : lim->maxStep;
  }
  // Duties past the table end all look up its last entry and steps do not
  // change the energy, so the loops stop at the table.
  dLo = std::max(dLo, 0);
  sLo = std::max(sLo, 0);
  // For example, dutyNum 16 and dHi 40 give 15. dHi never drops below dLo.
  dHi = std::min(dHi, std::max(pf.dutyNum - 1, dLo));
  // Only step sLo is searched.
  sHi = std::min(sHi, sLo);
  best = 10000;
  for (int s = sLo; s <= sHi; ++s) {
    for (int d = dLo; d <= dHi; ++d) {
      float b = EstimateFlashEng(d, s);
      // The distance is in normalised units. The strict < keeps the lowest duty among ties.
      int dist = std::abs(SaturatingTruncate<int32_t>(static_cast<double>(b) - eng));
      if (dist < best) {
        best = dist;
        bestDuty = d;
        bestStep = s;
        if (outEng != nullptr) *outEng = b;
      }
    }
  }
  if (duty != nullptr) *duty = bestDuty;
  if (step != nullptr) *step = bestStep;
  return 0;
}

int FlashAlgStrobeProfileM::MapFlashDutyStepUpDn(int eng, int* upDuty, int* upStep, int* dnDuty,
                                                 int* dnStep, FlashAlgStrobeLim* lim, double* dnEng,
                                                 double* upEng) {
  // Defaults to the full duty and step range. A maxStep or maxDuty of -1 in lim makes the range
  // empty, which returns -1.
  int sLo = 0, sHi = pf.stepNum - 1, dLo = 0, dHi = pf.dutyNum - 1;
  if (lim != nullptr) {
    sLo = std::max(lim->minStep, 0);
    sHi = std::min(lim->maxStep, pf.stepNum - 1);
    dLo = std::max(lim->minDuty, 0);
    dHi = std::min(lim->maxDuty, pf.dutyNum - 1);
  }
  if (EngCount() == 0 || sLo > sHi || dLo > dHi) {
    platform_log_print('E', kTag, "MapFlashDutyStepUpDn(): empty search range");
    return -1;
  }
  // Steps do not change the energy, so the first step decides every tie.
  const int cols = dHi - dLo + 1;
  // The sorted copy only supplies the smallest and largest energy in range, so the target can be
  // clamped. For example, energies 100 to 900 with eng 1200 give e = 900, and both answers are
  // then the entry at 900.
  float* tab = nwFloat(cols, "engSortTab");
  for (int d = dLo; d <= dHi; ++d) tab[d - dLo] = EstimateFlashEng(d, sLo);
  std::sort(tab, tab + cols);
  float e = static_cast<float>(eng);
  e = std::min(std::max(e, tab[0]), tab[cols - 1]);
  dlt(tab);

  // Outputs are written only when a candidate qualifies. The strict < keeps the lowest duty among
  // equal distances, and an exact match becomes both the up and the down answer.
  float bestUp = 10000, bestDn = 10000;
  {
    const int s = sLo;
    for (int d = dLo; d <= dHi; ++d) {
      float w = EstimateFlashEng(d, s);
      float dist = std::fabs(w - e);
      if (w >= e && dist < bestUp) {
        bestUp = dist;
        if (upDuty != nullptr) *upDuty = d;
        if (upStep != nullptr) *upStep = s;
        if (upEng != nullptr) *upEng = w;
      }
      if (w <= e && dist < bestDn) {
        bestDn = dist;
        if (dnDuty != nullptr) *dnDuty = d;
        if (dnStep != nullptr) *dnStep = s;
        if (dnEng != nullptr) *dnEng = w;
      }
    }
  }
  return 0;
}

}  // namespace NS3A
