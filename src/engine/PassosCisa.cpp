#include "engine/PassosCisa.h"

#include "devices/ClienteCisa.h"
#include "foundation/FuncoesMemoria.h"
#include "foundation/FuncoesString.h"
#include "messages/EnviaRecebeNavro.h"
#include "messages/EscritorCampos.h"
#include "messages/MensagemResposta.h"
#include "messages/PercorreResposta.h"
#include "messages/RequisicaoNavro.h"
#include "messages/ServicoNavro.h"
#include "session/ArmazemCampos.h"
#include "session/DialogoHost.h"
#include "session/PassoFluxo.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr int32_t kCampoValor = 0;
constexpr int32_t kCampoFormaPagamento = 1;
constexpr int32_t kCampoTextoCartao = 8;
constexpr int32_t kCampoDadosCisa = 62;
constexpr int32_t kRequisicaoCriptograma = 21;
// The card's data: the client's 1000 bytes as hexadecimal.
constexpr std::size_t kTamanhoDadosHex = 2000;
constexpr std::size_t kTamanhoTextoCartao = 256;
constexpr std::size_t kTamanhoExtrato = 4096;
// A failure of the card or of its client.
constexpr int32_t kFalhaCartao = -43;

// An 'X' 'R' record whose data are "10" and a cryptogram (an empty one is none).
bool Criptograma(const RegistroServicoBruto& r) {
    return r.estendido && r.codigoReal == 'R' && r.tamanho > 2 && r.dados[0] == '1' &&
           r.dados[1] == '0';
}

} // namespace

int32_t DefineRedeCisa(PassoFluxo*) {
    DefineCodigoRede(kRedeCisa);
    return RET_PROXIMO;
}

int32_t EnviaRequisicao98(PassoFluxo*) {
    uint16_t codigo = 0;
    int32_t n;
    {
        EscritorCampos e;
        e.Numero(kRedeCisa).Adm().Texto("16");
        const LimpezaRequisicaoNavro limpeza;
        if (e.Excedida()) return -100;
        n = EnviaRecebeNavro(0, kRequisicaoCriptograma, 0, e.Tamanho(), &codigo, 0);
        if (RequisicaoRecusada()) return -100;
    }
    if (n < 1) return -5;
    if (codigo != 0) {
        ExibeMensagemResposta(codigo, RespostaNavro(), n);
        return -40;
    }
    // Each cryptogram record replaces the one before.
    bool achado = false, semMemoria = false;
    LiberaCampo(kCampoDadosCisa);
    PercorreRegistrosResposta(n, [&](const RegistroServicoBruto& r) {
        if (semMemoria || !Criptograma(r)) return;
        if (ArmazenaCampoTamanho(kCampoDadosCisa, r.dados + 2, r.tamanho - 2) != 0) {
            semMemoria = true;
            return;
        }
        achado = true;
    });
    if (semMemoria) return -4;
    if (!achado) return -42;
    // Any failure of the card (the client's -1 included) stops the flow.
    if (AutenticaCartaoCisa(ObtemCampo(kCampoDadosCisa), ConsultaInterrupcaoHost) != 0)
        return kFalhaCartao;
    return RET_PROXIMO;
}

int32_t LeDadosCisaModalidade(PassoFluxo*) {
    const char* forma = ObtemCampo(kCampoFormaPagamento);
    if (!forma || !*forma || !TextoSoDigitos(forma)) return -100;
    char* valor = ObtemCampo(kCampoValor);
    if (valor) ExtraiDigitosSemZeros(valor);
    // The client takes the value as a 32-bit number: a larger one is not cut.
    if (valor && std::strlen(valor) > 10) return -100;
    if (valor && *valor && ConverteTextoParaInt64(valor) > INT32_MAX) return -100;
    TextoApagado<kTamanhoTextoCartao + 1> texto;
    TextoApagado<kTamanhoDadosHex + 1> dados;
    if (LeDadosCartaoCisa(ConverteTextoParaInt(forma), valor && *valor ? valor : "0", nullptr,
                          texto.t, sizeof texto.t, dados.t, sizeof dados.t) != 0)
        return -100;
    if (ArmazenaCampo(kCampoTextoCartao, texto.t) != 0 ||
        ArmazenaCampo(kCampoDadosCisa, dados.t) != 0)
        return -4;
    return RET_PROXIMO;
}

int32_t RetornaExtratoCisa(int32_t completo) {
    const int32_t autenticado = EnviaRequisicao98(nullptr);
    if (autenticado != RET_PROXIMO) return autenticado;
    auto* extrato = static_cast<char*>(MEMORIA_ALOCA(kTamanhoExtrato));
    if (!extrato) return -4;
    const int32_t r = ConsultaExtratoCisa(completo, extrato, kTamanhoExtrato);
    if (r == 0) {
        RecebeResultado(123, "00");
        RecebeResultado(121, extrato);
    }
    MEMORIA_LIBERA_APAGANDO(extrato);
    // The client's -1 would read as "not configured" to the host: a card failure.
    return r == 0 ? 0 : kFalhaCartao;
}

int32_t RetornaExtratoCisa0(PassoFluxo*) {
    return RetornaExtratoCisa(0);
}

int32_t RetornaExtratoCisa1(PassoFluxo*) {
    return RetornaExtratoCisa(1);
}

int32_t GravaCartaoCisaResposta(const char* dadosHex) {
    return GravaDadosCartaoCisa(dadosHex) == 0 ? 0 : kFalhaCartao;
}
