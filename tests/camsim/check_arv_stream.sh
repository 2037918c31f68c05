#!/bin/bash
# Debian's arv-camera-test-0.8 streams 512x512 Mono8 from camsim for 10 s.
#   check_arv_stream.sh CAMSIM LOSS_PER_THOUSAND
# Without loss every frame must be complete; with loss camsim must have been
# asked for resends and at least 99% of the frames must be complete.
set -u
CAMSIM="$1" LOSS="$2"
out="$(timeout 40 arv-camera-test-0.8 -n 169.254.1.10 --duration 10 2>&1)"
rc=$?
stats="$("$CAMSIM" --ctl "$NETNS_RUN_DIR/c1.sock" stats)"
echo "$out" | grep -E "^(n_|image|payload|gv packet size)"
echo "$stats" | grep -E "^(blocks|packets|dropped|resend_requests|resent_packets)="
value() { sed -n "s/^$1 *= *\([0-9]*\).*/\1/p" <<<"$out" | head -1; }
stat() { sed -n "s/^$1=\([0-9]*\)/\1/p" <<<"$stats"; }
completed=$(value n_completed_buffers); failures=$(value n_failures); timeouts=$(value n_timeouts)
requests=$(value n_resend_requests); blocks=$(stat blocks); asked=$(stat resend_requests)
[[ $rc -eq 0 && -n "$completed" && -n "$failures" ]] || { echo "FAIL: arv-camera-test exit $rc"; exit 1; }
fails=0
bad() { echo "FAIL: $*"; fails=$((fails + 1)); }
(( completed >= 150 )) || bad "only $completed frames completed in 10 s at 20 fps"
(( blocks - completed <= 2 + blocks / 100 )) || bad "$completed completed of $blocks sent"
if (( LOSS == 0 )); then
  (( failures == 0 && timeouts == 0 )) || bad "frames failed without loss: failures $failures, time-outs $timeouts"
else
  (( requests > 0 && asked > 0 )) || bad "no resend requests (arv $requests, camsim $asked)"
  (( completed * 100 >= (completed + failures) * 99 )) || bad "fewer than 99% complete: $completed of $((completed + failures))"
fi
[[ $fails -eq 0 ]] && echo "arv-camera-test at loss $LOSS/1000: $completed frames complete, $failures failed"
exit $((fails > 0))
