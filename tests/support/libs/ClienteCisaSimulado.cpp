// A simulated Cisa client library (libCisaClient): a scripted card with three areas of text
// and data, the cryptogram it was shown, what was written to it, a statement, and scripted
// codes per entry, with SimuladorCisa* controls for the tests. Built whole and without
// CC_LimpaDisplay (SEM_LIMPA_DISPLAY).
#include "CliNavro.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

// C linkage keeps each entry's name unmangled and default visibility keeps it exported, so it can
// be looked up by its plain name in the loaded library.
#define EXPORTA extern "C" __attribute__((visibility("default")))

namespace {

// dados is hexadecimal text, two digits for each byte; CC_AcessaCartao turns it into bytes when
// the card is read.
struct Area {
    std::string texto;
    std::string dados;
};

// Entries and controls share this one state without a lock, so calls must not overlap between
// threads.
struct Simulador {
    std::map<std::string, int16_t> erros;
    // Calls of CC_AutenticaCartao still to be answered with 1 before its scripted code applies.
    int32_t pollsAutentica = 0;
    Area areas[3];
    std::string extrato;
    std::string gravado;
    std::string log;
    int16_t tamanhoTextoFalso = -1, tamanhoDadosFalso = -1;
};
Simulador sim;

std::string Hex(const uint8_t* d, int32_t n) {
    std::string s;
    char b[3];
    for (int32_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02X", d[i]);
        s += b;
    }
    return s;
}

// Looks up the entry's scripted code, 0 when none was set, and logs the call, for example
// "CC_AbrePinpad(2)=0". The code is not used up: it is given again on every call until it is
// changed or the state is reset.
int16_t Resultado(const char* entrada, const std::string& argumentos) {
    auto it = sim.erros.find(entrada);
    const int16_t r = it == sim.erros.end() ? 0 : it->second;
    sim.log += std::string(entrada) + "(" + argumentos + ")=" + std::to_string(r) + "\n";
    return r;
}

} // namespace

EXPORTA int16_t CLINAVRO_CALL CC_AbrePinpad(int16_t tipo) {
    return Resultado("CC_AbrePinpad", std::to_string(tipo));
}
EXPORTA int16_t CLINAVRO_CALL CC_AbrePinpadEx() {
    return Resultado("CC_AbrePinpadEx", "");
}
EXPORTA int16_t CLINAVRO_CALL CC_FechaPinpad() {
    return Resultado("CC_FechaPinpad", "");
}
EXPORTA int16_t CLINAVRO_CALL CC_ApresentaCriptograma(const uint8_t* dados, int16_t n) {
    return Resultado("CC_ApresentaCriptograma", Hex(dados, n));
}
EXPORTA int16_t CLINAVRO_CALL CC_AutenticaCartao() {
    // Pending polls go before the scripted code. With a count of 2 the calls give 1, 1 and then
    // whatever Resultado finds.
    if (sim.pollsAutentica > 0) {
        --sim.pollsAutentica;
        sim.log += "CC_AutenticaCartao()=1\n";
        return 1;
    }
    return Resultado("CC_AutenticaCartao", "");
}
EXPORTA int16_t CLINAVRO_CALL CC_AcessaCartao(int16_t area, int32_t n1, int32_t n2, char* texto,
                                              int16_t* tamanhoTexto, uint8_t* dados,
                                              int16_t* tamanhoDados) {
    // Built before the lengths are overwritten below, so the log shows the capacities the caller
    // passed in.
    const std::string args = std::to_string(area) + "," + std::to_string(n1) + "," +
                             std::to_string(n2) + "," + std::to_string(*tamanhoTexto) + "," +
                             std::to_string(*tamanhoDados);
    const int16_t r = Resultado("CC_AcessaCartao", args);
    // On this return the buffers and both lengths stay as the caller set them.
    if (r != 0 || area < 1 || area > 3) return r;
    const Area& a = sim.areas[area - 1];
    // The text is cut to the caller's capacity and gets no NUL; its end is known only from the
    // length given back. Capacities must not be negative, since the cast would make them huge.
    const std::size_t nt = std::min<std::size_t>(a.texto.size(), static_cast<std::size_t>(*tamanhoTexto));
    std::memcpy(texto, a.texto.data(), nt);
    // Capacity counts bytes while dados counts digits, hence the half. An odd last digit is
    // dropped: "A1B2C" gives the two bytes A1 and B2.
    const std::size_t nd = std::min<std::size_t>(a.dados.size() / 2, static_cast<std::size_t>(*tamanhoDados));
    for (std::size_t i = 0; i < nd; ++i) dados[i] = static_cast<uint8_t>(std::stoi(a.dados.substr(2 * i, 2), nullptr, 16));
    *tamanhoTexto = sim.tamanhoTextoFalso >= 0 ? sim.tamanhoTextoFalso : static_cast<int16_t>(nt);
    *tamanhoDados = sim.tamanhoDadosFalso >= 0 ? sim.tamanhoDadosFalso : static_cast<int16_t>(nd);
    return 0;
}
EXPORTA int16_t CLINAVRO_CALL CC_GravaCartao(const uint8_t* dados, int16_t n) {
    const int16_t r = Resultado("CC_GravaCartao", Hex(dados, n));
    // Only a successful write replaces the kept data; after a scripted error the earlier write can
    // still be read back.
    if (r == 0) sim.gravado = Hex(dados, n);
    return r;
}
EXPORTA int16_t CLINAVRO_CALL CC_ConsultaExtrato(int16_t tipo, char* buffer, int16_t* tamanho,
                                                 const char* data, const char* hora) {
    const int16_t r = Resultado("CC_ConsultaExtrato", std::to_string(tipo) + "," + std::to_string(*tamanho) +
                                                          "," + data + "," + hora);
    if (r != 0) return r;
    // tamanho is the capacity on entry and the copied length on return. As with the card text, no
    // NUL is added.
    const std::size_t n = std::min<std::size_t>(sim.extrato.size(), static_cast<std::size_t>(*tamanho));
    std::memcpy(buffer, sim.extrato.data(), n);
    *tamanho = static_cast<int16_t>(n);
    return 0;
}
EXPORTA int16_t CLINAVRO_CALL CC_DesligaCartao() {
    return Resultado("CC_DesligaCartao", "");
}
#ifndef SEM_LIMPA_DISPLAY
EXPORTA int16_t CLINAVRO_CALL CC_LimpaDisplay() {
    return Resultado("CC_LimpaDisplay", "");
}
#endif

