#!/usr/bin/env bash
# The runs on several threads (-j) under ThreadSanitizer: the site run's tests and the
# command-line tool's threaded cases, built into build-tsan/ with the tool itself instrumented
# too. A data race fails the stage.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$(nproc)" --target talvora_runs_tests talvora_app_tests talvora_cli_tests talvora-cli
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1"
ctest --preset tsan -j 2 --timeout 600 \
    -R '^(SiteRun\.|BackupFaults\.|OrderedParallel\.|ParallelConversion\.|CliSite\.(FoldersAndThreads|CheckAndDryRun)|Hostile\.EveryHardLink)'
