// Face track history: per-face box rings, their least-squares smoothing
// and the attachment of each frame's faces to the trajectories.
#include <new>
#include <utility>

#include "facedetect.h"
#include "fd_common.h"

static_assert(sizeof(TrackingBBox) == 16, "box layout");
static_assert(sizeof(TrackingTrajectory) == 8208, "trajectory layout");
static_assert(sizeof(TrackingHistory) == 123188, "history layout");

namespace {

constexpr int kMaxFaces = FACEDETECT_MAX_FACE_NUM;

// Row N - 2 holds the Q10 weights of the N newest boxes (N = 2..82), newest
// first: w_k = round(1024 (2(2N - 1) - 6k) / (N(N + 1))) for k >= 1, halves
// rounded up, and w_0 makes the row sum 1024.
struct SmoothingWeights {
  int16_t w[TRACKING_MAX_CAPACITY - 1][TRACKING_MAX_CAPACITY];
};

// Rounds num / den to nearest with halves up by flooring (2 num + den) / (2 den); C++ division
// truncates towards zero, so a negative quotient with a remainder is lowered by one: num -2048,
// den 12 gives -4084 / 24, truncated -170, floored -171.
constexpr int64_t RoundHalfUp(int64_t num, int64_t den) {
  const int64_t n = 2 * num + den, d = 2 * den;
  int64_t q = n / d;
  if (n % d != 0 && n < 0) --q;  // floor
  return q;
}

// Entries past column N - 1 of each row stay zero. For N = 3, w_1 = round(4096 / 12) = 341, w_2 =
// round(-2048 / 12) = -171 and w_0 = 1024 - 170 = 854, the values checked below; they are the
// weights of a least-squares line evaluated at the newest box.
constexpr SmoothingWeights MakeSmoothingWeights() {
  SmoothingWeights t{};
  for (int64_t N = 2; N <= TRACKING_MAX_CAPACITY; ++N) {
    int64_t sum = 0;
    for (int64_t k = 1; k < N; ++k) {
      const int64_t w = RoundHalfUp(1024 * (2 * (2 * N - 1) - 6 * k), N * (N + 1));
      t.w[N - 2][k] = static_cast<int16_t>(w);
      sum += w;
    }
    t.w[N - 2][0] = static_cast<int16_t>(1024 - sum);
  }
  return t;
}

constexpr SmoothingWeights kSmoothingWeights = MakeSmoothingWeights();
static_assert(kSmoothingWeights.w[1][0] == 854 && kSmoothingWeights.w[1][1] == 341 &&
                  kSmoothingWeights.w[1][2] == -171,
              "weights of three boxes");

bool CapacityUsable(int capacity) { return capacity >= 1 && capacity <= TRACKING_MAX_CAPACITY; }

int64_t Abs(int64_t v) { return v < 0 ? -v : v; }

// Whether the ring's fields describe a ring inside the box array.
bool RingUsable(const TrackingTrajectory& t) {
  // Head and tail are checked only for a non-empty ring, because an empty ring keeps them at -1.
  if (!CapacityUsable(t.capacity) || t.count < 0 || t.count > t.capacity) return false;
  return t.count == 0 || (t.head >= 0 && t.head < t.capacity && t.tail >= 0 && t.tail < t.capacity);
}

}  // namespace

TrackingTrajectory::TrackingTrajectory() : head(-1), tail(-1), count(0), capacity(1) {}

void TrackingTrajectory::reset(int cap) {
  if (!CapacityUsable(cap)) {
    FD_LOGE("[TrackingTrajectory] capacity %d outside 1..%d refused\n", cap, TRACKING_MAX_CAPACITY);
    return;
  }
  head = tail = -1;
  count = 0;
  capacity = cap;
}

void TrackingTrajectory::push(const TrackingBBox& box) {
  if (!RingUsable(*this)) {
    FD_LOGE("[TrackingTrajectory] push on a ring of capacity %d, count %d refused\n", capacity, count);
    return;
  }
  // A full ring drops its oldest box by moving head forward, and the new box then overwrites that
  // slot at the advanced tail.
  if (count == capacity) {
    --count;
    head = head == capacity - 1 ? 0 : head + 1;
  }
  if (count == 0) {
    head = tail = 0;
  } else {
    tail = tail == capacity - 1 ? 0 : tail + 1;
  }
  boxes[tail] = box;
  ++count;
}