// ---- Controls ----

EXPORTA void SimuladorCisaReinicia() {
    // A fresh state drops the scripted codes, the areas, the statement, the written data and the
    // log together.
    sim = Simulador{};
}
EXPORTA void SimuladorCisaErro(const char* entrada, int16_t codigo) {
    // The name must match the one the entry passes to Resultado, such as "CC_GravaCartao". Code 0
    // makes the entry succeed again.
    sim.erros[entrada] = codigo;
}
EXPORTA void SimuladorCisaPollsAutentica(int32_t n) {
    sim.pollsAutentica = n;
}
// Area 1 to 3: its text and its data as hexadecimal.
EXPORTA void SimuladorCisaArea(int32_t area, const char* texto, const char* dadosHex) {
    sim.areas[area - 1] = Area{texto, dadosHex};
}
EXPORTA void SimuladorCisaExtrato(const char* texto) {
    sim.extrato = texto;
}
// Lengths the read reports whatever it wrote (-1: the true ones).
EXPORTA void SimuladorCisaTamanhosFalsos(int16_t texto, int16_t dados) {
    sim.tamanhoTextoFalso = texto;
    sim.tamanhoDadosFalso = dados;
}
EXPORTA int32_t SimuladorCisaGravado(char* buffer, int32_t tamanho) {
    // The copy is cut to fit and ends with a NUL, while the result is the full length. For "0A1B"
    // the result is 4 and the buffer needs 5 bytes.
    if (buffer && tamanho > 0) std::snprintf(buffer, static_cast<std::size_t>(tamanho), "%s", sim.gravado.c_str());
    return static_cast<int32_t>(sim.gravado.size());
}
EXPORTA int32_t SimuladorCisaLog(char* buffer, int32_t tamanho) {
    if (buffer && tamanho > 0) std::snprintf(buffer, static_cast<std::size_t>(tamanho), "%s", sim.log.c_str());
    return static_cast<int32_t>(sim.log.size());
}
EXPORTA void SimuladorCisaLimpaLog() {
    // Scripted codes, remaining polls and card contents stay, so a test can look at just the calls
    // of its next step.
    sim.log.clear();
}
