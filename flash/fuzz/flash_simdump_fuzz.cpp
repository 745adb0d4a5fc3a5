// Feeds arbitrary and mutated simulation dumps to the dump reader, then
// renders, replays and rewrites what it accepted.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <vector>

#include "camera_fuzz_input.h"
#include "flash_fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  camfuzz::MuteLog();
  static const std::vector<uint8_t> kRecorded = flashfuzz::RecordedDump();
  static FILE* devNull = fopen("/dev/null", "w");
  if (size < 1) return 0;
  // First byte: even takes the bytes as a dump; odd patches the recorded
  // dump (cut to the length in bytes 1..2 when bit 1 is set) with
  // (offset high, offset low, xor) triples, so the reader gets past the
  // header and the profile.
  std::vector<uint8_t> dump;
  if ((data[0] & 1) == 0) {
    dump.assign(data + 1, data + size);
  } else {
    dump = kRecorded;
    size_t pos = 1;
    if ((data[0] & 2) != 0 && size >= 3) {
      const size_t cut = (static_cast<size_t>(data[1]) << 8 | data[2]) % (dump.size() + 1);
      dump.resize(cut);
      pos = 3;
    }
    for (; pos + 3 <= size && !dump.empty(); pos += 3) {
      const size_t at = (static_cast<size_t>(data[pos]) << 8 | data[pos + 1]) % dump.size();
      dump[at] ^= data[pos + 2];
    }
  }
  const int device = (data[0] & 4) != 0 ? 2 : 0;
  auto obj = std::make_unique<NS3A::FlashAlgM>(device);
  NS3A::FlashBinHeader header;
  memset(&header, 0, sizeof(header));
  if (obj->ReadSimDataFromMem(dump.data(), dump.size(), &header) != 0) return 0;
  if (devNull != nullptr) obj->WriteSimText(devNull, header);
  obj->ReplaySim(nullptr, 0, 0, nullptr);
  FLASH_DEBUG_INFO_T dbg;
  obj->getDbgData(&dbg);
  // Whatever the object holds now must write a dump that reads back.
  const std::vector<uint8_t> again = flashfuzz::DumpOf(obj.get());
  auto check = std::make_unique<NS3A::FlashAlgM>(0);
  if (check->ReadSimDataFromMem(again.data(), again.size(), nullptr) != 0) __builtin_trap();
  return 0;
}
