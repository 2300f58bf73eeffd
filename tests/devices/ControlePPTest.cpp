// The PIN-pad identity control through a sale: the loopback server switches it on in the
// opening exchange and answers the service requests (request code 245) by script; the
// simulated libvdppemv reports its identity and reads the authoriser's password, whose
// block is checked with the OpenSSL oracle under the registration key.
#include "messages/AuxiliarRespostas.h"
#include "CliNavro.h"
#include "devices/ControlePP.h"
#include "devices/PontePPComp.h"
#include "devices/TipoPinPad.h"
#include "engine/ConfiguracaoNavro.h"
#include "messages/Conexao.h"
#include "foundation/ProcessoDll.h"
#include "foundation/biblsalvadados.h"
#include "session/DialogoHost.h"
#include "session/EstadoPersistente.h"
#include "support/ConfiguraApiTeste.h"
#include "support/HostRoteirizado.h"
#include "support/PastaTemporaria.h"
#include "support/PinPadSimulado.h"
#include "support/ServidorNavroFalso.h"

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <functional>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace aux;

constexpr const char* kTrilha2 = "4000000000000002=28121010000";
constexpr uint8_t kRequisicaoControle = 245;

std::string Identidade(const std::string& serie) {
    return PinPadSimulado::Fixo(20, "FABRICANTE") + PinPadSimulado::Fixo(20, "MODELO") +
           PinPadSimulado::Fixo(20, "FIRMWARE") + PinPadSimulado::Fixo(20, "1.07") +
           PinPadSimulado::Fixo(20, serie);
}
const std::string kIdentidade = Identidade("SERIE0001");
const std::string kOutra = Identidade("SERIE0002");

GeradorResposta Com(uint8_t mensagem, Bytes dados = {}) {
    return [=](const RequisicaoDecodificada& req) { return MontaRespostaV1(req, mensagem, dados); };
}
uint8_t Requisicao(const RequisicaoDecodificada& r) {
    return r.quadro.size() > 3 ? r.quadro[3] : 0;
}


// The registration key the server derives: bytes 4 to 11 of the MD5 of the lower-cased
// authoriser code.
std::vector<uint8_t> ChaveRegistro(std::string codigo) {
    for (char& c : codigo) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    uint8_t d[16];
    unsigned int n = 0;
    EVP_Digest(codigo.data(), codigo.size(), d, &n, EVP_md5(), nullptr);
    return {d + 3, d + 11};
}

// The digits of an ISO 9564-1 format 0 block for the all-zero account, opened under the key.
std::string AbreBloco(const std::string& hex, const std::vector<uint8_t>& chave) {
    DES_cblock k, de, para;
    std::memcpy(k, chave.data(), 8);
    DES_key_schedule agenda;
    DES_set_key_unchecked(&k, &agenda);
    for (int i = 0; i < 8; ++i) de[i] = static_cast<unsigned char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    DES_ecb_encrypt(&de, &para, &agenda, DES_DECRYPT);
    const int n = para[0] & 0x0F;
    std::string digitos;
    for (int i = 0; i < n; ++i) {
        const int b = para[1 + i / 2];
        digitos += static_cast<char>('0' + (i % 2 == 0 ? b >> 4 : b & 0x0F));
    }
    return digitos;
}

struct Registro1C {
    int32_t pendente = 0, subfuncao = 0;
    std::string dados, confirmacao1, confirmacao2, data, hora, erro;
};
Registro1C LeRegistro1C() {
    uint8_t b[kTamanhoControlePinPad] = {};
    Registro1C r;
    if (LeControlePinPad(b) != kTamanhoControlePinPad) return r;
    const auto u32 = [&](int p) { return static_cast<int32_t>(b[p] | b[p + 1] << 8 | b[p + 2] << 16 | b[p + 3] << 24); };
    const auto texto = [&](int p, int n) { return std::string(reinterpret_cast<char*>(b + p), strnlen(reinterpret_cast<char*>(b + p), static_cast<std::size_t>(n))); };
    r.pendente = u32(0);
    r.subfuncao = u32(4);
    r.dados = texto(8, 101);
    r.confirmacao1 = texto(109, 513);
    r.confirmacao2 = texto(622, 513);
    r.data = texto(1135, 9);
    r.hora = texto(1144, 7);
    r.erro = texto(1150, 3);
    return r;
}

