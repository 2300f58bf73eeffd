/*
 * Settles a pending loyalty bonus with the server, either confirming it or undoing it.
 * EnviaConfirmacaoBonus turns a bonus record into NUL-separated fields, makes sure a server is
 * connected, sends them as message 143 and waits for the answer. TrataNsuBonus is the host's way
 * in: it checks the NSU against the stored record, marks that record as undone and hands it to the
 * same sender. The stored record is the shared state, and it is cleared after the server has
 * answered, so an undelivered decision can be sent again.
 */
#include "messages/ConfirmacaoBonus.h"

#include "session/Configuracao.h"
#include "session/EstadoPersistente.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/biblsalvadados.h"
#include "messages/Comunicacao.h"
#include "messages/Conexao.h"
#include "messages/EnviaRecebeNavro.h"
#include "messages/RequisicaoNavro.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int32_t kSemComunicacao = -5;
constexpr const char kPrefixoNsu[] = "{NsuBonus=";
constexpr std::size_t kTamanhoPrefixoNsu = sizeof kPrefixoNsu - 1;
constexpr std::size_t kTamanhoNsu = 6;

// A texto shorter than the prefix ends the loop at its NUL, which differs from the prefix
// character there, so nothing past its end is read.
bool PrefixoSemCaixa(const char* texto, const char* prefixo) {
    for (; *prefixo; ++texto, ++prefixo)
        if (std::tolower(static_cast<unsigned char>(*texto)) !=
            std::tolower(static_cast<unsigned char>(*prefixo)))
            return false;
    return true;
}

// The confirmation field: the record's text with ";CNF;" replaced by the decision and the
// value, or code, decision, value and text joined by ';'.
std::string CampoConfirmacao(const DadosBonus& r) {
    const unsigned desfaz = r.status == kDecisaoDesfaz ? 1u : 0u;
    // strnlen bounds the read, so a text that fills the whole array without a NUL is still taken
    // correctly.
    std::string texto(r.confirmacao, strnlen(r.confirmacao, sizeof r.confirmacao));
    char t[64];
    const std::size_t cnf = texto.find(";CNF;");
    // With an undo of 500, "12;CNF;abc" becomes "12;1;500;abc". Without the marker, code 12 and
    // text "abc" give "12;1;500;abc" too.
    if (cnf != std::string::npos) {
        std::snprintf(t, sizeof t, ";%u;%lu;", desfaz, static_cast<unsigned long>(r.valorBonus));
        return texto.replace(cnf, 5, t);
    }
    std::snprintf(t, sizeof t, "%u;%u;%lu;", static_cast<unsigned>(r.codigoBonus), desfaz,
                  static_cast<unsigned long>(r.valorBonus));
    return t + texto;
}

} // namespace

int32_t EnviaConfirmacaoBonus(const DadosBonus& r, bool guardado) {
    const char* funcao = "EnviaConfirmacaoBonus";
    if (r.status != kDecisaoConfirma && r.status != kDecisaoDesfaz) {
        if (guardado) LimpaDadosBonus();
        return 0;
    }
    // The fields: empty, "ADM:", "0", the coupon total and the confirmation.
    std::string dados(1, '\0');
    char adm[kTamanhoRequisicaoNavro];
    if (TextoCampoADM(adm, sizeof adm) > 0) dados += adm;
    dados.push_back('\0');
    char total[16];
    std::snprintf(total, sizeof total, "%lu", static_cast<unsigned long>(r.valorTotalCupon));
    // The fields hold NUL separators, so the literal "0" and its NUL are joined as std::string
    // pieces; one C string would end at the first NUL.
    dados += std::string("0") + '\0' + total + '\0' + CampoConfirmacao(r) + '\0';

    // The resolver may run before any link: the decision must still reach the server.
    if ((!ConexaoAtiva() || !ServidorConectado()) && ConectaServidorNavro(-1, 0, 1) != 0) {
        TraceTexto(funcao, "Sts", "Sem conexao");
        return kSemComunicacao;
    }
    if (EnviaFimTrnNavroExtendida(static_cast<uint8_t>(r.CodigoRequisicao),
                                  kMensagemConfirmacaoBonus, static_cast<uint8_t>(ProximoNid()),
                                  dados.data(), static_cast<int32_t>(dados.size())) != 0) {
        TraceTexto(funcao, "Sts", "falha no envio");
        return kSemComunicacao;
    }
    uint16_t codigo = 0;
    if (AguardaRespostaFinalizacao(nullptr, nullptr, &codigo, nullptr, TempoRespostaServidor()) !=
        1) {
        TraceTexto(funcao, "Sts", "sem resposta");
        // The link is closed so that a late answer to this request is not taken for the reply to
        // the next one.
        DesconectaServidor();
        return kSemComunicacao;
    }
    // Any answer settles the record, also one with a nonzero code, which is then returned to the
    // caller.
    if (guardado) LimpaDadosBonus();
    TraceInteiro(funcao, "CodigoResposta", codigo);
    return codigo;
}

int32_t TrataNsuBonus(const char* parametros) {
    if (!NavroConfigurado()) return -1;
    const char* p = parametros ? parametros : "";
    // The length must be exactly 10 + 6 + 1 = 17, which also makes the fixed index of the closing
    // brace valid.
    if (std::strlen(p) != kTamanhoPrefixoNsu + kTamanhoNsu + 1 ||
        !PrefixoSemCaixa(p, kPrefixoNsu) ||
        p[kTamanhoPrefixoNsu + kTamanhoNsu] != '}')
        return 11;
    DadosBonus b{};
    ObtemDadosBonus(&b);
    if (b.status != kDecisaoPendente) return 0;
    // strncmp looks at six characters only; the length test keeps a longer stored NSU that starts
    // with the same six from matching.
    if (std::strncmp(b.NsuBonus, p + kTamanhoPrefixoNsu, kTamanhoNsu) != 0 ||
        std::strlen(b.NsuBonus) != kTamanhoNsu)
        return 0;
    b.status = kDecisaoDesfaz;
    b.valorTotalCupon = 0;
    b.valorBonus = 0;
    // The undo is stored before it is sent: if the sending fails, the record keeps status 2 and no
    // longer counts as pending here.
    DefineDadosBonus(&b);
    return EnviaConfirmacaoBonus(b);
}
