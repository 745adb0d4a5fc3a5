// Face-detection library: the face list and the detection engine's
// candidate table, the records a camera service reads and writes.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Lock and unlock of the tracking-image buffer, called with the caller's
// context around every tracking run.
typedef void (*FD_OT_BUFFER_CALLBACK)(void* ctx);

// Face list limits.
#define FACEDETECT_MAX_FACE_NUM 15  // faces in a list
#define FACEDETECT_FACE_SLOTS 16    // per-face array slots (slot 15 is scratch)
#define FACEDETECT_HISTORY_LEN 19   // entries of the box history
#define FACEDETECT_NO_ID 0xffff     // id of a face not yet given one

// One landmark point.
typedef struct {
  int32_t x;
  int32_t y;
} FACEDETECT_POINT;

// The face list.  Positions are eighth pixels of the detection image; faces
// occupy slots 0 .. face_num - 1.  A zero-filled record is an empty list.
typedef struct {
  int32_t face_num;
  int32_t id[FACEDETECT_FACE_SLOTS];
  int32_t pos_x0[FACEDETECT_FACE_SLOTS];
  int32_t pos_y0[FACEDETECT_FACE_SLOTS];
  int32_t pos_x1[FACEDETECT_FACE_SLOTS];
  int32_t pos_y1[FACEDETECT_FACE_SLOTS];
  int32_t dir[FACEDETECT_FACE_SLOTS];      // direction index 0..11, -1 none
  int32_t rip_dir[FACEDETECT_FACE_SLOTS];  // in-plane rotation 0..11
  int32_t rop_dir[FACEDETECT_FACE_SLOTS];  // 0 frontal, 1 and 2 profiles
  int32_t det_attr[FACEDETECT_FACE_SLOTS]; // pyramid level of the detection
  int32_t type[FACEDETECT_FACE_SLOTS];     // 0 detected this frame, 2 tracked
  int32_t cv[FACEDETECT_FACE_SLOTS];
  int32_t tracked_frame_count[FACEDETECT_FACE_SLOTS];
  // Box history, newest first: entry 0 is the box of the current frame as
  // detected (or tracked), before smoothing.
  int32_t realpos_x0[FACEDETECT_FACE_SLOTS][FACEDETECT_HISTORY_LEN];
  int32_t realpos_y0[FACEDETECT_FACE_SLOTS][FACEDETECT_HISTORY_LEN];
  int32_t realpos_x1[FACEDETECT_FACE_SLOTS][FACEDETECT_HISTORY_LEN];
  int32_t realpos_y1[FACEDETECT_FACE_SLOTS][FACEDETECT_HISTORY_LEN];
  // Change against the previous frame of x0 + x1, y0 + y1, width, height.
  int32_t motion[FACEDETECT_FACE_SLOTS][4];
  int32_t eng_x0[FACEDETECT_FACE_SLOTS];
  int32_t eng_y0[FACEDETECT_FACE_SLOTS];
  int32_t eng_x1[FACEDETECT_FACE_SLOTS];
  int32_t eng_y1[FACEDETECT_FACE_SLOTS];
  uint8_t ot_found[FACEDETECT_FACE_SLOTS];
  // Landmarks: two-point landmarks are two arrays, first point then second.
  FACEDETECT_POINT leftEye[2][FACEDETECT_FACE_SLOTS];
  FACEDETECT_POINT rightEye[2][FACEDETECT_FACE_SLOTS];
  FACEDETECT_POINT nose[FACEDETECT_FACE_SLOTS];
  FACEDETECT_POINT mouth[2][FACEDETECT_FACE_SLOTS];
  FACEDETECT_POINT leftEyeUD[2][FACEDETECT_FACE_SLOTS];
  FACEDETECT_POINT rightEyeUD[2][FACEDETECT_FACE_SLOTS];
  FACEDETECT_POINT dl_leftEye[2][FACEDETECT_FACE_SLOTS];
  FACEDETECT_POINT dl_rightEye[2][FACEDETECT_FACE_SLOTS];
  FACEDETECT_POINT dl_nose[FACEDETECT_FACE_SLOTS];
  FACEDETECT_POINT dl_mouth[2][FACEDETECT_FACE_SLOTS];
  int32_t dlfld_bbox_flag[FACEDETECT_FACE_SLOTS];
  int32_t rop_from_dlfld[FACEDETECT_FACE_SLOTS];
  int32_t fld_cv[FACEDETECT_FACE_SLOTS];
  int32_t fld_rip[FACEDETECT_FACE_SLOTS];
  int32_t fld_rop[FACEDETECT_FACE_SLOTS];
  int32_t face_size[FACEDETECT_FACE_SLOTS];
  int32_t color_stat[FACEDETECT_FACE_SLOTS][5];
  int32_t cv2[FACEDETECT_FACE_SLOTS];
  uint8_t oGenderLabel[FACEDETECT_FACE_SLOTS];
  int32_t oGenderScore[FACEDETECT_FACE_SLOTS];
  uint8_t GenderLabel[FACEDETECT_FACE_SLOTS];
  int32_t GenderInfo[FACEDETECT_FACE_SLOTS];
  int32_t nonzero[FACEDETECT_FACE_SLOTS];
  uint8_t NetGenderLabel[FACEDETECT_FACE_SLOTS];
  uint8_t NetGenderConf[FACEDETECT_FACE_SLOTS];
  uint8_t NetAttrClass[FACEDETECT_FACE_SLOTS];
  uint8_t NetAttrScore[FACEDETECT_FACE_SLOTS][4];
} FACEDETECT_FACEINFO;

