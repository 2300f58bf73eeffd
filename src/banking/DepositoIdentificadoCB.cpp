/*
 * Runs a deposit into an account chosen by the depositor's name, a code or a card. The step tables
 * fill the slots, and their final step asks for cash and cheques, has the total confirmed, queries
 * the account and sends the deposit as a kept request. When the reply carries a restriction
 * record, the refused cheques are shown, the reduced total is confirmed and the deposit is sent
 * again without them. Slots 380 and 384, set by the menus, decide what the account query writes,
 * so tables and query must change together.
 */
#include "banking/DepositoIdentificadoCB.h"

#include "banking/CB.h"
#include "banking/ContaCB.h"
#include "banking/ParametrosCB.h"
#include "banking/TributoCB.h"
#include "engine/RegistrosFluxo.h"
#include "engine/ServicosModulos.h"
#include "foundation/FuncoesString.h"
#include "messages/EscritorCampos.h"
#include "messages/PercorreResposta.h"
#include "messages/ServicosModulosMensagens.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace fluxo;

// Both card tables put this label just before their card-reading step.
constexpr int32_t kRotuloCartao = 9;
constexpr std::size_t kMaximoRegistroA = 356;
// Longer digit strings are refused in ColetaCheques and the cheque is asked again, so a stored
// cheque has at most 30 digits.
constexpr std::size_t kMaximoDigitosCheque = 30;
// Size of one cheque's entry in the restriction record; only its first two characters are
// examined.
constexpr std::size_t kEntradaRestricao = 14;

// Returns a view, not a copy, so it must not be kept past a change of the slot's text. A null slot
// reads as empty, which lets callers compare without a check.
std::string_view Campo(int32_t slot) {
    const char* t = ObtemCampo(slot);
    return t ? std::string_view(t) : std::string_view();
}

// One cheque as it goes into the request: tipo is the code from TipoCaptura, dados holds digits
// only, and valor is in the same unit as the cash amount, since the two are added.
struct ChequeDeposito {
    char tipo;
    std::string dados;
    int64_t valor;
};

int64_t Soma(const std::vector<ChequeDeposito>& cheques) {
    int64_t s = 0;
    for (const ChequeDeposito& c : cheques)
        s += c.valor;
    return s;
}

// The request swaps the collector's first two codes: '0' is sent as '1' and '1' as '0'. Any other
// first character, including the terminator of an empty answer, becomes '2'.
char TipoCaptura(const char* resposta) {
    return resposta[0] == '0' ? '1' : resposta[0] == '1' ? '0' : '2';
}

// Drops separators and other marks, keeping the digits in order: "<123:45>" gives "12345".
std::string Digitos(const char* t) {
    std::string d;
    for (const char* p = t; *p; ++p)
        if (*p >= '0' && *p <= '9') d += *p;
    return d;
}

// The cheques: 0, or the step's result of a back or cancel answer.
int32_t ColetaCheques(std::vector<ChequeDeposito>* cheques) {
    // The limit is tested before the question, so after the 25th cheque the loop ends without
    // asking for another.
    while (cheques->size() < kMaximoChequesDepositoCB) {
        char resposta[8] = {};
        const int32_t a = ColetaCampo(CMD_PERGUNTA_SIM_NAO, -1, 0, 1,
                                      TextoMensagem(cheques->empty() ? 1321 : 5647), resposta);
        if (a == COLETA_VOLTA) return RET_VOLTA_1;
        if (a != COLETA_OK) return -2;
        // In these yes/no answers '0' is yes and '1' is no, so '1' ends the list. With no cheque
        // entered the result is still 0, with an empty vector.
        if (resposta[0] == '1') break;
        ChequeDeposito c{};
        for (;;) {
            char dados[48] = {};
            const int32_t d =
                ColetaCampo(CMD_COLETA_CHEQUE, 517, 25, 36, TextoMensagem(5642), dados);
            if (d == COLETA_VOLTA) return RET_VOLTA_1;
            if (d != COLETA_OK) return -2;
            if (ArmazenaCampo(3, dados) != 0) return -4;
            c.tipo = TipoCaptura(dados);
            // The first character is the capture code and the second is skipped; the digits start
            // at the third. The length test keeps the pointer inside the text for answers of two
            // characters or fewer.
            c.dados = Digitos(std::strlen(dados) > 2 ? dados + 2 : "");
            if (c.dados.size() <= kMaximoDigitosCheque) break;
            MostraCB(CMD_MENSAGEM_ESPERA, TextoMensagem(314));
        }
        if (const int32_t r = PedeValorContaCB(1386, 632, true, &c.valor); r != 0) return r;
        // The cheque joins the list only once its amount is accepted; a back or cancel before this
        // leaves no half-filled entry.
        cheques->push_back(c);
    }
    return 0;
}

