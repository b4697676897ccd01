#!/usr/bin/env bash
# A throw-away CUPS scheduler for tests, on a unix socket in its own folder.
#   cups-throwaway.sh start DIR   starts cupsd with everything under DIR, adds the raw queue
#                                 TavixRaw whose backend writes each job into DIR/out/TavixRaw.prn
#                                 and the queue TavixRejecting that refuses every job, writes
#                                 DIR/env (CUPS_SERVER, the queues' names and the output file)
#   cups-throwaway.sh stop DIR    stops it and removes DIR
set -euo pipefail

action=${1:?start or stop}
dir=${2:?scheduler folder}

case "$action" in
start)
  command -v cupsd >/dev/null || { echo "cupsd not found" >&2; exit 1; }
  mkdir -p "$dir"/{spool,cache,state,log,tmp,out,bin/backend}
  chmod 755 "$dir" "$dir/bin" "$dir/bin/backend"
  chmod 777 "$dir/out"
  # Programs come from the system; the one backend is ours.
  ln -sfn /usr/lib/cups/daemon "$dir/bin/daemon"
  cat > "$dir/bin/backend/tavixfile" <<'BACKEND'
#!/bin/sh
# Writes each job's bytes into the file named after "tavixfile:" in the device address; the file
# appears whole, when the job is done.
if [ $# -eq 0 ]; then echo 'file tavixfile "Unknown" "Test output file"'; exit 0; fi
out=${DEVICE_URI#tavixfile:}
if [ $# -ge 6 ]; then cat "$6" > "$out.part"; else cat > "$out.part"; fi && mv "$out.part" "$out"
BACKEND
  chmod 700 "$dir/bin/backend/tavixfile"
  cat > "$dir/cupsd.conf" <<CONF
Listen $dir/cups.sock
LogLevel warn
Browsing No
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
  cat > "$dir/cups-files.conf" <<CONF
ServerRoot $dir
ServerBin $dir/bin
RequestRoot $dir/spool
CacheDir $dir/cache
StateDir $dir/state
TempDir $dir/tmp
ErrorLog $dir/log/error_log
AccessLog $dir/log/access_log
PageLog $dir/log/page_log
Printcap $dir/printcap
CONF
  cupsd -f -c "$dir/cupsd.conf" -s "$dir/cups-files.conf" >"$dir/log/cupsd.out" 2>&1 &
  echo $! > "$dir/cupsd.pid"
  for _ in $(seq 1 100); do
    [ -S "$dir/cups.sock" ] && CUPS_SERVER="$dir/cups.sock" lpstat -r >/dev/null 2>&1 && break
    sleep 0.1
  done
  CUPS_SERVER="$dir/cups.sock" lpstat -r >/dev/null 2>&1 ||
    { cat "$dir/log/cupsd.out" "$dir/log/error_log" >&2 2>/dev/null; exit 1; }
  CUPS_SERVER="$dir/cups.sock" lpadmin -p TavixRaw -E -v "tavixfile:$dir/out/TavixRaw.prn"
  CUPS_SERVER="$dir/cups.sock" lpadmin -p TavixRejecting -v "tavixfile:$dir/out/TavixRejecting.prn"
  CUPS_SERVER="$dir/cups.sock" cupsreject TavixRejecting
  cat > "$dir/env" <<ENV
export CUPS_SERVER=$dir/cups.sock
export TAVIX_TEST_CUPS_QUEUE=TavixRaw
export TAVIX_TEST_CUPS_REJECTING=TavixRejecting
export TAVIX_TEST_CUPS_OUTPUT=$dir/out/TavixRaw.prn
ENV
  ;;
stop)
  if [ -f "$dir/cupsd.pid" ]; then
    pid=$(cat "$dir/cupsd.pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  fi
  rm -rf "$dir"
  ;;
*)
  echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
