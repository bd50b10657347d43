#!/usr/bin/env bash
# Times Quarnel and Vetrik as whole processes on large generated inputs, next to the cost
# of reading the same bytes (wc -l), a grep | sort pipeline, sort -u over the bare names,
# and the plain lookup that reads every global line again for every pin type; checks that
# the fast and the plain lookup write the same bytes; prints tables of times, ratios and
# peak memory: on all processors, pinned to one and to two, and beside busy programs.
# bench/README.md says what the figures show, and how to compare a build with another.
#
#   bench/run.sh [BUILD_DIR] [--small]
#
# BASE, where set, names the build directory of another commit: its Quarnel and Vetrik run
# in turn with this build's under every load, and the load table gives this build's time
# over theirs. QUARNEL and VETRIK, where set, name the tools to time in place of the
# build's own. --small makes small inputs and runs each command twice: a check that the
# benchmark still works, not a measurement. The commands compared run in turn
# (bench/take_turns.cc). The busy programs of the loads are started and ended here, and
# ended on every exit.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
size=${2:-full}
quarnel=${QUARNEL:-$build/Quarnel}
vetrik=${VETRIK:-$build/Vetrik}
base=${BASE:+$(cd "$BASE" && pwd)}
generate=$build/bench/generate
reread=$build/bench/reread_lookup
turns=$build/bench/take_turns
work=$(mktemp -d)
busy=()
# Ends the busy programs of a load.
stop_busy() {
  if [ ${#busy[@]} -gt 0 ]; then
    kill "${busy[@]}" 2>/dev/null || true
    wait "${busy[@]}" 2>/dev/null || true
  fi
  busy=()
}
trap 'stop_busy; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM HUP
cd "$work"

# The processors this process may use, in order: the pinned rows and the loads take theirs
# from these (under taskset -c 7, processor 7 alone).
allowed_cpus() {
  local list part
  list=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status 2>/dev/null || true)
  if [ -z "$list" ]; then
    seq 0 $(($(nproc) - 1))
    return
  fi
  for part in ${list//,/ }; do
    case $part in
      *-*) seq "${part%-*}" "${part#*-}" ;;
      *) echo "$part" ;;
    esac
  done
}
mapfile -t cpus < <(allowed_cpus)
ncpus=${#cpus[@]}
last=${cpus[ncpus - 1]}

if [ "$size" = --small ]; then
  design_mb=5 entries=20000 types=2000 few=200 many=2000 names=100000 crafted=8000 runs=2
  long_mb=2
else
  design_mb=200 entries=200000 types=20000 few=2000 many=20000 names=5000000 crafted=80000
  runs=15 long_mb=20
fi
"$generate" design "$design_mb" 3000 design.pdf
"$generate" short-lines "$design_mb" 3000 short.pdf
# The same designs as Windows saves them, each line ending in CR LF; and once converted
# twice, in CR CR LF.
for design in design short; do sed 's/$/\r/' $design.pdf >${design}_crlf.pdf; done
sed 's/$/\r\r/' design.pdf >design_crcrlf.pdf
"$generate" global "$entries" "$types" global.ssf
"$generate" global $((entries * 2)) "$types" global2.ssf
"$generate" global $((entries * 10)) "$types" global10.ssf
"$generate" pintypes "$few" "$types" few.pty
"$generate" pintypes "$many" "$types" many.pty
"$generate" names "$names" names.pdf names.txt
"$generate" names "$crafted" random.pdf random.txt
"$generate" crafted "$crafted" crafted.pdf crafted.pty
{ echo "%  PIN TYPE  "; sed 's/^/  /; s/$/ /' random.txt; } >random.pty
# Lines of megabytes full of spaces, of each shape: the same bytes as any other line.
long_bytes=$((long_mb * 1000000))
{ printf '{V '; awk -v n="$long_bytes" 'BEGIN { s = "AB "; while (length(s) < n) s = s s
  printf "%s", substr(s, 1, n) }'; printf '}\n'; } >spaced_v.pdf
{ printf '{IPT A'; head -c "$long_bytes" /dev/zero | tr '\0' ' '; printf 'B}\n'; } >spaced_list.pdf
{ printf '{IPT \n'; head -c "$long_bytes" /dev/zero | tr '\0' ' '; printf '}\n'; } >spaced_more.pdf

