/*
 * Step functions that a flow runs for its menu options: each one records the choice in shared
 * state and returns a result that moves the flow on, repeats the step or reports a failure. That
 * state lives elsewhere, in the transaction attributes, the collection directives and the field
 * slots; only the service callbacks are kept here, in estado. DefineConfirmacaoPreAutorizacao has
 * to run before the card-choice title, the option clean-up and the security-code step, because
 * those three read the mode flag it raises. ReiniciaAcoesOpcaoMenu clears the attributes for the
 * next function and leaves the callbacks installed.
 */
#include "engine/AcoesOpcaoMenu.h"

#include "session/ArmazemCampos.h"
#include "session/DialogoHost.h"
#include "messages/DiretivasColeta.h"
#include "messages/MontaRequisicao.h"
#include "engine/InterpretaFluxo.h"
#include "foundation/FuncoesString.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace {

// Taken from the attribute itself, so the buffers that build a code and the final copy share one
// limit if the field is resized.
constexpr std::size_t TAMANHO_CODIGO_MENU = sizeof AtributosTransacao::codigoMenuConsulta;

// Both callbacks start null, so a step tests the pointer before calling and has a fallback when it
// is absent.
struct EstadoAcoes {
    ServicosAcoesMenu servicos{};
};
EstadoAcoes estado;

// Gives a reference to the flag so that callers can both read and assign it; h must be a value
// that has a flag behind it.
int32_t& Habilitacao(HabilitacaoAcao h) {
    return *HabilitacaoAcaoMenu(h);
}

// Keeps the request attribute and the network code of the field store in step. Code that sets just
// one of them, such as SelecionaRedeCampo, does not come through here.
void DefineRedes(int32_t rede) {
    AtributosDaTransacao().redeRequisicao = rede;
    DefineCodigoRede(rede);
}

void DefineCodigoMenu(const char* texto) {
    CopiaTextoLimitado(AtributosDaTransacao().codigoMenuConsulta, texto, TAMANHO_CODIGO_MENU);
}

// For a = 6 and b = 3339 the code is "6-3339"; snprintf cuts a longer result to the buffer and
// still terminates it.
void DefineCodigoMenuConsulta(int32_t a, int32_t b) {
    char texto[TAMANHO_CODIGO_MENU];
    std::snprintf(texto, sizeof texto, "%d-%d", static_cast<int>(a), static_cast<int>(b));
    DefineCodigoMenu(texto);
}

// Three-part form of the code, "6-40-3339", for the cycle options.
void DefineCodigoMenuConsultaCiclos() {
    char texto[TAMANHO_CODIGO_MENU];
    std::snprintf(texto, sizeof texto, "%d-%d-%d", 6, 40, 3339);
    DefineCodigoMenu(texto);
}

// Options of the payment-form menus that a pre-authorisation confirmation does not offer,
// by their message: "A Vista Com Juros", "Parcelado", "Diferida", "Pro-rata a vista",
// "Pro-rata parcelado", "Consulta parcelamento", "Consulta AVS".
constexpr uint32_t kOpcoesSemPreAutorizacao[] = {72, 193, 212, 126, 125, 65, 63};

bool OpcaoSemPreAutorizacao(uint32_t mensagem) {
    for (uint32_t m : kOpcoesSemPreAutorizacao)
        if (m == mensagem) return true;
    return false;
}

// Longest run of records a static menu holds between its title and its end.
constexpr int32_t MAXIMO_REGISTROS_MENU = 512;

// The character after marca in texto is '1'.
bool MarcaLigada(const char* texto, const char* marca) {
    // Only the first occurrence of the mark counts. "XSENHA:1" gives true; "XSENHA:0" gives false,
    // and so does a text ending in "XSENHA:", where the character read is the terminator.
    const char* p = std::strstr(texto, marca);
    return p && p[std::strlen(marca)] == '1';
}

// The host's answer to the message is ignored, so the caller returns RET_REPETE whatever happens
// here.
void MostraRecusa(int32_t mensagem) {
    ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(mensagem), nullptr);
}

} // namespace

