#!/usr/bin/env bash
# Builds the Debian package from build/ (made by scripts/setup.sh), has lintian check it, installs
# it with dpkg as a user would, tries what it installed, removes it and checks that nothing of it
# is left. Runs as root; the only server it talks to is its own on 127.0.0.1.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
work=$(mktemp -d)
package=veldorik
installed_by_us=0
server_pid=

fail() {
  echo "package test: $*" >&2
  exit 1
}

cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  if [ "$installed_by_us" = 1 ]; then dpkg --purge "$package" >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The package is installed machine-wide: a second run of this test on the machine (another
# checkout's CI) waits here until the first has removed its package.
exec 9>/run/lock/veldorik-package-test.lock
if ! flock -n 9; then
  echo "-- waiting for another run's package test to end"
  flock 9
fi

if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "installed"; then
  fail "a $package package is installed on this machine already; the test installs and removes" \
       "its own, so remove that one first (dpkg --purge $package)"
fi

echo "-- building the package"
version=$("$build/cli/veldorik-check" --version | sed -n 's/^veldorik-check //p')
[ -n "$version" ] || fail "the built veldorik-check does not say its version"
deb=$build/${package}_${version}_$(dpkg --print-architecture).deb
rm -f "$build"/${package}_*.deb
(cd "$build" && cpack -G DEB >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
[ -f "$deb" ] || fail "cpack did not make $deb"
dpkg-deb -I "$deb" | grep -E '^ (Package|Version|Architecture|Depends):'

echo "-- lintian"
# Every tag is shown; errors fail the test.
status=0
lintian --fail-on error --display-info "$deb" >"$work/lintian.log" 2>&1 || status=$?
grep -v "running with root privileges" "$work/lintian.log" || true
[ "$status" = 0 ] || fail "lintian found errors in $deb"

echo "-- installing"
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's#^\./#/#; s#/$##' | grep -v '^$' >"$work/contents"
installed_by_us=1
if ! dpkg -i "$deb"; then
  DEBIAN_FRONTEND=noninteractive apt-get install -f -y -q || fail "its dependencies do not install"
fi
dpkg-query -W -f='${Status}\n' "$package" | grep -qx "install ok installed" || fail "not installed"
dpkg -L "$package" | grep -v '^/\.$' >"$work/files"

echo "-- the installed programs"
[ "$(/usr/bin/veldorik-check --version)" = "veldorik-check $version" ] ||
  fail "/usr/bin/veldorik-check --version does not print 'veldorik-check $version'"
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/veldorik --version)" = "veldorik $version" ] ||
  fail "/usr/bin/veldorik --version does not print 'veldorik $version'"

# The window looks for its browser module beside itself, at the place compiled into it, and uses
# it only when the module says it is of the program's version.
arch_libdir=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)
module=$arch_libdir/veldorik/libveldorik_browser.so
[ -f "$module" ] || fail "the browser module is not at $module"
# (The window keeps that path as a Qt string, in UTF-16.)
relative=$(strings -a -el /usr/bin/veldorik | grep -m1 '/veldorik/libveldorik_browser\.so$' || true)
[ "$(realpath -m "/usr/bin/$relative")" = "$module" ] ||
  fail "the installed window looks for its module at '$relative', not at $module"
module_version=$(python3 - "$module" <<'EOF'
import ctypes, sys
version = ctypes.CDLL(sys.argv[1]).veldorik_browser_module_version
version.restype = ctypes.c_char_p
print(version().decode())
EOF
)
[ "$module_version" = "$version" ] || fail "the installed module says version '$module_version'"

# The live check reads each page with the page reader, at its place relative to the programs.
reader=$arch_libdir/veldorik/veldorik-page-reader
[ -x "$reader" ] || fail "the page reader is not at $reader"

