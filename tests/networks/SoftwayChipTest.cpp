// Network 29 on the shared PIN pad through the C API: the chip sale of function 650 (the EMV
// library activated, track 3 made of the card's tag 9F7E, the sale type), and the PIN unblock
// (652) and PIN change (653) settled by the issuer scripts the card ran. The simulated
// libvdppemv plays the card, the loopback server the issuer.
#include "CliNavro.h"
#include "foundation/ProcessoDll.h"
#include "foundation/biblsalvadados.h"
#include "messages/AuxiliarRespostas.h"
#include "networks/softway.h"
#include "session/ArmazemCampos.h"
#include "session/DialogoHost.h"
#include "session/EstadoPersistente.h"
#include "support/ConfiguraApiTeste.h"
#include "support/CriptogramaChipSimulado.h"
#include "support/EmissorChipSimulado.h"
#include "support/HostRoteirizado.h"
#include "support/PastaTemporaria.h"
#include "support/PinPadSimulado.h"
#include "support/VendaChipTeste.h"
#include "support/ServidorNavroFalso.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace aux;

constexpr const char* kPan = "6000123412341234";
// The card's tag 9F7E: 56 characters, each position telling itself apart.
constexpr const char* kTag9F7E = "00112233445566778899AABBCCDDEEFF0123456789ABCDEF01234567";
// Its characters 16-24, 26-28, 30-31, 32-34, 36, 38-39, 40-42, "0", 46-47, 48-49, 50-55 and
// the fixed tail.
constexpr const char* kTrilha3 = "78899AABBCDDEFF013567890DEF0123456"
                                 "00100000000";

uint8_t Requisicao(const RequisicaoDecodificada& r) {
    return r.quadro.size() > 3 ? r.quadro[3] : 0;
}

class SoftwayChipTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sim = PinPadChipTeste(pasta);
        PinPadSimulado::Cartao cartao = CartaoChipTeste(kPan, std::string(kPan) + "=28122011234");
        cartao.campo340 = std::string("9F7E1C") + kTag9F7E;
        sim->SaidaCartao(PinPadSimulado::SaidaDe(cartao));
        sim->CartaoChip(kPan, 2, 2); // the PIN verified offline by the card
        sim->Senha("4321");
        sim->Info(0, 0,
                  PinPadSimulado::Fixo(80, "FABRICANTE") + PinPadSimulado::Fixo(20, "SERIE0001"));
        emissor.rede = "0029";
        emissor.anunciaR01 = emissor.anunciaR12 = false;
    }
    void TearDown() override {
        host.reset();
        servidor.Termina(2000);
    }
    // The issuer: the opening, the consultation and the sale as the scripted issuer answers
    // them; the instalment query with the pairs; the PIN requests with the 'Z' record and the
    // issuer's authentication of the card's cryptogram (the card signs the zero amounts).
    GeradorResposta Emissor() {
        return [this](const RequisicaoDecodificada& req) {
            const uint8_t codigo = Requisicao(req);
            if (req.quadro.size() > 2 && req.quadro[2] != 1) return MontaRespostaV1(req, 0, {});
            if (codigo == 63)
                return MontaRespostaV1(req, 0, Registro('Q', B("029505:03;573:00150;")));
            if (codigo == 240) return MontaRespostaV1(req, 0, Registro('Q', B("029100:FULANO;")));
            if (codigo == 108 || codigo == 109) {
                const std::string arc = "00";
                const std::string arqc = chipsim::Arqc(std::string(12, '0'), std::string(12, '0'));
                const std::string autenticacao =
                    chipsim::Arpc(arqc, arc) +
                    chipsim::Hex(reinterpret_cast<const uint8_t*>(arc.data()), 2);
                const std::string script = "9F1804000000018609842400000400000000";
                char r11[256];
                std::snprintf(r11, sizeof r11,
                              "11"
                              "1000"
                              "%03zu%s"
                              "%03zu%s"
                              "%03zu%s",
                              autenticacao.size(), autenticacao.c_str(), script.size(),
                              script.c_str(), std::size_t{8}, "9F279F26");
                Bytes d = Registro('Z', B("SENHA-Z1")) + RegistroX('R', B(r11));
                return MontaRespostaV1(req, codigoSenha, d);
            }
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
                                    "[PinPadCompartilhado]\r\nPorta=COM1\r\n"
                                    "[Redes]\r\nHabilitaRedeSoftway=1\r\n"),
                  0);
        host = std::make_unique<HostRoteirizado>();
        host->RespondeSempre(CMD_VERIFICA_INTERRUPCAO, "0");
        host->RespondeSempre(CMD_MENSAGEM_ESPERA, "");
    }
    int32_t Paga(int32_t codigo) {
        std::string valor = "30000", cupom = "123", data = "20261227", hora = "101500", op = "OP";
        std::string vazio;
        return EfetuaPagamentoIntNavro(codigo, valor.data(), cupom.data(), data.data(), hora.data(),
                                       op.data(), vazio.data());
    }
    std::vector<RequisicaoDecodificada> Pedidos() const {
        std::vector<RequisicaoDecodificada> p;
        for (const auto& r : servidor.RecebidasSemServico49())
            if (Requisicao(r) != 1) p.push_back(r);
        return p;
    }
    const RequisicaoDecodificada* PedidoDe(uint8_t codigo) const {
        static std::vector<RequisicaoDecodificada> guardados;
        guardados = Pedidos();
        for (const auto& r : guardados)
            if (r.quadro.size() > 2 && r.quadro[2] == 1 && Requisicao(r) == codigo) return &r;
        return nullptr;
    }
    std::string Erros() const { return host->erros.empty() ? "" : host->erros[0]; }
    bool Mostrou(int32_t mensagem) const {
        const std::string texto = TextoMensagem(mensagem);
        for (const auto& k : host->coletas)
            if (k.dados.find(texto) != std::string::npos) return true;
        return false;
    }
    // The sale type and, for a type the sale goes on with, no new value, as the host's
    // silent answers.
    void TipoVenda(const char* tipo) {
        host->Acrescenta({CMD_OBTEM_CAMPO, 910, tipo, 0});
        if (std::string(tipo) == "1" || std::string(tipo) == "2")
            host->Acrescenta({CMD_OBTEM_CAMPO, 154, "", 0});
    }

    PastaTemporaria pasta;
    ServidorNavroFalso servidor;
    std::unique_ptr<HostRoteirizado> host;
    std::unique_ptr<PinPadSimulado> sim;
    EmissorChipSimulado emissor;
    uint8_t codigoSenha = 0;
};

