#!/usr/bin/env bash
# Builds the benchmarks (Release, build-bench/), starts nginx on loopback, runs each benchmark
# against its baseline side by side, and prints one table of ratios (medians of several rounds).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build-bench"
bash "$root/scripts/setup.sh" >/dev/null
cmake -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=Release -DVELDORIK_BENCH=ON -DVELDORIK_TESTS=OFF >/dev/null
cmake --build "$out" -j"$(nproc)" >/dev/null
services="$out/services"
bash "$root/tests/services.sh" start "$services" >/dev/null
trap 'bash "$root/tests/services.sh" stop "$services"' EXIT
port=$(awk '/^nginx/ {print $2}' "$services/ports")
# The benchmarks run as root here, where Chromium wants its sandbox off.
export QTWEBENGINE_DISABLE_SANDBOX=1
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --disable-background-networking --disable-component-update --disable-sync --no-first-run"
on_display() { xvfb-run -a -s "-screen 0 1280x1024x24" "$@"; }

marker=$("$out/bench/bench_marker" | awk '{print $2}')
http=$("$out/bench/bench_http" "$port" | awk '{print $2}')
read -r _ robots robots_closed robots_addresses < <("$out/bench/bench_robots")
# The live check with robots.txt and --robot-view against it without --robot-view (it exits 1
# when a run asks robots.txt other than once a host).
read -r _ robotview robotview_hosts robotview_pages < <("$out/bench/bench_robot_view")
read -r _ live_check live_check_ours live_check_bare < <("$out/bench/bench_live_check" "$port" "$services/www")
reading=$("$out/bench/bench_live_reading")
live=$(awk '$1 == "live_reading" {print $2}' <<<"$reading")
live_process=$(awk '$1 == "live_reading_process" {print $2}' <<<"$reading")
# A hostile page: the seconds until its reading ended, the reader's CPU seconds, and how it ended.
hostile() { awk -v n="$1" '$1 == n {printf "%s s (%s s of CPU): %s", $2, $3, substr($0, index($0, $4))}' <<<"$reading"; }
within() { awk -v n="$1" '$1 == n {print ($3 <= 5.05) ? "met" : "missed"}' <<<"$reading"; }
tables=$("$out/bench/bench_table_report")
report10k=$(awk '$1 == "report_10k" {print $2}' <<<"$tables")
reportTerms=$(awk '$1 == "report_terms_100k" {print $2}' <<<"$tables")
read100k=$(awk '$1 == "read_100k" {print $2}' <<<"$tables")
reportpeak=$("$out/bench/bench_table_report" memory | awk '$1 == "report_100k_peak_kb" {print $2}')
read -r _ plan plan_sent plan_all plan_per_line plan_all_per_line plan_lines < <("$out/bench/bench_plan")
read -r _ inflight inflight_one inflight_qps inflight_rps < <("$out/bench/bench_inflight")
# Deferred queries: a run of about four minutes (operations done 120 s after submission), then
# 100,000 lines against a service that answers at once.
read -r _ deferred deferred_polls deferred_seconds < <("$out/bench/bench_deferred" throughput)
read -r _ deferred_mib < <("$out/bench/bench_deferred" memory)
read -r _ history history_large history_small history_large_rows history_small_rows < <("$out/bench/bench_history" "$out/cli/veldorik-check")
read -r migration_seconds migration_growth migration_checks < <("$out/bench/bench_history_migration")
# The checker's peak memory over 1,000,000 distinct lines against 10,000, on each path (a
# resumed run's among them).
checkmem=$("$out/bench/bench_check_memory" "$out/cli/veldorik-check")
# The monitor window over 1,000,000 tracked links against a bare QSqlQueryModel, and a row's
# keep with the tracked links (the history of 10,000,000 checks is made once, about 4 GB).
monitor=$(on_display "$out/bench/bench_monitor" "$out/bench/bench_monitor_window" "$out/bench/bench_monitor_bare" "$out/monitor-bench" 2>/dev/null)
field() { awk -v n="$1" -v f="$2" '$1 == n {print $f}' <<<"$monitor"; }
window=$(on_display "$out/bench/bench_window" "$port" 2>/dev/null | grep -E '^(run|run_rss|later_run_rss|later_run_heap|rows_held|trim_returned|grid_text|rss_after)')
run=$(awk '$1 == "run" {print $2}' <<<"$window")
growth=$(awk '$1 == "run_rss_growth_kb" {print $2}' <<<"$window")
latergrowth=$(awk '$1 == "later_run_rss_growth_kb" {print $2}' <<<"$window")
laterheap=$(awk '$1 == "later_run_heap_growth_kb" {print $2}' <<<"$window")
rowsheld=$(awk '$1 == "rows_held_kb" {print $2}' <<<"$window")
trimreturned=$(awk '$1 == "trim_returned_kb" {print $2}' <<<"$window")
gridtext=$(awk '$1 == "grid_text_kb" {print $2}' <<<"$window")
afterrun=$(awk '$1 == "rss_after_run_kb" {print $2}' <<<"$window")
# The window over a table of 1,000,000 links: its peak while opening it, and what it keeps once the
# table is dropped.
tablemem=$(on_display "$out/bench/bench_table_memory" 2>/dev/null | grep -E '^(table_bytes|rss_before|peak|kept_after)')
tablebytes=$(awk '$1 == "table_bytes" {print $2}' <<<"$tablemem")
tablebefore=$(awk '$1 == "rss_before_kb" {print $2}' <<<"$tablemem")
tablepeak=$(awk '$1 == "peak_kb" {print $2}' <<<"$tablemem")
tablecleared=$(awk '$1 == "kept_after_clear_kb" {print $2}' <<<"$tablemem")
tablereplaced=$(awk '$1 == "kept_after_empty_table_kb" {print $2}' <<<"$tablemem")

