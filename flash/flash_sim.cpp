// Flash simulation dump: writing a sequence to "flashsim.fsd", reading it
// back, replaying it through the statistics steps and the estimation, and
// rendering it as text.
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <vector>

#include "flash_alg_m.h"
#include "flash_log.h"

namespace NS3A {

namespace {

constexpr char kSimTag[] = "FlashAlgMSim";
// The word written before the face record. On reading, a different value means the dump has no
// face record.
constexpr int32_t kFaceMarker = 21930;
// Sizes of the stored records. The header's 60 bytes are a 12-byte name, a 4-byte version, 20-byte
// date and time fields and a 4-byte key.
constexpr int kFrameRecordBytes = 80;
constexpr int kTableRecordBytes = 20;
constexpr int kTagBytes = 16;
constexpr int kHeaderBytes = 60;
// The smallest profile size the parser accepts.
constexpr int kProfileHeaderBytes = 48;
// Far above any dump the writer produces (a full profile is under 60 KB).
constexpr size_t kMaxDumpBytes = 8u << 20;
// Face values above this are clamped when written, so they fit the stored integers.
constexpr double kFaceValueMax = 65535.0;
constexpr int kDebugLines = FLASH_DEBUG_TAG_NUM - 32;
// The table tags are compared without case on reading. Any tag other than the table tag is read as
// the node form.
constexpr char kTagNode[] = "P Line-node";
constexpr char kTagTable[] = "P Line-table";

#define SIM_LOGD(obj, fmt, ...)                                                          \
  do {                                                                                   \
    if ((obj)->m_flashAELog != 0) platform_log_print('D', kSimTag, fmt, ##__VA_ARGS__); \
  } while (0)

// Stores the value little-endian whatever the host order. For example, 0x01020304 becomes the
// bytes 04 03 02 01. Negative values round-trip through uint32.
void Put32(uint8_t* b, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(u >> (8 * i));
}

int32_t Get32(const uint8_t* b) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(b[i]) << (8 * i);
  return static_cast<int32_t>(u);
}

// The 80-byte stored frame record (the 32-bit layout; the data word is 0).
void EncodeFrame(const FlashAlgFrame& f, uint8_t* b) {
  memset(b, 0, kFrameRecordBytes);
  Put32(b + 0, f.stTime);
  Put32(b + 8, f.sta.blkRows);
  Put32(b + 12, f.sta.blkCols);
  Put32(b + 16, f.sta.extRows);
  Put32(b + 20, f.sta.extCols);
  memcpy(b + 32, &f.sta.bitScale, 8);
  Put32(b + 40, f.sta.bitDepth);
  Put32(b + 48, f.exp.exp);
  Put32(b + 52, f.exp.iso);
  Put32(b + 56, f.exp.isFlash);
  Put32(b + 60, f.exp.step);
  Put32(b + 64, f.exp.duty);
  Put32(b + 68, f.edTime);
  Put32(b + 72, f.mean);
}

void DecodeFrame(const uint8_t* b, FlashAlgFrame* f) {
  // Zeroing first leaves the data pointer null and every unlisted field 0. The caller must attach
  // the grid values.
  memset(f, 0, sizeof(*f));
  f->stTime = Get32(b + 0);
  f->sta.blkRows = Get32(b + 8);
  f->sta.blkCols = Get32(b + 12);
  f->sta.extRows = Get32(b + 16);
  f->sta.extCols = Get32(b + 20);
  memcpy(&f->sta.bitScale, b + 32, 8);
  f->sta.bitDepth = Get32(b + 40);
  f->exp.exp = Get32(b + 48);
  f->exp.iso = Get32(b + 52);
  f->exp.isFlash = Get32(b + 56);
  f->exp.step = Get32(b + 60);
  f->exp.duty = Get32(b + 64);
  f->edTime = Get32(b + 68);
  f->mean = Get32(b + 72);
}

// Reads scrambled items of a dump held in memory; every read is checked
// against what is left, and a short read fails the whole parse.
class DumpReader {
 public:
  // The reader does not own the bytes, so they must outlive it.
  DumpReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

  // Only the low byte of the key is used. For example, 0x1234 unscrambles with 0x34.
  void SetKey(int key) { m_key = static_cast<uint8_t>(key & 0xff); }
  // Never underflows, because m_pos only advances after a read that fitted.
  size_t Left() const { return m_size - m_pos; }
  bool ok() const { return m_ok; }