TrackingBBox* TrackingTrajectory::get_most_recent() {
  return RingUsable(*this) && count > 0 ? &boxes[tail] : nullptr;
}

void TrackingTrajectory::get_smoothed(TrackingBBox* out) {
  if (out == nullptr) {
    FD_LOGE("[TrackingTrajectory] null output\n");
    return;
  }
  *out = TrackingBBox{0, 0, 0, 0};
  if (!RingUsable(*this)) {
    FD_LOGE("[TrackingTrajectory] ring of capacity %d, count %d not usable\n", capacity, count);
    return;
  }
  if (count == 0) return;
  if (count == 1) {
    *out = boxes[tail];
    return;
  }
  // Reaching here means 2 <= count <= capacity, so the row is valid; it is the row for a full ring
  // even when fewer boxes are stored.
  const int16_t* w = kSmoothingWeights.w[capacity - 2];
  int64_t sum[4] = {};
  auto add = [&sum](int64_t weight, const TrackingBBox& b) {
    sum[0] += weight * b.x0;
    sum[1] += weight * b.y0;
    sum[2] += weight * b.x1;
    sum[3] += weight * b.y1;
  };
  // Walks back from the newest box at tail, wrapping at index 0, so w[k] goes to the k-th newest
  // box.
  int s = tail;
  for (int k = 0; k < count; ++k) {
    add(w[k], boxes[s]);
    s = s == 0 ? capacity - 1 : s - 1;
  }
  // Missing older boxes count as copies of the oldest one.
  int64_t rest = 0;
  for (int k = count; k < capacity; ++k) rest += w[k];
  if (rest != 0) add(rest, boxes[head]);
  // Adding 512 rounds the Q10 sums. With capacity 3 and x0 of 4 then 10, oldest first: 854*10 +
  // 341*4 - 171*4 = 9220, and (9220 + 512) / 1024 = 9, the value of the line through 4, 4, 10 at
  // the newest point.
  out->x0 = SaturatingCast<int32_t>((sum[0] + 512) / 1024);
  out->y0 = SaturatingCast<int32_t>((sum[1] + 512) / 1024);
  out->x1 = SaturatingCast<int32_t>((sum[2] + 512) / 1024);
  out->y1 = SaturatingCast<int32_t>((sum[3] + 512) / 1024);
}

// Returns null for a capacity above the maximum or when allocation fails; smaller capacities are
// accepted and handled by the constructor.
TrackingHistory* TrackingHistory::getInstance(int cap) {
  if (cap > TRACKING_MAX_CAPACITY) {
    FD_LOGE("[TrackingHistory] capacity %d above %d refused\n", cap, TRACKING_MAX_CAPACITY);
    return nullptr;
  }
  return new (std::nothrow) TrackingHistory(cap);
}

void TrackingHistory::destroyInstance() { delete this; }

// Any capacity below 2, including zero and negatives, becomes 1, which keeps only the newest box.
TrackingHistory::TrackingHistory(int cap) : active(0), capacity(cap < 2 ? 1 : cap) {
  if (cap > TRACKING_MAX_CAPACITY) {
    FD_LOGE("[TrackingHistory] capacity %d above %d refused, one box kept\n", cap, TRACKING_MAX_CAPACITY);
    capacity = 1;
  }
  for (int k = 0; k < kMaxFaces; ++k) slot[k] = k;
}

void TrackingHistory::reset(int cap) {
  if (!CapacityUsable(cap)) {
    FD_LOGE("[TrackingHistory] capacity %d outside 1..%d refused\n", cap, TRACKING_MAX_CAPACITY);
    return;
  }
  active = 0;
  for (int k = 0; k < kMaxFaces; ++k) slot[k] = k;
  capacity = cap;
}