// The issuer-script results as the device leaves them in slot 82.
TEST(ScriptsEmissorSoftwayTest, OnlyGoodScriptsInsideTheTextAreAccepted) {
    const std::pair<const char*, bool> casos[] = {
        {"DPCHIP:05006100000;060102000000000;", true},
        {"dpchip:05006100000;02004ABCD;0602020000000002000000000;", true},
        {"DPCHIP:05006100000;060101000000000;", false}, // a script failed
        {"DPCHIP:05006100000;02004ABCD;", false},       // no results
        {"DPCHIP:05006100000;060202000000000;", false}, // runs past the text
        {"DPCHIP:05006100000;06x102000000000;", false}, // length not digits
        {"DPCHIP:0500", false},
        {"EMVCNF:05006100000;060102000000000;", false},
    };
    for (const auto& [texto, aceito] : casos)
        EXPECT_EQ(ScriptsEmissorAceitosSoftway(texto), aceito) << texto;
    EXPECT_FALSE(ScriptsEmissorAceitosSoftway(nullptr));
}

class VendaTipo2SoftwayTest : public SoftwayChipTest, public ::testing::WithParamInterface<int> {};

// Sale type 2: the EMV library activated, the chip read, track 3 built from tag 9F7E, then
// the card consultation, the instalment table and the engine's credit sale on network 29.
// The card's chip takes part in the sale as the server's "DPCHIP:" directive says: with it
// the card signs the sale and checks the issuer's answer; without it the sale goes on the
// card's track data alone.
TEST_P(VendaTipo2SoftwayTest, SaleType2ReadsTheChipAndSellsWithTheServersInstalments) {
    const bool modoChip = GetParam() == 1;
    emissor.modoChip = GetParam();
    Inicia(4);
    TipoVenda("2");
    host->Responde("3"); // instalments
    ASSERT_EQ(Paga(650), 0) << Erros();
    ASSERT_TRUE(servidor.Termina(5000)) << servidor.Falha();
    EXPECT_EQ(sim->Chamadas("PP_AtivaLibEMV"), std::vector<std::string>{"1,)=0"});
    EXPECT_TRUE(Mostrou(4692)); // "Insira o cartao na leitora"
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 3u);
    EXPECT_EQ(Requisicao(pedidos[0]), 21);
    EXPECT_EQ(Requisicao(pedidos[1]), 63);
    const auto consulta = Campos(pedidos[1].quadro);
    ASSERT_GE(consulta.size(), 6u);
    EXPECT_EQ(consulta[0], "29");
    EXPECT_EQ(consulta[2], "1"); // a track is known
    EXPECT_EQ(consulta[3], "30000");
    EXPECT_EQ(CampoNaPalavra(pedidos[1]), consulta[4]);
    EXPECT_EQ(consulta[4].substr(0, 16), kPan);
    EXPECT_EQ(consulta[5], "281231");
    // The engine's credit sale with the administrator's instalments and the chip's track 3.
    EXPECT_EQ(Requisicao(pedidos[2]), 56);
    const auto venda = Campos(pedidos[2].quadro);
    ASSERT_FALSE(venda.empty());
    EXPECT_EQ(venda[0], "29");
    EXPECT_NE(std::find(venda.begin(), venda.end(), std::string("TR3:") + kTrilha3), venda.end());
    const auto& r = host->resultados;
    EXPECT_TRUE(std::any_of(r.begin(), r.end(), [](const auto& x) {
        return x.tipoCampo == 101 && x.texto.find("Parcelado Administradora") != std::string::npos;
    }));
    // The chip: the card's cryptogram in the sale, the issuer's answer handed back to it.
    EXPECT_EQ(sim->Chamou("PP_StartGoOnChip"), modoChip);
    EXPECT_EQ(sim->Chamou("PP_FinishChip"), modoChip);
    const bool dadosChip = std::any_of(venda.begin(), venda.end(), [](const std::string& c) {
        return c.rfind("DPCHIP:", 0) == 0;
    });
    EXPECT_EQ(dadosChip, modoChip);
    EXPECT_EQ(emissor.criptogramaValido, modoChip);
    EXPECT_EQ(QuantidadeConfirmacoes(), 1);
}

