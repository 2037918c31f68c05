// The table row a view takes its sizes from, built from the static
// description; a code without row gives the empty row.
#pragma once

#include "pixmill/image/PixelFormat.h"

inline sPixelFormatNode NodeFor(unsigned code) {
  const sPixelFormatRow* row = FindPixelFormatRow(code);
  return row ? MakePixelFormatNode(*row) : sPixelFormatNode();
}
