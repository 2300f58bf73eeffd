/*
 * Builds and sends the requests of one card network: sale, invoice payment, cheque guarantee,
 * their cancellations and a registration query. The flow tables collect values into numbered
 * fields, and their closing steps read those fields back, write them in a fixed order and send
 * them. Outside the cancellations, the card is consulted before the request, which can change the
 * network code in use. The cheque guarantee also relies on the shared cheque index, which has to
 * be reset before the first cheque is collected and then tells how many stored cheques to send.
 */
#include "networks/infocard.h"

#include "services/Cheque.h"

#include "engine/RegistrosFluxo.h"
#include "engine/ServicosModulos.h"
#include "foundation/FuncoesString.h"
#include "foundation/NumerosDatas.h"
#include "messages/EscritorCampos.h"
#include "messages/ServicosModulosMensagens.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using namespace fluxo;

// Used by every request here except the card consultation, which goes through its own exchange.
constexpr int32_t kRequisicao = 240;
constexpr int32_t kPontoRetomada = 40; // the sale's interruption before its request
// Sum of the column widths written by LinhaCheque: 3+2+4+6+15+6+9+12+8 = 65. Change it together
// with them, or every cheque is refused.
constexpr std::size_t kLinhaCheque = 65;

// Numbers of the collected fields, the only link between the flow tables that fill them and the
// requests that read them. A cancellation keeps its value in 28, apart from the value in 0 used by
// the other operations. The cheque flow also fills fields 4, 20 and 87, written there as plain
// numbers.
enum : int32_t {
    kCampoValor = 0,
    kCampoDados = 3,
    kCampoDocumento = 5,
    kCampoTrilha = 7,
    kCampoSenha = 9,
    kCampoDocumentoCancelado = 13,
    kCampoCartao = 14,
    kCampoValidade = 15,
    kCampoQuantidade = 17,
    kCampoDataCancelada = 26,
    kCampoValorCancelado = 28,
    kCampoPlano = 42,
    kCampoEmissao = 65,
    kCampoTipoConsulta = 91,
};

// Hands out the address of the setting, not its value, because the menu registration takes a
// pointer. The const_cast is needed only for that parameter type.
int32_t* Habilitacao() {
    return const_cast<int32_t*>(&Ajustes().redes.HabilitaRedeInfoCard);
}

// Shows a message without collecting a field; the outcome of the call is dropped, so callers
// choose their own return code.
void Mostra(int32_t mensagem) {
    ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(mensagem), nullptr);
}

// ---- Requests ----

// The sale date as DDMMAAAA ("" unless it holds 8 characters).
std::string DataVenda() {
    // Turns year-month-day into day-month-year by position: "20240315" gives "15" + "03" + "2024"
    // = "15032024". The characters are not checked to be digits.
    const std::string_view d(DadosVendaAtual().DataPdv);
    if (d.size() != 8) return {};
    return std::string(d.substr(6, 2)) + std::string(d.substr(4, 2)) + std::string(d.substr(0, 4));
}
// Keeps the first 7 characters, so a longer number loses its end: "123456789" goes out as
// "1234567".
std::string CupomVenda() {
    return std::string(std::string_view(DadosVendaAtual().NumeroCupon).substr(0, 7));
}

// Fields 1 to 6; false, with "Cartao Invalido" shown, without a card.
bool Cabecalho(EscritorCampos& e, int32_t operacao) {
    // The read track wins when both fields are filled. The same choice sets the entry mode, "1"
    // for read and "2" for typed, so the mode and the card data that follows cannot disagree.
    const char* trilha = CampoPreenchido(kCampoTrilha);
    const char* digitado = CampoPreenchido(kCampoCartao);
    if (!trilha && !digitado) {
        Mostra(4619);
        return false;
    }
    e.Texto("34").Adm().Texto("6").Numero(operacao).Texto(trilha ? "1" : "2");
    e.CartaoTexto(trilha ? trilha : digitado);
    return true;
}

// The characters of the cheque's data from p, n of them as far as the data hold them.
std::string_view Parte(std::string_view d, std::size_t p, std::size_t n) {
    // The test on p is needed because substr throws when the start lies past the end; short cheque
    // data gives an empty column instead.
    return p < d.size() ? d.substr(p, n) : std::string_view();
}

