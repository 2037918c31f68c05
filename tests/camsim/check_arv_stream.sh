#!/bin/bash
# Debian's arv-camera-test-0.8 streams 512x512 Mono8 from camsim for 10 s.
#   check_arv_stream.sh CAMSIM LOSS_PER_THOUSAND
# What is judged is what camsim did, never how fast the peer or the machine
# was (a loaded machine makes Aravis time out frames whatever camsim does):
#  - camsim streamed, and every packet of a block it holds that a resend
#    request asked for was sent again (with loss, it was asked and resent);
#  - at Aravis every block that did not complete timed out, on the host: no
#    block failed for its size or for a bad packet, and at least one was whole.
set -u
CAMSIM="$1" LOSS="$2"
out="$(timeout 40 arv-camera-test-0.8 -n 169.254.1.10 --duration 10 2>&1)"
rc=$?
stat() { sed -n "s/^$1=\([0-9]*\)$/\1/p" <<<"$stats"; }
# Resend requests that arrived just before the run ended may still be queued:
# wait until camsim has sent them (bounded).
for ((i = 0; i < 100; i++)); do
  stats="$("$CAMSIM" --ctl "$NETNS_RUN_DIR/c1.sock" stats)"
  [[ "$(stat resend_queue)" == 0 ]] && break
  sleep 0.1
done
echo "$out" | grep -E "^(n_|image|payload|gv packet size)"
echo "$stats" | grep -E "^(blocks|packets|dropped|resend_requests|resend_asked|resend_queue|resent_packets|unavailable_packets)="
value() { sed -n "s/^$1 *= *\([0-9]*\).*/\1/p" <<<"$out" | head -1; }
completed=$(value n_completed_buffers); failures=$(value n_failures); timeouts=$(value n_timeouts)
aborted=$(value n_aborted); mismatches=$(value n_size_mismatch_errors); errors=$(value n_error_packets)
arvResent=$(value n_resent_packets)
blocks=$(stat blocks); dropped=$(stat dropped); requests=$(stat resend_requests)
asked=$(stat resend_asked); queued=$(stat resend_queue); resent=$(stat resent_packets)
for v in completed failures timeouts aborted mismatches errors arvResent; do
  [[ -n "${!v}" ]] || { echo "FAIL: arv-camera-test exit $rc, no $v in its output"; exit 1; }
done
for v in blocks dropped requests asked queued resent; do
  [[ -n "${!v}" ]] || { echo "FAIL: no $v in camsim's stats"; exit 1; }
done
[[ $rc -eq 0 ]] || { echo "FAIL: arv-camera-test exit $rc"; exit 1; }
fails=0
bad() { echo "FAIL: $*"; fails=$((fails + 1)); }
# camsim's side.
(( blocks > 0 )) || bad "camsim sent no block"
(( queued == 0 )) || bad "camsim still holds $queued packets to resend"
(( resent == asked )) || bad "camsim was asked for $asked packets of blocks it holds and resent $resent"
if (( LOSS == 0 )); then
  (( dropped == 0 )) || bad "camsim dropped $dropped packets without loss set"
else
  (( dropped > 0 )) || bad "camsim dropped no packet at loss $LOSS/1000"
  (( requests > 0 && resent > 0 )) || bad "no resends: $requests requests, $resent packets resent"
  (( arvResent > 0 )) || bad "Aravis received none of the $resent resent packets"
fi
# Aravis's side: blocks whole unless the host timed them out.
(( completed > 0 )) || bad "Aravis completed no block of $blocks"
(( mismatches == 0 && errors == 0 )) || bad "Aravis saw $mismatches size mismatches and $errors bad packets"
(( failures <= timeouts + aborted )) ||
  bad "$failures blocks failed at Aravis, only $timeouts by time-out and $aborted aborted"
[[ $fails -eq 0 ]] &&
  echo "arv-camera-test at loss $LOSS/1000: $completed of $blocks blocks complete, $timeouts timed out; $resent of $asked asked packets resent"
exit $((fails > 0))
