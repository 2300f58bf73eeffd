/*
 * Hands the host the pieces of an approval's 'H' record, cut at fixed positions, one result at a
 * time, and stops at the first one refused. A piece the record is too short for is skipped, not
 * treated as a refusal. The date result needs a year the record lacks, so the year comes from the
 * local clock, adjusted around the new year.
 */
#include "services/CamposHAprovacao.h"

#include "session/DialogoHost.h"

#include "PlatRelogio.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

bool Entrega(int32_t tipo, std::string_view texto) {
    const std::string t(texto);
    return RecebeResultado(tipo, t.c_str()) == 0;
}

} // namespace

bool EntregaCamposHAprovacao(std::string_view h, bool tem134) {
    auto presente = [&](std::size_t p, std::size_t n) { return p + n <= h.size(); };
    if (presente(77, 6) && !Entrega(133, h.substr(77, 6))) return false;
    if (!tem134 && presente(12, 9) && h.substr(12, 9) != "000000000" &&
        !Entrega(134, h.substr(12, 9)))
        return false;
    if (presente(36, 6) && h.substr(36, 6) != "000000" && !Entrega(135, h.substr(36, 6)))
        return false;
    const int64_t dia = DigitosCampo(h, 4, 2), mes = DigitosCampo(h, 2, 2);
    if (dia >= 0 && mes >= 0 && presente(6, 6)) {
        plat::DataHora agora{};
        plat::DataHoraLocal(agora);
        int32_t ano = agora.ano;
        // A date of the other side of the new year belongs to the next or the last year.
        if (mes == 1 && agora.mes == 12) ++ano;
        if (mes == 12 && agora.mes == 1) --ano;
        char data[16];
        // Month 12 read in January 2025 gives year 2024; with the six characters at 6 appended,
        // "20241231" and "235959" make a 14-character result.
        std::snprintf(data, sizeof data, "%04d%02d%02d", static_cast<int>(ano),
                      static_cast<int>(mes), static_cast<int>(dia));
        if (!Entrega(105, std::string(data) + std::string(h.substr(6, 6)))) return false;
    }
    if (presente(83, 2) && !Entrega(158, h.substr(83, 2))) return false;
    if (presente(61, 16) && !Entrega(156, h.substr(61, 16))) return false;
    if (presente(21, 15) && !Entrega(157, h.substr(21, 15))) return false;
    return true;
}

// The digits are read as a decimal number, leading zeros included: "0312" at position 2 for 2
// digits gives 12.
int64_t DigitosCampo(std::string_view d, std::size_t p, std::size_t n) {
    if (p + n > d.size()) return -1;
    int64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = d[p + i];
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}