// Detection engine limits.
#define FD_CAL_SLOT_NUM 1026     // slots of the candidate table
#define FD_CAL_MAX_STORED 1025   // candidates the cascade scan stores (slots 0..1024)
#define FD_PYRAMID_LEVELS 14     // pyramid levels
#define FD_MAX_RESULT_FACES 15   // faces in the engine's result
#define FD_FACE_ORDER_NONE 0xffffu  // face_order entry that names no slot

// Trained tables the candidate table points at: the face cascade and the
// verification models.

// One weak classifier of a cascade (16 bytes): the confidence of each of 12
// feature-value bins, the stage offset subtracted before it is added, and
// the bins' start and width.
typedef struct UTL_CASCADED_CLASSIFIERS_STRUCT {
  int8_t lut[12];
  int8_t stage_offset;
  uint8_t reserved;
  uint8_t bin_width;
  int8_t bin_start;
} UTL_CASCADED_CLASSIFIERS_STRUCT;

// Face cascade (268,000 bytes).  For FDModel 0 the upright section has
// FD_MODEL0_UPRIGHT_COUNT weak classifiers and the tilted section
// FD_MODEL0_TILTED_COUNT (u and t below), for FDModel 1 the FD_MODEL1_
// counts.  classifiers: the upright section from slot 0, the tilted one
// from slot u.  type_codes: one run of feature-type codes per search frame,
// of the frame's section size; the run of frame f starts at 0 (f = 1), u (2),
// u + t (3), u + 2t (4), u + 3t (5), u + 4t (6), 2u + 4t (7), 3u + 4t (8),
// 3u + 5t .. 3u + 8t (9 .. 12).  Frames 1, 6, 7 and 12 use the upright
// section, the others the tilted one.  corners: {x0, x1, y0, y1} per
// classifier slot (the engine reads the first u + t entries); every
// feature must stay inside the 24-pixel window, or the frame is not
// scanned.
#define FD_CASCADE_SLOTS 2000
#define FD_CASCADE_TYPE_BYTES 12000
#define FD_CASCADE_CORNER_SLOTS 28000
#define FD_MODEL0_UPRIGHT_COUNT 515
#define FD_MODEL0_TILTED_COUNT 465
#define FD_MODEL1_UPRIGHT_COUNT 561
#define FD_MODEL1_TILTED_COUNT 561

typedef struct FD_CASCADE_MODEL {
  UTL_CASCADED_CLASSIFIERS_STRUCT classifiers[FD_CASCADE_SLOTS];
  uint8_t type_codes[FD_CASCADE_TYPE_BYTES];
  int16_t corners[FD_CASCADE_CORNER_SLOTS][4];
} FD_CASCADE_MODEL;

// Verification model: an ensemble of at most FD_SVM_BLOCKS weak quadratic
// SVMs on the HOG features of a 24 x 24 patch, one block each.  The arrays
// are [weak_num][dim] (linear_w) and [weak_num][dim][dim] (quad_w); the 17
// block anchors lie in 0..23.  The engine uses a model only with weak_num
// at most 17, dim FD_SVM_DIM, cell_size 6 and every array present;
// otherwise its candidates do not pass.
#define FD_SVM_BLOCKS 17
#define FD_SVM_DIM 40