// Replaces both callbacks at once by copying the structure; an entry left null turns that service
// off.
void DefineServicosAcoesMenu(const ServicosAcoesMenu& servicos) {
    estado.servicos = servicos;
}

// This option and DefineParcelado write the same flag, so the last choice wins.
int32_t DefineAVista(PassoFluxo*) {
    Habilitacao(HabilitacaoAcao::ColetaParcelas) = 0;
    return RET_PROXIMO;
}
int32_t DefineParcelado(PassoFluxo*) {
    Habilitacao(HabilitacaoAcao::ColetaParcelas) = 1;
    return RET_PROXIMO;
}

int32_t SelecionaFuncao2(PassoFluxo*) {
    DefineCodigoFuncaoAtual(2);
    return RET_PROXIMO;
}
int32_t SelecionaFuncao3(PassoFluxo*) {
    DefineCodigoFuncaoAtual(3);
    return RET_PROXIMO;
}
int32_t SelecionaFuncao4(PassoFluxo*) {
    DefineCodigoFuncaoAtual(4);
    return RET_PROXIMO;
}
int32_t SelecionaFuncaoValor(PassoFluxo* passo) {
    // Without a step record the current function code stays as it is.
    if (passo) DefineCodigoFuncaoAtual(passo->Valor);
    return RET_PROXIMO;
}
int32_t SelecionaFuncao4Alternativa(PassoFluxo* passo) {
    AtributosDaTransacao().consultaAlternativa = 1;
    return SelecionaFuncao4(passo);
}

int32_t IniciaSelecaoCartao(PassoFluxo*) {
    // Only the request attribute goes to -1; the network code in the field store is not touched
    // here.
    AtributosDaTransacao().redeRequisicao = -1;
    HabilitacoesDiretivas& diretivas = DiretivasColeta();
    diretivas.HabilitaTipoConta = 0;
    diretivas.HabilitaOpcaoContaCorrente = 0;
    diretivas.HabilitaOpcaoPoupanca = 0;
    // A credit completion chosen before the card choice (function 116) keeps its code.
    if (!Habilitacao(HabilitacaoAcao::ModoConfirmacaoPreAutorizacao)) DefineCodigoProcessamento(0);
    // Empties the slot for the new choice. A failure returns before message 22 takes the text of
    // message 306, with the attributes above already reset.
    if (ArmazenaCampo(288, "") != 0) return -4;
    DefineTextoMensagem(22, TextoMensagem(306));
    return RET_PROXIMO;
}

int32_t ZeraCodigoProcessamento(PassoFluxo*) {
    DefineCodigoProcessamento(0);
    return RET_PROXIMO;
}

// The step must be the title record of the menu, since the options are reached as the records that
// follow it in the same array. Flags switched off here are not switched on again by this function.
int32_t LimpaOpcoesPreAutorizacao(PassoFluxo* passo) {
    if (!passo || !Habilitacao(HabilitacaoAcao::ModoConfirmacaoPreAutorizacao)) return RET_PROXIMO;
    // Starts at 1 to skip the title. The limit stops the scan if no end record turns up.
    for (int32_t i = 1; i <= MAXIMO_REGISTROS_MENU; ++i) {
        PassoFluxo& r = passo[i];
        // Only the low byte is compared, so higher bits set in Tipo do not hide an option or the
        // end of the menu.
        const uint32_t tipo = r.Tipo & 0xFF;
        if (tipo == PASSO_FIM_MENU) break;
        // A flag already off is left untouched: it may be shared with steps of other flows.
        if (tipo == PASSO_OPCAO && OpcaoSemPreAutorizacao(r.IdMensagem) && r.Habilitacao &&
            *r.Habilitacao != 0)
            *r.Habilitacao = 0;
    }
    return RET_PROXIMO;
}

int32_t ArmazenaValorPasso(PassoFluxo* passo) {
    if (!passo) return RET_PROXIMO;
    // Room for the longest 32-bit value, "-2147483648", which takes 11 characters and the
    // terminator.
    char texto[16];
    std::snprintf(texto, sizeof texto, "%d", static_cast<int>(passo->Valor));
    return ArmazenaCampo(passo->IndiceCampo, texto) != 0 ? -4 : RET_PROXIMO;
}

