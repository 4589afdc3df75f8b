#!/usr/bin/env bash
# Installs what is missing from Debian's packages and builds the project into build/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  g++ cmake make pkg-config
  libcurl4-openssl-dev libssl-dev libgtest-dev libpugixml-dev nlohmann-json3-dev libcsv-dev libidn2-dev libgumbo-dev libxml2-dev libsqlite3-dev
  libminizip-dev libxlsxwriter-dev
  qt6-base-dev qt6-declarative-dev qt6-webengine-dev qt6-translations-l10n qtkeychain-qt6-dev libgl-dev fonts-dejavu-core fonts-liberation2
  # for the monitor's benchmark: the bare baseline reads the history through Qt SQL's SQLite driver
  libqt6sql6-sqlite
  # for the tests and benchmarks: real servers, a display, sanitizers and fuzzers
  zlib1g-dev nginx-light tinyproxy xvfb xauth x11-utils libxcb1-dev libgl1-mesa-dri clang libclang-rt-14-dev
  clang-tidy
  # for the tests of tables and reports: a spreadsheet reader and writer that is not ours
  python3-openpyxl
  # for the tests of robots.txt: a reader of it that is not ours (Scrapy's Protego)
  python3-protego
  # for the tests of style attributes: a CSS parser that is not ours
  python3-tinycss2
  # for the tests of mail notifications: an SMTP server that is not ours
  python3-aiosmtpd
  # for the Debian package: its icons, its dependencies, and the tools that check it
  librsvg2-bin dpkg-dev file binutils lintian man-db desktop-file-utils appstream python3
  # Russian locales, for the tests of system error texts in the locale's character set
  locales
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

for lc in UTF-8 KOI8-R; do
  locale -a | grep -ix "ru_RU.${lc//-/}" >/dev/null || localedef -i ru_RU -f "$lc" "ru_RU.$lc"
done

cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$root/build" -j"$(nproc)"
