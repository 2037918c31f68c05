// Fuzz target: CMarkup::SetDoc over arbitrary bytes, then a walk over every
// element reading names, data and an attribute.
#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/Markup.h"

using KUFramework::System::CMarkup;

namespace {
void walk(CMarkup& m, int depth) {
  while (m.FindElem()) {
    m.GetTagName();
    m.GetData();
    m.x_GetAttrib(m.mCurrentPos, "Name");
    m.x_GetAttrib(m.mCurrentPos, "");
    if (depth < 300 && m.IntoElem()) {
      walk(m, depth + 1);
      m.OutOfElem();
    }
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);  // terminated copy
  CMarkup m;
  if (m.SetDoc(text.c_str())) walk(m, 0);
  m.ResetPos();
  m.FindChildElem("x");
  m.GetChildData();
  return 0;
}
