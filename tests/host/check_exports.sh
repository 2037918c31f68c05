#!/bin/sh
# Each plug-in exports its two entry points and nothing else.
# usage: check_exports.sh <libethcam.so> <libpixmill.so>
set -u
status=0
check() {
  lib=$1
  shift
  expected=$(printf '%s\n' "$@" | sort)
  actual=$(nm -D --defined-only "$lib" | awk 'NF >= 3 { sub(/@.*/, "", $3); print $3 }' | sort -u)
  if [ "$actual" != "$expected" ]; then
    echo "FAIL: $lib exports:"
    echo "$actual"
    echo "expected:"
    echo "$expected"
    status=1
  else
    echo "ok: $lib"
  fi
}
check "$1" DllGetKORVAPluginAPIVersion DllGetSysObject
check "$2" DllGetKORVAPluginAPIVersion DllGetImgObject
exit $status
