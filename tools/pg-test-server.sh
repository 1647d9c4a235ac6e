#!/usr/bin/env bash
# A throw-away PostgreSQL cluster on loopback for the tests: start | stop. Writes /tmp/velmora-pg-$PORT.env, so several
# checkouts can each run their own server (VELMORA_PG_PORT) side by side.
set -euo pipefail
PORT=${VELMORA_PG_PORT:-55432}
DIR=${VELMORA_PG_DIR:-/tmp/velmora-pg-$PORT}
BIN=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -n "$BIN" ] || { echo "PostgreSQL server is not installed" >&2; exit 1; }
run_as_pg() { if [ "$(id -u)" = 0 ]; then su postgres -s /bin/bash -c "$*"; else bash -c "$*"; fi; }
case "${1:-start}" in
start)
  if [ -f "$DIR/postmaster.pid" ] && run_as_pg "$BIN/pg_ctl -D $DIR status" >/dev/null 2>&1; then
    :
  else
    rm -rf "$DIR"; mkdir -p "$DIR"
    [ "$(id -u)" = 0 ] && chown postgres:postgres "$DIR"
    # Password authentication (scram-sha-256) as a factory's server runs it; the superuser's password is made anew
    # for each server and reaches the tests only through libpq's password file.
    (umask 077; head -c 18 /dev/urandom | base64 | tr -d '/+=' > "$DIR.pw")
    [ "$(id -u)" = 0 ] && chown postgres:postgres "$DIR.pw"
    run_as_pg "$BIN/initdb -D $DIR -A scram-sha-256 --pwfile=$DIR.pw -U postgres -E UTF8 --locale=C.UTF-8" >/dev/null
    printf '127.0.0.1:%s:*:postgres:%s\n' "$PORT" "$(cat "$DIR.pw")" > "$DIR.pgpass"
    chmod 600 "$DIR.pgpass"
    rm -f "$DIR.pw"
    run_as_pg "$BIN/pg_ctl -D $DIR -l $DIR/server.log -w -o \"-p $PORT -k $DIR -c listen_addresses=127.0.0.1 -c max_connections=300 -c fsync=off\" start" >/dev/null
  fi
  printf 'export VELMORA_PG_HOST=127.0.0.1\nexport VELMORA_PG_PORT=%s\nexport VELMORA_PG_USER=postgres\nexport PGPASSFILE=%s\n' \
    "$PORT" "$DIR.pgpass" > /tmp/velmora-pg-$PORT.env
  echo "PostgreSQL test server on 127.0.0.1:$PORT"
  ;;
stop)
  run_as_pg "$BIN/pg_ctl -D $DIR -m fast stop" >/dev/null 2>&1 || true
  rm -rf "$DIR" "$DIR.pgpass"
  ;;
esac
