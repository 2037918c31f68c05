// CXML: file wrapper and typed getters over CMarkup.
#include "framework/XML.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace KUFramework {
namespace System {

namespace {

const char kXmlExt[] = ".xml";

// The result is false when s is shorter than tail.
bool endsWith(const CKuString& s, const char* tail) {
  unsigned long n = std::strlen(tail);
  return s.GetLength() >= n && std::memcmp(s.GetString() + s.GetLength() - n, tail, n) == 0;
}

// Longest document the element table can index.
const unsigned long kMaxFileText = 0x7FFFFF00UL;

}  // namespace

int CreateAllDirectories(char*) { return 0; }

// The default stylesheet name is written into the header by WriteAs.
CXML::CXML() : mTransformer("transformer.xsl"), mpFile(nullptr), mWellFormed(false) {}

// Whether the text parsed is kept in mWellFormed. The object is built even when it did not.
CXML::CXML(const CKuString& text) : CXML() { mWellFormed = SetDoc(text.GetString()); }

CXML::~CXML() {
  if (mpFile) std::fclose(mpFile);
}

CKuString CXML::GetChildData() { return x_GetData(mChildPos); }

// Each GetChildData overload reads the current child's data. All but the long one return true
// whatever the text holds.
bool CXML::GetChildData(CKuString& out) {
  out = GetChildData();
  return true;
}

int CXML::GetChildIntData() { return GetChildData().ToInt(); }

bool CXML::GetChildData(int& out) {
  out = GetChildIntData();
  return true;
}

bool CXML::GetChildData(long& out) {
  CKuString text = GetChildData();
  const char* t = text.GetString();
  // Text with "0x" anywhere in it is read as hex, and needs a hex digit after any sign and prefix;
  // otherwise out is unchanged and the result is false. "  0x1F" gives 31.
  if (std::strstr(t, "0x") || std::strstr(t, "0X")) {
    const char* p = t;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (*p == '+' || *p == '-') ++p;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    if (!std::isxdigit(static_cast<unsigned char>(*p))) return false;
    out = static_cast<long>(std::strtoull(t, nullptr, 16));
    return true;
  }
  char* end = nullptr;
  long long v = std::strtoll(t, &end, 10);
  // If no digits are read, out keeps its value, yet the result is still true.
  if (end != t) out = static_cast<long>(v);
  return true;
}

bool CXML::GetChildData(bool& out) {
  // Only the exact text "true" reads as true, matching what AddChildElem(bool) writes.
  out = GetChildData() == "true";
  return true;
}

bool CXML::GetChildData(double& out) {
  out = GetChildData().ToDouble();
  return true;
}

bool CXML::GetChildData(float& out) {
  CKuString text = GetChildData();
  char* end = nullptr;
  float v = std::strtof(text.GetString(), &end);
  // If no number is read, out keeps its value.
  if (end != text.GetString()) out = v;
  return true;
}

void CXML::ResetDoc() { SetDoc(nullptr); }

void CXML::SetTransformer(CKuString name) { mTransformer = name; }

CKuString CXML::GetTransformer() const { return mTransformer; }

bool CXML::AddChildElem(const char* name, const char* data) { return CMarkup::AddChildElem(name, data); }

bool CXML::AddChildElem(const char* name, int value) {
  CKuString text;
  text.Format("%d", value);
  return AddChildElem(name, text.GetString());
}

bool CXML::AddChildElem(const char* name, double value) {
  CKuString text;
  // "%f" writes six decimals, so 2.5 becomes "2.500000".
  text.Format("%f", value);
  return AddChildElem(name, text.GetString());
}

bool CXML::AddChildElem(const char* name, bool value) { return AddChildElem(name, value ? "true" : "false"); }

bool CXML::Open(CKuString fileName) {
  // ".xml" is appended unless the name already ends with it.
  if (!endsWith(fileName, kXmlExt)) fileName += kXmlExt;
  mFileName = fileName;

  // Read-only: a document file need not be writable to be read, and the
  // file is not kept open afterwards.
  struct stat st;
  // A missing file, an empty file or a file too large to index is rejected before it is opened.
  if (::stat(fileName.GetString(), &st) != 0 || st.st_size <= 0 ||
      static_cast<unsigned long>(st.st_size) > kMaxFileText)
    return false;
  FILE* f = std::fopen(fileName.GetString(), "r");
  if (!f) return false;
  unsigned long size = static_cast<unsigned long>(st.st_size);
  char* raw = new (std::nothrow) char[size + 1];
  if (!raw) {
    std::fclose(f);
    return false;
  }
  unsigned long got = std::fread(raw, 1, size, f);
  std::fclose(f);
  if (got == 0) {
    delete[] raw;
    return false;
  }
  raw[got] = 0;
  // Everything after the first NUL is ignored.
  got = std::strlen(raw);  // the document ends at its first NUL

  // Every line feed not already preceded by a carriage return gets one.
  unsigned long bare = 0;
  for (unsigned long i = 0; i < got; ++i)
    if (raw[i] == '\n' && (i == 0 || raw[i - 1] != '\r')) ++bare;
  if (got + bare > kMaxFileText) {
    delete[] raw;
    return false;
  }
  CKuString text(got + bare + 1);
  char* out = text.GetBuffer(0);
  if (!out) {
    delete[] raw;
    return false;
  }
  unsigned long n = 0;
  for (unsigned long i = 0; i < got; ++i) {
    if (raw[i] == '\n' && (i == 0 || raw[i - 1] != '\r')) out[n++] = '\r';
    out[n++] = raw[i];
  }
  out[n] = 0;
  text.ReleaseBuffer(static_cast<int>(n));
  delete[] raw;

  mWellFormed = SetDoc(text.GetString());
  // The result reports only that the file was read. Whether it parsed is kept in mWellFormed.
  return true;
}

bool CXML::Write() { return WriteAs(mFileName); }

bool CXML::WriteAs(CKuString fileName) {
  // ".xml" is appended only when it appears nowhere in the name.
  if (fileName.Find(kXmlExt, 0) < 0) fileName += kXmlExt;

  int slash = fileName.ReverseFind('\\');
  CKuString dir = slash >= 0 ? fileName.Left(static_cast<unsigned long>(slash)) : fileName;
  CKuString base = slash >= 0 ? fileName.Mid(static_cast<unsigned long>(slash) + 1) : fileName;
  base.RemoveString(kXmlExt);
  // The name after the last backslash, once ".xml" is removed, must not be empty: "dir\\.xml" is
  // rejected.
  if (base.IsEmpty()) return false;
  CreateAllDirectories(dir.GetBuffer(0));

  // The header is composed into the written text only: changing mDoc would
  // leave the element table pointing at the wrong places.
  CKuString text;
  // The header is added only when the text has no "<?xml version" of its own.
  if (mDoc.Find("<?xml version", 0) < 0) {
    text = "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"";
    text += mTransformer;
    text += "\"?>\n\n";
  }
  text += mDoc;

  if (mpFile) {
    std::fclose(mpFile);
    mpFile = nullptr;
  }
  FILE* f = std::fopen(fileName.GetString(), "w");  // truncates an existing file
  if (!f) return false;
  bool ok = std::fwrite(text.GetString(), 1, text.GetLength(), f) == text.GetLength();
  // A short write or a failed close makes the result false.
  if (std::fclose(f) != 0) ok = false;
  return ok;
}

}  // namespace System
}  // namespace KUFramework
