/*
 * Talks to the server about administrative matters of network 5: a communication test, the closing
 * of a service order and the statistics. The operator's functions share one path: confirm, build
 * the request with MontaPedido, exchange it with Envia and show what the reply brings. The daily
 * report takes another path at connection, with its own request and reply buffers and no question
 * to the operator. Both reports work on the same record, a date text followed by twelve two-byte
 * counters, and clear the counters only after the server accepts.
 */
#include "networks/Redecard.h"

#include "devices/ServicosDispositivos.h"
#include "engine/RegistrosFluxo.h"
#include "engine/ServicosModulos.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/NumerosDatas.h"
#include "foundation/biblsalvadados.h"
#include "messages/EscritorCampos.h"
#include "messages/PercorreResposta.h"
#include "session/EstatisticasRedecard.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace fluxo;

constexpr int32_t kRede = 5;
constexpr uint8_t kRequisicao = 240;
constexpr int32_t kTamanhoPedidoLocal = 512;
constexpr std::size_t kTamanhoDataRelatorio = 51; // the date text at the start of the record
constexpr int32_t kContadores = 12;
constexpr std::size_t kMaximoLinhaComprovante = 38;

// The daily report is tried until the server refuses it for good (248, 255) in this load.
int32_t envioPendente = 1;

// The fields of one general-information text of the PIN pad (1 to 5).
std::string TextoGeral(int32_t indice) {
    const char* t = TextoInformacaoPinPad(indice);
    return t ? t : "";
}

void Hoje(char* data) {
    ObtemDataHoraAtual(nullptr, data, nullptr);
}

// Clears only the twelve two-byte counters, bytes 51 to 74, so the report date in front of them
// survives.
void ZeraContadores() {
    uint8_t* r = EstatisticasRedecard();
    std::memset(r + kTamanhoDataRelatorio, 0, kContadores * 2);
}

// A failed write is only traced: the record in memory stays changed and the caller goes on.
void GuardaRegistro() {
    if (GravaEstatisticasRedecard(EstatisticasRedecard()) != 0)
        TraceTexto("Redecard", "Estatistica", "registro nao gravado");
}

// Wipes the whole date area first, so no tail of a longer earlier text is left behind the new one.
void DefineDataRelatorio(const char* data) {
    char* d = reinterpret_cast<char*>(EstatisticasRedecard());
    std::memset(d, 0, kTamanhoDataRelatorio);
    CopiaTextoLimitado(d, data, kTamanhoDataRelatorio);
}

// "5", ADM, the operation, its fields, then the PIN pad's description for the network, in
// the request buffer; false when it does not fit.
bool MontaPedido(EscritorCampos& e, const char* operacao, const std::vector<std::string>& campos) {
    e.Texto("5").Adm().Texto(operacao);
    for (const std::string& c : campos)
        e.Texto(c.c_str());
    e.Externo([](char* p, int32_t n) { return MontaDadosPinPadMensagem(p, 0, n, kRede); });
    return !e.Excedida();
}

std::string Bloco() {
    char bloco[kTamanhoBlocoEstatisticaRedecard + 1];
    MontaBlocoEstatisticaRedecard(bloco);
    return bloco;
}

// 0 confirmed by the operator, else -2.
int32_t Confirma(int32_t mensagem) {
    char resposta[4] = {};
    const int32_t r =
        ColetaCampo(CMD_PERGUNTA_SIM_NAO, -1, 1, 1, TextoMensagem(mensagem), resposta);
    // Only a completed collection answered '0' counts as yes; another answer or an interrupted
    // question gives -2.
    return r == COLETA_OK && resposta[0] == '0' ? 0 : -2;
}

// Sends the request as built; the reply length, -5 without one, or the refusal's code
// (its message shown).
int32_t Envia(const EscritorCampos& e, uint16_t& codigo) {
    if (e.Excedida()) return -100;
    const int32_t n = EnviaRecebeNavro(0, kRequisicao, 0, e.Tamanho(), &codigo, 1);
    if (RequisicaoRecusada()) return -100;
    if (n < 0) return -5;
    // A non-zero code is a server refusal: its message is shown, -1 is returned and the code stays
    // in the out parameter, which the callers return in place of -1.
    if (codigo != 0) {
        ExibeMensagemResposta(codigo, RespostaNavro(), n);
        return -1;
    }
    return n;
}

void MostraDisplay(int32_t tamanho) {
    std::string display;
    bool tem = false;
    PercorreRegistrosResposta(tamanho, [&](const RegistroServicoBruto& s) {
        if (s.estendido || s.codigo != 'D' || tem) return;
        display.assign(reinterpret_cast<const char*>(s.dados),
                       std::min<std::size_t>(static_cast<std::size_t>(s.tamanho), 160));
        tem = true;
    });
    if (tem) ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, display.c_str(), nullptr);
}

