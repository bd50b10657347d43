#!/usr/bin/env bash
# Times Quarnel and Vetrik as whole processes on large generated inputs, next to the cost
# of reading the same bytes (wc -l), a grep | sort pipeline, and the lookup done by
# rereading the global file for every pin type; checks that the fast and the simple
# lookup write the same bytes; prints a table of times, ratios and peak memory.
#
#   bench/run.sh [BUILD_DIR] [--small]
#
# --small makes small inputs and runs each command twice: a check that the benchmark
# still works, not a measurement. Needs hyperfine for the timings (falls back to a loop).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
size=${2:-full}
quarnel=$build/Quarnel
vetrik=$build/Vetrik
generate=$build/bench/generate
reread=$build/bench/reread_lookup
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

if [ "$size" = --small ]; then
  design_mb=5 entries=20000 types=2000 few=200 many=2000 runs=2
else
  design_mb=200 entries=200000 types=20000 few=2000 many=20000 runs=15
fi
"$generate" design "$design_mb" 3000 design.pdf
"$generate" global "$entries" "$types" global.ssf
"$generate" global $((entries * 2)) "$types" global2.ssf
"$generate" pintypes "$few" "$types" few.pty
"$generate" pintypes "$many" "$types" many.pty

# best_time COMMAND...: the best wall time of several runs, in seconds. With FRESH set to
# a file name, that file is removed before each run, so that the command creates it.
best_time() {
  if command -v hyperfine >/dev/null; then
    hyperfine -N -i -w 1 -r "$runs" --prepare "rm -f ${FRESH:-/nonexistent/none}" \
      --export-csv times.csv "$*" >/dev/null 2>&1
    awk -F, 'NR == 2 { print $7 }' times.csv
  else
    local best="" start end t
    for _ in $(seq "$runs"); do
      [ -n "${FRESH:-}" ] && rm -f "$FRESH"
      start=$(date +%s%N); "$@" >/dev/null 2>&1 || true; end=$(date +%s%N)
      t=$(awk -v n=$((end - start)) 'BEGIN { printf "%.6f", n / 1e9 }')
      if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
    done
    echo "$best"
  fi
}
# once_time COMMAND...: the wall time of one run, for the slow reference.
once_time() {
  local start end
  start=$(date +%s%N); "$@" >/dev/null 2>&1 || true; end=$(date +%s%N)
  awk -v n=$((end - start)) 'BEGIN { printf "%.6f", n / 1e9 }'
}
# peak_kb COMMAND...: the peak resident memory of one run.
peak_kb() {
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f %M -o peak.txt "$@" >/dev/null 2>&1 || true
    tail -n 1 peak.txt
  else
    echo "?"
  fi
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }
ms() { awk -v s="$1" 'BEGIN { printf "%.1f ms", s * 1000 }'; }
size_mb() { awk -v b="$(wc -c <"$1")" 'BEGIN { printf "%.0f MB", b / 1e6 }'; }

t_wc_design=$(best_time wc -l design.pdf)
t_quarnel=$(best_time "$quarnel" design.pdf)
m_quarnel=$(peak_kb "$quarnel" design.pdf)
echo "grep -oE '\\{(Pt|V|IPT) [^}]*' design.pdf | sort -u > grep.out" > grep.sh
t_grep=$(best_time sh grep.sh)

t_wc_global=$(best_time wc -l global.ssf)
# Each output is made afresh, as on a first run. Replacing a file that is there costs the
# file system more, and that is timed once on its own.
t_few=$(FRESH=few.ssf best_time "$vetrik" few.pty global.ssf few.ssf)
t_reread=$(once_time "$reread" few.pty global.ssf reread.ssf)
t_many=$(FRESH=many.ssf best_time "$vetrik" many.pty global.ssf many.ssf)
t_replace=$(best_time "$vetrik" many.pty global.ssf many.ssf)
t_many2=$(FRESH=many2.ssf best_time "$vetrik" many.pty global2.ssf many2.ssf)
t_cp=$(FRESH=copy.ssf best_time cp global.ssf copy.ssf)
m_many=$(peak_kb "$vetrik" many.pty global.ssf many.ssf)

"$vetrik" few.pty global.ssf few.ssf >/dev/null || true
same=no
cmp -s few.ssf reread.ssf && same=yes

cat <<TABLE
| Run | Best time | Ratio | Peak memory |
|---|---:|---:|---:|
| \`wc -l\`, design file ($(size_mb design.pdf)) | $(ms "$t_wc_design") | 1.0 | |
| Quarnel, design file | $(ms "$t_quarnel") | $(ratio "$t_quarnel" "$t_wc_design") × \`wc -l\` | ${m_quarnel} KB |
| \`grep -o \| sort -u\`, design file | $(ms "$t_grep") | $(ratio "$t_grep" "$t_quarnel") × Quarnel | |
| \`wc -l\`, global file ($(size_mb global.ssf), $entries entries) | $(ms "$t_wc_global") | 1.0 | |
| \`cp\` of the global file | $(ms "$t_cp") | $(ratio "$t_cp" "$t_wc_global") × \`wc -l\` | |
| Vetrik, $few pin types | $(ms "$t_few") | $(ratio "$t_few" "$t_wc_global") × \`wc -l\` | |
| rereading lookup, $few pin types (one run) | $(ms "$t_reread") | $(ratio "$t_reread" "$t_few") × Vetrik | |
| Vetrik, $many pin types | $(ms "$t_many") | $(ratio "$t_many" "$t_wc_global") × \`wc -l\` | ${m_many} KB |
| Vetrik, $many pin types, replacing the local file of the run above | $(ms "$t_replace") | $(ratio "$t_replace" "$t_wc_global") × \`wc -l\` | |
| Vetrik, $many pin types, library twice as long | $(ms "$t_many2") | $(ratio "$t_many2" "$t_many") × the run above | |

Same local file from Vetrik and the rereading lookup: $same
TABLE
[ "$same" = yes ]
