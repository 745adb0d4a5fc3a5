/*
 * Drives the property store through its C API: defaults, empty values read as unset, integer
 * parsing and clamping, key and value length limits, null arguments, and concurrent set and get.
 * The store is process-wide and keeps values between tests, so each test uses its own keys and
 * clears them with "" where later tests could see them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "camera_test_support.h"
#include "qvn_property.h"

namespace {

TEST(Property, UnsetGivesDefaultAndStoredValueWins) {
  char buf[PROPERTY_VALUE_MAX];
  // The return value is the copied length, 1 for "7".
  EXPECT_EQ(property_get("test.prop.unset", buf, "7"), 1);
  EXPECT_STREQ(buf, "7");
  ASSERT_EQ(property_set("test.prop.a", "123"), 0);
  EXPECT_EQ(property_get("test.prop.a", buf, "7"), 3);
  EXPECT_STREQ(buf, "123");
  // An empty value reads as unset again.
  ASSERT_EQ(property_set("test.prop.a", ""), 0);
  EXPECT_EQ(property_get("test.prop.a", buf, "x"), 1);
  EXPECT_STREQ(buf, "x");
}

TEST(Property, IntegerValues) {
  struct Case {
    const char* stored;  // nullptr: unset
    int want;
  };
  // "abc" gives 0 and not the default, because a non-empty value is present; the eleven-digit
  // values clamp to the int limits.
  const Case cases[] = {{nullptr, -5}, {"", -5}, {"42", 42}, {"-17", -17}, {"3x", 3},
                        {"abc", 0}, {"99999999999", INT_MAX}, {"-99999999999", INT_MIN}};
  for (const Case& c : cases) {
    ASSERT_EQ(property_set("test.prop.int", c.stored != nullptr ? c.stored : ""), 0);
    EXPECT_EQ(property_get_int("test.prop.int", -5), c.want) << (c.stored != nullptr ? c.stored : "unset");
  }
  EXPECT_EQ(property_get_int(nullptr, 9), 9);
}

TEST(Property, LongDefaultIsCutAt92BytesWithTerminator) {
  char buf[PROPERTY_VALUE_MAX + 16];
  // Filling with 'Z' exposes any byte written past the terminator.
  std::memset(buf, 'Z', sizeof(buf));
  std::string longtext(200, 'a');
  EXPECT_EQ(property_get("test.prop.none", buf, longtext.c_str()), PROPERTY_VALUE_MAX - 1);
  EXPECT_EQ(std::strlen(buf), size_t(PROPERTY_VALUE_MAX - 1));
  // The terminator sits at PROPERTY_VALUE_MAX - 1, so the next index must keep its 'Z'.
  EXPECT_EQ(buf[PROPERTY_VALUE_MAX], 'Z');  // nothing written past 92 bytes
}

TEST(Property, OverlongKeyOrValueIsRefused) {
  // A length equal to the maximum is refused, since the terminator also needs room.
  std::string longkey(PROPERTY_KEY_MAX, 'k');
  std::string longvalue(PROPERTY_VALUE_MAX, 'v');
  EXPECT_LT(property_set(longkey.c_str(), "1"), 0);
  EXPECT_LT(property_set("test.prop.b", longvalue.c_str()), 0);
  std::string fits(PROPERTY_VALUE_MAX - 1, 'v');
  EXPECT_EQ(property_set("test.prop.b", fits.c_str()), 0);
  char buf[PROPERTY_VALUE_MAX];
  EXPECT_EQ(property_get("test.prop.b", buf, ""), PROPERTY_VALUE_MAX - 1);
  property_set("test.prop.b", "");
}

TEST(Property, NullArgumentsDoNotCrash) {
  char buf[PROPERTY_VALUE_MAX];
  EXPECT_EQ(property_get(nullptr, buf, "5"), 1);
  EXPECT_STREQ(buf, "5");
  EXPECT_EQ(property_get("test.prop.c", nullptr, "5"), -1);
  // A null default acts as "", so 0 characters are copied.
  EXPECT_EQ(property_get("test.prop.c", buf, nullptr), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_LT(property_set(nullptr, "1"), 0);
  EXPECT_LT(property_set("test.prop.c", nullptr), 0);
}

TEST(Property, ConcurrentSetAndGetSeeWholeValues) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 2000;
  std::vector<std::thread> threads;
  std::atomic<int> torn{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &torn] {
      char key[32];
      // Threads with the same t % 2 share a key and also write the same value, so each read is
      // checked only for being one whole value.
      std::snprintf(key, sizeof(key), "test.prop.thread%d", t % 2);
      for (int i = 0; i < kRounds; ++i) {
        property_set(key, (t & 1) ? "1111111111" : "2222222222");
        char buf[PROPERTY_VALUE_MAX];
        property_get(key, buf, "");
        std::string v(buf);
        if (v != "1111111111" && v != "2222222222") ++torn;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
