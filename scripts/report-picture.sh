#!/usr/bin/env bash
# Makes docs/report.png: the "Сводка" sheet of a real report, as the README shows it. The checker
# checks the links of docs/report/links.csv on donor pages served from loopback twice (a link is
# taken off one page between the runs, so that the report has a loss to show), writes the
# report of the second run, and LibreOffice draws its first sheet. Installs LibreOffice and
# poppler's tools and ImageMagick when they are missing: they are needed here only.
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
check --report "$work/report.xlsx"

(cd "$work" && HOME=$work soffice --headless --convert-to pdf report.xlsx >/dev/null 2>&1)
pdftoppm -png -r 110 -f 1 -l 1 -singlefile "$work/report.pdf" "$work/page"
/usr/bin/convert "$work/page.png" -trim -bordercolor white -border 16 "$root/docs/report.png"
echo "wrote docs/report.png"
