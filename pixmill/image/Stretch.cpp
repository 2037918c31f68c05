/*
 * Defines the three stretch operations as bodies that ignore every argument, read and write
 * neither source nor destination buffer, leave the object's fields as constructed and return 0.
 */
#include "pixmill/image/Stretch.h"

int CKuImageStretch::Transform(eKUIMGFILTYPE, unsigned, unsigned, char*, unsigned, unsigned, char*&, unsigned,
                               unsigned) {
  return 0;
}

int CKuImageStretch::TransformFix(eKUIMGFILTYPE, unsigned, unsigned, char*, unsigned, unsigned, char*, unsigned,
                                  unsigned) {
  return 0;
}

int CKuImageStretch::TransformFixByRoi(eKUIMGFILTYPE, unsigned, double, char*, unsigned, unsigned, unsigned,
                                       unsigned, unsigned, unsigned, char*, unsigned, unsigned) {
  return 0;
}