  // Copies bytes unscrambled, as the header is stored. After any failure every later read fails
  // too.
  bool Raw(void* dst, size_t n) {
    if (!m_ok || n > Left()) return Fail();
    if (n == 0) return true;  // an empty table has no storage to copy into
    memcpy(dst, m_data + m_pos, n);
    m_pos += n;
    return true;
  }
  // Subtracts the key modulo 256 from each byte. For example, key 0x34 turns a stored 0x30 into
  // 0xFC.
  bool Bytes(void* dst, size_t n) {
    if (!Raw(dst, n)) return false;
    auto* b = static_cast<uint8_t*>(dst);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(b[i] - m_key);
    return true;
  }
  bool Int(int32_t* v) {
    uint8_t b[4];
    if (!Bytes(b, 4)) return false;
    *v = Get32(b);
    return true;
  }
  // A count in lo..hi whose items of `itemBytes` fit in what is left.
  bool Count(int32_t* v, int32_t lo, int32_t hi, size_t itemBytes) {
    // Comparing against Left() / itemBytes avoids forming count * itemBytes. For example, count 5
    // with 36-byte items and 100 bytes left fails, since 100 / 36 = 2. An itemBytes of 0 skips
    // this check.
    if (!Int(v) || *v < lo || *v > hi) return Fail();
    if (itemBytes != 0 && static_cast<size_t>(*v) > Left() / itemBytes) return Fail();
    return true;
  }
  // Returns false, so callers can write `return r->Fail()`.
  bool Fail() {
    m_ok = false;
    return false;
  }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
  uint8_t m_key = 0;
  bool m_ok = true;
};

// One exposure table as the dump holds it.
struct SimTable {
  // In node form, `nodeNum` and `nodes` hold the table. In table form, `record` holds the header
  // with a null pointer and `tableNodes` owns the nodes.
  bool nodeForm = true;
  int32_t nodeNum = 0;
  FlashAlgPLineNode nodes[FlashAlgM::kMaxPLineNodes];
  PLine record{};
  std::vector<PLineNode16> tableNodes;
};

// One frame section as the dump holds it.
struct SimSection {
  int32_t count = 0;
  int32_t rows = 0;
  int32_t cols = 0;
  FlashAlgFrame frames[FlashAlgM::kMaxFrames];
  // data[i] holds the grid values of frames[i], whose own data pointer stays null until the
  // section is loaded.
  std::vector<int16_t> data[FlashAlgM::kMaxFrames];
};

// Everything a dump holds, parsed before anything of the object changes.
struct SimDump {
  FlashBinHeader header{};
  std::vector<uint8_t> profile;
  // The number of preference words this dump's version carries. Only that many are applied.
  int prefWords = 0;
  int32_t prefs[kPrefCount] = {};
  bool hasWTab = false;
  std::vector<int16_t> wTab;
  int32_t limits[6] = {};
  int32_t estTimes[2] = {};
  SimTable pfTable, capTable;
  int32_t baseIso[2] = {};
  SimSection ae, pure;
  bool hasFace = false;
  FlashAlgFacePos face{};
};

// These versions carry one extra word after the strobe limits. On loading, their preferences are
// replaced by a fixed set and the pre-flash energy is reset.
bool OldLayout(int32_t version) { return version == 92001 || version == 83001; }

bool ReadTable(DumpReader* r, SimTable* t) {
  // The extra zero byte terminates the 16-byte tag for the string comparison.
  char tag[kTagBytes + 1] = {};
  if (!r->Bytes(tag, kTagBytes)) return false;
  if (strcasecmp(tag, kTagTable) == 0) {
    t->nodeForm = false;
    uint8_t rec[kTableRecordBytes];
    if (!r->Bytes(rec, sizeof(rec))) return false;
    // The 20-byte record holds the count, three reserved words and one word the writer sets to 0,
    // which is not kept.
    t->record.nodeNum = Get32(rec);
    for (int i = 0; i < 3; ++i) t->record.reserved[i] = Get32(rec + 4 + 4 * i);
    t->record.nodes = nullptr;
    // The count is checked against the bytes left before resizing, so a corrupt count cannot cause
    // a huge allocation.
    if (t->record.nodeNum < 0 || static_cast<size_t>(t->record.nodeNum) > r->Left() / sizeof(PLineNode16)) {
      return r->Fail();
    }
    t->tableNodes.resize(static_cast<size_t>(t->record.nodeNum));
    for (PLineNode16& n : t->tableNodes) {
      if (!r->Int(&n.exp) || !r->Int(&n.sensorGain) || !r->Int(&n.ispGain) || !r->Int(&n.reserved)) return false;
    }
    return true;
  }
  t->nodeForm = true;
  if (!r->Count(&t->nodeNum, 0, FlashAlgM::kMaxPLineNodes, sizeof(FlashAlgPLineNode))) return false;
  for (int i = 0; i < t->nodeNum; ++i) {
    if (!r->Int(&t->nodes[i].iso) || !r->Int(&t->nodes[i].exp)) return false;
  }
  return true;
}

bool ReadSection(DumpReader* r, SimSection* s) {
  // The frame count, rows and cols are each bounded. The frame count's fit is left to the
  // per-frame reads, since each frame's size depends on the grid.
  if (!r->Count(&s->count, 0, FlashAlgM::kMaxFrames, 0) || !r->Count(&s->rows, 0, FlashAlgM::kMaxBlocks, 0) ||
      !r->Count(&s->cols, 0, FlashAlgM::kMaxBlocks, 0)) {
    return false;
  }
  // The product is widened, so two large counts cannot wrap before the kMaxBlocks check.
  const int64_t blocks = static_cast<int64_t>(s->rows) * s->cols;
  if (blocks > FlashAlgM::kMaxBlocks) return r->Fail();
  for (int i = 0; i < s->count; ++i) {
    uint8_t rec[kFrameRecordBytes];
    if (!r->Bytes(rec, sizeof(rec))) return false;
    DecodeFrame(rec, &s->frames[i]);
    // Each record must describe the section's grid, whose values follow it.
    if (s->frames[i].sta.blkRows != s->rows || s->frames[i].sta.blkCols != s->cols) return r->Fail();
    s->data[i].resize(static_cast<size_t>(blocks));
    if (!r->Bytes(s->data[i].data(), sizeof(int16_t) * static_cast<size_t>(blocks))) return false;
  }
  return true;
}

bool ParseDump(const uint8_t* data, size_t size, SimDump* d, bool* headerRead) {
  // The dump is read in the order WriteSimDataTo writes it. Every field lands in `d`, and a single
  // short or out-of-range read fails the whole parse.
  DumpReader r(data, size);
  uint8_t h[kHeaderBytes];
  if (!r.Raw(h, sizeof(h))) return false;
  memcpy(d->header.name, h, 12);
  d->header.version = Get32(h + 12);
  memcpy(d->header.chDate, h + 16, 20);
  memcpy(d->header.chTime, h + 36, 20);
  d->header.key = Get32(h + 56);
  // The header fields are not guaranteed to end in NUL, so their last bytes are forced to one
  // before any string use.
  d->header.name[11] = d->header.chDate[19] = d->header.chTime[19] = '\0';
  *headerRead = true;
  if (strcmp(d->header.name, "FlashBin") != 0) return false;
  const int32_t version = d->header.version;
  // Only the current version scrambles with the header's key. Every other version uses the fixed
  // legacy key.
  r.SetKey(version == FlashAlgM::kSimVersion ? d->header.key : FlashAlgM::kSimLegacyKey);

  int32_t profileBytes = 0;
  // The profile size must be at least the profile header and fit the bytes left (1 byte per item).
  if (!r.Count(&profileBytes, kProfileHeaderBytes, INT32_MAX, 1)) return false;
  d->profile.resize(static_cast<size_t>(profileBytes));
  if (!r.Bytes(d->profile.data(), d->profile.size())) return false;
  // The profile image is validated now, before anything is applied to the object.
  if (FlashAlgStrobeProfileM::CheckImage(d->profile.data(), profileBytes) != 0) return false;

  // The preference word count follows the version: 83001 → 11, 92001 → 15, 95001 → 24, any other →
  // kPrefCount.
  d->prefWords = version == 83001 ? 11 : version == 92001 ? 15 : version == 95001 ? 24 : kPrefCount;
  for (int i = 0; i < d->prefWords; ++i) {
    if (!r.Int(&d->prefs[i])) return false;
  }
  int32_t flag = 0;
  if (!r.Int(&flag)) return false;
  d->hasWTab = flag != 0;
  if (d->hasWTab) {
    int32_t rows = 0, cols = 0;
    if (!r.Count(&rows, 0, FlashAlgM::kMaxBlocks, 0) || !r.Count(&cols, 0, FlashAlgM::kMaxBlocks, 0)) return false;
    if (static_cast<int64_t>(rows) * cols > FlashAlgM::kMaxBlocks) return r.Fail();
    // rows * cols is already known to be at most kMaxBlocks, so the int product cannot overflow.
    d->wTab.resize(static_cast<size_t>(rows * cols));
    if (!r.Bytes(d->wTab.data(), sizeof(int16_t) * d->wTab.size())) return false;
  }
  for (int32_t& w : d->limits) {
    if (!r.Int(&w)) return false;
  }
  if (OldLayout(version)) {
    int32_t dropped = 0;
    // The extra word of the old layouts is consumed and discarded.
    if (!r.Int(&dropped)) return false;
  }
  if (!r.Int(&d->estTimes[0]) || !r.Int(&d->estTimes[1])) return false;
  if (!ReadTable(&r, &d->pfTable) || !ReadTable(&r, &d->capTable)) return false;
  if (!r.Int(&d->baseIso[0]) || !r.Int(&d->baseIso[1])) return false;
  if (!ReadSection(&r, &d->ae) || !ReadSection(&r, &d->pure)) return false;
  // The writer gives both sections the grid of the first ambient frame.
  if (d->ae.rows != d->pure.rows || d->ae.cols != d->pure.cols) return false;

  // Only the current version has the face section. A different marker word is consumed and leaves
  // `hasFace` false.
  if (version == FlashAlgM::kSimVersion) {
    int32_t marker = 0;
    if (!r.Int(&marker)) return false;
    if (marker == kFaceMarker) {
      FlashAlgFacePos& f = d->face;
      int32_t v[4];
      // Each face is nine words (36 bytes), so the face count must fit the bytes left.
      if (!r.Int(&f.faceFlashST) || !r.Count(&f.faceCNT, 0, FlashAlgM::kMaxFaces, 36)) return false;
      for (int32_t& w : v) {
        if (!r.Int(&w)) return false;
      }
      f.sumWeight = v[0];
      f.yMainFace = v[1];
      f.yAvgFace = v[2];
      f.inValid = v[3];
      for (int j = 0; j < f.faceCNT; ++j) {
        FlashAlgFaceEntry& e = f.face[j];
        int32_t w[9];
        for (int32_t& x : w) {
          if (!r.Int(&x)) return false;
        }
        e.X1 = w[0];
        e.Y1 = w[1];
        e.X2 = w[2];
        e.Y2 = w[3];
        e.Weight = w[4];
        e.Block = w[5];
        e.Ysum = w[6];
        e.Ymean = w[7];
        e.inValid = w[8];
      }
      d->hasFace = true;
    }
  }
  // Succeeds only if no read failed. Bytes left after the last field are ignored.
  return r.ok();
}

}  // namespace

int FlashAlgM::setIsSaveSimBinFile(int save) {
  FLASH_LOGD("setIsSaveSimBinFile()");
  // Only stores the flag. Nothing is written here.
  m_isSaveSimBinFile = save;
  return 0;
}

int FlashAlgM::WriteSimDataTo(FILE* fp) {
  // The header is written unscrambled with "empty" date and time. Every later item goes through
  // the key, matching the reader. Write errors are not checked, and 0 is returned.
  const int key = kSimKey;
  uint8_t h[kHeaderBytes] = {};
  memcpy(h, "FlashBin", 8);
  Put32(h + 12, kSimVersion);
  memcpy(h + 16, "empty", 5);
  memcpy(h + 36, "empty", 5);
  Put32(h + 56, key);
  fwrite(h, 1, sizeof(h), fp);

  // The profile size precedes the image, so the reader can bound it before reading.
  const int profileBytes = strobeProfile.CalBinSize();
  WriteIntToFile(fp, key, profileBytes);
  char* mem = nwChar(profileBytes, "mem");
  strobeProfile.WriteToMem(mem);
  WriteToFile(fp, key, mem, profileBytes);
  dlt(mem);
  for (int32_t p : preferences) WriteIntToFile(fp, key, p);

  // Both sections and the weight table are written with the grid of the first ambient frame.
  const int rows = m_aeFrame[0].sta.blkRows;
  const int cols = m_aeFrame[0].sta.blkCols;
  const int blocks = rows * cols;
  WriteIntToFile(fp, key, m_wTab != nullptr ? 1 : 0);
  if (m_wTab != nullptr) {
    WriteIntToFile(fp, key, rows);
    WriteIntToFile(fp, key, cols);
    // Blocks past a shorter table weigh 1, as they do in the estimation.
    short* w = nwShort(blocks, "wTab");
    // For example, a 48-entry table on an 8 x 8 grid writes its 48 weights and then 16 ones.
    for (int i = 0; i < blocks; ++i) w[i] = i < m_wTabCount ? m_wTab[i] : 1;
    WriteToFile(fp, key, w, 2 * blocks);
    dlt(w);
  }
  const int32_t limits[6] = {m_defaultPreDuty, m_defaultPreStep, m_capMaxDuty,
                             m_capMaxStep,     m_capMinDuty,     m_capMinStep};
  for (int32_t v : limits) WriteIntToFile(fp, key, v);
  WriteIntToFile(fp, key, m_estimateStartTime);
  WriteIntToFile(fp, key, m_estimateEndTime);

  // Writes the node form when its count is non-zero, otherwise the table form. A table without a
  // node array is written with a count of 0.
  auto writeTable = [&](int nodeNum, const FlashAlgPLineNode* nodes, const PLine& table) {
    char tag[kTagBytes] = {};
    if (nodeNum != 0) {
      memcpy(tag, kTagNode, sizeof(kTagNode));
      WriteToFile(fp, key, tag, kTagBytes);
      WriteIntToFile(fp, key, nodeNum);
      for (int i = 0; i < nodeNum; ++i) {
        WriteIntToFile(fp, key, nodes[i].iso);
        WriteIntToFile(fp, key, nodes[i].exp);
      }
      return;
    }
    memcpy(tag, kTagTable, sizeof(kTagTable));
    WriteToFile(fp, key, tag, kTagBytes);
    const int n = table.nodes != nullptr ? table.nodeNum : 0;
    // The final 0 fills the 20-byte record the reader expects.
    const int32_t rec[5] = {n, table.reserved[0], table.reserved[1], table.reserved[2], 0};
    for (int32_t v : rec) WriteIntToFile(fp, key, v);
    for (int i = 0; i < n; ++i) {
      const PLineNode16& node = table.nodes[i];
      const int32_t w[4] = {node.exp, node.sensorGain, node.ispGain, node.reserved};
      for (int32_t v : w) WriteIntToFile(fp, key, v);
    }
  };
  writeTable(m_pfPLineNodeNum, m_pfPLineNode, m_preflashPLine);
  writeTable(m_capPLineNodeNum, m_capPLineNode, m_capturePLine);
  WriteIntToFile(fp, key, m_preflashBaseIso);
  WriteIntToFile(fp, key, m_captureBaseIso);

  // Each frame record is followed by one grid of values. A frame with no data is written as zeros,
  // so the reader's fixed grid size always matches.
  auto writeSection = [&](const FlashAlgFrame* frames, int count) {
    WriteIntToFile(fp, key, count);
    WriteIntToFile(fp, key, rows);
    WriteIntToFile(fp, key, cols);
    short* values = nwShort(blocks, "frameData");
    for (int i = 0; i < count; ++i) {
      uint8_t rec[kFrameRecordBytes];
      EncodeFrame(frames[i], rec);
      WriteToFile(fp, key, rec, kFrameRecordBytes);
      for (int k = 0; k < blocks; ++k) values[k] = frames[i].sta.data != nullptr ? frames[i].sta.data[k] : 0;
      WriteToFile(fp, key, values, 2 * blocks);
    }
    dlt(values);
  };
  writeSection(m_aeFrame, m_aeFrameNum);
  writeSection(m_pureFrame, m_pureFrameNum);
  // The marker is always written, so a current-version dump always tells the reader a face record
  // follows.
  WriteIntToFile(fp, key, kFaceMarker);

  // The face record written is whichever one m_simFacePosPtr points at.
  FlashAlgFacePos& f = *m_simFacePosPtr;
  // A value above kFaceValueMax is logged, clamped and flags its own record invalid. This changes
  // the stored face record, not only the dump. For example, a Ysum of 70000.5 writes 65535 and
  // sets inValid to 1.
  auto clamp = [&](double& v, int32_t& invalid, const char* fmt, int face) {
    if (v > kFaceValueMax) {
      if (face < 0) {
        platform_log_print('E', kSimTag, fmt, __LINE__, v);
      } else {
        platform_log_print('E', kSimTag, fmt, __LINE__, face, v);
      }
      v = kFaceValueMax;
      invalid = 1;
    }
    return SaturatingTruncate<int32_t>(v);
  };
  // The face count is bounded to 0..kMaxFaces, so the reader's face-count check accepts it.
  const int faces = f.faceCNT < 0 ? 0 : (f.faceCNT > kMaxFaces ? kMaxFaces : f.faceCNT);
  WriteIntToFile(fp, key, f.faceFlashST);
  WriteIntToFile(fp, key, faces);
  WriteIntToFile(fp, key, clamp(f.sumWeight, f.inValid, "QQ line=%d: sumWeight=%f", -1));
  WriteIntToFile(fp, key, clamp(f.yMainFace, f.inValid, "QQ line=%d: yMainFace=%f", -1));
  WriteIntToFile(fp, key, clamp(f.yAvgFace, f.inValid, "QQ line=%d: yAvgFace=%f", -1));
  // Written after the three clamps, so it includes any invalid mark they set.
  WriteIntToFile(fp, key, f.inValid);
  for (int j = 0; j < faces; ++j) {
    FlashAlgFaceEntry& e = f.face[j];
    const int32_t head[5] = {e.X1, e.Y1, e.X2, e.Y2, e.Weight};
    for (int32_t v : head) WriteIntToFile(fp, key, v);
    WriteIntToFile(fp, key, clamp(e.Block, e.inValid, "QQ line=%d: block[%d].num=%f", j));
    WriteIntToFile(fp, key, clamp(e.Ysum, e.inValid, "QQ line=%d: block[%d].sum=%f", j));
    WriteIntToFile(fp, key, clamp(e.Ymean, e.inValid, "QQ line=%d: block[%d].mean=%f", j));
    WriteIntToFile(fp, key, e.inValid);
  }
  return 0;
}

int FlashAlgM::WriteSimData() {
  SIM_LOGD(this, "xx  line=%d: WriteSimData()", __LINE__);
  // "<dir>/bin/<sub>/debugInfo.txt" must fit the path buffer.
  const size_t needed = strlen(m_debugDir) + strlen(m_debugSubDir) + sizeof("/bin//debugInfo.txt");
  if (m_debugDir[0] == '\0' || needed > kFlashPathMax) {
    platform_log_print('E', kSimTag, "WriteSimData() no usable debug directory, no dump");
    return FLASH_ERR_FILE;
  }
  char path[kFlashPathMax];
  strCpyEx(path, m_debugDir, sizeof(path));
  SIM_LOGD(this, "QQ line=%d: DirCat path=0%s", __LINE__, path);
  // Each directory level is created in turn before descending. The results of createDir are not
  // checked.
  createDir(path);
  DirCat(path, "bin");
  SIM_LOGD(this, "QQ line=%d: DirCat %s", __LINE__, path);
  createDir(path);
  DirCat(path, m_debugSubDir);
  createDir(path);
  SIM_LOGD(this, "QQ line=%d: DirCat %s", __LINE__, path);
  char dumpPath[kFlashPathMax];
  char textPath[kFlashPathMax];
  strCpyEx(dumpPath, path, sizeof(dumpPath));
  DirCat(dumpPath, "flashsim.fsd");
  strCpyEx(textPath, path, sizeof(textPath));
  DirCat(textPath, "debugInfo.txt");
  SIM_LOGD(this, "QQ line=%d: DirCat %s", __LINE__, dumpPath);

  // The dump is written first. If it cannot be opened, no text file is written either.
  FILE* fp = FlashOpenStorageFile(dumpPath, "wb");
  if (fp == nullptr) return FLASH_ERR_FILE;
  WriteSimDataTo(fp);
  fclose(fp);
  FILE* txt = FlashOpenStorageFile(textPath, "wt");
  if (txt == nullptr) {
    printf("Can't open file : %s\n", textPath);
    return FLASH_ERR_FILE;
  }
  // The text file holds one debug tag value per line, from tag 32 onward.
  for (int k = 32; k < 32 + kDebugLines; ++k) fprintf(txt, "%d\n", m_dbgInfo.Tag[k].value);
  fclose(txt);
  return 0;
}

int FlashAlgM::ReadSimDataFromMem(const uint8_t* data, size_t size, FlashBinHeader* header) {
  SimDump d;
  bool headerRead = false;
  // The whole dump is parsed into `d` first, so the object changes only when the parse succeeds.
  const bool ok = data != nullptr && ParseDump(data, size, &d, &headerRead);
  // The header is handed back even when the body is refused, as long as it was read.
  if (header != nullptr && headerRead) *header = d.header;
  if (!ok) {
    platform_log_print('E', kSimTag, "ReadSimData() malformed dump (%zu bytes) refused", size);
    return FLASH_ERR_FILE;
  }
  const int32_t version = d.header.version;
  strobeProfile.ReadFromMem(d.profile.data(), version);
  for (int i = 0; i < d.prefWords; ++i) preferences[i] = d.prefs[i];
  // For old layouts, the first 24 preference words are replaced after the copy, overwriting what
  // the dump held.
  if (OldLayout(version)) {
    static const int32_t kFixed[24] = {188, 10, 0, 5, 1, 18, 40, 32, 33322, 680, 0, 13,
                                       0,   20, 6, 50, 6, 1, 266, 328, 0, 90, 100, 80};
    memcpy(preferences, kFixed, sizeof(kFixed));
  }
  // The dump's weight table replaces the object's, and no table in the dump
  // means no table.
  Release(m_wTab);
  m_wTabCount = 0;
  if (d.hasWTab) {
    m_wTabCount = static_cast<int32_t>(d.wTab.size());
    m_wTab = nwShort(m_wTabCount, "m_wTab");
    if (!d.wTab.empty()) memcpy(m_wTab, d.wTab.data(), sizeof(int16_t) * d.wTab.size());
  }
  m_defaultPreDuty = d.limits[0];
  m_defaultPreStep = d.limits[1];
  m_capMaxDuty = d.limits[2];
  m_capMaxStep = d.limits[3];
  m_capMinDuty = d.limits[4];
  m_capMinStep = d.limits[5];
  // Old layouts also reset the pre-flash energy from the restored default pre-flash duty.
  if (OldLayout(version)) strobeProfile.setPreFlashEng(m_defaultPreDuty);
  m_estimateStartTime = d.estTimes[0];
  m_estimateEndTime = d.estTimes[1];
  // The node form copies the count and nodes (bounded by the parser). The table form clears the
  // node count so the table form takes effect, and replaces the owned array with a fresh copy.
  auto loadTable = [&](const SimTable& t, PLine* table, FlashAlgPLineNode* nodes, int32_t* nodeNum) {
    if (t.nodeForm) {
      *nodeNum = t.nodeNum;
      memcpy(nodes, t.nodes, sizeof(FlashAlgPLineNode) * static_cast<size_t>(t.nodeNum));
      return;
    }
    // A table-form dump was written with no node form in force.
    *nodeNum = 0;
    PLine rec = t.record;
    rec.nodes = const_cast<PLineNode16*>(t.tableNodes.data());
    delete[] table->nodes;
    *table = rec;
    table->nodes = nullptr;
    if (rec.nodeNum >= 1) {
      table->nodes = new PLineNode16[static_cast<size_t>(rec.nodeNum)];
      memcpy(table->nodes, t.tableNodes.data(), sizeof(PLineNode16) * t.tableNodes.size());
    }
  };
  loadTable(d.pfTable, &m_preflashPLine, m_pfPLineNode, &m_pfPLineNodeNum);
  loadTable(d.capTable, &m_capturePLine, m_capPLineNode, &m_capPLineNodeNum);
  m_preflashBaseIso = d.baseIso[0];
  m_captureBaseIso = d.baseIso[1];

  // The coefficients belonged to the frames being replaced.
  ReleaseSequenceArrays();
  auto loadSection = [&](const SimSection& s, FlashAlgFrame* frames, int32_t* count, const char* label) {
    // All kMaxFrames arrays are released first, so frames beyond the new count hold no data.
    for (int i = 0; i < kMaxFrames; ++i) Release(frames[i].sta.data);
    for (int i = 0; i < s.count; ++i) {
      frames[i] = s.frames[i];
      // The dump holds the main grid only.
      frames[i].sta.extRows = frames[i].sta.extCols = 0;
      frames[i].sta.data = nwShort(static_cast<int>(s.data[i].size()), label);
      if (!s.data[i].empty()) memcpy(frames[i].sta.data, s.data[i].data(), sizeof(int16_t) * s.data[i].size());
    }
    *count = s.count;
  };
  loadSection(d.ae, m_aeFrame, &m_aeFrameNum, "pAeFrame[i].sta.data");
  loadSection(d.pure, m_pureFrame, &m_pureFrameNum, "pPureFrame[i].sta.data");
  // The dump's face record goes into slot 1, the face ReplaySim uses by default.
  if (d.hasFace) m_simFacePos[1] = d.face;
  return 0;
}

// Reads the whole file in 4 KB chunks. A file beyond kMaxDumpBytes is refused before parsing, and
// a read error ends the loop like the end of the file.
int FlashAlgM::ReadSimDataFromFile(const char* path, FlashBinHeader* header) {
  FILE* fp = FlashOpenStorageFile(path, "rb");
  if (fp == nullptr) return FLASH_ERR_FILE;
  std::vector<uint8_t> bytes;
  uint8_t chunk[4096];
  size_t got = 0;
  bool tooBig = false;
  while ((got = fread(chunk, 1, sizeof(chunk), fp)) > 0) {
    if (bytes.size() + got > kMaxDumpBytes) {
      tooBig = true;
      break;
    }
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  fclose(fp);
  if (tooBig) {
    platform_log_print('E', kSimTag, "ReadSimData() %s is larger than any dump", path);
    return FLASH_ERR_FILE;
  }
  return ReadSimDataFromMem(bytes.data(), bytes.size(), header);
}

// Renders the object's current state. Only the header comes from `h`, so this is meaningful right
// after a successful read.
void FlashAlgM::WriteSimText(FILE* fp, const FlashBinHeader& h) {
  const char* sep = "================\n";
  fprintf(fp, "%s== header ==\n", sep);
  fprintf(fp, "name=%s\nversion=%d\nchDate=%s\nchTime=%s\nkey=%d\n", h.name, h.version, h.chDate, h.chTime, h.key);
  const FlashAlgStrobeProfile& pf = strobeProfile.pf;
  fprintf(fp, "%s== strobe profile ==\n", sep);
  fprintf(fp, "cali iso=%d\ncali exp=%d\ncali distance=%5.3f\n", SaturatingTruncate<int32_t>(pf.caliIso),
          pf.caliExp, static_cast<double>(pf.caliDistance));
  fprintf(fp, "cdutyNum=%d\nstepNum=%d\ndutyTickNum=%d\ndutyStepNum=%d\n", pf.dutyNum, pf.stepNum, pf.dutyTickNum,
          pf.stepTickNum);
  // The counts fall to 0 when a tick array is absent, so the loops and the energy table below read
  // nothing.
  const int dtn = pf.dutyTick != nullptr && pf.dutyTickNum > 0 ? pf.dutyTickNum : 0;
  const int stn = pf.stepTick != nullptr && pf.stepTickNum > 0 ? pf.stepTickNum : 0;
  fprintf(fp, "dutyTick=\t");
  for (int i = 0; i < dtn; ++i) fprintf(fp, "%d\t", pf.dutyTick[i]);
  fprintf(fp, "\nstepTick=\t");
  for (int i = 0; i < stn; ++i) fprintf(fp, "%d\t", pf.stepTick[i]);
  fprintf(fp, "\n");
  if (pf.engTab != nullptr) {
    // The energy table is read as stn rows of dtn values.
    for (int r = 0; r < stn; ++r) {
      for (int c = 0; c < dtn; ++c) fprintf(fp, "%5.3f\t", static_cast<double>(pf.engTab[r * dtn + c]));
      fprintf(fp, "\n");
    }
  }
  fprintf(fp, "%s== preference ==\n", sep);
  for (int i = 0; i < kPrefCount; ++i) {
    // minstameanpass is left out, and yFaceTarget and cfgFlashPolicy get a space after their
    // names.
    if (i == kPrefMinstameanpass) continue;
    const bool spaced = i == kPrefYFaceTarget || i == kPrefCfgFlashPolicy;
    fprintf(fp, "%s%s=%d\n", FlashPrefName(i), spaced ? " " : "", preferences[i]);
  }
  const FlashAlgStaData& grid = m_aeFrame[0].sta;
  if (m_wTab != nullptr) {
    fprintf(fp, "%s== wtab ==\n", sep);
    int k = 0;
    // k counts straight through the table while columns form the outer loop, so each printed line
    // holds blkRows weights. Missing weights print as 1, as the writer stores them.
    for (int c = 0; c < grid.blkCols; ++c) {
      for (int r = 0; r < grid.blkRows; ++r, ++k) fprintf(fp, "%d\t", k < m_wTabCount ? m_wTab[k] : 1);
      fprintf(fp, "\n");
    }
  }
  fprintf(fp, "%s== misc ==\n", sep);
  fprintf(fp, "m_defaultPreDuty=%d\nm_defaultPreStep=%d\n", m_defaultPreDuty, m_defaultPreStep);
  fprintf(fp, "%s== preflash PLine (exp/iso) ==\n", sep);
  for (int i = 0; i < m_pfPLineNodeNum; ++i) fprintf(fp, "%d/%d\t", m_pfPLineNode[i].exp, m_pfPLineNode[i].iso);
  fprintf(fp, "\n%s== capture PLine (exp/iso) ==\n", sep);
  for (int i = 0; i < m_capPLineNodeNum; ++i) fprintf(fp, "%d/%d\t", m_capPLineNode[i].exp, m_capPLineNode[i].iso);
  fprintf(fp, "\n");
  auto info = [&](const char* title, const FlashAlgFrame* frames, int count) {
    fprintf(fp, "%s%s", sep, title);
    for (int i = 0; i < count; ++i) {
      const FlashAlgFrame& f = frames[i];
      fprintf(fp, "stTime %d\nedTime %d\nbit %d\nbit %lf\nduty %d\nstep %d\nisFlash %d\niso %d\nexp %d\n", f.stTime,
              f.edTime, f.sta.bitDepth, f.sta.bitScale, f.exp.duty, f.exp.step, f.exp.isFlash, f.exp.iso, f.exp.exp);
    }
  };
  info("== ae frame ==\n", m_aeFrame, m_aeFrameNum);
  info("== pure frame ==\n", m_pureFrame, m_pureFrameNum);
  auto values = [&](const char* title, const FlashAlgFrame* frames, int count) {
    fprintf(fp, "%s%s", sep, title);
    for (int i = 0; i < count; ++i) {
      fprintf(fp, "== frame %d ==\n", i);
      const FlashAlgStaData& s = frames[i].sta;
      for (int r = 0; r < s.blkRows; ++r) {
        // Values are printed row-major, blkCols per line.
        for (int c = 0; c < s.blkCols; ++c) fprintf(fp, "%d\t", s.data != nullptr ? s.data[r * s.blkCols + c] : 0);
        fprintf(fp, "\n");
      }
    }
  };
  values("== ae frame ==\n", m_aeFrame, m_aeFrameNum);
  values("== pure frame ==\n", m_pureFrame, m_pureFrameNum);
  if (h.version == kSimVersion) {
    // The face record in use (the default one outside a replay), as the
    // writer stores it.
    const FlashAlgFacePos& f = *m_simFacePosPtr;
    fprintf(fp, "%s== Face Info ==\n", sep);
    fprintf(fp, "Face status=%d\nFace number=%d\nFace weight Sum=%0.3f\nMainFace Y =%0.3f\nAvgFace Y =%0.3f\n",
            f.faceFlashST, f.faceCNT, f.sumWeight, f.yMainFace, f.yAvgFace);
    fprintf(fp, "inValid =%d\n", f.inValid);
    if (f.faceFlashST != 0) {
      const int faces = f.faceCNT < 0 ? 0 : (f.faceCNT > kMaxFaces ? kMaxFaces : f.faceCNT);
      for (int j = 0; j < faces; ++j) {
        const FlashAlgFaceEntry& e = f.face[j];
        fprintf(fp, "== Face [%d] ==\n", j);
        fprintf(fp, "Face[%d].X1=%d\nFace[%d].Y1=%d\nFace[%d].X2=%d\nFace[%d].Y2=%d\nFace[%d].Weight=%d\n", j, e.X1, j,
                e.Y1, j, e.X2, j, e.Y2, j, e.Weight);
        fprintf(fp, "Face[%d].Block=%0.0f\nFace[%d].Ysum=%0.3f\nFace[%d].Ymean=%0.3f\nFace[%d].inValid=%d\n", j,
                e.Block, j, e.Ysum, j, e.Ymean, j, e.inValid);
      }
    }
    fprintf(fp, "%s", sep);
  }
}

int FlashAlgM::ReadSimDataToTxt(const char* binPath, const char* txtPath, int* version) {
  // The text file is opened before the read, and the version is reported even on failure. It is 0
  // when no header was read. A successful read also replaces the object's state, even if the text
  // file cannot be opened.
  FILE* txt = FlashOpenStorageFile(txtPath, "wt");
  FlashBinHeader h;
  memset(&h, 0, sizeof(h));
  const int rc = ReadSimDataFromFile(binPath, &h);
  if (version != nullptr) *version = h.version;
  if (txt == nullptr) return FLASH_ERR_FILE;
  if (rc == 0) WriteSimText(txt, h);
  fclose(txt);
  return rc == 0 ? 0 : FLASH_ERR_FILE;
}

int FlashAlgM::ReplaySim(void* tuning, int useTuning, int saveBin, FlashAlgFacePos* faces) {
  // By default the replay uses the face record loaded from the dump.
  FlashAlgFacePos* face = &m_simFacePos[1];
  if (tuning != nullptr && useTuning != 0) {
    // Each pair maps a tuning record word to a preference index. Only these preferences are
    // replaced, and the caller's face record is taken only together with tuning.
    static const int kMap[][2] = {{0, kPrefYTarget},
                                  {1, kPrefFgWIncreaseLevelbySize},
                                  {2, kPrefFgWIncreaseLevelbyRef},
                                  {8, kPrefSafetyExp},
                                  {9, kPrefMaxUsableISO},
                                  {10, kPrefYTargetWeight},
                                  {11, kPrefLowReflectanceThreshold},
                                  {12, kPrefFlashReflectanceWeight},
                                  {13, kPrefBgSuppressMaxDecreaseEV},
                                  {14, kPrefBgSuppressMaxOverExpRatio},
                                  {15, kPrefFgEnhanceMaxIncreaseEV},
                                  {16, kPrefFgEnhanceMaxOverExpRatio},
                                  {18, kPrefHistStretchMaxFgYTarget},
                                  {19, kPrefHistStretchBrightestYTarget},
                                  {22, kPrefBacklitMinYTarget},
                                  {24, kPrefYDecreEVTarget},
                                  {25, kPrefYFaceTarget}};
    const auto* words = static_cast<const int32_t*>(tuning);
    for (const auto& m : kMap) preferences[m[1]] = words[m[0]];
    if (faces != nullptr) face = faces;
  }
  const int ambient = m_aeFrameNum;
  const int total = m_aeFrameNum + m_pureFrameNum;
  // The replay array holds kMaxFrames frames, so the total must be 1..kMaxFrames.
  if (total < 1 || total > kMaxFrames) {
    platform_log_print('E', kSimTag, "Sim() %d frames cannot be replayed (1 to %d)", total, kMaxFrames);
    return FLASH_ERR_FILE;
  }
  m_simFacePosPtr = face;
  // The grid comes from the first ambient frame, or from the first pure frame when there is no
  // ambient frame.
  const FlashAlgStaData& grid = (ambient > 0 ? m_aeFrame[0] : m_pureFrame[0]).sta;
  const int rows = grid.blkRows, cols = grid.blkCols;
  const int blocks = rows * cols;
  FlashAlgFrame replay[kMaxFrames];
  // Copies are taken first, because both counts are reset below and the frames are fed back one by
  // one.
  for (int f = 0; f < total; ++f) {
    const FlashAlgFrame& src = f < ambient ? m_aeFrame[f] : m_pureFrame[f - ambient];
    replay[f] = src;
    replay[f].sta.data = nwShort(blocks, "pFrame[ind].sta.data");
    for (int k = 0; k < blocks; ++k) replay[f].sta.data[k] = src.sta.data != nullptr ? src.sta.data[k] : 0;
  }
  short* values = nwShort(blocks, "staData.data");
  m_aeFrameNum = 0;
  m_pureFrameNum = 0;
  // For example, the default policy preference 5 gives (5 >> 2) & 0x11 = 1, so only frame 0 and
  // the first pure frame are fed. Policy 0 feeds every frame, and any other value feeds none.
  const int policy = (preferences[kPrefCfgFlashPolicy] >> 2) & 0x11;
  for (int f = 0; f < total; ++f) {
    memcpy(values, replay[f].sta.data, sizeof(short) * static_cast<size_t>(blocks));
    // Each frame is fed through one shared buffer, with no extension grid and a bit scale of 1.0.
    FlashAlgStaData sta = {rows, cols, 0, 0, values, 1.0, replay[f].sta.bitDepth};
    FlashAlgExpPara exp = replay[f].exp;
    // Marks the last ambient frame when it is unflashed, or the last frame overall when it is
    // flashed. For example, with 3 ambient and 2 pure frames, this is f = 2 or f = 4.
    const bool end = (f == ambient - 1 && exp.isFlash == 0) || (f == total - 1 && exp.isFlash == 1);
    if (policy == 0 || (policy == 1 && (f == 0 || f == ambient))) {
      int more = 0;
      FlashAlgExpPara next{};
      AddStaData10_sub(&sta, &exp, &more, &next, end);
    }
  }
  // The dump holds no repeat pre-flash frame; its arrival would have
  // completed the series, so the replay completes it the same way.
  if (m_pureFrameFlag == 1 && m_enablePreflashAE == 1) {
    m_pureFrameFlag = 0;
    CalPureCoef();
  }
  // The buffers are freed only after every frame has been fed.
  for (int f = 0; f < total; ++f) dlt(replay[f].sta.data);
  dlt(values);
  // The save flag is set before Estimate runs.
  setIsSaveSimBinFile(saveBin);
  FlashAlgExpPara result{};
  int noReflect = 0;
  // The estimate and the no-reflection flag are discarded, and the replay reports 0.
  Estimate(&result, m_simFacePosPtr, &noReflect);
  // The caller's face record is not kept beyond the replay.
  m_simFacePosPtr = &m_simFacePos[0];
  return 0;
}

int FlashAlgM::Sim(const char* path, void* tuning, int useTuning, int saveBin, FlashAlgFacePos* faces) {
  // Reading replaces the object's tables, preferences and frames before the replay. A failed read
  // changes nothing.
  if (ReadSimDataFromFile(path, nullptr) != 0) return FLASH_ERR_FILE;
  return ReplaySim(tuning, useTuning, saveBin, faces);
}

}  // namespace NS3A
