#!/usr/bin/env bash
# Short runs of every fuzz target over its committed seed corpus. New inputs
# go to a scratch folder so the committed corpus stays as it is.
set -euo pipefail
build=${1:-build-fuzz}
seconds=${2:-30}
here=$(cd "$(dirname "$0")" && pwd)
status=0
for f in "$build"/fuzz/fuzz_*; do
  [ -f "$f" ] && [ -x "$f" ] || continue
  name=$(basename "$f"); name=${name#fuzz_}
  scratch=$(mktemp -d)
  echo "== fuzz $name for ${seconds}s"
  if ! "$f" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        "$scratch" "$here/corpus/$name" </dev/null; then
    status=1
  fi
  rm -rf "$scratch"
done
exit $status
