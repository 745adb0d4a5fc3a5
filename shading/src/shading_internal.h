// Helpers shared by the shading library's own sources.
#pragma once

#include <cstdio>

// Opens a dump file for writing at the storage path of `path` (".." refused);
// null when the path is refused or the file cannot be opened.
FILE* shading_open_dump(const char* path);

// Writes n values, one "%d" line each; false when the file cannot be opened.
bool shading_write_ints(const int* v, int n, const char* path);
