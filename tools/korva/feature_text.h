// Feature names and values as korva get and set read and print them.
#pragma once

#include <string>
#include <vector>

#include "host/ikubasicapi.h"

namespace korvatool {

// A feature named by its id ("1198") or its enumerator name, with or without
// KORVA_FEATUREID_CAMERA_, in any case ("useinfoheader").  False for a text
// that names no camera feature.
bool parseFeatureName(const std::string& text, KORVA_FeatureId* id);

// The result code's name ("KORVA_LOCKED"), "UNKNOWN" for another number.
const char* resultName(int code);

// The head line of a feature: id, name, description, the four state flags as
// letters (I A L E, "-" where clear).
std::string headLine(IKUFeature* feature);

// One value in set's syntax: bools on/off, ints decimal, floats %g, strings
// as they are, array elements ':'-separated (byte arrays dotted).
std::string valueSyntax(IKUValue* value);

// The line of one value: two blanks, its name, " = ", the value, and after a
// ranged value "  [min A, max B, next C, prev D]", after one with a
// selection list "  {A B C}".
std::string valueLine(IKUValue* value);

// Why a VALUE does not fit a chain.
struct FieldError {
  std::string text;
};

// Splits VALUE into the chain's fields and checks each against its value's
// type; an empty field keeps the value as it is.  Fields are stored into the
// chain only by applyFields.  False with the reason for a field not of its
// value's type or more fields than values.
bool checkFields(IKUFeature* feature, const std::string& text, FieldError* error);
// Stores the fields into the chain (after checkFields accepted them).
void applyFields(IKUFeature* feature, const std::string& text);

}  // namespace korvatool