class ControlePPTest : public ::testing::Test {
  public:
    void TearDown() override {
        host.reset();
        // The kept link goes before its server does.
        DesconectaServidor();
        servidor.reset();
        FinalizaPinPad();
        ReiniciaPontePPComp();
        ReiniciaTipoPinPad();
        ReiniciaConfiguracao();
        // The control back off, as in a new process.
        InicializaControlePP();
    }
    // The opening (with the control's switch when given), then the script's own steps.
    void Prepara(const char* controle = "1") {
        servidor = std::make_unique<ServidorNavroFalso>();
        servidor->Aceita().RespondeAbertura(
            Com(0, RegistroConfiguracao(60) + (controle ? Registro('9', B(controle)) : Bytes{})));
    }
    void Inicia() {
        servidor->Inicia();
        if (!sim) {
            fs::copy_file(std::string(CLINAVRO_BIN_DIR) + "/tests/libs/libvdppemv.so",
                          pasta->arquivo("libvdppemv.so"));
            sim = std::make_unique<PinPadSimulado>(pasta->arquivo("libvdppemv.so"));
        }
        sim->Evento(PinPadSimulado::EventoMagnetico("", kTrilha2, ""));
        PinPadSimulado::Cartao cartao;
        cartao.trilha2 = kTrilha2;
        cartao.pan = "4000000000000002";
        sim->SaidaCartao(PinPadSimulado::SaidaDe(cartao));
        sim->Info(0, statusInfo, kIdentidade);
        sim->ModoIndice3(2);
        sim->LimpaLog();
        DefineCaminhosProcesso(pasta->arquivo("libclinavro.so"));
        ASSERT_EQ(ConfiguraApiTeste(*pasta, "127.0.0.1:" + std::to_string(servidor->Porta()) + ";",
                                    "[PinPadCompartilhado]\r\nPorta=COM1\r\n"),
                  0);
        NovoHost();
        for (const auto& c : codigos) host->RespondeComando(CMD_COLETA_CAMPO, c);
        codigos.clear();
    }
    void NovoHost() {
        host.reset();
        host = std::make_unique<HostRoteirizado>();
    }
    // The host's answers to the prompts of a debit sale, then the sale.
    int32_t Venda() {
        for (int i = 0; i < 60; ++i) host->RespondeComando(CMD_VERIFICA_INTERRUPCAO, "0");
        std::string valor = "1000", cupom = "123", data = "20261227", hora = "101500",
                    operador = "OP", vazio;
        return EfetuaPagamentoIntNavro(2, valor.data(), cupom.data(), data.data(), hora.data(),
                                       operador.data(), vazio.data());
    }
    void Confirma() {
        std::string cupom = "123", data = "20261227", hora = "101500", parametros;
        FinalizaFuncaoNavroInterativo(1, cupom.data(), data.data(), hora.data(), parametros.data());
    }
    // The requests of service 901, their fields.
    std::vector<std::vector<std::string>> Servicos() {
        std::vector<std::vector<std::string>> v;
        for (const auto& r : servidor->RecebidasSemServico49())
            if (Requisicao(r) == kRequisicaoControle) v.push_back(Campos(r.quadro));
        return v;
    }
    std::vector<uint8_t> Pedidos() {
        std::vector<uint8_t> v;
        for (const auto& r : servidor->RecebidasSemServico49()) v.push_back(Requisicao(r));
        return v;
    }
    // The sale's own steps after the control's: consultation, sale, confirmation.
    // With an operation of the control pending, the confirmation is preceded by its report.
    void VendaAprovada() {
        servidor->Recebe().Responde(Com(0, RegistrosConsultaDebito()));
        servidor->Recebe().Responde(Com(0, RegistrosAprovacao()));
        if (pendenteNaConfirmacao) servidor->Recebe().Responde(Com(0));
        servidor->Recebe().Responde(Com(0));
    }