# A short run of the installed checker against a search engine on loopback: a page it finds and
# one it does not.
mkdir -p "$work/www"
cat >"$work/server.py" <<'EOF'
import http.server, sys
class Search(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_GET(self):
        missing = "missing" in self.path
        text = "<html><body>" + ("Искомая комбинация слов нигде не встречается." if missing
                                 else "<a href='http://example.com/'>found</a>") + "</body></html>"
        body = text.encode("utf-8")
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Search)
print(server.server_address[1], flush=True)
server.serve_forever()
EOF
python3 "$work/server.py" >"$work/port" &
server_pid=$!
for _ in $(seq 1 100); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")
[ -n "$port" ] || fail "the loopback server did not start"
printf 'example.com/found\r\nexample.com/missing\r\n' >"$work/pages.txt"
XDG_DATA_HOME="$work/data" /usr/bin/veldorik-check --no-link --search-host "127.0.0.1:$port" \
  --pause-max 0 -o "$work/results.txt" "$work/pages.txt" || fail "the run of the installed checker failed"
[ -s "$work/data/Veldorik/history.sqlite3" ] || fail "the installed checker kept no history"
printf 'example.com/found/: страница - есть в индексе, ссылка - не проверялась\r\n'`
      `'example.com/missing/: страница - нет в индексе, ссылка - не проверялась\r\n' >"$work/expected.txt"
cmp "$work/expected.txt" "$work/results.txt" || {
  cat "$work/results.txt" >&2
  fail "the installed checker's results are not the expected ones"
}
kill "$server_pid"
server_pid=

echo "-- manual pages, desktop entry, AppStream"
man_page=/usr/share/man/man1/veldorik-check.1.gz
grep -qx "$man_page" "$work/contents" || fail "the package holds no $man_page"
if grep -qsE '^path-exclude=?\s*/usr/share/man' /etc/dpkg/dpkg.cfg.d/*; then
  # This system's dpkg is told not to install manual pages (a minimal image): look the pages up
  # in the package's own tree instead.
  echo "dpkg here leaves out /usr/share/man; finding the pages in the package's tree"
  dpkg-deb -x "$deb" "$work/tree"
  for page in veldorik veldorik-check; do
    man -w -M "$work/tree/usr/share/man" "$page" >/dev/null || fail "man does not find $page(1)"
  done
else
  [ "$(man -w veldorik-check)" = "$man_page" ] || fail "man -w veldorik-check does not find $man_page"
  [ "$(man -w veldorik)" = /usr/share/man/man1/veldorik.1.gz ] || fail "man -w veldorik finds no page"
  for page in veldorik veldorik-check; do
    # groff's own warnings about the page (bad macros, lines it cannot fill) fail the test.
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$page(1) has warnings: $warnings"
  done
fi
desktop-file-validate /usr/share/applications/veldorik.desktop || fail "the desktop entry is not valid"
metainfo=$(grep '^/usr/share/metainfo/.*\.metainfo\.xml$' "$work/files")
[ -n "$metainfo" ] || fail "the package holds no AppStream metainfo"
appstreamcli validate --no-net "$metainfo" || fail "the AppStream metainfo is not valid"
for size in 16 22 24 32 48 64 128 256; do
  grep -qx "/usr/share/icons/hicolor/${size}x${size}/apps/veldorik.png" "$work/files" ||
    fail "no ${size}x${size} icon"
done

echo "-- removing"
dpkg --purge "$package"
installed_by_us=0
dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "installed" && fail "still installed"
left=0
while IFS= read -r path; do
  if [ -d "$path" ] && [ ! -L "$path" ]; then
    # A folder stays only when another package has it or something else is in it.
    if [ -z "$(ls -A "$path")" ] && ! dpkg-query -S "$path" >/dev/null 2>&1; then
      echo "left behind: $path/" >&2
      left=1
    fi
  elif [ -e "$path" ] || [ -L "$path" ]; then
    echo "left behind: $path" >&2
    left=1
  fi
done <"$work/files"
ls /var/lib/dpkg/info/"$package".* >/dev/null 2>&1 && { echo "left behind: dpkg's records" >&2; left=1; }
[ "$left" = 0 ] || fail "the removed package left files behind"
echo "package test: $(basename "$deb") passed"
