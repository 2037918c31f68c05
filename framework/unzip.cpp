// ZIP reader facade over minizip and zlib.
#include "framework/unzip.h"

#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

// Result of the latest facade call or failed open. It is one global shared by all handles, and
// FormatZipMessageU reports it for code 1.
ZRESULT lasterrorU = ZIPRES_OK;

namespace {

// Chunk size of the buffer UnzipToFile inflates through.
const unsigned int kOutputSize = 16384;
// Limit for entry names, the base directory and directory parts; longer ones are cut or refused.
const int kNameSize = 1024;

// Where the archive bytes come from.
enum OpenFlags { ZIP_HANDLE = 1, ZIP_FILENAME = 2, ZIP_MEMORY = 3 };

}  // namespace

// ---------------------------------------------------------------------------
// The byte stream minizip reads through.

struct LUFILE {
  // Either a FILE (isHandle) or a memory buffer with its own length and position; each lu*
  // function below branches on isHandle. canSeek is always true for memory.
  bool isHandle;  // a file rather than memory
  bool canSeek;
  FILE* file;
  bool error;
  unsigned long initialOffset;  // file offsets are relative to the position at opening
  bool mustClose;               // the stream opened the file itself
  const unsigned char* buffer;  // memory archive
  unsigned int length;
  unsigned int position;
};

// Returns -1 unless the FILE is a regular file, so pipes and terminals count as unseekable.
// Otherwise returns the current offset, which becomes the archive's origin.
long GetFilePosU(FILE* file) {
  struct stat st;
  if (!file || fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return std::ftell(file);
}

// Wraps one of the three sources in a new LUFILE and sets *err. Only a file opened here by name is
// marked for closing; a caller's FILE stays open.
static LUFILE* lufopen(void* z, unsigned int len, int flags, ZRESULT* err) {
  if (flags != ZIP_MEMORY && flags != ZIP_FILENAME && flags != ZIP_HANDLE) {
    *err = ZIPRES_BAD_ARGS;
    return nullptr;
  }
  bool canSeek = false;
  FILE* file = nullptr;
  bool mustClose = false;
  unsigned long initialOffset = 0;
  if (flags == ZIP_HANDLE || flags == ZIP_FILENAME) {
    if (flags == ZIP_HANDLE) {
      file = static_cast<FILE*>(z);
    } else {
      file = std::fopen(static_cast<const char*>(z), "rb");
      if (!file) {
        *err = ZIPRES_OPEN_FILE;
        return nullptr;
      }
      mustClose = true;
    }
    long pos = GetFilePosU(file);
    canSeek = pos != -1;
    // The archive is read from where a passed FILE stands: a file positioned at 100 makes archive
    // offset 0 file byte 100.
    initialOffset = canSeek ? static_cast<unsigned long>(pos) : 0;
  }
  LUFILE* lf = new (std::nothrow) LUFILE;
  if (!lf) {
    if (mustClose) std::fclose(file);
    *err = ZIPRES_ALLOC;
    return nullptr;
  }
  lf->isHandle = flags != ZIP_MEMORY;
  lf->canSeek = flags == ZIP_MEMORY ? true : canSeek;
  lf->file = file;
  lf->error = false;
  lf->initialOffset = initialOffset;
  lf->mustClose = mustClose;
  lf->buffer = flags == ZIP_MEMORY ? static_cast<const unsigned char*>(z) : nullptr;
  lf->length = flags == ZIP_MEMORY ? len : 0;
  lf->position = 0;
  *err = ZIPRES_OK;
  return lf;
}

static int lufclose(LUFILE* stream) {
  if (!stream) return -1;
  if (stream->mustClose) std::fclose(stream->file);
  delete stream;
  return 0;
}

// A file error is one a short fread saw ferror confirm; memory reads report none.
static int luferror(LUFILE* stream) { return stream->isHandle ? stream->error : 0; }

static long luftell(LUFILE* stream) {
  if (!stream->isHandle) return static_cast<long>(stream->position);
  if (!stream->canSeek) return 0;
  return std::ftell(stream->file) - static_cast<long>(stream->initialOffset);
}

static int lufseek(LUFILE* stream, long long offset, int whence) {
  if (stream->isHandle) {
    if (!stream->canSeek) return ESPIPE;
    long long target = offset;
    // Only absolute seeks are shifted by the opening offset; relative and end seeks already refer
    // to real file positions.
    if (whence == SEEK_SET) target += static_cast<long long>(stream->initialOffset);
    return fseeko(stream->file, static_cast<off_t>(target), whence) == 0 ? 0 : -1;
  }
  // Memory: positions outside the buffer are refused, computed in 64 bits.
  long long base = 0;
  if (whence == SEEK_CUR)
    base = stream->position;
  else if (whence == SEEK_END)
    base = stream->length;
  else if (whence != SEEK_SET)
    return -1;
  // With offset bounded to ±UINT_MAX and base at most UINT_MAX, base + offset cannot overflow long
  // long.
  if (offset > static_cast<long long>(UINT_MAX) || offset < -static_cast<long long>(UINT_MAX)) return -1;
  long long target = base + offset;
  // With length 1000, SEEK_END by -22 gives 978, while +1 gives 1001 and is refused. A position
  // equal to length is the end.
  if (target < 0 || target > static_cast<long long>(stream->length)) return -1;
  stream->position = static_cast<unsigned int>(target);
  return 0;
}

static size_t lufread(void* ptr, size_t size, size_t n, LUFILE* stream) {
  if (size == 0 || n == 0) return 0;
  if (stream->isHandle) {
    size_t got = std::fread(ptr, size, n, stream->file);
    if (got < n && std::ferror(stream->file)) stream->error = true;
    return got;
  }
  // want is formed in 64 bits so size * n cannot wrap. left is clamped at 0 if position lies past
  // length.
  unsigned long long want = static_cast<unsigned long long>(size) * n;
  unsigned long long left = stream->position <= stream->length ? stream->length - stream->position : 0;
  size_t toRead = static_cast<size_t>(want < left ? want : left);
  if (toRead) std::memcpy(ptr, stream->buffer + stream->position, toRead);
  stream->position += static_cast<unsigned int>(toRead);
  // Whole items are counted, but position advances by every byte copied, so a trailing partial
  // item is consumed too.
  return toRead / size;
}

// minizip's io callbacks.  The "file name" minizip passes to open is our stream.
namespace {
// unzOpen2_64 receives the LUFILE pointer as its file name. Open hands it back unchanged, and it
// becomes the stream argument of every other callback.
voidpf ZCALLBACK zOpen(voidpf, const void* filename, int) { return const_cast<void*>(filename); }
uLong ZCALLBACK zRead(voidpf, voidpf stream, void* buf, uLong size) {
  return static_cast<uLong>(lufread(buf, 1, size, static_cast<LUFILE*>(stream)));
}
// Writes are refused; archives are only read here.
uLong ZCALLBACK zWrite(voidpf, voidpf, const void*, uLong) { return 0; }
ZPOS64_T ZCALLBACK zTell(voidpf, voidpf stream) {
  long pos = luftell(static_cast<LUFILE*>(stream));
  // A failing ftell (-1) becomes the all-ones position.
  return pos < 0 ? static_cast<ZPOS64_T>(-1) : static_cast<ZPOS64_T>(pos);
}
long ZCALLBACK zSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  int whence = origin == ZLIB_FILEFUNC_SEEK_CUR ? SEEK_CUR : origin == ZLIB_FILEFUNC_SEEK_END ? SEEK_END : SEEK_SET;
  // minizip passes negative offsets from the end as wrapped unsigned values.
  return lufseek(static_cast<LUFILE*>(stream), static_cast<long long>(offset), whence) == 0 ? 0 : -1;
}
// minizip closes the stream when unzClose runs and when its own open fails.
int ZCALLBACK zClose(voidpf, voidpf stream) { return lufclose(static_cast<LUFILE*>(stream)); }
int ZCALLBACK zError(voidpf, voidpf stream) { return luferror(static_cast<LUFILE*>(stream)); }
}  // namespace

