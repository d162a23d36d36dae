#!/usr/bin/env bash
# The same direct download (bench_DirectJob step 1: a mode-1 job at the
# 100 MiB/s cap) through the Linux build and through the Windows build under
# Wine, from one nginx on loopback started here, and the ratios of their times.
#
#   bench/windows-vs-linux.sh [GIB=1] [FILES=8]
#
# LINUX_BUILD (default build/release) and WINDOWS_BUILD (default
# build/windows) must hold bench/bench_DirectJob[.exe]; the Wine prefix is
# WINDOWS_BUILD/wineprefix. Not a test: nothing here is part of test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

gib=${1:-1}
files=${2:-8}
linux_bench=${LINUX_BUILD:-build/release}/bench/bench_DirectJob
windows_build=${WINDOWS_BUILD:-build/windows}
windows_bench=$windows_build/bench/bench_DirectJob.exe
for b in "$linux_bench" "$windows_bench"; do
  [ -x "$b" ] || { echo "windows-vs-linux: $b is missing (build it first)" >&2; exit 2; }
done

work=$(mktemp -d /tmp/tvx-bench-wvl.XXXXXX)
# nginx's worker runs as another user when this runs as root: it must read the files.
chmod 755 "$work"
nginx_pid=
cleanup() {
  [ -z "$nginx_pid" ] || kill "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The files: random bytes, so that nothing on the way compresses them.
each=$(python3 -c "print(int($gib * 1073741824 / $files))")
mkdir -p "$work/www" "$work/logs"
for ((i = 0; i < files; ++i)); do
  head -c "$each" /dev/urandom >"$work/www/f$i.bin"
done

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$work/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/logs/error.log;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $work/logs;
  proxy_temp_path $work/logs;
  fastcgi_temp_path $work/logs;
  uwsgi_temp_path $work/logs;
  scgi_temp_path $work/logs;
  sendfile on;
  server { listen 127.0.0.1:$port; root $work/www; }
}
CONF
/usr/sbin/nginx -p "$work" -c "$work/nginx.conf" &
nginx_pid=$!
ready=false
for _ in $(seq 100); do
  curl -sf -o /dev/null -r 0-0 "http://127.0.0.1:$port/f0.bin" && { ready=true; break; }
  sleep 0.1
done
$ready || { echo "windows-vs-linux: nginx serves nothing:" >&2; cat "$work/logs/error.log" >&2; exit 1; }
url=http://127.0.0.1:$port

export WINEPREFIX=$PWD/$windows_build/wineprefix WINEDEBUG=-all
# The prefix's server kept warm for the run and ending 10 s after it (a
# server already running for the prefix serves as it is).
/usr/lib/wine/wineserver -p10 </dev/null >/dev/null 2>&1 || true
scripts/wine-run.sh --prepare

echo "windows-vs-linux: $files files of $each bytes from $url; load $(cut -d' ' -f1-3 /proc/loadavg)"
linux=$(XDG_DATA_HOME=$work/linux-data "$linux_bench" "$gib" "$files" "$url" | grep '^ours')
windows=$(scripts/wine-run.sh "$windows_bench" "$gib" "$files" "$url" | tr -d '\r' | grep '^ours')
echo "linux   ${linux#ours }"
echo "windows ${windows#ours }"
read -r _ lwall _ _ _ lcpu _ <<<"$linux"
read -r _ wwall _ _ _ wcpu _ <<<"$windows"
python3 -c "print(f'windows/linux: wall {$wwall / $lwall:.3f}, CPU {$wcpu / max($lcpu, 1e-9):.3f}')"
