#!/usr/bin/env bash
# Runs every libFuzzer target for SECONDS (default 60) each, from the kept corpus and
# regression inputs. What a run finds goes to build/fuzz/found/<target>/ (new coverage)
# and build/fuzz/crash-<target>-* (a failing input, to be fixed and kept under
# fuzz/regressions/<target>/). Usage: fuzz/run.sh BUILD_DIR [SECONDS] [TARGET...]
# FUZZ_JOBS targets run at once (default 1), one per core.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
seconds=${2:-60}
shift $(( $# < 2 ? $# : 2 ))
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then targets=(fen move_text pgn board_values polyglot_book uci_line facts); fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
fuzz_one() {
  local t=$1 max_len found start
  case $t in
    pgn) max_len=16384 ;;
    fen|facts|uci_line) max_len=256 ;;
    polyglot_book) max_len=1024 ;;
    *) max_len=64 ;;
  esac
  found=$build/found/$t
  mkdir -p "$found" fuzz/regressions/"$t"
  start=$(date +%s)
  "$build"/fuzz/fuzz_"$t" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/crash-$t-" \
    "$found" fuzz/corpus/"$t" fuzz/regressions/"$t" 2>"$build/$t.log" || {
      grep -v '^#' "$build/$t.log" | tail -60
      echo "fuzz target $t failed; the input is in $build/crash-$t-*" >&2
      return 1
    }
  echo "$(grep -E 'stat::number_of_executed_units|stat::new_units_added' "$build/$t.log" | tr '\n' ' ')$t: $(( $(date +%s) - start )) s"
}
failed=0
running=0
for t in "${targets[@]}"; do
  if (( running >= ${FUZZ_JOBS:-1} )); then
    wait -n || failed=1
    running=$((running - 1))
  fi
  fuzz_one "$t" &
  running=$((running + 1))
done
while (( running > 0 )); do
  wait -n || failed=1
  running=$((running - 1))
done
exit $failed
