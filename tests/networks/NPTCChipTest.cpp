// The fleet-fuel card read by its chip on the shared PIN pad, through the C API: the sale
// whose card data go to GoOnChip as the acquirer's data, the card's decision after the
// issuer's answer, and the card update (632) and PIN change (636) that the issuer scripts
// the card ran settle. The simulated libvdppemv plays the card, the scripted issuer the
// server.
#include "CliNavro.h"
#include "networks/CartaoFrotaTeste.h"
#include "foundation/ProcessoDll.h"
#include "foundation/biblsalvadados.h"
#include "messages/AuxiliarRespostas.h"
#include "session/DialogoHost.h"
#include "session/EstadoPersistente.h"
#include "support/ConfiguraApiTeste.h"
#include "support/CriptogramaChipSimulado.h"
#include "support/EmissorChipSimulado.h"
#include "support/HostRoteirizado.h"
#include "support/PastaTemporaria.h"
#include "support/PinPadSimulado.h"
#include "support/ServidorNavroFalso.h"
#include "support/VendaChipTeste.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace aux;

constexpr const char* kPan = "6036000000000001";

uint8_t Requisicao(const RequisicaoDecodificada& r) {
    return r.quadro.size() > 3 ? r.quadro[3] : 0;
}
uint8_t Tipo(const RequisicaoDecodificada& r) {
    return r.quadro.size() > 2 ? r.quadro[2] : 0;
}

// The card's fleet block: application valid, no offline records, control mode 0, credit
// line 3 (no restriction), plus what each case adds.
std::string Bloco(const std::string& controles, const std::string& linha = "0300") {
    return Tlv("DF7D", "01") + Tlv("DF6F", "00") + Tlv("DF67", "0001") + Tlv("DF60", "123456") +
           Tlv("DF6C", "02" + linha) + controles;
}

class NPTCChipTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sim = PinPadChipTeste(pasta);
        sim->CartaoChip(kPan, 1, 2); // the card takes the PIN online
        sim->Senha("4321");
        sim->Info(0, 0,
                  PinPadSimulado::Fixo(80, "FABRICANTE") + PinPadSimulado::Fixo(20, "SERIE0001"));
        emissor.rede = "0041"; // the fleet card's network
        emissor.modoChip = 1;  // "DPCHIP:1;"
        emissor.anunciaR01 = emissor.anunciaR12 = false;
        emissor.diretivasConsulta = "PRODX:id=1,idHost=101,dHost=DIESEL,nSeq=1;";
        emissor.registrosConsulta = Registro('Q', B("019T00"
                                                    "01" +
                                                    LinhaCreditoFrota()));
    }
    void TearDown() override {
        if (HasFailure() && host)
            for (const auto& k : host->coletas)
                std::fprintf(stderr, "%d [%s] -> [%s]\n", k.comando, k.dados.c_str(),
                             k.resposta.c_str());
        if (HasFailure() && sim)
            for (const auto& l : sim->Log())
                std::fprintf(stderr, "PP %s\n", l.c_str());
        host.reset();
        servidor.Termina(2000);
    }
    // The fleet card in the chip reader.
    void Cartao(const std::string& bloco) {
        PinPadSimulado::Cartao cartao = CartaoChipTeste(kPan, std::string(kPan) + "=28122011234");
        cartao.campo340 = bloco;
        sim->SaidaCartao(PinPadSimulado::SaidaDe(cartao));
    }
    // The issuer, with the module's own operations: the host parameters ("32") and the card
    // update ("01") on request 240, the PIN change on request 109, each signed by the card
    // as a sale is.
    GeradorResposta Emissor() {
        return [this](const RequisicaoDecodificada& req) {
            if (Tipo(req) == 1 && Requisicao(req) == 240) {
                const auto c = Campos(req.quadro);
                if (c.size() > 3 && c[0] == "41" && c[3] == "32")
                    return MontaRespostaV1(req, 0, Registro('5', B(parametrosHost)));
                if (c.size() > 3 && c[0] == "41" && c[3] == "01")
                    return MontaRespostaV1(req, codigoOperacao, emissor.Venda(req));
                if (c.size() > 3 && c[0] == "41" && c[3] == "00") {
                    // The balance: a query, nothing to confirm (no 'Z' nor 'H').
                    emissor.comZ = emissor.comH = false;
                    const auto d = Registro('Q', B(saldo)) + emissor.Venda(req);
                    emissor.comZ = emissor.comH = true;
                    return MontaRespostaV1(req, codigoOperacao, d);
                }
            }
            if (Tipo(req) == 1 && Requisicao(req) == 109)
                return MontaRespostaV1(req, codigoOperacao, emissor.Venda(req));
            return emissor.Gerador()(req);
        };
    }
    void Inicia(int respostas) {
        servidor.Aceita().RespondeAbertura(Emissor());
        for (int i = 1; i < respostas; ++i)
            servidor.Recebe().Responde(Emissor());
        servidor.Inicia();
        DefineCaminhosProcesso(pasta.arquivo("libclinavro.so"));
        ASSERT_EQ(ConfiguraApiTeste(pasta, "127.0.0.1:" + std::to_string(servidor.Porta()) + ";",
                                    "[PinPadCompartilhado]\r\nPorta=COM1\r\n"),
                  0);
        host = std::make_unique<HostRoteirizado>();
        host->RespondeSempre(CMD_VERIFICA_INTERRUPCAO, "0");
        host->RespondeSempre(CMD_MENSAGEM_ESPERA, "");
    }
    int32_t Paga(int32_t codigo, const std::string& valor) {
        std::string v = valor, cupom = "123", data = "20261227", hora = "101500", op = "OP";
        std::string parametros = "{TransacoesAdicionaisHabilitadas=3240}";
        return EfetuaPagamentoIntNavro(codigo, v.data(), cupom.data(), data.data(), hora.data(),
                                       op.data(), parametros.data());
    }
    std::vector<RequisicaoDecodificada> Pedidos() const {
        std::vector<RequisicaoDecodificada> p;
        for (const auto& r : servidor.RecebidasSemServico49())
            if (Requisicao(r) != 1) p.push_back(r);
        return p;
    }
    std::vector<std::string> Esperas() const {
        std::vector<std::string> v;
        for (const auto& c : host->ChamadasDe(CMD_MENSAGEM_ESPERA))
            v.push_back(c.dados);
        return v;
    }
    bool Esperou(int32_t mensagem) const {
        const auto v = Esperas();
        return std::find(v.begin(), v.end(), TextoMensagem(mensagem)) != v.end();
    }
    bool Mostrou(int32_t mensagem) const {
        const std::string texto = TextoMensagem(mensagem);
        return std::any_of(host->coletas.begin(), host->coletas.end(),
                           [&](const auto& k) { return k.dados == texto; });
    }
    std::vector<std::string> Resultados(int32_t tipo) const {
        std::vector<std::string> v;
        for (const auto& x : host->resultados)
            if (x.tipoCampo == tipo) v.push_back(x.texto);
        return v;
    }
    // The acquirer data GoOnChip was given after its count (positions 84 on).
    std::string DadosAdquirente() {
        for (const auto& l : sim->Log())
            if (l.rfind("PP_StartGoOnChip.84(", 0) == 0 && l.size() > 21)
                return l.substr(20, l.size() - 21);
        return "";
    }
    // The issuer's authentication of the card's cryptogram over these amounts, as its R11
    // hands it to FinishChip: the 3-digit byte count and the text.
    static std::string Autenticacao(const std::string& valor12) {
        const std::string arc = "00";
        const std::string a = chipsim::Arpc(chipsim::Arqc(valor12, std::string(12, '0')), arc) +
                              chipsim::Hex(reinterpret_cast<const uint8_t*>(arc.data()), 2);
        char n[8];
        std::snprintf(n, sizeof n, "%03u", static_cast<unsigned>(a.size() / 2 % 1000));
        return n + a;
    }

    PastaTemporaria pasta;
    ServidorNavroFalso servidor;
    std::unique_ptr<HostRoteirizado> host;
    std::unique_ptr<PinPadSimulado> sim;
    EmissorChipSimulado emissor;
    uint8_t codigoOperacao = 0;
    std::string parametrosHost = "EU:2;EXP_QTD:2;PRODQ:7;"; // the reply to operation "32"
    // The balance's "019T10" record: its code, the balance text and the line's name.
    std::string saldo = std::string("019T10") + "0042" + "00" + "0000" + std::string(20, ' ') +
                        "SALDO R$ 150,00         " + "DIESEL S10              ";
};

std::vector<std::string>::const_iterator ComecaCom(const std::vector<std::string>& v,
                                                   const std::string& prefixo) {
    return std::find_if(v.begin(), v.end(),
                        [&](const std::string& f) { return f.rfind(prefixo, 0) == 0; });
}

