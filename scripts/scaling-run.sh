#!/usr/bin/env bash
# The runs of docs/SCALING.md: a throw-away cluster made for a chain's worth of tills (fsync on,
# room for 2,100 connections), a hot standby of it and a pgbouncer with at most 50 server
# connections in front of it; then tavixpos-admin simulate with 100, 300 and 1,000 tills, without
# and with the pooler, the stall, the outage and the saturation rate. Each run's figures (its last
# line) go to the file named as the first argument (bench/scaling-results.txt), one line each after
# the run's name. A second argument picks runs by name (an extended grep pattern).
set -euo pipefail
cd "$(dirname "$0")/.."
results=${1:-bench/scaling-results.txt}
pick=${2:-.}
bash scripts/install-deps.sh
bash scripts/build.sh >/dev/null

work=$(mktemp -d /tmp/tavix-scaling.XXXXXX)
chmod 755 "$work" # the clusters run as the postgres user when this runs as root
cleanup() {
  # The servers' logs outlive the run, for a run that failed.
  for part in primary standby pool; do
    cat "$work/$part/"*.log > "/tmp/tavix-scaling-$part.log" 2>/dev/null || true
  done
  bash scripts/pg-throwaway.sh stop "$work/pool"
  bash scripts/pg-throwaway.sh stop "$work/standby"
  bash scripts/pg-throwaway.sh stop "$work/primary"
  rm -rf "$work"
}
trap cleanup EXIT
TAVIX_PG_MAX_CONNECTIONS=2100 TAVIX_PG_FSYNC=on bash scripts/pg-throwaway.sh start "$work/primary"
TAVIX_PG_MAX_CONNECTIONS=2100 bash scripts/pg-throwaway.sh start-standby "$work/standby" "$work/primary"
bash scripts/pg-throwaway.sh start-pooler "$work/pool" "$work/primary" 50
# shellcheck disable=SC1091
source "$work/primary/env"
# shellcheck disable=SC1091
source "$work/standby/env"
# shellcheck disable=SC1091
source "$work/pool/env"
login="user=$TAVIX_TEST_PG_USER password=$TAVIX_TEST_PG_PASSWORD"
primary="host=127.0.0.1 port=$TAVIX_TEST_PG_PORT $login"
standby="host=127.0.0.1 port=$TAVIX_TEST_PGSTANDBY_PORT $login"
pooled="host=127.0.0.1 port=$TAVIX_TEST_PGPOOL_PORT $login"
admin=build/tools/tavixpos-admin
# The simulator's threads and their connections need more open files than a shell's usual 1,024.
ulimit -n "$(ulimit -Hn)"

run() {
  local name=$1
  shift
  echo "$name" | grep -qE -e "$pick" || return 0
  local book="Scale_${name//[^A-Za-z0-9]/_}"
  "$admin" init-server --pg "$primary" --book "$book" --pos --demo >/dev/null
  echo "== $name"
  local line
  line=$("$admin" simulate --book "$book" "$@" | tail -n 1) || true
  echo "$line"
  echo "$name $line" >> "$results"
}

run direct-100 --pg "$primary" --tills 100 --seconds 90
run direct-300 --pg "$primary" --tills 300 --seconds 90
run direct-1000 --pg "$primary" --tills 1000 --seconds 90
run direct-1000-standby --pg "$primary" --tills 1000 --seconds 90 --download-from "$standby"
run pooled-1000-standby --pg "$pooled" --pooled --tills 1000 --seconds 90 --download-from "$standby"
run pooled-1000-stall --pg "$pooled" --pooled --tills 1000 --seconds 90 --stall 20
run pooled-1000-outage --pg "$pooled" --pooled --tills 1000 --seconds 90 --outage 30
run pooled-1000-every-2s --pg "$pooled" --pooled --tills 1000 --seconds 90 --bill-every 2
run pooled-1000-every-1s --pg "$pooled" --pooled --tills 1000 --seconds 90 --bill-every 1
run pooled-1000-every-0.5s --pg "$pooled" --pooled --tills 1000 --seconds 90 --bill-every 0.5
