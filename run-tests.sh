#!/usr/bin/env bash
# Installs what is missing (when run as root on Debian), builds, and runs every test:
# the normal build with -Werror, the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the fuzz targets for a short fixed time.
set -euo pipefail
cd "$(dirname "$0")"

paquetes=(cmake g++ make libgtest-dev libgmock-dev libbenchmark-dev libssl-dev clang
          libclang-rt-14-dev lld binutils pkg-config unzip)
if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  faltam=()
  for p in "${paquetes[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || faltam+=("$p")
  done
  if [ ${#faltam[@]} -gt 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${faltam[@]}"
  fi
  # The Windows cross build: mingw-w64 and 32-bit Wine to run its tests.
  if ! dpkg -s g++-mingw-w64-i686 wine wine32:i386 >/dev/null 2>&1; then
    dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq g++-mingw-w64-i686 wine wine32:i386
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
# A test that fails once on a loaded machine gets one more run; one that fails twice fails
# the build (the names of tests that needed it stay in the log as failures of the first run).
ctest --test-dir build -j"$jobs" --output-on-failure --timeout 300 --repeat until-pass:2

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
build build-asan -DCMAKE_BUILD_TYPE=Debug -DCLINAVRO_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j"$jobs" --output-on-failure --timeout 600 --repeat until-pass:2

echo "== Windows (32-bit DLL, cross-built, tests under Wine)"
if command -v i686-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then
  build build-win -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
  export WINEPREFIX="$PWD/build-win/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  # The prefix is made once, before tests start in parallel; no display is needed.
  [ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1 || true
  # One Wine server for the whole run, started and warmed before the tests: without it every
  # test process starts the prefix's services again (about 2.5 s a test, and the tests that
  # share c:\CliNavro run one at a time). It is stopped however the script ends.
  trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
  # The server the prefix's first boot left behind is waited out, so this one can persist.
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w || true
  wineserver -p >/dev/null 2>&1 || true
  wine cmd /c exit >/dev/null 2>&1 || true
  # A Wine process that dies while starting under load fails in a fraction of a second with
  # no output; such a test gets one more run. A test that fails twice fails the build.
  ctest --test-dir build-win -j"$jobs" --output-on-failure --timeout 300 --repeat until-pass:2
  # The kit for integrators, unpacked as a shop would: its DLL shows every export under
  # its names, and the host program gets the same answers from it as from libclinavro.so.
  rm -rf build-win/kit
  (cd build-win && cpack -G ZIP >/dev/null)
  versao=$(sed -n 's/^#define CLINAVRO_VERSAO "\(.*\)"$/\1/p' build-win/gerado/CliNavroVersao.h)
  kit=build-win/kit/CliNavro-$versao-win32
  unzip -q "build-win/kit/CliNavro-$versao-win32.zip" -d build-win/kit
  for f in bin/CliNavro.dll bin/CliNavro.ini bin/LeTrace.exe bin/PdvExemplo.exe \
           lib/CliNavro.dll.a lib/CliNavro.def include/CliNavro.h; do
    [ -f "$kit/$f" ] || { echo "kit without $f"; exit 1; }
  done
  cmake -DDLL="$kit/bin/CliNavro.dll" -DOBJDUMP=i686-w64-mingw32-objdump \
    -DEXPECTED=build-win/clinavro.exports.txt -P cmake/CheckExportsDll.cmake
  # An MSVC user's import library made from the kit's .def (lld-link stands in for lib.exe):
  # a stdcall caller linked with it runs against the kit's DLL.
  if command -v lld-link-14 >/dev/null && command -v clang >/dev/null; then
    msvc=build-win/kit/msvc
    mkdir -p "$msvc"
    lld-link-14 -def:"$kit/lib/CliNavro.def" -machine:x86 -out:"$msvc/CliNavro.dll"
    clang --target=i686-pc-windows-msvc -ffreestanding -fno-stack-protector -O1 -Iinclude \
      -c tests/consumidor/ConsumidorMsvc.c -o "$msvc/ConsumidorMsvc.obj"
    lld-link-14 "$msvc/ConsumidorMsvc.obj" "$msvc/CliNavro.lib" \
      /usr/i686-w64-mingw32/lib/libkernel32.a -entry:Inicio -subsystem:console -nodefaultlib \
      -safeseh:no -out:"$kit/bin/ConsumidorMsvc.exe"
    wine "$kit/bin/ConsumidorMsvc.exe"
    rm "$kit/bin/ConsumidorMsvc.exe"
  else
    echo "lld-link-14 or clang missing: the kit's .def is not tried as an MSVC user would"
  fi
  build/tests/win32/HostDll "$PWD/build/libclinavro.so" include/CliNavro.exports > build/host.txt
  wine build-win/tests/win32/HostDll.exe "$kit/bin/CliNavro.dll" include/CliNavro.exports \
    | tr -d '\r' > build-win/host.txt
  diff build/host.txt build-win/host.txt
  # The sample point-of-sale program of the kit says the same through the kit's DLL beside
  # it, against the same sample server, as through libclinavro.so.
  CLINAVRO_BUILD_DIR="$PWD/build" ./venda-exemplo.sh > build/venda.txt || true
  CLINAVRO_BUILD_DIR="$PWD/build" CLINAVRO_PDV="wine $PWD/$kit/bin/PdvExemplo.exe" \
    ./venda-exemplo.sh > build-win/venda.txt || true
  diff build/venda.txt build-win/venda.txt
  wineserver -k || true
else
  echo "mingw-w64 or Wine missing: install g++-mingw-w64-i686, wine and wine32 (run as root)"
  exit 1
fi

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
