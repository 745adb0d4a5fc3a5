// Mains flicker detection (libflicker): tells from the column data of
// consecutive frames whether the light flickers at 100 Hz (50 Hz mains) or
// 120 Hz (60 Hz mains).
//
// There is one detector per process and no object: every function works on
// process-wide static state and working memory, with no locks. The caller
// serialises every call (configuration included) against the per-frame call.
//
// Calling order:
//   flicker_setExtPara (optional; frequencies only take effect at the next
//   initialisation) -> flicker_init or flicker_init_SONY -> set_flicker_state
//   -> reset_flicker_queue -> detectFlicker_SW / detectFlicker_SW_SONY once
//   per frame -> flicker_uninit.
#pragma once

#include <stdint.h>

#include "qvn_algo_status.h"

// Result codes of the detectors.
#define FLICKER_CODE_50HZ 2
#define FLICKER_CODE_60HZ 3
// Returned by the detectors when no tables exist (not initialised, released,
// or the initialisation was refused).
#define FLICKER_ERR_NOT_INITIALISED ((int32_t)E_QVN_RESOURCE_FAIL)
// Returned by the detectors for null buffers or a frame beyond the working
// memory limits below.
#define FLICKER_ERR_INVALID_ARGUMENT ((int32_t)E_QVN_INVALID_PARAM)

// Working-memory limits of one frame.
#define FLICKER_MAX_WINDOWS 10
#define FLICKER_MAX_WINDOW_LENGTH 2000       // generic sensors
#define FLICKER_MAX_WINDOW_LENGTH_SONY 500   // 10-bit linear sensors
#define FLICKER_MAX_SELECTED_SAMPLES 6000    // windowCount x windowLength
#define FLICKER_MAX_CHANNEL_SAMPLES 6000     // channelCount x windowLength
#define FLICKER_MAX_CHANNELS_SONY 4
// Widest row window (winW) the initialisation accepts: a row of the widest
// sensors. Row sums of 16-bit codes stay within 32 bits, and the log table
// stays below 17 MB (4 MB for generic sensors).
#define FLICKER_MAX_WINDOW_WIDTH 16384
// Longest column (columnLen rows) the initialisation accepts: four times the
// rows of the tallest sensors, which still covers the longest generic signal
// (a quarter of columnLen per table row) and keeps the phase tables below
// 5 MB.
#define FLICKER_MAX_COLUMN_LENGTH 65536
// The 10-bit variant upsamples every window by two; its signal must fit the
// despiking rows (2000 samples), so windowCount x windowLength <= 1000.
#define FLICKER_MAX_SELECTED_SAMPLES_SONY 1000

// Scores the sequential decision keeps. The decision waits for minPastFrames
// of them, so a larger minPastFrames is taken as this value with a warning.
#define FLICKER_MAX_PAST_FRAMES 150

// Extended parameters; 35 signed 32-bit values in this order.
struct FLICKER_EXT_PARA {
  int32_t flickerFreq[9];          // candidate light frequencies in Hz
  int32_t flickerGradThreshold;    // alignment edge threshold (edge above twice this)
  int32_t flickerSearchRange;      // largest alignment offset; below 0 no window is
                                   //   aligned: frames are measured unaligned
  int32_t minPastFrames;           // fewest stored scores before deciding (at most FLICKER_MAX_PAST_FRAMES)
  int32_t maxPastFrames;           // most recent scores summed
  int32_t EV50_L50[4];             // likelihood models: centre, slopeBelow,
  int32_t EV50_L60[4];             //   slopeAbove, offset
  int32_t EV60_L50[4];
  int32_t EV60_L60[4];
  int32_t EV50_thresholds[2];      // second value: switching threshold
  int32_t EV60_thresholds[2];
  int32_t freq_feature_index[2];   // tested candidate in the 50 Hz / 60 Hz state
};

// Records handed to the detectors by value; the library reads none of them.
struct flkSensorInfo {
  int32_t pixelClock;
  int32_t lineLength;
};
struct flkEISVector {
  int32_t vx;
  int32_t vy;
};
struct flkAEInfo {
  int32_t exposureTime;
  int32_t sensorGain;
  int32_t ispGain;
};

