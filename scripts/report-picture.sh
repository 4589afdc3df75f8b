#!/usr/bin/env bash
# Makes docs/report.png: the "Сводка" sheet of a real report, as the README shows it, and a
# picture of every other printed page in build/report-pictures/ (or $PICTURES), as LibreOffice
# prints them (landscape, as wide as the page), to be looked at by hand for a repair prompt, a
# cut chart or a column past the page.
# The checker checks the links of docs/report/links.csv on donor pages served from loopback
# twice (a link is taken off one page between the runs, so that the report has a loss to show),
# writes the titled report of the second run with the evidence of its losses, and LibreOffice
# draws its sheets. Installs LibreOffice and poppler's tools and ImageMagick when they are
# missing: they are needed here only. Not run in CI.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ ! -x "$root/build/cli/veldorik-check" ]; then bash "$root/scripts/setup.sh"; fi
missing=()
command -v soffice >/dev/null || missing+=(libreoffice-calc)
command -v pdftoppm >/dev/null || missing+=(poppler-utils)
[ -x /usr/bin/convert ] || missing+=(imagemagick)
if [ ${#missing[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

work=$(mktemp -d)
trap 'kill $server 2>/dev/null || true; [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"' EXIT
pages=$work/pages
mkdir -p "$pages"
page() { printf '<!doctype html><meta charset="utf-8"><title>%s</title><p>%s</p>\n' "$1" "$2" >"$pages/$1.html"; }
page remont 'Советы по ремонту: <a href="https://mysite.ru/okna/">пластиковые окна</a> от завода.'
page dom 'Дом и сад. <a href="https://mysite.ru/okna/" rel="nofollow">окна пвх</a>'
page stroyka 'Стройка: <a href="http://www.mysite.ru/">мой сайт</a>'
page forum 'Форум: <a href="https://mysite.ru/dveri/">входные двери</a>'
page blog 'Блог: <a href="https://mysite.ru/">двери</a> на заказ.'
port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
/usr/bin/python3 -m http.server "$port" --bind 127.0.0.1 --directory "$pages" >/dev/null 2>&1 &
server=$!
for _ in $(seq 50); do
  curl -sf "http://127.0.0.1:$port/remont.html" >/dev/null && break
  sleep 0.1
done
sed "s/PORT/$port/" "$root/docs/report/links.csv" >"$work/links.csv"

check() {
  "$root/build/cli/veldorik-check" --links "$work/links.csv" --no-page --no-link --live \
    --history "$work/history.sqlite3" -o "$work/results.txt" "$@" || [ $? -eq 4 ]
}
check
page forum 'Форум: ссылку сняли.'
check --report "$work/report.xlsx" --report-title "Ссылки на mysite.ru: ноябрь" \
  --evidence "$work/evidence"
ls -l "$work/evidence"

(cd "$work" && HOME=$work soffice --headless --convert-to pdf report.xlsx >/dev/null 2>&1)
# A repair prompt would show as a conversion that made no PDF.
[ -s "$work/report.pdf" ] || { echo "LibreOffice could not open the report" >&2; exit 1; }
pdftoppm -png -r 110 "$work/report.pdf" "$work/page"
pages=("$work"/page-*.png)
/usr/bin/convert "${pages[0]}" -trim -bordercolor white -border 16 "$root/docs/report.png"
echo "wrote docs/report.png"
# Every printed page after it, one picture each, for a look by hand (not kept in the tree).
for i in "${!pages[@]}"; do
  [ "$i" -eq 0 ] && continue
  /usr/bin/convert "${pages[$i]}" -trim -bordercolor white -border 16 "$work/sheet-$i.png"
done
mkdir -p "${PICTURES:-$root/build/report-pictures}"
cp "$work"/sheet-*.png "${PICTURES:-$root/build/report-pictures}/" 2>/dev/null || true
echo "wrote the other pages to ${PICTURES:-$root/build/report-pictures}"