typedef struct fd_ensemble_svm_model_int {
  const int32_t* linear_w;
  const int32_t* quad_w;
  const uint8_t* block_x;   // [17] block anchor columns
  const uint8_t* block_y;   // [17] block anchor rows
  const int8_t* polarity;   // [weak_num] +1 or -1
  const int32_t* bias;      // [weak_num]
  const int32_t* alpha;     // [weak_num] vote weights
  uint8_t weak_num;
  uint8_t reserved0;
  uint16_t dim;
  uint8_t cell_size;
  uint8_t reserved1[3];
} fd_ensemble_svm_model_int;

#ifdef __cplusplus
static_assert(sizeof(UTL_CASCADED_CLASSIFIERS_STRUCT) == 16, "weak classifier layout");
static_assert(sizeof(FD_CASCADE_MODEL) == 268000, "cascade model layout");
#endif

// The detection engine's candidate table.  Boxes are whole pixels of
// pyramid level 0 (x2, y2 exclusive).  In the hardware-assisted mode the
// caller writes its candidates into slots 0.. (valid 1, box, cv, rip, rop,
// model_idx) before the second phase.  face_order holds 16-bit slot indices
// so that the ranking can name every one of the 1,026 slots.
typedef struct fd_cal_struct {
  uint32_t frame_info;
  uint8_t reserved0;
  uint8_t cfg_flag;
  uint8_t reserved1;
  uint8_t cur_frame;  // search frame of the last detection frame
  uint8_t reserved2;
  uint8_t cand_num;
  uint8_t extra_num;
  uint16_t face_order[FD_CAL_SLOT_NUM];  // ranking: slot indices, FD_FACE_ORDER_NONE = none
  int32_t valid[FD_CAL_SLOT_NUM];
  int32_t cv[FD_CAL_SLOT_NUM];
  int32_t track_type[FD_CAL_SLOT_NUM];  // 0 detected, 1 tracked, 2 relocated, 3 kept by tracking
  uint8_t level[FD_CAL_SLOT_NUM];
  uint8_t featureidx[FD_CAL_SLOT_NUM];  // search frame 1..12
  uint8_t rip[FD_CAL_SLOT_NUM];
  uint8_t rop[FD_CAL_SLOT_NUM];
  int32_t x1[FD_CAL_SLOT_NUM];
  int32_t y1[FD_CAL_SLOT_NUM];
  int32_t x2[FD_CAL_SLOT_NUM];
  int32_t y2[FD_CAL_SLOT_NUM];
  int32_t svm_score[FD_CAL_SLOT_NUM];
  int32_t model_idx[FD_CAL_SLOT_NUM];  // hardware candidates: 1 = mirrored detector
  uint16_t level_width[FD_PYRAMID_LEVELS];
  uint16_t level_height[FD_PYRAMID_LEVELS];
  uint8_t level_step[FD_PYRAMID_LEVELS];
  uint8_t level_offset[FD_PYRAMID_LEVELS];
  uint32_t aux_word;
  uint32_t aux3;
  uint32_t aux4;
  uint16_t src_width;
  uint16_t src_height;
  uint32_t reserved3;
  uint8_t reserved4[5];
  uint32_t track_enable;
  uint8_t tuning9_plus1;
  uint8_t relocated_num;
  int32_t keep_orig[FD_CAL_SLOT_NUM];
  int32_t recheck[FD_CAL_SLOT_NUM];
  uint8_t skin_mark[FD_CAL_SLOT_NUM];
  uint8_t mean_r[FD_CAL_SLOT_NUM];
  uint8_t mean_g[FD_CAL_SLOT_NUM];
  uint8_t mean_b[FD_CAL_SLOT_NUM];
  float rg_ratio[FD_CAL_SLOT_NUM];
  int32_t reserved5[FD_CAL_SLOT_NUM];
  int32_t orig_x1[FD_CAL_SLOT_NUM];
  int32_t orig_y1[FD_CAL_SLOT_NUM];
  int32_t orig_x2[FD_CAL_SLOT_NUM];
  int32_t orig_y2[FD_CAL_SLOT_NUM];
  int32_t face_stat[14][FD_MAX_RESULT_FACES];  // landmarks per slot 0..14, written by the caller
  uint8_t mean_y[FD_CAL_SLOT_NUM];
  uint8_t orient_flag;
  uint8_t rotate_flag;
  uint16_t svm_count;
  uint8_t* image;  // working buffer; the level-0 image lies at its start
  uint32_t aux0;
  uint32_t aux1;
  uint32_t aux2;
  uint32_t* face_size_tbl;
  const struct FD_CASCADE_MODEL* cascade;
  const struct fd_ensemble_svm_model_int* svm_upright;
  const struct fd_ensemble_svm_model_int* svm_tilted;
  uint8_t* level_image[FD_PYRAMID_LEVELS];
  uint32_t* integral_image[FD_PYRAMID_LEVELS];
  uint32_t legacy_word;
} fd_cal_struct;

