#!/usr/bin/env bash
# Installs what is missing, builds (under CI also builds, installs and starts the Debian package:
# scripts/package.sh --check), starts two throw-away PostgreSQL clusters (one with TLS), a hot
# standby and a pgbouncer in front of the first, a primary with a synchronous standby for the
# failover tests and a throw-away print spooler, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
# Under CI the Debian package is built, installed on the machine and started from its paths.
if [ "${CI:-}" = "true" ]; then
  bash scripts/package.sh --check
fi

cluster=$(mktemp -d /tmp/tavix-pg.XXXXXX)
tls_cluster=$(mktemp -d /tmp/tavix-pgssl.XXXXXX)
standby=$(mktemp -d /tmp/tavix-pgstandby.XXXXXX)
pooler=$(mktemp -d /tmp/tavix-pgpool.XXXXXX)
failover=$(mktemp -d /tmp/tavix-pgfailover.XXXXXX)
spooler=$(mktemp -d /tmp/tavix-cups.XXXXXX)
cleanup() {
  bash scripts/cups-throwaway.sh stop "$spooler"
  bash scripts/pg-throwaway.sh stop "$failover"
  bash scripts/pg-throwaway.sh stop "$pooler"
  bash scripts/pg-throwaway.sh stop "$standby"
  bash scripts/pg-throwaway.sh stop "$tls_cluster"
  bash scripts/pg-throwaway.sh stop "$cluster"
}
trap cleanup EXIT
bash scripts/pg-throwaway.sh start "$cluster"
# shellcheck disable=SC1091
source "$cluster/env"
# A streaming hot standby of it, for the downloads that a standby serves.
if bash scripts/pg-throwaway.sh start-standby "$standby" "$cluster"; then
  # shellcheck disable=SC1091
  source "$standby/env"
else
  echo "The standby of the test cluster did not start; its tests will skip (or fail under CI)." >&2
fi
# A pgbouncer in transaction pooling in front of it, for the linked-net tests run through a pooler.
if bash scripts/pg-throwaway.sh start-pooler "$pooler" "$cluster"; then
  # shellcheck disable=SC1091
  source "$pooler/env"
else
  echo "The pooler of the test cluster did not start; its tests will skip (or fail under CI)." >&2
fi
# A primary with a synchronous standby of its own, for the tests of several listed servers (those
# that end a primary start a pair of their own with the same action).
if bash scripts/pg-throwaway.sh start-failover-pair "$failover"; then
  # shellcheck disable=SC1091
  source "$failover/env"
else
  echo "The failover pair did not start; its tests will skip (or fail under CI)." >&2
fi
# A second cluster with ssl = on and a CA of its own, for the tests of encrypted connections.
if bash scripts/pg-throwaway.sh start-ssl "$tls_cluster"; then
  # shellcheck disable=SC1091
  source "$tls_cluster/env"
else
  echo "The test cluster with TLS did not start; its tests will skip (or fail under CI)." >&2
fi
if bash scripts/cups-throwaway.sh start "$spooler"; then
  # shellcheck disable=SC1091
  source "$spooler/env"
else
  echo "The test print spooler did not start; the printer tests will skip (or fail under CI)." >&2
fi

export QT_QPA_PLATFORM=offscreen
ctest --test-dir "${TAVIX_BUILD_DIR:-build}" --output-on-failure -j"$(nproc)" "$@"
