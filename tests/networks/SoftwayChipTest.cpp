// Network 29 on the shared PIN pad through the C API: the chip sale of function 650 (the EMV
// library activated, track 3 made of the card's tag 9F7E, the sale type), and the PIN unblock
// (652) and PIN change (653) settled by the issuer scripts the card ran. The simulated
// libvdppemv plays the card, the loopback server the issuer.
#include "CliNavro.h"
#include "foundation/ProcessoDll.h"
#include "foundation/biblsalvadados.h"
#include "messages/AuxiliarRespostas.h"
#include "session/DialogoHost.h"
#include "session/EstadoPersistente.h"
#include "support/CriptogramaChipSimulado.h"
#include "support/EmissorChipSimulado.h"
#include "support/HostRoteirizado.h"
#include "support/PastaTemporaria.h"
#include "support/PinPadSimulado.h"
#include "support/ServidorNavroFalso.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace aux;
namespace fs = std::filesystem;

constexpr const char* kPan = "6000123412341234";
// The card's tag 9F7E: 56 characters, each position telling itself apart.
constexpr const char* kTag9F7E = "00112233445566778899AABBCCDDEEFF0123456789ABCDEF01234567";
// Its characters 16-24, 26-28, 30-31, 32-34, 36, 38-39, 40-42, "0", 46-47, 48-49, 50-55 and
// the fixed tail.
constexpr const char* kTrilha3 = "78899AABBCDDEFF013567890DEF0123456" "00100000000";

int32_t CLINAVRO_CALL ColetaNula(int32_t, int32_t, int16_t, int16_t, char*, char* buffer) {
    if (buffer) buffer[0] = '\0';
    return 0;
}
int32_t CLINAVRO_CALL ResultadoNulo(int32_t, char*) {
    return 0;
}

uint8_t Requisicao(const RequisicaoDecodificada& r) {
    return r.quadro.size() > 3 ? r.quadro[3] : 0;
}

class SoftwayChipTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::copy_file(std::string(CLINAVRO_BIN_DIR) + "/tests/libs/libvdppemv.so",
                      pasta.arquivo("libvdppemv.so"));
        sim = std::make_unique<PinPadSimulado>(pasta.arquivo("libvdppemv.so"));
        PinPadSimulado::Cartao cartao;
        cartao.tipo = 3;
        cartao.aplicacao = 1;
        cartao.indiceAid = 1;
        cartao.trilha2 = std::string(kPan) + "=28122011234";
        cartao.pan = kPan;
        cartao.sequencia = 1;
        cartao.validade = "281231";
        cartao.servico = "201";
        cartao.campo340 = std::string("9F7E1C") + kTag9F7E;
        sim->SaidaCartao(PinPadSimulado::SaidaDe(cartao));
        sim->CartaoChip(kPan, 2, 2); // the PIN verified offline by the card
        sim->Senha("4321");
        sim->Info(0, 0, PinPadSimulado::Fixo(80, "FABRICANTE") + PinPadSimulado::Fixo(20, "SERIE0001"));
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
            if (codigo == 108 || codigo == 109) {
                const std::string arc = "00";
                const std::string arqc = chipsim::Arqc(std::string(12, '0'), std::string(12, '0'));
                const std::string autenticacao =
                    chipsim::Arpc(arqc, arc) +
                    chipsim::Hex(reinterpret_cast<const uint8_t*>(arc.data()), 2);
                const std::string script = "9F1804000000018609842400000400000000";
                char r11[256];
                std::snprintf(r11, sizeof r11, "11" "1000" "%03zu%s" "%03zu%s" "%03zu%s",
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
        for (int i = 1; i < respostas; ++i) servidor.Recebe().Responde(Emissor());
        servidor.Inicia();
        EscreveArquivoTodo(pasta.arquivo("CliNavro.ini"),
                           "[SalvaEstado]\r\nDiretorioBase=" + pasta.caminho() +
                               "\r\n[CliNavro]\r\nDiretorioTrace=" + pasta.caminho() +
                               "\r\n[Navro]\r\nMantemConexaoAtiva=1\r\nTempoEsperaConexao=2\r\n"
                               "[PinPadCompartilhado]\r\nPorta=COM1\r\n"
                               "[Redes]\r\nHabilitaRedeSoftway=1\r\n");
        DefineCaminhosProcesso(pasta.arquivo("libclinavro.so"));
        std::string arquivoIni = pasta.arquivo("CliNavro.ini");
        char* textos[] = {arquivoIni.data()};
        InicializaCliNavro(1, textos);
        std::string enderecos = "127.0.0.1:" + std::to_string(servidor.Porta()) + ";";
        std::string loja = "LOJA0001", terminal = "TERM0001";
        ASSERT_EQ(ConfiguraIntNavro(enderecos.data(), loja.data(), terminal.data(), 0, ColetaNula,
                                    ResultadoNulo),
                  0);
        host = std::make_unique<HostRoteirizado>();
        host->RespondeSempre(CMD_VERIFICA_INTERRUPCAO, "0");
        host->RespondeSempre(CMD_MENSAGEM_ESPERA, "");
    }
    int32_t Paga(int32_t codigo) {
        std::string valor = "30000", cupom = "123", data = "20261227", hora = "101500", op = "OP";
        std::string vazio;
        return EfetuaPagamentoIntNavro(codigo, valor.data(), cupom.data(), data.data(),
                                       hora.data(), op.data(), vazio.data());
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
    // The sale type and no new value, as the host's silent answers.
    void TipoVenda(const char* tipo) {
        host->Acrescenta({CMD_OBTEM_CAMPO, 910, tipo, 0});
        host->Acrescenta({CMD_OBTEM_CAMPO, 154, "", 0});
    }

    PastaTemporaria pasta;
    ServidorNavroFalso servidor;
    std::unique_ptr<HostRoteirizado> host;
    std::unique_ptr<PinPadSimulado> sim;
    EmissorChipSimulado emissor;
    uint8_t codigoSenha = 0;
};

// Sale type 2: the EMV library activated, the chip read, track 3 built from tag 9F7E, then
// the card consultation, the instalment table and the engine's credit sale on network 29.
TEST_F(SoftwayChipTest, SaleType2ReadsTheChipAndSellsWithTheServersInstalments) {
    Inicia(4);
    TipoVenda("2");
    host->Responde("3"); // instalments
    const int32_t r = Paga(650);
    for (const auto& l : sim->Log()) std::printf("%s\n", l.c_str());
    for (const auto& k : host->coletas) std::printf("C %d %d [%s] [%s]\n", k.comando, k.tipoCampo, k.dados.c_str(), k.resposta.c_str());
    EXPECT_EQ(r, 0) << Erros();
    for (const auto& q : Pedidos()) { std::printf("REQ %d %d:", q.quadro[2], Requisicao(q)); for (auto& c : Campos(q.quadro)) std::printf(" [%s]", c.c_str()); std::printf("\n"); }
    for (const auto& x : host->resultados) std::printf("RES %d [%s]\n", x.tipoCampo, x.texto.c_str());
    EXPECT_EQ(sim->Chamadas("PP_AtivaLibEMV"), std::vector<std::string>{"1,)=0"});
}

} // namespace