void TrackingHistory::update(FACEDETECT_FACEINFO& faces) {
  int n = faces.face_num;
  if (n < 0 || n > kMaxFaces) {
    FD_LOGE("[TrackingHistory] face count %d outside 0..%d\n", n, kMaxFaces);
    n = n < 0 ? 0 : kMaxFaces;
  }
  // The slot map must stay a permutation of 0..14; start over if it is not.
  bool seen[kMaxFaces] = {};
  bool permutation = active >= 0 && active <= kMaxFaces;
  for (int k = 0; k < kMaxFaces && permutation; ++k) {
    permutation = slot[k] >= 0 && slot[k] < kMaxFaces && !seen[slot[k]];
    if (permutation) seen[slot[k]] = true;
  }
  if (!permutation) {
    FD_LOGE("[TrackingHistory] slot map or face count corrupted, faces forgotten\n");
    for (int k = 0; k < kMaxFaces; ++k) slot[k] = k;
    active = 0;
  }
  // m positions hold last frame's trajectories, in last frame's face order.
  const int m = active;

  // track_of[i] is the position face i takes and face_of[j] is the face at position j; -1 means
  // none.
  int track_of[kMaxFaces];
  int face_of[kMaxFaces];
  for (int k = 0; k < kMaxFaces; ++k) track_of[k] = face_of[k] = -1;

  // 1. Faces that continue a track: near its newest box and of about its width.
  if (n != 0 && m != 0) {
    for (int i = 0; i < n; ++i) {
      // Matching compares the Manhattan distance d between the two centres with the new face's
      // width w; the first position that passes a test wins.
      const int64_t w = static_cast<int64_t>(faces.pos_x1[i]) - faces.pos_x0[i];
      const int64_t cx = (static_cast<int64_t>(faces.pos_x0[i]) + faces.pos_x1[i]) / 2;
      const int64_t cy = (static_cast<int64_t>(faces.pos_y0[i]) + faces.pos_y1[i]) / 2;
      for (int j = 0; j < m; ++j) {
        const TrackingBBox* last = tracks[slot[j]].get_most_recent();
        if (last == nullptr) continue;
        const int64_t d = Abs(cx - (static_cast<int64_t>(last->x0) + last->x1) / 2) +
                          Abs(cy - (static_cast<int64_t>(last->y0) + last->y1) / 2);
        const int64_t last_w = static_cast<int64_t>(last->x1) - last->x0;
        // 2d < w implies w > 0 before the division.
        const bool near_and_alike = 2 * d < w && Abs(10 * (last_w - w)) / w <= 2;
        // A lone face is also accepted when its centre lies within twice its width of the track's
        // newest box.
        if (near_and_alike || (n == 1 && d < 2 * w)) {
          face_of[j] = i;
          track_of[i] = j;
          break;
        }
      }
    }
  }
  // 2. Other faces take free positions among the previous ones.
  int j = 0;
  for (int i = 0; i < n; ++i) {
    if (track_of[i] >= 0) continue;
    while (j < m && face_of[j] != -1) ++j;
    if (j >= m) break;
    track_of[i] = j;
    face_of[j] = i;
    // The reused trajectory is emptied so the new face does not inherit another face's boxes.
    tracks[slot[j]].reset(capacity);
  }
  // 3. The rest take new positions.
  int p = m;
  for (int i = 0; i < n && p < kMaxFaces; ++i) {
    if (track_of[i] >= 0) continue;
    track_of[i] = p;
    face_of[p] = i;
    tracks[slot[p]].reset(capacity);
    ++p;
  }
  // 4. Face k's trajectory moves to position k.
  for (int k = 0; k < n; ++k) {
    const int jk = track_of[k];
    const int t = face_of[k];
    if (jk < 0) continue;
    std::swap(slot[jk], slot[k]);
    face_of[k] = k;
    track_of[k] = k;
    if (t >= 0) track_of[t] = jk;
    face_of[jk] = t;
  }
  // 5. Append this frame's boxes; 6. forget the trajectories no face continues.
  active = n;
  for (int k = 0; k < n; ++k) {
    tracks[slot[k]].push(TrackingBBox{faces.pos_x0[k], faces.pos_y0[k], faces.pos_x1[k], faces.pos_y1[k]});
  }
  // Positions n and above are emptied, so a trajectory that no face continued this frame starts
  // fresh when it is reused.
  for (int k = n; k < kMaxFaces; ++k) tracks[slot[k]].reset(capacity);
}
