#!/usr/bin/env bash
# Starts (or stops) the real servers the tests meet: nginx as a web server and tinyproxy as an
# HTTP proxy, both on loopback ports chosen here and written to DIR/ports.
#   services.sh start DIR | services.sh stop DIR
set -euo pipefail
action=$1
dir=$(mkdir -p "$2" && cd "$2" && pwd)

# Ports below the range the kernel hands out to outgoing connections: a port found free here is
# not taken by another test's (or another run's) connection before the server binds it.
local_low=$(cut -f1 /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || echo 32768)
port_span=$((local_low > 21000 ? local_low - 20000 : 10000))

free_port() {
  local port
  for _ in $(seq 1 200); do
    port=$((20000 + RANDOM % port_span))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return
    fi
  done
  echo "no free port found" >&2
  exit 1
}

wait_for_port() {
  for _ in $(seq 1 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  echo "$2 did not start; its log:" >&2
  cat "$3" >&2 || true
  exit 1
}

stop() {
  for name in nginx tinyproxy; do
    if [ -f "$dir/$name.pid" ]; then
      kill "$(cat "$dir/$name.pid")" 2>/dev/null || true
      rm -f "$dir/$name.pid"
    fi
  done
}

if [ "$action" = stop ]; then
  stop
  exit 0
fi

stop
nginx_port=$(free_port)
proxy_port=$(free_port)
dead_port=$(free_port)
tls_port=$(free_port)
mkdir -p "$dir/www" "$dir/tmp"
chmod 755 "$dir" "$dir/www"
echo "<html><body>portal</body></html>" > "$dir/www/index.html"
head -c 20480 /dev/zero | tr '\0' 'x' > "$dir/www/page20k.html"

# A test CA and a certificate from it for 127.0.0.1 and localhost, for the HTTPS server below;
# a second CA that signed nothing, for the checks that must fail verification.
tls=$dir/tls
mkdir -p "$tls"
if [ ! -f "$tls/server.pem" ]; then
  openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=Veldorik test CA" \
    -keyout "$tls/ca.key" -out "$tls/ca.pem" 2>/dev/null
  openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=Another CA" \
    -keyout "$tls/wrong-ca.key" -out "$tls/wrong-ca.pem" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" \
    -keyout "$tls/server.key" -out "$tls/server.csr" 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\n' > "$tls/san.ext"
  openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" \
    -CAcreateserial -days 30 -extfile "$tls/san.ext" -out "$tls/server.pem" 2>/dev/null
fi
# The search service's answers: site.ru is found; a query that mentions "absent" finds nothing.
found_xml='<?xml version="1.0" encoding="utf-8"?><yandexsearch version="1.0"><response><reqid>tls-1</reqid><found priority="all">1</found><results><grouping><group><doc><url>https://www.site.ru/</url></doc></group></grouping></results></response></yandexsearch>'
found_b64=$(printf '%s' "$found_xml" | base64 -w0)

cat > "$dir/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
error_log $dir/nginx-error.log;
pid $dir/nginx-master.pid;
events { worker_connections 256; }
http {
  access_log off;
  client_body_temp_path $dir/tmp/body;
  proxy_temp_path $dir/tmp/proxy;
  fastcgi_temp_path $dir/tmp/fastcgi;
  uwsgi_temp_path $dir/tmp/uwsgi;
  scgi_temp_path $dir/tmp/scgi;
  keepalive_requests 1000000;
  keepalive_timeout 60s;
  server {
    listen 127.0.0.1:$nginx_port;
    root $dir/www;
    location = /yandsearch {
      default_type text/html;
      add_header Set-Cookie "yandexuid=42; path=/";
      if (\$args ~ "absent") {
        return 200 "<html><body><p>Искомая комбинация слов нигде не встречается.</p></body></html>";
      }
      return 200 "<html><body><ol><li>found</li></ol></body></html>";
    }
  }
  server {
    listen 127.0.0.1:$tls_port ssl;
    ssl_certificate $tls/server.pem;
    ssl_certificate_key $tls/server.key;
    # A donor page for the live check over HTTPS.
    location = /donor.html {
      default_type text/html;
      return 200 '<p><a href="https://mysite.ru/">Купить слона</a></p>';
    }
    location = /v2/web/search {
      default_type application/json;
      return 200 '{"rawData": "$found_b64"}';
    }
    location = /search/xml {
      default_type text/xml;
      if (\$args ~ "absent") {
        return 200 '<yandexsearch><response><error code="15">nothing</error></response></yandexsearch>';
      }
      return 200 '$found_xml';
    }
  }
}
CONF
nginx -c "$dir/nginx.conf" -p "$dir" >"$dir/nginx.out" 2>&1 &
echo $! > "$dir/nginx.pid"

touch "$dir/tinyproxy.log"
chmod 666 "$dir/tinyproxy.log"
cat > "$dir/tinyproxy.conf" <<CONF
User nobody
Group nogroup
Port $proxy_port
Listen 127.0.0.1
Timeout 60
MaxClients 50
Allow 127.0.0.1
LogFile "$dir/tinyproxy.log"
LogLevel Info
CONF
tinyproxy -d -c "$dir/tinyproxy.conf" >"$dir/tinyproxy.out" 2>&1 &
echo $! > "$dir/tinyproxy.pid"

wait_for_port "$nginx_port" nginx "$dir/nginx-error.log"
wait_for_port "$proxy_port" tinyproxy "$dir/tinyproxy.log"
wait_for_port "$tls_port" nginx "$dir/nginx-error.log"
cat > "$dir/ports" <<PORTS
nginx $nginx_port
proxy $proxy_port
dead $dead_port
tls $tls_port
PORTS
echo "nginx on $nginx_port, tinyproxy on $proxy_port"
