/*
 * Builds and sends the Banrisul correspondent's operations, from the operator's screens to the
 * stored confirmation. The flow tables near the end collect values into numbered slots, and the
 * last step of each table reads those slots and writes a request whose fields go by position.
 * Payment, reversal and desk functions then share one sender, which keeps the NSU and a pending
 * record before handing results and receipts to the caller, and concludes only when these were
 * accepted. Withdrawal and the instalment debits build their request in the same way but hand it
 * to the engine's common transaction call. The one state of the module's own is the configuration
 * flag.
 */
#include "banking/banrisul.h"

#include "banking/CB.h"

#include "engine/FluxosNavro.h"
#include "engine/RegistrosFluxo.h"
#include "engine/ServicosModulos.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/TabelaAjustes.h"
#include "foundation/biblsalvadados.h"
#include "messages/EscritorCampos.h"
#include "messages/PercorreResposta.h"
#include "devices/ServicosDispositivos.h"
#include "messages/ServicosModulosMensagens.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using namespace fluxo;

// Compared with the consulted card's network and stored with the pending record; the requests here
// that write a literal "21" must stay in step with it.
constexpr int32_t kRede = 21;
// One code serves the send, the chip finish and the pending guard, so the three speak of the same
// request.
constexpr int32_t kRequisicao = 240;
constexpr std::size_t kMaximoConfirmacao = 512;
constexpr std::size_t kMaximoDisplay = 159;
constexpr std::size_t kMaximoNsu = 17;

// Slot numbers shared by the flow tables, which fill them, and the Executa steps, which read them.
// Payment and withdrawal keep their value in slot 0, the reversal in slot 28, so EnviaOperacao
// must pick the slot by operation.
enum : int32_t {
    kCampoValor = 0,
    kCampoModalidade = 1,
    kCampoCheque = 3,
    kCampoTrilha = 7,
    kCampoSenha = 9,
    kCampoCodigoSeguranca = 10,
    kCampoDocumento = 13,
    kCampoParcelas = 17,
    kCampoValorEstorno = 28,
    kCampoBarras = 30,
    kCampoVencimento = 31,
    kCampoDataPagamento = 37,
    kCampoConvenio = 89,
};

struct Estado {
    int32_t habilitado = 0; // [CorrespondenteBancario] HabilitaPgtoContasBanrisul
};
Estado estado;

void Mostra(int32_t comando, int32_t mensagem) {
    ColetaCampo(comando, -1, 0, 0, TextoMensagem(mensagem), nullptr);
}

// ---- Requests ----

// "UNSU:" and the last confirmed NSU, when the record holds one.
void EscreveUltimoNsu(EscritorCampos& e) {
    // Ten bytes go into an eleven-byte zeroed buffer, so the text is terminated even when the NSU
    // fills its place. A short read or a record starting with a zero byte writes no field at all.
    uint8_t registro[kTamanhoDadosBanrisul] = {};
    if (LeDadosBanrisul(registro) != kTamanhoDadosBanrisul) return;
    char nsu[11] = {};
    std::memcpy(nsu, registro, 10);
    if (nsu[0]) e.P("UNSU:").P(nsu).Fim();
}

// The capture kind of a bar code or cheque ("k:data") and its data.
char TipoCaptura(const char* t) {
    // An absent capture gives a zero byte, not '0', so callers that test for '0' treat it like a
    // read one.
    return t && *t ? t[0] : '\0';
}
// Cuts at the first colon only: "0:12345" gives "12345", and a text without a colon is taken
// whole.
std::string_view DadosCaptura(const char* t) {
    const std::string_view v(CampoOuVazio(t));
    const std::size_t p = v.find(':');
    return p == std::string_view::npos ? v : v.substr(p + 1);
}
// substr throws when the start lies past the end, so a short cheque text yields an empty part
// instead; a part that runs over the end is simply shortened.
std::string_view Parte(std::string_view d, std::size_t p, std::size_t n) {
    return p < d.size() ? d.substr(p, n) : std::string_view();
}

void EscreveCodigoSeguranca(EscritorCampos& e) {
    if (const char* cseg = CampoPreenchido(kCampoCodigoSeguranca)) e.P("CSEG:").P(cseg).Fim();
}