int32_t Envia(const EscritorCampos& e, int32_t salva, int32_t* n) {
    return EnviaPedidoCB(e, 0, salva, n);
}

// The account query: the account and its holder. RET_PROXIMO with *identificacao (the 20
// characters of the 'A' record, empty without one), or the step's result.
int32_t ConsultaConta(std::string* identificacao, bool* temA) {
    const LimpezaRequisicaoNavro limpeza;
    DefineGrupoCB(3);
    EscritorCampos e;
    EscreveCabecalhoCB(e, "32");
    // Each branch writes the slots its own menu path collected. Kinds 1 and 2 have a typed
    // account, hence the key in slot 109; kinds 3 and 4 send the card when slot 384 is "2", else
    // the typed identification.
    const std::string_view modalidade = Campo(380);
    const bool magnetico = Campo(384) == "2";
    if (modalidade == "1")
        e.Texto("1").Campo(115).Texto("01").Campo(109);
    else if (modalidade == "2")
        e.Texto("2").Campo(381).Texto("01").Campo(109);
    else if (modalidade == "3" && magnetico)
        e.Texto("3").Texto("1").Cartao();
    else if (modalidade == "3")
        e.Texto("3").Texto("2").Campo(381).Campo(80).Campo(382).Campo(383);
    else if (magnetico)
        e.Texto("4").Texto("1").Cartao();
    else
        e.Texto("4").Texto("2").Campo(14);
    int32_t n = 0;
    if (const int32_t r = Envia(e, 0, &n); r != 0) return r;
    std::string a;
    PercorreRegistrosResposta(n, [&](const RegistroServicoBruto& reg) {
        if (reg.codigoReal != 'A') return;
        a.assign(reinterpret_cast<const char*>(reg.dados),
                 std::min<std::size_t>(static_cast<std::size_t>(std::max(0, reg.tamanho)),
                                       kMaximoRegistroA));
        *temA = true;
    });
    // A reply without an 'A' record is not a failure: the deposit continues with an empty
    // identification and the account slots as they were.
    if (!*temA) return RET_PROXIMO;
    const std::string_view d = a;
    *identificacao = d.size() > 4 ? std::string(d.substr(4, 20)) : std::string();
    // The account's parts, each only when the record holds it.
    const struct {
        int32_t slot;
        std::size_t de, n;
    } partes[] = {{74, 24, 3}, {123, 27, 4}, {124, 31, 1}, {75, 32, 13}, {125, 45, 2}};
    // The parts run without gaps from 24 to 46, so a short record fills just the leading ones. A
    // record of 40 bytes, for instance, stores slots 74, 123 and 124 but not 75, which needs 45.
    for (const auto& p : partes)
        if (d.size() >= p.de + p.n &&
            ArmazenaCampo(p.slot, std::string(d.substr(p.de, p.n)).c_str()) != 0)
            return -4;
    // 47 bytes means that all five parts were stored, so the key can be rebuilt from them; with
    // fewer it would mix old and new parts.
    if (d.size() >= 47) {
        const int32_t chave = MontaChaveContaCB(nullptr);
        if (chave != RET_PROXIMO) return chave;
    }
    // Exactly 82 bytes is the form that ConfirmaFavorecidoContaCB takes; anything but its yes (1)
    // ends the query with that result.
    if (d.size() == 82) {
        if (const int32_t c = ConfirmaFavorecidoContaCB(d); c != 1) return c;
    }
    return RET_PROXIMO;
}

