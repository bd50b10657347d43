#!/usr/bin/env bash
# Times Quarnel and Vetrik as whole processes on large generated inputs, next to the cost
# of reading the same bytes (wc -l), a grep | sort pipeline, sort -u over the bare names,
# and the plain lookup that reads every global line again for every pin type; checks that
# the fast and the plain lookup write the same bytes; prints a table of times, ratios and
# peak memory, on all processors and pinned to one and to two. bench/README.md says what
# the figures show, and how to compare a build with an earlier one.
#
#   bench/run.sh [BUILD_DIR] [--small]
#
# QUARNEL and VETRIK, where set, name the tools to time in place of the build's own: an
# earlier commit's build, say, run with this script's inputs (see bench/README.md).
# --small makes small inputs and runs each command twice: a check that the benchmark
# still works, not a measurement. The commands compared run in turn (bench/take_turns.cc).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
size=${2:-full}
quarnel=${QUARNEL:-$build/Quarnel}
vetrik=${VETRIK:-$build/Vetrik}
generate=$build/bench/generate
reread=$build/bench/reread_lookup
turns=$build/bench/take_turns
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

if [ "$size" = --small ]; then
  design_mb=5 entries=20000 types=2000 few=200 many=2000 names=100000 runs=2
else
  design_mb=200 entries=200000 types=20000 few=2000 many=20000 names=5000000 runs=15
fi
"$generate" design "$design_mb" 3000 design.pdf
"$generate" short-lines "$design_mb" 3000 short.pdf
"$generate" global "$entries" "$types" global.ssf
"$generate" global $((entries * 2)) "$types" global2.ssf
"$generate" pintypes "$few" "$types" few.pty
"$generate" pintypes "$many" "$types" many.pty
"$generate" names "$names" names.pdf names.txt

