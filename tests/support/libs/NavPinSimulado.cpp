// A simulated NavPin PIN-pad library (libnavpin32): the twelve entries the CliNavro
// library binds, each answering with a scripted status text, and SimuladorNavPin* controls
// for the tests. Built whole, without VDSolicitaTrilhasMsg (SEM_TRILHAS_MSG) and without
// VDFinalizar (SEM_FINALIZAR).
#include "CliNavro.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#define EXPORTA extern "C" __attribute__((visibility("default")))

namespace {

// Per entry: the statuses still to give; the last one stays.
struct Roteiro {
    std::vector<std::string> passos;
    // Index into passos of the status the next call gives; it stops at the last one.
    std::size_t proximo = 0;
};

// One state for all entries and controls, unlocked like a plain global, so calls must come one at
// a time.
struct Simulador {
    std::map<std::string, Roteiro> roteiros;
    std::string trilha1, trilha2, senha;
    std::string log;
    FuncaoColetaCampo coleta = nullptr;
    FuncaoRecebeResultado recebe = nullptr;
};
Simulador sim;

// Gives the entry's next scripted status, or "00" without a script. With the steps 99 and 00, the
// first call gives 99 and moves on; the second gives 00, and so does each later one, because the
// index can't pass the last step.
void Status(const char* entrada, char* status) {
    std::string s = "00";
    auto it = sim.roteiros.find(entrada);
    // A script can exist with no steps, as "99*0" produces, and indexing it would read past the
    // end.
    if (it != sim.roteiros.end() && !it->second.passos.empty()) {
        // A reference, so that the advance is kept in the map for the next call.
        Roteiro& r = it->second;
        s = r.passos[r.proximo];
        if (r.proximo + 1 < r.passos.size()) ++r.proximo;
    }
    // At most seven characters and the NUL are written, so callers need eight bytes for the
    // longest status.
    std::snprintf(status, 8, "%s", s.c_str());
}

// Must run after Status, because the line includes the status just given.
void Registra(const char* entrada, const std::string& argumentos, const char* status) {
    sim.log += std::string(entrada) + "(" + argumentos + ")=" + status + "\n";
}

} // namespace

// ---- The library's entries ----

EXPORTA void CLINAVRO_CALL VDConfiguraBiblioteca(FuncaoColetaCampo coleta, FuncaoRecebeResultado recebe,
                                                 char* status) {
    // coleta is kept for SimuladorNavPinColeta, which calls it later.
    sim.coleta = coleta;
    sim.recebe = recebe;
    Status("VDConfiguraBiblioteca", status);
    // The log shows "2" only when both callbacks are given; with one of them missing it shows "0".
    Registra("VDConfiguraBiblioteca", coleta && recebe ? "2" : "0", status);
}

EXPORTA void CLINAVRO_CALL VDSolicitaTrilhas(const char* texto, char* status) {
    Status("VDSolicitaTrilhas", status);
    Registra("VDSolicitaTrilhas", texto, status);
}

#ifndef SEM_TRILHAS_MSG
EXPORTA void CLINAVRO_CALL VDSolicitaTrilhasMsg(const char* texto, char* status) {
    Status("VDSolicitaTrilhasMsg", status);
    Registra("VDSolicitaTrilhasMsg", texto, status);
}
#endif

EXPORTA void CLINAVRO_CALL VDObtemTrilha1_2(char* trilha1, char* trilha2, char* status) {
    Status("VDObtemTrilha1_2", status);
    // The tracks are written only with status "00"; otherwise both buffers stay untouched. The
    // limits include the NUL, so up to 256 characters of track 1 and 40 of track 2 get through.
    if (std::strcmp(status, "00") == 0) {
        std::snprintf(trilha1, 257, "%s", sim.trilha1.c_str());
        std::snprintf(trilha2, 41, "%s", sim.trilha2.c_str());
    }
    Registra("VDObtemTrilha1_2", "", status);
}

EXPORTA void CLINAVRO_CALL VDSolicitaSenhaDedicado(const char* conta, const char* display,
                                                   const char* chave, char* status) {
    Status("VDSolicitaSenhaDedicado", status);
    // The three arguments are joined with "|" in the log, in the order they are passed.
    Registra("VDSolicitaSenhaDedicado", std::string(conta) + "|" + display + "|" + chave, status);
}

