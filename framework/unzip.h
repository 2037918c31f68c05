// ZIP reader facade: entries of an archive held in memory, in a named file or
// in an open FILE stream, over an opaque handle.  The archive structure is
// read with minizip and entries are inflated with zlib; this layer adds handle
// management, its own result codes and texts, entry records with cleaned
// names, and the byte stream that feeds minizip.
//
// Every function stores its result in lasterrorU (process-wide, like errno
// without threads: a handle and the code belong to one thread).  Nothing throws.
#ifndef KUFRAMEWORK_UNZIP_H
#define KUFRAMEWORK_UNZIP_H

#include <cstdio>
#include <ctime>

typedef unsigned int ZRESULT;

const ZRESULT ZIPRES_OK = 0x00000000;
const ZRESULT ZIPRES_DUPLICATE_HANDLE = 0x00000100;
const ZRESULT ZIPRES_OPEN_FILE = 0x00000200;
const ZRESULT ZIPRES_ALLOC = 0x00000300;
const ZRESULT ZIPRES_WRITE_FILE = 0x00000400;
const ZRESULT ZIPRES_NOT_FOUND = 0x00000500;
const ZRESULT ZIPRES_MORE_DATA = 0x00000600;
const ZRESULT ZIPRES_CORRUPT = 0x00000700;
const ZRESULT ZIPRES_READ_FILE = 0x00000800;
const ZRESULT ZIPRES_PASSWORD = 0x00001000;
const ZRESULT ZIPRES_BAD_ARGS = 0x00010000;
const ZRESULT ZIPRES_NOT_MEMORY = 0x00020000;
const ZRESULT ZIPRES_MEMORY_SIZE = 0x00030000;
const ZRESULT ZIPRES_PREVIOUS_ERROR = 0x00040000;
const ZRESULT ZIPRES_ALREADY_ENDED = 0x00050000;
const ZRESULT ZIPRES_SIZE_WRONG = 0x00060000;
const ZRESULT ZIPRES_PARTIALLY_UNZIPPED = 0x00070000;
const ZRESULT ZIPRES_MIXED_MODE = 0x00080000;
const ZRESULT ZIPRES_NOT_INITIALISED = 0x01000000;
const ZRESULT ZIPRES_UNSEEKABLE = 0x02000000;
const ZRESULT ZIPRES_CHANGE_NOT_ALLOWED = 0x04000000;
const ZRESULT ZIPRES_INFLATE_ERROR = 0x05000000;

// Largest uncompressed entry the reader accepts.  Declared sizes come from the
// archive (a camera or a file) and callers allocate that much: anything above
// is refused as corrupt.
const unsigned long long ZIP_MAX_ENTRY_SIZE = 64ULL * 1024 * 1024;

// Handle kind of a reader.
const unsigned int ZIP_KIND_UNZIP = 1;

class TUnzip;

struct TZipHandleData {
  unsigned int kind;  // ZIP_KIND_UNZIP
  TUnzip* unzip;
};
typedef TZipHandleData* HZIP;

struct ZIPENTRY {
  int index;                  // entry index; for index -1 the number of entries
  char name[1024];            // cleaned name: relative, no ".." step, terminated
  unsigned int attributes;    // file mode; 0x4000 for a directory; 0x80 cleared when read-only
  time_t accessTime;
  time_t createTime;
  time_t modifyTime;
  long long compressedSize;
  long long uncompressedSize;
};

extern ZRESULT lasterrorU;

HZIP OpenZip(void* buffer, unsigned int size, const char* password);
HZIP OpenZip(const char* fileName, const char* password);
HZIP OpenZipHandle(FILE* file, const char* password);
ZRESULT GetZipItem(HZIP hz, int index, ZIPENTRY* entry);
ZRESULT FindZipItem(HZIP hz, const char* name, bool ignoreCase, int* index, ZIPENTRY* entry);
ZRESULT UnzipItem(HZIP hz, int index, void* buffer, unsigned int size);
ZRESULT UnzipItem(HZIP hz, int index, const char* fileName);
ZRESULT UnzipItemHandle(HZIP hz, int index, FILE* file);
ZRESULT SetUnzipBaseDir(HZIP hz, const char* dir);
ZRESULT CloseZipU(HZIP hz);
bool IsZipHandleU(HZIP hz);
// code 1 means the code in lasterrorU.  Copies the text cut to size - 1
// characters and terminated; returns the full text length.
unsigned int FormatZipMessageU(ZRESULT code, char* buffer, unsigned int size);

// Small helpers of the reader.
long GetFilePosU(FILE* file);
bool FileExists(const char* path);
void EnsureDirectory(const char* base, const char* dir);
time_t dosdatetime2filetime(unsigned short dosdate, unsigned short dostime);
time_t timet2filetime(time_t t);
void LocalFileTimeToFileTime(const time_t* local, time_t* out);

// Cleans an entry name in place: drops a drive prefix, leading '/' and '\'
// and leading parent steps, and everything up to and including the last
// parent step, so the result is relative and holds no ".." component.
void CleanZipEntryName(char* name);

#endif
