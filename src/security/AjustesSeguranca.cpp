/*
 * Walks a fixed table that pairs each setting name of one section with the function that installs
 * its value, and hands over each text read from the configuration file. The receiving function
 * judges the form and returns non-zero to refuse it. A refused entry is traced and the loop goes
 * on to the next.
 */
#include "security/AjustesSeguranca.h"

#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/TabelaAjustes.h"
#include "security/ArquivoChaves.h"
#include "security/ChaveTrabalhoPinPad.h"
#include "security/CripExt.h"
#include "security/Embaralhador.h"
#include "security/TabelaDigitosPinPad.h"

#include <cstdint>

namespace {

constexpr const char* kSecao = "Seguranca";

struct AjusteSeguranca {
    const char* chave;
    int32_t (*define)(const char*);
};

constexpr AjusteSeguranca kAjustesSeguranca[] = {
    {"ChaveTextoCripExt", DefineChaveTextoCripExt},
    {"ChaveEmbaralhamentoCripExt", DefineChaveEmbaralhamentoCripExt},
    {"ConstantesDerivacaoCripExt", DefineConstantesDerivacaoCripExt},
    {"ConstantesPermutacao", DefineConstantesPermutacao},
    {"ValorVerificacaoArquivoChaves", DefineValorVerificacaoArquivoChaves},
    {"ConstantesArquivoChaves", DefineConstantesArquivoChaves},
    {"ChaveTrabalhoPinPad", DefineChaveTrabalhoPinPad},
    {"ChaveDigitosPinPad", DefineChaveDigitosPinPad},
    {"ContaDigitosPinPad", DefineContaDigitosPinPad},
    {"ContaCampoPinPad", DefineContaCampoPinPad},
    {"TabelaDigitosPinPad", DefineTabelaDigitosPinPad},
};

// Holds the text of one setting and wipes it when the scope ends. Copying is deleted so that no
// second buffer is left holding the value.
struct ValorSigiloso {
    char texto[2 * 11 * 16 + 1] = {}; // the longest: the digit table
    ValorSigiloso() = default;
    ValorSigiloso(const ValorSigiloso&) = delete;
    ValorSigiloso& operator=(const ValorSigiloso&) = delete;
    ~ValorSigiloso() { ApagaBufferSeguro(texto, sizeof texto); }
};

} // namespace

void CarregaAjustesSeguranca(const char* arquivo) {
    for (const AjusteSeguranca& a : kAjustesSeguranca) {
        ValorSigiloso valor;
        // When no text is read the && stops here, so the define function is not called and nothing
        // is traced.
        if (LeAjusteTexto(arquivo, kSecao, a.chave, valor.texto) > 0 && a.define(valor.texto) != 0)
            TraceTexto("AJ", "Invalido", a.chave);
    }
}