    std::unique_ptr<PastaTemporaria> pasta = std::make_unique<PastaTemporaria>();
    std::unique_ptr<ServidorNavroFalso> servidor;
    std::unique_ptr<PinPadSimulado> sim;
    std::unique_ptr<HostRoteirizado> host;
    std::vector<std::string> codigos; // the host's answers to the authoriser-code prompt
    int32_t statusInfo = 0;           // the device's answer to the identity read
    bool pendenteNaConfirmacao = false;
};

// Fields of a 901 request from the sub-function on (before it: "901" and "ADM:").
std::vector<std::string> Depois(const std::vector<std::string>& campos) {
    auto p = std::find(campos.begin(), campos.end(), "901");
    if (p == campos.end() || p + 2 > campos.end()) return {};
    return {p + 2, campos.end()};
}

} // namespace

TEST_F(ControlePPTest, AnUnregisteredPinPadIsRegisteredAndTheSaleGoesOn) {
    Prepara();
    servidor->Recebe().Responde(Com(0));
    VendaAprovada();
    Inicia();
    const int32_t rv = Venda();
    ASSERT_EQ(rv, 0);
    Confirma();
    ASSERT_TRUE(servidor->Termina(5000)) << servidor->Falha();
    const auto servicos = Servicos();
    ASSERT_EQ(servicos.size(), 1u);
    const auto c = Depois(servicos[0]);
    ASSERT_GE(c.size(), 5u);
    EXPECT_EQ(c[0], "02");
    EXPECT_EQ(c[1], "14");
    EXPECT_EQ(c[2], "");
    EXPECT_EQ(c[3], LeRegistro1C().data);
    EXPECT_EQ(c[3].size(), 8u);
    EXPECT_EQ(c[4], "1200:" + kIdentidade);
    EXPECT_EQ(LeRegistro1C().pendente, 0);
}

