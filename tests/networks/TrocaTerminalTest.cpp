// A reconfiguration with another terminal between two fleet-card sales, through the C API:
// the next sale connects under the new terminal, keeps its records in that terminal's
// folder, asks the host parameters again, and the first terminal's pending sale is settled
// when that terminal comes back.
#include "networks/BaseRedes.h"
#include "networks/CartaoFrotaTeste.h"

#include "PlatArquivo.h"
#include "foundation/ProcessoDll.h"
#include "foundation/biblsalvadados.h"
#include "support/VendaChipTeste.h"

namespace {

using namespace redes;

constexpr int32_t kFuncaoVendaFrota = 14;
const std::string kData = "20261227";
const std::string kCupom = "123";

// A stripe-read fleet card with credit line 3 and no sale data to collect.
const std::string kBlocoCartao = Tlv("DF7D", "01") + Tlv("DF6F", "00") + Tlv("DF67", "0001") +
                                 Tlv("DF66", "00") +
                                 Tlv("DF6C", "02"
                                             "0300");

// The terminal id of a version-1 frame (8 bytes after the length word and the codes).
std::string TerminalQuadro(const RequisicaoDecodificada& r) {
    return r.quadro.size() >= 12 ? std::string(r.quadro.begin() + 4, r.quadro.begin() + 12) : "";
}

class TrocaTerminalTest : public BaseRedes, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        sim = PinPadChipTeste(pasta);
        DefineCaminhosProcesso(pasta.arquivo("libclinavro.so"));
    }
    void TearDown() override {
        BaseRedes::TearDown();
        if (outroIniciado) outro.Termina(2000);
        sim.reset();
    }
    static std::string Endereco(const ServidorNavroFalso& s) {
        return "127.0.0.1:" + std::to_string(s.Porta()) + ";";
    }
    // The configuration export for that terminal and server, then a host for the next call
    // (the configuration installs the callbacks it is given).
    int32_t Configura(const std::string& terminal, const ServidorNavroFalso& s) {
        const int32_t r = ConfiguraApiTeste(pasta, Endereco(s), kIni, terminal);
        NovoHost();
        host->RespondeSempre(CMD_VERIFICA_INTERRUPCAO, "0");
        return r;
    }
    // A new link and the opening the library runs on it.
    static void AberturaEm(ServidorNavroFalso& s) {
        s.Aceita().RespondeAbertura([](const RequisicaoDecodificada& req) {
            return MontaRespostaV1(req, 0, RegistroConfiguracao(60));
        });
    }
    // What the server answers for one sale: the opening, the host parameters, the
    // consultation with the card's credit line, the approval (or nothing yet).
    static void RoteiroVenda(ServidorNavroFalso& s, bool aprova = true) {
        const auto responde = [&s](uint8_t codigo, Bytes registros) {
            s.Recebe().Responde([codigo, registros](const RequisicaoDecodificada& req) {
                return MontaRespostaV1(req, codigo, registros);
            });
        };
        AberturaEm(s);
        responde(0, Registro('5', B("EU:2;EXP_QTD:2;PRODQ:7;")));
        const std::string linha = LinhaCreditoFrota();
        responde(0, RegistrosConsultaDebito() + Registro('Q', B("019T00"
                                                                "01" +
                                                                linha)));
        if (aprova) responde(0, RegistrosAprovacao());
    }
    int32_t Venda() {
        InsereCartaoFrota(*sim, kBlocoCartao);
        return Paga(kFuncaoVendaFrota, "{TransacoesAdicionaisHabilitadas=3240}", "1000");
    }
    // The module operations of that code a server received.
    static std::size_t Operacoes(const ServidorNavroFalso& s, const std::string& operacao) {
        std::size_t n = 0;
        for (const auto& r : s.RecebidasSemServico49()) {
            auto c = Campos(r.quadro);
            if (c.size() > 4 && c[0] == "41" && c[2] == "100" && c[3] == operacao) ++n;
        }
        return n;
    }
    std::string Lock(const std::string& terminal) const {
        return pasta.caminho() + "/ChavesCliNavro/LOJA0001/" + terminal + "/CliNavro.lck";
    }
    // Whether another holder can take the folder's lock now.
    bool Livre(const std::string& terminal) const {
        plat::ArquivoSO f = plat::kArquivoInvalido;
        const auto r = plat::ArquivoSOTravaExclusiva(Lock(terminal).c_str(), f);
        if (r == plat::ResultadoTravaArquivo::Obtida) plat::ArquivoSOFecha(f);
        return r == plat::ResultadoTravaArquivo::Obtida;
    }

    const std::string kIni = "[PinPadCompartilhado]\r\nPorta=COM1\r\n";
    std::unique_ptr<PinPadSimulado> sim;
    ServidorNavroFalso outro;
    bool outroIniciado = false;
};

