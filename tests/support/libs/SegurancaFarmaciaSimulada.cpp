// The pharmacy programme's security library as the library loads it: three entries, of
// which PegaSolicitacao answers. The test scripts it through the environment:
// CLINAVRO_SEGFP_RESPOSTA the text to answer ("NULL": a null pointer; "#n": n characters
// 'S'), CLINAVRO_SEGFP_REGISTRO a file that receives the five texts of each call, one line
// "cnpj|cpf|crm|uf|data".
#include "CliNavro.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#define EXPORTA extern "C" __attribute__((visibility("default")))

namespace {
std::string resposta;
}

EXPORTA int CLINAVRO_CALL IdentificaEstacao() {
    return 0;
}

EXPORTA const char* CLINAVRO_CALL PegaSolicitacao(const char* cnpj, const char* cpf,
                                                  const char* crm, const char* uf,
                                                  const char* data) {
    if (const char* arquivo = std::getenv("CLINAVRO_SEGFP_REGISTRO")) {
        if (FILE* f = std::fopen(arquivo, "a")) {
            std::fprintf(f, "%s|%s|%s|%s|%s\n", cnpj ? cnpj : "(null)", cpf ? cpf : "(null)",
                         crm ? crm : "(null)", uf ? uf : "(null)", data ? data : "(null)");
            std::fclose(f);
        }
    }
    const char* roteiro = std::getenv("CLINAVRO_SEGFP_RESPOSTA");
    if (!roteiro) roteiro = "SOLICITACAO-SEGURA";
    if (std::strcmp(roteiro, "NULL") == 0) return nullptr;
    if (roteiro[0] == '#')
        resposta.assign(static_cast<std::size_t>(std::atoi(roteiro + 1)), 'S');
    else
        resposta = roteiro;
    return resposta.c_str();
}

#ifndef SEM_CONFIRMACAO
EXPORTA int CLINAVRO_CALL PegaConfirmacao() {
    return 0;
}
#endif
