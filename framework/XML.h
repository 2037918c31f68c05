// CXML: an XML document that can also be read from and written to a file,
// with typed getters for the text of the current child element.
#ifndef KUFRAMEWORK_XML_H
#define KUFRAMEWORK_XML_H

#include <cstdio>

#include "framework/Markup.h"

namespace KUFramework {
namespace System {

class CXML : public CMarkup {
 public:
  CXML();
  explicit CXML(const CKuString& text);
  ~CXML() override;
  CXML(const CXML&) = delete;
  CXML& operator=(const CXML&) = delete;

  // Text of the current child element, in several forms.  Missing children
  // and unparsable text are not reported (see each form).
  CKuString GetChildData();
  bool GetChildData(CKuString& out);
  int GetChildIntData();
  bool GetChildData(int& out);
  bool GetChildData(long& out);  // false only for a hexadecimal text without digits
  bool GetChildData(bool& out);  // exactly "true"
  bool GetChildData(double& out);
  bool GetChildData(float& out);

  void ResetDoc();
  void SetTransformer(CKuString name);
  CKuString GetTransformer() const;

  // A child element of the current element, its text the value formatted
  // with "%d", "%f" or "true"/"false".
  bool AddChildElem(const char* name, const char* data);
  bool AddChildElem(const char* name, int value);
  bool AddChildElem(const char* name, double value);
  bool AddChildElem(const char* name, bool value);

  bool Open(CKuString fileName);
  bool Write();
  bool WriteAs(CKuString fileName);

  CKuString mFileName;
  CKuString mTransformer;
  FILE* mpFile;
  bool mWellFormed;
};

int CreateAllDirectories(char* path);

}  // namespace System
}  // namespace KUFramework

#endif
