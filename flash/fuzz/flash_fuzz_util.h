// A recorded flash sequence for the flash fuzz targets to mutate.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "flash_alg_m.h"
#include "tests/flash_test_records.h"

namespace flashfuzz {

// Bytes a flash object writes as its simulation dump.
inline std::vector<uint8_t> DumpOf(NS3A::FlashAlgM* obj) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* fp = open_memstream(&buf, &len);
  if (fp == nullptr) return {};
  obj->WriteSimDataTo(fp);
  fclose(fp);
  std::vector<uint8_t> bytes(buf, buf + len);
  free(buf);
  return bytes;
}

// A flash sequence of a 12 x 16 scene (a near foreground lit by the flash
// in front of a far background) recorded as a dump.
inline std::vector<uint8_t> RecordedDump() {
  using NS3A::FlashAlgM;
  constexpr int kRows = 12, kCols = 16;
  static flashtest::Profile profile(true);
  FlashAlgM obj(0);
  obj.setDefaultPreferences();
  obj.preferences[NS3A::kPrefCfgFlashPolicy] = 0;
  obj.setFlashProfile(&profile.rec);
  obj.setStrobeMaxDutyStep(7, 0, flashtest::kDuties - 1, 0, 0, 0);
  FlashAlgPLineNode nodes[2] = {{100, 100}, {100, 10000000}};
  obj.setPreflashPLine(2, nodes);
  obj.setCapturePLine(2, nodes);
  obj.ResetIntermediate();
  short w[kRows * kCols];
  for (int i = 0; i < kRows * kCols; ++i) w[i] = static_cast<short>(1 + i % 3);
  obj.setWTable256(kRows, kCols, w);
  FlashAlgExpPara ambient = {30000, 100, 0, -1, -1}, next{};
  obj.CalFirstEquAEPara(&ambient, &next);
  int more = 1;
  for (int f = 0; f < 12 && more == 1; ++f) {
    int16_t data[kRows * kCols];
    for (int i = 0; i < kRows * kCols; ++i) {
      const int r = i / kCols, c = i % kCols;
      const bool fg = r >= 4 && r <= 7 && c >= 5 && c <= 10;
      const double level = static_cast<double>(next.exp) * next.iso;
      const double flash = next.isFlash ? (fg ? 200.0 : 12.0 + i % 5) : 0.0;
      const double y = level * (20.0 + flash) / 3e6;
      data[i] = static_cast<int16_t>(y > 1023 ? 1023 : y);
    }
    FlashAlgStaData sta = {kRows, kCols, 0, 0, data, 1.0, 10};
    FlashAlgExpPara e = next;
    obj.AddStaData10(&sta, &e, &more, &next, false);
  }
  FlashAlgFacePos& face = obj.m_simFacePos[0];
  face.faceFlashST = 1;
  face.faceCNT = 1;
  face.face[0] = {5, 4, 10, 7, 100, 0, 0, 0, 0};
  FlashAlgExpPara out{};
  obj.Estimate(&out, nullptr, nullptr);
  return DumpOf(&obj);
}

}  // namespace flashfuzz
