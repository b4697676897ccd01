#!/usr/bin/env bash
# Builds and runs the benchmarks against a generated catalogue (1,000,000 goods unless
# TAVIX_BENCH_GOODS says otherwise), with a throw-away PostgreSQL for the server figures.
# The local catalogue is kept in build/bench-data between runs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
CMAKE_BUILD_TYPE=Release TAVIX_BUILD_DIR=${TAVIX_BUILD_DIR:-build-release} bash scripts/build.sh
build_dir=${TAVIX_BUILD_DIR:-build-release}

cluster=$(mktemp -d /tmp/tavix-pg.XXXXXX)
trap 'bash scripts/pg-throwaway.sh stop "$cluster"' EXIT
bash scripts/pg-throwaway.sh start "$cluster"
# shellcheck disable=SC1091
source "$cluster/env"

export TAVIX_BENCH_DIR=${TAVIX_BENCH_DIR:-$PWD/$build_dir/bench-data}
"$build_dir/bench/lookup_bench" "$@"
"$build_dir/bench/sale_screen_bench" "$@"
"$build_dir/bench/sync_bench" "$@"
"$build_dir/bench/query_bench" "$@"
"$build_dir/bench/large_book_bench" "$@"
