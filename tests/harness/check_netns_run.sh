#!/bin/bash
# Checks scripts/netns-run: topology, exit codes, and that nothing is left
# behind (named namespaces, bridges, veths, processes, temporary directories)
# after a passing run, a failing test command, SIGTERM and SIGKILL of unshare.
set -u
RUN="${1:?path to netns-run}"
fails=0
bad() { echo "FAIL: $*"; fails=$((fails + 1)); }

# What the run with id $1 has left behind, one line each (nothing: clean).
leftovers() {
  local id="$1"
  [[ -z "$(ip netns list 2>/dev/null)" ]] || echo "ip netns list not empty: $(ip netns list)"
  ip -o link show | grep -E "(b${id}n|v${id}c)[0-9]" | sed 's/^/interface left in the machine namespace: /'
  ls -d /tmp/netns-run."$id".* 2>/dev/null | sed 's/^/temporary directory left: /'
  # (the bracket keeps grep from finding its own command line)
  grep -l -a "netns-run-marke[r]-$id" /proc/[0-9]*/cmdline 2>/dev/null | sed 's/^/process left: /'
  return 0
}

# Cleaning up takes a moment after the harness has gone (the kernel removes a
# namespace once its last process has exited): a loaded machine gets up to
# 10 s before anything left behind counts as a failure.
check_clean() {
  local id="$1" what="$2" left
  for _ in $(seq 100); do
    left="$(leftovers "$id")"
    [[ -z "$left" ]] && return 0
    sleep 0.1
  done
  bad "$what: $left"
  return 0
}

# Waits until the camera command of run $1 (a marked sleep) is running.
wait_started() {
  for _ in $(seq 150); do
    grep -q -l -a "netns-run-marke[r]-$1" /proc/[0-9]*/cmdline 2>/dev/null && return 0
    sleep 0.1
  done
  bad "run $1 did not start its camera command"
}

TOPO=(--net a=169.254.1.1/24 --net b=169.254.2.1/24,mtu=9000
      --cam c1:a=169.254.1.10/24@02:e7:ca:01:02:03,b=169.254.2.10/24)

# 1. Topology as described; camera sees its addresses, host its bridges.
# The camera writes its view under another name and renames it when whole, so
# the test reads it only complete (waiting up to 30 s on a loaded machine).
out="$("$RUN" "${TOPO[@]}" --exec c1 '{ ip -o addr show; ip -o link show; } > $NETNS_RUN_DIR/cam.part && mv $NETNS_RUN_DIR/cam.part $NETNS_RUN_DIR/cam; sleep 30' \
  -- bash -c 'for i in $(seq 300); do [ -e $NETNS_RUN_DIR/cam ] && break; sleep 0.1; done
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
wait_started "$pid"
kill -TERM "$pid"
wait "$pid"; rc=$?
[[ $rc -eq 143 ]] || bad "SIGTERM: exit $rc, want 143"
check_clean "$pid" "SIGTERM"

# 4. unshare killed outright (as a hard time-out would): still all removed.
"$RUN" --quiet "${TOPO[@]}" --exec c1 'exec bash -c "exec -a netns-run-marker-$NETNS_RUN_ID sleep 30"' -- sleep 30 &
pid=$!
wait_started "$pid"
kill -KILL "$(cat "/proc/$pid/task/$pid/children")"   # the unshare netns-run started
wait "$pid" 2>/dev/null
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