// Terminal B on the same server and port, and on another one.
TEST_P(TrocaTerminalTest, TheNextSaleRunsUnderTheNewTerminal) {
    const bool mesmoServidor = GetParam();
    ServidorNavroFalso& b = mesmoServidor ? servidor : outro;
    RoteiroVenda(servidor);
    RoteiroVenda(b);
    // Back to A: its opening, then the confirmation of its sale.
    AberturaEm(servidor);
    Responde(0, {});
    servidor.Inicia();
    if (!mesmoServidor) {
        outro.Inicia();
        outroIniciado = true;
    }

    ASSERT_EQ(Configura("TERM0001", servidor), 0);
    EXPECT_EQ(Venda(), 0);
    EXPECT_EQ(Pendentes(), 1); // A's sale waits for the host
    EXPECT_EQ(Resultados(1121), std::vector<std::string>{"2"});
    const std::size_t deA = servidor.Recebidas().size();
    EXPECT_FALSE(Livre("TERM0001"));

    ASSERT_EQ(Configura("TERM0002", b), 0);
    EXPECT_TRUE(Livre("TERM0001"));
    EXPECT_FALSE(Livre("TERM0002"));
    EXPECT_EQ(Pendentes(), 0); // B's own table
    EXPECT_EQ(Venda(), 0);
    for (const auto& e : host->erros)
        ADD_FAILURE() << e;
    EXPECT_EQ(Pendentes(), 1);
    // The host parameters were asked again for B and handed to the host.
    EXPECT_EQ(Operacoes(b, "32"), mesmoServidor ? 2u : 1u);
    EXPECT_EQ(Resultados(1121), std::vector<std::string>{"2"});
    EXPECT_EQ(Resultados(1126), std::vector<std::string>{"2"});
    EXPECT_EQ(Resultados(1122), std::vector<std::string>{"7"});
    // Every frame of B's sale carries B's terminal, starting with an opening of its own;
    // nothing of A's pending sale went.
    const auto recebidasB = b.Recebidas();
    ASSERT_GT(recebidasB.size(), mesmoServidor ? deA : 0u);
    EXPECT_EQ(CodigoRequisicao(recebidasB[mesmoServidor ? deA : 0]), 1);
    for (std::size_t i = mesmoServidor ? deA : 0; i < recebidasB.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(TerminalQuadro(recebidasB[i]), "TERM0002");
        EXPECT_NE(recebidasB[i].quadro[2], 130);
        EXPECT_NE(recebidasB[i].quadro[2], 131);
    }
    const std::size_t deB = servidor.Recebidas().size();
    if (!mesmoServidor) {
        EXPECT_EQ(deB, deA); // A's server saw nothing of B
    }

    // Back to A: its sale is still pending, and the host's confirmation goes under A.
    ASSERT_EQ(Configura("TERM0001", servidor), 0);
    EXPECT_TRUE(Livre("TERM0002"));
    EXPECT_EQ(Pendentes(), 1);
    std::string cupom = kCupom, data = kData, hora = "101500";
    FinalizaTransacaoIntNavroCuponFiscal(1, cupom.data(), data.data(), hora.data());
    EXPECT_EQ(Pendentes(), 0);
    const auto recebidasA = servidor.Recebidas();
    ASSERT_GT(recebidasA.size(), deB);
    EXPECT_EQ(TerminalQuadro(recebidasA.back()), "TERM0001");
    EXPECT_EQ(recebidasA.back().quadro[2], 130);
    for (std::size_t i = deB; i < recebidasA.size(); ++i)
        EXPECT_EQ(TerminalQuadro(recebidasA[i]), "TERM0001") << i;
    EXPECT_TRUE(servidor.Termina(5000)) << servidor.Falha();
}

INSTANTIATE_TEST_SUITE_P(Servidor, TrocaTerminalTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return i.param ? "Mesmo" : "Outro";
                         });

// A's sale whose reply never came leaves its unanswered request in A's folder: B's sale on
// the same server goes on (the rotation looks at B's records) and sends no undo; the undo
// goes under A once A is configured again.
TEST_F(TrocaTerminalTest, AnUnansweredRequestOfTheFirstTerminalIsUndoneUnderItOnly) {
    RoteiroVenda(servidor, false);
    // The sale request taken and the link dropped; the server away for the undo.
    servidor.Recebe().Fecha();
    servidor.Aceita().Fecha();
    RoteiroVenda(servidor);
    AberturaEm(servidor);
    Responde(0, {});
    servidor.Inicia();

    ASSERT_EQ(Configura("TERM0001", servidor), 0);
    EXPECT_EQ(Venda(), NAVRO_SEM_COMUNICACAO);
    EXPECT_GT(ObtemTamanhoRequisicaoPendente(0), 0);
    const std::size_t deA = servidor.Recebidas().size();

    ASSERT_EQ(Configura("TERM0002", servidor), 0);
    EXPECT_EQ(ObtemTamanhoRequisicaoPendente(0), 0);
    EXPECT_EQ(Venda(), 0);
    const auto recebidasB = servidor.Recebidas();
    ASSERT_GT(recebidasB.size(), deA);
    for (std::size_t i = deA; i < recebidasB.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(TerminalQuadro(recebidasB[i]), "TERM0002");
        EXPECT_NE(recebidasB[i].quadro[2], 2); // no undo
    }
    const std::size_t deB = recebidasB.size();

    ASSERT_EQ(Configura("TERM0001", servidor), 0);
    EXPECT_GT(ObtemTamanhoRequisicaoPendente(0), 0);
    EXPECT_EQ(DescarregaMensagens(), 0);
    EXPECT_EQ(ObtemTamanhoRequisicaoPendente(0), 0);
    const auto recebidasA = servidor.Recebidas();
    ASSERT_GT(recebidasA.size(), deB);
    EXPECT_EQ(recebidasA.back().quadro[2], 2);
    for (std::size_t i = deB; i < recebidasA.size(); ++i)
        EXPECT_EQ(TerminalQuadro(recebidasA[i]), "TERM0001") << i;
    EXPECT_TRUE(servidor.Termina(5000)) << servidor.Falha();
}

} // namespace