# in_turn COMMAND_GROUPS...: runs the commands in turn, $runs times each (see
# bench/take_turns.cc), and prints "best median time..." in seconds for each, a line each.
# With $pinned set, the commands run on those processors only.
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
# least_address_kb COMMAND...: the least limit of address space (ulimit -v, in KB) under
# which the command ends as it does without one, to within a sixty-fourth.
least_address_kb() {
  local want lo=1024 hi=$((64 << 20)) mid got
  "$@" >/dev/null 2>&1 && want=0 || want=$?
  while [ $((hi - lo)) -gt $((hi / 64)) ]; do
    mid=$(((lo + hi) / 2))
    (ulimit -v "$mid" && exec "$@" >/dev/null 2>&1) && got=0 || got=$?
    if [ "$got" -eq "$want" ]; then hi=$mid; else lo=$mid; fi
  done
  echo "$hi"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
ms() { awk -v s="$1" 'BEGIN { printf "%.1f ms", s * 1000 }'; }
size_mb() { awk -v b="$(wc -c <"$1")" 'BEGIN { printf "%.0f MB", b / 1e6 }'; }
# pair_ratios LINE_A LINE_B: of two lines of in_turn, the median and the ninth decile of
# the ratios of A's time to B's, run by run: "0.78 0.85".
pair_ratios() {
  awk -v a="$1" -v b="$2" 'BEGIN {
    n = split(a, ta, " "); split(b, tb, " ")
    for (i = 3; i <= n; ++i) r[i - 2] = ta[i] / tb[i]
    m = n - 2
    for (i = 1; i <= m; ++i) for (j = i + 1; j <= m; ++j) if (r[j] < r[i]) { t = r[i]; r[i] = r[j]; r[j] = t }
    ninth = int(0.9 * m + 0.999999); if (ninth < 1) ninth = 1
    printf "%.2f %.2f", r[int(m / 2) + 1], r[ninth] }'
}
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
    -- - wc -l short.pdf -- - "$quarnel" short.pdf -- - "$quarnel" design_crlf.pdf \
    -- - "$quarnel" short_crlf.pdf -- - "$quarnel" design_crcrlf.pdf)
  read -r b_wc d_wc _ <<<"${t[0]}"
  read -r b_q d_q _ <<<"${t[1]}"
  read -r b_wcs d_wcs _ <<<"${t[2]}"
  read -r b_qs d_qs _ <<<"${t[3]}"
  read -r b_qc d_qc _ <<<"${t[4]}"
  read -r b_qsc d_qsc _ <<<"${t[5]}"
  read -r b_qcc d_qcc _ <<<"${t[6]}"
  row "\`wc -l\`, design file ($(size_mb design.pdf))" "$b_wc" "$d_wc" "$b_wc" "$d_wc" "itself"
  row "Quarnel, design file" "$b_q" "$d_q" "$b_wc" "$d_wc" "\`wc -l\`" "${1:-}"
  row "Quarnel, design file of short lines" "$b_qs" "$d_qs" "$b_wcs" "$d_wcs" \
    "\`wc -l\` of it"
  row "Quarnel, design file, CR LF" "$b_qc" "$d_qc" "$b_q" "$d_q" "with LF"
  row "Quarnel, design file of short lines, CR LF" "$b_qsc" "$d_qsc" "$b_qs" "$d_qs" "with LF"
  row "Quarnel, design file, CR CR LF" "$b_qcc" "$d_qcc" "$b_q" "$d_q" "with LF"
  mapfile -t t < <(in_turn -- - wc -l global.ssf -- few.ssf "$vetrik" few.pty global.ssf few.ssf \
    -- many.ssf "$vetrik" many.pty global.ssf many.ssf)
  read -r b_wcg d_wcg _ <<<"${t[0]}"
  read -r b_few d_few _ <<<"${t[1]}"
  read -r b_many d_many _ <<<"${t[2]}"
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

