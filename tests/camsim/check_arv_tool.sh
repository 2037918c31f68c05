#!/bin/bash
# Debian's arv-tool-0.8 reads and writes camsim's registers and features.
# Runs in the host namespace of scripts/netns-run; cameras c1 (plain description
# first) at 169.254.1.10 and c2 (zipped description first) at 169.254.1.11.
set -u
CAMSIM="$1"
fails=0
bad() { echo "FAIL: $*"; fails=$((fails + 1)); }
expect() {   # expect <output> <regex> <what>
  grep -qE "$2" <<<"$1" || bad "$3: wanted /$2/ in: $1"
}

list="$(arv-tool-0.8 2>&1)"
expect "$list" "Korva-camsim-CS000001 \(169.254.1.10\)" "device list"
expect "$list" "Korva-camsim-CS000002 \(169.254.1.11\)" "device list"

for cam in 169.254.1.10 169.254.1.11; do
  out="$(arv-tool-0.8 -a $cam control Width Height PixelFormat DeviceVendorName DeviceModelName 'R[0x0934]' 2>&1)"
  expect "$out" "^Width = 640" "$cam Width"
  expect "$out" "Height = 480" "$cam Height"
  expect "$out" "PixelFormat = Mono8" "$cam PixelFormat"
  expect "$out" "DeviceVendorName = Korva" "$cam vendor"
  expect "$out" "DeviceModelName = camsim" "$cam model"
  expect "$out" "R\[0x00000934\] = 0x4" "$cam capability"
  out="$(arv-tool-0.8 -a $cam control Width=512 Height=256 'R[0x10008]=0x10' 2>&1)"
  out="$(arv-tool-0.8 -a $cam control Width Height OffsetX PayloadSize 2>&1)"
  expect "$out" "Width = 512" "$cam Width written"
  expect "$out" "Height = 256" "$cam Height written"
  expect "$out" "OffsetX = 16" "$cam raw register written"
  expect "$out" "PayloadSize = 131072" "$cam PayloadSize"
done

# Every feature the description's categories list, aravis shows with its type;
# c2 serves the Formats enumeration too.
for cam in 169.254.1.10 169.254.1.11; do
  xml="$(arv-tool-0.8 -a $cam genicam 2>/dev/null)"
  features="$(arv-tool-0.8 -a $cam features 2>&1)"
  names="$(grep -oE '<pFeature>[^<]+</pFeature>' <<<"$xml" | sed 's/<[^>]*>//g' | sort -u)"
  [[ $(wc -l <<<"$names") -gt 60 ]] || bad "$cam: description lists only $(wc -l <<<"$names") features"
  shown="$(grep -E "^ *(Category|Integer|Float|Boolean|Command|Enumeration|StringReg) *: (\[[A-Z]{2}\] )?'[^']+'\$" \
           <<<"$features" | sed "s/.*'\(.*\)'/\1/" | sort -u)"
  missing="$(comm -23 <(echo "$names") <(echo "$shown"))"
  [[ -z "$missing" ]] || bad "$cam: aravis does not show: $(tr '\n' ' ' <<<"$missing")"
done
out="$(arv-tool-0.8 -a 169.254.1.10 control GevSCFTD DeviceScanType 2>&1)"
expect "$out" "GevSCFTD = 0" "GevSCFTD"
expect "$out" "DeviceScanType = Areascan" "DeviceScanType"
out="$(arv-tool-0.8 -a 169.254.1.11 features 2>&1)"
expect "$out" "Enumeration *: \[RW\] 'Formats'" "c2 Formats"
out="$(arv-tool-0.8 -a 169.254.1.10 control BinningHorizontal HqMode ExposureTime 2>&1)"
expect "$out" "BinningHorizontal = 1" "BinningHorizontal"
expect "$out" "HqMode = Off" "HqMode"
expect "$out" "ExposureTime = 10000" "ExposureTime"
# Each GainSelector entry keeps its own Gain, from one arv-tool call to the next.
arv-tool-0.8 -a 169.254.1.10 control GainSelector=Red Gain=5 >/dev/null 2>&1
out="$(arv-tool-0.8 -a 169.254.1.10 control GainSelector=Blue Gain 2>&1)"
expect "$out" "Gain = 0" "Blue gain"
out="$(arv-tool-0.8 -a 169.254.1.10 control GainSelector=Red Gain 2>&1)"
expect "$out" "Gain = 5" "Red gain kept"
arv-tool-0.8 -a 169.254.1.10 control Gain=0 GainSelector=All >/dev/null 2>&1

# The region's limits follow its offsets: with the size at its minimum, the
# offset k is taken; the size's maximum aravis then reads is what the
# 4096-pixel sensor leaves (4096 - k), and that size is taken too.
for axis in "Width OffsetX" "Height OffsetY"; do
  read -r size offset <<<"$axis"
  for k in 0 32 4080; do
    arv-tool-0.8 -a 169.254.1.10 control "$size=16" "$offset=$k" >/dev/null 2>&1
    max="$(arv-tool-0.8 -a 169.254.1.10 control "$size" 2>&1 | sed -n "s/^$size = [0-9]* min:[0-9]* max:\([0-9]*\)\$/\1/p")"
    [[ "$max" == $((4096 - k)) ]] || bad "$size maximum at $offset $k: '$max', want $((4096 - k))"
    arv-tool-0.8 -a 169.254.1.10 control "$size=$max" >/dev/null 2>&1
    out="$(arv-tool-0.8 -a 169.254.1.10 control "$size" "$offset" 2>&1)"
    expect "$out" "^$size = $((4096 - k)) " "$size = its maximum at $offset $k"
    expect "$out" "$offset = $k " "$offset $k kept"
  done
  arv-tool-0.8 -a 169.254.1.10 control "$offset=0" >/dev/null 2>&1
done

# arv-tool took control for each call and gave it back.
log="$("$CAMSIM" --ctl "$NETNS_RUN_DIR/c1.sock" log)"
taken=$(grep -c "privilege taken" <<<"$log")
released=$(grep -c "privilege released: CCP := 0 by its holder" <<<"$log")
[[ $taken -ge 3 && $taken -eq $released ]] || bad "privilege taken $taken times, released $released"
# c1 was read through its plain description, c2 through the zipped one.
grep -q "READMEM .*addr=0x100000 " <<<"$log" || bad "c1: description not read from 0x100000"
log2="$("$CAMSIM" --ctl "$NETNS_RUN_DIR/c2.sock" log)"
grep -q "READMEM .*addr=0x200000 " <<<"$log2" || bad "c2: zipped description not read from 0x200000"

[[ $fails -eq 0 ]] && echo "arv-tool interop: all checks passed"
exit $((fails > 0))