// ---------------------------------------------------------------------------
// Small helpers

bool FileExists(const char* path) {
  struct stat st;
  // Any existing entry counts, directory or file; a null path is false.
  return path && ::stat(path, &st) == 0;
}

void EnsureDirectory(const char* base, const char* dir) {
  char path[kNameSize + 1];
  // base and dir are joined without a separator, so base must end in one, as mBaseDir does.
  int n = std::snprintf(path, sizeof path, "%s%s", base ? base : "", dir ? dir : "");
  if (n <= 0) return;
  if (n > kNameSize) n = kNameSize;  // paths are cut at 1024 characters
  path[n] = 0;
  // Create every prefix that ends at a separator, then the whole path.
  for (int i = 1; i <= n; ++i) {
    // "out/a/b" tries "out", then "out/a", then "out/a/b". Index 0 is never a cut, so a leading
    // '/' alone is never created.
    if (i < n && path[i] != '/' && path[i] != '\\') continue;
    char keep = path[i];
    path[i] = 0;
    if (!FileExists(path)) ::mkdir(path, 0755);
    path[i] = keep;
  }
}

// Splits the packed DOS fields into a struct tm and converts it as local time. dostime 0x6B4F
// holds hour 13 in bits 11-15, minute 26 in bits 5-10 and 15 two-second units, so 30 seconds. The
// month field is 1-based, and the year field gets 80 added for tm_year.
time_t dosdatetime2filetime(unsigned short dosdate, unsigned short dostime) {
  struct tm t;
  std::memset(&t, 0, sizeof t);
  t.tm_sec = 2 * (dostime & 0x1F);
  t.tm_min = (dostime >> 5) & 0x3F;
  t.tm_hour = (dostime >> 11) & 0x1F;
  t.tm_mday = dosdate & 0x1F;
  t.tm_mon = ((dosdate >> 5) & 0x0F) - 1;
  t.tm_year = ((dosdate >> 9) & 0x7F) + 80;
  // -1 lets mktime decide whether daylight saving applies to that local time.
  t.tm_isdst = -1;
  return std::mktime(&t);
}

