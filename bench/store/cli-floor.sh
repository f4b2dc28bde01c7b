#!/usr/bin/env bash
# The floor of the library store benchmark: the statements the store sends for each measured
# operation (its transaction included), run straight through the sqlite3 shell on the same
# library file, rows written to /dev/null. Prints the time per operation, the shell's start-up
# and the opening of the file subtracted.
#
#   bench/store/cli-floor.sh [library] [store_bench]
#
# The library is the file store_bench built ($NOLARI_BENCH_LIBRARY, default
# <temp>/nolari-bench-library.sqlite); store_bench writes the finalize statements.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
DB=${1:-${NOLARI_BENCH_LIBRARY:-${TMPDIR:-/tmp}/nolari-bench-library.sqlite}}
BENCH=${2:-$ROOT/build/bench/bench/store/store_bench}
RUNS=${RUNS:-5}
[[ -f "$DB" ]] || { echo "cli-floor: no library at $DB (run store_bench first)" >&2; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

header() { printf '.output /dev/null\nPRAGMA foreign_keys = ON;\n'; }

# Median wall time in nanoseconds of `sqlite3 $DB < $1` over $RUNS runs.
run_ns() {
  local times=() start end
  for ((i = 0; i < RUNS; i++)); do
    [[ -n "${2:-}" ]] && sqlite3 -batch "$DB" < "$2" > /dev/null
    start=$(date +%s%N)
    sqlite3 -batch "$DB" < "$1" > /dev/null
    end=$(date +%s%N)
    times+=($((end - start)))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((RUNS + 1) / 2))p"
}

# report <name> <reps> <unit: ms|us> <case script> [<baseline script> [<cleanup script>]]
report() {
  local base=$WORK/base.sql
  if [[ -n "${5:-}" ]]; then base=$5; else header > "$base"; fi
  local tcase tbase
  tcase=$(run_ns "$4" "${6:-}")
  tbase=$(run_ns "$base" "${6:-}")
  awk -v n="$1" -v r="$2" -v u="$3" -v c="$tcase" -v b="$tbase" 'BEGIN {
    d = (u == "us") ? 1000 : 1000000
    printf "%-26s %10.3f %s  (%d ops)\n", n, (c - b) / r / d, u, r }'
}

search_sql() {
  cat <<EOF
BEGIN DEFERRED;
SELECT call.* FROM call
WHERE call.deleted = 0 AND (LOWER(call.title) LIKE '%'||LOWER('$1')||'%' ESCAPE '\\'
   OR call.id IN (
       SELECT callID FROM note
       WHERE LOWER(rawBullets) LIKE '%'||LOWER('$1')||'%' ESCAPE '\\'
          OR LOWER(enhanced) LIKE '%'||LOWER('$1')||'%' ESCAPE '\\'
   )
   OR call.id IN (
       SELECT callID FROM segment
       WHERE LOWER(text) LIKE '%'||LOWER('$1')||'%' ESCAPE '\\'
   ))
ORDER BY call.startedAt DESC, call.rowid DESC;
COMMIT;
EOF
}

repeat() { # <reps> <file> <command...>
  local reps=$1 file=$2
  shift 2
  header > "$file"
  for ((k = 0; k < reps; k++)); do "$@" >> "$file"; done
}

repeat 5 "$WORK/search-few.sql" search_sql ornitorinco
report "searchCalls (3 calls)" 5 ms "$WORK/search-few.sql"

repeat 5 "$WORK/search-none.sql" search_sql xilofonista
report "searchCalls (no call)" 5 ms "$WORK/search-none.sql"

all_calls() {
  printf 'BEGIN DEFERRED;\nSELECT * FROM call WHERE deleted = 0 ORDER BY startedAt DESC, rowid DESC;\nCOMMIT;\n'
}
repeat 50 "$WORK/all.sql" all_calls
report "allCalls" 50 ms "$WORK/all.sql"

sync_list() { printf 'BEGIN DEFERRED;\nSELECT id, updatedAt, deleted FROM call;\nCOMMIT;\n'; }
repeat 50 "$WORK/sync.sql" sync_list
report "callsForSync" 50 ms "$WORK/sync.sql"

mapfile -t IDS < <(sqlite3 -batch "$DB" "SELECT id FROM call WHERE deleted = 0 AND rowid % 150 = 0 LIMIT 64")
header > "$WORK/load.sql"
for ((k = 0; k < 2000; k++)); do
  id=${IDS[k % ${#IDS[@]}]}
  printf "BEGIN DEFERRED;\nSELECT * FROM call WHERE id = '%s';\nSELECT * FROM note WHERE callID = '%s';\n" "$id" "$id"
  printf "SELECT * FROM segment WHERE callID = '%s' ORDER BY startMs, rowid;\nCOMMIT;\n" "$id"
done >> "$WORK/load.sql"
report "loadCall" 2000 us "$WORK/load.sql"

"$BENCH" --emit-cli-finalize="$WORK"
{ header; cat "$WORK/finalize-setup.sql"; } > "$WORK/finalize-base.sql"
{ header; cat "$WORK/finalize-setup.sql" "$WORK/finalize.sql"; } > "$WORK/finalize-case.sql"
report "finalize (2000 segments)" 10 ms "$WORK/finalize-case.sql" "$WORK/finalize-base.sql" \
  "$WORK/finalize-cleanup.sql"
sqlite3 -batch "$DB" < "$WORK/finalize-cleanup.sql"