// Exposure table in use: 0 for the 50 Hz table, any other value the 60 Hz one.
enum EV_TABLE : int32_t {
  EV_TABLE_50HZ = 0,
  EV_TABLE_60HZ = 1,
};

// Builds the tables for generic sensors (8-bit row sums over winW pixels).
// A non-positive or non-finite pixel clock (or one so small that the phases
// leave the double range), a negative winW or one above
// FLICKER_MAX_WINDOW_WIDTH, a columnLen above FLICKER_MAX_COLUMN_LENGTH, or a
// failed allocation is logged and leaves the library without tables.
void flicker_init(int32_t lineLength, int32_t columnLen, int32_t winW, double pixelClock);
// The same for 10-bit linear sensors; columnLen must not be negative.
void flicker_init_SONY(int32_t lineLength, int32_t columnLen, int32_t winW, double pixelClock);
// Frees the tables; configuration and decision state are kept.
void flicker_uninit();

// Copies the record into the configuration (and logs it when debug.flicker.log
// was set at initialisation). A negative freq_feature_index is replaced by 0
// and a minPastFrames above FLICKER_MAX_PAST_FRAMES by that limit, each with
// a warning line. Null is ignored with a log line.
void flicker_setExtPara(FLICKER_EXT_PARA* para);
// Copies only the decision part: models, thresholds, feature indices and
// minPastFrames, with the same replacements.
void flicker_setExtPara_seq(FLICKER_EXT_PARA* para);
// Writes the generic table length for columnLen and the candidate count 9;
// returns the length. Null pointers are not written.
int32_t flk_getTablSize(int32_t unused, int32_t columnLen, int32_t* tableLen, int32_t* candidates);

// Sequential 50/60 Hz decision.
void set_flicker_state(EV_TABLE evTable);
void reset_flicker_queue();
// Score of a power set under the current state (count >= 2; otherwise 0).
int32_t get_current_llr(const int32_t* powers, uint32_t count);
// Scores and stores one frame and decides; returns 2 or 3 (or the current
// code, 0 before the first set_flicker_state).
int32_t test_next_frame(const int32_t* powers, uint32_t count, int32_t isValid, uint32_t maxPast);
// Sum of the newest min(stored, frames) scores shifted right by 8.
int32_t get_slrt_score(uint32_t frames);

// Per-frame detection. prevColumns / curColumns hold windowCount windows of
// windowLength rows of channelCount interleaved values. Returns 2 or 3, or
// FLICKER_ERR_NOT_INITIALISED / FLICKER_ERR_INVALID_ARGUMENT. Generic sensors
// need channelCount 3.
int32_t detectFlicker_SW(const int32_t* prevColumns, const int32_t* curColumns, int32_t windowCount,
                         int32_t channelCount, int32_t unused1, int32_t windowLength, int32_t unused2,
                         flkSensorInfo sensorInfo, flkEISVector eisVector, flkAEInfo aeInfo,
                         int32_t* unusedOut);
// The same for 10-bit linear sensors; dataScale (|dataScale| <= 65537) scales
// the gamma codes by dataScale / 2. channelCount 1..4.
int32_t detectFlicker_SW_SONY(const int32_t* prevColumns, const int32_t* curColumns, int32_t windowCount,
                              int32_t channelCount, int32_t dataScale, int32_t windowLength,
                              int32_t unused2, flkSensorInfo sensorInfo, flkEISVector eisVector,
                              flkAEInfo aeInfo, int32_t* unusedOut);

// Pause flag: stored and returned, nothing else reads it.
void setFlkPause(int32_t pause);
int32_t getFlkPause();

// Kept for callers of the older interface; they do nothing.
void flicker_setTable(int32_t* table1, int32_t* table2, int32_t size);
void setThreshold(const int32_t* threshold1, const int32_t* threshold2, const int32_t* threshold3);
void setLMVcnt(uint32_t count);
// Always 1.
int32_t measureMotion(const int32_t* prev, const int32_t* cur, uint32_t size, int32_t mode);