// Identity conversions: a time passes through unchanged, so a DOS time stays the mktime result.
time_t timet2filetime(time_t t) { return t; }

void LocalFileTimeToFileTime(const time_t* local, time_t* out) { *out = *local; }

namespace {
bool isSep(char c) { return c == '/' || c == '\\'; }
}  // namespace

// Rewrites a name in place until it is stable. Each pass drops leading drive prefixes, separators
// and ".." steps, then everything through the last ".." component anywhere. "C:/../x/../y" loses
// "C:", "/" and "../", leaving "x/../y", which the inner component cuts to "y". A cut that exposes
// a leading '/' triggers another pass.
void CleanZipEntryName(char* name) {
  if (!name) return;
  size_t len = std::strlen(name);
  bool changed = true;
  while (changed) {
    changed = false;
    // Leading drive prefixes, separators and parent steps.
    for (;;) {
      size_t skip = 0;
      if (name[0] && name[1] == ':')
        skip = 2;
      else if (isSep(name[0]))
        skip = 1;
      else if (name[0] == '.' && name[1] == '.' && (isSep(name[2]) || name[2] == 0))
        skip = name[2] ? 3 : 2;
      if (!skip) break;
      std::memmove(name, name + skip, len - skip + 1);
      len -= skip;
    }
    // Everything up to and including the last ".." component, wherever it is.
    size_t cut = 0;
    bool found = false;
    for (size_t i = 0; i + 1 < len + 1; ++i) {
      bool startOfComponent = i == 0 || isSep(name[i - 1]);
      // Only whole components count: "a..b" and "..x" stay.
      if (startOfComponent && name[i] == '.' && name[i + 1] == '.' && (i + 2 == len || isSep(name[i + 2]))) {
        // The cut includes the separator after ".." when there is one.
        cut = i + 2 < len ? i + 3 : i + 2;
        found = true;
      }
    }
    if (found) {
      std::memmove(name, name + cut, len - cut + 1);
      len -= cut;
      changed = true;
    }
  }
  // The result is cut to 1023 characters.
  if (len >= static_cast<size_t>(kNameSize)) name[kNameSize - 1] = 0;
}

// ---------------------------------------------------------------------------
// The reader behind a handle

class TUnzip {
 public:
  // Copies the password. A failed copy is only recorded, and openZip turns it into ZIPRES_ALLOC.
  explicit TUnzip(const char* password);
  ~TUnzip();
  TUnzip(const TUnzip&) = delete;
  TUnzip& operator=(const TUnzip&) = delete;

  ZRESULT Open(void* z, unsigned int len, int flags);
  ZRESULT Get(int index, ZIPENTRY* entry);
  ZRESULT Find(const char* name, bool ignoreCase, int* index, ZIPENTRY* entry);
  ZRESULT Unzip(int index, void* dst, unsigned int len, int flags);
  ZRESULT SetUnzipBaseDir(const char* dir);
  ZRESULT Close();

  bool PasswordCopyFailed() const { return mPasswordFailed; }

  unzFile mArchive;
  int mCurrentIndex;  // entry open for reading, -1 none
  // The entry returned by the last successful Get and its index, so repeated Gets of one index
  // skip minizip; -1 means none.
  ZIPENTRY mCachedEntry;
  int mCachedIndex;
  // The password copy, or null for none; OpenEntry passes it to minizip.
  char* mpPassword;
  // 16384-byte chunk buffer, allocated on first UnzipToFile and freed only by the destructor.
  char* mpOutput;
  // Prefix for relative output paths; it ends in a separator once Open or SetUnzipBaseDir has set
  // it.
  char mBaseDir[kNameSize];

 private:
  ZRESULT GoTo(int index);
  void CloseEntry();
  ZRESULT OpenEntry(int index);
  ZRESULT UnzipToMemory(int index, void* dst, unsigned int len);
  ZRESULT UnzipToFile(int index, void* target, int flags);

  // Entry count, capped at INT_MAX; valid indexes are 0 to mEntryCount - 1.
  int mEntryCount = 0;
  int mPosIndex = -1;  // entry minizip stands at
  bool mPasswordFailed = false;
};

TUnzip::TUnzip(const char* password)
    : mArchive(nullptr), mCurrentIndex(-1), mCachedIndex(-1), mpPassword(nullptr), mpOutput(nullptr) {
  std::memset(&mCachedEntry, 0, sizeof mCachedEntry);
  mBaseDir[0] = 0;
  if (password) {
    size_t n = std::strlen(password);
    mpPassword = new (std::nothrow) char[n + 1];
    if (mpPassword)
      std::memcpy(mpPassword, password, n + 1);
    else
      mPasswordFailed = true;
  }
}

TUnzip::~TUnzip() {
  Close();
  delete[] mpPassword;
  delete[] mpOutput;
}