INSTANTIATE_TEST_SUITE_P(, VendaTipo2SoftwayTest, ::testing::Values(0, 1),
                         [](const auto& i) { return i.param ? "chip_mode" : "no_chip_mode"; });

struct CasoVendaChip {
    const char* nome;
    int32_t cvm;          // 2: the card verified the PIN offline
    const char* ativa;    // PP_AtivaLibEMV's script
    std::string campo340; // the read's chip data
    const char* tipo;     // the sale type answered (nullptr: not asked)
    int32_t resultado;
    const char* goOnChip;   // the chip processing's input as logged (nullptr: none)
    const char* flags = ""; // GoOnChip flags 2 to 5 ("" the device's own)
};

class VendaChipSoftwayTest : public SoftwayChipTest,
                             public ::testing::WithParamInterface<CasoVendaChip> {};

// Sale type 1 ends with the card's own check of the PIN under the module's chip record;
// the EMV library, the tag and the type each stop the sale before it when they fail.
TEST_P(VendaChipSoftwayTest, TheChipSaleStopsAtEachCheck) {
    const CasoVendaChip& c = GetParam();
    sim->CartaoChip(kPan, c.cvm, 2);
    sim->FlagsGoOnChip(c.flags);
    if (*c.ativa) sim->Roteiro("PP_AtivaLibEMV", c.ativa);
    PinPadSimulado::Cartao cartao;
    cartao.tipo = 3;
    cartao.aplicacao = 1;
    cartao.indiceAid = 1;
    cartao.trilha2 = std::string(kPan) + "=28122011234";
    cartao.pan = kPan;
    cartao.validade = "281231";
    cartao.campo340 = c.campo340;
    sim->SaidaCartao(PinPadSimulado::SaidaDe(cartao));
    Inicia(1);
    if (c.tipo) TipoVenda(c.tipo);
    EXPECT_EQ(Paga(650), c.resultado) << Erros();
    EXPECT_EQ(host->Pendentes(), 0u);
    EXPECT_EQ(sim->Chamou("PP_StartGetCard"), *c.ativa == '\0');
    // The module's record: flags "010", the 32-character key of '1's, no tag lists.
    const auto goOnChip = sim->ChamadasAberto("PP_StartGoOnChip");
    if (c.goOnChip)
        EXPECT_EQ(goOnChip, std::vector<std::string>{c.goOnChip});
    else
        EXPECT_TRUE(goOnChip.empty());
    EXPECT_TRUE(Pedidos().empty());
}

