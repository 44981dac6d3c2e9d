#!/usr/bin/env bash
# A real SMB file server for the tests, as a studio's PCs reach it: Samba serving a folder on
# 127.0.0.1 inside a network namespace of its own (so that it takes port 445 without touching the
# machine), and one FUSE mount of the share per PC through smbnetfs (no kernel module).
#
#   share_server.sh run STATE MOUNTS COMMAND...
#       In new network, mount and process namespaces: serves STATE/served as the share "studio",
#       mounts it MOUNTS times (STATE/pc1, STATE/pc2, ...), runs COMMAND, then unmounts and ends
#       the server; exits with COMMAND's status. COMMAND finds in its environment:
#         SHARE_SERVED   the server's own folder behind the share
#         SHARE_ROOTS    each mount's view of the share, separated by ":"
#         SHARE_SCRIPT   this script, for the two commands below
#   share_server.sh stop | start
#       Ends the server (every connection breaks; the mounts answer with I/O errors) or starts it
#       again (the mounts reconnect by themselves). Run from COMMAND.
# Exits with 77 (a skipped test) where namespaces cannot be made (not root) or FUSE is missing.
set -euo pipefail
self=$(readlink -f "$0")

server_up() { smbclient -N //127.0.0.1/studio -c ls >/dev/null 2>&1; }

start_server() {
  local state=$SHARE_STATE i
  smbd --foreground --no-process-group -s "$state/smb.conf" --debug-stdout -d 1 \
    >>"$state/server/smbd.log" 2>&1 &
  echo $! >"$state/server/smbd.pid"
  disown $!
  for i in $(seq 100); do
    if server_up; then return 0; fi
    sleep 0.1
  done
  echo "share_server: the SMB server did not start:" >&2
  tail -20 "$state/server/smbd.log" >&2
  return 1
}

stop_server() {
  local pid
  pid=$(cat "$SHARE_STATE/server/smbd.pid")
  # the server and the child serving each connection
  pkill -KILL -P "$pid" 2>/dev/null || true
  kill -KILL "$pid" 2>/dev/null || true
  while server_up; do sleep 0.1; done
}

serve() {
  local state mounts
  state=$(readlink -f "$1") mounts=$2
  shift 2
  export SHARE_STATE=$state
  ip link set lo up
  rm -rf "$state/server" "$state/served" && mkdir -p "$state"/server/{private,lock,state,cache,pid} "$state/served"
  cat >"$state/smb.conf" <<EOF
[global]
  server role = standalone server
  interfaces = lo
  bind interfaces only = yes
  disable netbios = yes
  smb ports = 445
  private dir = $state/server/private
  lock directory = $state/server/lock
  state directory = $state/server/state
  cache directory = $state/server/cache
  pid directory = $state/server/pid
  log file = $state/server/smbd.log
  map to guest = Bad User
  guest account = root
  load printers = no
  printing = bsd
  printcap name = /dev/null
  disable spoolss = yes
[studio]
  path = $state/served
  read only = no
  guest ok = yes
  force user = root
EOF
  start_server
  local roots="" k home
  for ((k = 1; k <= mounts; k++)); do
    home=$state/server/home$k
    mkdir -p "$home/.smb" "$state/pc$k"
    printf 'auth "guest" ""\nshow_hidden_hosts "true"\n' >"$home/.smb/smbnetfs.conf"
    chmod 600 "$home/.smb/smbnetfs.conf"
    HOME=$home smbnetfs "$state/pc$k" -o "config=$home/.smb/smbnetfs.conf" ||
      { echo "share_server: mount $k failed" >&2; return 1; }
    roots+=${roots:+:}$state/pc$k/127.0.0.1/studio
  done
  for ((k = 1; k <= mounts; k++)); do
    [ -d "$state/pc$k/127.0.0.1/studio" ] || { echo "share_server: mount $k shows no share" >&2; return 1; }
  done
  local rc=0
  SHARE_SERVED=$state/served SHARE_ROOTS=$roots SHARE_SCRIPT=$self "$@" || rc=$?
  for ((k = 1; k <= mounts; k++)); do umount -l "$state/pc$k" 2>/dev/null || true; done
  stop_server
  return $rc
}

case ${1:-} in
  run)
    shift
    for tool in smbd smbnetfs smbclient; do
      command -v "$tool" >/dev/null || { echo "share_server: $tool is not installed (scripts/install-deps)" >&2; exit 1; }
    done
    # FUSE mounts need the kernel's FUSE device (a container may have none)
    [ -c /dev/fuse ] || { echo "share_server: no /dev/fuse here, so no mount of the share; skipped" >&2; exit 77; }
    if [ -z "${SHARE_INSIDE:-}" ]; then
      unshare --net --mount --pid --fork --mount-proc true 2>/dev/null ||
        { echo "share_server: no namespaces here (root is needed); skipped" >&2; exit 77; }
      SHARE_INSIDE=1 exec unshare --net --mount --pid --fork --mount-proc "$self" run "$@"
    fi
    serve "$@"
    ;;
  stop) stop_server ;;
  start) start_server ;;
  *)
    echo "usage: share_server.sh run STATE MOUNTS COMMAND... | stop | start" >&2
    exit 2
    ;;
esac
