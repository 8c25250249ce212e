#!/usr/bin/env bash
# Runs the shell for scripts/run.sh and stays for as long as a copy of it started for this run's
# data folder runs: "重启…（更新后用）" ends the shell and starts the new one detached, and that
# one still needs the stand-in service (and, without a desktop, the virtual display) of the run.
# Ctrl-C or SIGTERM ends the shell and every such copy.
#
# Usage: run-shell.sh DATA_FOLDER PROGRAM [ARGUMENT...]
set -uo pipefail
data=$1
shift
program=$1

# Fills `found` with our processes whose arguments name $data and that are the shell: they
# run $program, or they are the relaunch script ("sh -c SCRIPT PROGRAM ...") still waiting for
# the old shell to end before it becomes the new one. Process names are cut at 15 bytes, so
# the executable and the arguments are read instead. No subshell: Ctrl-C must reach the trap.
copies() {
  local dir pid args a
  found=()
  for dir in /proc/[0-9]*; do
    pid=${dir#/proc/}
    [ "$pid" != "$$" ] && [ -O "$dir" ] || continue
    mapfile -d '' args < "$dir/cmdline" 2>/dev/null || continue
    if ! [ "$dir/exe" -ef "$program" ]; then
      [ "${#args[@]}" -gt 3 ] && [ "${args[1]}" = -c ] && [ "${args[3]}" -ef "$program" ] || continue
    fi
    for a in "${args[@]}"; do
      if [ "$a" = "$data" ]; then
        found+=("$pid")
        break
      fi
    done
  done
}

stop() {
  trap - INT TERM
  copies
  [ -n "${shell:-}" ] && found+=("$shell")
  [ "${#found[@]}" -gt 0 ] && kill -TERM "${found[@]}" 2>/dev/null
  # The shell saves the logins before it ends (a little over a second).
  for _ in $(seq 100); do
    copies
    [ "${#found[@]}" -eq 0 ] && break
    sleep 0.1
  done
  exit 130
}
trap stop INT TERM

# In the background, so that a signal reaches the trap at once; the shell itself ignores
# Ctrl-C there and is ended through the trap.
"$@" &
shell=$!
wait "$shell"
status=$?
shell=
announced=
while copies; [ "${#found[@]}" -gt 0 ]; do
  if [ -z "$announced" ]; then
    echo "run: the shell was started again; the stand-in service stays until it ends (Ctrl-C ends both)" >&2
    announced=1
  fi
  sleep 0.5 &
  wait $!
done
exit "$status"