TEST_F(ControlePPTest, TheServersAnswersDecideThePinPad) {
    const auto pedeSenha = [](ControlePPTest& t, const char* codigo) {
        t.codigos.push_back(codigo);
    };
    struct Caso {
        const char* nome;
        const char* controle;
        std::function<void(ControlePPTest&)> roteiro; // server steps and host answers
        const char* senhas;                            // digits of the PIN-pad entries
        bool aceito;
        std::vector<std::string> subfuncoes;           // of the 901 requests, in order
        const char* erro;                              // record 1C's error text afterwards
        std::vector<std::string> blocos = {};          // each 03's password, from its block
    };
    const Caso casos[] = {
        {"control off", "0", [](ControlePPTest&) {}, "1234", true, {}, ""},
        {"registered with 0", "1", [](ControlePPTest& t) { t.servidor->Recebe().Responde(Com(0)); },
         "1234", true, {"02"}, ""},
        {"242, then the authoriser's password accepted",
         "1",
         [&](ControlePPTest& t) {
             t.servidor->Recebe().Responde(Com(242));
             t.servidor->Recebe().Responde(Com(0));
             pedeSenha(t, "AUT1");
         },
         "4321,1234", true, {"02", "03"}, "", {"4321"}},
        {"241 asks again",
         "1",
         [&](ControlePPTest& t) {
             t.servidor->Recebe().Responde(Com(242));
             t.servidor->Recebe().Responde(Com(241));
             t.servidor->Recebe().Responde(Com(0));
             pedeSenha(t, "AUT1");
             pedeSenha(t, "AUT1");
         },
         "9999,4321,1234", true, {"02", "03", "03"}, "", {"9999", "4321"}},
        {"243 to the password refuses",
         "1",
         [&](ControlePPTest& t) {
             t.servidor->Recebe().Responde(Com(242));
             t.servidor->Recebe().Responde(Com(243));
             pedeSenha(t, "AUT1");
         },
         "4321", false, {"02", "03"}, "", {"4321"}},
        {"243 to the registration refuses", "1",
         [](ControlePPTest& t) { t.servidor->Recebe().Responde(Com(243)); }, "1234", false, {"02"}, ""},
        {"another code is recorded, accepted and confirmed with the sale", "1",
         [](ControlePPTest& t) {
             t.servidor->Recebe().Responde(Com(77));
             t.pendenteNaConfirmacao = true;
         },
         "1234", true, {"02", "05"}, ""},
        {"no reply: accepted, recorded and confirmed with the sale", "1",
         [](ControlePPTest& t) {
             // The link drops; the consultation connects again (the opening is done).
             t.servidor->Recebe().Fecha();
             t.servidor->Aceita();
             t.pendenteNaConfirmacao = true;
         },
         "1234", true, {"02", "05"}, ""},
        {"identity status not 00, then 243: refused", "1",
         [](ControlePPTest& t) {
             t.statusInfo = 10;
             t.servidor->Recebe().Responde(Com(243));
         },
         "1234", false, {"04"}, ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        Prepara(c.controle);
        c.roteiro(*this);
        if (c.aceito) VendaAprovada();
        Inicia();
        sim->Senhas(c.senhas);
        const int32_t r = Venda();
        if (c.aceito) {
            EXPECT_EQ(r, 0);
            Confirma();
        } else {
            // The open's 102 ends the card read, shown to the operator.
            EXPECT_EQ(r, -43);
            bool mostrou = false;
            for (const auto& cc : host->ChamadasDe(CMD_MENSAGEM_ESPERA))
                mostrou = mostrou || cc.dados.rfind("102 - ", 0) == 0;
            EXPECT_TRUE(mostrou);
        }
        EXPECT_TRUE(servidor->Termina(5000)) << servidor->Falha();
        std::vector<std::string> subfuncoes;
        for (const auto& campos : Servicos()) subfuncoes.push_back(Depois(campos).empty() ? "" : Depois(campos)[0]);
        EXPECT_EQ(subfuncoes, c.subfuncoes);
        // The password's block, opened under the key the server derives from the code.
        std::vector<std::string> senhas;
        for (const auto& campos : Servicos()) {
            const auto d = Depois(campos);
            if (d.empty() || d[0] != "03") continue;
            ASSERT_EQ(d.size(), 7u);
            EXPECT_EQ(d[4], "AUT1");
            EXPECT_EQ(d[6], "1200:" + kIdentidade);
            senhas.push_back(AbreBloco(d[5], ChaveRegistro("aut1")));
        }
        EXPECT_EQ(senhas, c.blocos);
        for (const auto& campos : Servicos()) {
            const auto d = Depois(campos);
            // The pending registration confirmed: its data and its error text.
            if (!d.empty() && d[0] == "05") {
                ASSERT_EQ(d.size(), 8u);
                EXPECT_EQ(d[4], "1200:" + kIdentidade);
                EXPECT_EQ(d[5], std::string(c.nome).rfind("no reply", 0) == 0 ? "TO" : "4D");
            }
            // The status report: data code 1 and the read's status.
            if (!d.empty() && d[0] == "04") {
                EXPECT_EQ(d.back(), "1100:10");
            }
        }
        EXPECT_EQ(LeRegistro1C().erro, c.erro);
        // Refused: nothing but the control's exchanges reached the server.
        if (!c.aceito) {
            for (uint8_t p : Pedidos()) EXPECT_TRUE(p == 1 || p == kRequisicaoControle) << int(p);
        }
        TearDown();
        pasta = std::make_unique<PastaTemporaria>();
        sim.reset();
        statusInfo = 0;
        pendenteNaConfirmacao = false;
    }
}

// A PIN pad swapped during a sale: the exchange goes on, the change is only recorded ("GP")
// with no exchange inside the sale's; the sale's confirmation reports it and the next call's
// open registers the new PIN pad.
TEST_F(ControlePPTest, APinPadSwappedDuringASaleIsRecordedAndRegisteredAtTheNextOpen) {
    std::atomic<bool> registrado{false};
    Prepara();
    servidor->Recebe().Responde([&](const RequisicaoDecodificada& req) {
        registrado = true;
        return MontaRespostaV1(req, 0, {});
    });
    servidor->Recebe().Responde(Com(0, RegistrosConsultaDebito()));
    servidor->Recebe().Responde(Com(0, RegistrosAprovacao()));
    servidor->Recebe().Responde(Com(0)); // 05: the change reported before the confirmation
    servidor->Recebe().Responde(Com(0));
    servidor->Recebe().Responde(Com(0)); // 02: the new PIN pad registered by the next call
    VendaAprovada();
    Inicia();
    // The PIN pad changes once it is registered, before the consultation's wait.
    bool trocou = false;
    host->aoColetar = [&](int32_t comando) {
        if (registrado && !trocou && comando == CMD_MENSAGEM) {
            trocou = true;
            sim->Info(0, 0, kOutra);
        }
    };
    EXPECT_EQ(Venda(), 0);
    EXPECT_EQ(LeRegistro1C().erro, "GP");
    EXPECT_EQ(LeRegistro1C().dados, kOutra);
    Confirma();
    EXPECT_EQ(Venda(), 0);
    Confirma();
    ASSERT_TRUE(servidor->Termina(5000)) << servidor->Falha();
    ASSERT_TRUE(trocou);
    // Every request got its own reply in turn: the consultation and the sale of the first
    // call went between the registration and the report, with no exchange nested in them.
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 10u);
    EXPECT_EQ(pedidos[1], kRequisicaoControle);
    EXPECT_NE(pedidos[2], kRequisicaoControle);
    EXPECT_NE(pedidos[3], kRequisicaoControle);
    EXPECT_EQ(pedidos[4], kRequisicaoControle);
    EXPECT_EQ(pedidos[6], kRequisicaoControle);
    const auto servicos = Servicos();
    ASSERT_EQ(servicos.size(), 3u);
    EXPECT_EQ(Depois(servicos[0]).back(), "1200:" + kIdentidade);
    const auto reportada = Depois(servicos[1]);
    ASSERT_EQ(reportada.size(), 8u);
    EXPECT_EQ(reportada[0], "05");
    EXPECT_EQ(reportada[4], "1200:" + kOutra);
    EXPECT_EQ(reportada[5], "GP");
    EXPECT_EQ(reportada[6], "CONF-1");
    EXPECT_EQ(Depois(servicos[2])[0], "02");
    EXPECT_EQ(Depois(servicos[2]).back(), "1200:" + kOutra);
    EXPECT_EQ(LeRegistro1C().pendente, 0);
}

