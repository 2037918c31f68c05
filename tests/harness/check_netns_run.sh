#!/bin/bash
# Checks scripts/netns-run: topology, exit codes, and that nothing is left
# behind (named namespaces, bridges, veths, processes, temporary directories)
# after a passing run, a failing test command, SIGTERM and SIGKILL of unshare,
# SIGINT of its commands and SIGINT of the harness.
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

# The pid of run $1's sleep marked netns-run-marker-$1$2, once it is that sleep
# (up to 15 s); empty if it never is.
marked_sleep() {
  local f p
  for _ in $(seq 150); do
    for f in $(grep -l -a "netns-run-marke[r]-$1$2" /proc/[0-9]*/cmdline 2>/dev/null); do
      p="${f#/proc/}"; p="${p%/cmdline}"
      [[ "$(cat "/proc/$p/comm" 2>/dev/null)" == sleep ]] && { echo "$p"; return 0; }
    done
    sleep 0.1
  done
}

# Waits up to 10 s for process $1 to be gone.
gone() {
  for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  return 1
}

# 5. Camera and test commands start with SIGINT and SIGQUIT at their default
# (bits 1 and 2 of SigIgn clear, although the harness starts them in the
# background) and die of SIGINT; the test command's death gives exit 130.
"$RUN" --quiet "${TOPO[@]}" --exec c1 'exec bash -c "exec -a netns-run-marker-$NETNS_RUN_ID-cam sleep 30"' \
  -- bash -c 'exec -a netns-run-marker-$NETNS_RUN_ID-test sleep 30' &
pid=$!
for role in cam test; do
  p="$(marked_sleep "$pid" "-$role")"
  if [[ -z "$p" ]]; then bad "SIGINT: $role command did not start"; continue; fi
  ign="$(awk '/^SigIgn:/ {print $2}' "/proc/$p/status")"
  (( (0x$ign & 6) == 0 )) || bad "SIGINT: $role command starts with SigIgn $ign (SIGINT or SIGQUIT ignored)"
  kill -INT "$p"
  gone "$p" || bad "SIGINT: $role command still runs after SIGINT"
done
kill -0 "$pid" 2>/dev/null && ! gone "$pid" && kill -TERM "$pid"
wait "$pid"; rc=$?
[[ $rc -eq 130 ]] || bad "SIGINT of the test command: exit $rc, want 130"
check_clean "$pid" "SIGINT of the commands"

# 6. SIGINT to the harness, started with SIGINT at its default (Ctrl-C in a
# terminal) or plainly with & from this script (SIGINT and SIGQUIT then come
# ignored): exit 130, camera commands stopped, all removed.
for start in "env --default-signal=INT" ""; do
  how="${start:-started with & (SIGINT ignored)}"
  # shellcheck disable=SC2086
  $start "$RUN" --quiet "${TOPO[@]}" \
    --exec c1 'exec bash -c "exec -a netns-run-marker-$NETNS_RUN_ID sleep 30"' -- sleep 30 &
  pid=$!
  wait_started "$pid"
  kill -INT "$pid"
  gone "$pid" || { bad "SIGINT to the harness, $how: still running"; kill -TERM "$pid"; }
  wait "$pid"; rc=$?
  [[ $rc -eq 130 ]] || bad "SIGINT to the harness, $how: exit $rc, want 130"
  check_clean "$pid" "SIGINT to the harness, $how"
done

# 7. Harness errors: exit 125 and nothing made.
for args in "--net a=1.2.3/24 -- true" "--net a=10.0.0.1/24 -- true" "--net a=169.254.300.1/24 -- true" "--cam c1:x=169.254.1.2/24 -- true" "--net a=169.254.1.1/24" \
            "--net a=169.254.1.1/24 --cam c1:a=169.254.1.2/24 --exec c1 false --wait-udp c1:3956 -- true"; do
  # shellcheck disable=SC2086
  "$RUN" --quiet $args 2>/dev/null; rc=$?
  [[ $rc -eq 125 ]] || bad "'$args': exit $rc, want 125"
done

[[ $fails -eq 0 ]] && echo "netns-run: all checks passed"
exit $((fails > 0))