// Adds exactly largura characters to the line, cutting longer text and leaving spaces after
// shorter text. The text is copied first because a string_view need not end in a null, which the
// copying function's C string argument requires.
void Esquerda(std::string& linha, std::string_view t, std::size_t largura) {
    const std::string texto(t.substr(0, largura));
    std::string campo(largura, ' ');
    char* p = campo.data();
    CopiaCampoAlinhadoEsquerda(&p, texto.c_str(), static_cast<int32_t>(largura));
    linha += campo;
}
// Right-aligned counterpart, over zeros. Unlike Esquerda it does not cut the text, so the caller
// must make sure that it fits; LinhaCheque refuses values above 12 characters beforehand.
void Direita(std::string& linha, const std::string& t, std::size_t largura) {
    std::string campo(largura, '0');
    char* p = campo.data();
    CopiaCampoAlinhadoDireita(&p, t.c_str(), static_cast<int32_t>(largura));
    linha += campo;
}

// A stored cheque as its 65 characters; false when its date or value would not fit.
bool LinhaCheque(int32_t i, std::string& bloco) {
    // The first character of the data tells the two layouts apart: '0' means typed. Each column
    // below therefore has two offsets; the first, for example, comes from positions 5 to 7 when
    // typed and 3 to 5 otherwise.
    const std::string_view d(CampoOuVazio(RegistroCheque(i, ChequeDados)));
    const std::string_view data(CampoOuVazio(RegistroCheque(i, ChequeData)));
    std::string valor(CampoOuVazio(RegistroCheque(i, ChequeValor)));
    ExtraiDigitosSemZeros(valor.data());
    // The digits are extracted in place, so the string still has its old size; it is cut at the
    // new terminator before the length is tested.
    valor.resize(std::strlen(valor.c_str()));
    if (data.size() != 8 || valor.size() > 12) return false;
    const bool digitado = !d.empty() && d[0] == '0';
    std::string linha;
    Esquerda(linha, Parte(d, digitado ? 5 : 3, 3), 3);
    Esquerda(linha, "", 2);
    Esquerda(linha, Parte(d, digitado ? 8 : 6, 4), 4);
    Esquerda(linha, "", 6);
    Esquerda(linha, digitado ? Parte(d, 13, 10) : Parte(d, 27, 7), 15);
    Esquerda(linha, Parte(d, digitado ? 24 : 15, 6), 6);
    Esquerda(linha, "", 9);
    Direita(linha, valor, 12);
    Esquerda(linha, data, 8);
    // The line is joined to the block only when complete, so a refused cheque leaves the block as
    // it was.
    if (linha.size() != kLinhaCheque) return false;
    bloco += linha;
    return true;
}

// An oversized request stops with -100 before anything is sent. Operation 20 uses the exchange
// that returns totals; the others use the transaction exchange, with "0200" for 10, "0203" for 11
// and "9999" for 50.
int32_t Envia(const EscritorCampos& e, int32_t operacao) {
    if (e.Excedida()) return -100;
    int32_t tamanho = 0;
    const char* outro = TextoMensagem(117);
    if (operacao == 20)
        return EnviaRecebeRetornaTotais(kRequisicao, e.Palavra(), e.Tamanho(), "9999", outro,
                                        outro);
    const char* codigo = operacao == 10 ? "0200" : operacao == 11 ? "0203" : "9999";
    return EnviaRecebeTransacao(100, 3, kRequisicao, e.Palavra(), e.Tamanho(), &tamanho, "03",
                                codigo, outro, outro);
}