const std::string kChip = std::string("9F7E1C") + kTag9F7E;

INSTANTIATE_TEST_SUITE_P(
    , VendaChipSoftwayTest,
    ::testing::Values(CasoVendaChip{"type1_pin_verified_offline", 2, "", kChip, "1", 0,
                                    "000000030000000000000000010|000|000)=0"},
                      CasoVendaChip{"type1_pin_not_verified", 1, "", kChip, "1", -100,
                                    "000000030000000000000000010|000|000)=0"},
                      CasoVendaChip{"type1_pin_retried_then_verified", 2, "", kChip, "1", 0,
                                    "000000030000000000000000010|000|000)=0", "0110"},
                      CasoVendaChip{"type1_pin_blocked", 2, "", kChip, "1", -100,
                                    "000000030000000000000000010|000|000)=0", "0101"},
                      CasoVendaChip{"type_invalid", 2, "", kChip, "3", -41, nullptr},
                      CasoVendaChip{"emv_library_refuses", 2, "5", kChip, nullptr, -100, nullptr},
                      CasoVendaChip{"tag_absent", 2, "", "", nullptr, -100, nullptr},
                      CasoVendaChip{"tag_short", 2, "",
                                    std::string("9F7E1B") + std::string(kTag9F7E).substr(0, 54),
                                    nullptr, -100, nullptr}),
    [](const auto& i) { return std::string(i.param.nome); });

struct CasoSenha {
    const char* nome;
    int32_t funcao;     // 652 unblock, 653 change
    int32_t cvm;        // 1 the card takes the PIN online, 2 verifies it offline
    const char* finish; // the card's issuer-script results ("" the device's own)
    uint8_t codigo;     // the issuer's reply code
    int32_t resultado;
    const char* configuracao;
    uint8_t desfecho;       // 130 confirmed, 131 undone, 0 nothing sent after the request
    int32_t mensagem;       // shown to the operator (0 none checked)
    const char* flags = ""; // GoOnChip flags 2 to 5 ("" the device's own)
};

class SenhaSoftwayTest : public SoftwayChipTest, public ::testing::WithParamInterface<CasoSenha> {};

