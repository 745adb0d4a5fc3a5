/*
 * Implements the noise-reduction interface with an object that keeps its own copies of the three
 * tuning records. For each record that is switched on, it creates an engine: chroma filter, chroma
 * correction or luma grain. Each frame runs the created engines in that order. A caller first asks
 * NRFeatureCtrl for the working-buffer size of its frame size, hands the allocated buffer back
 * with NR_FEATURE_SET_WORKBUF_ADDR, calls NRInit with the tuning, then NRMain once per frame;
 * NRReset drops the engines. The member `state` becomes 1 after NRInit, 2 while a frame runs, 3
 * after a frame succeeds and 0 after a reset. While a system property asks for it, the input and
 * output planes and the tuning are dumped to numbered files.
 */
#include "app_iir2.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ccr2_core.h"
#include "hfg2_core.h"
#include "iir2_core.h"
#include "nr_common.h"
#include "nuvor_utility.h"
#include "qvn_platform_log.h"
#include "qvn_property.h"

#define APP_TAG "AppIIR2"
// Each macro passes APP_TAG both as the log tag and as the first format argument, so every format
// below starts with a %s (mostly "[%s]") that prints the tag, and the remaining arguments fill the
// later conversions.
#define APP_LOGD(fmt, ...) platform_log_print('D', APP_TAG, fmt, APP_TAG, ##__VA_ARGS__)
#define APP_LOGE(fmt, ...) platform_log_print('E', APP_TAG, fmt, APP_TAG, ##__VA_ARGS__)

// ---- interface defaults and factory ----

void QVNNR2::destroyInstance(QVNNR2* obj) { delete obj; }

// These base defaults only log and report E_QVN_NOT_IMPLEMENTED; AppIIR2 overrides all four.
QVN_ALGO_STATUS_ENUM QVNNR2::NRInit(NRInitInfo*, unsigned int*) {
  platform_log_print('D', "QVNNR", "QVNNR NRInit \n");
  return E_QVN_NOT_IMPLEMENTED;
}

QVN_ALGO_STATUS_ENUM QVNNR2::NRMain(NRImageInfo*, unsigned int*) {
  platform_log_print('D', "QVNNR", "QVNNR NRMain \n");
  return E_QVN_NOT_IMPLEMENTED;
}

QVN_ALGO_STATUS_ENUM QVNNR2::NRReset() {
  platform_log_print('D', "QVNNR", "QVNNR NRReset \n");
  return E_QVN_NOT_IMPLEMENTED;
}

QVN_ALGO_STATUS_ENUM QVNNR2::NRFeatureCtrl(NR_FEATURE_ENUM, void*, void*) {
  platform_log_print('D', "QVNNR", "QVNNR NRFeatureCtrl \n");
  return E_QVN_NOT_IMPLEMENTED;
}

// Both software types give a fresh AppIIR2 from the heap. Any other type goes to
// AppNRTmp::getInstance, which returns null, so callers must check the result.
QVNNR2* QVNNR2::createInstance(DRVNRObject_s type) {
  platform_log_print('D', "QVNNR", "QVNNR Create Instance:%d \n", static_cast<int>(type));
  if (type == DRV_NR_OBJ_SW || type == DRV_NR_OBJ_SW2) return AppIIR2::getInstance();
  return AppNRTmp::getInstance();
}

QVNNR2* AppNRTmp::getInstance() {
  platform_log_print('D', "QVNNR", "[AppNRTmp] getInstance \n");
  return nullptr;
}

// ---- the object ----

