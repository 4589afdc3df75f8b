#!/usr/bin/env bash
# clang-tidy over the program's own sources (check/ cli/ ui/ app/ reader/ renderer/ and their
# headers) with the checks of .clang-tidy, every finding an error, and no source or header there
# over 500 lines. It reads the compile commands and the generated headers of a build, build/ unless
# another build folder is given (scripts/setup.sh makes it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
if [ ! -f "$build/compile_commands.json" ]; then
  echo "tidy.sh: no $build/compile_commands.json; build first (scripts/setup.sh)" >&2
  exit 2
fi
tidy=$(command -v clang-tidy-14 || command -v clang-tidy)

# The translation units of the program itself; the tests, benchmarks and generated files have
# their own rules.
mapfile -t files < <(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$build/compile_commands.json" |
  grep -E "^$root/(check|cli|ui|app|reader|renderer)/" | sort -u)
if [ ${#files[@]} -eq 0 ]; then
  echo "tidy.sh: no sources of check/ cli/ ui/ app/ reader/ renderer/ in $build/compile_commands.json" >&2
  exit 2
fi

# A file over 500 lines holds more than one room's work: each is named, and the stage fails.
long=$(cd "$root" && find check cli ui app reader renderer -type f \( -name '*.cpp' -o -name '*.h' \) \
  -exec wc -l {} + | awk '$2 != "total" && $1 > 500 { print "  " $2 ": " $1 " lines" }')

failed=0
# One file a process, as many at a time as the machine has cores. The header filter
# keeps the project's headers in and the build folder's generated ones out.
printf '%s\0' "${files[@]}" |
  xargs -0 -P"$(nproc)" -n1 "$tidy" -p "$build" --quiet --warnings-as-errors='*' \
    --header-filter="^$root/(check|cli|ui|app|reader|renderer)/" \
    2> >(grep -v '^[0-9]* warnings\? generated\.$' >&2) ||
  { echo "tidy.sh: clang-tidy found the problems above" >&2; failed=1; }
if [ -n "$long" ]; then
  printf 'tidy.sh: over 500 lines:\n%s\n' "$long" >&2
  failed=1
fi
[ "$failed" -eq 0 ] || exit 1
echo "tidy.sh: ${#files[@]} files clean"