// The cheque of slot 3: read ("1" and its digits, at most 34) or typed ("2" and its CMC-7
// parts joined by 0x04).
void EscreveCheque(EscritorCampos& e) {
    const char* cheque = ObtemCampo(kCampoCheque);
    const std::string_view d = DadosCaptura(cheque);
    if (TipoCaptura(cheque) != '0') {
        // Separators and other signs of the read line are dropped, and digits after the 34th are
        // ignored.
        std::string digitos;
        for (const char ch : d)
            if (ch >= '0' && ch <= '9' && digitos.size() < 34) digitos += ch;
        e.Texto("1").Texto(digitos.c_str());
        return;
    }
    e.Texto("2");
    // Start and length of each part in the typed text; positions 10 and 21 fall between parts and
    // are not sent.
    const std::pair<std::size_t, std::size_t> partes[] = {
        {0, 3}, {3, 3}, {6, 4}, {11, 10}, {22, 6}};
    bool primeiro = true;
    for (const auto& [p, n] : partes) {
        // The separator goes before each part but the first, even when a part is empty, so there
        // are four of them whatever the length typed.
        if (!primeiro) e.P('\x04');
        const std::string_view v = Parte(d, p, n);
        e.P(v.data(), v.size());
        primeiro = false;
    }
    // Position 28 joins the last part without a separator, making it seven characters, and is left
    // out when absent or not a digit.
    if (d.size() > 28 && d[28] >= '0' && d[28] <= '9') e.P(d[28]);
    e.Fim();
}

// ---- The reply ----

RespostaBanrisul LeResposta(int32_t n) {
    // Collects the three records of interest into strings of their own, which do not depend on the
    // reply buffer afterwards. When a code comes twice, the last record wins.
    RespostaBanrisul r;
    PercorreRegistrosResposta(n, [&](const RegistroServicoBruto& s) {
        if (s.estendido) return;
        const std::string_view d(reinterpret_cast<const char*>(s.dados),
                                 static_cast<std::size_t>(s.tamanho));
        // Cuts to the maximum first, then at the first zero byte: a 'N' record holding "123" and
        // zero padding gives "123". The flag is set even if the text ends up empty, while the
        // display has no flag and counts as absent when empty.
        const auto texto = [](std::string_view v, std::size_t maximo) {
            v = v.substr(0, maximo);
            return std::string(v.substr(0, v.find('\0')));
        };
        switch (s.codigo) {
        case 'Z':
            r.confirmacao = texto(d, kMaximoConfirmacao);
            r.temConfirmacao = true;
            break;
        case 'D':
            r.display = texto(d, kMaximoDisplay);
            break;
        case 'N':
            r.nsu = texto(d, kMaximoNsu);
            r.temNsu = true;
            break;
        default:
            break;
        }
    });
    return r;
}

// Decides three things in EnviaOperacao: whether the chip finish may run, whether missing
// confirmation data is tolerated, and which value and results are handed over.
enum class Operacao { Pagamento, Estorno, Caixa };