namespace {

// Names follow the field order of NRIirTuning, NRCcrTuning and NRHfgTuning, because WriteKeys
// pairs the i-th name with the i-th 32-bit word of the record.
const char* const kIirKeys[] = {"ANR_FASTSWNR_K",          "ANR_FASTSWNR_STRENGTH",    "ANR_FASTSWNR_SEED",
                                "ANR_FASTSWNR_BLEND_W",    "ANR_FASTSWNR_BLEND_TH",    "ANR_FASTSWNR_DITHER_S",
                                "ANR_FASTSWNR_NTRL_TH_1_Y", "ANR_FASTSWNR_NTRL_TH_2_Y", "ANR_FASTSWNR_NTRL_TH_1_UV",
                                "ANR_FASTSWNR_NTRL_TH_2_UV"};
const char* const kCcrKeys[] = {
    "CCR_EN",          "CCR_CEN_U",       "CCR_CEN_V",        "CCR_Y_CPX1",   "CCR_Y_CPX2",   "CCR_Y_CPY1",
    "CCR_Y_SP1",       "CCR_UV_X1",       "CCR_UV_X2",        "CCR_UV_X3",    "CCR_UV_GAIN1", "CCR_UV_GAIN2",
    "CCR_UV_GAIN_SP1", "CCR_UV_GAIN_SP2", "CCR_Y_CPX3",       "CCR_Y_CPY0",   "CCR_Y_CPY2",   "CCR_Y_SP0",
    "CCR_Y_SP2",       "CCR_UV_GAIN_MODE", "CCR_MODE",        "CCR_OR_MODE",  "CCR_HUE_X1",   "CCR_HUE_X2",
    "CCR_HUE_X3",      "CCR_HUE_X4",      "CCR_HUE_SP1",      "CCR_HUE_SP2",  "CCR_HUE_GAIN1", "CCR_HUE_GAIN2"};
// Null marks the reserved word, which is not written.
const char* const kHfgKeys[] = {"HFG_EN",        "HFG_NOISE_GSEED", "HFG_NOISE_SEED0", "HFG_NOISE_SEED1",
                                "HFG_NOISE_SEED2", "HFG_NOISE_STD", nullptr,           "HFG_LUMA_CPX1",
                                "HFG_LUMA_CPX2", "HFG_LUMA_CPX3",   "HFG_LUMA_CPY0",   "HFG_LUMA_CPY1",
                                "HFG_LUMA_CPY2", "HFG_LUMA_CPY3",   "HFG_LUMA_SP0",    "HFG_LUMA_SP1",
                                "HFG_LUMA_SP2",  "HFG_LUMA_SP3"};
// Each check fails the build when a field is added or removed without a matching name, since the
// table length times 4 bytes must equal the record size.
static_assert(sizeof(kIirKeys) / sizeof(kIirKeys[0]) * 4 == sizeof(NRIirTuning), "IIR keys");
static_assert(sizeof(kCcrKeys) / sizeof(kCcrKeys[0]) * 4 == sizeof(NRCcrTuning), "CCR keys");
static_assert(sizeof(kHfgKeys) / sizeof(kHfgKeys[0]) * 4 == sizeof(NRHfgTuning), "HFG keys");

// Copies the record into an int32 array with memcpy rather than reading it through a cast pointer,
// then prints one KEY=value line per named word. For example, a strength of 3 gives
// "ANR_FASTSWNR_STRENGTH=3".
template <class Record, size_t N>
void WriteKeys(FILE* f, const Record& record, const char* const (&keys)[N]) {
  int32_t words[N];
  static_assert(sizeof(words) == sizeof(Record), "record of 32-bit words");
  std::memcpy(words, &record, sizeof(words));
  for (size_t i = 0; i < N; ++i) {
    if (keys[i] != nullptr) std::fprintf(f, "%s=%d\n", keys[i], words[i]);
  }
}

}  // namespace

// Starts from the built-in tuning sets with dither and seed zeroed, and with chroma correction and
// luma grain switched off. No engine exists until NRInit. initInfo points at the member copies,
// which the engines receive in NRMain.
AppIIR2::AppIIR2() {
  iirTuning = IIR_WORSE;
  iirTuning.ANR_FASTSWNR_DITHER_S = 0;
  iirTuning.ANR_FASTSWNR_SEED = 0;
  ccrTuning = CCR2_WORSE;
  ccrTuning.CCR_EN = 0;
  hfgTuning = HFG2_WORSE;
  hfgTuning.HFG_EN = 0;
  initInfo.iirTuning = &iirTuning;
  initInfo.ccrTuning = &ccrTuning;
  initInfo.hfgTuning = &hfgTuning;
  APP_LOGD("[%s] constructor\n");
}

