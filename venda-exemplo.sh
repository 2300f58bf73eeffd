#!/usr/bin/env bash
# A sale against the sample Navro server on 127.0.0.1, with no device and no outside network:
# builds what is missing (installing the Debian packages when run as root), starts the sample
# server on a free port, runs the sample point-of-sale program for a typed-card credit sale,
# prints the dialogue, the receipts and the confirmation, then the server's log, and stops the
# server.
#
#   ./venda-exemplo.sh                 the sale answered from tools/roteiros/pdv/credito-digitado
#   ./venda-exemplo.sh --interativo    the same sale, answered at the terminal
#   ./venda-exemplo.sh --regras tools/roteiros/recusa    the server refuses the sale
#   ./venda-exemplo.sh --desfaz        the sale is undone instead of confirmed
#
# Other options go to tools/PdvExemplo as they are (--funcao 2, --valor 2500, ...).
# CLINAVRO_BUILD_DIR names a build folder that already holds the programs (nothing is built);
# CLINAVRO_PDV replaces the command of the sample program (for example its Windows build
# under Wine).
set -euo pipefail
raiz="$(cd "$(dirname "$0")" && pwd)"

regras="$raiz/tools/roteiros/aprova"
roteiro="$raiz/tools/roteiros/pdv/credito-digitado"
extras=()
while [ $# -gt 0 ]; do
  case "$1" in
    --interativo) roteiro="" ;;
    --regras) regras="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"; shift ;;
    --roteiro) roteiro="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"; shift ;;
    *) extras+=("$1") ;;
  esac
  shift
done

if [ -n "${CLINAVRO_BUILD_DIR:-}" ]; then
  build="$CLINAVRO_BUILD_DIR"
else
  build="$raiz/build-exemplo"
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    faltam=()
    for p in cmake g++ make; do dpkg -s "$p" >/dev/null 2>&1 || faltam+=("$p"); done
    if [ ${#faltam[@]} -gt 0 ]; then
      apt-get update -qq
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${faltam[@]}"
    fi
  fi
  if [ ! -x "$build/tools/PdvExemplo" ] || [ ! -x "$build/tools/ServidorNavroExemplo" ] ||
     [ -n "$(find "$raiz/src" "$raiz/tools" "$raiz/include" "$raiz/platform" -newer "$build/tools/PdvExemplo" -type f -print -quit)" ]; then
    echo "== compilando em $build" >&2
    cmake -S "$raiz" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCLINAVRO_TESTS=OFF >/dev/null
    cmake --build "$build" -j"$(nproc)" --target PdvExemplo ServidorNavroExemplo >/dev/null
  fi
fi

trabalho="$(mktemp -d)"
servidor=""
encerra() {
  if [ -n "$servidor" ]; then kill "$servidor" 2>/dev/null || true; wait "$servidor" 2>/dev/null || true; fi
  rm -rf "$trabalho"
}
trap encerra EXIT

"$build/tools/ServidorNavroExemplo" -l "$trabalho/servidor.log" "$regras" > "$trabalho/porta" &
servidor=$!
porta=""
for _ in $(seq 500); do
  porta="$(awk '/^porta /{print $2}' "$trabalho/porta")"
  [ -n "$porta" ] && break
  kill -0 "$servidor" 2>/dev/null || { echo "o servidor de exemplo nao iniciou" >&2; exit 2; }
  sleep 0.05
done
[ -n "$porta" ] || { echo "o servidor de exemplo nao informou a porta" >&2; exit 2; }

argumentos=(--pasta "$trabalho/pdv" --servidor "127.0.0.1:$porta" --funcao 3 --valor 1000
            --cupom 123 --operador OPERADOR --data 20261227 --hora 103000)
[ -n "$roteiro" ] && argumentos+=(--roteiro "$roteiro")
codigo=0
read -r -a pdv <<< "${CLINAVRO_PDV:-$build/tools/PdvExemplo}"
"${pdv[@]}" "${argumentos[@]}" ${extras[@]+"${extras[@]}"} | tr -d '\r' || codigo=$?

# The library closed its connection before the program ended; the server logs that at once.
for _ in $(seq 500); do
  case "$(tail -n 1 "$trabalho/servidor.log")" in *": fechada") break ;; esac
  sleep 0.02
done
echo "== log do servidor"
cat "$trabalho/servidor.log"
exit "$codigo"