struct CasoVenda {
    const char* nome;
    std::string controles;              // the block's driver and counter elements
    std::vector<std::string> respostas; // the host's answers to the collections in turn
    // The acquirer elements GoOnChip must carry (tag, value as hex).
    std::vector<std::pair<std::string, std::string>> tags;
    std::vector<std::string> ausentes; // elements it must not carry
    bool cartaoRecusa;                 // the card declines what the issuer approved
    const char* valor = "1000";
    std::string linha = "0300"; // the block's credit-line entry
    // The host products of the consultation and the host parameters.
    std::string descritores = "PRODX:id=1,idHost=101,dHost=DIESEL,nSeq=1;";
    std::string parametros = "EU:2;EXP_QTD:2;PRODQ:7;";
    bool r02 = false; // the chip parameters in the consultation's R02 instead of an R21 entry
};

class VendaChipNPTCTest : public NPTCChipTest, public ::testing::WithParamInterface<CasoVenda> {};

// The sale: the card's data and the sale's collected data become the acquirer elements of
// GoOnChip, the request carries the card's chip data, the issuer's R11 goes to FinishChip;
// the approval is confirmed, or undone when the card declines it.
TEST_P(VendaChipNPTCTest, TheSaleDataGoToTheCardAndItsDecisionSettlesTheSale) {
    const CasoVenda& c = GetParam();
    Cartao(Bloco(c.controles, c.linha));
    emissor.diretivasConsulta = c.descritores;
    if (c.r02) {
        emissor.comR21 = false;
        emissor.registrosConsulta =
            emissor.registrosConsulta + Registro('R', B("02" + std::string(133, '0') +
                                                        "016"
                                                        "9F029F039F269F27"
                                                        "004"
                                                        "9F36"));
    }
    parametrosHost = c.parametros;
    if (c.cartaoRecusa) sim->FinishChip(1, "");
    // Opening, host parameters, consultation, sale, then its confirmation; declined: the
    // undo and the second send.
    Inicia(c.cartaoRecusa ? 6 : 5);
    // "M:" answers a menu.
    for (const auto& r : c.respostas)
        if (r.rfind("M:", 0) == 0)
            host->RespondeComando(CMD_MENU, r.substr(2));
        else
            host->Responde(r);
    const int32_t r = Paga(14, c.valor);
    for (const auto& e : host->erros)
        ADD_FAILURE() << e;
    EXPECT_EQ(r, c.cartaoRecusa ? -120 : 0);
    EXPECT_EQ(sim->Chamadas("PP_AtivaLibEMV"), std::vector<std::string>{"1,)=0"});

    // GoOnChip: the R21 entry's parameters, then the module's elements.
    const std::string adquirente = DadosAdquirente();
    ASSERT_GE(adquirente.size(), 3u);
    EXPECT_EQ(std::stoul(adquirente.substr(0, 3)), adquirente.size() - 3) << adquirente;
    const std::string tags = adquirente.substr(3);
    // Position 63 is the consultation's own parameters' mark ("1"); an R21 entry gives its own.
    EXPECT_EQ(sim->UltimoGoOnChip().substr(62, 1), c.r02 ? "1" : "0");
    for (const auto& [tag, valor] : c.tags)
        EXPECT_EQ(EmissorChipSimulado::ValorTlv(tags, tag), valor) << tag << " in " << tags;
    for (const auto& tag : c.ausentes)
        EXPECT_EQ(EmissorChipSimulado::ValorTlv(tags, tag), "") << tag << " in " << tags;

    const auto pedidos = Pedidos();
    ASSERT_GE(pedidos.size(), 3u);
    // The consultation carries the card's block as item 07.
    const auto consulta = Campos(pedidos[1].quadro);
    EXPECT_NE(ComecaCom(consulta, "DPCHIP:07"), consulta.end());
    // The sale: request 32 with the line, the PIN block the card took and its chip data,
    // whose cryptogram the issuer verified.
    ASSERT_EQ(Requisicao(pedidos[2]), 32);
    const auto venda = Campos(pedidos[2].quadro);
    EXPECT_NE(std::find(venda.begin(), venda.end(), "LINHA_CREDITO:3"), venda.end());
    EXPECT_NE(std::find(venda.begin(), venda.end(), sim->UltimoBloco()), venda.end());
    EXPECT_NE(EmissorChipSimulado::EmvDaRequisicao(venda), "");
    // (A declined sale's second send, the last one the issuer read, carries the card's
    // final data.)
    EXPECT_TRUE(emissor.criptogramaValido || c.cartaoRecusa);
    // FinishChip had the issuer's R11: its head, the authentication, no script.
    EXPECT_EQ(
        sim->UltimoFinish().rfind(
            "1000" + Autenticacao(std::string(12 - std::strlen(c.valor), '0') + c.valor) + "000|",
            0),
        0u)
        << sim->UltimoFinish();

    if (c.cartaoRecusa) {
        // The approval the server held is undone with its 'Z' text, then the card's refusal
        // goes as the same request again; nothing is left to decide.
        ASSERT_EQ(pedidos.size(), 5u);
        const CabecalhoRequisicao desfaz = LeCabecalhoRequisicao(pedidos[3]);
        EXPECT_EQ(desfaz.mensagem, 131);
        EXPECT_NE(std::string(desfaz.dados.begin(), desfaz.dados.end()).find("CONF-1"),
                  std::string::npos);
        EXPECT_EQ(Requisicao(pedidos[4]), 32);
        const auto segunda = Campos(pedidos[4].quadro);
        ASSERT_NE(ComecaCom(segunda, "DPCHIP:"), segunda.end());
        EXPECT_NE(ComecaCom(segunda, "DPCHIP:")->find("0500611"), std::string::npos);
        EXPECT_TRUE(Mostrou(4669)); // "Retire o cartao da leitora"
        EXPECT_TRUE(
            std::none_of(host->resultados.begin(), host->resultados.end(), [](const auto& x) {
                return x.texto.find("AUT123") != std::string::npos;
            }));
    } else {
        ASSERT_EQ(pedidos.size(), 3u);
        EXPECT_EQ(QuantidadeConfirmacoes(), 1);
        std::string cupom = "123", data = "20261227", hora = "101500", parametros;
        FinalizaFuncaoNavroInterativo(1, cupom.data(), data.data(), hora.data(), parametros.data());
        ASSERT_TRUE(servidor.Termina(5000)) << servidor.Falha();
        const auto recebidas = servidor.Recebidas();
        const CabecalhoRequisicao confirma = LeCabecalhoRequisicao(recebidas.back());
        EXPECT_EQ(confirma.mensagem, 130);
        // The card's final decision rides with the confirmation.
        const std::string dados(confirma.dados.begin(), confirma.dados.end());
        EXPECT_NE(dados.find(std::string("CONF-1") + '\0' + "DPCHIP:0500610"), std::string::npos);
    }
    EXPECT_EQ(ObtemTamanhoRequisicaoPendente(0), 0);
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
}