// Face track history: the boxes of up to 15 faces over recent frames and a
// smoothed box per face.  Boxes are in the units of the face list.  The
// caller feeds the published list once per frame (update).
#define TRACKING_MAX_BOXES 512     // ring size of a trajectory
#define TRACKING_MAX_CAPACITY 82   // largest capacity the smoothing weights cover

struct TrackingBBox {
  int32_t x0;
  int32_t y0;
  int32_t x1;
  int32_t y1;
};

// Ring of the boxes of one face.
class TrackingTrajectory {
 public:
  // An empty trajectory of capacity 1.
  TrackingTrajectory();
  // Empties the ring and sets its capacity (1..82); another capacity is
  // refused with an error line and nothing changes.
  void reset(int capacity);
  // Appends a box, dropping the oldest when the ring is full.
  void push(const TrackingBBox& box);
  // The newest box; null while the ring is empty.
  TrackingBBox* get_most_recent();
  // Least-squares straight-line fit over the boxes, evaluated at the newest
  // one; zeros while the ring is empty.
  void get_smoothed(TrackingBBox* out);

  int32_t head;      // slot of the oldest box, -1 when empty
  int32_t tail;      // slot of the newest box, -1 when empty
  int32_t count;     // boxes held
  int32_t capacity;  // ring size in use
  TrackingBBox boxes[TRACKING_MAX_BOXES];
};

// Trajectories of the faces of successive face lists.
class TrackingHistory {
 public:
  // A history whose trajectories keep `capacity` boxes (below 2: one box);
  // null with an error line for a capacity above 82.
  static TrackingHistory* getInstance(int capacity);
  void destroyInstance();
  // The same on given storage; a capacity above 82 is refused with an error
  // line and one box is kept.
  explicit TrackingHistory(int capacity);
  // Forgets all faces and sets the capacity of the trajectories started
  // from now on (1..82); another capacity is refused with an error line and
  // nothing changes.
  void reset(int capacity);
  // Attaches the list's faces (at most 15) to the trajectories of the
  // faces they continue, or to fresh ones, and appends their boxes.
  void update(FACEDETECT_FACEINFO& faces);

  TrackingTrajectory tracks[FACEDETECT_MAX_FACE_NUM];
  int32_t active;                        // faces of the last update
  int32_t slot[FACEDETECT_MAX_FACE_NUM];  // face k of the last update uses tracks[slot[k]]
  int32_t capacity;
};

// ---------------------------------------------------------------------------
// The detection object.

// Factory selector: 1 none, 2 hardware-assisted detection (the caller writes
// candidate faces into the table FDGetCalData returns), 3 software
// detection, any other value the shared object that only logs.
// (C++ gives the enumerations a fixed 32-bit type, so any value a caller
// passes is a valid one.)
#ifdef __cplusplus
#define FD_ENUM(name) enum name : int32_t
#else
#define FD_ENUM(name) enum name
#endif
typedef FD_ENUM(DRVFDObject_s){DRVFDObject_NONE = 1, DRVFDObject_HW = 2, DRVFDObject_SW = 3} DRVFDObject_s;

// Frame kind of FDVTMain: 1, 2 and 4 face frames, 8 smile frame.
typedef FD_ENUM(FDVT_OPERATION_MODE_ENUM){
  FDVT_IDLE_MODE = 0,
  FDVT_GFD_MODE = 1,
  FDVT_LFD_MODE = 2,
  FDVT_OT_MODE = 4,
  FDVT_SD_MODE = 8,
} FDVT_OPERATION_MODE_ENUM;