// The request in the buffer sent and its approval handed: the NSU and the confirmation data
// into record "09", then the pending record, then the results and the receipt. 0, -2 (the
// host refused), -5, -30 (no pending record on disk), -42 (no confirmation data) or the
// server's code.
int32_t EnviaOperacao(const EscritorCampos& e, Operacao operacao, const char* codigoPagamento) {
    // The writer remembers an overflow, so one test here covers the fields written by the callers,
    // before anything is sent.
    if (e.Excedida()) return -100;
    uint16_t codigo = 0;
    int32_t n = EnviaRecebeNavro(1, kRequisicao, 0, e.Tamanho(), &codigo, 1);
    // Tested before the sign of n, so a refused request reports -100 and not the -5 of a failed
    // exchange.
    if (RequisicaoRecusada()) return -100;
    if (n < 0) return -5;
    // A debit card taken by its chip on the shared PIN pad finishes there first.
    const FontesRequisicao fontes = ObtemFontesRequisicao();
    // The finish step gets the addresses of the host's code and of the reply size and may change
    // both, so the reply must be read only after it.
    if (operacao == Operacao::Pagamento && CampoPreenchido(kCampoTrilha) &&
        fontes.pinPadCompartilhado && fontes.chipAtivado &&
        VerificaFinalizaProcessamentoEmvPadrao(&codigo, &n, {kRequisicao, 0, e.Tamanho()}, 0) !=
            0) {
        // Pending operations are resolved before leaving. A zero host code becomes -120, since
        // returning 0 would tell the flow that the payment succeeded.
        ResolvePendencias();
        return codigo != 0 ? codigo : -120;
    }
    if (codigo != 0) {
        // A host refusal leaves nothing to undo, so the pending request is erased before the
        // message is shown.
        ApagaRequisicaoPendente();
        ExibeMensagemResposta(codigo, RespostaNavro(), n);
        return codigo;
    }
    const RespostaBanrisul r = LeResposta(n);
    if (!r.temConfirmacao) {
        if (operacao == Operacao::Caixa) {
            // A desk function moves no money: without confirmation data nothing is pending.
            ApagaRequisicaoPendente();
        } else {
            // The unanswered request stays to be undone at the next call.
            ExibeMensagemResposta(codigo, RespostaNavro(), n);
            return -42;
        }
    }
    int32_t vias = 0;
    Comprovante* comprovante = CarregaComprovanteRespostaCB(n, ViasComprovanteCB(), &vias);
    // The stored NSU is cut to nine characters while result 611 gets it whole: "000000123456" is
    // kept as "000000123". A failed write is only traced, because the host has already approved
    // the operation.
    if (r.temNsu && r.temConfirmacao &&
        !GravaProximoNsuBanrisul(r.nsu.substr(0, 9).c_str(), r.confirmacao.c_str()))
        TraceTexto("EnviaOperacaoBanrisul", "DadosBanrisul", "nao gravado");
    // From here until Conclui, a return leaves the operation unconcluded. A desk function without
    // confirmation data passes through without writing a record.
    GuardaPendenteTerminal guarda(kRequisicao);
    if (r.temConfirmacao) {
        // Written before the display, the results and the receipt, so that an interruption during
        // those still finds the operation on disk. Both the return code and the guard's own state
        // must agree.
        const int32_t g = guarda.Grava(kRede, r.confirmacao.c_str(),
                                       static_cast<int32_t>(r.confirmacao.size()), 0);
        if (!guarda.Gravado() || g != 0) {
            TraceInteiro("EnviaOperacaoBanrisul", "Pendente", g);
            return -30;
        }
    }
    // Shown only when the host sent a text; a nonzero answer from the caller ends with -2 before
    // results are handed.
    if (!r.display.empty() &&
        ColetaCampo(CMD_MENSAGEM, MSG_ID_SERVIDOR, 0, 0, r.display.c_str(), nullptr) != 0)
        return -2;
    const char* valor =
        CampoDigitosSemZeros(operacao == Operacao::Estorno ? kCampoValorEstorno : kCampoValor);
    if (operacao == Operacao::Pagamento) {
        const std::string barras = CampoOuVazio(ObtemCampo(kCampoBarras));
        // The chain stops at the first result refused, so the later ones are not delivered and the
        // operation is not concluded.
        if (RecebeResultado(608, codigoPagamento) != 0 || RecebeResultado(607, "1") != 0 ||
            RecebeResultado(612, codigoPagamento[0] == '8' ? "1" : "0") != 0 ||
            RecebeResultado(624, barras.c_str()) != 0 || RecebeResultado(601, valor) != 0 ||
            RecebeResultado(609, valor) != 0)
            return -2;
    } else if (operacao == Operacao::Estorno) {
        if (RecebeResultado(602, valor) != 0) return -2;
    }
    // The two copies differ on refusal: the client's marks the operation undone and resolves it
    // before returning -2, the establishment's only returns -2 without reaching Conclui.
    if (comprovante && vias > 0) {
        if (ComprovanteEntregaVias(comprovante, kViaCliente, 0) != 0) {
            // Refused: undone at once.
            guarda.Desfaz();
            ResolvePendencias();
            return -2;
        }
        if (ComprovanteEntregaVias(comprovante, kViaEstabelecimento, 1) != 0) return -2;
    }
    if (r.temNsu && RecebeResultado(611, r.nsu.c_str()) != 0) return -2;
    // Must stay last: it confirms the operation, and nothing after it can fail.
    guarda.Conclui();
    return 0;
}

// ---- Steps ----