// The deposit request. identificacao null: the re-send (no account identification, both
// amounts always written).
void EscreveDeposito(EscritorCampos& e, int64_t dinheiro,
                     const std::vector<ChequeDeposito>& cheques, const std::string* identificacao) {
    // Recomputed from the list given, so the re-send's total covers just the accepted cheques.
    const int64_t totalCheques = Soma(cheques);
    const bool reenvio = identificacao == nullptr;
    EscreveCabecalhoCB(e, "33");
    e.Texto(DecimalCB(dinheiro + totalCheques).c_str()).Texto("01").Campo(109);
    // Both branches write two fields. Without a document in slot 5 the kind is "N" and the number
    // is an empty text; otherwise slot 122 chooses "F" for zero and "J" for the rest.
    if (CampoPreenchido(5))
        e.Texto(ConverteTextoParaInt(ObtemCampo(122)) == 0 ? "F" : "J").Campo(5);
    else
        e.Texto("N").Texto("");
    e.Campo(115);
    e.Texto(reenvio ? "" : identificacao->c_str());
    // On the first send an amount of zero goes as an empty text, here and for the cheques: a
    // cash-only deposit writes its cash and leaves the cheque total empty.
    e.Texto(reenvio || dinheiro ? DecimalCB(dinheiro).c_str() : "");
    e.Texto(reenvio || totalCheques ? DecimalCB(totalCheques).c_str() : "");
    // The count comes before the cheques, and each cheque then writes three fields: type, digits
    // and amount.
    e.Numero(static_cast<int32_t>(cheques.size()));
    for (const ChequeDeposito& c : cheques) {
        const char k[2] = {c.tipo, 0};
        e.Texto(k).Texto(c.dados.c_str()).Texto(DecimalCB(c.valor).c_str());
    }
    EscrevePagadorVersaoCB(e);
}

// presente says that a restriction record came; valida says that it covered the whole list sent.
// aceitos and recusados are filled only in the valid case and then split that list, keeping its
// order.
struct Restricao {
    bool presente = false;
    bool valida = false;
    std::vector<ChequeDeposito> aceitos, recusados;
};

// An 'A' record of kind 33 names, per cheque sent, whether the bank refuses it.
Restricao LeRestricao(int32_t n, const std::vector<ChequeDeposito>& cheques) {
    Restricao r;
    PercorreRegistrosResposta(n, [&](const RegistroServicoBruto& reg) {
        // Only the first matching record counts. The minimum of 4 bytes makes the kind at 2-3
        // readable.
        if (r.presente || reg.codigoReal != 'A' || reg.tamanho < 4) return;
        const std::string_view d(
            reinterpret_cast<const char*>(reg.dados),
            std::min<std::size_t>(static_cast<std::size_t>(reg.tamanho), kMaximoRegistroA));
        if (d.substr(2, 2) != "33") return;
        r.presente = true;
        int32_t quantidade =
            d.size() >= 6 ? ConverteTextoParaInt(std::string(d.substr(4, 2)).c_str()) : 0;
        // Entries start at byte 6. With two cheques sent, 34 bytes hold both, (34 - 6) / 14 = 2,
        // while 33 bytes hold one and the record stays invalid.
        const std::size_t cabem = d.size() > 6 ? (d.size() - 6) / kEntradaRestricao : 0;
        const std::size_t nomeados =
            std::min({static_cast<std::size_t>(std::max(0, quantidade)), cabem, cheques.size()});
        if (nomeados < cheques.size()) return;
        for (std::size_t i = 0; i < nomeados; ++i) {
            // An entry refuses its cheque by carrying that cheque's own 1-based number in two
            // digits: "03" in the third entry refuses the third cheque, and any other text there
            // accepts it.
            const char proprio[3] = {static_cast<char>('0' + (i + 1) / 10),
                                     static_cast<char>('0' + (i + 1) % 10), 0};
            const std::string_view entrada = d.substr(6 + i * kEntradaRestricao, 2);
            (entrada == proprio ? r.recusados : r.aceitos).push_back(cheques[i]);
        }
        r.valida = true;
    });
    return r;
}

// Lists each refused cheque with its digits and amount, then asks whether to go on. Only an
// explicit yes gives true; back and cancel count as no. The message is removed whatever the
// answer.
bool ConfirmaChequesRestricaoCB(const std::vector<ChequeDeposito>& recusados) {
    std::string texto = std::string(TextoMensagem(1484)) + "\n";
    for (const ChequeDeposito& c : recusados) {
        char valor[32] = {};
        FormataValor(valor, sizeof valor, DecimalCB(c.valor).c_str());
        texto += "\nCMC7: " + c.dados + "\nValor: " + TextoMensagem(107) + " " + valor;
    }
    texto += "\n\n";
    texto += TextoMensagem(1485);
    char resposta[8] = "0";
    const int32_t a = ColetaCampo(CMD_PERGUNTA_SIM_NAO, -1, 0, 1, texto.c_str(), resposta);
    ColetaCampo(CMD_REMOVE_MENSAGEM, -1, 0, 0, nullptr, nullptr);
    return a == COLETA_OK && resposta[0] == '0';
}

