/*
 * Implements the find-first/find-next calls on opendir, readdir, fnmatch and stat. _findfirst
 * splits the pattern at its last '/' into a directory and a name pattern, stores both in a heap
 * record whose address is the handle, opens the directory and calls _findnext for the first match.
 * _findnext reads entries until one matches and fills data from a stat of "directory/name".
 * _findclose closes the stream and frees the record and its strings, so the handle is dead
 * afterwards.
 */
#include "framework/findfile.h"

#include <dirent.h>
#include <fnmatch.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

namespace {

// The search record behind a handle.
struct FindRecord {
  char* pattern;      // name pattern (own copy)
  char* lastName;     // name of the last match (own copy)
  char* directory;    // directory path (own copy)
  int directoryLength;
  DIR* stream;
};

// Handles are record addresses. -1 (the failure value) and 0 yield no record, so the other calls
// return -1.
FindRecord* recordOf(long handle) {
  if (handle == -1 || handle == 0) return nullptr;
  return reinterpret_cast<FindRecord*>(handle);
}

char* copyText(const char* text, size_t length) {
  char* copy = static_cast<char*>(malloc(length + 1));
  if (copy == nullptr) return nullptr;
  memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

}  // namespace

long _findfirst(const char* pattern, struct _finddata_t* data) {
  if (pattern == nullptr || data == nullptr) return -1;
  FindRecord* record = static_cast<FindRecord*>(calloc(1, sizeof(FindRecord)));
  if (record == nullptr) return -1;
  long handle = reinterpret_cast<long>(record);

  const char* slash = strrchr(pattern, '/');
  const char* namePattern = pattern;
  if (slash) {
    record->directoryLength = static_cast<int>(slash - pattern);
    record->directory = copyText(pattern, static_cast<size_t>(slash - pattern));
    namePattern = slash + 1;
  } else {
    record->directoryLength = 1;
    record->directory = copyText(".", 1);
  }
  // "*.*" means every entry, names without a dot included.
  if (strcmp(namePattern, "*.*") == 0) namePattern = "*";
  record->pattern = copyText(namePattern, strlen(namePattern));
  if (record->directory == nullptr || record->pattern == nullptr) {
    // _findclose frees whatever was copied so far; free ignores the parts still null.
    _findclose(handle);
    return -1;
  }

  record->stream = opendir(record->directory);
  if (record->stream == nullptr) {
    _findclose(handle);
    return -1;
  }
  if (_findnext(handle, data) != 0) {
    _findclose(handle);
    return -1;
  }
  return handle;
}

int _findnext(long handle, struct _finddata_t* data) {
  FindRecord* record = recordOf(handle);
  if (record == nullptr || record->stream == nullptr || data == nullptr) return -1;

  for (;;) {
    struct dirent* entry = readdir(record->stream);
    if (entry == nullptr) return -1;
    if (fnmatch(record->pattern, entry->d_name, 0) != 0) continue;

    char* name = copyText(entry->d_name, strlen(entry->d_name));
    if (name == nullptr) return -1;
    // The name handed out belongs to the record, so the previous one is freed only once the new
    // copy exists.
    free(record->lastName);
    record->lastName = name;
    data->name = name;
    data->attributes = 0;
    data->size = 0;

    // The first snprintf only measures the length, so the buffer fits any name.
    int needed = snprintf(nullptr, 0, "%s/%s", record->directory, name);
    if (needed >= 0) {
      char* path = static_cast<char*>(malloc(static_cast<size_t>(needed) + 1));
      if (path) {
        snprintf(path, static_cast<size_t>(needed) + 1, "%s/%s", record->directory, name);
        struct stat st;
        if (stat(path, &st) == 0) {
          data->size = static_cast<int64_t>(st.st_size);
          data->attributes = S_ISDIR(st.st_mode) ? KU_FIND_ATTRIB_SUBDIR : 0;
        }
        free(path);
      }
    }
    if (name[0] == '.') data->attributes += KU_FIND_ATTRIB_HIDDEN;
    return 0;
  }
}

int _findclose(long handle) {
  FindRecord* record = recordOf(handle);
  if (record == nullptr) return -1;
  int result = 0;
  if (record->stream) result = closedir(record->stream);
  free(record->pattern);
  free(record->directory);
  free(record->lastName);
  free(record);
  return result;
}
