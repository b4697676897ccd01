#!/usr/bin/env bash
# The runs of docs/SCALING.md: a throw-away cluster made for a chain's worth of tills (fsync on,
# room for 3,100 connections), a hot standby of it and a pgbouncer in front of it that gives each
# till login a pool of two server connections; then tavixpos-admin simulate with 100, 300 and 1,000 tills, without
# and with the pooler, the stalls, the outage, the saturation rate and the round trips; and, on a
# primary with a synchronous standby of its own, a failover. Each run's figures (its last line) go
# to the file named as the first argument (bench/scaling-results.txt), one line each after the
# run's name. A second argument picks runs by name (an extended grep pattern).
# TAVIX_SCALING_EXTRA is added to every run's arguments, which it overrides, and
# TAVIX_SCALING_FAILOVER_AT moves the failover (30 s); a small trial of everything:
# TAVIX_SCALING_EXTRA="--tills 30 --seconds 25 --start-within 10" TAVIX_SCALING_FAILOVER_AT=8.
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
  for part in primary standby pool pair/primary pair/standby; do
    cat "$work/$part/"*.log > "/tmp/tavix-scaling-${part//\//-}.log" 2>/dev/null || true
  done
  bash scripts/pg-throwaway.sh stop "$work/pair"
  bash scripts/pg-throwaway.sh stop "$work/pool"
  bash scripts/pg-throwaway.sh stop "$work/standby"
  bash scripts/pg-throwaway.sh stop "$work/primary"
  rm -rf "$work"
}
trap cleanup EXIT
TAVIX_PG_MAX_CONNECTIONS=3100 TAVIX_PG_FSYNC=on bash scripts/pg-throwaway.sh start "$work/primary"
TAVIX_PG_MAX_CONNECTIONS=3100 bash scripts/pg-throwaway.sh start-standby "$work/standby" "$work/primary"
bash scripts/pg-throwaway.sh start-pooler "$work/pool" "$work/primary" per-login:2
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

picked() {
  echo "$1" | grep -qE -e "$pick"
}

# run NAME ARGS...: the book is made on BOOK_SERVER (the primary unless told).
run() {
  local name=$1
  shift
  picked "$name" || return 0
  local book="Scale_${name//[^A-Za-z0-9]/_}"
  "$admin" init-server --pg "${BOOK_SERVER:-$primary}" --book "$book" --pos --demo >/dev/null
  echo "== $name"
  local line
  # shellcheck disable=SC2086 # the extra arguments are words
  line=$("$admin" simulate --book "$book" "$@" ${TAVIX_SCALING_EXTRA:-} | grep '^tills=' | tail -n 1) || true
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
run pooled-1000-every-0.33s --pg "$pooled" --pooled --tills 1000 --seconds 90 --bill-every 0.33
run pooled-1000-every-0.25s --pg "$pooled" --pooled --tills 1000 --seconds 90 --bill-every 0.25
# The hot row: a head office session holds the shared card's row, or the own cards of ten tills,
# for 20 s at 1,000 bills/s.
run pooled-1000-stall-shared --pg "$pooled" --pooled --tills 1000 --seconds 90 --bill-every 1 \
  --stall 20 --stall-card shared
run pooled-1000-stall-own --pg "$pooled" --pooled --tills 1000 --seconds 90 --bill-every 1 \
  --stall 20 --stall-card own
# The round trips of each step, counted at a proxy in front of each till (a thread or two per till).
run pooled-100-round-trips --pg "$pooled" --pooled --tills 100 --seconds 60 --bill-every 1 --count-round-trips
run direct-100-round-trips --pg "$primary" --tills 100 --seconds 60 --bill-every 1 --count-round-trips

# The failover: a primary with a synchronous standby of its own, which the run ends 30 s into the
# day and promotes 5 s later; the tills know both servers. Made for the run only: it is spent.
if picked failover-1000; then
  TAVIX_PG_MAX_CONNECTIONS=3100 TAVIX_PG_FSYNC=on bash scripts/pg-throwaway.sh start-failover-pair "$work/pair"
  # shellcheck disable=SC1091
  source "$work/pair/env"
  pair_login="user=sa password=$TAVIX_TEST_FAILOVER_PASSWORD"
  pair_primary="host=127.0.0.1 port=$TAVIX_TEST_FAILOVER_PRIMARY_PORT $pair_login"
  pair_both="host=127.0.0.1,127.0.0.1 port=$TAVIX_TEST_FAILOVER_PRIMARY_PORT,$TAVIX_TEST_FAILOVER_STANDBY_PORT $pair_login"
  failover="bash scripts/pg-throwaway.sh crash $work/pair/primary && sleep 5 && bash scripts/pg-throwaway.sh promote $work/pair/standby"
  BOOK_SERVER=$pair_primary run failover-1000 --pg "$pair_both" --tills 1000 --seconds 90 --bill-every 1 \
    --failover-at "${TAVIX_SCALING_FAILOVER_AT:-30}" --failover-command "$failover"
fi