const std::string kTerminal = "5445524D30303031"; // "TERM0001"

INSTANTIATE_TEST_SUITE_P(
    , VendaChipNPTCTest,
    ::testing::Values(
        // The registration typed (driver mode 2) and the odometer read (not controlled).
        CasoVenda{
            "typed_driver_and_odometer",
            Tlv("DF66", "42") + Tlv("DF70", "06") + Tlv("DF73", "001000"),
            {"778899", "12345"},
            {{"DF79", "000000778899"}, {"9F1C", kTerminal}, {"DF7A", "03"}, {"DF68", "0000012345"}},
            {"DF71", "DF78"},
            false},
        // A fixed driver (mode 0, sub-mode 1) and no counter: the card's own driver code
        // and last reading.
        CasoVenda{
            "fixed_driver_last_reading",
            Tlv("DF66", "0020") + Tlv("DF5E", "001234") + Tlv("DF73", "004321"),
            {},
            {{"DF79", "000000001234"}, {"9F1C", kTerminal}, {"DF7A", "03"}, {"DF68", "0000004321"}},
            {"DF71"},
            false},
        // Merchandise control with one environment of two host products: the one chosen
        // goes to the card with its quantity in two decimals.
        CasoVenda{"environment_product",
                  Tlv("DF66", "02"),
                  {"GASOLINA", "1", "3", "1,10", "", "M:2", "778899"},
                  {{"DF7B", "000102"},
                   {"DF7C", "00000300"},
                   {"DF79", "000000778899"},
                   {"9F1C", kTerminal},
                   {"DF7A", "03"}},
                  {"DF68"},
                  false,
                  "330",
                  "0308",
                  "PRODX:id=1,idHost=101,dHost=GASOLINA COMUM,nSeq=1<#>"
                  "id=1,idHost=102,dHost=GASOLINA ADITIVADA,nSeq=1;",
                  "EU:2;EXP_QTD:2;PRODQ:1;"},
        // The same with the consultation's R02 parameters.
        CasoVenda{"typed_driver_and_odometer_r02",
                  Tlv("DF66", "42") + Tlv("DF70", "06"),
                  {"778899", "12345"},
                  {{"DF79", "000000778899"}, {"DF7A", "03"}, {"DF68", "0000012345"}},
                  {},
                  false,
                  "1000",
                  "0300",
                  "PRODX:id=1,idHost=101,dHost=DIESEL,nSeq=1;",
                  "EU:2;EXP_QTD:2;PRODQ:7;",
                  true},
        // The card declines the issuer's approval at FinishChip.
        CasoVenda{"card_declines_the_approval",
                  Tlv("DF66", "42") + Tlv("DF70", "06"),
                  {"778899", "12345"},
                  {{"DF79", "000000778899"}, {"DF7A", "03"}, {"DF68", "0000012345"}},
                  {},
                  true}),
    [](const auto& i) { return std::string(i.param.nome); });

} // namespace

