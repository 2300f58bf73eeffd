// What the exchange tests of the exports share: the settings, the sale texts and the
// loopback server's answers.
#pragma once
#include "support/ServidorNavroFalso.h"

#include <cstdint>
#include <string>

namespace trocas {

inline const char* const kIni = "[Navro]\r\nTempoEsperaConexao=1\r\nTempoEsperaDesfazimento=1\r\n"
                                "TempoEsperaConfirmacao=1\r\n";
inline char kData[] = "20261227";
inline char kHora[] = "101010";
inline char kCupom[] = "C123";
inline char kOperador[] = "OP1";

// The opening exchange, approved.
inline GeradorResposta Abertura() {
    return [](const RequisicaoDecodificada& req) {
        return MontaRespostaV1(req, 0, servidor::RegistroConfiguracao(60));
    };
}
// A reply with that code and records.
inline GeradorResposta Com(uint8_t codigo, servidor::Bytes registros = {}) {
    return [codigo, registros](const RequisicaoDecodificada& req) {
        return MontaRespostaV1(req, codigo, registros);
    };
}
} // namespace trocas