namespace {
TEST_F(SoftwayChipTest, Explora652) {
    sim->CartaoChip(kPan, 1, 2);
    Inicia(5);
    const int32_t r = Paga(652);
    for (const auto& l : sim->Log()) if (l.rfind("PP_GetInfo",0) && l.rfind("PP_GetDUKPT",0)) std::printf("%s\n", l.c_str());
    for (const auto& k : host->coletas) std::printf("C %d %d [%s] [%s]\n", k.comando, k.tipoCampo, k.dados.c_str(), k.resposta.c_str());
    for (const auto& q : servidor.Recebidas()) { std::printf("REQ %d %d:", q.quadro[2], Requisicao(q)); for (auto& c : Campos(q.quadro)) std::printf(" [%s]", c.c_str()); std::printf("\n"); }
    for (const auto& x : host->resultados) std::printf("RES %d [%s]\n", x.tipoCampo, x.texto.c_str());
    EXPECT_EQ(r, 0) << Erros();
    host.reset();
    for (const auto& e : fs::recursive_directory_iterator(pasta.caminho())) if (e.path().extension() == ".dmp") std::printf("%s\n", LeArquivoTodo(e.path().string()).c_str());
}
TEST_F(SoftwayChipTest, Explora653) {
    sim->CartaoChip(kPan, 2, 2);
    sim->Roteiro("PP_FinishChip", "0:1000000000");
    Inicia(4);
    const int32_t r = Paga(653);
    for (const auto& l : sim->Log()) if (l.rfind("PP_GetInfo",0) && l.rfind("PP_GetDUKPT",0)) std::printf("%s\n", l.c_str());
    for (const auto& k : host->coletas) std::printf("C %d %d [%s] [%s]\n", k.comando, k.tipoCampo, k.dados.c_str(), k.resposta.c_str());
    for (const auto& q : servidor.Recebidas()) { std::printf("REQ %d %d:", q.quadro[2], Requisicao(q)); for (auto& c : Campos(q.quadro)) std::printf(" [%s]", c.c_str()); std::printf("\n"); }
    for (const auto& x : host->resultados) std::printf("RES %d [%s]\n", x.tipoCampo, x.texto.c_str());
    EXPECT_EQ(r, 0) << Erros();
    host.reset();
    for (const auto& e : fs::recursive_directory_iterator(pasta.caminho())) if (e.path().extension() == ".dmp") std::printf("%s\n", LeArquivoTodo(e.path().string()).c_str());
}
TEST_F(SoftwayChipTest, Explora650T1) {
    Inicia(1);
    TipoVenda("1");
    const int32_t r = Paga(650);
    for (const auto& l : sim->Log()) if (l.rfind("PP_GetInfo",0) && l.rfind("PP_GetDUKPT",0)) std::printf("%s\n", l.c_str());
    for (const auto& k : host->coletas) std::printf("C %d %d [%s] [%s]\n", k.comando, k.tipoCampo, k.dados.c_str(), k.resposta.c_str());
    EXPECT_EQ(r, 0) << Erros();
    host.reset();
    for (const auto& e : fs::recursive_directory_iterator(pasta.caminho())) if (e.path().extension() == ".dmp") std::printf("%s\n", LeArquivoTodo(e.path().string()).c_str());
}
} // namespace
