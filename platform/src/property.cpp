// Host property store: process-wide key/value strings, initial values from a file.
#include "qvn_property.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <map>
#include <string>
#include <string_view>

namespace {

// One mutex guards the map for every read and write, so a reader never sees a value half replaced.
struct Store {
  std::mutex lock;
  // Looked up by string_view, so a read allocates nothing (libraries read
  // debug properties every frame).
  std::map<std::string, std::string, std::less<>> values;
};

// A string of only whitespace trims to empty.
std::string trim(const std::string& s) {
  const char* ws = " \t\r\n";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

// Initial values from the key=value file named by CAMERA_PROPERTY_FILE.
void load_file(Store& store) {
  // Read once, on first use of the store; a line longer than 511 characters is split by fgets and
  // each piece is parsed as its own line.
  const char* path = std::getenv("CAMERA_PROPERTY_FILE");
  if (path == nullptr || *path == '\0') return;
  FILE* f = std::fopen(path, "r");
  if (f == nullptr) return;
  char line[512];
  while (std::fgets(line, sizeof(line), f) != nullptr) {
    std::string text = trim(line);
    // '#' marks a comment only as the first non-blank character.
    if (text.empty() || text[0] == '#') continue;
    size_t eq = text.find('=');
    if (eq == std::string::npos) continue;
    std::string key = trim(text.substr(0, eq));
    std::string value = trim(text.substr(eq + 1));
    // An overlong key drops the line, while an overlong value is cut to PROPERTY_VALUE_MAX - 1
    // characters.
    if (key.empty() || key.size() >= PROPERTY_KEY_MAX) continue;
    if (value.size() >= PROPERTY_VALUE_MAX) value.resize(PROPERTY_VALUE_MAX - 1);
    // A key repeated in the file keeps its last value.
    store.values[key] = value;
  }
  std::fclose(f);
}

Store& store() {
  // The lambda runs once even when several threads call first, and the store is never deleted, so
  // reads during other objects' destruction at exit still find it.
  static Store* s = [] {
    auto* created = new Store;  // lives until the process ends
    load_file(*created);
    return created;
  }();
  return *s;
}

// Caller's buffer must hold PROPERTY_VALUE_MAX bytes; returns the copied length, at most
// PROPERTY_VALUE_MAX - 1.
int copy_out(char* value, const char* text) {
  size_t n = std::strlen(text);
  if (n >= PROPERTY_VALUE_MAX) n = PROPERTY_VALUE_MAX - 1;
  std::memcpy(value, text, n);
  value[n] = '\0';
  return static_cast<int>(n);
}

}  // namespace

extern "C" int property_get(const char* key, char* value, const char* default_value) {
  if (value == nullptr) return -1;
  const char* fallback = default_value != nullptr ? default_value : "";
  // A null key gets the default without creating the store or reading the file.
  if (key == nullptr) return copy_out(value, fallback);
  Store& s = store();
  std::lock_guard<std::mutex> guard(s.lock);
  auto it = s.values.find(std::string_view(key));
  // An empty stored value counts as unset, so setting "" is how a property is cleared.
  if (it == s.values.end() || it->second.empty()) return copy_out(value, fallback);
  return copy_out(value, it->second.c_str());
}

extern "C" int property_get_int(const char* key, int default_value) {
  char value[PROPERTY_VALUE_MAX];
  // A missing or empty value gives the default; strtol then reads leading digits, so "3x" gives 3
  // and "abc" gives 0.
  if (property_get(key, value, "") <= 0) return default_value;
  const long v = std::strtol(value, nullptr, 10);
  // strtol already clamps to the long range; this clamps further to int, e.g. "99999999999" gives
  // INT_MAX where long is 64-bit.
  return v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : static_cast<int>(v));
}

extern "C" int property_set(const char* key, const char* value) {
  if (key == nullptr || value == nullptr) return -1;
  size_t klen = std::strlen(key);
  if (klen == 0 || klen >= PROPERTY_KEY_MAX) return -1;
  // Unlike file values, an overlong value here is refused rather than cut.
  if (std::strlen(value) >= PROPERTY_VALUE_MAX) return -1;
  Store& s = store();
  std::lock_guard<std::mutex> guard(s.lock);
  s.values[key] = value;
  return 0;
}
