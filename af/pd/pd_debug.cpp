// Phase-detection debug records: the EXIF rings, the dump ring with its
// free-run and scan CSV files, and the entries appended to the focus debug
// record.
#include <math.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>

#include "pd_algo_impl.h"

extern "C" {
// Ring of per-call EXIF records. PdAlgo::exifEntry picks the slot as gPdDbgExifDataCnt modulo
// PD_DBG_EXIF_ENTRY_NUM. Every stage of one handlePD call writes that same slot, because the count
// only advances at the end of handlePD.
PD_DBG_EXIF_T gPdDbgExifData[PD_DBG_EXIF_ENTRY_NUM];
int32_t gPdDbgExifDataCnt = 0;
// Same layout as gPdDbgExifData, for the dual path; DualPdAlgo::getDebugInfo reads it together
// with gDPdDbgExifDataCnt.
PD_DBG_EXIF_T gDPdDbgExifData[PD_DBG_EXIF_ENTRY_NUM];
int32_t gDPdDbgExifDataCnt = 0;
// Dump ring of PD_DBG_RING_SIZE records. EnsureDebugRing allocates it on first use.
// ReleaseDebugRing frees it, and StartFreeRunDump hands it to the dump thread and leaves null
// behind.
PD_DBG_DATA_T* gPdDbgData = nullptr;
// Slot that ringRecord fills during the current call. In dump mode 1 it wraps to 0 after
// PD_DBG_RING_SIZE - 1 and sets gPdDbgFullSizeUsed. In mode 2 it stops at the last slot.
int32_t gPdDbgDataCnt = 0;
int32_t gPdDbgFullSizeUsed = 0;
// Numbers each scan CSV; it goes up by one after each scan dump is written.
int32_t gPdDbgSceneCnt = 0;
// -1 while waiting for the lens to leave position 1023; 1 while a scan is being recorded into the
// ring.
int32_t gPdDbgStartLog = -1;
// Lens position of the previous call, tracked only while gPdDbgStartLog is -1, so the start of a
// scan can be seen.
int32_t gPdDbgLastLensPos = -1;
// Saved by selectPDBlock when a ring record exists; the CSV writers use these to size the gradient
// row.
int32_t gPdDbgPitchX = 0;
int32_t gPdDbgDensityX = 0;
}

