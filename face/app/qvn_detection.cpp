// The detection interface's default operations, its factory and the shared
// object that only logs.
#include "app/app_fdft_sw.h"

// Each default writes one line under the interface tag whatever the log switches say, so a call
// that a derived object does not override still leaves a trace.
#define QVN_DEFAULT_LOG(text) platform_log_print('D', QVN_DETECTION_TAG, text)

void QVNDetection::FDVTInit(unsigned int*) { QVN_DEFAULT_LOG("QVNDetection FDVTInit \n"); }
void QVNDetection::FDVTInit(QVNFDFTInitInfo*) { QVN_DEFAULT_LOG("QVNDetection FDVTInit \n"); }
void QVNDetection::FDVTMain(FdOptions*) { QVN_DEFAULT_LOG("QVNDetection FDVTMain \n"); }
// The default has no calibration data, so callers of the base object get null.
void* QVNDetection::FDGetCalData() {
  QVN_DEFAULT_LOG("QVNDetection FDGetCalData \n");
  return nullptr;
}
void QVNDetection::FDVTMainPhase2() { QVN_DEFAULT_LOG("QVNDetection FDVTMainPhase2 \n"); }
void QVNDetection::FDVTMainFastPhase(int*) { QVN_DEFAULT_LOG("QVNDetection FDVTMainFastPhase \n"); }
void QVNDetection::FDVTMainCropPhase(unsigned char (*)[16], unsigned char (*)[16], unsigned char**, int*,
                                     int*) {
  QVN_DEFAULT_LOG("QVNDetection FDVTMainCropPhase \n");
}
void QVNDetection::FDVTMainPostPhase() { QVN_DEFAULT_LOG("QVNDetection FDVTMainPostPhase \n"); }
void QVNDetection::FDVTMainJoinPhase(unsigned char*, short (*)[1024], int) {
  QVN_DEFAULT_LOG("QVNDetection FDVTMainJoinPhase \n");
}
// These defaults report zero: a zero reset status, a zero result size and zero result bytes, with
// nothing written to the buffer.
int QVNDetection::FDVTReset() {
  QVN_DEFAULT_LOG("QVNDetection FDVTReset \n");
  return 0;
}
int QVNDetection::FDVTGetResultSize() {
  QVN_DEFAULT_LOG("QVNDetection FDVTGetResultSize \n");
  return 0;
}
int QVNDetection::FDVTGetResult(unsigned char*, FACEDETECT_TRACKING_RESULT_TYPE_ENUM) {
  QVN_DEFAULT_LOG("QVNDetection FDVTGetResult \n");
  return 0;
}
void QVNDetection::FDVTGetICSResult(unsigned char*, unsigned char*, unsigned int, unsigned int, unsigned int,
                                    unsigned int, unsigned int, unsigned int) {
  QVN_DEFAULT_LOG("QVNDetection FDVTGetResult \n");
}
void QVNDetection::FDVTGetFDInfo(unsigned int) { QVN_DEFAULT_LOG("QVNDetection FDVTGetFDInfo \n"); }
void QVNDetection::FDVTSDDrawFaceRect(unsigned int, unsigned int, unsigned int, unsigned int, unsigned int,
                                      unsigned char) {
  QVN_DEFAULT_LOG("QVNDetection FDVTSDDrawFaceRect \n");
}
// Unlike the others, these two defaults log nothing. The mode pointer is left untouched.
unsigned char QVNDetection::FDVTGetSDResult(unsigned int) { return 0; }
void QVNDetection::FDVTGetMode(FDVT_OPERATION_MODE_ENUM*) {}

QVNDetection* AppFDTmp::getInstance() {
  platform_log_print('D', QVN_DETECTION_TAG, "[halFDTmp] getInstance \n");
  // A function-local static is built once on first use and shared by every caller. Its
  // destroyInstance is empty, so it lives until program exit.
  static AppFDTmp shared;
  return &shared;
}

// NONE yields null, HW and SW both get an AppFDFT_SW with the driver value passed on, and any
// other value gets the shared logging object.
QVNDetection* QVNDetection::createInstance(DRVFDObject_s drv) {
  switch (drv) {
    case DRVFDObject_NONE:
      return nullptr;
    case DRVFDObject_HW:
    case DRVFDObject_SW:
      return AppFDFT_SW::getInstance(drv);
    default:
      return AppFDTmp::getInstance();
  }
}
