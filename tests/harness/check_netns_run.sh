#!/bin/bash
# Checks scripts/netns-run: topology, exit codes, and that nothing is left
# behind (named namespaces, bridges, veths, processes, temporary directories)
# after a passing run, a failing test command, SIGTERM and SIGKILL of unshare.
set -u
RUN="${1:?path to netns-run}"
fails=0
bad() { echo "FAIL: $*"; fails=$((fails + 1)); }

# Everything the run with id $1 could have left behind.
check_clean() {
  local id="$1" what="$2"
  [[ -z "$(ip netns list 2>/dev/null)" ]] || bad "$what: ip netns list not empty: $(ip netns list)"
  ip -o link show | grep -E "(b${id}n|v${id}c)[0-9]" && bad "$what: interface of run $id left in the machine's namespace"
  ls -d /tmp/netns-run."$id".* 2>/dev/null && bad "$what: temporary directory left"
  local left
  # (the bracket keeps grep from finding its own command line)
  left="$(grep -l -a "netns-run-marke[r]-$id" /proc/[0-9]*/cmdline 2>/dev/null)"
  [[ -z "$left" ]] || bad "$what: processes left: $left"
  return 0
}

TOPO=(--net a=169.254.1.1/24 --net b=169.254.2.1/24,mtu=9000
      --cam c1:a=169.254.1.10/24@02:e7:ca:01:02:03,b=169.254.2.10/24)

# 1. Topology as described; camera sees its addresses, host its bridges.
out="$("$RUN" "${TOPO[@]}" --exec c1 'ip -o addr show > $NETNS_RUN_DIR/cam; ip -o link show >> $NETNS_RUN_DIR/cam; sleep 30' \
  -- bash -c 'for i in $(seq 50); do [ -s $NETNS_RUN_DIR/cam ] && break; sleep 0.1; done
              cat $NETNS_RUN_DIR/cam; ip -o addr show; ip -o link show
              [ "$(stat -L -c %i /proc/self/ns/net)" != "$(stat -L -c %i /proc/1/ns/net)" ] && echo PRIVATE' 2>&1)"
rc=$?
id="$(grep -o 'netns-run\[[0-9]*\]' <<<"$out" | head -1 | tr -dc 0-9)"
[[ $rc -eq 0 ]] || bad "topology run exit $rc"
for want in "eth0 .*inet 169.254.1.10/24" "eth1 .*inet 169.254.2.10/24" "link/ether 02:e7:ca:01:02:03" \
            "eth1.* mtu 9000" "b${id}n0 .*inet 169.254.1.1/24" "b${id}n1 .*inet 169.254.2.1/24" "PRIVATE"; do
  grep -qE "$want" <<<"$out" || bad "topology: missing '$want'"
done
check_clean "$id" "passing run"

# 2. The test command's exit code comes through; a failing test still cleans up.
"$RUN" --quiet "${TOPO[@]}" --exec c1 'exec bash -c "exec -a netns-run-marker-$NETNS_RUN_ID sleep 30"' -- bash -c 'echo $NETNS_RUN_ID > /tmp/netns-run-test.$$; exit 7' 
rc=$?
[[ $rc -eq 7 ]] || bad "failing test command: exit $rc, want 7"
id="$(cat /tmp/netns-run-test.* 2>/dev/null | head -1)"; rm -f /tmp/netns-run-test.*
check_clean "$id" "failing run"

# 3. SIGTERM to the harness: exit 143, camera commands stopped, all removed.
"$RUN" --quiet "${TOPO[@]}" --exec c1 'exec bash -c "exec -a netns-run-marker-$NETNS_RUN_ID sleep 30"' -- sleep 30 &
pid=$!
sleep 1.5
kill -TERM "$pid"
wait "$pid"; rc=$?
[[ $rc -eq 143 ]] || bad "SIGTERM: exit $rc, want 143"
sleep 0.3
check_clean "$pid" "SIGTERM"

# 4. unshare killed outright (as a hard time-out would): still all removed.
"$RUN" --quiet "${TOPO[@]}" --exec c1 'exec bash -c "exec -a netns-run-marker-$NETNS_RUN_ID sleep 30"' -- sleep 30 &
pid=$!
sleep 1.5
kill -KILL "$(cat "/proc/$pid/task/$pid/children")"   # the unshare netns-run started
wait "$pid" 2>/dev/null
sleep 0.5
check_clean "$pid" "SIGKILL of unshare"

# 5. Harness errors: exit 125 and nothing made.
for args in "--net a=1.2.3/24 -- true" "--net a=10.0.0.1/24 -- true" "--net a=169.254.300.1/24 -- true" "--cam c1:x=169.254.1.2/24 -- true" "--net a=169.254.1.1/24" \
            "--net a=169.254.1.1/24 --cam c1:a=169.254.1.2/24 --exec c1 false --wait-udp c1:3956 -- true"; do
  # shellcheck disable=SC2086
  "$RUN" --quiet $args 2>/dev/null; rc=$?
  [[ $rc -eq 125 ]] || bad "'$args': exit $rc, want 125"
done

[[ $fails -eq 0 ]] && echo "netns-run: all checks passed"
exit $((fails > 0))