namespace NS3A {

using namespace pd;

namespace {

// What a free-run dump thread owns: the ring as it stood when the dump began.
struct FreeRunSnapshot {
  // Owned by the snapshot once the thread starts; PdDumpThreadFunc frees it after writing, or
  // StartFreeRunDump frees it if the thread cannot start.
  PD_DBG_DATA_T* ring;
  int32_t count;
  // Copy of gPdDbgFullSizeUsed: 1 means every slot holds a record and the oldest sits at index
  // count.
  int32_t fullUsed;
  int32_t pitchX;
  int32_t densityX;
  int32_t logEn;
};

// Record words of a float, truncated toward zero and saturated; the largest
// float below 2^32 (2^31 for the signed word) already gives the top word.
uint32_t ToUnsigned(float v) {
  return v >= 4294967040.0f ? UINT32_MAX : camera_math::SaturatingTruncate<uint32_t>(v);
}
// Same scheme as ToUnsigned for signed words; negative inputs are left to SaturatingTruncate.
int32_t ToSigned(float v) {
  return v >= 2147483520.0f ? INT32_MAX : camera_math::SaturatingTruncate<int32_t>(v);
}

// Gradient values recorded for a block of width w.
int GradCount(int w, int pitchX, int densityX) {
  // The gradient count is the product of the two Div results less two, clamped to
  // 0..PD_DBG_GRAD_LEN. For example, results 4 and 8 give 30, and results 1 and 1 give -1, which
  // becomes 0.
  const int g = Div(w, pitchX) * Div(pitchX, densityX) - 2;
  return Clamp(g, 0, PD_DBG_GRAD_LEN);
}

void WriteSignals(FILE* fp, const PD_DBG_DATA_T& r, int pitchX, int densityX, const char* prefix) {
  // Width is clamped to PD_DBG_SIGNAL_LEN so the signal loops never read past the arrays. The
  // delay and corr rows always print all PD_DBG_SHIFT_NUM values.
  const int w = Clamp(r.i4Roi[2], 0, PD_DBG_SIGNAL_LEN);
  fprintf(fp, "%sR signal,", prefix);
  for (int i = 0; i < w; ++i) fprintf(fp, "%d,", r.i4RSignal[i]);
  fprintf(fp, "\n%sL signal,", prefix);
  for (int i = 0; i < w; ++i) fprintf(fp, "%d,", r.i4LSignal[i]);
  fprintf(fp, "\n%sdelay,", prefix);
  for (int i = 0; i < PD_DBG_SHIFT_NUM; ++i) fprintf(fp, "%f,", static_cast<double>(r.i4Shift[i]));
  fprintf(fp, "\n%scorr,", prefix);
  for (int i = 0; i < PD_DBG_SHIFT_NUM; ++i) fprintf(fp, "%f,", static_cast<double>(r.fCorrCurve[i]));
  fprintf(fp, "\n%sgradient signal,", prefix);
  // Gradient count comes from the clamped width, not from the raw ROI width.
  const int g = GradCount(w, pitchX, densityX);
  for (int i = 0; i < g; ++i) fprintf(fp, "%d,", r.i4Grad[i]);
  fprintf(fp, "\n");
}

void WriteFreeRun(FILE* fp, const PD_DBG_DATA_T* ring, int32_t count, int32_t fullUsed, int pitchX, int densityX) {
  // Header is written even when there is no ring, so an empty dump is still a valid CSV.
  fprintf(fp, "ROI,x,y,w,h,iteration no,lens pos.,pd,conf,corr,corr diff,grad diff,grad avg,sat,focus dac\n");
  if (ring == nullptr) return;
  // A wrapped ring prints every slot; otherwise only slots 0..count-1 have been filled.
  const int n = fullUsed == 1 ? PD_DBG_RING_SIZE : Clamp(count, 0, PD_DBG_RING_SIZE);
  const int cnt = Clamp(count, 0, PD_DBG_RING_SIZE - 1);
  // Rows print in slot order, but the iteration number gives age order once wrapped: with ring
  // size N and cnt 30, slot 30 gets 0 and slot 29 gets N-1.
  auto iteration = [&](int i) {
    if (fullUsed != 1) return i;
    const int it = i - cnt;
    return it < 0 ? it + PD_DBG_RING_SIZE : it;
  };
  char roi[80];
  for (int i = 0; i < n; ++i) {
    const PD_DBG_DATA_T& r = ring[i];
    snprintf(roi, sizeof(roi), "ROI,%d,%d,%d,%d", r.i4Roi[0], r.i4Roi[1], r.i4Roi[2], r.i4Roi[3]);
    fprintf(fp, "%s,%d,%d, %f,%d,%f,%f,%d,%d,%d,%d\n", roi, iteration(i), r.i4LensPos, static_cast<double>(r.fPd),
            r.i4Conf, static_cast<double>(r.fCorr), static_cast<double>(r.fCorrDiff), r.i4GradDiff, r.i4GradAvg,
            r.i4Sat, r.i4FocusDac);
  }
  // Holds the ROI text plus a trailing comma, so it is sized above roi.
  char prefix[96];
  for (int i = 0; i < n; ++i) {
    const PD_DBG_DATA_T& r = ring[i];
    snprintf(roi, sizeof(roi), "ROI,%d,%d,%d,%d", r.i4Roi[0], r.i4Roi[1], r.i4Roi[2], r.i4Roi[3]);
    fprintf(fp, "%s,iteration no,%d\n", roi, iteration(i));
    fprintf(fp, "%s,lpos.,%d\n", roi, r.i4LensPos);
    snprintf(prefix, sizeof(prefix), "%s,", roi);
    WriteSignals(fp, r, pitchX, densityX, prefix);
  }
}

// Scan layout treats the ring as frames of 48 windows in 6 rows of 8. The ROI list at the top
// comes from the first frame's records.
void WriteScan(FILE* fp, const PD_DBG_DATA_T* ring, int32_t count, int pitchX, int densityX) {
  if (ring == nullptr) return;
  for (int k = 0; k < 48; ++k) {
    const PD_DBG_DATA_T& r = ring[k];
    fprintf(fp, "ROI,%d,%d,%d,%d\n", r.i4Roi[0], r.i4Roi[1], r.i4Roi[2], r.i4Roi[3]);
  }
  // Frames round up: count 96 gives 2 frames, count 97 gives 3.
  const int frames = (Clamp(count, 0, PD_DBG_RING_SIZE) + 47) / 48;
  for (int f = 0; f < frames; ++f) {
    const PD_DBG_DATA_T* fr = ring + 48 * f;
    fprintf(fp, "lens pos.,%d\n", fr[0].i4LensPos);
    fprintf(fp, "frame no,%d\n", f);
    // Prints one labelled line per grid row, each with that row's 8 windows.
    auto rows = [&](const char* label, auto value) {
      for (int r = 0; r < 6; ++r) {
        fprintf(fp, "%s,", label);
        for (int k = 8 * r; k < 8 * r + 8; ++k) value(fr[k]);
        fprintf(fp, "\n");
      }
    };
    rows("pd", [&](const PD_DBG_DATA_T& x) { fprintf(fp, "%f,", static_cast<double>(x.fPd)); });
    rows("conf", [&](const PD_DBG_DATA_T& x) { fprintf(fp, "%d,", x.i4Conf); });
    rows("corr", [&](const PD_DBG_DATA_T& x) { fprintf(fp, "%f,", static_cast<double>(x.fCorr)); });
    rows("corr diff", [&](const PD_DBG_DATA_T& x) { fprintf(fp, "%f,", static_cast<double>(x.fCorrDiff)); });
    rows("grad diff", [&](const PD_DBG_DATA_T& x) { fprintf(fp, "%d,", x.i4GradDiff); });
    rows("grad avg", [&](const PD_DBG_DATA_T& x) { fprintf(fp, "%d,", x.i4GradAvg); });
    rows("sat", [&](const PD_DBG_DATA_T& x) { fprintf(fp, "%d,", x.i4Sat); });
    rows("focus dac", [&](const PD_DBG_DATA_T& x) { fprintf(fp, "%d,", x.i4FocusDac); });
  }
  for (int f = 0; f < frames; ++f) {
    const PD_DBG_DATA_T* fr = ring + 48 * f;
    fprintf(fp, "lpos.,%d\n", fr[0].i4LensPos);
    fprintf(fp, "fno,%d\n", f);
    for (int k = 0; k < 48; ++k) {
      // Window column is k % 8 and row is k / 8; WriteSignals then continues the same line with an
      // empty prefix.
      fprintf(fp, "win no,%d,%d", k % 8, k / 8);
      WriteSignals(fp, fr[k], pitchX, densityX, "");
    }
  }
}

// Opens a dump file given by its device path; null when it cannot be opened.
FILE* OpenDump(const char* devicePath, const char* mode) {
  // If platform_storage_path returns nonzero, no file is opened and the caller gets null.
  char path[512];
  if (platform_storage_path(devicePath, path, sizeof(path)) != 0) return nullptr;
  return fopen(path, mode);
}

}  // namespace

namespace pd {

void WriteDebugCsv(FILE* fp, const PD_DBG_DATA_T* ring, int32_t count, int32_t fullUsed, int32_t mode,
                   int32_t pitchX, int32_t densityX) {
  if (fp == nullptr) return;
  // Mode 2 selects the scan layout; any other mode, including 0, gets the free-run layout.
  if (mode == 2) {
    WriteScan(fp, ring, count, pitchX, densityX);
  } else {
    WriteFreeRun(fp, ring, count, fullUsed, pitchX, densityX);
  }
}

void PdDumpWriteCsv(FILE* fp) {
  // Reads the live globals and the current dump mode, so it must run on the recording thread,
  // before counters are reset.
  WriteDebugCsv(fp, gPdDbgData, gPdDbgDataCnt, gPdDbgFullSizeUsed, PdAlgo::s_i4DumpMode, gPdDbgPitchX,
                gPdDbgDensityX);
}

PD_DBG_DATA_T* EnsureDebugRing() {
  // If the allocation fails, the pointer stays null, so the next call tries again; callers must
  // handle a null return.
  if (gPdDbgData == nullptr) {
    gPdDbgData = static_cast<PD_DBG_DATA_T*>(calloc(PD_DBG_RING_SIZE, sizeof(PD_DBG_DATA_T)));
    if (gPdDbgData == nullptr) PD_ERR("no memory for the %d-record dump ring\n", PD_DBG_RING_SIZE);
  }
  return gPdDbgData;
}

void ReleaseDebugRing() {
  // Counters are reset with the ring, so ringRecord later starts a fresh ring at slot 0.
  free(gPdDbgData);
  gPdDbgData = nullptr;
  gPdDbgDataCnt = 0;
  gPdDbgFullSizeUsed = 0;
}

int32_t StartFreeRunDump(int logEn) {
  // Snapshot takes the ring and its counters before the globals are cleared. If gPdDbgData was
  // null, the thread writes only the CSV header.
  FreeRunSnapshot* snap = new (std::nothrow) FreeRunSnapshot{gPdDbgData, gPdDbgDataCnt, gPdDbgFullSizeUsed,
                                                             gPdDbgPitchX, gPdDbgDensityX, logEn};
  if (snap == nullptr) return PD_E_FAIL;
  // The thread owns the ring from here on; recording starts a new one.
  gPdDbgData = nullptr;
  gPdDbgDataCnt = 0;
  gPdDbgFullSizeUsed = 0;
  pthread_t th;
  // The globals are already reset here, so on failure the recorded ring is freed and lost.
  if (pthread_create(&th, nullptr, PdDumpThreadFunc, snap) != 0) {
    PD_ERR("cannot start the dump thread\n");
    free(snap->ring);
    delete snap;
    return PD_E_FAIL;
  }
  // Detached thread: nobody joins it, and it frees its own snapshot.
  pthread_detach(th);
  return PD_S_OK;
}

int32_t AppendDebugEntries(AF_DEBUG_INFO_T& d, int need, const PD_DBG_EXIF_T* ring, int32_t cnt,
                           const uint32_t* single) {
  // The first tag with field ID 0 ends the used part; tags after a zero are not examined.
  int u = 0;
  while (u < AF_DEBUG_TAG_SIZE && d.Tag[u].u4FieldID != 0) ++u;
  // With fewer than `need` free tags nothing is appended; the return is 0 either way.
  if (AF_DEBUG_TAG_SIZE - u < need) return 0;
  // Up to 8 calls, entries are read from slot 0. Beyond that, reading starts at the slot the next
  // call would write.
  const int e0 = cnt <= 8 ? 0 : cnt % PD_DBG_EXIF_ENTRY_NUM;
  AF_DEBUG_TAG_T* t = d.Tag + u;
  for (int k = 0; k < PD_DBG_EXIF_ENTRY_NUM; ++k) {
    const PD_DBG_EXIF_T& e = ring[(e0 + k) % PD_DBG_EXIF_ENTRY_NUM];
    // Fourteen words per entry. pd is scaled by 1000 and kept signed, with negative values carried
    // as their two's-complement bits. corr and corrVar are scaled by 100000 and slope by 100, each
    // saturated.
    const uint32_t v[14] = {static_cast<uint32_t>(e.i4BlkX),       static_cast<uint32_t>(e.i4BlkY),
                            static_cast<uint32_t>(e.i4BlkW),       static_cast<uint32_t>(e.i4BlkH),
                            static_cast<uint32_t>(e.i4CurLensPos), static_cast<uint32_t>(e.i4FocusLensPos),
                            static_cast<uint32_t>(ToSigned(e.fPd * 1000.0f)),
                            static_cast<uint32_t>(e.i4Conf),       ToUnsigned(e.fCorr * 100000.0f),
                            static_cast<uint32_t>(e.i4SignalVar),  static_cast<uint32_t>(e.i4GradMean),
                            ToUnsigned(e.fCorrVar * 100000.0f),    static_cast<uint32_t>(e.i4SatCnt),
                            ToUnsigned(e.fSlope * 100.0f)};
    for (int j = 0; j < 14; ++j) {
      // Entry k uses tags 14*k..14*k+13 with IDs 138..151. Only each entry's first word gets 0 as
      // the second AfDebugTag argument.
      t[14 * k + j].u4FieldID = AfDebugTag(138 + j, j == 0 ? 0 : 1);
      t[14 * k + j].u4FieldValue = v[j];
    }
  }
  // Ten single values follow at tag offset 126, which is 9 entries of 14 words. The last single
  // value, orientation in the getDebugInfo callers, gets ID 156.
  static const uint32_t kIds[10] = {152, 153, 154, 155, 157, 158, 159, 160, 161, 156};
  for (int j = 0; j < 10; ++j) {
    t[126 + j].u4FieldID = AfDebugTag(kIds[j], 0);
    t[126 + j].u4FieldValue = single[j];
  }
  return 0;
}

void WriteScanDump(char* name, size_t size) {
  // The scene count goes into the file name; `name` is filled even when the open fails, so the
  // caller can log it.
  FormatUtcName(name, size, "//sdcard//pd_dump_%03d_%d%02d%02d_%02d%02d%02d.csv", gPdDbgSceneCnt, true);
  FILE* fp = OpenDump(name, "w");
  if (fp == nullptr) return;
  PdDumpWriteCsv(fp);
  fclose(fp);
}

}  // namespace pd

void* PdDumpThreadFunc(void* arg) {
  FreeRunSnapshot* snap = static_cast<FreeRunSnapshot*>(arg);
  // A null argument is tolerated: the thread only logs and exits.
  const bool lg = snap != nullptr && snap->logEn != 0;
  PD_LOGD(lg, "[PdDumpThreadFunc] enter\n");
  char name[128];
  // The name is formed before opening so both log lines can show it.
  FormatUtcName(name, sizeof(name), "//sdcard//pd_free_run_dump_%d%02d%02d_%02d%02d%02d.csv", 0, false);
  if (snap != nullptr) {
    FILE* fp = OpenDump(name, "w");
    if (fp != nullptr) {
      // Mode is fixed to 1, the free-run layout, whatever s_i4DumpMode is now.
      WriteDebugCsv(fp, snap->ring, snap->count, snap->fullUsed, 1, snap->pitchX, snap->densityX);
      fclose(fp);
    }
  }
  PD_LOGD(lg, "PDAF--mul_pdLog writeFile %s\n", name);
  PD_LOGD(lg, "[PdDumpThreadFunc] exit\n");
  if (snap != nullptr) {
    free(snap->ring);
    delete snap;
  }
  return nullptr;
}

// Slope or ratio at the reported centre cell of a grid, times 100.
static uint32_t GridCentre(const float* g, int rows, int cols) {
  // Index is rows*cols/2 + cols/2, capped at n-1. For example, 4x4 gives 10 (row 2, column 2). An
  // empty grid gives 0.
  const int n = rows * cols;
  if (n < 1) return 0;
  const int idx = std::min(rows * cols / 2 + cols / 2, n - 1);
  return ToUnsigned(g[idx] * 100.0f);
}

int32_t PdAlgo::getDebugInfo(AF_DEBUG_INFO_T& d) {
  // Needs 136 free tags: the ring entries plus these ten values.
  const uint32_t single[10] = {GridCentre(m_fRatio, m_i4RatioGridY, m_i4RatioGridX),
                               GridCentre(m_fSlope, m_i4SlopeGridY, m_i4SlopeGridX),
                               static_cast<uint32_t>(m_i4InFocusPos),
                               static_cast<uint32_t>(m_i4Step3FocusPos),
                               8072001u,
                               5343001u,
                               7031001u,
                               8111001u,
                               7453001u,
                               static_cast<uint32_t>(m_eOrientation)};
  return AppendDebugEntries(d, 136, gPdDbgExifData, gPdDbgExifDataCnt, single);
}

int32_t DualPdAlgo::getDebugInfo(AF_DEBUG_INFO_T& d) {
  // Dual variant: the fourth value is always 0, it reads the dual EXIF ring, and it asks for 137
  // free tags.
  const uint32_t single[10] = {GridCentre(m_fRatio, m_i4RatioGridY, m_i4RatioGridX),
                               GridCentre(m_fSlope, m_i4SlopeGridY, m_i4SlopeGridX),
                               static_cast<uint32_t>(m_i4InFocusPos),
                               0u,
                               8114001u,
                               5343001u,
                               7031001u,
                               8111001u,
                               7453001u,
                               static_cast<uint32_t>(m_eOrientation)};
  return AppendDebugEntries(d, 137, gDPdDbgExifData, gDPdDbgExifDataCnt, single);
}

}  // namespace NS3A