// Nothing here frees the working buffer, which the caller supplied.
AppIIR2::~AppIIR2() {
  APP_LOGD("[%s] destructor\n");
  dumpFrame = 0;
  dumpEnable = 0;
  ReleaseEngines();
}

// The three logged version strings are the same ones NR_FEATURE_GET_VERSION writes.
AppIIR2* AppIIR2::getInstance() {
  APP_LOGD("[%s] getInstance,  Version(%s,%s,%s)\n", "1", "2", "5");
  return new AppIIR2();
}

// Each pointer is nulled after its engine is destroyed, so NRMain's engine checks, a later NRInit
// and the destructor never see a stale engine.
void AppIIR2::ReleaseEngines() {
  if (iirCore != nullptr) iirCore->destroyInstance(iirCore);
  iirCore = nullptr;
  CCR2Core::destroyInstance(ccrCore);
  ccrCore = nullptr;
  HFG2Core::destroyInstance(hfgCore);
  hfgCore = nullptr;
}

// Worked for 1920x1080: 2073600 * 1.8 gives 3732480, plus 4 * 1920 gives 3740160, plus 2048 gives
// 3742208 bytes. Both NR_FEATURE_GET_WORKBUF_SIZE and NRMain use this, so the size a caller
// allocates matches the size NRMain checks.
uint32_t AppIIR2::RequiredSize(uint32_t w, uint32_t h) {
  // Single precision in this order; the product in 64 bits so it cannot wrap.
  float size = static_cast<float>(static_cast<uint64_t>(w) * h) * 1.8f;
  size = size + static_cast<float>(4 * static_cast<uint64_t>(w));
  size = size + 2048.0f;
  if (!(size > 0.0f)) return 0;
  // A float at or above 2^32 saturates to UINT32_MAX, because converting it to uint32_t would be
  // undefined.
  if (size >= 4294967296.0f) return UINT32_MAX;
  return static_cast<uint32_t>(size);
}

// Affects all later frames. Copies each supplied tuning into the member record and creates only
// the engines whose record switches them on. A null tuning pointer keeps the previous record but
// clears its on-field, so that engine is not created.
QVN_ALGO_STATUS_ENUM AppIIR2::NRInit(NRInitInfo* info, unsigned int*) {
  APP_LOGD("[%s] NRInit \n");
  if (UtlTrcTagInit() != 1) APP_LOGD("%s UtlTrcTagInit Fail \n");
  UtlTrcTagStart(0, "NRInit");
  if (info == nullptr) {
    APP_LOGE("[%s] NRInit: null init info\n");
    status = E_QVN_INVALID_PARAM;
    UtlTrcTagEnd(0, "NRInit");
    return status;
  }

  // When this property is non-zero, every supplied tuning is replaced by the built-in set and the
  // caller's values are ignored.
  const bool builtIn = property_get_int("vendor.swnr.load.worse", 0) != 0;

  // Re-pointed on each call so the engines read the member copies rather than the caller's
  // records, which therefore need not outlive this call.
  initInfo.iirTuning = &iirTuning;
  initInfo.ccrTuning = &ccrTuning;
  initInfo.hfgTuning = &hfgTuning;
  status = S_QVN_OK;
  initInfo.coreNumber = info->coreNumber;
  initInfo.word1 = info->word1;

  if (info->iirTuning != nullptr) {
    iirTuning = builtIn ? IIR_WORSE : *info->iirTuning;
  } else {
    iirTuning.ANR_FASTSWNR_STRENGTH = 0;
  }
  APP_LOGD("[%s] strength = %d\n", iirTuning.ANR_FASTSWNR_STRENGTH);
  APP_LOGD("[%s] blending weight = %d, dither = %d, reach255 = %d \n", iirTuning.ANR_FASTSWNR_BLEND_W,
           iirTuning.ANR_FASTSWNR_DITHER_S, iirTuning.ANR_FASTSWNR_NTRL_TH_1_Y);

  if (info->ccrTuning != nullptr) {
    ccrTuning = builtIn ? CCR2_WORSE : *info->ccrTuning;
  } else {
    ccrTuning.CCR_EN = 0;
  }
  APP_LOGD("[%s] CCR_ENABLE = %d\n", ccrTuning.CCR_EN);

  if (info->hfgTuning != nullptr) {
    hfgTuning = builtIn ? HFG2_WORSE : *info->hfgTuning;
  } else {
    hfgTuning.HFG_EN = 0;
  }
  APP_LOGD("[%s] HFG_ENABLE = %d\n", hfgTuning.HFG_EN);

  // A repeated NRInit replaces the engines of the previous one.
  ReleaseEngines();
  // A non-zero strength turns on the filter, but CCR and HFG need exactly 1; any other value, such
  // as 2, leaves them off.
  if (iirTuning.ANR_FASTSWNR_STRENGTH != 0) iirCore = IIR2Core::getInstance();
  if (ccrTuning.CCR_EN == 1) ccrCore = CCR2Core::getInstance();
  if (hfgTuning.HFG_EN == 1) hfgCore = HFG2Core::getInstance();

  UtlTrcTagEnd(0, "NRInit");
  state = 1;
  return status;
}