// ---- Flow ----

PassoFluxo administrativas[] = {
    /* 1 */ Coleta(221, 154, -1, 1, 8, nullptr, nullptr),
    /* 2 */ Coleta(216, 155, -1, 1, 5, nullptr, nullptr),
    /* 3 */ Coleta(206, 156, -1, 1, 8, nullptr, nullptr),
    /* 4 */ Coleta(213, 157, -1, 1, 20, nullptr, nullptr),
    /* 5 */ Final(ExecutaBaixaOsRedecard),
    /* 6 */ Menu(8193, 0, nullptr, 1, 1),
    /* 7 */ Opcao(8200, 0, -1, nullptr, ExecutaTesteComunicacaoRedecard, nullptr),
    /* 8 */ Opcao(8198, 0, -1, nullptr, nullptr, administrativas),
    /* 9 */ Opcao(8199, 0, -1, nullptr, EnviaEstatisticaRedecard, nullptr),
    /* 10 */ FimMenu(),
    Final(ExibeTrnNaoHabilitada),
};

void ConectadoRedecard(int32_t) {
    EnviaEstatisticaPendenteRedecard();
}

} // namespace

// Makes a fixed-width field without a NUL: blanks first, then the text over them, cut at n.
// "ABCDE" in 3 gives "ABC"; a null text leaves blanks, and a width of zero or less writes nothing.
char* CopiaTextoPreenchido(char* posicao, const char* texto, int32_t n) {
    if (n <= 0) return posicao;
    std::memset(posicao, ' ', static_cast<std::size_t>(n));
    if (texto) {
        const std::size_t k = strnlen(texto, static_cast<std::size_t>(n));
        std::memcpy(posicao, texto, k);
    }
    return posicao + n;
}

// The fixed layout is nine texts of 20, twelve counters of 3 and one text of 30: 180 + 36 + 30 =
// 246, the size constant in the header. A changed width or count means changing that constant too,
// since Bloco sizes its buffer by it.
void MontaBlocoEstatisticaRedecard(char* posicao) {
    char* p = posicao;
    for (int32_t indice : {1, 5, 2, 3, 4})
        p = CopiaTextoPreenchido(p, TextoGeral(indice).c_str(), 20);
    for (const char* t :
         {"Velquin Datanova", "Navro/3.02/L0403", "Velquin Datanova", "ClienteNavro Dll"})
        p = CopiaTextoPreenchido(p, t, 20);
    for (int32_t i = 0; i < kContadores; ++i) {
        char t[8];
        // A counter over 999 keeps its first three digits.
        std::snprintf(t, sizeof t, "%03u", static_cast<unsigned>(ObtemEstatisticaRedecard(i)));
        p = CopiaTextoPreenchido(p, t, 3);
    }
    const char* rede2 = InformacaoAdquirentePinPad(2);
    const std::string adquirente = rede2 ? rede2 : "";
    // The acquirer text counts only from its ninth character, for at most twelve: a text of 25
    // gives its characters 9 to 20 plus 18 blanks, and one of 8 or fewer gives 30 blanks.
    p = CopiaTextoPreenchido(p, adquirente.size() > 8 ? adquirente.substr(8, 12).c_str() : "", 30);
    *p = '\0';
}

