#!/usr/bin/env bash
# Holds the checker's --help and its manual page to one list of options: every option the
# manual's OPTIONS section defines is in --help's option list, and every option --help lists is
# defined there.
set -euo pipefail
checker=$1
manual=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# --help: an option list's line starts with two spaces and the options it names ("-h, --help").
"$checker" --help | grep -E '^  -' | sed -E 's/^  //; s/   .*//' | grep -oE '(^| )--?[a-z][a-z0-9-]*' \
  | tr -d ' ' | sort -u >"$work/help"
# The manual: the options an entry of OPTIONS defines are on the line after its .TP.
sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$manual" | awk 'after { print; after = 0 } /^\.TP/ { after = 1 }' \
  | sed -E 's/\\-/-/g' | grep -oE '(^|[ "])--?[a-z][a-z0-9-]*' | tr -d ' "' | sort -u >"$work/manual"
if ! [ -s "$work/help" ] || ! [ -s "$work/manual" ]; then
  echo "no options found: --help gave $(wc -l <"$work/help"), the manual $(wc -l <"$work/manual")"
  exit 1
fi
status=0
only_help=$(comm -23 "$work/help" "$work/manual")
only_manual=$(comm -13 "$work/help" "$work/manual")
if [ -n "$only_help" ]; then
  echo "in --help but not defined in the manual's OPTIONS:" $only_help
  status=1
fi
if [ -n "$only_manual" ]; then
  echo "defined in the manual's OPTIONS but not in --help:" $only_manual
  status=1
fi
[ "$status" = 0 ] && echo "--help and the manual list the same $(wc -l <"$work/help") options"
exit "$status"