EXPORTA void CLINAVRO_CALL VDObtemSenha(char* resposta, char* status) {
    Status("VDObtemSenha", status);
    // The scripted answer is delivered only with "00", cut to 127 characters and the NUL.
    if (std::strcmp(status, "00") == 0) std::snprintf(resposta, 128, "%s", sim.senha.c_str());
    Registra("VDObtemSenha", "", status);
}

EXPORTA void CLINAVRO_CALL VDSolicitaConf2Linhas(const char* texto, char* status) {
    Status("VDSolicitaConf2Linhas", status);
    Registra("VDSolicitaConf2Linhas", texto, status);
}

EXPORTA void CLINAVRO_CALL VDObtemConf(char* status) {
    Status("VDObtemConf", status);
    Registra("VDObtemConf", "", status);
}

EXPORTA void CLINAVRO_CALL VDMsgPadrao(const char* texto, char* status) {
    Status("VDMsgPadrao", status);
    Registra("VDMsgPadrao", texto, status);
}

EXPORTA void CLINAVRO_CALL VDConfigDedicado(char porta, uint8_t identificador,
                                            const char* configuracao, char* status) {
    // The port is logged as a character and the identifier as a decimal number: port '1',
    // identifier 5 and text "X" give "1,5,X".
    Status("VDConfigDedicado", status);
    Registra("VDConfigDedicado",
             std::string(1, porta) + "," + std::to_string(identificador) + "," + configuracao, status);
}

EXPORTA void CLINAVRO_CALL VDFullConfigDedicado(char porta, uint8_t identificador,
                                                const char* configuracao, char* status) {
    Status("VDFullConfigDedicado", status);
    Registra("VDFullConfigDedicado",
             std::string(1, porta) + "," + std::to_string(identificador) + "," + configuracao, status);
}

#ifndef SEM_FINALIZAR
EXPORTA void CLINAVRO_CALL VDFinalizar(char* status) {
    Status("VDFinalizar", status);
    Registra("VDFinalizar", "", status);
}
#endif

// ---- Controls ----

EXPORTA void SimuladorNavPinReinicia() {
    // The callbacks go too, so VDConfiguraBiblioteca must be called again before
    // SimuladorNavPinColeta can reach the host.
    sim = Simulador{};
}

// "99*3,00": three polls of 99, then 00 for ever.
EXPORTA void SimuladorNavPinRoteiro(const char* entrada, const char* roteiro) {
    Roteiro r;
    std::string texto = roteiro;
    std::size_t i = 0;
    // The test includes the end of the text, so an empty script still adds one step, an empty
    // status. For "99*3,00", i goes 0, 5, 8 and the loop ends.
    while (i <= texto.size()) {
        std::size_t fim = texto.find(',', i);
        if (fim == std::string::npos) fim = texto.size();
        std::string passo = texto.substr(i, fim - i);
        int vezes = 1;
        if (std::size_t x = passo.find('*'); x != std::string::npos) {
            // The count is read before passo is cut at the "*", which would remove it. A step
            // without "*" counts once.
            vezes = std::stoi(passo.substr(x + 1));
            passo = passo.substr(0, x);
        }
        for (int v = 0; v < vezes; ++v) r.passos.push_back(passo);
        i = fim + 1;
    }
    // Replaces the entry's earlier script and starts from its first step, even if the old one was
    // partly used.
    sim.roteiros[entrada] = r;
}

EXPORTA void SimuladorNavPinTrilhas(const char* trilha1, const char* trilha2) {
    sim.trilha1 = trilha1;
    sim.trilha2 = trilha2;
}

EXPORTA void SimuladorNavPinSenha(const char* resposta) {
    sim.senha = resposta;
}

// The calls so far, one "Name(args)=status" a line; the length of the whole text.
EXPORTA int32_t SimuladorNavPinLog(char* buffer, int32_t tamanho) {
    // The result is the whole length even when the copy is cut, so a null buffer can be used to
    // ask for the size.
    if (buffer && tamanho > 0) std::snprintf(buffer, static_cast<std::size_t>(tamanho), "%s", sim.log.c_str());
    return static_cast<int32_t>(sim.log.size());
}

EXPORTA void SimuladorNavPinLimpaLog() {
    sim.log.clear();
}

// Calls the collect callback it was given in remote mode (0 without one).
EXPORTA int32_t SimuladorNavPinColeta(int32_t comando, const char* texto) {
    if (!sim.coleta) return 0;
    char buffer[128] = {};
    // The callback takes a non-const text, hence the cast. What it writes into buffer is dropped
    // and only its return code is passed on.
    return sim.coleta(comando, -1, 0, 0, const_cast<char*>(texto), buffer);
}
