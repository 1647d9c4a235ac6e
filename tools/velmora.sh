#!/usr/bin/env bash
# The two set-up commands of the README:
#   bash tools/velmora.sh run    install what is missing, build, start the program on the embedded database
#   bash tools/velmora.sh test   install what is missing, build, run every test (SQLite and PostgreSQL); then the same
#                                under AddressSanitizer and UndefinedBehaviorSanitizer in a second build folder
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

# The whole suite again, built with the address and undefined-behaviour sanitizers in its own folder (VELMORA_SAN_BUILD,
# default build-san), on the PostgreSQL server already started. Any report fails the run: the build stops at the first
# undefined behaviour, and AddressSanitizer stops at the first error and reports leaks at exit (none is suppressed).
# The leak checker itself now and then crashes at exit while the program's last worker threads are going away ("Tracer
# caught signal 11", "LeakSanitizer has encountered a fatal error") after every case passed: when that is the only
# failure, the tests that failed so run once more.
sanitized_tests() {
  local dir=${VELMORA_SAN_BUILD:-$ROOT/build-san} started status=0 crashed
  started=$(date +%s)
  cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_SANITIZE=ON >/dev/null || return 1
  cmake --build "$dir" -j "$(nproc)" || return 1
  local -x ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
  ctest --test-dir "$dir" -j "$(nproc)" --output-on-failure || status=$?
  local log="$dir/Testing/Temporary/LastTest.log"
  if [ -f "$log" ]; then
    echo "Database test cases passed per engine under the sanitizers: SQLite $(grep -cE '^PASS +: .*\(sqlite([:/ ][^)]*)?\)$' "$log"), PostgreSQL $(grep -cE '^PASS +: .*\(postgres([:/ ][^)]*)?\)$' "$log")"
    if [ $status -ne 0 ]; then
      crashed=$(awk '/^[0-9]+\/[0-9]+ Testing: / { name = $3; report = 0; fatal = 0 }
                     /LeakSanitizer has encountered a fatal error/ { fatal = 1 }
                     /runtime error|ERROR: (Address|Leak)Sanitizer|^FAIL!/ { report = 1 }
                     /^Test Failed\./ && fatal && !report { print name }' "$log" | sort -u)
      if [ -n "$crashed" ] && [ "$(echo "$crashed" | wc -l)" -eq "$(grep -c . "$dir/Testing/Temporary/LastTestsFailed.log")" ]; then
        echo "Leak checker crashed at exit in: $(echo $crashed); running them once more"
        status=0
        ctest --test-dir "$dir" --output-on-failure -R "^($(echo $crashed | tr ' ' '|'))\$" || status=$?
      fi
    fi
  fi
  echo "Sanitizer build and run: $(($(date +%s) - started)) s"
  return $status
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
  sanitized_tests || status=1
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