int32_t AplicaConfiguracaoSenhaRede(PassoFluxo* passo) {
    if (!passo || !estado.servicos.entradaTabelaTipoPagamento) return RET_PROXIMO;
    char nome[32];
    // A Valor of 7 asks for the entry "Q31[007]"; numbers over three digits are not cut.
    std::snprintf(nome, sizeof nome, "%s[%03d]", "Q31", static_cast<int>(passo->Valor));
    const char* entrada = estado.servicos.entradaTabelaTipoPagamento(nome);
    if (!entrada) return RET_PROXIMO;
    // The marks are tested in this order, so CAPSENHA wins when both are '1'; with neither, PIN
    // capture stays as it was.
    if (MarcaLigada(entrada, "XSENHA:")) DefineCapturaSenha('0');
    if (MarcaLigada(entrada, "CAPSENHA:")) DefineCapturaSenha('1');
    return RET_PROXIMO;
}

int32_t DesligaCapturaSenha(PassoFluxo*) {
    DefineCapturaSenha('0');
    return RET_PROXIMO;
}
// Writes the attribute directly as the number 0, whereas DesligaCapturaSenha passes the character
// '0' to DefineCapturaSenha.
int32_t DesligaCapturaSenhaFlag(PassoFluxo*) {
    AtributosDaTransacao().capturaSenha = 0;
    return RET_PROXIMO;
}

int32_t SelecionaRedeValor(PassoFluxo* passo) {
    if (passo) DefineRedes(passo->Valor);
    return RET_PROXIMO;
}
// Takes the network from slot 146 and sets only the field-store code, leaving redeRequisicao
// alone. An empty or absent slot changes nothing.
int32_t SelecionaRedeCampo(PassoFluxo*) {
    const char* rede = ObtemCampo(146);
    if (rede && *rede) DefineCodigoRede(ConverteTextoParaInt(rede));
    return RET_PROXIMO;
}
int32_t SelecionaRede174(PassoFluxo*) {
    DefineRedes(174);
    return RET_PROXIMO;
}
int32_t SelecionaRede138(PassoFluxo*) {
    DefineRedes(138);
    return RET_PROXIMO;
}
int32_t SelecionaRede178(PassoFluxo*) {
    DefineRedes(178);
    return RET_PROXIMO;
}
int32_t SelecionaTipo163(PassoFluxo*) {
    DefineTipoTransacao(163);
    return RET_PROXIMO;
}
int32_t SelecionaTipo173(PassoFluxo*) {
    DefineTipoTransacao(173);
    return RET_PROXIMO;
}
int32_t SelecionaTipo195(PassoFluxo*) {
    DefineTipoTransacao(195);
    Habilitacao(HabilitacaoAcao::DesvioCancelamentoParceiro) = 1;
    return RET_PROXIMO;
}
int32_t SelecionaCartaoVirtual(PassoFluxo*) {
    AtributosDaTransacao().cartaoVirtual = 1;
    DefineRedes(50);
    return RET_PROXIMO;
}
int32_t SelecionaCartaoPrePago(PassoFluxo*) {
    AtributosDaTransacao().cartaoPrePago = 1;
    return RET_PROXIMO;
}
int32_t SelecionaCreditoCDC(PassoFluxo*) {
    Habilitacao(HabilitacaoAcao::ColetaDadosCDC) = 1;
    return RET_PROXIMO;
}
int32_t SelecionaParceladoPlano(PassoFluxo*) {
    DiretivasColeta().HabilitaPlanoPagamento = 1;
    return RET_PROXIMO;
}