int32_t ExecutaPagamentoContaBanrisul(PassoFluxo*) {
    // Lives until the function returns, so its cleanup also covers the early return of the change
    // step.
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    const char* barras = ObtemCampo(kCampoBarras);
    const std::string codigoBarras(DadosCaptura(barras));
    // The "10" in this place tells a payment from the reversal's "20" and the desk's "01" and
    // "02".
    e.Texto("21").Adm().Texto("28").Texto("10").CampoDigitos(kCampoValor);
    // A capture of kind '0' is sent as "2", and the other kinds, or none, as "1": "0:8366" gives
    // "2" followed by "8366".
    e.Texto(TipoCaptura(barras) == '0' ? "2" : "1").Texto(codigoBarras.c_str());
    e.Campo(kCampoVencimento);
    e.Texto(CampoPreenchido(kCampoConvenio) ? ObtemCampo(kCampoConvenio) : "076");
    // The means of payment comes from the slots filled, not from the menu choice: a card track
    // wins over a cheque, and with neither it is cash. The request gets "1", "2" or "3", and
    // result 608 gets "0100", "0000" or "9800".
    const char* codigoPagamento = "9800";
    if (CampoPreenchido(kCampoTrilha)) {
        e.Texto("1").Cartao().Campo(kCampoSenha);
        EscreveCodigoSeguranca(e);
        codigoPagamento = "0100";
    } else if (CampoPreenchido(kCampoCheque)) {
        e.Texto("2");
        EscreveCheque(e);
        codigoPagamento = "0000";
    } else {
        e.Texto("3");
    }
    EscreveUltimoNsu(e);
    // Option 1 is cash. The change dialogue runs before the send, so leaving it costs nothing at
    // the host.
    if (ConverteTextoParaInt(CampoOuVazio(ObtemCampo(kCampoModalidade))) == 1) {
        const int32_t r = ColetaValorDinheiroTroco(ValorCentavosCB(ObtemCampo(kCampoValor)));
        if (r != RET_PROXIMO) return r;
    }
    return EnviaOperacao(e, Operacao::Pagamento, codigoPagamento);
}

int32_t ExecutaEstornoPagamentoBanrisul(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    // Menu values become the same digits the payment sends: 4 gives "1", 2 gives "2", and the
    // rest, an empty slot included, gives "3". Card data is written for 4 alone.
    const int32_t modalidade = ConverteTextoParaInt(CampoOuVazio(ObtemCampo(kCampoModalidade)));
    e.Texto("21").Adm().Texto("28").Texto("20");
    e.Texto(modalidade == 4 ? "1" : modalidade == 2 ? "2" : "3");
    if (modalidade == 4) e.Cartao();
    e.CampoDigitos(kCampoValorEstorno).Campo(kCampoDocumento).Campo(kCampoDataPagamento);
    EscreveUltimoNsu(e);
    return EnviaOperacao(e, Operacao::Estorno, "");
}

// Opening and closing differ only in the code passed. With no value or card in the request,
// EnviaOperacao accepts a reply without confirmation data.
int32_t ExecutaFuncaoCaixaBanrisul(const char* codigo) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    e.Texto("21").Adm().Texto("28").Texto(codigo);
    EscreveUltimoNsu(e);
    return EnviaOperacao(e, Operacao::Caixa, "");
}
int32_t ExecutaAberturaCaixaBanrisul(PassoFluxo*) {
    return ExecutaFuncaoCaixaBanrisul("01");
}
int32_t ExecutaFechamentoCaixaBanrisul(PassoFluxo*) {
    return ExecutaFuncaoCaixaBanrisul("02");
}

// Sent through the common transaction call, so the NSU and pending handling of EnviaOperacao does
// not apply; the last NSU still travels in the request.
int32_t ExecutaSaqueBanrisul(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    e.Texto("21").Adm().Cartao().CampoDigitos(kCampoValor).Campo(kCampoSenha).Texto("1");
    EscreveCodigoSeguranca(e);
    EscreveUltimoNsu(e);
    e.Texto("TCARTAO:6;");
    if (e.Excedida()) return -100;
    int32_t tamanho = 0;
    const char* outro = TextoMensagem(117);
    return EnviaRecebeTransacao(100, 2, 73, e.Palavra(), e.Tamanho(), &tamanho, "05", "9900", outro,
                                outro);
}

// The two instalment products share fields and codes and differ only in the TCARTAO text. The
// overflow test precedes the send, as nothing later would look at the writer.
int32_t ExecutaDebitoParceladoBanrisul(const char* tipoCartao) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    e.Rede().Adm().CampoDigitos(kCampoValor).Cartao().Campo(kCampoSenha).Campo(kCampoParcelas);
    e.Texto(tipoCartao);
    EscreveCodigoSeguranca(e);
    if (e.Excedida()) return -100;
    int32_t tamanho = 0;
    return EnviaRecebeTransacao(100, 2, 37, e.Palavra(), e.Tamanho(), &tamanho, "00", "0103",
                                TextoMensagem(45), TextoMensagem(148));
}
int32_t ExecutaCreditoUmMinutoBanrisul(PassoFluxo*) {
    return ExecutaDebitoParceladoBanrisul("TCARTAO:4");
}
int32_t ExecutaBancoSimParceladoBanrisul(PassoFluxo*) {
    return ExecutaDebitoParceladoBanrisul("TCARTAO:5");
}