// Operations 10 and 11 (sale), 20 (invoice payment) and 50 (cheque guarantee).
int32_t ExecutaTransacaoInfoCard(int32_t operacao) {
    // The cheque block is finished before the request is begun, so a cheque that does not fit ends
    // the operation with -41 and nothing sent.
    std::string bloco;
    if (operacao == 50) {
        char inicio[32];
        std::string documento(14, '0');
        char* p = documento.data();
        CopiaCampoAlinhadoDireita(&p, CampoOuVazio(ObtemCampo(kCampoDocumento)), 14);
        // The index doubles as the count: after the collection it stands at the number of cheques
        // stored, and records 0 to n-1 are read.
        const int32_t n = IndiceCheque();
        // The block's head is 3 + 14 + 2 = 19 characters. With 3 cheques the whole block is 19 + 3
        // x 65 = 214 characters, and with the maximum of 12 it is 799.
        std::snprintf(inicio, sizeof inicio, "001%s%02d", documento.c_str(), n);
        bloco = inicio;
        for (int32_t i = 0; i < n; ++i)
            if (!LinhaCheque(i, bloco)) {
                Mostra(314);
                return -41;
            }
    }
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    if (!Cabecalho(e, operacao)) return -41;
    e.CampoDigitos(kCampoValor);
    // Operations 10 and 20 send the plan as an empty field to hold its position. Operation 50 has
    // no such position, so its later fields come one place earlier.
    if (operacao != 50) e.Texto(operacao == 11 ? ObtemCampo(kCampoPlano) : "");
    e.Texto(CupomVenda().c_str()).Texto(DataVenda().c_str()).Texto(DadosVendaAtual().Horario);
    e.Campo(kCampoEmissao).Campo(kCampoSenha);
    if (operacao == 50) e.Texto(bloco.c_str());
    return Envia(e, operacao);
}

// The operation follows from the plan field, not from the menu option taken: a filled plan makes
// it 11, an empty one 10.
int32_t ExecutaVendaInfoCard(PassoFluxo*) {
    return ExecutaTransacaoInfoCard(CampoPreenchido(kCampoPlano) ? 11 : 10);
}
int32_t ExecutaPagamentoInfoCard(PassoFluxo*) {
    return ExecutaTransacaoInfoCard(20);
}
int32_t ExecutaChequeGarantiaInfoCard(PassoFluxo*) {
    return ExecutaTransacaoInfoCard(50);
}

// Operations 30 (sale), 31 (invoice payment) and 32 (cheque guarantee) cancelled.
int32_t ExecutaTrnCancelamentoInfoCard(int32_t operacao) {
    // Sends two dates: the one collected for the transaction being cancelled, then that of the
    // current sale with its time. The value, document and date come from the cancellation's own
    // fields, and the exchange uses 110 where the sales use 100.
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    if (!Cabecalho(e, operacao)) return -41;
    e.CampoDigitos(kCampoValorCancelado).Campo(kCampoDocumentoCancelado).Campo(kCampoDataCancelada);
    e.Texto(DataVenda().c_str()).Texto(DadosVendaAtual().Horario);
    if (e.Excedida()) return -100;
    int32_t tamanho = 0;
    return EnviaRecebeTransacao(110, 3, kRequisicao, e.Palavra(), e.Tamanho(), &tamanho, "03",
                                "9900", TextoMensagem(1446), nullptr);
}
int32_t ExecutaCancelamentoInfoCard(PassoFluxo*) {
    return ExecutaTrnCancelamentoInfoCard(30);
}
int32_t ExecutaCancelamentoPagamentoInfoCard(PassoFluxo*) {
    return ExecutaTrnCancelamentoInfoCard(31);
}
int32_t ExecutaCancelamentoChequeGarantiaInfoCard(PassoFluxo*) {
    return ExecutaTrnCancelamentoInfoCard(32);
}

int32_t ExecutaConsultaCadastroInfoCard(PassoFluxo*) {
    // The card consultation that precedes this step may have replaced the network code with the
    // one in its reply, so 34 is set again before the request.
    DefineCodigoRede(34);
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    if (!Cabecalho(e, 40)) return -41;
    e.CampoDigitos(kCampoValor).Campo(kCampoTipoConsulta);
    e.Texto(DataVenda().c_str()).Texto(DadosVendaAtual().Horario).Campo(kCampoEmissao);
    if (e.Excedida()) return -100;
    int32_t tamanho = 0;
    const char* outro = TextoMensagem(117);
    return EnviaRecebeTransacao(100, 3, kRequisicao, e.Palavra(), e.Tamanho(), &tamanho, "04",
                                "9900", outro, outro);
}

// ---- Steps ----