ZRESULT TUnzip::Open(void* z, unsigned int len, int flags) {
  // A reader holds one archive; Open on an open reader fails.
  if (mArchive) return ZIPRES_NOT_INITIALISED;
  // Without a working directory the base stays relative ("./"), never "/".
  if (!getcwd(mBaseDir, sizeof mBaseDir - 1)) std::strcpy(mBaseDir, ".");
  mBaseDir[sizeof mBaseDir - 2] = 0;
  size_t n = std::strlen(mBaseDir);
  // "/data" becomes "/data/", while "/" is kept as it is.
  if (n == 0 || !isSep(mBaseDir[n - 1])) {
    mBaseDir[n] = '/';
    mBaseDir[n + 1] = 0;
  }
  // A FILE that is not a regular file is refused before any stream is made.
  if (flags == ZIP_HANDLE && GetFilePosU(static_cast<FILE*>(z)) == -1) return ZIPRES_UNSEEKABLE;

  ZRESULT err = ZIPRES_OK;
  LUFILE* stream = lufopen(z, len, flags, &err);
  if (!stream) return err;
  zlib_filefunc64_def io;
  io.zopen64_file = zOpen;
  io.zread_file = zRead;
  io.zwrite_file = zWrite;
  io.ztell64_file = zTell;
  io.zseek64_file = zSeek;
  io.zclose_file = zClose;
  io.zerror_file = zError;
  io.opaque = nullptr;
  mArchive = unzOpen2_64(stream, &io);  // closes the stream itself when it fails
  if (!mArchive) return ZIPRES_OPEN_FILE;
  unz_global_info64 info;
  if (unzGetGlobalInfo64(mArchive, &info) != UNZ_OK) {
    unzClose(mArchive);
    mArchive = nullptr;
    return ZIPRES_OPEN_FILE;
  }
  mEntryCount = info.number_entry > static_cast<ZPOS64_T>(INT_MAX) ? INT_MAX : static_cast<int>(info.number_entry);
  // After opening, minizip stands at the first entry.
  mPosIndex = 0;
  return ZIPRES_OK;
}

void TUnzip::CloseEntry() {
  if (mCurrentIndex != -1 && mArchive) unzCloseCurrentFile(mArchive);
  mCurrentIndex = -1;
}

// Moves minizip to entry index. It steps forward by unzGoToNextFile from the current position and
// restarts at the first entry when index lies behind or the position is unknown. At 5, GoTo(3)
// restarts and steps 3 times, while GoTo(8) steps 3 times. Any failure leaves the position unknown
// (-1).
ZRESULT TUnzip::GoTo(int index) {
  if (index < mPosIndex || mPosIndex < 0) {
    mPosIndex = -1;
    if (unzGoToFirstFile(mArchive) != UNZ_OK) return ZIPRES_CORRUPT;
    mPosIndex = 0;
  }
  while (mPosIndex < index) {
    if (unzGoToNextFile(mArchive) != UNZ_OK) {
      mPosIndex = -1;
      return ZIPRES_CORRUPT;
    }
    ++mPosIndex;
  }
  return ZIPRES_OK;
}

namespace {

// Little-endian 32-bit value, the byte order ZIP headers use.
uint32_t le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Reads the "UT" (extended timestamp) block of a local extra field.  Every
// block is taken only within its declared size and within the field; a time
// the flags announce but whose four bytes are not there reads as 0.
void readExtraTimes(const unsigned char* extra, size_t size, ZIPENTRY* ze) {
  size_t pos = 0;
  // Each block is a 2-byte id and a 2-byte little-endian size, followed by that many bytes; pos
  // never passes size.
  while (size - pos >= 4) {
    const unsigned char* block = extra + pos;
    size_t blockSize = static_cast<size_t>(block[2]) | static_cast<size_t>(block[3]) << 8;
    if (blockSize > size - pos - 4) break;  // a block that claims more than the field holds
    if (block[0] == 'U' && block[1] == 'T' && blockSize >= 1) {
      const unsigned char* data = block + 4;
      // Flag bits 0, 1 and 2 announce modify, access and create times, stored in that order as
      // 4-byte values after the flag byte.
      unsigned char flags = data[0];
      size_t at = 1;
      time_t* targets[3] = {&ze->modifyTime, &ze->accessTime, &ze->createTime};
      for (int bit = 0; bit < 3; ++bit) {
        if (!(flags & (1u << bit))) continue;
        if (blockSize - at < 4) {
          *targets[bit] = 0;
          continue;
        }
        *targets[bit] = timet2filetime(static_cast<time_t>(le32(data + at)));
        at += 4;
      }
    }
    pos += 4 + blockSize;
  }
}

}  // namespace