// Which list FDVTGetResult reads: 0 the smoothed boxes, other values the
// boxes before smoothing.
typedef FD_ENUM(FACEDETECT_TRACKING_RESULT_TYPE_ENUM){
  FACEDETECT_TRACKING_DISPLAY = 0, FACEDETECT_TRACKING_RAW = 1} FACEDETECT_TRACKING_RESULT_TYPE_ENUM;

// Settings of FDVTInit.  Out-of-range values are replaced (some written
// back, see FDVTInit); none is refused.
typedef struct {
  uint32_t FDThreadNum;   // worker threads 1..4
  uint32_t FDThreshold;   // at most 2048
  uint32_t DisLimit;      // 0..20
  uint32_t DecreaseStep;  // 0..1024
  uint8_t ModelVersion;   // 117: the second reliability formula
  uint8_t reserved0[3];
  uint32_t FDMINSZ;         // smallest published face: 8 x FDMINSZ eighth pixels (at most 72)
  uint32_t DelayThreshold;  // new-face reliability
  uint32_t DelayCount;      // frames a weak new face must be matched, 1..120
  int32_t MajorFaceDecision;  // low 2 bits: ordering rule (2 largest first, 3 most central first)
  uint8_t OTBndOverlap;       // 1..10
  uint8_t reserved1[3];
  // Largest colour distance at which a tracked face is kept, at most 1280.
  // The distance is the sum of the absolute bin differences between the
  // face's colour histogram and the tracker window's, each normalised to
  // 1024: 0 for identical histograms, 2048 for disjoint ones.  The
  // mean-shift step leaves the window 1 or 2 pixels behind a slowly moving
  // face, and on a fine texture (luma changing from pixel to pixel, a
  // 25-pixel face in the tracking image) that alone measures 216 to 233
  // for 1 pixel and 60 to 233 for 2 with OTds 2 (19 to 49 and 52 to 81 with
  // OTds 1).  Below that a moving face is dropped 1 to 3 frames after every
  // full detection and comes back with a new id.  That face (50 detection
  // pixels) moving half a detection pixel a frame, FRAME_COUNT_TH 5, OTds 2,
  // over 500 frames: with 21 it is missing in 250 frames with 99 id
  // changes, with 200 in 206 frames with 84; from 250 on (900 in the tests)
  // it is never lost.
  uint32_t OTHistOffset;
  uint32_t OTds;          // tracker sampling step 1 or 2
  uint32_t OTtype;        // 0: 1024 RGB bins, other: 2048 YUV bins
  // List 0 box smoothing, README "Face box smoothing".
  uint32_t SmoothLevel;   // at most 16 (0: no smoothing)
  uint32_t Momentum;      // bits 0-1 momentum level, bit 2 forces RoundXYPercent 4, bits 8-11 smoothing mode
  uint32_t MaxTrackCount;  // at most 240
  uint8_t SilentModeFDSkipNum;  // 2..240: after 80 frames without a face, detection on every (this + 1)-th frame only
  uint8_t reserved2[3];
  uint32_t ScaleStep;  // column step of the window scan, at most 8
  uint32_t reserved3;
  // 1..240: full detection every so many frames while the exposure is
  // stable; without a face every lcm(FRAME_COUNT_TH, SilentModeFDSkipNum + 1).
  uint32_t FRAME_COUNT_TH;
  uint32_t FDWidth;         // detection image
  uint32_t FDHeight;
  uint32_t ImageSrcWidth;  // the two-byte-per-pixel source image
  uint32_t ImageSrcHeight;
  uint32_t OTImageWidth;  // the tracking image (YUYV)
  uint32_t OTImageHeight;
  uint32_t ScaleStart;  // pyramid levels searched: 0..12 ..
  uint32_t ScaleEnd;    // .. 1..13
  uint32_t CustomScaleNum;  // entries of ScaleWidths and ScaleHeights
  uint32_t FDImageFormat;   // software: 2 and 3; hardware-assisted: 0 and 3
  uint32_t FDImageFormat2;
  uint32_t SDImageFormat;  // 2 and 0
  uint32_t SDImageFormat2;
  uint32_t SDThreshold;   // 56..72
  uint32_t MainFaceMust;  // 1: the smile decision follows the main face
  uint32_t MaxSDNum;      // faces tested for smiles, 1..15
  uint32_t GSensorMode;   // 1: the search follows the device orientation
  uint32_t EngineParam4;
  uint8_t FDModel;  // cascade model 0 or 1
  uint8_t reserved4;
  uint8_t EngineFlag;
  uint8_t FDVersion;       // behaviour generation: below 40, 40 to 49, 50 and above
  uint8_t GenderTracking;  // non-zero: gender from the landmark regressor with a vote over frames
  uint8_t reserved5[3];
  uint32_t EngineParam5;
  uint8_t EngineFlag2;  // non-zero: the tracker locks the tracking buffer with the callbacks below
  uint8_t reserved6[3];
  uint32_t LandmarkFaceNum;  // faces, from the first, that get landmarks
  uint8_t GenderPatchMax;
  uint8_t PosePatchMax;
  uint8_t reserved7[2];
  // FdImageCopy: the engine's working memory (the detection image is copied
  // to its start), 4-byte aligned, FdImageCopySize bytes.  It must hold at
  // least max(S, FDWidth x FDHeight x p) bytes, the working size
  //   S = 6 x W0 x H0 + (4 + q) x (W0 x H0 + W1 x H1 + ... ),
  // summed over the pyramid levels Wi x Hi: the first CustomScaleNum (1..14)
  // entries of ScaleWidths / ScaleHeights, up to the first 0 (or above
  // 65535); when those give no level, the object's previous levels (on a
  // new object the built-in 320x240, 256x192, 204x152, 160x120, 128x96,
  // 102x76, 80x60, 64x48, 50x38, 40x30, 32x24).  q = 1 and p = 1 for a
  // one-byte-per-pixel detection image (hardware-assisted mode, or software
  // mode with FDImageFormat other than 3); q = 0 and p = 2 for FDImageFormat
  // 3 in software mode.  Example: one 320x240 level, hardware-assisted:
  // 11 x 76800 = 844800 bytes.  With a smaller buffer FDVTInit logs an
  // error line and the engine skips, with an error line, each step that
  // needs the memory (window scan, pyramid, integral images, verification):
  // the software road and FD versions below 40 then find no face.  Smile
  // frames use the same memory and skip what does not fit.
  uint32_t FdImageCopySize;
  uint8_t* FdImageCopy;
  const uint32_t* ScaleWidths;   // the pyramid's level sizes
  const uint32_t* ScaleHeights;
  uint8_t reserved8[8];
  FD_OT_BUFFER_CALLBACK OtBufferLock;
  FD_OT_BUFFER_CALLBACK OtBufferUnlock;
  void* OtBufferCtx;  // argument of the two callbacks
} QVNFDFTInitInfo;

