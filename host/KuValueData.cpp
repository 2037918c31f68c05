// IKUValue::setData: the plug-ins share text blocks with the host as CKuString
// values.  The text is copied at once; the block itself is never kept, so the
// host holds no reference into a plug-in's string after the call.
#include <climits>

#include "framework/CKuString.h"
#include "host/ikubasicapi.h"
#include "host/TreeImpl.h"

int IKUValue::setData(CKuString text) {
  unsigned long length = text.GetLength();
  if (length > static_cast<unsigned long>(INT_MAX)) return KORVA_INVALID_SIZE;
  int result = setString(text.GetString(), static_cast<int>(length));
  if (result == KORVA_OK) mImpl->setter = "setData";
  return result;
}
