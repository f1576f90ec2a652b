#!/usr/bin/env bash
# The browser suite's cost: runs the same part of it once per worker count and prints its wall time,
# the mean wall time per test (what the whole suite pays per test) and the time each test holds a
# worker. Run it on a quiet machine: the figures are wall times and follow whatever else runs.
#
#   bench/ui/suite-bench.sh [WORKERS...]            (default: 1 2 3 4)
#   NESK_SUITE_PART="tests/ui/catalogue tests/ui/curation" bench/ui/suite-bench.sh 2 4
#
# Extra Playwright arguments can be passed in NESK_SUITE_ARGS (e.g. "--repeat-each=2").
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
part=${NESK_SUITE_PART:-tests/ui/catalogue tests/ui/curation tests/ui/shell}
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1 2 3 4)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

printf '%-8s %6s %9s %13s %15s %9s\n' workers tests wall_s s_per_test s_per_test_wkr load1
for workers in "${counts[@]}"; do
  start=$(date +%s.%N)
  # shellcheck disable=SC2086
  NESK_UI_WORKERS=$workers NESK_UI_OUTPUT="$out/results" npx playwright test --project=browser --reporter=json \
    ${NESK_SUITE_ARGS:-} $part >"$out/report.json" 2>"$out/stderr" || { cat "$out/stderr" >&2; echo "the suite failed at $workers workers" >&2; exit 1; }
  end=$(date +%s.%N)
  load=$(cut -d' ' -f1 /proc/loadavg)
  node -e '
    const report = require(process.argv[1]);
    const tests = report.stats.expected + report.stats.unexpected + report.stats.flaky;
    const wall = Number(process.argv[3]) - Number(process.argv[2]);
    const workers = Number(process.argv[4]);
    console.log([String(workers).padEnd(8), String(tests).padStart(6), wall.toFixed(1).padStart(9),
      (wall / tests).toFixed(2).padStart(13), (wall * workers / tests).toFixed(2).padStart(15), process.argv[5].padStart(9)].join(" "));
  ' "$out/report.json" "$start" "$end" "$workers" "$load"
done
