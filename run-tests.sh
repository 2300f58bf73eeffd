#!/usr/bin/env bash
# Installs what is missing (when run as root on Debian), builds, and runs every test:
# the normal build with -Werror, the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the fuzz targets for a short fixed time.
set -euo pipefail
cd "$(dirname "$0")"

paquetes=(cmake g++ make libgtest-dev libgmock-dev libbenchmark-dev libssl-dev clang
          libclang-rt-14-dev binutils)
if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  faltam=()
  for p in "${paquetes[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || faltam+=("$p")
  done
  if [ ${#faltam[@]} -gt 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${faltam[@]}"
  fi
fi

jobs=$(nproc)
build() { # folder, cmake options...
  local pasta=$1; shift
  cmake -S . -B "$pasta" -DCLINAVRO_WERROR=ON "$@" >/dev/null
  cmake --build "$pasta" -j"$jobs"
}

echo "== build and test"
build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCLINAVRO_BENCH=ON
ctest --test-dir build -j"$jobs" --output-on-failure --timeout 300

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
build build-asan -DCMAKE_BUILD_TYPE=Debug -DCLINAVRO_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j"$jobs" --output-on-failure --timeout 600

if command -v clang++ >/dev/null && [ -d tests/fuzz ] && ls tests/fuzz/*.cpp >/dev/null 2>&1; then
  echo "== fuzz targets"
  build build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DCLINAVRO_FUZZ=ON -DCLINAVRO_TESTS=OFF
  segundos=${CLINAVRO_FUZZ_SECONDS:-20}
  falhas=0
  pids=()
  for alvo in build-fuzz/tests/fuzz/fuzz_*; do
    [ -x "$alvo" ] || continue
    nome=$(basename "$alvo")
    mkdir -p "build-fuzz/corpus/$nome"
    ( "$alvo" -max_total_time="$segundos" -rss_limit_mb=2048 "build-fuzz/corpus/$nome" \
        > "build-fuzz/$nome.log" 2>&1 || { echo "fuzz target $nome failed:"; tail -40 "build-fuzz/$nome.log"; exit 1; } ) &
    pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p" || falhas=1; done
  [ "$falhas" = 0 ] || exit 1
fi
echo "== all tests passed"