// With gfd_fast_mode a weak new face waiting for confirmation survives at
// most this many full-detection frames in a row that do not find it (12
// frames when every frame detects); the next such frame drops it (without
// fast mode the first one does).  The search schedule runs through its 12
// stages (search frame and scan offset) in 12 full detections, so a waiting
// face gets one more look at every stage, its own included.  And with at
// most 12 kept, one false detection in every full detection still leaves 3
// of the 15 waiting places free; weak detections that find all 15 taken are
// lost.
#define FD_FAST_MODE_CANDIDATE_WAIT 12

// Per-frame options of FDVTMain.
typedef struct {
  uint32_t OperationMode;  // FDVT_OPERATION_MODE_ENUM
  uint32_t direction;      // device orientation 0..3, 4 unknown
  uint32_t fd_scale_count;
  uint32_t fd_scale_start_position;
  uint32_t gfd_fast_mode;  // non-zero: an unmatched new-face candidate waits,
                           // FD_FAST_MODE_CANDIDATE_WAIT full detections at most
  uint32_t ae_stable;      // non-zero when exposure has settled
  uint32_t reserved0;
  uint8_t LV;  // brightness class 0..3 of the fast phase's tone curve
  uint8_t reserved1[3];
  uint32_t reserved2;
  uint32_t EngineParam0;
  uint8_t GfdStarted;  // out: a full detection started, a second phase must follow
  uint8_t GfdFrame;    // out
  uint8_t GfdFrame2;   // out
  uint8_t reserved3;
  uint32_t ForceGfdMode;  // 1 forces a full detection
  uint16_t CsRatioY;      // share of the face box for the colour statistics, 1/1024
  uint16_t CsRatioX;
  uint8_t PadX;  // letterbox padding of the detection image, source pixels per side
  uint8_t PadY;
  uint8_t reserved4[2];
  uint8_t* FdImage;    // detection image, FDWidth x FDHeight
  uint8_t* OtImage;    // tracking image, YUYV, OTImageWidth x OTImageHeight
  uint8_t* YuyvImage;  // source image, two bytes per pixel, ImageSrcWidth x ImageSrcHeight
  uint32_t EngineParam1;
  uint32_t EngineParam2;
  uint32_t EngineParam3;
} FdOptions;

