#!/usr/bin/env bash
# The two set-up commands of the README:
#   bash tools/velmora.sh run    install what is missing, build, start the program on the embedded database
#   bash tools/velmora.sh test   install what is missing, build, run every test (SQLite and PostgreSQL)
#   bash tools/velmora.sh bench [NAME [ARGS]]  build and run every benchmark (build/bench/bench_*), or only bench_NAME
#                                with ARGS, on SQLite and PostgreSQL (e.g. `bench stockin --products 300000` for a
#                                quick run of the stock-in benchmark; by default it generates a million products);
#                                windows are measured offscreen, as the tests run, so no display is needed
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${VELMORA_BUILD:-$ROOT/build}
PG_ENV=/tmp/velmora-pg-${VELMORA_PG_PORT:-55432}.env

PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-psql
  qt6-5compat-dev libgl-dev libsodium-dev libjpeg-dev libzint-dev libxlsxwriter-dev unzip fonts-noto-cjk fonts-wqy-microhei
  poppler-utils libsqlite3-dev sqlite3 postgresql xvfb xauth libfreexl-dev libzip-dev qt6-translations-l10n)

install_missing() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local SUDO=""
  [ "$(id -u)" = 0 ] || SUDO=sudo
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

build() {
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$BUILD" -j "$(nproc)"
}

case "${1:-}" in
run)
  install_missing
  build
  exec "$BUILD/bin/brevant"
  ;;
test)
  install_missing
  build
  bash "$ROOT/tools/pg-test-server.sh" start
  # shellcheck disable=SC1091
  source "$PG_ENV"
  export VELMORA_REQUIRE_PG=1 QT_QPA_PLATFORM=offscreen
  status=0
  ctest --test-dir "$BUILD" -j "$(nproc)" --output-on-failure || status=$?
  log="$BUILD/Testing/Temporary/LastTest.log"
  if [ -f "$log" ]; then
    echo "Database test cases passed per engine: SQLite $(grep -cE '^PASS +: .*\(sqlite([:/ ][^)]*)?\)$' "$log"), PostgreSQL $(grep -cE '^PASS +: .*\(postgres([:/ ][^)]*)?\)$' "$log")"
  fi
  bash "$ROOT/tools/pg-test-server.sh" stop
  exit $status
  ;;
bench)
  shift
  install_missing
  build
  bash "$ROOT/tools/pg-test-server.sh" start
  # shellcheck disable=SC1091
  source "$PG_ENV"
  export QT_QPA_PLATFORM=offscreen
  status=0
  if [ $# -gt 0 ]; then
    name=$1
    shift
    "$BUILD/bench/bench_$name" "$@" || status=$?
  else
    for b in "$BUILD"/bench/bench_*; do
      [ -f "$b" ] && [ -x "$b" ] || continue
      "$b" || status=$?
    done
  fi
  bash "$ROOT/tools/pg-test-server.sh" stop
  exit $status
  ;;
*)
  echo "usage: bash tools/velmora.sh run|test|bench" >&2
  exit 2
  ;;
esac