table_head "All processors ($ncpus):"
core_rows "$(peak_kb "$quarnel" design.pdf)" "$(peak_kb "$vetrik" many.pty global.ssf many.ssf)"

echo "grep -oE '\\{(Pt|V|IPT) [^}]*' design.pdf | sort -u > grep.out" >grep.sh
mapfile -t t < <(runs=3 in_turn -- - sh grep.sh -- - "$quarnel" design.pdf)
read -r b_grep d_grep _ <<<"${t[0]}"
read -r b_qg d_qg _ <<<"${t[1]}"
row "\`grep -o \\| sort -u\`, design file" "$b_grep" "$d_grep" "$b_qg" "$d_qg" "Quarnel"
# One line as long as the design file, with a record at either end: only the first record
# counts, and only what can become a name is held.
{ printf '{V 1}'; head -c $((design_mb * 1000000)) /dev/zero | tr '\0' x; printf '{Pt C}\n'; } >long.pdf
mapfile -t t < <(in_turn -- - wc -l long.pdf -- - "$quarnel" long.pdf)
read -r b_wcl d_wcl _ <<<"${t[0]}"
read -r b_long d_long _ <<<"${t[1]}"
row "Quarnel, one line of $(size_mb long.pdf)" "$b_long" "$d_long" "$b_wcl" "$d_wcl" \
  "\`wc -l\` of it" "$(peak_kb "$quarnel" long.pdf)"
for shape in spaced_v spaced_list spaced_more; do
  case $shape in
    spaced_v) what="\`{V AB AB ...}\`" ;;
    spaced_list) what="\`{IPT A\` and spaces" ;;
    spaced_more) what="\`{IPT \` going on in a line of spaces" ;;
  esac
  mapfile -t t < <(in_turn -- - wc -l $shape.pdf -- - "$quarnel" $shape.pdf)
  read -r b_wcl d_wcl _ <<<"${t[0]}"
  read -r b_long d_long _ <<<"${t[1]}"
  row "Quarnel, $what, one line of $(size_mb $shape.pdf)" "$b_long" "$d_long" "$b_wcl" \
    "$d_wcl" "\`wc -l\` of it" "$(peak_kb "$quarnel" $shape.pdf)"
done
# Many distinct names: the plain pipeline of sort -u over the bare names is the yardstick.
mapfile -t t < <(runs=3 in_turn -- - env LC_ALL=C sort -u names.txt -o sorted.txt \
  -- - "$quarnel" names.pdf)
read -r b_sort d_sort _ <<<"${t[0]}"
read -r b_names d_names _ <<<"${t[1]}"
row "\`LC_ALL=C sort -u\`, $names bare names ($(size_mb names.txt))" "$b_sort" "$d_sort" \
  "$b_sort" "$d_sort" "itself" "$(peak_kb env LC_ALL=C sort -u names.txt -o sorted.txt)"
row "Quarnel, $names distinct names ($(size_mb names.pdf))" "$b_names" "$d_names" "$b_sort" \
  "$d_sort" "\`sort -u\`" "$(peak_kb "$quarnel" names.pdf)"
# Names made to share one slot under a fixed hash, against as many names at random.
mapfile -t t < <(in_turn -- - "$quarnel" random.pdf -- - "$quarnel" crafted.pdf \
  -- random.ssf "$vetrik" random.pty global.ssf random.ssf \
  -- crafted.ssf "$vetrik" crafted.pty global.ssf crafted.ssf)
