// A credit card read by the host through the C API (function 3, magnetic entry, tracks
// captured with command 32) against the loopback server: the opening exchange's service
// fields and secure card table, the table's outputs after the read, the card consultation's
// request marks and refusals, and host answers that are too short to be a card.
#include "AuxiliarRespostas.h"
#include "BaseConexaoTeste.h"
#include "CliNavro.h"
#include "session/ArmazemCampos.h"
#include "engine/ConfiguracaoNavro.h"
#include "session/EstadoPersistente.h"
#include "messages/Conexao.h"
#include "support/CartaoSeguroTeste.h"
#include "support/HostRoteirizado.h"
#include "support/ServidorNavroFalso.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace aux;
namespace fs = std::filesystem;

const std::string kNumero = "4111111111111111";
const std::string kTrilha2 = kNumero + "=29121010000012345";
const std::string kTrilha1 = "B" + kNumero + "^CLIENTE/TESTE^2912101000000000000000";

// Record '1': network text and second code, then the option positions 9 to 43.
std::string Registro1(const std::string& rede = "0125", const std::string& segundo = "00007") {
    return rede + segundo + std::string(35, '0');
}

class CartaoCapturadoApiTest : public BaseConexaoTeste {
  protected:
    // The opening reply (configuration record and extra records), then one reply per
    // later request, in order.
    void Inicia(const Bytes& abertura, const std::vector<std::pair<uint8_t, Bytes>>& respostas) {
        servidor.Aceita().RespondeAbertura([=](const RequisicaoDecodificada& req) {
            return MontaRespostaV1(req, 0, RegistroConfiguracao(60) + abertura);
        });
        for (const auto& [mensagem, registros] : respostas)
            servidor.Recebe().Responde([=](const RequisicaoDecodificada& req) {
                return MontaRespostaV1(req, mensagem, registros);
            });
        servidor.Inicia();
        EscreveArquivoTodo(pasta.arquivo("CliNavro.ini"),
                           "[SalvaEstado]\r\nDiretorioBase=" + pasta.caminho() +
                               "\r\n[CliNavro]\r\nDiretorioTrace=" + pasta.caminho() +
                               "\r\n[Navro]\r\nTempoEsperaConexao=1\r\nMantemConexaoAtiva=1\r\n"
                               "[PinPad]\r\nTipo=Proprietario\r\n"
                               "[PinPadProprietario]\r\nDevolveComandoCapturaTrilha=1\r\n"
                               "[Geral]\r\nModalidadesPermiteDigitado=3\r\n");
        const std::string ini = pasta.arquivo("CliNavro.ini");
        const char* textos[] = {ini.c_str(), pasta.caminho().c_str()};
        InicializaCliNavroInterno(2, textos);
        std::string servidores = "127.0.0.1:" + std::to_string(servidor.Porta());
        std::string loja = "LOJA0001", terminal = "TERM0001";
        ASSERT_EQ(ConfiguraIntNavro(servidores.data(), loja.data(), terminal.data(), 0, SemHost,
                                    SemResultado),
                  0);
        host = std::make_unique<HostRoteirizado>();
    }
    // Function 3: the magnetic entry, the host's tracks.
    int32_t Paga(const std::string& trilha2 = kTrilha2, const std::string& trilha1 = kTrilha1,
                 std::string cupom = "77") {
        host->Responde("1"); // Magnetico
        host->RespondeComando(CMD_LE_TRILHAS, trilha2).RespondeComando(CMD_LE_TRILHAS, trilha1);
        std::string valor = "12345", data = "20261227", hora = "101010", operador = "1", parametros;
        return EfetuaPagamentoIntNavro(3, valor.data(), cupom.data(), data.data(), hora.data(),
                                       operador.data(), parametros.data());
    }
    std::vector<std::string> De(int32_t tipo) const {
        std::vector<std::string> r;
        for (const auto& c : host->resultados)
            if (c.tipoCampo == tipo) r.push_back(c.texto);
        return r;
    }
    // Requests after the opening exchange.
    std::vector<RequisicaoDecodificada> Requisicoes() {
        servidor.Termina();
        auto r = servidor.RecebidasSemServico49();
        if (!r.empty()) r.erase(r.begin());
        return r;
    }
    // No file of the run's folder holds the card number in the clear.
    void SemNumeroNosArquivos() {
        for (const auto& e : fs::recursive_directory_iterator(pasta.caminho())) {
            if (!e.is_regular_file()) continue;
            std::ifstream f(e.path(), std::ios::binary);
            const std::string conteudo((std::istreambuf_iterator<char>(f)), {});
            EXPECT_EQ(conteudo.find(kNumero), std::string::npos) << e.path();
            EXPECT_EQ(conteudo.find(kNumero.substr(6)), std::string::npos) << e.path();
        }
    }

    // The host the library is configured with until the scripted one registers.
    static int32_t CLINAVRO_CALL SemHost(int32_t, int32_t, int16_t, int16_t, char*, char* b) {
        if (b) b[0] = '\0';
        return 0;
    }
    static int32_t CLINAVRO_CALL SemResultado(int32_t, char*) { return 0; }

    ServidorNavroFalso servidor;
};

