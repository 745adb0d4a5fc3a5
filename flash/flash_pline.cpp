// Exposure tables, EV shifts, strobe limits, profile and block weights.
#include <math.h>
#include <string.h>

#include <new>

#include "flash_alg_m.h"
#include "flash_log.h"

namespace NS3A {

namespace {

// Exposure gain product of a table node (1024 * 1024 = 1x), wide.
int64_t NodeGain(const PLineNode16& n) {
  // The gains are widened before multiplying, so two large 32-bit gains cannot overflow. For
  // example, sensorGain 2048 and ispGain 1536 give 3,145,728, which is 3x of 1,048,576.
  return static_cast<int64_t>(n.sensorGain) * static_cast<int64_t>(n.ispGain);
}

// ISO of a table node: baseIso * sensor gain * ISP gain / 2^20, truncated.
int32_t NodeIso(const PLineNode16& n, int baseIso) {
  // The product is formed in 64 bits and then narrowed by SaturatingCast. For example, baseIso 100
  // with gains 2048 and 1024 gives 100 * 2,097,152 / 1,048,576 = 200.
  return SaturatingCast<int32_t>(static_cast<int64_t>(baseIso) * NodeGain(n) / (1 << 20));
}

// A table-form table is accepted only with a node array and at least one node. The table lookups
// and LevelRange check this before indexing any node.
bool TableUsable(const PLine* table) {
  return table != nullptr && table->nodes != nullptr && table->nodeNum >= 1;
}

// Level of a node-form node is iso times exp, formed in double. For example, iso 100 and exp 10000
// give 1,000,000, the unit that lookupExpIso and EVExp compare against.
double NodeLevel(const FlashAlgPLineNode& n) { return static_cast<double>(n.iso) * n.exp; }

// Level of an exposure: time times ISO, formed wide.
double ExpLevel(const FlashAlgExpPara* e) { return static_cast<double>(static_cast<int64_t>(e->exp) * e->iso); }

}  // namespace

// Stores a node-form table; counts outside 0..10 are bounded to the array.
static int StoreNodes(int nodeNum, const FlashAlgPLineNode* nodes, FlashAlgPLineNode* dst, int32_t* dstNum,
                      const char* name) {
  // A count above kMaxPLineNodes is cut to that maximum. A negative count, or a positive count
  // with a null array, becomes 0. For example, nodeNum -3 stores 0, and nodeNum 5 with null nodes
  // also stores 0. The result is still 0, so callers see no failure.
  int n = nodeNum;
  if (n > FlashAlgM::kMaxPLineNodes || n < 0 || (n > 0 && nodes == nullptr)) {
    n = (n < 0 || nodes == nullptr) ? 0 : FlashAlgM::kMaxPLineNodes;
    platform_log_print('E', FLASH_TAG, "line=%d: %s() node count %d bounded to %d", __LINE__, name, nodeNum, n);
  }
  *dstNum = n;
  if (n > 0) memcpy(dst, nodes, sizeof(FlashAlgPLineNode) * static_cast<size_t>(n));
  return 0;
}

// A non-zero node count stored here makes EVExp and getPfExpLevelRange use this node form instead
// of the table-form pre-flash table.
int FlashAlgM::setPreflashPLine(int nodeNum, FlashAlgPLineNode* nodes) {
  FLASH_LOGD("setPreflashPLine()");
  return StoreNodes(nodeNum, nodes, m_pfPLineNode, &m_pfPLineNodeNum, "setPreflashPLine");
}

int FlashAlgM::setCapturePLine(int nodeNum, FlashAlgPLineNode* nodes) {
  FLASH_LOGD("setCapturePLine()");
  return StoreNodes(nodeNum, nodes, m_capPLineNode, &m_capPLineNodeNum, "setCapturePLine");
}

// Copies a table-form table into `dst`, which owns its node array.
static void StoreTable(const PLine* table, PLine* dst) {
  // A null table leaves `dst` as it was, including its old node array.
  if (table == nullptr) return;
  // `dst` owns its array, so the old array is freed before the struct copy overwrites the pointer.
  delete[] dst->nodes;
  *dst = *table;
  // The pointer is cleared at once, so `dst` never shares the caller's array, even when no copy
  // can be made.
  dst->nodes = nullptr;
  if (table->nodeNum >= 1 && table->nodes != nullptr) {
    // With nothrow, a failed allocation yields null instead of throwing. The branch below handles
    // that case.
    dst->nodes = new (std::nothrow) PLineNode16[static_cast<size_t>(table->nodeNum)];
  }
  if (dst->nodes != nullptr) {
    memcpy(dst->nodes, table->nodes, sizeof(PLineNode16) * static_cast<size_t>(table->nodeNum));
  } else {
    // An error is logged only when nodes were expected. In every failing case nodeNum is set to 0,
    // so TableUsable rejects the stored table.
    if (table->nodeNum >= 1) {
      platform_log_print('E', FLASH_TAG, "line=%d: exposure table of %d nodes not stored", __LINE__, table->nodeNum);
    }
    dst->nodeNum = 0;
  }
}

// The base ISO is kept with the table. A zero base ISO makes every table-form lookup fail.
int FlashAlgM::setPreflashPLine(PLine* table, int baseIso) {
  StoreTable(table, &m_preflashPLine);
  m_preflashBaseIso = baseIso;
  return 0;
}

int FlashAlgM::setCapturePLine(PLine* table, int baseIso) {
  StoreTable(table, &m_capturePLine);
  m_captureBaseIso = baseIso;
  return 0;
}

// Finds the iso and exp whose product equals `level`. Levels beyond either end are clamped to the
// first or last node. Levels in between are interpolated in log2 between the two neighbouring
// nodes, and the nodes are walked as if they rise in level.
int FlashAlgM::lookupExpIso(double level, int nodeNum, FlashAlgPLineNode* nodes, int* isoOut, int* expOut) {
  FLASH_LOGD("lookupExpIso()");
  if (nodes == nullptr || nodeNum < 1) {
    FLASH_LOGE("lookupExpIso() empty table");
    return -1;
  }
  // Counts above the array size are clamped, so indexing stays inside it.
  if (nodeNum > kMaxPLineNodes) nodeNum = kMaxPLineNodes;
  double iso = nodes[0].iso;
  double exp = nodes[0].exp;
  if (level <= NodeLevel(nodes[0])) {
    // node 0
  } else if (level >= NodeLevel(nodes[nodeNum - 1])) {
    iso = nodes[nodeNum - 1].iso;
    exp = nodes[nodeNum - 1].exp;
  } else {
    for (int i = 0; i + 1 < nodeNum; ++i) {
      if (level < NodeLevel(nodes[i + 1])) {
        const FlashAlgPLineNode& a = nodes[i];
        const FlashAlgPLineNode& b = nodes[i + 1];
        // The segment's log2 step is split between ISO and exposure time. For example, a = {100,
        // 10000}, b = {200, 20000} and level 2,000,000 give rIso = rExp = 1, p = 1,000,000 and t =
        // 0.5. That yields iso ≈ 141.4 and exp ≈ 14142, whose product is the level.
        double rIso = FlashLog2(static_cast<float>(b.iso) / static_cast<float>(a.iso));
        double rExp = FlashLog2(static_cast<float>(b.exp) / static_cast<float>(a.exp));
        // The base product passes through float precision before it divides the level.
        double p = static_cast<float>(static_cast<double>(a.iso) * a.exp);
        double t = FlashLog2(level / p) / (rIso + rExp);
        iso = a.iso * pow(2.0, rIso * t);
        exp = a.exp * pow(2.0, rExp * t);
        break;
      }
    }
  }
  // Both results are truncated to int32, so 141.4 becomes 141. Null outputs are skipped.
  if (isoOut != nullptr) *isoOut = SaturatingTruncate<int32_t>(iso);
  if (expOut != nullptr) *expOut = SaturatingTruncate<int32_t>(exp);
  return 0;
}

// This lookup does not interpolate. It returns the first node whose exp times gain is strictly
// above the target, or the last node if none is.
int FlashAlgM::lookupExpIso(double level, PLine* table, int baseIso, int* isoOut, int* expOut) {
  if (!TableUsable(table) || baseIso == 0) {
    FLASH_LOGE("lookupExpIso() table form not set");
    return -1;
  }
  // The target turns an exp*iso level into exp*gain units. For example, level 2,000,000 with
  // baseIso 100 gives 20,971,520,000. A node with exp 10000 at gain 2x equals this exactly, is not
  // strictly above it, so the next node is chosen.
  const double target = level / baseIso * 1024.0 * 1024.0;
  int idx = table->nodeNum - 1;
  for (int i = 0; i < table->nodeNum; ++i) {
    const PLineNode16& n = table->nodes[i];
    if (static_cast<double>(static_cast<int64_t>(n.exp) * NodeGain(n)) > target) {
      idx = i;
      break;
    }
  }
  if (expOut != nullptr) *expOut = table->nodes[idx].exp;
  if (isoOut != nullptr) *isoOut = NodeIso(table->nodes[idx], baseIso);
  return 0;
}

// An invalid table or an index outside 0..nodeNum-1 gives -1 and leaves both outputs untouched.
int FlashAlgM::lookUpPLineByIndex(PLine* table, int index, int baseIso, int* expOut, int* isoOut) {
  if (!TableUsable(table) || index < 0 || index >= table->nodeNum) {
    FLASH_LOGE("lookUpPLineByIndex() no node %d", index);
    return -1;
  }
  if (expOut != nullptr) *expOut = table->nodes[index].exp;
  if (isoOut != nullptr) *isoOut = NodeIso(table->nodes[index], baseIso);
  return 0;
}

// Levels of the first and last node of one table pair.
static void LevelRange(int nodeNum, const FlashAlgPLineNode* nodes, const PLine& table, int baseIso,
                       double* minLevel, double* maxLevel) {
  // The node form wins when its count is non-zero. Otherwise the table form is used. With neither
  // set, both levels are 0.
  double lo = 0, hi = 0;
  if (nodeNum > 0) {
    lo = NodeLevel(nodes[0]);
    hi = NodeLevel(nodes[nodeNum - 1]);
  } else if (TableUsable(&table)) {
    const PLineNode16& a = table.nodes[0];
    const PLineNode16& b = table.nodes[table.nodeNum - 1];
    // The ISO here is NodeIso's truncated integer, so the level is exp * NodeIso and not exp *
    // gain * baseIso / 2^20 exactly.
    lo = static_cast<double>(static_cast<int64_t>(a.exp) * NodeIso(a, baseIso));
    hi = static_cast<double>(static_cast<int64_t>(b.exp) * NodeIso(b, baseIso));
  }
  if (minLevel != nullptr) *minLevel = lo;
  if (maxLevel != nullptr) *maxLevel = hi;
}

// Always returns 0, even when neither form is set and both outputs are 0.
int FlashAlgM::getCapExpLevelRange(double* minLevel, double* maxLevel) {
  LevelRange(m_capPLineNodeNum, m_capPLineNode, m_capturePLine, m_captureBaseIso, minLevel, maxLevel);
  return 0;
}

int FlashAlgM::getPfExpLevelRange(double* minLevel, double* maxLevel) {
  LevelRange(m_pfPLineNodeNum, m_pfPLineNode, m_preflashPLine, m_preflashBaseIso, minLevel, maxLevel);
  return 0;
}

// Scales the input level by 2^ev, so ev 1 doubles it and ev -1 halves it. For example, iso 100 and
// exp 10000 at ev 1 look up level 2,000,000 in the pre-flash tables.
int FlashAlgM::EVExp(FlashAlgExpPara* in, double ev, FlashAlgExpPara* out) {
  FLASH_LOGD("EVExp()");
  if (in == nullptr || out == nullptr) return -1;
  const double level = pow(2.0, ev) * ExpLevel(in);
  // The outputs start as the input exposure. A failed lookup does not touch them, so the input is
  // passed through unchanged.
  int iso = in->iso, exp = in->exp;
  int rc = m_pfPLineNodeNum != 0 ? lookupExpIso(level, m_pfPLineNodeNum, m_pfPLineNode, &iso, &exp)
                                 : lookupExpIso(level, &m_preflashPLine, m_preflashBaseIso, &iso, &exp);
  // Without a table the exposure stays as it was.
  out->exp = exp;
  out->iso = iso;
  // The lookup's code is returned, so -1 reports a missing table even though `out` was written.
  return rc;
}

// Capture counterpart of EVExp. It uses the capture tables and base ISO and writes no debug line.
int FlashAlgM::EVExpCap(FlashAlgExpPara* in, double ev, FlashAlgExpPara* out) {
  if (in == nullptr || out == nullptr) return -1;
  const double level = pow(2.0, ev) * ExpLevel(in);
  int iso = in->iso, exp = in->exp;
  int rc = m_capPLineNodeNum != 0 ? lookupExpIso(level, m_capPLineNodeNum, m_capPLineNode, &iso, &exp)
                                  : lookupExpIso(level, &m_capturePLine, m_captureBaseIso, &iso, &exp);
  out->exp = exp;
  out->iso = iso;
  return rc;
}

// The last two parameters are ignored.
int FlashAlgM::setStrobeMaxDutyStep(int preDuty, int preStep, int capMaxDuty, int capMaxStep, int, int) {
  m_defaultPreDuty = preDuty;
  m_defaultPreStep = preStep;
  m_capMaxDuty = capMaxDuty;
  m_capMaxStep = capMaxStep;
  return 0;
}

// The first parameter is ignored.
int FlashAlgM::setStrobeMinDutyStep(int, int capMinDuty, int capMinStep) {
  m_capMinDuty = capMinDuty;
  m_capMinStep = capMinStep;
  return 0;
}

// setFlashProfile resets every duty and step limit. Any setStrobeMaxDutyStep or
// setStrobeMinDutyStep call must come after it to take effect.
int FlashAlgM::setFlashProfile(FlashAlgStrobeProfile* profile) {
  FLASH_LOGD("SetFlashProfile()");
  strobeProfile.Copy(profile);
  m_capMinStep = m_capMinDuty = m_defaultPreDuty = m_capMaxStep = m_defaultPreStep = 0;
  const int dutyNum = strobeProfile.pf.dutyNum;
  // A profile with no duties leaves m_capMaxDuty at -1.
  m_capMaxDuty = dutyNum - 1;
  const float e = strobeProfile.getPreFlashEng();
  // The highest duty whose step-0 energy does not exceed the pre-flash energy wins, because later
  // matches overwrite earlier ones. For example, energies 1, 2, 3, 4 against 2.5 give duty 1. If
  // none qualifies, the value stays 0.
  for (int i = 0; i < dutyNum; ++i) {
    if (strobeProfile.EstimateFlashEng(i, 0) <= e) m_defaultPreDuty = i;
  }
  return 0;
}

int FlashAlgM::setWTable256(int rows, int cols, short* table) {
  // A null table is ignored, and the old table stays in force.
  if (table == nullptr) return 0;
  // The block count is checked in 64 bits, so a huge rows*cols cannot wrap before the comparison.
  if (rows < 0 || cols < 0 || static_cast<int64_t>(rows) * cols > kMaxBlocks) {
    FLASH_LOGE("setWTable256() %d x %d blocks refused", rows, cols);
    return FLASH_ERR_BAD_INPUT;
  }
  // The old table is freed before the new allocation. A zero-sized grid stores a count of 0 and
  // skips the copy.
  Release(m_wTab);
  m_wTabCount = rows * cols;
  m_wTab = nwShort(m_wTabCount, "m_wTab");
  if (m_wTabCount > 0) memcpy(m_wTab, table, sizeof(int16_t) * static_cast<size_t>(m_wTabCount));
  return 0;
}

}  // namespace NS3A
