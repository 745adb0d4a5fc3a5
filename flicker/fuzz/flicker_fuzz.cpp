// Flicker detection driven through arbitrary sequences of initialisation,
// configuration, frames and re-initialisation.
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "../tests/flicker_default_para.h"
#include "camera_fuzz_input.h"
#include "flicker_detect.h"

namespace {

// Column data of one frame pair in the sizes the call claims (a little past
// the library's limits, so the refusals are reached too).
void Frame(camfuzz::Input& in, bool sony) {
  const int32_t windows = static_cast<int32_t>(in.Below(FLICKER_MAX_WINDOWS + 3));
  const int32_t channels = static_cast<int32_t>(in.Below(6));
  const int32_t length = static_cast<int32_t>(in.Below(FLICKER_MAX_WINDOW_LENGTH + 64));
  const int32_t dataScale = in.Take<int32_t>();
  const size_t n = static_cast<size_t>(windows) * static_cast<size_t>(channels) * static_cast<size_t>(length);
  std::vector<int32_t> prev(n + 1), cur(n + 1);
  // A short pattern from the input, repeated, plus a fuzzed ratio between frames.
  int32_t pattern[16];
  in.Fill(&pattern);
  const int32_t ratio = in.Take<int8_t>();
  for (size_t i = 0; i < n; ++i) {
    prev[i] = pattern[i % 16];
    cur[i] = static_cast<int32_t>(static_cast<int64_t>(pattern[(i + 3) % 16]) * (128 + ratio) / 128);
  }
  flkSensorInfo sensor{in.Take<int32_t>(), in.Take<int32_t>()};
  int32_t out = 0;
  if (sony) {
    detectFlicker_SW_SONY(prev.data(), cur.data(), windows, channels, dataScale, length, 0, sensor, {}, {}, &out);
  } else {
    detectFlicker_SW(prev.data(), cur.data(), windows, channels, 0, length, 0, sensor, {}, {}, &out);
  }
}

// The configuration every input starts from, so that an input replays alone.
void StartState() {
  FLICKER_EXT_PARA para = FlickerDefaultPara();
  flicker_uninit();
  flicker_setExtPara(&para);
  set_flicker_state(EV_TABLE_50HZ);
  reset_flicker_queue();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  camfuzz::MuteLog();
  StartState();
  camfuzz::Input in(data, size);
  for (int step = 0; step < 12 && in.Left() > 0; ++step) {
    switch (in.Below(8)) {
      case 0:
      case 1: {
        const int32_t lineLength = in.Take<int32_t>();
        const int32_t columnLen = in.Take<int32_t>();
        const int32_t winW = in.Take<int32_t>();
        const double pixelClock = in.Take<double>();
        if (in.Take<uint8_t>() & 1) {
          flicker_init_SONY(lineLength, columnLen, winW, pixelClock);
        } else {
          flicker_init(lineLength, columnLen, winW, pixelClock);
        }
        break;
      }
      case 2: {
        FLICKER_EXT_PARA para;
        in.Fill(&para);
        if (in.Take<uint8_t>() & 1) {
          flicker_setExtPara(&para);
        } else {
          flicker_setExtPara_seq(&para);
        }
        break;
      }
      case 3:
        set_flicker_state(static_cast<EV_TABLE>(in.Take<int32_t>()));
        reset_flicker_queue();
        break;
      case 4:
        Frame(in, false);
        break;
      case 5:
        Frame(in, true);
        break;
      case 6: {
        int32_t powers[16];
        in.Fill(&powers);
        const uint32_t count = in.Below(17);
        test_next_frame(powers, count, in.Take<int32_t>(), in.Take<uint32_t>());
        get_slrt_score(in.Take<uint32_t>());
        break;
      }
      default:
        flicker_uninit();
        break;
    }
  }
  flicker_uninit();
  return 0;
}