// The PIN operations: the chip configured with the current-PIN prompt, the PIN block and
// track 3 sent, the issuer scripts the card ran deciding whether the operation stands.
TEST_P(SenhaSoftwayTest, TheIssuerScriptsSettleThePinOperation) {
    const CasoSenha& c = GetParam();
    sim->CartaoChip(kPan, c.cvm, 2);
    sim->FlagsGoOnChip(c.flags);
    if (*c.finish) sim->FinishChip(-1, c.finish);
    codigoSenha = c.codigo;
    const bool enviada = c.desfecho != 0 || c.codigo != 0;
    Inicia(2 + (enviada ? 1 : 0) + (c.desfecho ? 1 : 0));
    EXPECT_EQ(Paga(c.funcao), c.resultado) << Erros();
    ASSERT_TRUE(servidor.Termina(5000)) << servidor.Falha();
    EXPECT_EQ(sim->Chamadas("PP_ConfigProcess"),
              std::vector<std::string>{std::string(c.configuracao) + ")=0"});
    EXPECT_TRUE(!c.mensagem || Mostrou(c.mensagem)) << TextoMensagem(c.mensagem);
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 1u + (enviada ? 1 : 0) + (c.desfecho ? 1 : 0));
    EXPECT_EQ(Requisicao(pedidos[0]), 21);
    if (enviada) {
        const RequisicaoDecodificada& pedido = pedidos[1];
        EXPECT_EQ(Requisicao(pedido), c.funcao == 652 ? 108 : 109);
        const auto campos = Campos(pedido.quadro);
        ASSERT_GE(campos.size(), 5u);
        EXPECT_EQ(campos[0], "29");
        EXPECT_EQ(campos[2].substr(0, 16), kPan);
        EXPECT_EQ(CampoNaPalavra(pedido), campos[2]);
        // The current PIN the card took (unblock) or the new PIN typed twice (change).
        EXPECT_EQ(campos[3], sim->UltimoBloco());
        EXPECT_EQ(campos[4], std::string("TR3:") + kTrilha3);
    }
    if (c.desfecho) {
        const CabecalhoRequisicao d = LeCabecalhoRequisicao(pedidos[2]);
        EXPECT_EQ(d.mensagem, c.desfecho);
        EXPECT_NE(std::string(d.dados.begin(), d.dados.end()).find("SENHA-Z1"), std::string::npos);
        // The card stayed in the reader from the read to the finish.
        const auto log = sim->Log();
        const auto finish = std::find_if(log.begin(), log.end(), [](const std::string& l) {
            return l.rfind("PP_FinishChip(1000)", 0) == 0;
        });
        ASSERT_NE(finish, log.end());
        EXPECT_TRUE(std::none_of(log.begin(), finish, [](const std::string& l) {
            return l.rfind("PP_StartRemoveCard", 0) == 0;
        }));
    }
    if (c.funcao == 653 && enviada) {
        std::vector<std::string> prompts;
        for (const auto& l : sim->ChamadasAberto("PP_StartGetPIN"))
            prompts.push_back(l.substr(61, 26));
        EXPECT_EQ(prompts, (std::vector<std::string>{TextoMensagem(4695), TextoMensagem(4697)}));
    }
    EXPECT_EQ(ObtemTamanhoRequisicaoPendente(0), 0);
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    , SenhaSoftwayTest,
    ::testing::Values(CasoSenha{"unblock_good_scripts", 652, 1, "", 0, 0,
                                "icd=1,dcv=1,msgpingoc=SENHA ATUAL", 130, 4702},
                      CasoSenha{"unblock_bad_scripts", 652, 1, "1000000000", 0, -100,
                                "icd=1,dcv=1,msgpingoc=SENHA ATUAL", 131, 4633},
                      CasoSenha{"change_good_scripts", 653, 2, "", 0, 0,
                                "icd=1,msgpingoc=SENHA ATUAL", 130, 4702},
                      CasoSenha{"change_bad_scripts", 653, 2, "1000000000", 0, -100,
                                "icd=1,msgpingoc=SENHA ATUAL", 131, 4633},
                      CasoSenha{"change_pin_not_verified", 653, 1, "", 0, -100,
                                "icd=1,msgpingoc=SENHA ATUAL", 0, 4620},
                      CasoSenha{"change_pin_blocked", 653, 2, "", 0, -100,
                                "icd=1,msgpingoc=SENHA ATUAL", 0, 4620, "0101"},
                      CasoSenha{"unblock_refused", 652, 1, "", 51, -40,
                                "icd=1,dcv=1,msgpingoc=SENHA ATUAL", 0, 0}),
    [](const auto& i) { return std::string(i.param.nome); });

struct CasoDigitado {
    const char* nome;
    std::vector<std::string> numeros; // typed in turn (refused ones asked again)
    const char* campo353;             // slot 353 while the customer's data are handed
};

class DigitadoSoftwayTest : public SoftwayChipTest,
                            public ::testing::WithParamInterface<CasoDigitado> {};

// Function 649 with a typed card on the shared PIN pad: 9 to 19 digits, a 16-digit number
// standing with "000" after it in slot 353 for the PIN pad; the query stopped at its
// silent question.
TEST_P(DigitadoSoftwayTest, ATyped16DigitCardFillsSlot353) {
    const CasoDigitado& c = GetParam();
    Inicia(4);
    host->Responde("2");
    for (const auto& n : c.numeros)
        host->Responde(n);
    host->Responde("1230");
    host->Acrescenta({CMD_OBTEM_CAMPO, 2129, "0", 0});
    std::string campo353 = "-";
    host->aoColetar = [&](int32_t comando) {
        if (comando == CMD_OBTEM_CAMPO) campo353 = ObtemCampo(353) ? ObtemCampo(353) : "";
    };
    EXPECT_EQ(Paga(649), -15) << Erros();
    EXPECT_EQ(campo353, c.campo353);
    EXPECT_EQ(Mostrou(4619), c.numeros.size() > 1);
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 3u);
    const auto consulta = Campos(pedidos[2].quadro);
    ASSERT_GE(consulta.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(consulta.begin() + 2, consulta.begin() + 7),
              (std::vector<std::string>{"3", "52", "2", c.numeros.back(), "1230"}));
}

INSTANTIATE_TEST_SUITE_P(
    , DigitadoSoftwayTest,
    ::testing::Values(CasoDigitado{"sixteen_digits", {"6000123412341234"}, "6000123412341234000"},
                      CasoDigitado{
                          "eight_digits_then_nineteen", {"60001234", "6000123412341234567"}, ""}),
    [](const auto& i) { return std::string(i.param.nome); });

} // namespace
