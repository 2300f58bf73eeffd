#include "security/AjustesSeguranca.h"

#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/TabelaAjustes.h"
#include "security/ArquivoChaves.h"
#include "security/ChaveTrabalhoPinPad.h"
#include "security/CripExt.h"
#include "security/ProtecaoCaptura.h"
#include "security/Embaralhador.h"
#include "security/TabelaDigitosPinPad.h"

#include <cstdint>

namespace {

constexpr const char* kSecao = "Seguranca";

struct AjusteSeguranca {
    const char* secao;
    const char* chave;
    int32_t (*define)(const char*);
};

constexpr const char* kSecaoCaptura = "CapturaPinPad";

constexpr AjusteSeguranca kAjustesSeguranca[] = {
    {kSecao, "ChaveTextoCripExt", DefineChaveTextoCripExt},
    {kSecao, "ChaveEmbaralhamentoCripExt", DefineChaveEmbaralhamentoCripExt},
    {kSecao, "ConstantesDerivacaoCripExt", DefineConstantesDerivacaoCripExt},
    {kSecao, "ConstantesPermutacao", DefineConstantesPermutacao},
    {kSecao, "ValorVerificacaoArquivoChaves", DefineValorVerificacaoArquivoChaves},
    {kSecao, "ConstantesArquivoChaves", DefineConstantesArquivoChaves},
    {kSecao, "ChaveTrabalhoPinPad", DefineChaveTrabalhoPinPad},
    {kSecao, "ChaveDigitosPinPad", DefineChaveDigitosPinPad},
    {kSecao, "ContaDigitosPinPad", DefineContaDigitosPinPad},
    {kSecao, "ContaCampoPinPad", DefineContaCampoPinPad},
    {kSecao, "TabelaDigitosPinPad", DefineTabelaDigitosPinPad},
    // The capture of numbers typed on the PIN pad.
    {kSecaoCaptura, "TextoDerivacao", DefineTextoDerivacaoCaptura},
    {kSecaoCaptura, "SlotProvisionado", DefineSlotProvisionadoCaptura},
    {kSecaoCaptura, "ChaveEmbaralhamento", DefineEmbaralhamentoCaptura},
    {kSecaoCaptura, "Constantes", DefineConstantesCaptura},
};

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
        if (LeAjusteTexto(arquivo, a.secao, a.chave, valor.texto) > 0 && a.define(valor.texto) != 0)
            TraceTexto("AJ", "Invalido", a.chave);
    }
}