read -r b_qr d_qr _ <<<"${t[0]}"
read -r b_qc d_qc _ <<<"${t[1]}"
read -r b_vr d_vr _ <<<"${t[2]}"
read -r b_vc d_vc _ <<<"${t[3]}"
row "Quarnel, $crafted names made to share a slot" "$b_qc" "$d_qc" "$b_qr" "$d_qr" \
  "as many at random"
row "Vetrik asked for them" "$b_vc" "$d_vc" "$b_vr" "$d_vr" "as many at random"

mapfile -t t < <(in_turn -- - cp global.ssf copy.ssf -- many.ssf "$vetrik" many.pty global.ssf many.ssf \
  -- - "$vetrik" many.pty global.ssf replaced.ssf -- many2.ssf "$vetrik" many.pty global2.ssf many2.ssf \
  -- piped.ssf sh -c "cat global.ssf | '$vetrik' many.pty /dev/stdin piped.ssf")
read -r b_cp d_cp _ <<<"${t[0]}"
read -r b_many d_many _ <<<"${t[1]}"
read -r b_replace d_replace _ <<<"${t[2]}"
read -r b_many2 d_many2 _ <<<"${t[3]}"
read -r b_piped d_piped _ <<<"${t[4]}"
row "\`cp\` of the global file" "$b_cp" "$d_cp" "$b_many" "$d_many" "Vetrik, $many pin types"
row "Vetrik, $many pin types, replacing its local file" "$b_replace" "$d_replace" "$b_many" \
  "$d_many" "a new one"
row "Vetrik, $many pin types, library from a pipe" "$b_piped" "$d_piped" "$b_many" "$d_many" \
  "from the file"
row "Vetrik, $many pin types, library twice as long" "$b_many2" "$d_many2" "$b_many" "$d_many" \
  "the run from the file"
# A library ten times as long, from a pipe: only the entries asked for are held.
mapfile -t t < <(runs=5 in_turn -- - sh -c "cat global10.ssf | wc -l" \
  -- piped10.ssf sh -c "cat global10.ssf | '$vetrik' few.pty /dev/stdin piped10.ssf")
read -r b_cat d_cat _ <<<"${t[0]}"
read -r b_p10 d_p10 _ <<<"${t[1]}"
row "\`cat \\| wc -l\`, global file of $(size_mb global10.ssf)" "$b_cat" "$d_cat" "$b_cat" \
  "$d_cat" "itself"
row "Vetrik, $few pin types, that library from a pipe" "$b_p10" "$d_p10" "$b_cat" "$d_cat" \
  "\`cat \\| wc -l\`" "$(peak_kb sh -c "cat global10.ssf | '$vetrik' few.pty /dev/stdin piped10.ssf")"
# The same library from the file: its room follows the entries kept, not its size.
limit=$(least_address_kb "$vetrik" few.pty global10.ssf limited.ssf)
echo "| Vetrik, $few pin types, that library from the file: least address space (\`ulimit -v\`) |" \
  "$((limit / 1024)) MB | | $(ratio "$limit" "$(($(wc -c <global10.ssf) / 1024))") × the library | |"
# A pin-type file with a line of the design file's size before its header and another
# after a name: only what can become a name is held.
{ head -c $((design_mb * 1000000)) /dev/zero | tr '\0' x; printf '\n%%  PIN TYPE  \n  P1 '
  head -c $((design_mb * 1000000)) /dev/zero | tr '\0' x; printf '\n'; } >long.pty
mapfile -t t < <(in_turn -- - wc -l long.pty -- long.ssf "$vetrik" long.pty global.ssf long.ssf)
read -r b_wcp d_wcp _ <<<"${t[0]}"
read -r b_lp d_lp _ <<<"${t[1]}"
row "Vetrik, pin-type file of two lines of $(size_mb long.pdf)" "$b_lp" "$d_lp" "$b_wcp" "$d_wcp" \
  "\`wc -l\` of it" "$(peak_kb "$vetrik" long.pty global.ssf long.ssf)"
