/*
 * Keeps one static record of the running transaction's attributes, the enable flags and the
 * consultation limits. Writers may use the setters or the reference from AtributosDaTransacao;
 * both change the same memory, so the getters see either at once. Two separate resets restore the
 * defaults, one for the attributes and flags, the other for the limits.
 */
#include "session/AtributosTransacao.h"

#include <array>
#include <cstddef>
#include <cstdio>

namespace {

// Derived from the last enumerator: ColetaDadosCDC is 4, giving 5 flags. An enumerator added after
// it must take its place here, or its index would fall outside the array.
constexpr std::size_t NUMERO_HABILITACOES =
    static_cast<std::size_t>(HabilitacaoAcao::ColetaDadosCDC) + 1;
constexpr LimitesConsulta kSemLimites = {"", "", 0, '0', '0'};

struct EstadoAtributos {
    AtributosTransacao atributos;
    // Apart from the attributes: their addresses are held by step records.
    std::array<int32_t, NUMERO_HABILITACOES> habilitacoes{};
    LimitesConsulta limites = kSemLimites;
};
EstadoAtributos estado;

} // namespace

AtributosTransacao& AtributosDaTransacao() {
    return estado.atributos;
}

int32_t* HabilitacaoAcaoMenu(HabilitacaoAcao habilitacao) {
    return &estado.habilitacoes[static_cast<std::size_t>(habilitacao)];
}

int32_t ObtemPermissaoConsulta(PermissaoConsulta permissao) {
    return estado.atributos.permissoes[static_cast<std::size_t>(permissao)];
}
void DefinePermissaoConsulta(PermissaoConsulta permissao, int32_t ativa) {
    estado.atributos.permissoes[static_cast<std::size_t>(permissao)] = ativa;
}
void HabilitaOpcoesAC() {
    DefinePermissaoConsulta(PermissaoConsulta::A, 1);
    DefinePermissaoConsulta(PermissaoConsulta::C, 1);
}
void HabilitaOpcoesBD() {
    DefinePermissaoConsulta(PermissaoConsulta::B, 1);
    DefinePermissaoConsulta(PermissaoConsulta::D, 1);
}

int32_t ObtemRedeRequisicao() {
    return estado.atributos.redeRequisicao;
}
void DefineTipoTransacao(int32_t tipo) {
    estado.atributos.redeRequisicao = tipo;
}
const char* ObtemCodigoMenuConsulta() {
    return estado.atributos.codigoMenuConsulta;
}
int32_t ObtemCapturaSenha() {
    return estado.atributos.capturaSenha;
}
char ObtemCaracterCapturaSenha() {
    return estado.atributos.caracterCapturaSenha;
}
// Every character but '0' turns the flag on, even a NUL.
void DefineCapturaSenha(char caracter) {
    estado.atributos.capturaSenha = caracter != '0' ? 1 : 0;
    estado.atributos.caracterCapturaSenha = caracter;
}
const char* ObtemCodigoProcessamento() {
    return estado.atributos.codigoProcessamento;
}
void DefineCodigoProcessamento(int32_t codigo) {
    // Keeps the text at exactly three digits, which with the NUL fill the 4-byte buffer: 7 gives
    // "007", 1000 gives "000".
    if (codigo < 0 || codigo > 999) codigo = 0;
    std::snprintf(estado.atributos.codigoProcessamento, sizeof estado.atributos.codigoProcessamento,
                  "%03d", static_cast<int>(codigo));
}
int32_t ObtemTipoCartaoPresente() {
    return estado.atributos.tipoCartaoPresente;
}
int32_t ObtemCartaoPrePago() {
    return estado.atributos.cartaoPrePago;
}
int32_t ObtemCartaoVirtual() {
    return estado.atributos.cartaoVirtual;
}
int32_t ObtemConsultaAlternativa() {
    return estado.atributos.consultaAlternativa;
}
void DefineLimitesConsulta(const LimitesConsulta& limites) {
    estado.limites = limites;
    // Both dates stay terminated whatever the caller filled in.
    estado.limites.ultimaDataPreDatado[8] = '\0';
    estado.limites.ultimaDataPrimeiraParcela[8] = '\0';
}
const LimitesConsulta& ObtemLimitesConsulta() {
    return estado.limites;
}
void ReiniciaAtributosTransacao() {
    estado.atributos = AtributosTransacao{};
    // Zeroed in place, so the addresses handed out by HabilitacaoAcaoMenu stay valid. The limits
    // are left as they were; ReiniciaLimitesConsulta resets them.
    estado.habilitacoes.fill(0);
}

void ReiniciaLimitesConsulta() {
    estado.limites = kSemLimites;
}