// The card consulted with request 21: its network (result 131) and second code (132).
int32_t ConsultaCartaoInfoCard(PassoFluxo*) {
    {
        // The inner block ends the request's lifetime before the reply is examined; the reply is
        // read from the shared consultation state, not from the request.
        const LimpezaRequisicaoNavro limpeza;
        EscritorCampos e;
        e.Texto("34").Adm().Texto("0").Cartao();
        const std::string_view validade(CampoOuVazio(ObtemCampo(kCampoValidade)));
        // A six-character validity loses its third and fourth characters: "122027" becomes "1227".
        // Any other length sends an empty field.
        const std::string mmaa = validade.size() == 6 ? std::string(validade.substr(0, 2)) +
                                                            std::string(validade.substr(4, 2))
                                                      : std::string();
        e.Texto(mmaa.c_str()).Campo(kCampoValor);
        if (e.Excedida()) return -100;
        const int32_t r = TrocaConsultaCartaoModulo(e.Tamanho());
        if (r != 0) return r;
    }
    const EstadoConsultaCartao& c = ConsultaCartaoAtual();
    // The length is held at zero or above, since a negative one would become a huge size when
    // converted.
    const std::string_view resultado(c.registro1,
                                     static_cast<std::size_t>(std::max(c.tamanhoRegistro1, 0)));
    // Four characters give the network and up to five more the second code: "003412345" yields
    // "00034", so network 34, and then "12345". An empty reply leaves the network code alone, and
    // one of four characters or fewer stores no second code.
    if (!resultado.empty()) {
        const std::string rede = "0" + std::string(resultado.substr(0, 4));
        if (RecebeResultado(131, rede.c_str()) != 0) return -2;
        DefineCodigoRede(ConverteTextoParaInt(rede.c_str()));
    }
    if (resultado.size() > 4) {
        const std::string segundo(resultado.substr(4, 5));
        if (RecebeResultado(132, segundo.c_str()) != 0) return -2;
    }
    return RET_PROXIMO;
}

// The number of cheques: 1 to 12 digits-only; the collection starts from the first cheque.
int32_t ValidaParcelasInfoCard(PassoFluxo*) {
    const std::string_view t(CampoOuVazio(ObtemCampo(kCampoQuantidade)));
    // Length and digits are tested before the conversion, so signs, spaces and long numbers become
    // 0 and fail the range test. "03" is accepted as 3; "0" and "13" show the message and repeat
    // the collection.
    bool digitos = !t.empty() && t.size() <= 2;
    for (const char ch : t)
        digitos = digitos && ch >= '0' && ch <= '9';
    const int32_t n = digitos ? ConverteTextoParaInt(std::string(t).c_str()) : 0;
    if (n < 1 || n > 12) {
        Mostra(113);
        return RET_REPETE;
    }
    // Must happen before the first cheque is stored, because the guarantee request later takes
    // this index as its count.
    ReiniciaIndiceCheque();
    return RET_PROXIMO;
}

// ---- Flows ----

constexpr PassoFluxo Senha() {
    // Shared by the sale and the cheque guarantee; both requests send the field it fills.
    return Registro(PASSO_COLETA_FUNCAO, 0, kCampoSenha, MSG_ID_SENHA, 0, 6, 0, nullptr,
                    ExecutaPassoSenha, nullptr);
}
// Ends the flow as successful without sending a request; the sale goes here when its first payment
// step diverts.
int32_t EncerraInterrompida(PassoFluxo*) {
    return RET_FIM_OK;
}
PassoFluxo fimInterrompida[] = {
    Chamada(EncerraInterrompida),
};

// Sale.
PassoFluxo vendaFinal[] = {
    Senha(),
    Final(ExecutaVendaInfoCard),
};
// Filling the plan here is what turns the sale into operation 11; it then joins the same ending as
// a sale without a plan.
PassoFluxo vendaPlano[] = {
    Coleta(54, kCampoPlano, 519, 1, 3, nullptr, AceitaCampo),
    Desvio(vendaFinal),
};
PassoFluxo vendaPagamento[] = {
    Registro(PASSO_CHAMADA_DESVIO, 0, 0, 0, 0, 0, kPontoRetomada, nullptr, DesviaSeOpcaoRecarga,
             fimInterrompida),
    Menu(162, 1, nullptr),
    Opcao(71, 26, 0, nullptr, nullptr, vendaFinal),
    Opcao(119, 28, 2, nullptr, nullptr, vendaPlano),
    FimMenu(),
    Final(ExibeCartaoNaoAceito),
};