// Writes Y as width*height bytes, then U and V as a quarter of that each, matching the packed
// layout; other formats write nothing. For example, frame 3 at 1920x1080 gives dumpRoot +
// "03NRInput00_1920x1080.yuv420" holding 3110400 bytes.
void AppIIR2::SaveImage(const char* kind) {
  if (imageInfo.format != 2 && imageInfo.format != 4) return;
  const uint32_t w = imageInfo.width, h = imageInfo.height;
  std::snprintf(dumpPath, sizeof(dumpPath), "%s%02dNR%s00_%dx%d.yuv420", dumpRoot, dumpFrame, kind,
                static_cast<int>(w), static_cast<int>(h));
  platform_log_print('D', APP_TAG, "[%s] Filename : %s\n", "NRSaveImage", dumpPath);
  char mapped[512];
  FILE* f = nullptr;
  if (platform_storage_path(dumpPath, mapped, sizeof(mapped)) == 0) f = std::fopen(mapped, "wb");
  if (f == nullptr) {
    platform_log_print('E', APP_TAG, "[%s] Can't open file %s\n", "NRSaveImage", dumpPath);
    return;
  }
  const size_t luma = static_cast<size_t>(w) * h;
  const size_t chroma = luma / 4;
  if (imageInfo.planeY != nullptr) std::fwrite(imageInfo.planeY, 1, luma, f);
  if (imageInfo.planeU != nullptr) std::fwrite(imageInfo.planeU, 1, chroma, f);
  if (imageInfo.planeV != nullptr) std::fwrite(imageInfo.planeV, 1, chroma, f);
  std::fclose(f);
}

// Uses the same frame index as the input dump, so the config file pairs with that frame's images.
// The reserved HFG word is left out.
void AppIIR2::SaveConfig() {
  std::snprintf(dumpPath, sizeof(dumpPath), "%s%02dNRConfig00_%dx%d.txt", dumpRoot, dumpFrame,
                static_cast<int>(imageInfo.width), static_cast<int>(imageInfo.height));
  platform_log_print('D', APP_TAG, "[%s] Filename : %s\n", "NRSaveConfig", dumpPath);
  char mapped[512];
  FILE* f = nullptr;
  if (platform_storage_path(dumpPath, mapped, sizeof(mapped)) == 0) f = std::fopen(mapped, "w");
  if (f == nullptr) {
    platform_log_print('E', APP_TAG, "[%s] Can't open file %s\n", "NRSaveConfig", dumpPath);
    return;
  }
  WriteKeys(f, iirTuning, kIirKeys);
  WriteKeys(f, ccrTuning, kCcrKeys);
  WriteKeys(f, hfgTuning, kHfgKeys);
  std::fclose(f);
}