# Start-up: process start to first paint, each program started from here, alternating, on one
# virtual display that stays up for all of them.
display=:$((100 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x1024x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; bash "$root/tests/services.sh" stop "$services"' EXIT
sleep 1
startup_ms() {
  local t0 t1
  t0=$(date +%s%N)
  t1=$(DISPLAY=$display "$@" 2>/dev/null | awk '$1 == "paint_ns" {print $2}')
  echo $(( (t1 - t0) / 1000000 ))
}
rss_of() { DISPLAY=$display "$@" 2>/dev/null | awk '$1 == "rss_kb" {print $2}'; }
ours=(); bare=(); baregl=()
for round in $(seq 1 11); do
  ours+=("$(startup_ms "$out/bench/bench_startup_veldorik" "http://127.0.0.1:$port/")")
  bare+=("$(startup_ms "$out/bench/bench_startup_bare")")
  baregl+=("$(startup_ms "$out/bench/bench_startup_bare" --share-gl)")
done
# The author's page: process start to the moment its request reaches a loopback server, against
# the least Qt program that loads the same page in a QWebEngineView; alternating, as above.
page_ms() {
  local t0 t1 port server program log
  log=$(mktemp)
  timeout 120 "$out/bench/bench_page_server" >"$log" &
  server=$!
  until [ -s "$log" ]; do sleep 0.01; done
  port=$(head -n 1 "$log")
  t0=$(date +%s%N)
  DISPLAY=$display timeout 60 "$@" "http://127.0.0.1:$port/" >/dev/null 2>&1 &
  program=$!
  wait "$server" || true
  t1=$(awk '$1 == "request_ns" {print $2}' "$log")
  kill "$program" 2>/dev/null || true
  wait "$program" || true
  rm -f "$log"
  echo $(( (t1 - t0) / 1000000 ))
}
page_ours=(); page_bare=()
for round in $(seq 1 11); do
  if (( round % 2 )); then
    page_ours+=("$(page_ms "$out/bench/bench_startup_veldorik")")
    page_bare+=("$(page_ms "$out/bench/bench_browser_bare")")
  else
    page_bare+=("$(page_ms "$out/bench/bench_browser_bare")")
    page_ours+=("$(page_ms "$out/bench/bench_startup_veldorik")")
  fi
done
# Whether the window that painted first is still the one shown once the browser is in.
kept=$(DISPLAY=$display "$out/bench/bench_startup_veldorik" "http://127.0.0.1:$port/" 2>/dev/null |
  awk '$1 == "kept" {print ($2 == 1) ? "the window that stays" : "a window made again later"}')
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ours_ms=$(median "${ours[@]}")
bare_ms=$(median "${bare[@]}")
baregl_ms=$(median "${baregl[@]}")
page_ours_ms=$(median "${page_ours[@]}")
page_bare_ms=$(median "${page_bare[@]}")
rest_ours=$(rss_of "$out/bench/bench_startup_veldorik" "http://127.0.0.1:$port/")
rest_bare=$(rss_of "$out/bench/bench_startup_bare")

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
met() { awk -v r="$1" -v t="$2" 'BEGIN {print (r <= t) ? "met" : "missed"}'; }
startup=$(ratio "$ours_ms" "$bare_ms")
echo
echo "| benchmark | ours / baseline | target | |"
echo "|---|---|---|---|"
echo "| marker search, 1 MiB page in 16 KiB chunks vs memmem whole | $marker | <= 1.00 | $(met "$marker" 1.00) |"
echo "| HTTP client, 2,000 GETs of 20 KB vs bare libcurl (keep-alive nginx) | $http | <= 1.10 | $(met "$http" 1.10) |"
echo "| robots.txt matching, 2,048 rules × $robots_addresses addresses ($robots_closed closed) vs a bare loop of fnmatch over the same rules, same answers | $robots | <= 1.00 | $(met "$robots" 1.00) |"
echo "| live check with robots.txt and --robot-view vs without --robot-view, $robotview_pages pages of 20 KiB on $robotview_hosts loopback hosts (robots.txt asked once a host: $robotview_hosts times a run) | $robotview | <= 2.10 | $(met "$robotview" 2.10) |"
echo "| live check, 2,000 loopback donor pages of 100 KiB (robots.txt answering 404), fetched, read through the page reader and judged ($live_check_ours pages a second) vs a bare loop of libcurl and libgumbo ($live_check_bare) | $live_check | <= 1.25 | $(met "$live_check" 1.25) |"
echo "| live check's reading in process, 400 KiB page with 2,300 links vs libgumbo alone | $live | <= 2.50 | $(met "$live" 2.50) |"
echo "| the same page read whole through the page reader program (kept between pages) vs libgumbo alone in process | $live_process | <= 1.50 | $(met "$live_process" 1.50) |"
echo "| one tag with 200,000 attributes (2.4 MB) through the page reader: ends after $(hostile hostile_attributes) | | within the 5 s budget | $(within hostile_attributes) |"
echo "| 80,000 \`<b><i>x</p>\` through the page reader: ends after $(hostile hostile_misnested) | | within the 5 s budget | $(within hostile_misnested) |"
echo "| paid queries on a fixed mixed list of $plan_lines lines, planned vs asking everything ($plan_sent vs $plan_all: $plan_per_line a line vs $plan_all_per_line), same verdicts | $plan | <= 0.60 | $(met "$plan" 0.60) |"
echo "| queries a second with 4 in flight, against a loopback service answering after 1 s, as a fraction of --rps $inflight_rps ($inflight_qps a second; one at a time: $inflight_one) | $inflight | >= 0.90 | $(awk -v r="$inflight" 'BEGIN {print (r >= 0.9) ? "met" : "missed"}') |"
echo "| report workbook, 10,000 rows vs a bare program writing the same cells with libxlsxwriter | $report10k | <= 1.50 | $(met "$report10k" 1.50) |"
echo "| report workbook with the table's terms, 100,000 rows (placement and warranty dates, prices as numbers, exchanges, Yandex's copy date and its mark, verdicts filled by meaning, losses in warranty summed by currency and exchange) vs bare libxlsxwriter writing the same cells of \"Ссылки\" and \"Изменения\" with the same formats and fills | $reportTerms | <= 1.50 | $(met "$reportTerms" 1.50) |"
echo "| memory of a 100,000-row report, peak resident: $((reportpeak / 1024)) MiB | | < 100 MiB | $(awk -v k="$reportpeak" 'BEGIN {print (k < 102400) ? "met" : "missed"}') |"
echo "| reading a 100,000-row XLSX table vs libxml2's reader alone over the same sheet | $read100k | <= 2.00 | $(met "$read100k" 2.00) |"
echo "| deferred throughput, 800 link-only lines at --rps 10 --poll-every 30, operations done 120 s after submission: the floor (80 + 120 + 30 s) over the run's time ($deferred_seconds s) | $deferred | >= 0.90 | $(awk -v r="$deferred" 'BEGIN {print (r >= 0.9) ? "met" : "missed"}') |"
echo "| polls per operation in that run | $deferred_polls | <= 1.5 | $(met "$deferred_polls" 1.5) |"
echo "| memory of a 100,000-line deferred run against a service answering at once (peak growth, MiB; polls scaled to 1,000 a second) | $deferred_mib | < 200 | $(met "$deferred_mib" 200) |"
while read -r _ path small large growth lines; do
  case $path in
    none) what="nothing to ask (--no-page --no-link)" ;;
    api) what="both checks through a loopback Search API, --no-history" ;;
    history) what="both checks through a loopback Search API, with the history" ;;
    resume) what="--resume of a CSV file cut half way, nothing to ask" ;;
    *) what="--resume of a JSON Lines file cut half way, nothing to ask" ;;
  esac
  echo "| peak memory of a $lines-line run over a 10,000-line one, $what ($((large / 1024)) MiB vs $((small / 1024)) MiB), growth in MiB | $growth | <= 64 | $(met "$growth" 64) |"