namespace {

struct CasoCartao {
    const char* nome;
    int32_t funcao;         // 632 update, 636 PIN change
    bool comScript;         // the issuer sends a script
    const char* resultados; // the card's script results ("" the device's own: all good)
    int32_t resultado;
    uint8_t desfecho; // 130 confirmed, 131 undone
    int32_t mensagem; // shown to the operator
};

class CartaoChipNPTCTest : public NPTCChipTest, public ::testing::WithParamInterface<CasoCartao> {};

// The card update and the PIN change: the chip configured for them, the request signed by
// the card, the issuer's script run at FinishChip, and what the card reports of it deciding
// at once whether the operation is confirmed or undone.
TEST_P(CartaoChipNPTCTest, TheIssuerScriptsTheCardRanSettleTheOperation) {
    const CasoCartao& c = GetParam();
    Cartao(Bloco(Tlv("DF66", "00")));
    emissor.comScript = c.comScript;
    if (*c.resultados) sim->FinishChip(-1, c.resultados);
    // Opening, consultation, the operation, its decision.
    Inicia(4);
    const int32_t r = Paga(c.funcao, "");
    for (const auto& e : host->erros)
        ADD_FAILURE() << e;
    EXPECT_EQ(r, c.resultado);
    ASSERT_TRUE(servidor.Termina(5000)) << servidor.Falha();
    EXPECT_EQ(sim->Chamadas("PP_ConfigProcess"),
              std::vector<std::string>{c.funcao == 636 ? "icd=1,dcv=1)=0" : "icd=1)=0"});
    EXPECT_TRUE(Esperou(c.mensagem)) << TextoMensagem(c.mensagem);

    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 3u);
    EXPECT_EQ(Requisicao(pedidos[0]), 21);
    const RequisicaoDecodificada& pedido = pedidos[1];
    const auto campos = Campos(pedido.quadro);
    ASSERT_GE(campos.size(), 5u);
    EXPECT_EQ(campos[0], "41");
    if (c.funcao == 632) {
        EXPECT_EQ(Requisicao(pedido), 240);
        EXPECT_EQ(campos[2], "100");
        EXPECT_EQ(campos[3], "01");
        EXPECT_EQ(CampoNaPalavra(pedido), campos[4]);
        EXPECT_NE(std::find(campos.begin(), campos.end(), "LINHA_CREDITO:3"), campos.end());
    } else {
        // The card, the current PIN and the new one as the PIN pad gave them.
        EXPECT_EQ(Requisicao(pedido), 109);
        EXPECT_EQ(CampoNaPalavra(pedido), campos[2]);
        EXPECT_EQ(campos[3].size(), 16u);
        EXPECT_EQ(campos[4], sim->UltimoBloco());
        std::vector<std::string> prompts;
        for (const auto& l : sim->ChamadasAberto("PP_StartGetPIN"))
            if (l.size() > 87) {
                std::string p = l.substr(61, 26);
                p.erase(p.find_last_not_of(' ') + 1);
                prompts.push_back(p);
            }
        EXPECT_EQ(prompts, (std::vector<std::string>{TextoMensagem(4699), TextoMensagem(4695),
                                                     TextoMensagem(4697)}));
    }
    EXPECT_NE(EmissorChipSimulado::EmvDaRequisicao(campos), "");
    EXPECT_TRUE(emissor.criptogramaValido);
    // FinishChip had the issuer's authentication and, when sent, its script.
    const std::string script = "9F1804000000018609842400000400000000";
    EXPECT_EQ(sim->UltimoFinish().rfind("1000" + Autenticacao(std::string(12, '0')) +
                                            (c.comScript ? "018" + script : "000") + "|",
                                        0),
              0u)
        << sim->UltimoFinish();
    // The decision went at once, with the operation's 'Z' text; nothing is left behind.
    const CabecalhoRequisicao decisao = LeCabecalhoRequisicao(pedidos[2]);
    EXPECT_EQ(decisao.mensagem, c.desfecho);
    EXPECT_NE(std::string(decisao.dados.begin(), decisao.dados.end()).find("CONF-1"),
              std::string::npos);
    EXPECT_EQ(ObtemTamanhoRequisicaoPendente(0), 0);
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    , CartaoChipNPTCTest,
    ::testing::Values(CasoCartao{"update_good_scripts", 632, true, "", 0, 130, 8993},
                      CasoCartao{"update_bad_scripts", 632, true, "1000000000", -100, 131, 8991},
                      CasoCartao{"update_without_scripts", 632, false, "", 0, 130, 8992},
                      CasoCartao{"pin_change_good_scripts", 636, true, "", 0, 130, 8996},
                      CasoCartao{"pin_change_bad_scripts", 636, true,
                                 "2000000000"
                                 "1000000000",
                                 -100, 131, 8995},
                      CasoCartao{"pin_change_without_scripts", 636, false, "", -100, 131, 8995}),
    [](const auto& i) { return std::string(i.param.nome); });

} // namespace