// Final step of the three tables. Amounts are gathered and confirmed before any request leaves, so
// a cancel up to that point has nothing to undo.
int32_t ExecutaDepositoIdentificadoCB(PassoFluxo*) {
    const ParametrosContaCB& p = ParametrosCB();
    int64_t dinheiro = 0;
    std::vector<ChequeDeposito> cheques;
    for (;;) {
        // Going back from the total restarts the whole entry, so both amounts are reset or the old
        // cheques would be counted twice.
        dinheiro = 0;
        cheques.clear();
        if (p.depositoDinheiro) {
            if (const int32_t r = PedeValorContaCB(1381, 631, false, &dinheiro); r != 0) return r;
        }
        if (p.depositoCheque) {
            if (const int32_t r = ColetaCheques(&cheques); r != 0) return r;
        }
        const RespostaConfirmacaoCB c = ConfirmaValorTotalCB(dinheiro + Soma(cheques));
        if (c == RespostaConfirmacaoCB::Sim) break;
        if (c == RespostaConfirmacaoCB::Nao) return -2;
        // Back: the amounts are asked again.
    }
    std::string identificacao;
    bool temA = false;
    if (const int32_t r = ConsultaConta(&identificacao, &temA); r != RET_PROXIMO) return r;
    // Called only when there is cash, and before the request is written, but with the whole
    // deposit, cash plus cheques.
    if (dinheiro > 0) FormataIdentificacaoPagadorCB(dinheiro + Soma(cheques));
    int32_t n = 0;
    {
        const LimpezaRequisicaoNavro limpeza;
        EscritorCampos e;
        EscreveDeposito(e, dinheiro, cheques, &identificacao);
        if (const int32_t r = Envia(e, 1, &n); r != 0) return r;
    }
    const Restricao restricao = LeRestricao(n, cheques);
    if (!restricao.presente) return AprovacaoContaCB(n);
    if (!restricao.valida) {
        ExibeMensagemResposta(0, RespostaNavro(), n);
        return -42;
    }
    if (!ConfirmaChequesRestricaoCB(restricao.recusados)) return -2;
    // The total has changed, so it needs a new confirmation. Unlike in the first one, back here
    // also ends the operation.
    if (ConfirmaValorTotalCB(dinheiro + Soma(restricao.aceitos)) != RespostaConfirmacaoCB::Sim)
        return -2;
    // The first deposit, still held for the server, is undone by the send before this one.
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    EscreveDeposito(e, dinheiro, restricao.aceitos, nullptr);
    if (const int32_t r = Envia(e, 1, &n); r != 0) return r;
    // The second reply goes straight to approval; it is not searched for another restriction.
    return AprovacaoContaCB(n);
}

// Options jump by address, so inserting or removing a row means adjusting these indexes. Typed
// entry fills slots 381, 80, 382 and 383, in the order in which ConsultaConta writes them for kind
// 3.
PassoFluxo cartaoPagamento[] = {
    /*  0 */ Menu(36, 384, nullptr, 1, 1),
    /*  1 */ Opcao(105, 3376, 2, nullptr, nullptr, &cartaoPagamento[5]),
    /*  2 */ Opcao(108, 3375, 1, nullptr, nullptr, &cartaoPagamento[8]),
    /*  3 */ FimMenu(),
    /*  4 */ Final(ExibeCartaoNaoAceito),
    /*  5 */ Rotulo(kRotuloCartao),
    /*  6 */ Coleta(0, 7, -1, 0, 80, nullptr, nullptr),
    /*  7 */ Final(ExecutaDepositoIdentificadoCB),
    /*  8 */ Coleta(1478, 381, 2320, 1, 19, nullptr, nullptr),
    /*  9 */ Coleta(1480, 80, 2321, 1, 5, nullptr, nullptr),
    /* 10 */ Coleta(1481, 382, 2322, 1, 2, nullptr, nullptr),
    /* 11 */ Coleta(1482, 383, 2323, 1, 2, nullptr, nullptr),
    /* 12 */ Final(ExecutaDepositoIdentificadoCB),
};

