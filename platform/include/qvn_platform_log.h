// Log sink and dump-path mapping of the host platform layer.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Priorities as character codes.
enum {
  PLATFORM_LOG_DEBUG = 'D',
  PLATFORM_LOG_INFO = 'I',
  PLATFORM_LOG_WARN = 'W',
  PLATFORM_LOG_ERROR = 'E',
};

// Writes one line "<priority>/<tag>: <text>" to standard error (or to the
// installed sink).  Safe from several threads; lines never interleave.
void platform_log_print(int priority, const char* tag, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Receives each formatted line instead of standard error.  `text` has no
// trailing newline.  Calls are serialised by the layer.
typedef void (*platform_log_sink_fn)(void* ctx, int priority, const char* tag, const char* text);

// Installs `sink` (null restores standard error).
void platform_log_set_sink(platform_log_sink_fn sink, void* ctx);

// Maps a device dump path ("/sdcard/...", "/storage/...") onto the storage
// root named by CAMERA_STORAGE_ROOT (unset or empty: the path as it stands),
// writes the result into `out` and creates its missing parent directories
// (mode 0770).  Returns 0, or -1 for a null argument, a path with a ".."
// component, a result that does not fit `out_size`, or a directory that
// cannot be created.
int platform_storage_path(const char* device_path, char* out, size_t out_size);

#ifdef __cplusplus
}
#endif
