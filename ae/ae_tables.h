// Built-in tables of the exposure library.
#pragma once

#include <stdint.h>

namespace NS3A {
namespace aetbl {
// 1024 entries round(1000 * log2(i)), entry 0 = 0.
const uint32_t* lumLog2x1000();
}  // namespace aetbl
}  // namespace NS3A
