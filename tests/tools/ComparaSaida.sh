#!/usr/bin/env bash
# Runs a command and compares its standard output with a stored transcript. The year of
# result 105 comes from the local clock and is written as AAAA. With CLINAVRO_ATUALIZA=1 the
# transcript is written instead.
#   ComparaSaida.sh <transcript> <command> [arguments...]
set -uo pipefail
esperado="$1"; shift
saida="$(mktemp)"
trap 'rm -f "$saida"' EXIT
"$@" 2>/dev/null | sed -E 's/^(\[resultado 105\] )[0-9]{4}/\1AAAA/' > "$saida"
if [ "${CLINAVRO_ATUALIZA:-}" = 1 ]; then cp "$saida" "$esperado"; exit 0; fi
diff -u "$esperado" "$saida"