// The record survives a restart: its installation date stays, and the pending operation
// with the confirmation text stored at the sale's confirmation is reported at the first
// open after the server switched the control on again; without a reply the PIN pad is
// accepted and the record stays pending.
TEST_F(ControlePPTest, APendingOperationSurvivesARestartWithItsConfirmationTexts) {
    Prepara();
    servidor->Recebe().Responde(Com(77)); // recorded: pending
    servidor->Recebe().Responde(Com(0, RegistrosConsultaDebito()));
    servidor->Recebe().Responde(Com(0, RegistrosAprovacao()));
    servidor->Recebe().Fecha();           // the report at the confirmation: no reply
    // After the restart: the opening, then the report again, with no reply either.
    servidor->Aceita().RespondeAbertura(
        Com(0, RegistroConfiguracao(60) + Registro('9', B("1"))));
    servidor->Recebe().Fecha();
    Inicia();
    const std::string data = LeRegistro1C().data;
    ASSERT_EQ(data.size(), 8u);
    EXPECT_EQ(Venda(), 0);
    Confirma();
    Registro1C r = LeRegistro1C();
    EXPECT_EQ(r.pendente, 1);
    EXPECT_EQ(r.subfuncao, 2);
    EXPECT_EQ(r.erro, "4D");
    EXPECT_EQ(r.confirmacao1, "CONF-1");
    EXPECT_EQ(r.dados, kIdentidade);

    // The library starts again in the same folder; the server switches the control on at
    // the next opening exchange.
    DesconectaServidor();
    ExigeAberturaServidor();
    InicializaControlePP();
    EXPECT_EQ(LeRegistro1C().data, data);
    DefineControlePPHabilitado("1", 1);
    EXPECT_EQ(AbrePinPad(), 0);
    ASSERT_TRUE(servidor->Termina(5000)) << servidor->Falha();
    const auto servicos = Servicos();
    ASSERT_EQ(servicos.size(), 3u);
    for (std::size_t i : {1u, 2u}) {
        const auto d = Depois(servicos[i]);
        ASSERT_EQ(d.size(), 8u) << i;
        EXPECT_EQ(d[0], "05");
        EXPECT_EQ(d[3], data);
        EXPECT_EQ(d[4], "1200:" + kIdentidade);
        EXPECT_EQ(d[5], "4D");
        EXPECT_EQ(d[6], "CONF-1");
    }
    r = LeRegistro1C();
    EXPECT_EQ(r.pendente, 1);
    EXPECT_EQ(r.data, data);
}