t_reread=$(once_time "$reread" few.pty global.ssf reread.ssf)
"$vetrik" few.pty global.ssf few.ssf >/dev/null || true
row "plain lookup, $few pin types (one run)" "$t_reread" "$t_reread" "$b_few" "$b_few" \
  "Vetrik"
# Vetrik asked for as many pin types as names above, nearly all of them not in the library.
{ echo "%  PIN TYPE  "; sed 's/^/  /; s/$/ /' names.txt; } >names.pty
echo
echo "Vetrik asked for $names pin types: peak memory $(peak_kb "$vetrik" names.pty global.ssf names.ssf), beside the mapped library of $(size_mb global.ssf)."

# Pinned to the last processor, and to the last two: what a machine of one or two gives.
if ! command -v taskset >/dev/null; then
  echo
  echo "No taskset here: no rows pinned, and no loads."
  exit 0
fi
pinned=$last
table_head "One processor (taskset -c $pinned):"
core_rows
# Each instruction set the tools have, forced, against the one they choose.
forced=()
for simd in scalar sse2 avx2 neon; do
  PINFLOW_SIMD=$simd "$quarnel" --version >/dev/null 2>&1 && forced+=("$simd")
done
# Each through env, as the forced ones are, so that its start counts on both sides.
groups=(-- - env PINFLOW_SIMD= "$quarnel" design_crlf.pdf
  -- many.ssf env PINFLOW_SIMD= "$vetrik" many.pty global.ssf many.ssf)
for simd in "${forced[@]}"; do
  groups+=(-- - env PINFLOW_SIMD="$simd" "$quarnel" design_crlf.pdf
    -- many.ssf env PINFLOW_SIMD="$simd" "$vetrik" many.pty global.ssf many.ssf)
done
mapfile -t t < <(in_turn "${groups[@]}")
read -r b_qd d_qd _ <<<"${t[0]}"
read -r b_vd d_vd _ <<<"${t[1]}"
for i in "${!forced[@]}"; do
  read -r b_qf d_qf _ <<<"${t[2 + 2 * i]}"
  read -r b_vf d_vf _ <<<"${t[3 + 2 * i]}"
  row "Quarnel, design file, CR LF, PINFLOW_SIMD=${forced[i]}" "$b_qf" "$d_qf" "$b_qd" "$d_qd" \
    "the set chosen"
  row "Vetrik, $many pin types, PINFLOW_SIMD=${forced[i]}" "$b_vf" "$d_vf" "$b_vd" "$d_vd" \
    "the set chosen"
done
if [ "$ncpus" -ge 2 ]; then
  pair=${cpus[ncpus - 2]},$last
  pinned=$pair
  table_head "Two processors (taskset -c $pinned):"
  core_rows
  unset pinned
  # What the second processor gives: each tool on two and on one, in turn, so that the
  # ratio does not hang on the moments at which the two tables above were made. Each is
  # kept to its processors by take_turns itself, so that no start of taskset counts.
  runs_pair=$((runs > 2 ? 21 : runs))
  mapfile -t t < <(runs=$runs_pair in_turn -- - "@$last" "$quarnel" design.pdf \
    -- - "@$pair" "$quarnel" design.pdf \
    -- many1.ssf "@$last" "$vetrik" many.pty global.ssf many1.ssf \
    -- many2.ssf "@$pair" "$vetrik" many.pty global.ssf many2.ssf)
  echo
  echo "Two processors against one of them, in turn, $runs_pair pairs: the median and the ninth"
  echo "decile of the pair-by-pair ratios."
  echo
  echo "| Run | Median | Ninth decile |"
  echo "|---|---:|---:|"
  read -r median ninth <<<"$(pair_ratios "${t[1]}" "${t[0]}")"
  echo "| Quarnel, design file, on two processors ÷ on one | $median | $ninth |"
  read -r median ninth <<<"$(pair_ratios "${t[3]}" "${t[2]}")"
  echo "| Vetrik, $many pin types, on two processors ÷ on one | $median | $ninth |"
else
  echo
  echo "Two processors: this machine gives one; no rows."