int32_t MenuConsulta6(PassoFluxo*) {
    DefineCodigoMenuConsulta(6, 3339);
    return RET_PROXIMO;
}
// The consultation code is the same "6-3339" as in MenuConsulta6; only the permission raised
// beforehand differs.
int32_t MenuConsulta6D(PassoFluxo* passo) {
    DefinePermissaoConsulta(PermissaoConsulta::D, 1);
    return MenuConsulta6(passo);
}
int32_t MenuConsulta6BD(PassoFluxo* passo) {
    HabilitaOpcoesBD();
    return MenuConsulta6(passo);
}
int32_t MenuConsulta6Ciclos(PassoFluxo*) {
    DefineCodigoMenuConsultaCiclos();
    return RET_PROXIMO;
}
int32_t MenuConsulta6CiclosAC(PassoFluxo* passo) {
    HabilitaOpcoesAC();
    return MenuConsulta6Ciclos(passo);
}
int32_t MenuConsulta5(PassoFluxo*) {
    DefineCodigoMenuConsulta(5, 3339);
    return RET_PROXIMO;
}

int32_t DefineCartaoBonus(PassoFluxo*) {
    AtributosDaTransacao().tipoCartaoPresente = 2;
    return RET_PROXIMO;
}
int32_t DefineCartaoPresente(PassoFluxo*) {
    AtributosDaTransacao().tipoCartaoPresente = 3;
    return RET_PROXIMO;
}
int32_t IniciaCartaoBonus(PassoFluxo* passo) {
    // Set before the call, because the payment request runs inside it and the step returns its
    // result.
    AtributosDaTransacao().tipoCartaoPresente = 2;
    return ExecutaTrnPagamentoCartao(passo);
}
int32_t IniciaCartaoPresente(PassoFluxo* passo) {
    AtributosDaTransacao().tipoCartaoPresente = 3;
    return ExecutaTrnPagamentoCartao(passo);
}

int32_t DefineConfirmacaoPreAutorizacao(PassoFluxo*) {
    Habilitacao(HabilitacaoAcao::ModoConfirmacaoPreAutorizacao) = 1;
    HabilitacoesDiretivas& diretivas = DiretivasColeta();
    diretivas.HabilitaCodigoAutorizacao = 1;
    diretivas.HabilitaDataTransacao = 1;
    diretivas.HabilitaDocumentoConfirmar = 1;
    diretivas.HabilitaTerceiroPreAutorizacao = 1; // the pre-authorisation card path
    // This code survives a later IniciaSelecaoCartao because the mode flag raised above stops that
    // step from zeroing it.
    DefineCodigoProcessamento(29);
    return RET_PROXIMO;
}

// Outside confirmation mode the security-code flag is left alone. Inside it the flag is written
// either way, so an earlier 1 can be cleared: with the directive on, card type 0 gives 1 and card
// type 3 gives 0.
int32_t AjustaCodigoSegurancaPreAutorizacao(PassoFluxo*) {
    if (!Habilitacao(HabilitacaoAcao::ModoConfirmacaoPreAutorizacao)) return RET_PROXIMO;
    const int32_t tipoCartao =
        estado.servicos.tipoCartaoUltimaLeitura ? estado.servicos.tipoCartaoUltimaLeitura() : 0;
    Habilitacao(HabilitacaoAcao::ColetaCodigoSeguranca) =
        DiretivasColeta().HabilitaTerceiroPreAutorizacao && tipoCartao < 1 ? 1 : 0;
    return RET_PROXIMO;
}

int32_t ValidaValorCampo(PassoFluxo* passo) {
    char* campo = passo ? ObtemCampo(passo->IndiceCampo) : nullptr;
    // Works on the slot's own text, so later steps read the reduced value; it may end up empty,
    // hence the test that follows.
    if (campo) ExtraiDigitosSemZeros(campo);
    if (campo && *campo) return RET_PROXIMO;
    MostraRecusa(2);
    return RET_REPETE;
}

// Unlike ValidaValorCampo it does not alter the slot. A null step, an absent slot, an empty text
// and a non-digit all end in message 269 and a repeat.
int32_t ValidaNumeroCampo(PassoFluxo* passo) {
    const char* campo = passo ? ObtemCampo(passo->IndiceCampo) : nullptr;
    if (campo && *campo && TextoSoDigitos(campo)) return RET_PROXIMO;
    MostraRecusa(269);
    return RET_REPETE;
}

void ReiniciaAcoesOpcaoMenu() {
    ReiniciaAtributosTransacao();
}