void EnviaEstatisticaPendenteRedecard() {
    if (Ajustes().envioEstatisticaRedecard != 1 || !envioPendente) return;
    char hoje[16] = {};
    Hoje(hoje);
    const char* guardada = reinterpret_cast<const char*>(EstatisticasRedecard());
    const std::string data(guardada, strnlen(guardada, kTamanhoDataRelatorio));
    if (ConverteTextoParaInt64(data.c_str()) == 0) {
        // Never reported: the count starts today.
        DefineDataRelatorio(hoje);
        GuardaRegistro();
        return;
    }
    // Already reported, or started, on this date: nothing is due until the date text changes.
    if (data == hoje) return;

    ColetaCampo(CMD_MENSAGEM, -1, 0, 0, TextoMensagem(8194), nullptr);
    char pedido[kTamanhoPedidoLocal] = {};
    int32_t n = 0;
    // Adds a field and counts its NUL, which the zeroed buffer already holds: "5" moves n from 0
    // to 2. Once a field does not fit, n stays -1, so one test after the last field is enough.
    auto acrescenta = [&](const char* t, std::size_t k) {
        if (n < 0 || static_cast<std::size_t>(n) + k + 1 > sizeof pedido) {
            n = -1;
            return;
        }
        std::memcpy(pedido + n, t, k);
        n += static_cast<int32_t>(k) + 1;
    };
    acrescenta("5", 1);
    char adm[256];
    const int32_t nAdm = TextoCampoADM(adm, sizeof adm);
    acrescenta(nAdm > 0 ? adm : "", nAdm > 0 ? static_cast<std::size_t>(nAdm) : 0);
    acrescenta("39", 2);
    const std::string bloco = Bloco();
    acrescenta(bloco.data(), bloco.size());
    if (n > 0) n += MontaDadosPinPadMensagem(pedido, n, static_cast<int32_t>(sizeof pedido), kRede);
    if (n < 0) {
        ColetaCampo(CMD_REMOVE_MENSAGEM, -1, 0, 0, "", nullptr);
        return;
    }
    uint16_t codigo = 0;
    // Its own reply block: the report runs inside an opening.
    std::vector<uint8_t> resposta(kTamanhoRespostaNavro);
    const int32_t r = EnviaRecebeSimples(kRequisicao, 0, pedido, n, resposta.data(),
                                         kTamanhoRespostaNavro, &codigo, 0);
    ColetaCampo(CMD_REMOVE_MENSAGEM, -1, 0, 0, "", nullptr);
    // No reply changes nothing: date and counters stay, and a later connection can try again.
    if (r < 0) return;
    if (codigo == 0) {
        ZeraContadores();
        DefineDataRelatorio(hoje);
        GuardaRegistro();
    } else if (codigo == 248 || codigo == 255) {
        envioPendente = 0;
    }
}

// The report on the operator's request. It clears and saves the counters but leaves the report
// date alone, so the daily report still follows its own date.
int32_t EnviaEstatisticaRedecard(PassoFluxo*) {
    if (Confirma(8195) != 0) return -2;
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    if (!MontaPedido(e, "39", {Bloco()})) return -100;
    uint16_t codigo = 0;
    const int32_t n = Envia(e, codigo);
    if (n == -1) return codigo;
    if (n < 0) return n;
    MostraDisplay(n);
    ZeraContadores();
    GuardaRegistro();
    return 0;
}

int32_t ExecutaTesteComunicacaoRedecard(PassoFluxo*) {
    if (Confirma(8202) != 0) return -2;
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    if (!MontaPedido(e, "38", {TextoGeral(5)})) return -100;
    uint16_t codigo = 0;
    const int32_t n = Envia(e, codigo);
    if (n == -1) return codigo;
    if (n < 0) return n;
    MostraDisplay(n);
    return 0;
}

int32_t ExecutaBaixaOsRedecard(PassoFluxo*) {
    if (Confirma(8196) != 0) return -2;
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    // An absent slot becomes an empty field, so the six fields keep their positions.
    auto campo = [](int32_t slot) { return std::string(CampoOuVazio(ObtemCampo(slot))); };
    if (!MontaPedido(
            e, "40",
            {TextoGeral(5), campo(154), campo(155), TextoGeral(4), campo(156), campo(157)}))
        return -100;
    uint16_t codigo = 0;
    const int32_t n = Envia(e, codigo);
    if (n == -1) return codigo;
    if (n < 0) return n;
    std::string comprovante, display;
    bool temDisplay = false;
    // 'I' records build the receipt, each line cut to 38 characters and ended by a newline; the
    // first 'D' record is the display text.
    PercorreRegistrosResposta(n, [&](const RegistroServicoBruto& s) {
        if (s.estendido) return;
        const std::string_view d(reinterpret_cast<const char*>(s.dados),
                                 static_cast<std::size_t>(s.tamanho));
        if (s.codigo == 'I') {
            comprovante.append(d.substr(0, kMaximoLinhaComprovante));
            comprovante += '\n';
        } else if (s.codigo == 'D' && !temDisplay) {
            display.assign(d.substr(0, 160));
            temDisplay = true;
        }
    });
    // The receipt goes out before the display message; if that result is refused, -2 is returned
    // and no message is shown.
    if (!comprovante.empty() && RecebeResultado(121, comprovante.c_str()) != 0) return -2;
    if (temDisplay) ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, display.c_str(), nullptr);
    return 0;
}

void RegistraModuloRedecard() {
    envioPendente = 1;
    RegistraModulo(ModuloNavro::Redecard, {.conectado = ConectadoRedecard});
    // Index 5 is the step numbered 6, where the menu starts; the steps before it belong to the
    // service-order close and are reached through option 8198.
    RegistraEntradaMenuModulo(EntradaMenuModulo::GerencialRedecard, &administrativas[5]);
}
