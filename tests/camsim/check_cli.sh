#!/bin/bash
# camsim's command line, and the namespace guard of camsim and of the test
# programs.  Runs in the host namespace of scripts/netns-run; "PID 1's network
# namespace" there is the harness's own empty one, so entering it with nsenter
# shows the refusal without ever touching the machine's network.
set -u
CAMSIM="$1" GUARDED="$2"
fails=0
bad() { echo "FAIL: $*"; fails=$((fails + 1)); }

"$CAMSIM" --help | grep -q "^usage: camsim -i" || bad "--help"
for args in "" "-i" "-i nosuchif0" "-i bridge0 --width 8" "-i x --pixel-format Mono7" "-i x --fps 0" \
            "-i x --packet-loss 1001" "--bogus" "-i x --gev-version 2" "-i x --gev-version 70000.0" \
            "-i x --capabilities 0x1FFFFFFFF" "-i x --user-name 12345678901234567" \
            "-i x --device-version 123456789012345678901234567890123" \
            "-i x --manufacturer-info 1234567890123456789012345678901234567890123456789" \
            "-i x --region-step 0" "-i x --region-step 257" "-i x --region-step x"; do
  # shellcheck disable=SC2086
  err="$("$CAMSIM" $args 2>&1)"; rc=$?
  [[ $rc -ne 0 && "$err" == camsim:* ]] || bad "'$args': exit $rc, message '$err'"
done
# --max-seconds ends it (here in the harness's host namespace, a private one).
start=$(date +%s%N)
err="$(timeout 20 "$CAMSIM" -i 169.254.1.1 --max-seconds 1 2>&1)"; rc=$?
ms=$(( ($(date +%s%N) - start) / 1000000 ))
[[ $rc -eq 0 && $ms -ge 900 && $ms -lt 5000 && "$err" == *"--max-seconds 1 reached"* ]] ||
  bad "--max-seconds 1: exit $rc after $ms ms: $err"
err="$(nsenter --net=/proc/1/ns/net -- "$CAMSIM" -i lo 2>&1)"; rc=$?
[[ $rc -eq 2 && "$err" == *"refusing to start"* ]] || bad "camsim in PID 1's namespace: exit $rc: $err"
err="$(nsenter --net=/proc/1/ns/net -- "$GUARDED" 2>&1)"; rc=$?
[[ $rc -eq 2 && "$err" == *"refusing to run"* ]] || bad "guarded test in PID 1's namespace: exit $rc: $err"

[[ $fails -eq 0 ]] && echo "camsim command line and namespace guard: all checks passed"
exit $((fails > 0))