TEST_F(CartaoCapturadoApiTest, OpeningServiceFieldsAndTheSecureTableOutputsReachTheHost) {
    DefinicaoTabelaTeste tabela;
    tabela.faixas = {{"4111", {{2021, "******"}}}};
    const std::string servico = std::string("ABCDEFGHIJKLMNOPQ") + "1" + "RSTUVWXYZ01234567" + "2";
    Inicia(RegistroX('Q', B("013" + ConstroiTabelaCartaoSeguro(tabela))) +
               Registro('Q', B("027" + servico)),
           {{0, Registro('1', B(Registro1()))}});
    // The host answers nothing after the consultation: the sale stops there.
    EXPECT_NE(Paga(), 0);
    // The opening exchange's service fields.
    EXPECT_EQ(De(2055), std::vector<std::string>{"ABCDEFGHIJKLMNOPQ"});
    EXPECT_EQ(De(2056), std::vector<std::string>{"1"});
    EXPECT_EQ(De(2057), std::vector<std::string>{"RSTUVWXYZ01234567"});
    EXPECT_EQ(De(2058), std::vector<std::string>{"2"});
    // After the read: the BIN and the table's masked number, never the number itself.
    EXPECT_EQ(De(136), std::vector<std::string>{"411111"});
    const auto saida = De(2021);
    ASSERT_EQ(saida.size(), 1u);
    EXPECT_EQ(saida[0].find(kNumero), std::string::npos);
    EXPECT_EQ(saida[0], "******");
    for (const auto& r : host->resultados)
        EXPECT_EQ(r.texto.find(kNumero), std::string::npos);
    // The consultation went out with the track.
    const auto reqs = Requisicoes();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(De(131), std::vector<std::string>{"00125"});
    SemNumeroNosArquivos();
}

TEST_F(CartaoCapturadoApiTest, ARefusedConsultationWithoutRecordsShowsItsCode) {
    Inicia({}, {{5, {}}});
    const int32_t r = Paga();
    EXPECT_NE(r, 0);
    const auto textos = Textos(CMD_MENSAGEM_ESPERA);
    ASSERT_FALSE(textos.empty());
    EXPECT_EQ(textos.back(), "Transacao nao aprovada: 5");
    EXPECT_EQ(Requisicoes().size(), 1u);
    for (const auto& t : textos)
        EXPECT_NE(t, "Sem conexao Navro");
}

TEST_F(CartaoCapturadoApiTest, AHostAnswerShorterThanATrackIsNoCard) {
    const struct {
        const char* nome;
        std::string trilha2, trilha1;
        std::size_t consultas;
    } casos[] = {
        {"trilha 2 vazia", "", kTrilha1, 0},
        {"trilha 2 curta", kTrilha2.substr(0, 18), kTrilha1, 0},
        {"trilha 1 vazia", kTrilha2, "", 1},
    };
    std::vector<std::pair<uint8_t, Bytes>> respostas;
    for (const auto& c : casos)
        if (c.consultas) respostas.emplace_back(0, Registro('1', B(Registro1())));
    Inicia({}, respostas);
    std::size_t consultas = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        host.reset();
        host = std::make_unique<HostRoteirizado>();
        const int32_t r = Paga(c.trilha2, c.trilha1);
        consultas += c.consultas;
        if (!c.consultas) {
            EXPECT_EQ(r, -2);
            // Track 1 is not asked after a failed track 2; nothing of the card is handed.
            EXPECT_EQ(host->ChamadasDe(CMD_LE_TRILHAS).size(), 1u);
            EXPECT_TRUE(De(136).empty());
        } else {
            EXPECT_EQ(De(136), std::vector<std::string>{"411111"});
        }
    }
    EXPECT_EQ(Requisicoes().size(), consultas);
}

TEST_F(CartaoCapturadoApiTest, AnUndecidedApprovalOfAnEarlierCouponIsUndoneBeforeTheNextSale) {
    Inicia({}, {{0, Registro('1', B(Registro1()))},
                {0, Registro('1', B(Registro1()))},
                {0, {}}, // the undo's answer
                {0, Registro('1', B(Registro1()))}});
    EXPECT_NE(Paga(kTrilha2, kTrilha1, "70"), 0);
    // An approval of coupon 70 that the host never finishes.
    ASSERT_EQ(InsereConfirmacaoPendente(0, 20, 0, "CONF-70", 7, "12345", "3", 3, nullptr, nullptr),
              0);
    // Another payment of the same coupon keeps it pending.
    host.reset();
    host = std::make_unique<HostRoteirizado>();
    EXPECT_NE(Paga(kTrilha2, kTrilha1, "70"), 0);
    EXPECT_EQ(QuantidadeConfirmacoes(), 1);
    // The next coupon: the server gets the undo before the new consultation.
    host.reset();
    host = std::make_unique<HostRoteirizado>();
    EXPECT_NE(Paga(kTrilha2, kTrilha1, "71"), 0);
    const auto reqs = Requisicoes();
    ASSERT_EQ(reqs.size(), 4u);
    std::vector<std::pair<int, int>> codigos;
    for (const auto& r : reqs)
        codigos.emplace_back(r.quadro.at(2), r.quadro.at(3));
    EXPECT_EQ(codigos[0], std::make_pair(1, 21));
    EXPECT_EQ(codigos[1], std::make_pair(1, 21));
    EXPECT_EQ(codigos[2].first, 131);
    EXPECT_EQ(codigos[3], std::make_pair(1, 21));
    const std::string desfeito(reqs[2].quadro.begin() + 30, reqs[2].quadro.end());
    EXPECT_NE(desfeito.find("CONF-70"), std::string::npos);
    // Gone once the server answered.
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
}

} // namespace