namespace {

// The balance query of a card with two credit lines: the line chosen goes to the card and
// to the server, the card signs the query, the issuer's answer goes to FinishChip, and the
// balance reaches the host; a query leaves nothing to confirm.
TEST_F(NPTCChipTest, TheBalanceQueryGoesThroughTheCardAndReachesTheHost) {
    Cartao(Bloco(Tlv("DF66", "00"), "0300"
                                    "0500"));
    // The server offers three lines; line 7 is not on the card.
    const auto linha = [](const char* codigo, const char* nome) {
        std::string d = nome;
        d.resize(20, ' ');
        return codigo + d + std::string(18, ' ');
    };
    emissor.registrosConsulta = Registro('Q', B("019T00"
                                                "03" +
                                                LinhaCreditoFrota() + linha("0007", "ARLA 32") +
                                                linha("0005", "GASOLINA COMUM")));
    // Opening, consultation, the query.
    Inicia(3);
    host->RespondeComando(CMD_MENU, "2");
    const int32_t r = Paga(631, "");
    for (const auto& e : host->erros)
        ADD_FAILURE() << e;
    EXPECT_EQ(r, 0);
    ASSERT_TRUE(servidor.Termina(5000)) << servidor.Falha();
    EXPECT_EQ(sim->Chamadas("PP_AtivaLibEMV"), std::vector<std::string>{"1,)=0"});
    EXPECT_EQ(sim->Chamadas("PP_ConfigProcess"), std::vector<std::string>{"icd=1)=0"});
    // The menu listed the card's two lines; the second is the one the card is given.
    const auto menus = host->ChamadasDe(CMD_MENU);
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0].dados, "1:DIESEL S10;2:GASOLINA COMUM;");
    const std::string tags = DadosAdquirente().substr(3);
    EXPECT_EQ(EmissorChipSimulado::ValorTlv(tags, "DF7A"), "05") << tags;
    EXPECT_EQ(EmissorChipSimulado::ValorTlv(tags, "9F1C"), kTerminal) << tags;

    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 2u);
    const auto consulta = Campos(pedidos[0].quadro);
    EXPECT_NE(ComecaCom(consulta, "DPCHIP:07"), consulta.end());
    // Operation "00" on request 240: the card (the header word), the line chosen and the
    // card's chip data, whose cryptogram the issuer verified.
    const RequisicaoDecodificada& pedido = pedidos[1];
    EXPECT_EQ(Requisicao(pedido), 240);
    const auto campos = Campos(pedido.quadro);
    ASSERT_GE(campos.size(), 5u);
    EXPECT_EQ(campos[0], "41");
    EXPECT_EQ(campos[2], "100");
    EXPECT_EQ(campos[3], "00");
    EXPECT_EQ(CampoNaPalavra(pedido), campos[4]);
    EXPECT_NE(std::find(campos.begin(), campos.end(), "LINHA_CREDITO:5"), campos.end());
    EXPECT_NE(EmissorChipSimulado::EmvDaRequisicao(campos), "");
    EXPECT_TRUE(emissor.criptogramaValido);
    EXPECT_EQ(sim->UltimoFinish().rfind("1000" + Autenticacao(std::string(12, '0')) + "000|", 0),
              0u)
        << sim->UltimoFinish();
    // What ran, then the balance, to the host.
    EXPECT_EQ(Resultados(100), std::vector<std::string>{"9900"});
    EXPECT_EQ(Resultados(101), std::vector<std::string>{TextoMensagem(117)});
    EXPECT_EQ(Resultados(1002), std::vector<std::string>{"0042"});
    EXPECT_EQ(Resultados(1003), std::vector<std::string>{"SALDO R$ 150,00         "});
    EXPECT_EQ(Resultados(1125), std::vector<std::string>{"DIESEL S10              "});
    EXPECT_EQ(ObtemTamanhoRequisicaoPendente(0), 0);
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
}