// Any open entry is closed first, so a Get between chunked UnzipItem calls ends that read. Index
// -1 returns a zeroed entry whose index field holds the entry count.
ZRESULT TUnzip::Get(int index, ZIPENTRY* ze) {
  if (index < -1 || index >= mEntryCount) return ZIPRES_BAD_ARGS;
  CloseEntry();
  if (index == -1) {
    std::memset(ze, 0, sizeof *ze);
    ze->index = mEntryCount;
    return ZIPRES_OK;
  }
  if (index == mCachedIndex) {
    *ze = mCachedEntry;
    return ZIPRES_OK;
  }
  ZRESULT r = GoTo(index);
  if (r != ZIPRES_OK) return r;

  unz_file_info64 info;
  char name[kNameSize + 1];
  if (unzGetCurrentFileInfo64(mArchive, &info, name, kNameSize, nullptr, 0, nullptr, 0) != UNZ_OK)
    return ZIPRES_CORRUPT;
  // The name buffer may lack a terminator, so one goes at the stored length or at the buffer end.
  name[info.size_filename < static_cast<uLong>(kNameSize) ? info.size_filename : kNameSize] = 0;
  // Entries above ZIP_MAX_ENTRY_SIZE are reported as corrupt, here and in OpenEntry.
  if (info.uncompressed_size > ZIP_MAX_ENTRY_SIZE) return ZIPRES_CORRUPT;

  // Opening the entry raw checks its local header against the central one
  // and gives access to the local extra field.
  int method = 0, level = 0;
  if (unzOpenCurrentFile2(mArchive, &method, &level, 1) != UNZ_OK) return ZIPRES_CORRUPT;
  // With a null buffer, unzGetLocalExtrafield only reports the field's size; a negative size is an
  // error.
  int extraSize = unzGetLocalExtrafield(mArchive, nullptr, 0);
  unsigned char* extra = nullptr;
  if (extraSize < 0) {
    unzCloseCurrentFile(mArchive);
    return ZIPRES_READ_FILE;
  }
  if (extraSize > 0) {
    extra = new (std::nothrow) unsigned char[extraSize];
    if (!extra) {
      unzCloseCurrentFile(mArchive);
      return ZIPRES_ALLOC;
    }
    if (unzGetLocalExtrafield(mArchive, extra, static_cast<unsigned>(extraSize)) != extraSize) {
      delete[] extra;
      unzCloseCurrentFile(mArchive);
      return ZIPRES_READ_FILE;
    }
  }
  unzCloseCurrentFile(mArchive);

  ZIPENTRY e;
  std::memset(&e, 0, sizeof e);
  e.index = index;
  // Returned names never start at a root or drive and hold no ".." component.
  CleanZipEntryName(name);
  // Names are cut to the field (1023 characters) and always terminated.
  const size_t nameLen = strnlen(name, sizeof e.name - 1);
  std::memcpy(e.name, name, nameLen);
  e.name[nameLen] = 0;

  // The high byte of version decides the attribute layout. For the listed hosts, external_fa holds
  // DOS bits in its low byte; otherwise it holds a mode in its high 16 bits.
  unsigned long host = (info.version >> 8) & 0xFF;
  unsigned long ext = info.external_fa;
  bool dosLike = host == 0 || host == 7 || host == 11 || host == 14;
  bool isDir = dosLike ? (ext & 0x10) != 0 : (ext & 0x40000000UL) != 0;
  bool readOnly = dosLike ? (ext & 0x01) != 0 : (ext & 0x00800000UL) == 0;
  // attributes is the high 16 bits in every case. isDir then sets 0x4000, which UnzipToFile tests
  // to spot directories, and readOnly clears 0x80.
  e.attributes = static_cast<unsigned int>(ext >> 16);
  if (isDir) e.attributes |= 0x4000;
  if (readOnly) e.attributes &= ~0x80u;

  e.compressedSize = static_cast<long long>(info.compressed_size);
  e.uncompressedSize = static_cast<long long>(info.uncompressed_size);
  // dosDate holds the date in its high half and the time in its low half. All three times start
  // from it, and a UT block overrides those it carries.
  time_t local = dosdatetime2filetime(static_cast<unsigned short>(info.dosDate >> 16),
                                      static_cast<unsigned short>(info.dosDate & 0xFFFF));
  time_t ft;
  LocalFileTimeToFileTime(&local, &ft);
  e.accessTime = e.createTime = e.modifyTime = ft;
  if (extra) readExtraTimes(extra, static_cast<size_t>(extraSize), &e);
  delete[] extra;

  *ze = e;
  mCachedEntry = e;
  mCachedIndex = index;
  return ZIPRES_OK;
}

// Locates the entry by name, with minizip's case mode 2 ignoring case and 1 matching exactly. It
// then reads the entry through Get, so a found entry comes back cleaned and cached.
ZRESULT TUnzip::Find(const char* name, bool ignoreCase, int* index, ZIPENTRY* ze) {
  bool found = unzLocateFile(mArchive, name, ignoreCase ? 2 : 1) == UNZ_OK;
  int at = -1;
  if (found) {
    unz64_file_pos pos;
    // unzLocateFile moved minizip, so mPosIndex must follow it. An index beyond the count leaves
    // the position unknown and reports the name as not found.
    if (unzGetFilePos64(mArchive, &pos) == UNZ_OK && pos.num_of_file < static_cast<ZPOS64_T>(mEntryCount)) {
      at = static_cast<int>(pos.num_of_file);
      mPosIndex = at;
    } else {
      mPosIndex = -1;
      found = false;
    }
  }
  if (!found) {
    if (index) *index = -1;
    if (ze) {
      std::memset(ze, 0, sizeof *ze);
      ze->index = -1;
    }
    return ZIPRES_NOT_FOUND;
  }
  CloseEntry();
  ZIPENTRY tmp;
  ZRESULT r = Get(at, ze ? ze : &tmp);
  // *index stays -1 unless Get succeeded.
  if (index) *index = r == ZIPRES_OK ? at : -1;
  return r;
}