// Runs the enabled engines one after another on the caller's planes. Each engine gets Init, its
// main pass and Uninit on every frame, and all of them share the one working buffer.
QVN_ALGO_STATUS_ENUM AppIIR2::NRMain(NRImageInfo* image, unsigned int*) {
  if (image == nullptr) {
    APP_LOGE("[%s] NRMain: null image info\n");
    status = E_QVN_INVALID_PARAM;
    return status;
  }
  // The engines get a pointer to this copy. Its plane pointers still address the caller's planes,
  // which the output dump reads back afterwards.
  imageInfo = *image;

  // Dumps only while the property is set.
  dumpEnable = property_get_int("vendor.swnr.dump.enable", 0);
  // The input is dumped before any check, so a frame rejected below still leaves input files. The
  // frame index advances only after a successful output dump.
  if (dumpEnable != 0) {
    APP_LOGD("[%s] dump source image");
    SaveImage("Input");
    SaveConfig();
  }

  state = 2;
  status = S_QVN_OK;
  const uint32_t w = imageInfo.width, h = imageInfo.height;
  if (w == 0 || h == 0) {
    APP_LOGE("[%s] Image size %dx%d is empty\n", static_cast<int>(w), static_cast<int>(h));
    status = E_QVN_INVALID_PARAM;
    return status;
  }
  if (w > kNRMaxWidth) {
    APP_LOGE("[%s] Image width %u above %u\n", w, kNRMaxWidth);
    status = E_QVN_INVALID_PARAM;
    return status;
  }

  // This is compared with the size handed in through NR_FEATURE_SET_WORKBUF_ADDR.
  requiredSize = RequiredSize(w, h);
  APP_LOGD("[%s] Requested Buffer size = %d\n", static_cast<int>(requiredSize));
  APP_LOGD("[%s] Image Info: width = %d, height = %d.\n", static_cast<int>(w), static_cast<int>(h));
  if (requiredSize > workBuffer.size) {
    APP_LOGE("[%s] Allocate Working Buffer Is Not Enough\n");
    status = E_QVN_WORKBUF_TOO_SMALL;
    return status;
  }

  const bool iirOn = iirCore != nullptr;
  const bool ccrOn = ccrCore != nullptr && ccrTuning.CCR_EN == 1;
  const bool hfgOn = hfgCore != nullptr && hfgTuning.HFG_EN == 1;
  // The buffer and planes are required only when an engine will run; with all three off, the call
  // succeeds without touching them.
  if ((iirOn || ccrOn || hfgOn) && (workBuffer.address == nullptr || imageInfo.planeY == nullptr ||
                                    imageInfo.planeU == nullptr || imageInfo.planeV == nullptr)) {
    APP_LOGE("[%s] Null working buffer or image plane\n");
    status = E_QVN_INVALID_PARAM;
    return status;
  }

  UtlTrcTagStart(0, "NRMain");
  // A failing step returns its status at once, so later engines and the output dump are skipped
  // and state stays 2.
  if (iirOn) {
    if ((status = iirCore->Init(&initInfo, &imageInfo, &workBuffer)) != S_QVN_OK) return status;
    if ((status = iirCore->IIRMain(&imageInfo)) != S_QVN_OK) return status;
    if ((status = iirCore->Uninit()) != S_QVN_OK) return status;
  }
  UtlTrcTagEnd(0, "NRMain");

  UtlTrcTagStart(0, "CCRMain");
  if (ccrOn) {
    if ((status = ccrCore->Init(&initInfo, &imageInfo, &workBuffer)) != S_QVN_OK) return status;
    ccrCore->CCRMain(8);
    if ((status = ccrCore->Uninit()) != S_QVN_OK) return status;
  }
  UtlTrcTagEnd(0, "CCRMain");

  UtlTrcTagStart(0, "HFGMain");
  if (hfgOn) {
    if ((status = hfgCore->Init(&initInfo, &imageInfo, &workBuffer)) != S_QVN_OK) return status;
    hfgCore->HFGMain();
    if ((status = hfgCore->Uninit()) != S_QVN_OK) return status;
  }
  UtlTrcTagEnd(0, "HFGMain");

  // Incrementing after the output dump makes the next frame's files use the next two-digit index.
  if (dumpEnable != 0) {
    SaveImage("Output");
    ++dumpFrame;
  }
  state = 3;
  return status;
}