// Same shape as the card payment table, but typed entry collects only slot 14, which ConsultaConta
// sends for kind 4.
PassoFluxo pagamentoFatura[] = {
    /* 0 */ Menu(36, 384, nullptr, 1, 1),
    /* 1 */ Opcao(105, 3378, 2, nullptr, nullptr, &pagamentoFatura[5]),
    /* 2 */ Opcao(108, 3377, 1, nullptr, nullptr, &pagamentoFatura[8]),
    /* 3 */ FimMenu(),
    /* 4 */ Final(ExibeCartaoNaoAceito),
    /* 5 */ Rotulo(kRotuloCartao),
    /* 6 */ Coleta(0, 7, -1, 0, 80, nullptr, nullptr),
    /* 7 */ Final(ExecutaDepositoIdentificadoCB),
    /* 8 */ Coleta(114, 14, 512, 1, 25, nullptr, nullptr),
    /* 9 */ Final(ExecutaDepositoIdentificadoCB),
};

// Options 1 and 2 collect a name or a code and meet at row 11 for the typed account; row 9 skips
// the code question after a name. Options 3 and 4 leave for their own tables, where the account
// comes from the query's reply.
PassoFluxo depositoIdentificado[] = {
    /*  0 */ Chamada(ConsultaParametrosContaCB),
    /*  1 */ Menu(1477, 380, nullptr, 1, 1),
    /*  2 */ Opcao(1487, 3371, 1, nullptr, nullptr, &depositoIdentificado[8]),
    /*  3 */ Opcao(1488, 3372, 2, nullptr, nullptr, &depositoIdentificado[10]),
    /*  4 */ Opcao(1489, 3373, 3, nullptr, nullptr, cartaoPagamento),
    /*  5 */ Opcao(1490, 3374, 4, nullptr, nullptr, pagamentoFatura),
    /*  6 */ FimMenu(),
    /*  7 */ Final(ExibeCartaoNaoAceito),
    /*  8 */ Coleta(1344, 115, 633, 1, 32, nullptr, nullptr),
    /*  9 */ Desvio(&depositoIdentificado[11]),
    /* 10 */ Coleta(1478, 381, 2320, 1, 19, nullptr, nullptr),
    /* 11 */ Coleta(1291, 74, 626, 1, 3, nullptr, nullptr),
    /* 12 */ Coleta(1290, 123, 627, 1, 4, nullptr, nullptr),
    /* 13 */ Coleta(1326, 124, 628, 0, 1, HabilitacaoDigitoAgenciaCB(), nullptr),
    /* 14 */ Coleta(1304, 75, 629, 1, 13, nullptr, nullptr),
    /* 15 */ Coleta(1327, 125, 630, 1, 2, nullptr, nullptr),
    /* 16 */ Chamada(MontaChaveContaCB),
    /* 17 */ Final(ExecutaDepositoIdentificadoCB),
};

} // namespace

// Results below zero arise here, while a positive one is the server's own code. A writer that
// overflowed is stopped before anything is sent.
int32_t EnviaPedidoCB(const EscritorCampos& e, uint16_t palavra, int32_t salva, int32_t* n) {
    if (e.Excedida()) return -100;
    MostraCB(CMD_MENSAGEM, TextoMensagem(5));
    uint16_t codigo = 0;
    *n = EnviaRecebeNavro(salva, kRequisicaoCB, palavra, e.Tamanho(), &codigo, 1);
    if (RequisicaoRecusada()) return -100;
    // No reply: the record of a kept request is left in place, because the server may have carried
    // it out. A refusal, below, is an answer, so there the record is deleted.
    if (*n <= 0) return -5;
    if (codigo != 0) {
        if (salva) ApagaRequisicaoPendente();
        ExibeMensagemResposta(codigo, RespostaNavro(), *n);
        return codigo == 131 ? -5 : codigo;
    }
    return 0;
}

// Runs LeRestricao on placeholder cheques, since only their number matters. With 3 sent and
// entries starting "01", "00" and "03", the first and third are refused and the result is 2.
int32_t LeRestricaoDepositoCB(int32_t n, int32_t enviados) {
    const std::vector<ChequeDeposito> cheques(
        static_cast<std::size_t>(std::clamp<int32_t>(enviados, 0, kMaximoChequesDepositoCB)),
        ChequeDeposito{'2', "1", 1});
    const Restricao r = LeRestricao(n, cheques);
    if (!r.presente) return -1;
    if (!r.valida) return -42;
    // The two lists must add up to the cheques sent; a mismatch would mean that LeRestricao lost
    // or repeated one.
    if (r.aceitos.size() + r.recusados.size() != cheques.size()) std::abort();
    return static_cast<int32_t>(r.recusados.size());
}

PassoFluxo* FluxoDepositoIdentificadoCB() {
    return depositoIdentificado;
}