// Positions on index and opens it for decompression with the password. mCurrentIndex marks the
// entry open only on success.
ZRESULT TUnzip::OpenEntry(int index) {
  ZRESULT r = GoTo(index);
  if (r != ZIPRES_OK) return r;
  unz_file_info64 info;
  if (unzGetCurrentFileInfo64(mArchive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return ZIPRES_CORRUPT;
  if (info.uncompressed_size > ZIP_MAX_ENTRY_SIZE) return ZIPRES_CORRUPT;
  if (unzOpenCurrentFilePassword(mArchive, mpPassword) != UNZ_OK) return ZIPRES_CORRUPT;
  mCurrentIndex = index;
  return ZIPRES_OK;
}

ZRESULT TUnzip::Unzip(int index, void* dst, unsigned int len, int flags) {
  if (flags == ZIP_MEMORY) return UnzipToMemory(index, dst, len);
  return UnzipToFile(index, dst, flags);
}

// Unzips in chunks: a call for the entry already open continues where the last one stopped, and
// ZIPRES_MORE_DATA asks for another call. A 40000-byte entry read into a 16384-byte buffer gives
// MORE_DATA twice, then OK after 7232 bytes. A different index closes the open entry first.
ZRESULT TUnzip::UnzipToMemory(int index, void* dst, unsigned int len) {
  if (!dst) return ZIPRES_BAD_ARGS;
  if (index != mCurrentIndex) {
    CloseEntry();
    if (index < 0 || index >= mEntryCount) return ZIPRES_BAD_ARGS;
    ZRESULT r = OpenEntry(index);
    if (r != ZIPRES_OK) return r;
  }
  // unzReadCurrentFile returns an int, so one call reads at most INT_MAX bytes.
  unsigned int want = len > static_cast<unsigned int>(INT_MAX) ? static_cast<unsigned int>(INT_MAX) : len;
  int n = unzReadCurrentFile(mArchive, dst, want);
  bool atEnd = n >= 0 && unzeof(mArchive) == 1;
  if (n > 0 && !atEnd) return ZIPRES_MORE_DATA;
  // The end of the entry, or an error: the entry is closed either way, and the
  // close checks the CRC of a completely read entry.
  int closed = unzCloseCurrentFile(mArchive);
  mCurrentIndex = -1;
  if (atEnd) return closed == UNZ_OK ? ZIPRES_OK : ZIPRES_CORRUPT;
  // A negative read, or a read of 0 bytes before the end, is an inflate error.
  return ZIPRES_INFLATE_ERROR;
}

// Writes a whole entry to a named file under the base directory or to a caller's FILE. A directory
// entry only creates the directory in the named case and is skipped for a FILE.
ZRESULT TUnzip::UnzipToFile(int index, void* target, int flags) {
  CloseEntry();
  if (index < 0 || index >= mEntryCount || !target) return ZIPRES_BAD_ARGS;
  ZIPENTRY ze;
  ZRESULT r = Get(index, &ze);
  if (r != ZIPRES_OK) return r;

  FILE* out = nullptr;
  if (flags == ZIP_FILENAME) {
    const char* fileName = static_cast<const char*>(target);
    if (ze.attributes & 0x4000) {
      EnsureDirectory(mBaseDir, fileName);
      return ZIPRES_OK;
    }
    const char* slash = nullptr;
    // slash ends up at the last separator of either kind.
    for (const char* p = fileName; *p; ++p)
      if (isSep(*p)) slash = p;
    char dir[kNameSize + 1] = {0};
    const char* base = fileName;
    if (slash) {
      size_t dn = static_cast<size_t>(slash - fileName) + 1;
      if (dn > static_cast<size_t>(kNameSize)) return ZIPRES_OPEN_FILE;
      std::memcpy(dir, fileName, dn);
      dir[dn] = 0;
      base = slash + 1;
    }
    // A directory part starting at a root or drive ignores the base directory.
    bool absolute = isSep(dir[0]) || (dir[0] && dir[1] == ':');
    EnsureDirectory(absolute ? "" : mBaseDir, dir);
    char path[3 * kNameSize];
    int pn = std::snprintf(path, sizeof path, "%s%s%s", absolute ? "" : mBaseDir, dir, base);
    // A path that does not fit is refused rather than cut.
    if (pn < 0 || pn >= static_cast<int>(sizeof path)) return ZIPRES_OPEN_FILE;
    out = std::fopen(path, "wb");
    if (!out) return ZIPRES_OPEN_FILE;
  } else {
    if (ze.attributes & 0x4000) return ZIPRES_OK;
    out = static_cast<FILE*>(target);
  }

  if (!mpOutput) mpOutput = new (std::nothrow) char[kOutputSize];
  r = mpOutput ? OpenEntry(index) : ZIPRES_ALLOC;
  while (r == ZIPRES_OK) {
    int n = unzReadCurrentFile(mArchive, mpOutput, kOutputSize);
    if (n < 0) {
      r = ZIPRES_INFLATE_ERROR;
      break;
    }
    if (n > 0 && std::fwrite(mpOutput, 1, static_cast<size_t>(n), out) != static_cast<size_t>(n)) {
      r = ZIPRES_WRITE_FILE;
      break;
    }
    // unzeof ends the loop after the last chunk is written. A 0-byte read before the end would
    // repeat forever, so it becomes an inflate error.
    if (unzeof(mArchive) == 1) break;
    if (n == 0) r = ZIPRES_INFLATE_ERROR;
  }
  // Every path that opened the entry closes it. After a complete read, the close checks the CRC,
  // and a mismatch becomes ZIPRES_CORRUPT.
  if (mCurrentIndex != -1) {
    int closed = unzCloseCurrentFile(mArchive);
    mCurrentIndex = -1;
    if (r == ZIPRES_OK && closed != UNZ_OK) r = ZIPRES_CORRUPT;
  }
  // Only a file opened here is closed. A failing fclose can mean buffered data was lost, so it
  // counts as a write error.
  if (flags == ZIP_FILENAME && std::fclose(out) != 0 && r == ZIPRES_OK) r = ZIPRES_WRITE_FILE;
  return r;
}

// Sets the base for relative output paths, cut to 1022 characters with a '/' added when missing;
// "out" becomes "out/".
ZRESULT TUnzip::SetUnzipBaseDir(const char* dir) {
  if (!dir) return ZIPRES_BAD_ARGS;
  size_t n = std::strlen(dir);
  if (n > static_cast<size_t>(kNameSize - 2)) n = kNameSize - 2;  // room for '/' and the terminator
  std::memcpy(mBaseDir, dir, n);
  mBaseDir[n] = 0;
  if (n == 0 || !isSep(mBaseDir[n - 1])) {
    mBaseDir[n] = '/';
    mBaseDir[n + 1] = 0;
  }
  return ZIPRES_OK;
}

ZRESULT TUnzip::Close() {
  CloseEntry();
  if (mArchive) unzClose(mArchive);
  mArchive = nullptr;
  mPosIndex = -1;
  return ZIPRES_OK;
}

// ---------------------------------------------------------------------------
// The facade

namespace {

// Builds a reader, opens the source and wraps the reader in a handle. Every failure deletes what
// was built and leaves the reason in lasterrorU; success leaves ZIPRES_OK.
HZIP openZip(void* z, unsigned int len, int flags, const char* password) {
  TUnzip* unz = new (std::nothrow) TUnzip(password);
  if (!unz || unz->PasswordCopyFailed()) {
    delete unz;
    lasterrorU = ZIPRES_ALLOC;
    return nullptr;
  }
  lasterrorU = unz->Open(z, len, flags);
  if (lasterrorU != ZIPRES_OK) {
    delete unz;
    return nullptr;
  }
  HZIP hz = new (std::nothrow) TZipHandleData;
  if (!hz) {
    delete unz;
    lasterrorU = ZIPRES_ALLOC;
    return nullptr;
  }
  hz->kind = ZIP_KIND_UNZIP;
  hz->unzip = unz;
  return hz;
}

// Null handle: BAD_ARGS; another kind: MIXED_MODE; else OK with the reader.
ZRESULT checkHandle(HZIP hz, TUnzip** unz) {
  if (!hz) return ZIPRES_BAD_ARGS;
  if (hz->kind != ZIP_KIND_UNZIP || !hz->unzip) return ZIPRES_MIXED_MODE;
  *unz = hz->unzip;
  return ZIPRES_OK;
}

// Each handle call below returns through here, so lasterrorU tracks its result.
ZRESULT done(ZRESULT r) {
  lasterrorU = r;
  return r;
}

}  // namespace

HZIP OpenZip(void* buffer, unsigned int size, const char* password) {
  if (!buffer) {
    lasterrorU = ZIPRES_BAD_ARGS;
    return nullptr;
  }
  return openZip(buffer, size, ZIP_MEMORY, password);
}

HZIP OpenZip(const char* fileName, const char* password) {
  if (!fileName) {
    lasterrorU = ZIPRES_BAD_ARGS;
    return nullptr;
  }
  // The name travels as the void* source, and lufopen opens it by name.
  return openZip(const_cast<char*>(fileName), 0, ZIP_FILENAME, password);
}

HZIP OpenZipHandle(FILE* file, const char* password) {
  if (!file) {
    lasterrorU = ZIPRES_BAD_ARGS;
    return nullptr;
  }
  return openZip(file, 0, ZIP_HANDLE, password);
}

ZRESULT GetZipItem(HZIP hz, int index, ZIPENTRY* entry) {
  // Cleared first: a caller that ignores the result then reads an empty entry.
  if (entry) {
    entry->index = 0;
    entry->name[0] = 0;
    entry->uncompressedSize = 0;
  }
  TUnzip* unz = nullptr;
  ZRESULT r = checkHandle(hz, &unz);
  if (r != ZIPRES_OK) return done(r);
  if (!entry) return done(ZIPRES_BAD_ARGS);
  return done(unz->Get(index, entry));
}

ZRESULT FindZipItem(HZIP hz, const char* name, bool ignoreCase, int* index, ZIPENTRY* entry) {
  TUnzip* unz = nullptr;
  ZRESULT r = checkHandle(hz, &unz);
  if (r != ZIPRES_OK) return done(r);
  if (!name) return done(ZIPRES_BAD_ARGS);
  return done(unz->Find(name, ignoreCase, index, entry));
}

ZRESULT UnzipItem(HZIP hz, int index, void* buffer, unsigned int size) {
  TUnzip* unz = nullptr;
  ZRESULT r = checkHandle(hz, &unz);
  if (r != ZIPRES_OK) return done(r);
  return done(unz->Unzip(index, buffer, size, ZIP_MEMORY));
}

ZRESULT UnzipItem(HZIP hz, int index, const char* fileName) {
  TUnzip* unz = nullptr;
  ZRESULT r = checkHandle(hz, &unz);
  if (r != ZIPRES_OK) return done(r);
  // A null fileName reaches UnzipToFile, which returns ZIPRES_BAD_ARGS.
  return done(unz->Unzip(index, const_cast<char*>(fileName), 0, ZIP_FILENAME));
}

ZRESULT UnzipItemHandle(HZIP hz, int index, FILE* file) {
  TUnzip* unz = nullptr;
  ZRESULT r = checkHandle(hz, &unz);
  if (r != ZIPRES_OK) return done(r);
  return done(unz->Unzip(index, file, 0, ZIP_HANDLE));
}

ZRESULT SetUnzipBaseDir(HZIP hz, const char* dir) {
  TUnzip* unz = nullptr;
  ZRESULT r = checkHandle(hz, &unz);
  if (r != ZIPRES_OK) return done(r);
  return done(unz->SetUnzipBaseDir(dir));
}

// Frees the reader and the handle, so the handle must not be used afterwards.
ZRESULT CloseZipU(HZIP hz) {
  TUnzip* unz = nullptr;
  ZRESULT r = checkHandle(hz, &unz);
  if (r != ZIPRES_OK) return done(r);
  r = unz->Close();
  delete unz;
  delete hz;
  return done(r);
}

bool IsZipHandleU(HZIP hz) { return hz && hz->kind == ZIP_KIND_UNZIP; }

// Copies the message for code into buffer, cut to size - 1 characters and terminated, and returns
// the full length; a null buffer only measures. Code 1 reports the message for lasterrorU.
unsigned int FormatZipMessageU(ZRESULT code, char* buffer, unsigned int size) {
  if (code == 1) code = lasterrorU;
  const char* text;
  switch (code) {
    case ZIPRES_OK: text = "Success"; break;
    case ZIPRES_DUPLICATE_HANDLE: text = "Culdn't duplicate handle"; break;
    case ZIPRES_OPEN_FILE: text = "Couldn't create/open file"; break;
    case ZIPRES_ALLOC: text = "Failed to allocate memory"; break;
    case ZIPRES_WRITE_FILE: text = "Error writing to file"; break;
    case ZIPRES_NOT_FOUND: text = "File not found in the zipfile"; break;
    case ZIPRES_MORE_DATA: text = "Still more data to unzip"; break;
    case ZIPRES_CORRUPT: text = "Zipfile is corrupt or not a zipfile"; break;
    case ZIPRES_READ_FILE: text = "Error reading file"; break;
    case ZIPRES_PASSWORD: text = "Correct password required"; break;
    case ZIPRES_BAD_ARGS: text = "Caller: faulty arguments"; break;
    case ZIPRES_NOT_MEMORY: text = "Caller: can only get memory of a memory zipfile"; break;
    case ZIPRES_MEMORY_SIZE: text = "Caller: not enough space allocated for memory zipfile"; break;
    case ZIPRES_PREVIOUS_ERROR: text = "Caller: there was a previous error"; break;
    case ZIPRES_ALREADY_ENDED: text = "Caller: additions to the zip have already been ended"; break;
    case ZIPRES_SIZE_WRONG: text = "Zip-bug: the anticipated size turned out wrong"; break;
    case ZIPRES_PARTIALLY_UNZIPPED: text = "Caller: the file had already been partially unzipped"; break;
    case ZIPRES_MIXED_MODE: text = "Caller: mixing creation and opening of zip"; break;
    case ZIPRES_NOT_INITIALISED: text = "Zip-bug: internal initialisation not completed"; break;
    case ZIPRES_UNSEEKABLE: text = "Zip-bug: trying to seek the unseekable"; break;
    case ZIPRES_CHANGE_NOT_ALLOWED: text = "Zip-bug: tried to change mind, but not allowed"; break;
    case ZIPRES_INFLATE_ERROR: text = "Zip-bug: an internal error during flation"; break;
    default: text = "unknown zip result code"; break;
  }
  unsigned int len = static_cast<unsigned int>(std::strlen(text));
  if (buffer && size > 0) {
    // With size 8, "Success" (7 characters) fits whole; with size 4 the buffer holds "Suc".
    unsigned int n = len < size - 1 ? len : size - 1;
    std::memcpy(buffer, text, n);
    buffer[n] = 0;
  }
  return len;
}
