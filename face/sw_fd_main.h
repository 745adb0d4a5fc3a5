// Software detection driver: the face-list operations between frames
// (temporal matching, greedy assignment and smoothing).
#pragma once

#include <cstdint>

#include "facedetect.h"

// Cost limit of the temporal matching.
constexpr int kFdMatchCostLimit = 1280;

class SwFdMain {
 public:
  // Pairs faces of `a` with faces of `b` greedily by centre distance;
  // writes aToB[i] = j and bToA[j] = i for every pair (the caller presets
  // both 15-entry arrays to -1).  Returns 1 when some face of `a` is left
  // unpaired, else 0.  The last argument is not read.
  static int TemporalMatching(FACEDETECT_FACEINFO* a, FACEDETECT_FACEINFO* b, int* aToB, int* bToA, unsigned short);
  // Greedy assignment on a cost matrix of up to 15 x 15: min(rows, cols)
  // when every round paired, else the cost that stopped it (0 when no free
  // pair was left).
  static int greedyassignf_solve(int* rowToCol, int* colToRow, int rows, int cols, int cost[][15], int maxCost);
  // Smooths every face of `cur` in place against its match in `prev`
  // (curToPrev[j], -1 for none) and shifts the box histories.  Returns the
  // face count of `cur`.  The second argument is not read.
  static int TemporalSmoothing(unsigned char SmoothMode, int, FACEDETECT_FACEINFO* prev, FACEDETECT_FACEINFO* cur,
                               int* curToPrev, int RoundXYPercent, int RoundSZPercent, int SmoothWeight,
                               int SmoothLevel, int MomentumLevel, int HistoryLength);
};