// The authoriser's password changed from the management menu: the code, then the current
// password and the new one twice on the PIN pad, under the key of the code; the server's
// answer ends the flow or asks again from the code.
TEST_F(ControlePPTest, TheAuthorisersPasswordIsChangedFromTheManagementMenu) {
    struct Caso {
        const char* nome;
        std::vector<std::function<void(ServidorNavroFalso&)>> respostas; // to each 01
        const char* senhas;
        int32_t codigos; // times the code is asked
        int32_t resultado;
        bool diferentes; // message 258 shown
    };
    const auto com = [](uint8_t codigo) {
        return [=](ServidorNavroFalso& s) { s.Recebe().Responde(Com(codigo)); };
    };
    const Caso casos[] = {
        {"accepted", {com(0)}, "1111,2222,2222", 1, 0, false},
        {"241 asks again from the code", {com(241), com(0)}, "1111,2222,2222,1111,2222,2222", 2, 0, false},
        {"another code refuses", {com(77)}, "1111,2222,2222", 1, -40, false},
        {"no reply", {[](ServidorNavroFalso& s) { s.Recebe().Fecha(); }}, "1111,2222,2222", 1, -5, false},
        {"a repetition that differs asks the new password again", {com(0)},
         "1111,2222,3333,2222,2222", 1, 0, true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        Prepara();
        servidor->Recebe().Responde(Com(0)); // the PIN pad registered at its first open
        for (const auto& r : c.respostas) r(*servidor);
        Inicia();
        sim->Senhas(c.senhas);
        // The menu's option of the authoriser's password change, by its text, then the code.
        host->aoColetar = [&](int32_t comando) {
            if (comando != CMD_MENU) return;
            const std::string menu = TextoMenu();
            const std::size_t p = menu.find(":Troca de senha do autorizador Pinpad;");
            const std::size_t inicio = menu.rfind(';', p) == std::string::npos ? 0 : menu.rfind(';', p) + 1;
            host->Responde(p == std::string::npos ? "" : menu.substr(inicio, p - inicio));
            for (int i = 0; i < c.codigos; ++i) host->Responde("AUT1");
        };
        std::string cupom = "1", data = "20261227", hora = "101500", operador = "OP";
        EXPECT_EQ(FuncoesGerenciaisIntNavro(cupom.data(), data.data(), hora.data(), operador.data()),
                  c.resultado);
        EXPECT_TRUE(servidor->Termina(5000)) << servidor->Falha();
        bool diferentes = false;
        for (const auto& m : host->ChamadasDe(CMD_MENSAGEM_ESPERA))
            diferentes = diferentes || m.dados == "Senhas Nao Coincidem";
        EXPECT_EQ(diferentes, c.diferentes);
        auto servicos = Servicos();
        ASSERT_EQ(servicos.size(), c.respostas.size() + 1);
        servicos.erase(servicos.begin());
        for (const auto& campos : servicos) {
            const auto d = Depois(campos);
            ASSERT_EQ(d.size(), 7u);
            EXPECT_EQ(d[0], "01");
            EXPECT_EQ(d[4], "AUT1");
            EXPECT_EQ(AbreBloco(d[5], ChaveRegistro("AUT1")), "2222");
            EXPECT_EQ(AbreBloco(d[6], ChaveRegistro("AUT1")), "1111");
        }
        TearDown();
        pasta = std::make_unique<PastaTemporaria>();
        sim.reset();
    }
}