// One face record of FDVTGetResult (280 bytes, 15 in a buffer of
// FD_RESULT_BUFFER_SIZE bytes).  Coordinates are eighth pixels of the
// detection image; points are (x, y) pairs.
#define FD_RESULT_RECORD_SIZE 280
#define FD_RESULT_BUFFER_SIZE (FD_RESULT_RECORD_SIZE * FACEDETECT_MAX_FACE_NUM)
typedef struct {
  int32_t id;
  uint8_t is_face;  // 1 for a face record
  uint8_t reserved0[3];
  int32_t index;  // in the selected list
  int32_t type;   // 0 detected, 2 tracked
  int32_t x0, y0, x1, y1;
  int32_t cv;
  int32_t direction;  // rip_dir or dir
  int32_t rop_dir;
  int32_t det_attr;
  int32_t face_count;  // records in this buffer
  int32_t motion[2];
  uint8_t reserved1[16];
  FACEDETECT_POINT dl_points[7];  // engine points: left eye (2), right eye (2), nose, mouth (2)
  int32_t dlfld_bbox_flag;
  int32_t rop_from_dlfld;
  FACEDETECT_POINT points[7];  // regressor points in the same order
  int32_t fld_cv;
  int32_t fld_rip;
  int32_t fld_rop;
  int32_t color_stat[5];
  FACEDETECT_POINT lids[4];  // left eye upper, lower; right eye upper, lower
  uint8_t oGenderLabel;
  uint8_t GenderLabel;
  uint8_t reserved2[2];
  int32_t oGenderScore;
  int32_t GenderInfo;
  uint8_t NetGenderLabel;
  uint8_t NetGenderConf;
  uint8_t NetAttrClass;
  uint8_t NetAttrScore[4];
  uint8_t reserved3;
} FACEDETECT_RESULT_RECORD;

// Platform face record (48 bytes): coordinates -1000..1000.
typedef struct {
  int32_t Box[4];  // left, top, right, bottom
  int32_t Score;   // 1..100, 0 unused
  int32_t Id;
  int32_t LeftEye[2];  // always -2000
  int32_t RightEye[2];
  int32_t Mouth[2];
} FACEDETECT_ICS_FACE;

typedef struct {
  int32_t rop_dir;
  int32_t direction;
} FACEDETECT_ICS_POSE;

#define FD_ICS_LANDMARKS 22
// Platform face metadata of FDVTGetICSResult; the caller provides the
// record and the two arrays it points to.
typedef struct {
  int32_t IcsFaceCount;
  int32_t IcsFaceType[FACEDETECT_MAX_FACE_NUM];
  int32_t IcsMotion[FACEDETECT_MAX_FACE_NUM][2];
  int32_t IcsLandmarks[FD_ICS_LANDMARKS][FACEDETECT_MAX_FACE_NUM];  // -2000 when absent
  int32_t fld_cv[FACEDETECT_MAX_FACE_NUM];
  int32_t fld_rip[FACEDETECT_MAX_FACE_NUM];
  int32_t fld_rop[FACEDETECT_MAX_FACE_NUM];
  int32_t color_stat[FACEDETECT_MAX_FACE_NUM][5];
  uint8_t GenderLabel[FACEDETECT_MAX_FACE_NUM];
  uint8_t reserved0;
  int32_t GenderInfo[FACEDETECT_MAX_FACE_NUM];
  uint8_t NetGenderLabel[FACEDETECT_MAX_FACE_NUM];
  uint8_t NetGenderConf[FACEDETECT_MAX_FACE_NUM];
  uint8_t NetAttrClass[FACEDETECT_MAX_FACE_NUM];
  uint8_t NetAttrScore[FACEDETECT_MAX_FACE_NUM][4];
  uint8_t reserved1[27];
  FACEDETECT_ICS_FACE* IcsFaces;      // 15 records
  FACEDETECT_ICS_POSE* IcsPoseInfo;   // 15 pairs
} FACEDETECT_ICS_RESULT;

