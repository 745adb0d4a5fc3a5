/*
 * Formats each log call into a single line and, under one process-wide mutex, hands it to the
 * installed sink or writes it to stderr when no sink is set. It also maps device storage paths
 * under an optional root taken from the environment and creates their parent folders. The sink and
 * its context pointer are shared state guarded by the same mutex as printing, so swapping the sink
 * never overlaps a line being delivered. Path mapping refuses any ".." component before it touches
 * the filesystem.
 */
#include "qvn_platform_log.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// Function-local static: it is constructed on first call, so a print made during another file's
// static initialisation still finds the mutex ready.
std::mutex& log_lock() {
  static std::mutex m;
  return m;
}

platform_log_sink_fn g_sink = nullptr;
void* g_sink_ctx = nullptr;

// Walks the '/'-separated components, including an empty one after a trailing slash, and is true
// only when a component is exactly "..", e.g. "/sdcard/..x/file" gives "", "sdcard", "..x", "file"
// and so false.
bool has_parent_ref(const std::string& path) {
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    if (path.compare(pos, end - pos, "..") == 0 && end - pos == 2) return true;
    pos = end + 1;
  }
  return false;
}

// Creates every missing directory above the last '/' of `path`.
bool make_parents(const std::string& path) {
  size_t slash = path.rfind('/');
  // With no slash, or only a leading one, there is no parent folder to create.
  if (slash == std::string::npos || slash == 0) return true;
  std::string dir;
  for (size_t i = 0; i < slash; ++i) {
    dir.push_back(path[i]);
    // i + 1 never passes slash, so the index is in range. For "/a/b/c" (slash at 4) this creates
    // "/a" at i = 1 and "/a/b" at i = 3; EEXIST is accepted so repeated calls succeed.
    if (path[i + 1] == '/' || i + 1 == slash) {
      if (dir.empty() || dir == "/") continue;
      if (mkdir(dir.c_str(), 0770) != 0 && errno != EEXIST) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" void platform_log_print(int priority, const char* tag, const char* format, ...) {
  // vsnprintf truncates longer output to 1023 characters and still terminates it.
  char text[1024];
  text[0] = '\0';
  if (format != nullptr) {
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof(text), format, ap);
    va_end(ap);
  }
  // One line per call: drop trailing newlines the caller put in.
  size_t n = std::strlen(text);
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) text[--n] = '\0';
  const char* t = tag != nullptr ? tag : "";
  // The lock is held across the sink call, so lines from several threads never interleave; the
  // sink must not log itself, since std::mutex is not recursive.
  std::lock_guard<std::mutex> guard(log_lock());
  if (g_sink != nullptr) {
    g_sink(g_sink_ctx, priority, t, text);
    return;
  }
  // The priority is printed as a character, e.g. 'E' and tag "AAA" give "E/AAA: text".
  std::fprintf(stderr, "%c/%s: %s\n", static_cast<char>(priority), t, text);
}

// Passing a null sink sends lines back to stderr.
extern "C" void platform_log_set_sink(platform_log_sink_fn sink, void* ctx) {
  std::lock_guard<std::mutex> guard(log_lock());
  g_sink = sink;
  g_sink_ctx = ctx;
}

// Returns 0 with the terminated path in out, or -1 on null or zero arguments, a ".." component, a
// too-small buffer or a failed mkdir. With root "/tmp/r/" both "/sdcard/a.dat" and "sdcard/a.dat"
// become "/tmp/r/sdcard/a.dat".
extern "C" int platform_storage_path(const char* device_path, char* out, size_t out_size) {
  if (device_path == nullptr || out == nullptr || out_size == 0) return -1;
  std::string path(device_path);
  if (has_parent_ref(path)) return -1;
  const char* root = std::getenv("CAMERA_STORAGE_ROOT");
  std::string mapped;
  if (root != nullptr && *root != '\0') {
    mapped = root;
    while (!mapped.empty() && mapped.back() == '/') mapped.pop_back();
    size_t start = path.find_first_not_of('/');
    mapped += '/';
    if (start != std::string::npos) mapped += path.substr(start);
  } else {
    mapped = path;
  }
  // The size check comes before make_parents, so a refused call creates no folders.
  if (mapped.size() + 1 > out_size) return -1;
  if (!make_parents(mapped)) return -1;
  std::memcpy(out, mapped.c_str(), mapped.size() + 1);
  return 0;
}