// Cheque guarantee.
PassoFluxo garantiaDados[] = {
    Coleta(5654, 4, 501, 1, 1, nullptr, AceitaCampo),
    Coleta(69, kCampoDocumento, 502, 11, 14, nullptr, AceitaCampo),
    Coleta(6, kCampoQuantidade, 505, 1, 2, nullptr, ValidaParcelasInfoCard),
    Rotulo(4),
    Chamada(InformaNumeroCheque),
    Coleta(5642, kCampoDados, 517, 25, 36, nullptr, AceitaCampo),
    Coleta(5643, 20, 506, 0, 8, nullptr, ValidaDataCheque),
    Coleta(1386, 87, 525, 0, 8, nullptr, ValidaValorCheque),
    Chamada(ProximoCheque),
    Senha(),
    Final(ExecutaChequeGarantiaInfoCard),
};

// Invoice payment and registration query end at the card.
PassoFluxo pagamentoFinal[] = {
    Final(ExecutaPagamentoInfoCard),
};
PassoFluxo consultaFinal[] = {
    Final(ExecutaConsultaCadastroInfoCard),
};

// The card entry, read (label 9) or typed with its issue date, consulted; then seguinte.
#define INFOCARD_ENTRADA_CARTAO(nome, menu, seguinte)                                              \
    PassoFluxo nome##Lido[] = {                                                                    \
        Rotulo(9),                                                                                 \
        Coleta(0, kCampoTrilha, -1, 0, 39, nullptr, ConsultaCartaoInfoCard),                       \
        Desvio(seguinte),                                                                          \
    };                                                                                             \
    PassoFluxo nome##Digitado[] = {                                                                \
        Coleta(114, kCampoCartao, 512, 13, 19, nullptr, AceitaCampo),                              \
        Coleta(13575, kCampoEmissao, 513, 6, 6, nullptr, ConsultaCartaoInfoCard),                  \
        Desvio(seguinte),                                                                          \
    };                                                                                             \
    PassoFluxo nome[] = {                                                                          \
        Menu(menu, 0, nullptr),                                                                    \
        Opcao(145, 30, -1, nullptr, nullptr, nome##Lido),                                          \
        Opcao(108, 29, -1, nullptr, nullptr, nome##Digitado),                                      \
        FimMenu(),                                                                                 \
        Final(ExibeCartaoNaoAceito),                                                               \
    };

// Each use defines three tables, such as vendaLido, vendaDigitado and venda, and the flow named
// last must already be defined above. The consultation is the action of the last card field, so
// for a typed card the number and issue date are both held before it runs.
INFOCARD_ENTRADA_CARTAO(venda, 157, vendaPagamento)
INFOCARD_ENTRADA_CARTAO(garantia, 157, garantiaDados)
INFOCARD_ENTRADA_CARTAO(pagamentoCartao, 157, pagamentoFinal)
INFOCARD_ENTRADA_CARTAO(consulta, 13576, consultaFinal)
#undef INFOCARD_ENTRADA_CARTAO

PassoFluxo pagamento[] = {
    Coleta(170, kCampoValor, -1, 0, 13, nullptr, AceitaCampo),
    Desvio(pagamentoCartao),
};

// Cancellations: the value, the card (read or typed, not consulted), the document and date.
#define INFOCARD_CANCELAMENTO(nome, final)                                                         \
    PassoFluxo nome##Dados[] = {                                                                   \
        Coleta(86, kCampoDocumentoCancelado, 516, 0, 14, nullptr, AceitaCampo),                    \
        Coleta(21, kCampoDataCancelada, 515, 8, 8, nullptr, AceitaCampo),                          \
        Final(final),                                                                              \
    };                                                                                             \
    PassoFluxo nome##Lido[] = {                                                                    \
        Rotulo(9),                                                                                 \
        Coleta(0, kCampoTrilha, -1, 0, 39, nullptr, AceitaCampo),                                  \
        Desvio(nome##Dados),                                                                       \
    };                                                                                             \
    PassoFluxo nome##Digitado[] = {                                                                \
        Coleta(114, kCampoCartao, 512, 13, 19, nullptr, AceitaCampo),                              \
        Desvio(nome##Dados),                                                                       \
    };                                                                                             \
    PassoFluxo nome[] = {                                                                          \
        Coleta(167, kCampoValorCancelado, 146, 0, 13, nullptr, AceitaCampo),                       \
        Menu(157, 0, nullptr),                                                                     \
        Opcao(145, 30, -1, nullptr, nullptr, nome##Lido),                                          \
        Opcao(108, 29, -1, nullptr, nullptr, nome##Digitado),                                      \
        FimMenu(),                                                                                 \
        Final(ExibeCartaoNaoAceito),                                                               \
    };

// Each use has its own copy of the tables because the closing step, and with it operation 30, 31
// or 32, is fixed in them. The card fields are simply accepted, so no consultation reply changes
// the network code on this path.
INFOCARD_CANCELAMENTO(cancelamentoVenda, ExecutaCancelamentoInfoCard)
INFOCARD_CANCELAMENTO(cancelamentoPagamento, ExecutaCancelamentoPagamentoInfoCard)
INFOCARD_CANCELAMENTO(cancelamentoGarantia, ExecutaCancelamentoChequeGarantiaInfoCard)
#undef INFOCARD_CANCELAMENTO

PassoFluxo naoAceito[] = {
    Final(ExibeCartaoNaoAceito),
};

PassoFluxo* CabecaVenda() {
    return venda;
}
PassoFluxo* CabecaNaoAceito() {
    return naoAceito;
}

// Stores the query type before the flow starts, since the flow never asks for it and the final
// request reads it from its field. Returns -3 when the network is disabled, 11 for malformed
// parameters and -4 when the type cannot be stored; otherwise the result is the flow's.
int32_t ExecutaConsultaPorTipo(const ChamadaFuncao& chamada) {
    if (!Ajustes().redes.HabilitaRedeInfoCard) return -3;
    std::string tipo;
    if (InterpretaParametrosConsultaInfoCard(chamada.parametros, tipo) != 0) return 11;
    if (ArmazenaCampo(kCampoTipoConsulta, tipo.c_str()) != 0) return -4;
    return InterpretaFluxo(consulta);
}

} // namespace

// Accepts the prefix in either letter case and takes what lies between it and the final brace:
// "{TipoConsulta=2}" has 16 characters, the prefix 14, so 1 is left, "2". "{TipoConsulta=}" is
// accepted with an empty type. On failure tipo is left unchanged.
int32_t InterpretaParametrosConsultaInfoCard(const char* parametros, std::string& tipo) {
    static constexpr std::string_view kPrefixo = "{TipoConsulta=";
    const std::string_view p(CampoOuVazio(parametros));
    // A text exactly as long as the prefix cannot pass both tests, as its last character would
    // have to be '}' here and '=' in the comparison. The length computed below therefore never
    // goes under zero.
    if (p.size() < kPrefixo.size() || p.back() != '}') return 11;
    for (std::size_t i = 0; i < kPrefixo.size(); ++i) {
        // The conversion to unsigned char is required: tolower is undefined for negative values
        // other than EOF, which accented characters can produce.
        const auto a = static_cast<unsigned char>(p[i]);
        const auto b = static_cast<unsigned char>(kPrefixo[i]);
        if (std::tolower(a) != std::tolower(b)) return 11;
    }
    tipo.assign(p.substr(kPrefixo.size(), p.size() - kPrefixo.size() - 1));
    return 0;
}

// Returns the card entry, not the cheque steps, so a menu leading here still has the card
// consulted first.
PassoFluxo* FluxoChequeGarantiaInfoCard() {
    return garantia;
}
// Starts at the value, which the payment request needs, and only then goes on to the card entry.
PassoFluxo* FluxoPagamentoInfoCard() {
    return pagamento;
}
PassoFluxo* FluxoCancelamentoPagamentoInfoCard() {
    return cancelamentoPagamento;
}

// Functions 12 and 622 are registered with a flow head, while 502 gets a handler because its
// parameters must be parsed before its flow can run. That handler tests the enabling setting
// itself; the menu entries receive the setting's address instead.
void RegistraModuloInfoCard() {
    RegistraFuncaoModulo(12, 12, CabecaVenda, nullptr);
    RegistraFuncaoModulo(622, 622, CabecaNaoAceito, nullptr);
    RegistraFuncaoModulo(502, 502, nullptr, ExecutaConsultaPorTipo);
    RegistraEntradaMenuModulo(EntradaMenuModulo::CartaoCreditoInfoCard, venda, Habilitacao());
    RegistraEntradaMenuModulo(EntradaMenuModulo::CancelamentoInfoCard, cancelamentoVenda,
                              Habilitacao());
    RegistraEntradaMenuModulo(EntradaMenuModulo::CancelamentoChequeGarantiaInfoCard,
                              cancelamentoGarantia, Habilitacao());
}
