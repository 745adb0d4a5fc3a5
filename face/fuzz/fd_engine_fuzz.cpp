// Arbitrary engine settings, frame records, caller-written candidate tables
// and previous faces through both detection phases.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "camera_fuzz_input.h"
#include "engine/fd_core.h"
#include "fd_fuzz_input.h"

using fdfuzz::Coord;

// Each input runs one frame through the engine in call order: set info, read the environment back,
// set per-frame info, run phase 1, then overwrite the candidate table and previous faces as a
// caller would and run phase 2.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  camfuzz::MuteLog();
  // The kernels' diagnostic lines go to standard output.
  static const bool muted = std::freopen("/dev/null", "w", stdout) != nullptr;
  (void)muted;
  // Both instances are fetched once for the process; each input then picks one by the low bit of
  // its first byte.
  static FdCore* software = FdCore::getInstance(kFdDrvSoftware);
  static FdCore* hardware = FdCore::getInstance(kFdDrvHardware);
  camfuzz::Input in(data, size);
  FdCore* core = (in.U8() & 1) != 0 ? hardware : software;

  // Configuration: up to three small levels.
  uint32_t widths[3], heights[3];
  // One to three levels, matching the three-entry arrays; widths are 0..71 and heights 0..55, so
  // zero-sized levels occur.
  const uint32_t levels = 1 + in.U8() % 3;
  for (uint32_t l = 0; l < levels; ++l) {
    widths[l] = in.U8() % 72;
    heights[l] = in.U8() % 56;
  }
  FD_CORE_PARAM p{};
  p.fd_width = in.U16();
  p.fd_height = in.U16();
  const uint8_t modes[3] = {13, 1, 0};
  p.integral_mode = modes[in.U8() % 3];
  p.internal_pyramid = in.U8() & 1;
  p.run_integral = in.U8() & 1;
  p.scale_widths = widths;
  p.scale_heights = heights;
  p.scale_num = levels;
  p.merge_tuning[4] = in.U8();
  p.priority_mode = in.U8() & 1;
  p.FDThreadNum = 1;
  p.FDThreshold = in.U16();
  p.DisLimit = in.U8() % 24;
  p.DecreaseStep = in.U16() % 1100;
  p.ModelVersion = (in.U8() & 1) != 0 ? 117 : 0;
  p.fd_model = in.U8() % 3;
  p.fd_version = in.U8();
  FD_SET_INFO_STRUCT info{&p, 0, in.U8()};
  core->FdCoreSetInfo(&info);
  // Read back after FdCoreSetInfo, so WorkingBufSize and the level sizes describe the
  // configuration the engine kept.
  FD_GET_ENV_INFO_STRUCT env{};
  core->FdCoreGetInfo(&env);

  // Working buffer and caller-supplied levels (two bytes per pixel).  Like a
  // camera service's buffers they outlive the frame, large enough for the
  // default 320 x 240 pyramid a rejected scale list keeps.
  constexpr size_t kWorkWords = (2u << 20) / 4;
  // 2 x 320 x 240 = 153,600 bytes per level; the working buffer is 2 MiB held as 32-bit words.
  constexpr size_t kLevelBytes = 2u * 320 * 240;
  static std::vector<uint32_t> work(kWorkWords);
  static std::vector<std::vector<uint8_t>> level_images(FD_PYRAMID_LEVELS, std::vector<uint8_t>(kLevelBytes));
  // A configuration that asks for more than the 2 MiB held is dropped before anything is written
  // into the buffer.
  if (env.WorkingBufSize > kWorkWords * 4) return 0;
  auto* bytes = reinterpret_cast<uint8_t*>(work.data());
  // Two bytes per pixel of level 0; a 71 x 55 level fills 7,810 bytes.
  for (size_t i = 0; i < 2u * env.level_width[0] * env.level_height[0]; ++i) bytes[i] = in.U8();
  FD_SET_PROC_INFO_STRUCT proc{};
  for (int l = 0; l < FD_PYRAMID_LEVELS; ++l) proc.level_image[l] = level_images[l].data();
  proc.operation = in.U8() % 3;
  proc.image = bytes;
  const uint8_t size_kind = in.U8() % 4;
  // Kinds 2 and 3 both pass the full working size, so that case comes up half the time.
  proc.image_size = size_kind == 0 ? 0 : (size_kind == 1 ? in.U16() : env.WorkingBufSize);
  // Start and end are drawn independently, so the end can lie below the start.
  proc.level_start = in.U8() % 18;
  proc.level_end = in.U8() % 18;
  proc.roi_top = in.U8();
  proc.roi_bottom = in.U16();
  proc.roi_left = in.U8();
  proc.roi_right = in.U16();
  for (int l = 0; l < FD_PYRAMID_LEVELS; ++l) {
    proc.level_step[l] = in.U8() % 5;
    proc.level_offset[l] = in.U8() % 9;
  }
  proc.pose = in.U8() % 15;
  // The track count (0..19) is drawn apart from the track entries, which are filled for every
  // result slot.
  proc.face_track_num = in.U8() % 20;
  for (int i = 0; i < FD_MAX_RESULT_FACES; ++i) {
    proc.track_x1[i] = Coord(in);
    proc.track_y1[i] = Coord(in);
    proc.track_x2[i] = Coord(in);
    proc.track_y2[i] = Coord(in);
    proc.track_level[i] = in.U8();
    proc.track_pose[i] = in.U8();
    proc.face_track_type[i] = in.U8() % 4;
  }
  core->FdCoreSetProcInfo(&proc);
  uint32_t skip = in.U8() & 1;
  core->FdCoreMain(&skip, nullptr);

  // Candidates written by the caller.
  fd_cal_struct* cal = core->FdCoreGetCalData();
  // Only the first 0..47 entries are overwritten; the rest keep what FdCoreMain left in the table.
  const int count = in.U8() % 48;
  for (int i = 0; i < count; ++i) {
    cal->valid[i] = (in.U8() % 8) != 0 ? 1 : 0;
    cal->x1[i] = Coord(in);
    cal->y1[i] = Coord(in);
    cal->x2[i] = Coord(in);
    cal->y2[i] = Coord(in);
    // The value is either a full 32-bit one or an unsigned 16-bit one.
    cal->cv[i] = (in.U8() & 1) != 0 ? in.I32() : in.U16();
    cal->featureidx[i] = in.U8();
    cal->rip[i] = in.U8();
    cal->rop[i] = in.U8();
    cal->model_idx[i] = in.U8() & 1;
    cal->track_type[i] = in.U8() % 4;
    cal->keep_orig[i] = in.U8() & 1;
  }
  cal->extra_num = in.U8();
  cal->relocated_num = in.U8();
  // Each of the 14 rows gets one value at a face index drawn from the input.
  for (int m = 0; m < 14; ++m) cal->face_stat[m][in.U8() % FD_MAX_RESULT_FACES] = in.I32();

  static FD_RESULT_STRUCT result;
  // Cleared on every input so faces past face_num are zero, whatever the previous input stored.
  std::memset(&result, 0, sizeof(result));
  result.face_num = in.U8() % 20;
  for (int i = 0; i < result.face_num; ++i) {
    // Coordinates from the full 32-bit range are truncated to 16 bits here.
    result.x1[i] = static_cast<int16_t>(Coord(in));
    result.y1[i] = static_cast<int16_t>(Coord(in));
    result.x2[i] = static_cast<int16_t>(Coord(in));
    result.y2[i] = static_cast<int16_t>(Coord(in));
    result.cv[i] = static_cast<int16_t>(in.U16());
  }
  core->FdCoreMainPhase2(nullptr, &result);
  return 0;
}