int32_t ValidaTipoEntradaChequeBanrisul(PassoFluxo*) {
    // A cheque of kind '0', typed by hand, is turned back with a message and asked for again.
    if (TipoCaptura(ObtemCampo(kCampoCheque)) == '0') {
        Mostra(CMD_MENSAGEM_ESPERA, 5655);
        return RET_REPETE;
    }
    return RET_PROXIMO;
}

// The card consulted as a debit card; only a network-21 card goes on.
int32_t ValidaCartaoBanrisul(PassoFluxo* passo) {
    // Set before the consultation, which has to run for the debit function.
    DefineCodigoFuncaoAtual(2);
    const int32_t r = ExecutaConsultaTransacao(passo);
    // Results other than RET_PROXIMO go back unchanged, so a cancelled or failed consultation is
    // not mistaken for a card of another network.
    if (r != RET_PROXIMO) return r;
    if (ObtemCodigoRede() != kRede) {
        Mostra(CMD_MENSAGEM_ESPERA, 47);
        return RET_REPETE;
    }
    return RET_PROXIMO;
}

// The same function code as in ValidaCartaoBanrisul, as a step of its own so that a flow can set
// it before the card is collected.
int32_t DefineFuncaoDebito(PassoFluxo*) {
    DefineCodigoFuncaoAtual(2);
    return RET_PROXIMO;
}

// The chip processing, when the consultation took the card by its chip.
int32_t ProcessaChipBanrisul(PassoFluxo* passo) {
    if (!ConsultaCartaoAtual().transacaoChip) return RET_PROXIMO_SEM_REGISTRO;
    return ExecutaProcessamentoChip(passo);
}

// ---- Flows ----

constexpr PassoFluxo Senha() {
    return Registro(PASSO_COLETA_FUNCAO, 0, kCampoSenha, MSG_ID_SENHA, 0, 6, 1, nullptr,
                    ExecutaPassoSenha, nullptr);
}
constexpr PassoFluxo CodigoSeguranca() {
    return Coleta(56, kCampoCodigoSeguranca, 514, 1, 5, nullptr, AceitaCampo);
}
// The validator consults the card at the moment it is collected, so the chip and password steps
// placed after this one can rely on the consultation.
constexpr PassoFluxo Cartao() {
    return Coleta(0, kCampoTrilha, -1, 0, 39, nullptr, ValidaCartaoBanrisul);
}

PassoFluxo pagamentoFinal[] = {
    Final(ExecutaPagamentoContaBanrisul),
};
PassoFluxo pagamentoCheque[] = {
    Coleta(5642, kCampoCheque, 517, 25, 36, nullptr, ValidaTipoEntradaChequeBanrisul),
    Final(ExecutaPagamentoContaBanrisul),
};
// The order matters: the card's consultation tells ProcessaChipBanrisul whether there is a chip to
// process.
PassoFluxo pagamentoDebito[] = {
    Rotulo(9),         Cartao(),
    CodigoSeguranca(), Chamada(ProcessaChipBanrisul),
    Senha(),           Final(ExecutaPagamentoContaBanrisul),
};
// The common data comes first, then the option leads to the table for that means of payment. The
// option values 1, 2 and 4 go to slot 1 and are compared as numbers in the Executa steps, so
// changing them here means changing them there.
PassoFluxo pagamento[] = {
    Coleta(170, kCampoValor, 601, 0, 13, nullptr, AceitaCampo),
    Coleta(191, kCampoBarras, -1, 35, 50, nullptr, AceitaCampo),
    Coleta(1319, kCampoVencimento, 600, 0, 8, nullptr, AceitaCampo),
    Menu(162, kCampoModalidade, nullptr),
    Opcao(118, 3009, 1, nullptr, nullptr, pagamentoFinal),
    Opcao(5633, 3010, 2, nullptr, nullptr, pagamentoCheque),
    Opcao(8, 3011, 4, nullptr, DefineFuncaoDebito, pagamentoDebito),
    FimMenu(),
    Final(ExibeCartaoNaoAceito),
};

