// Autofocus object: the lens target held between frames and the waits for
// the lens to reach a position.

#include <stdlib.h>

#include "af_algo_control.h"
#include "qvn_platform_log.h"

#define AFC_TAG "AfAlgoC"

namespace NS3A {

namespace {

int32_t Dist(int32_t a, int32_t b) {
  const int64_t d = llabs(static_cast<int64_t>(a) - b);
  return d > INT32_MAX ? INT32_MAX : static_cast<int32_t>(d);
}

}  // namespace

int32_t AfcAlgo::heldLensPos() const { return m_i4SentValid != 0 ? m_i4SentPos : m_i4CurPos; }

void AfcAlgo::markLensSent() {
  if (m_i4SentValid == 0 || m_sAFOutput.i4LensTarget != m_i4SentPos) {
    m_i4SentFrom = m_i4CurPos;
    m_i4SentFromAim = m_i4SentValid != 0 ? m_i4SentPos : m_i4CurPos;
    m_u4SentFrame = m_u4LensFrame;
  }
  m_i4SentPos = m_sAFOutput.i4LensTarget;
  m_i4SentValid = 1;
}

void AfcAlgo::setHybridStep(int32_t next, int32_t cur) {
  setAFPos(next == cur ? heldLensPos() : next);
  if (m_sAFOutput.i4LensTarget != m_i4HbRestPos) m_i4HbRestTrip = 0;
}

void AfcAlgo::clearLensWait() {
  m_sLensWait = AF_LENS_WAIT_T{};
  m_i4StepStop = -1;
}

bool AfcAlgo::approachTravelling(int32_t site, int32_t& cur, bool& reached) {
  if (reached || m_i4ApproachFor != m_i4PreparePos || cur == heldLensPos()) return false;
  const int32_t aim = lensReach(m_i4ApproachPos);
  if (!lensSettled(site, aim)) return true;
  if (cur != aim) {
    cur = aim;
    reached = prepareReached(aim);
  }
  return false;
}

bool AfcAlgo::tableEndSent(int32_t lo, int32_t hi) const {
  const int32_t n = m_i4TblNum;
  const int32_t end = heldLensPos();
  return n > 0 && ((m_i4AFDir == 1 && m_i4TblIdx >= n - 1 && end >= hi) ||
                   (m_i4AFDir != 1 && m_i4TblIdx <= 0 && end <= lo));
}

bool AfcAlgo::lensStoppedAtEnd(int32_t site, int32_t lo, int32_t hi) {
  const int32_t end = heldLensPos();
  return tableEndSent(lo, hi) && m_i4CurPos != end && lensSettled(site, end);
}

bool AfcAlgo::lensAtStep(int32_t site) {
  const int32_t aim = heldLensPos();
  const int32_t cur = m_i4CurPos;
  const bool settled = lensWait(site, aim, 3, false);
  // It reports the step (within two codes), or its report moved by as much
  // as the step and stands: the lens is there. A lens that still travels,
  // however slowly, or stopped short of the step has not moved by as much.
  const bool answered = lensStandsAt() == aim;
  const bool stuck = m_i4StepStop >= 0 && Dist(cur, m_i4StepStop) <= 2;
  if (answered) {
    m_i4StepStop = -1;
    return true;
  }
  if (settled) m_i4StepStop = cur;
  return settled || stuck;
}

bool AfcAlgo::lensAnsweredSend() const {
  const int32_t held = heldLensPos();
  const int32_t cur = m_i4CurPos;
  if (Dist(cur, held) <= kLensReportError) return true;
  if (lensMovedAsSent()) return true;
  const bool left = Dist(cur, m_i4SentFrom) > 2;
  if (left && Dist(cur, m_i4PrevPos) <= 2) return true;
  const uint32_t frames = m_u4LensFrame - m_u4SentFrame;
  return frames >= static_cast<uint32_t>(left ? kLensRestlessFrames : kLensStopFrames);
}

int32_t AfcAlgo::lensStandsAt() const {
  const int32_t held = heldLensPos();
  const int32_t cur = m_i4CurPos;
  if (Dist(cur, held) <= kLensReportError) return held;
  // Off by more: it moved by as much as it was sent and stands, reporting
  // as in the frame before and no closer to where it was sent. A late report
  // of the move before moves too; a lens that travels a code or two a frame
  // comes closer.
  const bool still = Dist(cur, m_i4PrevPos) <= kLensReportError && Dist(cur, held) >= Dist(m_i4PrevPos, held);
  return m_i4SentValid != 0 && still && lensMovedAsSent() ? held : cur;
}

bool AfcAlgo::lensMovedAsSent() const {
  const int64_t moved = static_cast<int64_t>(m_i4CurPos) - m_i4SentFrom;
  const int64_t sent = static_cast<int64_t>(heldLensPos()) - m_i4SentFromAim;
  return llabs(moved - sent) <= kLensReportError;
}

bool AfcAlgo::lensSettled(int32_t site, int32_t target) { return lensWait(site, target, 1, false); }

bool AfcAlgo::lensFollowed(int32_t site, int32_t target, int32_t near) { return lensWait(site, target, near, true); }

bool AfcAlgo::lensWait(int32_t site, int32_t target, int32_t near, bool follow) {
  AF_LENS_WAIT_T& w = m_sLensWait;
  const int32_t cur = m_i4CurPos;
  const int32_t d = Dist(cur, target);
  const bool reached = d < near;
  if (w.i4Site == site && w.u4Frame == m_u4LensFrame && w.i4Target == target) return reached || w.i4Stopped != 0;
  // Another wait starts afresh; so does a fixed target that changed or was
  // not looked at in the previous frame, and a moving one the lens reached.
  // A moving target is looked at on the frames its source updates.
  const bool fresh = w.i4Site != site || (follow && reached) ||
                     (!follow && (w.u4Frame + 1 != m_u4LensFrame || w.i4Target != target));
  if (fresh) {
    w = AF_LENS_WAIT_T{};
    w.i4Site = site;
    w.i4Best = d;
    w.i4Lo = w.i4Hi = cur;
  } else {
    if (w.i4Frames < INT32_MAX) ++w.i4Frames;
    // A moving target that moved is measured afresh; a lens that stays
    // still stops the wait again.
    if (follow && w.i4Target != target) {
      w.i4Best = d;
      w.i4Since = 0;
      w.i4Stopped = 0;
    }
    if (d < w.i4Best) {
      w.i4Best = d;
      w.i4Still = 0;
      w.i4Since = 0;
      w.i4Lo = w.i4Hi = cur;
    } else if (d > 0 && cur != heldLensPos()) {
      // Not closer, and not where it was sent: it may have stopped.
      if (cur < w.i4Lo) w.i4Lo = cur;
      if (cur > w.i4Hi) w.i4Hi = cur;
      if (w.i4Since < INT32_MAX) ++w.i4Since;
      // A report that moved towards the target is a lens on its way back
      // to it (a late report of a lens that turned round).
      if (w.i4Still < INT32_MAX && d >= Dist(w.i4Last, target)) ++w.i4Still;
      // A lens whose reports move more than one code either way has not
      // stopped yet.
      if (static_cast<int64_t>(w.i4Hi) - w.i4Lo > 2) {
        w.i4Still = 0;
        w.i4Lo = w.i4Hi = cur;
      }
    }
  }
  w.i4Target = target;
  w.i4Last = cur;
  w.u4Frame = m_u4LensFrame;
  if (reached) return true;
  // Stopped: no closer and still for a few frames, or no closer for many.
  const bool stopped = w.i4Still >= kLensStopFrames || w.i4Since >= kLensRestlessFrames;
  if (w.i4Stopped == 0 && stopped) {
    w.i4Stopped = 1;
    if (m_i4DbgEnable) {
      static const char* const kNames[] = {"lens",
                                           "prepare",
                                           "multi-zone prepare",
                                           "best position",
                                           "multi-zone best position",
                                           "hybrid move and tracking",
                                           "table end",
                                           "multi-zone table end",
                                           "search step",
                                           "fine search step",
                                           "multi-zone search step"};
      const bool named = site > 0 && site < static_cast<int32_t>(sizeof(kNames) / sizeof(kNames[0]));
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                         "[LensWait] %s: lens stopped off its target %d, reports %d after %d frames\n",
                         kNames[named ? site : 0], target, cur, w.i4Frames);
    }
  }
  return w.i4Stopped != 0;
}

}  // namespace NS3A
