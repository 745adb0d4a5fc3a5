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
#define FACEDETECT_HISTORY_LEN 19   // entries of the smoothed-box history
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
  // Smoothed-box history, newest first.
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

// Trained models the candidate table points at (layouts in the library).
struct FD_CASCADE_MODEL;
struct fd_ensemble_svm_model_int;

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