struct CasoFalhaCartao {
    const char* nome;
    int32_t funcao;
    uint8_t codigo;        // the issuer's reply code to the operation
    int32_t decisaoCartao; // FinishChip's decision (-1 from the issuer's data)
    int32_t resultado;
    // After the operation: 'D' the undo of what the server held (its 'Z' text), 'O' the
    // operation sent again with the card's decision.
    std::vector<char> depois;
};

class FalhaCartaoChipNPTCTest : public NPTCChipTest,
                                public ::testing::WithParamInterface<CasoFalhaCartao> {};

// An operation the issuer refuses, or one the card declines after the issuer's approval,
// leaves nothing the server still holds and nothing to undo later.
TEST_P(FalhaCartaoChipNPTCTest, ARefusedOrDeclinedOperationLeavesNothingBehind) {
    const CasoFalhaCartao& c = GetParam();
    Cartao(Bloco(Tlv("DF66", "00")));
    emissor.comScript = true;
    codigoOperacao = c.codigo;
    if (c.decisaoCartao >= 0) sim->FinishChip(c.decisaoCartao, "");
    Inicia(3 + static_cast<int>(c.depois.size()));
    EXPECT_EQ(Paga(c.funcao, ""), c.resultado);
    ASSERT_TRUE(servidor.Termina(5000)) << servidor.Falha();
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 2 + c.depois.size());
    const uint16_t requisicao = c.funcao == 636 ? 109 : 240;
    EXPECT_EQ(Requisicao(pedidos[1]), requisicao);
    for (std::size_t i = 0; i < c.depois.size(); ++i) {
        const CabecalhoRequisicao h = LeCabecalhoRequisicao(pedidos[2 + i]);
        if (c.depois[i] == 'D') {
            EXPECT_EQ(h.mensagem, 131) << i;
            EXPECT_NE(std::string(h.dados.begin(), h.dados.end()).find("CONF-1"),
                      std::string::npos);
        } else {
            EXPECT_EQ(h.mensagem, 1) << i;
            EXPECT_EQ(h.requisicao, requisicao) << i;
        }
    }
    EXPECT_FALSE(Esperou(c.funcao == 632 ? 8993 : 8996));
    EXPECT_TRUE(Resultados(1002).empty()); // no balance
    EXPECT_EQ(ObtemTamanhoRequisicaoPendente(0), 0);
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    , FalhaCartaoChipNPTCTest,
    ::testing::Values(CasoFalhaCartao{"update_refused", 632, 51, -1, 51, {}},
                      CasoFalhaCartao{"pin_change_refused", 636, 51, -1, 51, {}},
                      CasoFalhaCartao{"update_declined_by_the_card", 632, 0, 1, -120, {'D', 'O'}},
                      CasoFalhaCartao{
                          "pin_change_declined_by_the_card", 636, 0, 1, -120, {'D', 'O'}},
                      // The balance query holds nothing at the server: no undo.
                      CasoFalhaCartao{"balance_refused", 631, 51, -1, -40, {}},
                      CasoFalhaCartao{"balance_declined_by_the_card", 631, 0, 1, -120, {'O'}}),
    [](const auto& i) { return std::string(i.param.nome); });

} // namespace
