#!/usr/bin/env bash
# Many runs of talvora-cli -r -j 8 over a site, with and without --backup, each sent SIGTERM or
# SIGINT at a random moment of its course; after each: no page partial or lost, no backup
# missing, no temporary file left, the log true to what was done. ./test.sh runs 24 of them;
# this runs RUNS (default 240). Usage: scripts/signal-soak.sh [RUNS [SEED]]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-240}
seed=${2:-8203}
cmake --preset test >/dev/null
cmake --build --preset test -j "$(nproc)" --target talvora-cli talvora_cli_tests
TALVORA_SOAK_RUNS=$runs TALVORA_SOAK_SEED=$seed \
    build/tests/cli/talvora_cli_tests --gtest_filter=CliProcess.RandomlyTimedStopSignals