// Shared by cash and cheque; the value kept in slot 1 tells them apart when the request is built.
PassoFluxo estornoFinal[] = {
    Final(ExecutaEstornoPagamentoBanrisul),
};
PassoFluxo estornoDebito[] = {
    Rotulo(9),
    Cartao(),
    Final(ExecutaEstornoPagamentoBanrisul),
};
// Uses the payment's option values 1, 2 and 4, and slot 28 for the value.
PassoFluxo estorno[] = {
    Coleta(1328, kCampoDocumento, 516, 1, 9, nullptr, AceitaCampo),
    Coleta(170, kCampoValorEstorno, 601, 0, 13, nullptr, AceitaCampo),
    Coleta(1320, kCampoDataPagamento, -1, 8, 8, nullptr, ValidaDataAteHojeCampo),
    Menu(1284, kCampoModalidade, nullptr),
    Opcao(118, 0, 1, nullptr, nullptr, estornoFinal),
    Opcao(5633, 0, 2, nullptr, nullptr, estornoFinal),
    Opcao(8, 0, 4, nullptr, nullptr, estornoDebito),
    FimMenu(),
    Final(ExibeCartaoNaoAceito),
};

PassoFluxo saque[] = {
    Coleta(170, kCampoValor, 601, 0, 13, nullptr, AceitaCampo),
    Rotulo(9),
    Chamada(DefineFuncaoDebito),
    Cartao(),
    Chamada(ProcessaChipBanrisul),
    Senha(),
    CodigoSeguranca(),
    Final(ExecutaSaqueBanrisul),
};

PassoFluxo aberturaCaixa[] = {
    Final(ExecutaAberturaCaixaBanrisul),
};
PassoFluxo fechamentoCaixa[] = {
    Final(ExecutaFechamentoCaixaBanrisul),
};
PassoFluxo administrativo[] = {
    Menu(10580, 0, nullptr),
    Opcao(1289, 3209, -1, nullptr, nullptr, aberturaCaixa),
    Opcao(1337, 3210, -1, nullptr, nullptr, fechamentoCaixa),
    Opcao(134, 57, -1, nullptr, nullptr, FluxoUltimoComprovante()),
    FimMenu(),
    Final(ExibeTrnNaoHabilitada),
};

// The instalment debits, after the debit card's consultation.
PassoFluxo umMinuto[] = {
    Coleta(6, kCampoParcelas, 511, 1, 2, nullptr, ValidaNumeroPositivo),
    Chamada(ProcessaChipBanrisul),
    Senha(),
    Final(ExecutaCreditoUmMinutoBanrisul),
};
// Matches the steps of umMinuto up to the last, which sends TCARTAO:5 in place of 4.
PassoFluxo bancoSim[] = {
    Coleta(6, kCampoParcelas, 511, 1, 2, nullptr, ValidaNumeroPositivo),
    Chamada(ProcessaChipBanrisul),
    Senha(),
    Final(ExecutaBancoSimParceladoBanrisul),
};

// ---- Hooks ----

void CarregaConfiguracaoBanrisul() {
    estado.habilitado = LeAjusteInteiro(ArquivoConfiguracao(), "CorrespondenteBancario",
                                        "HabilitaPgtoContasBanrisul");
}

} // namespace

RespostaBanrisul LeRespostaBanrisul(int32_t tamanho) {
    return LeResposta(tamanho);
}

// Gives the address and not the value, so a configuration loaded later is seen through the same
// pointer.
int32_t* HabilitacaoBanrisul() {
    return &estado.habilitado;
}
PassoFluxo* FluxoPagamentoContaBanrisul() {
    return pagamento;
}
PassoFluxo* FluxoEstornoPagamentoBanrisul() {
    return estorno;
}
PassoFluxo* FluxoSaqueBanrisul() {
    return saque;
}
PassoFluxo* FluxoAdministrativoBanrisul() {
    return administrativo;
}

// Registers the configuration hook and the two debit-menu entries; the other flows are reached
// through the head functions above.
void RegistraModuloBanrisul() {
    // The instalment products are the consultation's permissions 18 and 19, cleared with it
    // at every start: the module keeps nothing of its own for one call.
    RegistraModulo(ModuloNavro::PassosBanrisul,
                   {.carregaConfiguracao = CarregaConfiguracaoBanrisul});
    RegistraEntradaMenuModulo(EntradaMenuModulo::DebitoUmMinutoBanrisul, umMinuto,
                              HabilitacaoPermissaoConsultaBin(18));
    RegistraEntradaMenuModulo(EntradaMenuModulo::DebitoBancoSimBanrisul, bancoSim,
                              HabilitacaoPermissaoConsultaBin(19));
}