done <<<"$checkmem"
echo "| the history's newest schema step over $migration_checks checks: seconds; the file after over before ($migration_growth) | $migration_seconds | <= 60 s, <= 1.10 | $(met "$migration_seconds" 60) |"
echo "| peak memory of \`veldorik-check history\` over $history_large_rows checks vs over $history_small_rows ($((history_large / 1024)) MiB vs $((history_small / 1024)) MiB) | $history | <= 1.10 | $(met "$history" 1.10) |"
echo "| whole run, 10,000 lines through the window vs 20,000 bare GETs | $run | <= 1.15 | $(met "$run" 1.15) |"
echo "| keeping a row with the tracked links kept on write vs without ($(field history_keep 3) µs vs $(field history_keep 4) µs) | $(field history_keep 2) | <= 2.00 | $(met "$(field history_keep 2)" 2.00) |"
echo "| monitor window, first rows over 1,000,000 tracked links vs a bare QSqlQueryModel ($(field monitor_first_ms 3) ms vs $(field monitor_first_ms 4) ms) | $(field monitor_first_ms 2) | <= 1.50 | $(met "$(field monitor_first_ms 2)" 1.50) |"
echo "| the same, peak memory ($(field monitor_rss_kb 3) KiB vs $(field monitor_rss_kb 4) KiB) | $(field monitor_rss_kb 2) | <= 1.00 | $(met "$(field monitor_rss_kb 2)" 1.00) |"
echo "| the same, first rows after a sort by date ($(field monitor_sort_ms 3) ms vs $(field monitor_sort_ms 4) ms) | $(field monitor_sort_ms 2) | | |"
echo "| the same, first rows after a filter by text ($(field monitor_filter_ms 3) ms vs $(field monitor_filter_ms 4) ms) | $(field monitor_filter_ms 2) | | |"
echo "| start-up to first paint, of $kept ($ours_ms ms vs $bare_ms ms for a bare window) | $startup | <= 1.50 | $(met "$startup" 1.50) |"
page=$(ratio "$page_ours_ms" "$page_bare_ms")
echo "| start-up to the author's page request ($page_ours_ms ms vs $page_bare_ms ms for a bare QWebEngineView) | $page | <= 1.05 | $(met "$page" 1.05) |"
echo "| start-up, against a bare window with the shared OpenGL context ($baregl_ms ms) | $(ratio "$ours_ms" "$baregl_ms") | | |"
echo "| memory at rest after start-up ($((rest_ours / 1024)) MiB vs $((rest_bare / 1024)) MiB bare) | $(ratio "$rest_ours" "$rest_bare") | | |"
echo "| memory after the 10,000-row run: $((afterrun / 1024)) MiB, of which its rows in the grid $((rowsheld / 1024)) MiB ($((gridtext / 1024)) MiB of grid text); with the grid cleared again, the first run left it bigger by $((growth / 1024)) MiB, the third by $((latergrowth / 1024)) MiB ($latergrowth KiB; heap in use: $laterheap KiB; a trim afterwards gave back $((trimreturned / 1024)) MiB more) | | <= 2 MiB (third run) | $(awk -v g="$latergrowth" 'BEGIN {print (g <= 2048) ? "met" : "missed"}') |"
echo "| the window over a table of 1,000,000 links ($((tablebytes / 1000000)) MB of CSV; $((tablebefore / 1024)) MiB before): peak $((tablepeak / 1024)) MiB; kept once both lists are emptied $((tablecleared / 1024)) MiB, once an empty table is opened in its place $((tablereplaced / 1024)) MiB | | < 400 MiB peak, < 50 MiB kept | $(awk -v p="$tablepeak" -v a="$tablecleared" -v b="$tablereplaced" 'BEGIN {print (p < 409600 && a < 51200 && b < 51200) ? "met" : "missed"}') |"
