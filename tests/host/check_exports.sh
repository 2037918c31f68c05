#!/bin/sh
# Each plug-in exports its two entry points and nothing else.  libkorva.so
# exports the string class and the character functions; libpixmill.so binds to
# those (undefined there, no copy of its own), libethcam.so keeps a hidden copy.
# usage: check_exports.sh <libethcam.so> <libpixmill.so> <libkorva.so>
set -u
status=0
fail() {
  echo "FAIL: $*"
  status=1
}
check() {
  lib=$1
  shift
  expected=$(printf '%s\n' "$@" | sort)
  actual=$(nm -D --defined-only "$lib" | awk 'NF >= 3 { sub(/@.*/, "", $3); print $3 }' | sort -u)
  if [ "$actual" != "$expected" ]; then
    fail "$lib exports:"
    echo "$actual"
    echo "expected:"
    echo "$expected"
  else
    echo "ok: $lib"
  fi
}
check "$1" DllGetKORVAPluginAPIVersion DllGetSysObject
check "$2" DllGetKORVAPluginAPIVersion DllGetImgObject

ethcam=$1
pixmill=$2
korva=${3:-}

# Symbol names without addresses and kinds, demangled.
defined_dynamic() { nm -D --defined-only "$1" | awk 'NF >= 3 { sub(/@.*/, "", $3); print $3 }' | c++filt; }
undefined_dynamic() { nm -D --undefined-only "$1" | awk '{ sub(/@.*/, "", $NF); print $NF }' | c++filt; }
# Every symbol the library itself defines, hidden ones included.
defined_all() { nm "$1" | awk 'NF >= 3 && $2 != "U" && $2 != "w" && $2 != "v" { print $3 }' | c++filt; }

if [ -n "$korva" ]; then
  exported=$(defined_dynamic "$korva")
  # The members pixmill binds by name, and the character functions.
  while IFS= read -r sym; do
    [ -z "$sym" ] && continue
    printf '%s\n' "$exported" | grep -qxF "$sym" || fail "$korva does not export $sym"
  done <<'LIST'
CKuString::CKuString()
CKuString::CKuString(char const*)
CKuString::CKuString(CKuString const&)
CKuString::~CKuString()
CKuString::GetString() const
CKuString::operator char const*() const
CKuString::GetLength() const
CKuString::IsEmpty() const
CKuString::GetAt(unsigned long) const
CKuString::GetBuffer(unsigned long)
CKuString::ReleaseBuffer(int)
CKuString::Empty()
CKuString::Find(char const*, int) const
CKuString::ReverseFind(char) const
CKuString::Mid(unsigned long, unsigned long) const
CKuString::Delete(int, int)
CKuString::MakeUpper()
CKuString::Replace(char const*, char const*)
CKuString::Format(char const*, ...)
CKuString::ToInt()
CKuString::operator=(char const*)
CKuString::operator=(CKuString const&)
CKuString::operator+=(char const*)
CKuString::operator+=(CKuString const&)
CKuString::operator+(CKuString const&) const
CKuString::operator==(char const*) const
LIST
  for fn in CKuStringLen CKuStringCopy CKuStringCopyRev CKuStringInsert CKuCharInsert CKuRemoveIndex \
            CKuFormatStringV format_size CKuFindString CKuFindChar CKuSubStringCount CKuCharCount \
            CKuStringReplace CKuCharReplace CKuStringRemove CKuStringReverse CKuUpperChar CKuLowerChar \
            CKuSwitchCharCase CKuUpperString CKuLowerString CKuSwitchStringCase CKuStringEquality \
            CKuIsCharInString CKuIsCharAlpha CKuIsCharNumeric CKuIsCharAlphaNumeric CKuIsCharSpace \
            CKuStringSpanIncluding CKuStringSpanExcluding; do
    printf '%s\n' "$exported" | grep -q "^$fn(" || fail "$korva does not export $fn"
  done

  # pixmill takes the string class from libkorva.so: referenced, never defined.
  undefined_dynamic "$pixmill" | grep -q '^CKuString::' || fail "$pixmill does not bind CKuString from the host"
  if defined_all "$pixmill" | grep -q 'CKuString::\|CKuStringData::'; then
    fail "$pixmill carries its own CKuString code"
  fi
  # ethcam keeps a hidden copy and binds nothing of the string class (a host
  # operation that takes a string, such as IKUValue::setData, is no member of it).
  if undefined_dynamic "$ethcam" | grep -qE '^(CKuString|CKuStringData)::|^CKu[A-Za-z]*\('; then
    fail "$ethcam binds CKuString from outside"
  fi
  defined_all "$ethcam" | grep -q '^CKuString::' || fail "$ethcam lacks its own CKuString"
  [ $status -eq 0 ] && echo "ok: string class symbols"
fi
exit $status
