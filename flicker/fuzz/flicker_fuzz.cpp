// Flicker detection driven from the default configuration with
// fuzzer-chosen words changed to any value, through fuzzer-chosen lamps and
// frame counts long enough for the decision to settle, then through
// arbitrary sequences of initialisation, configuration, frames and
// re-initialisation.
#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "../tests/flicker_default_para.h"
#include "camera_fuzz_input.h"
#include "flicker_detect.h"

namespace {

constexpr int kParaWords = static_cast<int>(sizeof(FLICKER_EXT_PARA) / sizeof(int32_t));

// Column data of a lamp (ripple of `hz` Hz and relative depth `depth`,
// phase advancing by 2 pi / period per frame) over a scene with steps every
// 90 rows, interleaved in three channels.
void LampFrame(std::vector<int32_t>* out, int rows, double rowTime, double hz, double depth, int period,
               int frame, double level, bool tenBit) {
  out->resize(static_cast<size_t>(rows) * 3);
  const double phase = 2.0 * M_PI * (frame % period) / period;
  static const double kGains[3] = {1.0, 0.8, 0.6};
  for (int r = 0; r < rows; ++r) {
    const double content = ((r / 90) % 2 == 0 ? 1.0 : 0.55) * (1.0 + 0.15 * std::sin(r * 0.004));
    const double lamp = 1.0 + depth * std::cos(2.0 * M_PI * hz * r * rowTime + phase);
    for (int c = 0; c < 3; ++c) {
      double v = level * kGains[c] * content * lamp;
      if (tenBit) v = std::min(1023.0, v);
      (*out)[static_cast<size_t>(r) * 3 + c] = static_cast<int32_t>(std::lround(v));
    }
  }
}

// The default configuration with some words changed, a valid geometry, and
// lamps of chosen frequencies for chosen frame counts; a still lamp seen past
// the kept scores must give one answer.
void ValidConfigurationRun(camfuzz::Input& in) {
  FLICKER_EXT_PARA para = FlickerDefaultPara();
  int32_t words[kParaWords];
  memcpy(words, &para, sizeof(words));
  const uint32_t edits = in.Below(9);
  for (uint32_t k = 0; k < edits; ++k) {
    const uint32_t at = in.Below(kParaWords);
    words[at] = in.I32();
  }
  memcpy(&para, words, sizeof(words));
  flicker_setExtPara(&para);
  const bool sony = in.U8() & 1;
  // Generic: 1..3 windows of 64..600 rows at 40 us; 10-bit: 1..3 windows of
  // 32..128 rows at 78 us.
  const int32_t windows = static_cast<int32_t>(1 + in.Below(3));
  const int32_t length =
      sony ? static_cast<int32_t>(32 + in.Below(97)) : static_cast<int32_t>(64 + in.Below(537));
  const int rows = windows * length;
  const double rowTime = sony ? 78e-6 : 40e-6;
  if (sony) {
    flicker_init_SONY(3900, 2 * rows, 1, 100e6);
  } else {
    flicker_init(4000, rows, 640, 100e6);
  }
  set_flicker_state(in.U8() & 1 ? EV_TABLE_60HZ : EV_TABLE_50HZ);
  reset_flicker_queue();
  static const double kHz[4] = {0, 100, 120, 0};
  std::vector<int32_t> prev, cur;
  const uint32_t lamps = 1 + in.Below(3);
  int frame = 1;
  double lastHz = 0;
  for (uint32_t l = 0; l < lamps; ++l) {
    const uint8_t pick = in.U8();
    const double hz = (pick & 4) ? 50.0 + in.Below(151) : kHz[pick & 3];
    const double depth = hz > 0 ? (sony ? 0.012 : 0.12) * (1 + in.Below(4)) : 0.0;
    const int period = 2 + static_cast<int>(in.Below(4));
    // The last lamp may hold still for longer than the kept scores: the
    // same frame pair again and again.
    const bool still = l + 1 == lamps && (in.U8() & 1);
    const int frames = still ? FLICKER_MAX_PAST_FRAMES + 12 : 1 + static_cast<int>(in.Below(40));
    const double level = sony ? 800.0 : 9000.0;
    std::vector<int32_t> codes;
    for (int f = 0; f < frames; ++f, ++frame) {
      if (!still || f <= 1) {
        LampFrame(&prev, rows, rowTime, f == 0 ? lastHz : hz, depth, period, frame - 1, level, sony);
        LampFrame(&cur, rows, rowTime, hz, depth, period, frame, level, sony);
      }
      const int32_t code =
          sony ? detectFlicker_SW_SONY(prev.data(), cur.data(), windows, 3, 2, length, 0, {}, {}, {}, nullptr)
               : detectFlicker_SW(prev.data(), cur.data(), windows, 3, 0, length, 0, {}, {}, {}, nullptr);
      if (code != FLICKER_CODE_50HZ && code != FLICKER_CODE_60HZ) __builtin_trap();
      codes.push_back(code);
    }
    lastHz = hz;
    // The same evidence every frame: once the ring holds only its scores,
    // one answer.
    if (still) {
      for (int f = frames - 10; f < frames; ++f) {
        if (codes[static_cast<size_t>(f)] != codes.back()) __builtin_trap();
      }
    }
  }
}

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
  ValidConfigurationRun(in);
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
