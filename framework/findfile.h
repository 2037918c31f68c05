// Wildcard directory search with the calling convention of the classic
// find-first/find-next interface, on the POSIX directory and pattern functions.
//
//   _finddata_t d;
//   long h = _findfirst("dir/*.xml", &d);
//   if (h != -1) {
//     do { use(d.name); } while (_findnext(h, &d) == 0);
//     _findclose(h);
//   }
//
// Patterns are matched case-sensitively with fnmatch; "*.*" matches every
// name, also names without a dot.  A search belongs to the thread that
// started it.
#ifndef KORVA_FRAMEWORK_FINDFILE_H
#define KORVA_FRAMEWORK_FINDFILE_H

#include <stdint.h>

// Attribute bits of a match.
enum {
  KU_FIND_ATTRIB_HIDDEN = 2,   // the name begins with '.'
  KU_FIND_ATTRIB_SUBDIR = 16,  // the entry is a directory
};

struct _finddata_t {
  // Name of the matching entry without its directory; owned by the search and
  // valid until the next _findnext or _findclose on the same handle.
  char* name;
  // 16 for a directory, else 0 (also when the entry's status cannot be
  // read), plus 2 when the name begins with '.'.
  uint32_t attributes;
  // File size from the entry's status; 0 when it cannot be read.
  int64_t size;
};

// A new search positioned on the first match with data filled, or -1 when the
// directory cannot be opened or nothing matches (nothing is left open then).
long _findfirst(const char* pattern, struct _finddata_t* data);
// 0 and data filled for the next match; -1 when no further entry matches.
int _findnext(long handle, struct _finddata_t* data);
// Ends the search and frees it; the closedir result (0 when no directory
// stream was open).  A caller that stops early still calls it.
int _findclose(long handle);

#endif  // KORVA_FRAMEWORK_FINDFILE_H
