/*
 * Connects the library's plain function callbacks to the one live HostRoteirizado object. Building
 * the object registers the static functions of HostRoteirizadoAcesso, which forward each call to
 * its private Coleta or Resultado. These run the test's hook, choose an answer from the queues and
 * record the call. The script is filled through the chained methods and used from the front.
 */
#include "support/HostRoteirizado.h"

#include "CliNavro.h"
#include "session/DialogoHost.h"

#include <cstdio>
#include <cstring>

namespace {
// The callbacks carry no context argument, so the target is kept here. A second instance would
// replace the first, and destroying either one leaves no host registered.
HostRoteirizado* ativo = nullptr;
}

namespace {
// Counts by scope, so every way out of a callback restores the counter. It covers the hooks as
// well, and reaches 2 when a hook causes a nested callback.
struct EmCurso {
    EmCurso() { ++HostRoteirizado::chamadasEmCurso; }
    ~EmCurso() { --HostRoteirizado::chamadasEmCurso; }
    EmCurso(const EmCurso&) = delete;
    EmCurso& operator=(const EmCurso&) = delete;
};
} // namespace

struct HostRoteirizadoAcesso {
    static int32_t CLINAVRO_CALL Coleta(int32_t comando, int32_t tipoCampo, int16_t minimo,
                                        int16_t maximo, char* dados, char* buffer) {
        EmCurso c;
        return ativo ? ativo->Coleta(comando, tipoCampo, minimo, maximo, dados, buffer)
                     : COLETA_CANCELA;
    }
    static int32_t CLINAVRO_CALL Resultado(int32_t tipoCampo, char* texto) {
        EmCurso c;
        return ativo ? ativo->Resultado(tipoCampo, texto) : COLETA_CANCELA;
    }
};

HostRoteirizado::HostRoteirizado() {
    ativo = this;
    DefineCallbacksHost(&HostRoteirizadoAcesso::Coleta, &HostRoteirizadoAcesso::Resultado);
}

HostRoteirizado::~HostRoteirizado() {
    // Unregistered first, so the library does not hold callbacks whose target is already cleared.
    DefineCallbacksHost(nullptr, nullptr);
    ativo = nullptr;
}

HostRoteirizado& HostRoteirizado::Responde(std::string texto, int32_t retorno) {
    return Acrescenta({std::nullopt, std::nullopt, std::move(texto), retorno});
}

HostRoteirizado& HostRoteirizado::RespondeComando(int32_t comando, std::string texto,
                                                  int32_t retorno) {
    return Acrescenta({comando, std::nullopt, std::move(texto), retorno});
}

HostRoteirizado& HostRoteirizado::Acrescenta(RespostaRoteiro resposta) {
    roteiro_.push_back(std::move(resposta));
    return *this;
}

HostRoteirizado& HostRoteirizado::RespondeResultado(int32_t retorno) {
    respostasResultado_.push_back(retorno);
    return *this;
}

std::vector<ChamadaColetaRegistrada> HostRoteirizado::ChamadasDe(int32_t comando) const {
    std::vector<ChamadaColetaRegistrada> saida;
    for (const auto& c : coletas)
        if (c.comando == comando) saida.push_back(c);
    return saida;
}

int32_t HostRoteirizado::Coleta(int32_t comando, int32_t tipoCampo, int16_t minimo,
                                int16_t maximo, const char* dados, char* buffer) {
    // Runs before the script is looked at, so the hook may still add the answer to this very call.
    // Calls nested inside it use up entries and are recorded ahead of this one.
    if (aoColetar) aoColetar(comando);
    ChamadaColetaRegistrada chamada{comando,         tipoCampo, minimo, maximo,
                                    dados ? dados : "", dados != nullptr, buffer != nullptr,
                                    "",              0};
    // Only the front entry is considered; a later one that would fit does not jump the queue.
    const bool casa = !roteiro_.empty() && (roteiro_.front().comando
                                                ? *roteiro_.front().comando == comando
                                                : buffer != nullptr);
    if (!casa && buffer) {
        for (const auto& [c, texto] : sempre_) {
            if (c != comando) continue;
            // Writes at most maximo characters plus the terminator, so the buffer must hold maximo
            // + 1 bytes; a maximum of 0 or less counts as 1. The first standing answer given for a
            // command wins.
            std::snprintf(buffer, static_cast<std::size_t>(maximo > 0 ? maximo : 1) + 1, "%s",
                          texto.c_str());
            chamada.resposta = buffer;
            coletas.push_back(chamada);
            return 0;
        }
    }
    if (!casa) {
        if (buffer) {
            erros.push_back("sem resposta para o comando " + std::to_string(comando));
            chamada.retorno = COLETA_CANCELA;
        }
        coletas.push_back(chamada);
        return chamada.retorno;
    }
    RespostaRoteiro r = std::move(roteiro_.front());
    roteiro_.pop_front();
    // A wrong field type is only noted in erros; the entry is already used up and its answer is
    // still given.
    if (r.tipoCampo && *r.tipoCampo != tipoCampo)
        erros.push_back("comando " + std::to_string(comando) + ": tipo " +
                        std::to_string(tipoCampo) + " em vez de " + std::to_string(*r.tipoCampo));
    // An entry naming a command can match a call without a buffer; then only its return code
    // matters. With maximo 4, "12345" is written as "1234".
    if (buffer) {
        // The host writes at most the maximum length, as the library allows.
        const std::size_t limite = maximo > 0 ? static_cast<std::size_t>(maximo) : 1;
        std::size_t n = r.texto.size();
        if (n > limite) n = limite;
        std::memcpy(buffer, r.texto.data(), n);
        buffer[n] = '\0';
        chamada.resposta.assign(buffer, n);
    }
    chamada.retorno = r.retorno;
    coletas.push_back(chamada);
    return r.retorno;
}

HostRoteirizado& HostRoteirizado::RespondeSempre(int32_t comando, std::string texto) {
    sempre_.emplace_back(comando, std::move(texto));
    return *this;
}

int32_t HostRoteirizado::Resultado(int32_t tipoCampo, const char* texto) {
    if (aoReceber) aoReceber(tipoCampo);
    int32_t retorno = 0;
    if (!respostasResultado_.empty()) {
        retorno = respostasResultado_.front();
        respostasResultado_.pop_front();
    }
    resultados.push_back({tipoCampo, texto ? texto : "", retorno});
    return retorno;
}
