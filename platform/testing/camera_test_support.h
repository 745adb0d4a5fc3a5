// Test helpers: capture log lines, set properties and dump roots for a scope.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include "qvn_platform_log.h"
#include "qvn_property.h"

namespace camtest {

// Deterministic hash noise in 0..1 for an integer lattice point.
inline double Hash01(int x, int y, uint32_t seed) {
  uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^ seed * 83492791u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return (h & 0xFFFFFFu) / 16777216.0;
}

struct LogLine {
  char priority;
  std::string tag;
  std::string text;
};

// Collects every log line written while it lives.
class LogCapture {
 public:
  LogCapture() { platform_log_set_sink(&LogCapture::Sink, this); }
  ~LogCapture() { platform_log_set_sink(nullptr, nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogLine> Lines() const {
    std::lock_guard<std::mutex> g(lock_);
    return lines_;
  }
  // Number of lines whose text contains `needle` (and, when given, whose
  // priority and tag match).
  size_t Count(const std::string& needle, char priority = 0, const char* tag = nullptr) const {
    std::lock_guard<std::mutex> g(lock_);
    size_t n = 0;
    for (const auto& l : lines_) {
      if (priority != 0 && l.priority != priority) continue;
      if (tag != nullptr && l.tag != tag) continue;
      if (l.text.find(needle) != std::string::npos) ++n;
    }
    return n;
  }
  bool Contains(const std::string& needle, char priority = 0, const char* tag = nullptr) const {
    return Count(needle, priority, tag) > 0;
  }
  void Clear() {
    std::lock_guard<std::mutex> g(lock_);
    lines_.clear();
  }

 private:
  static void Sink(void* ctx, int priority, const char* tag, const char* text) {
    auto* self = static_cast<LogCapture*>(ctx);
    std::lock_guard<std::mutex> g(self->lock_);
    self->lines_.push_back({static_cast<char>(priority), tag, text});
  }
  mutable std::mutex lock_;
  std::vector<LogLine> lines_;
};

// Sets a property for the scope and clears it afterwards.
class ScopedProperty {
 public:
  ScopedProperty(const char* key, const char* value) : key_(key) { property_set(key, value); }
  ~ScopedProperty() { property_set(key_.c_str(), ""); }
  ScopedProperty(const ScopedProperty&) = delete;
  ScopedProperty& operator=(const ScopedProperty&) = delete;

 private:
  std::string key_;
};

// Points CAMERA_STORAGE_ROOT at a fresh temporary folder for the scope.
class ScopedStorageRoot {
 public:
  ScopedStorageRoot() {
    char tmpl[] = "/tmp/camera_storage_XXXXXX";
    const char* dir = mkdtemp(tmpl);
    root_ = dir != nullptr ? dir : "/tmp";
    const char* old = std::getenv("CAMERA_STORAGE_ROOT");
    had_old_ = old != nullptr;
    if (had_old_) old_ = old;
    setenv("CAMERA_STORAGE_ROOT", root_.c_str(), 1);
  }
  ~ScopedStorageRoot() {
    if (had_old_) {
      setenv("CAMERA_STORAGE_ROOT", old_.c_str(), 1);
    } else {
      unsetenv("CAMERA_STORAGE_ROOT");
    }
    std::string cmd = "rm -rf '" + root_ + "'";
    if (root_.rfind("/tmp/camera_storage_", 0) == 0) (void)std::system(cmd.c_str());
  }
  ScopedStorageRoot(const ScopedStorageRoot&) = delete;
  ScopedStorageRoot& operator=(const ScopedStorageRoot&) = delete;

  const std::string& Root() const { return root_; }
  // Where a device path lands under this root.
  std::string Map(const std::string& device_path) const {
    size_t start = device_path.find_first_not_of('/');
    return root_ + "/" + (start == std::string::npos ? std::string() : device_path.substr(start));
  }

 private:
  std::string root_;
  std::string old_;
  bool had_old_ = false;
};

// Calls `done` until it holds or a generous deadline (20 s) has passed;
// whether it held. For what settles a moment after the call that causes it,
// such as a joined thread leaving the process's thread list.
template <class Done>
bool Eventually(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Ids of the process's threads, as /proc/self/task lists them. A thread
// stays listed for a moment after pthread_join has returned.
inline std::set<long> ThreadIds() {
  std::set<long> ids;
  DIR* d = opendir("/proc/self/task");
  if (d == nullptr) return ids;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] != '.') ids.insert(std::strtol(e->d_name, nullptr, 10));
  }
  closedir(d);
  return ids;
}

// The process's thread count once it is `want`, or the last count read when
// the deadline of Eventually passes.
inline size_t ThreadCountOnceAt(size_t want) {
  size_t n = 0;
  Eventually([&n, want] {
    n = ThreadIds().size();
    return n == want;
  });
  return n;
}

}  // namespace camtest
