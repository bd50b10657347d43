#!/usr/bin/env bash
# Times Quarnel and Vetrik as whole processes on large generated inputs, next to the cost
# of reading the same bytes (wc -l), a grep | sort pipeline, and the plain lookup that reads
# every global line again for every pin type; checks that the fast and the plain lookup
# write the same bytes; prints a table of times, ratios and peak memory. bench/README.md
# says what the figures show.
#
#   bench/run.sh [BUILD_DIR] [--small]
#
# --small makes small inputs and runs each command twice: a check that the benchmark
# still works, not a measurement. The commands compared run in turn (bench/take_turns.cc).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
size=${2:-full}
quarnel=$build/Quarnel
vetrik=$build/Vetrik
generate=$build/bench/generate
reread=$build/bench/reread_lookup
turns=$build/bench/take_turns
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

# in_turn COMMAND_GROUPS...: runs the commands in turn, $runs times each (see
# bench/take_turns.cc), and prints "best median" in seconds for each, a line each.
in_turn() { "$turns" "$runs" "$@"; }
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

# Each command runs in turn with the others it is compared with, so that both sides of a
# ratio see the same moments of a machine whose speed drifts.
mapfile -t t < <(in_turn -- - wc -l design.pdf -- - "$quarnel" design.pdf)
read -r t_wc_design d_wc_design <<<"${t[0]}"
read -r t_quarnel d_quarnel <<<"${t[1]}"
m_quarnel=$(peak_kb "$quarnel" design.pdf)
echo "grep -oE '\\{(Pt|V|IPT) [^}]*' design.pdf | sort -u > grep.out" > grep.sh
mapfile -t t < <(runs=3 in_turn -- - sh grep.sh)
read -r t_grep d_grep <<<"${t[0]}"
# One line as long as the design file, with a record at either end: only the first
# record counts, and only what can become a name is held.
{ printf '{V 1}'; head -c $((design_mb * 1000000)) /dev/zero | tr '\0' x; printf '{Pt C}\n'; } >long.pdf
mapfile -t t < <(in_turn -- - "$quarnel" long.pdf)
read -r t_long d_long <<<"${t[0]}"
m_long=$(peak_kb "$quarnel" long.pdf)

# Each local file is made afresh, as on a first run; replacing a file that is there costs
# the file system more, and that is timed on its own.
mapfile -t t < <(in_turn -- - wc -l global.ssf -- copy.ssf cp global.ssf copy.ssf \
  -- few.ssf "$vetrik" few.pty global.ssf few.ssf -- many.ssf "$vetrik" many.pty global.ssf many.ssf \
  -- - "$vetrik" many.pty global.ssf replaced.ssf -- many2.ssf "$vetrik" many.pty global2.ssf many2.ssf \
  -- piped.ssf sh -c "cat global.ssf | '$vetrik' many.pty /dev/stdin piped.ssf")
read -r t_wc_global d_wc_global <<<"${t[0]}"
read -r t_cp d_cp <<<"${t[1]}"
read -r t_few d_few <<<"${t[2]}"
read -r t_many d_many <<<"${t[3]}"
read -r t_replace d_replace <<<"${t[4]}"
read -r t_many2 d_many2 <<<"${t[5]}"
read -r t_piped d_piped <<<"${t[6]}"
t_reread=$(once_time "$reread" few.pty global.ssf reread.ssf)
m_many=$(peak_kb "$vetrik" many.pty global.ssf many.ssf)

"$vetrik" few.pty global.ssf few.ssf >/dev/null || true
same=no
cmp -s few.ssf reread.ssf && same=yes

cat <<TABLE
| Run | Best time | Median | Ratio, best (median) | Peak memory |
|---|---:|---:|---:|---:|
| \`wc -l\`, design file ($(size_mb design.pdf)) | $(ms "$t_wc_design") | $(ms "$d_wc_design") | 1.0 | |
| Quarnel, design file | $(ms "$t_quarnel") | $(ms "$d_quarnel") | $(ratio "$t_quarnel" "$t_wc_design") ($(ratio "$d_quarnel" "$d_wc_design")) × \`wc -l\` | ${m_quarnel} KB |
| Quarnel, one line of $(size_mb long.pdf) | $(ms "$t_long") | $(ms "$d_long") | $(ratio "$t_long" "$t_wc_design") ($(ratio "$d_long" "$d_wc_design")) × \`wc -l\` | ${m_long} KB |
| \`grep -o \| sort -u\`, design file | $(ms "$t_grep") | $(ms "$d_grep") | $(ratio "$t_grep" "$t_quarnel") × Quarnel | |
| \`wc -l\`, global file ($(size_mb global.ssf), $entries entries) | $(ms "$t_wc_global") | $(ms "$d_wc_global") | 1.0 | |
| \`cp\` of the global file | $(ms "$t_cp") | $(ms "$d_cp") | $(ratio "$t_cp" "$t_wc_global") ($(ratio "$d_cp" "$d_wc_global")) × \`wc -l\` | |
| Vetrik, $few pin types | $(ms "$t_few") | $(ms "$d_few") | $(ratio "$t_few" "$t_wc_global") ($(ratio "$d_few" "$d_wc_global")) × \`wc -l\` | |
| plain lookup, $few pin types (one run) | $(ms "$t_reread") | | $(ratio "$t_reread" "$t_few") × Vetrik | |
| Vetrik, $many pin types | $(ms "$t_many") | $(ms "$d_many") | $(ratio "$t_many" "$t_wc_global") ($(ratio "$d_many" "$d_wc_global")) × \`wc -l\` | ${m_many} KB |
| Vetrik, $many pin types, replacing its local file | $(ms "$t_replace") | $(ms "$d_replace") | $(ratio "$t_replace" "$t_wc_global") ($(ratio "$d_replace" "$d_wc_global")) × \`wc -l\` | |
| Vetrik, $many pin types, library from a pipe | $(ms "$t_piped") | $(ms "$d_piped") | $(ratio "$t_piped" "$t_many") ($(ratio "$d_piped" "$d_many")) × from the file | |
| Vetrik, $many pin types, library twice as long | $(ms "$t_many2") | $(ms "$d_many2") | $(ratio "$t_many2" "$t_many") ($(ratio "$d_many2" "$d_many")) × the run above | |

Same local file from Vetrik and the plain lookup: $same
TABLE
[ "$same" = yes ]