fi

# Beside busy programs, as a user's machine is: each tool against wc -l of its input, and
# against BASE where it is given, in turn, under each load in turn.
# start_busy [CPU]: a busy program, held to CPU where given, as a build or a render is.
start_busy() {
  if [ -n "${1:-}" ]; then
    taskset -c "$1" sh -c 'while :; do :; done' &
  else
    sh -c 'while :; do :; done' &
  fi
  busy+=($!)
}
# load_rows NAME: the row of the load running now, in both tables.
load_rows() {
  local t groups=(-- - wc -l design.pdf -- - "$quarnel" design.pdf -- - wc -l short.pdf
    -- - "$quarnel" short.pdf -- - wc -l global.ssf
    -- lf.ssf "$vetrik" few.pty global.ssf lf.ssf -- lm.ssf "$vetrik" many.pty global.ssf lm.ssf)
  if [ -n "$base" ]; then
    groups+=(-- - "$base/Quarnel" design.pdf -- - "$base/Quarnel" short.pdf
      -- bf.ssf "$base/Vetrik" few.pty global.ssf bf.ssf
      -- bm.ssf "$base/Vetrik" many.pty global.ssf bm.ssf)
  fi
  mapfile -t t < <(in_turn "${groups[@]}")
  # Of the lines above: each tool's and the wc -l it is held against; then BASE's.
  local pairs=("1 0" "3 2" "5 4" "6 4") bases=("1 7" "3 8" "5 9" "6 10") i a b
  local wc_row="| $1" base_row="| $1"
  for i in 0 1 2 3; do
    read -r a b <<<"${pairs[i]}"
    wc_row+=" | $(pair_ratios "${t[a]}" "${t[b]}" | cut -d' ' -f1)"
    if [ -n "$base" ]; then
      read -r a b <<<"${bases[i]}"
      base_row+=" | $(pair_ratios "${t[a]}" "${t[b]}" | tr ' ' '/')"
    fi
  done
  echo "$wc_row |" >>wc_rows.txt
  echo "$base_row |" >>base_rows.txt
}
half=$((ncpus / 2 > 0 ? ncpus / 2 : 1))
: >wc_rows.txt
: >base_rows.txt
load_rows "nothing"
start_busy "${cpus[0]}"
load_rows "one busy program held to one processor"
stop_busy
start_busy
start_busy
load_rows "two busy programs the system places"
stop_busy
for ((i = 0; i < half; ++i)); do start_busy "${cpus[i]}"; done
load_rows "busy programs on half the processors ($half)"
stop_busy
for cpu in "${cpus[@]}"; do start_busy "$cpu"; done
load_rows "busy programs on every processor ($ncpus)"
stop_busy
if [ "$ncpus" -ge 2 ]; then
  pinned=$pair load_rows "held to two processors ($pair), nothing else there"
  start_busy "$last"
  pinned=$pair load_rows "held to two processors ($pair), one of them busy"
  stop_busy
fi
echo
echo "Beside busy programs (plain loops, \`sh -c 'while :; do :; done'\`): each tool's time over"
echo "that of \`wc -l\` of its input, the median of $runs pairs run in turn."
echo
echo "| Load | Quarnel, design file | Quarnel, short lines | Vetrik, $few pin types | Vetrik, $many pin types |"
echo "|---|---:|---:|---:|---:|"
cat wc_rows.txt
if [ -n "$base" ]; then
  echo
  echo "This build's time over that of $base, the median and the ninth decile of $runs pairs"
  echo "run in turn (median/ninth):"
  echo
  echo "| Load | Quarnel, design file | Quarnel, short lines | Vetrik, $few pin types | Vetrik, $many pin types |"
  echo "|---|---:|---:|---:|---:|"
  cat base_rows.txt
fi

same=no
cmp -s few.ssf reread.ssf && same=yes
echo
echo "Same local file from Vetrik and the plain lookup: $same"
[ "$same" = yes ]