// Keeps the tuning copies and the working buffer; NRInit must run again before any engine exists.
QVN_ALGO_STATUS_ENUM AppIIR2::NRReset() {
  APP_LOGD("[%s] NRReset \n");
  UtlTrcTagStart(0, "NRReset");
  state = 0;
  ReleaseEngines();
  UtlTrcTagEnd(0, "NRReset");
  UtlTrcTagUninit();
  return S_QVN_OK;
}

// Feature records arrive through `in`, except the version, which is written to `out`. A null
// record ends at INVALID_PARAM below, and an unknown feature ends at E_QVN_UNSUPPORTED_FEATURE.
QVN_ALGO_STATUS_ENUM AppIIR2::NRFeatureCtrl(NR_FEATURE_ENUM feature, void* in, void* out) {
  status = S_QVN_OK;
  switch (feature) {
    // Reads width and height from the record and reports one buffer of RequiredSize bytes, e.g.
    // 3742208 for 1920x1080.
    case NR_FEATURE_GET_WORKBUF_SIZE: {
      NRWorkBufInfo* info = static_cast<NRWorkBufInfo*>(in);
      if (info == nullptr) break;
      const uint32_t size = RequiredSize(info->width, info->height);
      info->count = 1;
      info->buffers[0].word0 = 0;
      info->buffers[0].word1 = 1;
      info->buffers[0].size = size;
      info->buffers[0].word5 = 1;
      APP_LOGD("[%s] NRFeatureCtrl (NR_FEATURE_GET_WORKBUF_SIZE): BufferSize = %d\n", static_cast<int>(size));
      return status;
    }
    case NR_FEATURE_SET_WORKBUF_ADDR: {
      const NRWorkBufInfo* info = static_cast<const NRWorkBufInfo*>(in);
      if (info == nullptr) break;
      // Only the first record is kept, by value. The memory stays the caller's and must remain
      // valid for every NRMain.
      workBuffer = info->buffers[0];
      APP_LOGD("[%s] NRFeatureCtrl (NR_FEATURE_SET_WORKBUF_ADDR): Buffer = 0x%x\n",
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(workBuffer.address)));
      return status;
    }
    case NR_FEATURE_GET_INPUT_FMT: {
      uint32_t* words = static_cast<uint32_t*>(in);
      if (words == nullptr) break;
      // The caller's array needs at least eight words; words 1 to 3 are left as they were.
      words[0] = 6;
      words[4] = 3;
      words[5] = 0;
      words[6] = 0;
      words[7] = 0;
      APP_LOGD("[%s] NRFeatureCtrl (NR_FEATURE_GET_INPUT_FMT): format = %d\n", static_cast<int>(words[1]));
      return status;
    }
    case NR_FEATURE_GET_VERSION: {
      char* fields = static_cast<char*>(out);
      if (fields == nullptr) break;
      // `out` needs 15 bytes: three 5-byte fields, each holding a NUL-terminated string.
      std::snprintf(fields, 5, "%s", "1");
      std::snprintf(fields + 5, 5, "%s", "2");
      std::snprintf(fields + 10, 5, "%s", "5");
      APP_LOGD("[%s] NRFeatureCtrl (NR_FEATURE_GET_VERSION): Version = %s,%s,%s\n", fields, fields + 5, fields + 10);
      return status;
    }
    default:
      status = E_QVN_UNSUPPORTED_FEATURE;
      return status;
  }
  APP_LOGE("[%s] NRFeatureCtrl (%d): null record\n", static_cast<int>(feature));
  status = E_QVN_INVALID_PARAM;
  return status;
}