// Caller-run networks: the slots, the largest patch and one output row.
#define FD_CROP_SLOTS 16
#define FD_CROP_PATCH_MAX_SIDE 256
#define FD_CROP_PATCH_BYTES (FD_CROP_PATCH_MAX_SIDE * FD_CROP_PATCH_MAX_SIDE * 2)
#define FD_NET_OUT_VALUES 1024

#ifdef __cplusplus
static_assert(sizeof(FACEDETECT_RESULT_RECORD) == FD_RESULT_RECORD_SIZE, "face record layout");
static_assert(sizeof(FACEDETECT_ICS_FACE) == 48, "platform face record layout");
static_assert(offsetof(FACEDETECT_ICS_RESULT, IcsFaces) == 2192, "platform face metadata layout");

// The detection interface.  Every operation has a default that only logs,
// so an implementation overrides what it supports.  Objects come from
// createInstance and go through destroyInstance; calls on one object must
// not overlap.  Detection, tracking, smoothing and ids are each object's
// own.  Process-wide, shared by every object:
// - the landmark fit state: FDVTMain, FDVTMainPhase2 and FDVTMainPostPhase fit
//   the landmarks of the first LandmarkFaceNum faces through it, so with
//   LandmarkFaceNum above 0 those calls of two objects must never run on two
//   threads at once (one after the other on one thread is fine);
// - the detail-log and dump switches, read anew from the properties for all
//   objects: every FDVTInit with an init record rereads the detection
//   objects' detail log and the dump switch, every createInstance of a
//   detection object (2, 3) the detail logs of the engine, the software
//   detection driver and the tracker.
class QVNDetection {
 public:
  // 1: null; 2, 3: a new detection object; other values: the shared object
  // that only logs (destroyInstance on it does nothing).
  static QVNDetection* createInstance(DRVFDObject_s drv);

  virtual void destroyInstance() = 0;
  virtual ~QVNDetection() {}
  virtual void FDVTInit(unsigned int* info);
  virtual void FDVTInit(QVNFDFTInitInfo* info);
  virtual void FDVTMain(FdOptions* opt);
  virtual void* FDGetCalData();
  virtual void FDVTMainPhase2();
  // Also returns a tone curve: entry 0 = LV + 1 (0: none), entries 1..192.
  virtual void FDVTMainFastPhase(int* gamma);
  // Cuts face patches for the caller's gender and pose networks (after
  // FDVTMainFastPhase).  slotBusy[0] and slotBusy[1] are the gender and pose
  // entries of the FD_CROP_SLOTS slots (0 free, 1 cropped, 2 result ready);
  // faceSlot[0][i] and faceSlot[1][i] receive the slots of face i's gender
  // and pose patches; patches[s] holds FD_CROP_PATCH_BYTES bytes (a square
  // YUYV patch of patchSide[s] pixels); patchCount gets the gender and pose
  // patch counts.
  virtual void FDVTMainCropPhase(unsigned char (*slotBusy)[16], unsigned char (*faceSlot)[16],
                                 unsigned char** patches, int* patchSide, int* patchCount);
  virtual void FDVTMainPostPhase();
  // netKind 0 (gender) or 1 (pose): merges the network output row of every
  // slot whose slotState entry is 2 into the face it was cut from, and frees
  // the entry.  netKind -1 finishes the frame (after FDVTMainPostPhase).
  virtual void FDVTMainJoinPhase(unsigned char* slotState, short (*netOut)[1024], int netKind);
  virtual int FDVTReset();
  virtual int FDVTGetResultSize();
  // `buffer` holds FD_RESULT_BUFFER_SIZE bytes; returns the records written.
  virtual int FDVTGetResult(unsigned char* buffer, FACEDETECT_TRACKING_RESULT_TYPE_ENUM which);
  // `out` is a FACEDETECT_ICS_RESULT, `faces` the buffer of the preceding
  // FDVTGetResult, width and height those of the detection image.
  virtual void FDVTGetICSResult(unsigned char* out, unsigned char* faces, unsigned int width, unsigned int height,
                                unsigned int, unsigned int, unsigned int, unsigned int);
  virtual void FDVTGetFDInfo(unsigned int);
  virtual void FDVTSDDrawFaceRect(unsigned int, unsigned int, unsigned int, unsigned int, unsigned int,
                                  unsigned char);
  virtual unsigned char FDVTGetSDResult(unsigned int);
  virtual void FDVTGetMode(FDVT_OPERATION_MODE_ENUM* mode);
};
#endif