# in_turn COMMAND_GROUPS...: runs the commands in turn, $runs times each (see
# bench/take_turns.cc), and prints "best median" in seconds for each, a line each. With
# $pinned set, the commands run on those processors only.
in_turn() {
  if [ -n "${pinned:-}" ]; then
    taskset -c "$pinned" "$turns" "$runs" "$@"
  else
    "$turns" "$runs" "$@"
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
    echo "$(tail -n 1 peak.txt) KB"
  else
    echo "?"
  fi
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
ms() { awk -v s="$1" 'BEGIN { printf "%.1f ms", s * 1000 }'; }
size_mb() { awk -v b="$(wc -c <"$1")" 'BEGIN { printf "%.0f MB", b / 1e6 }'; }
# row NAME BEST MEDIAN BASE_BEST BASE_MEDIAN WHAT [MEMORY]: a table row with its ratio.
row() {
  echo "| $1 | $(ms "$2") | $(ms "$3") | $(ratio "$2" "$4") ($(ratio "$3" "$5")) × $6 | ${7:-} |"
}

# The rows that are timed on all processors and again pinned: each command runs in turn
# with the others it is compared with, so that both sides of a ratio see the same moments
# of a machine whose speed drifts. Each local file is made afresh, as on a first run.
core_rows() {
  local t
  mapfile -t t < <(in_turn -- - wc -l design.pdf -- - "$quarnel" design.pdf \
    -- - wc -l short.pdf -- - "$quarnel" short.pdf)
  read -r b_wc d_wc <<<"${t[0]}"
  read -r b_q d_q <<<"${t[1]}"
  read -r b_wcs d_wcs <<<"${t[2]}"
  read -r b_qs d_qs <<<"${t[3]}"
  row "\`wc -l\`, design file ($(size_mb design.pdf))" "$b_wc" "$d_wc" "$b_wc" "$d_wc" "itself"
  row "Quarnel, design file" "$b_q" "$d_q" "$b_wc" "$d_wc" "\`wc -l\`" "${1:-}"
  row "Quarnel, design file of short lines" "$b_qs" "$d_qs" "$b_wcs" "$d_wcs" \
    "\`wc -l\` of it"
  mapfile -t t < <(in_turn -- - wc -l global.ssf -- few.ssf "$vetrik" few.pty global.ssf few.ssf \
    -- many.ssf "$vetrik" many.pty global.ssf many.ssf)
  read -r b_wcg d_wcg <<<"${t[0]}"
  read -r b_few d_few <<<"${t[1]}"
  read -r b_many d_many <<<"${t[2]}"
  row "\`wc -l\`, global file ($(size_mb global.ssf), $entries entries)" "$b_wcg" "$d_wcg" \
    "$b_wcg" "$d_wcg" "itself"
  row "Vetrik, $few pin types" "$b_few" "$d_few" "$b_wcg" "$d_wcg" "\`wc -l\`"
  row "Vetrik, $many pin types" "$b_many" "$d_many" "$b_wcg" "$d_wcg" "\`wc -l\`" "${2:-}"
}

table_head() {
  echo
  echo "$1"
  echo
  echo "| Run | Best time | Median | Ratio, best (median) | Peak memory |"
  echo "|---|---:|---:|---:|---:|"
}

table_head "All processors ($(nproc)):"
core_rows "$(peak_kb "$quarnel" design.pdf)" "$(peak_kb "$vetrik" many.pty global.ssf many.ssf)"

echo "grep -oE '\\{(Pt|V|IPT) [^}]*' design.pdf | sort -u > grep.out" >grep.sh
mapfile -t t < <(runs=3 in_turn -- - sh grep.sh -- - "$quarnel" design.pdf)
read -r b_grep d_grep <<<"${t[0]}"
read -r b_qg d_qg <<<"${t[1]}"
row "\`grep -o \\| sort -u\`, design file" "$b_grep" "$d_grep" "$b_qg" "$d_qg" "Quarnel"
# One line as long as the design file, with a record at either end: only the first record
# counts, and only what can become a name is held.
{ printf '{V 1}'; head -c $((design_mb * 1000000)) /dev/zero | tr '\0' x; printf '{Pt C}\n'; } >long.pdf
mapfile -t t < <(in_turn -- - wc -l long.pdf -- - "$quarnel" long.pdf)
read -r b_wcl d_wcl <<<"${t[0]}"
read -r b_long d_long <<<"${t[1]}"
row "Quarnel, one line of $(size_mb long.pdf)" "$b_long" "$d_long" "$b_wcl" "$d_wcl" \
  "\`wc -l\` of it" "$(peak_kb "$quarnel" long.pdf)"
# Many distinct names: the plain pipeline of sort -u over the bare names is the yardstick.
mapfile -t t < <(runs=3 in_turn -- - env LC_ALL=C sort -u names.txt -o sorted.txt \
  -- - "$quarnel" names.pdf)
read -r b_sort d_sort <<<"${t[0]}"
read -r b_names d_names <<<"${t[1]}"
row "\`LC_ALL=C sort -u\`, $names bare names ($(size_mb names.txt))" "$b_sort" "$d_sort" \
  "$b_sort" "$d_sort" "itself" "$(peak_kb env LC_ALL=C sort -u names.txt -o sorted.txt)"
row "Quarnel, $names distinct names ($(size_mb names.pdf))" "$b_names" "$d_names" "$b_sort" \
  "$d_sort" "\`sort -u\`" "$(peak_kb "$quarnel" names.pdf)"

mapfile -t t < <(in_turn -- - cp global.ssf copy.ssf -- many.ssf "$vetrik" many.pty global.ssf many.ssf \
  -- - "$vetrik" many.pty global.ssf replaced.ssf -- many2.ssf "$vetrik" many.pty global2.ssf many2.ssf \
  -- piped.ssf sh -c "cat global.ssf | '$vetrik' many.pty /dev/stdin piped.ssf")
read -r b_cp d_cp <<<"${t[0]}"
read -r b_many d_many <<<"${t[1]}"
read -r b_replace d_replace <<<"${t[2]}"
read -r b_many2 d_many2 <<<"${t[3]}"
read -r b_piped d_piped <<<"${t[4]}"
row "\`cp\` of the global file" "$b_cp" "$d_cp" "$b_many" "$d_many" "Vetrik, $many pin types"
row "Vetrik, $many pin types, replacing its local file" "$b_replace" "$d_replace" "$b_many" \
  "$d_many" "a new one"
row "Vetrik, $many pin types, library from a pipe" "$b_piped" "$d_piped" "$b_many" "$d_many" \
  "from the file"
row "Vetrik, $many pin types, library twice as long" "$b_many2" "$d_many2" "$b_many" "$d_many" \
  "the run from the file"
t_reread=$(once_time "$reread" few.pty global.ssf reread.ssf)
"$vetrik" few.pty global.ssf few.ssf >/dev/null || true
row "plain lookup, $few pin types (one run)" "$t_reread" "$t_reread" "$b_few" "$b_few" \
  "Vetrik"
# Vetrik asked for as many pin types as names above, nearly all of them not in the library.
{ echo "%  PIN TYPE  "; sed 's/^/  /; s/$/ /' names.txt; } >names.pty
echo
echo "Vetrik asked for $names pin types: peak memory $(peak_kb "$vetrik" names.pty global.ssf names.ssf), beside the mapped library of $(size_mb global.ssf)."

# Pinned to the last processor, and to the last two: what a machine of one or two gives.
if command -v taskset >/dev/null; then
  last=$(($(nproc) - 1))
  pinned=$last
  table_head "One processor (taskset -c $pinned):"
  core_rows
  if [ "$last" -ge 1 ]; then
    pinned=$((last - 1)),$last
    table_head "Two processors (taskset -c $pinned):"
    core_rows
    # What the second processor gives: each tool on two and on one, in turn, so that the
    # ratio does not hang on the moments at which the two tables above were made.
    pair=$pinned
    # Each is kept to its processors by take_turns itself, so that no start of taskset
    # counts in the times.
    mapfile -t t < <(unset pinned; in_turn -- - "@$last" "$quarnel" design.pdf \
      -- - "@$pair" "$quarnel" design.pdf \
      -- many1.ssf "@$last" "$vetrik" many.pty global.ssf many1.ssf \
      -- many2.ssf "@$pair" "$vetrik" many.pty global.ssf many2.ssf)
    read -r b_q1 d_q1 <<<"${t[0]}"
    read -r b_q2 d_q2 <<<"${t[1]}"
    read -r b_v1 d_v1 <<<"${t[2]}"
    read -r b_v2 d_v2 <<<"${t[3]}"
    row "Quarnel, design file, on two processors" "$b_q2" "$d_q2" "$b_q1" "$d_q1" \
      "on one, in turn"
    row "Vetrik, $many pin types, on two processors" "$b_v2" "$d_v2" "$b_v1" "$d_v1" \
      "on one, in turn"
  else
    echo
    echo "Two processors: this machine has one; no rows."
  fi
  unset pinned
else
  echo
  echo "No taskset here: no rows pinned to one or two processors."
fi

same=no
cmp -s few.ssf reread.ssf && same=yes
echo
echo "Same local file from Vetrik and the plain lookup: $same"
[ "$same" = yes ]
