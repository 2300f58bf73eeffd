// Chip sales end to end on the shared PIN pad: the simulated libvdppemv reads the chip card,
// runs its risk management with the PIN (GoOnChip) and checks the issuer's answer
// (FinishChip); the loopback server plays the issuer, checking the card's cryptogram over
// the amounts and answering with its own under the same card key.
#include "messages/AuxiliarRespostas.h"
#include "CliNavro.h"
#include "session/EstadoPersistente.h"
#include "foundation/ProcessoDll.h"
#include "support/CriptogramaChipSimulado.h"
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

constexpr const char* kPan = "4000000000000002";
constexpr const char* kTrilha2 = "4000000000000002=28122011234";
// The terminal's DES working key under the PIN pad's master key of index 08.
constexpr const char* kChaveTrabalho = "0123456789ABCDEF";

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

GeradorResposta Com(uint8_t mensagem, Bytes dados) {
    return [=](const RequisicaoDecodificada& req) { return MontaRespostaV1(req, mensagem, dados); };
}

// The value of a tag in a TLV hex text of one- and two-byte tags ("" when absent).
std::string ValorTlv(const std::string& t, const std::string& tag) {
    for (std::size_t i = 0; i + 4 <= t.size();) {
        unsigned b = std::stoul(t.substr(i, 2), nullptr, 16);
        const std::size_t nt = (b & 0x1F) == 0x1F ? 4 : 2;
        if (i + nt + 2 > t.size()) break;
        const std::string atual = t.substr(i, nt);
        const std::size_t n = 2 * std::stoul(t.substr(i + nt, 2), nullptr, 16);
        if (i + nt + 2 + n > t.size()) break;
        if (atual == tag) return t.substr(i + nt + 2, n);
        i += nt + 2 + n;
    }
    return "";
}

// The card's EMV data in a sale request: "EMV:" up to ';', or item 01 of "DPCHIP:".
std::string EmvDaRequisicao(const std::vector<std::string>& campos) {
    for (const auto& c : campos) {
        if (c.rfind("EMV:", 0) == 0) return c.substr(4, c.find(';') - 4);
        if (c.rfind("DPCHIP:", 0) == 0) {
            const std::size_t p = c.find(";01");
            if (p != std::string::npos && p + 6 <= c.size())
                return c.substr(p + 6, std::stoul(c.substr(p + 3, 3)));
        }
    }
    return "";
}

struct Emissor {
    bool aprova = true;
    bool comR11 = true;
    bool cryptogramaValido = false; // what the issuer found in the last request
};

// The issuer: checks the card's cryptogram over the request's amounts and answers with the
// approval (or refusal), its authentication data in 'X' "R11" and a receipt line for the
// cryptogram.
GeradorResposta RespostaEmissor(Emissor& e) {
    return [&e](const RequisicaoDecodificada& req) {
        const std::string emv = EmvDaRequisicao(Campos(req.quadro));
        const std::string arqc = ValorTlv(emv, "9F26");
        e.cryptogramaValido =
            !arqc.empty() && arqc == chipsim::Arqc(ValorTlv(emv, "9F02"), ValorTlv(emv, "9F03"));
        const std::string arc = e.aprova && e.cryptogramaValido ? "00" : "05";
        const std::string autenticacao = chipsim::Arpc(arqc, arc) + chipsim::Hex(
            reinterpret_cast<const uint8_t*>(arc.data()), 2);
        const std::string tags = "9F279F26";
        char r11[128];
        std::snprintf(r11, sizeof r11, "11" "1000" "%03zu%s" "000" "%03zu%s", autenticacao.size(),
                      autenticacao.c_str(), tags.size(), tags.c_str());
        Bytes dados = e.aprova ? RegistrosAprovacao() : Registro('D', B("NEGADA"));
        dados = dados + Registro('I', B("ARQC:[]"));
        if (e.comR11) dados = dados + RegistroX('R', B(r11));
        return MontaRespostaV1(req, e.aprova ? 0 : 51, dados);
    };
}

// Record '1' for the network, record '2' (credit and debit at sight), record '3' with the
// DES key, the R21 entry of the network (its key fields and tag lists) and, for chip mode
// 1, the "DPCHIP:1" directive.
Bytes ConsultaChip(const std::string& rede, int32_t modo) {
    const std::string r1 = rede + "00000" + "00" + "0" + "0" + "000" + "1" + "0" + "0112" + "00" +
                           "31122099" + "31122099" + "00" + "0";
    std::string chaves = std::string("08") + kChaveTrabalho;
    chaves.resize(52, '0');
    // Positions 25 to 83 of the card's input: three flags, the key fields, the limits.
    std::string parametros = std::string("001") + "0" + "08" + kChaveTrabalho;
    parametros.resize(59, '0');
    const std::string lista1 = "9F029F039F269F27", lista2 = "9F36";
    char r21[256];
    std::snprintf(r21, sizeof r21, "21%s%s000%03zu%s%03zu%s", rede.substr(1).c_str(),
                  parametros.c_str(), lista1.size(), lista1.c_str(), lista2.size(), lista2.c_str());
    Bytes b = Registro('1', B(r1)) + Registro('2', B("1000000000")) + Registro('3', B(chaves)) +
              RegistroX('R', B(r21));
    if (modo == 1) b = b + Registro('5', B("DPCHIP:1;"));
    return b;
}

class VendaChipTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::copy_file(std::string(CLINAVRO_BIN_DIR) + "/tests/libs/libvdppemv.so",
                      pasta.arquivo("libvdppemv.so"));
        sim = std::make_unique<PinPadSimulado>(pasta.arquivo("libvdppemv.so"));
        PinPadSimulado::Cartao cartao;
        cartao.tipo = 3;
        cartao.status = 0;
        cartao.aplicacao = 1;
        cartao.indiceAid = 1;
        cartao.trilha2 = kTrilha2;
        cartao.pan = kPan;
        cartao.sequencia = 1;
        cartao.validade = "281231";
        cartao.servico = "201";
        sim->SaidaCartao(PinPadSimulado::SaidaDe(cartao));
        sim->CartaoChip(kPan, 1, 2);
        sim->Senha("4321");
        sim->Info(0, 0, PinPadSimulado::Fixo(80, "FABRICANTE") + PinPadSimulado::Fixo(20, "SERIE0001"));
    }
    void TearDown() override {
        host.reset();
        servidor.Termina(2000);
    }
    void Configura() {
        EscreveArquivoTodo(pasta.arquivo("CliNavro.ini"),
                           "[SalvaEstado]\r\nDiretorioBase=" + pasta.caminho() +
                               "\r\n[CliNavro]\r\nDiretorioTrace=" + pasta.caminho() +
                               "\r\n[Navro]\r\nMantemConexaoAtiva=1\r\nTempoEsperaConexao=2\r\n"
                               "[PinPadCompartilhado]\r\nPorta=COM1\r\n");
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
        for (int i = 0; i < 50; ++i) host->RespondeComando(CMD_VERIFICA_INTERRUPCAO, "0");
    }
    int32_t Paga(int32_t codigo) {
        std::string valor = "1000", cupom = "123", data = "20261227", hora = "101500", op = "OP";
        std::string vazio;
        return EfetuaPagamentoIntNavro(codigo, valor.data(), cupom.data(), data.data(),
                                       hora.data(), op.data(), vazio.data());
    }
    std::vector<RequisicaoDecodificada> Pedidos() const {
        std::vector<RequisicaoDecodificada> p;
        for (const auto& r : servidor.Recebidas())
            if (Requisicao(r) != 1) p.push_back(r);
        return p;
    }
    bool Recebeu(const std::string& texto) const {
        for (const auto& r : host->resultados)
            if (r.texto.find(texto) != std::string::npos) return true;
        return false;
    }

    PastaTemporaria pasta;
    ServidorNavroFalso servidor;
    std::unique_ptr<HostRoteirizado> host;
    std::unique_ptr<PinPadSimulado> sim;
    Emissor emissor;
};

struct CasoChip {
    const char* nome;
    int32_t funcao;   // 3 credit, 2 debit
    const char* rede;
    int32_t modo;     // the server's chip mode
};

class VendaChipAprovadaTest : public VendaChipTest, public ::testing::WithParamInterface<CasoChip> {};

TEST_P(VendaChipAprovadaTest, CardCryptogramsPinAndFinalDataReachServerAndConfirmation) {
    const CasoChip& c = GetParam();
    servidor.Aceita().Recebe().Responde(Com(0, RegistroConfiguracao(60)));
    servidor.Recebe().Responde(Com(0, ConsultaChip(c.rede, c.modo)));
    servidor.Recebe().Responde(RespostaEmissor(emissor));
    servidor.Recebe().Responde(Com(0, {}));
    servidor.Inicia();
    Configura();
    if (c.funcao == 3) host->Responde("1").Responde("1"); // chip/magnetic entry, "A Vista"
    ASSERT_EQ(Paga(c.funcao), 0) << (host->erros.empty() ? "" : host->erros[0]);

    // GoOnChip took the PIN under the R21 entry's key fields: the simulator's block is the
    // one the sale carries.
    ASSERT_FALSE(sim->ChamadasAberto("PP_StartGoOnChip").empty());
    EXPECT_TRUE(sim->ChamadasAberto("PP_StartGetPIN").empty());
    const std::string bloco = sim->UltimoBloco();
    ASSERT_EQ(bloco.size(), 16u);
    const auto pedidos = Pedidos();
    ASSERT_GE(pedidos.size(), 2u);
    const auto venda = Campos(pedidos[1].quadro);
    EXPECT_NE(std::find(venda.begin(), venda.end(), bloco), venda.end());
    EXPECT_TRUE(emissor.cryptogramaValido);
    // The PIN flag follows the PIN step: debit always asks, this credit card does not.
    EXPECT_NE(std::find(venda.begin(), venda.end(), c.funcao == 2 ? "TCRIP:100" : "TCRIP:000"),
              venda.end());
    const bool dpin = std::any_of(venda.begin(), venda.end(),
                                  [](const std::string& f) { return f.rfind("DPIN:", 0) == 0; });
    EXPECT_TRUE(dpin);
    if (c.modo == 0) {
        const auto emv = std::find_if(venda.begin(), venda.end(),
                                      [](const std::string& f) { return f.rfind("EMV:", 0) == 0; });
        ASSERT_NE(emv, venda.end());
        // Service code 051 (PIN not checked offline), the sequence number, chip status 0,
        // PIN digit 1 (captured online).
        EXPECT_NE(emv->find(";0511"), std::string::npos) << *emv;
        EXPECT_EQ(emv->substr(emv->size() - 5), ";1;01") << *emv;
    } else {
        const auto dp = std::find_if(venda.begin(), venda.end(),
                                     [](const std::string& f) { return f.rfind("DPCHIP:", 0) == 0; });
        ASSERT_NE(dp, venda.end());
        EXPECT_EQ(dp->substr(0, 32), "DPCHIP:0301103001010101;04005200") << *dp;
    }
    // FinishChip had the issuer's authentication data and approved.
    EXPECT_EQ(sim->UltimoFinish().substr(0, 7), "1000010");
    EXPECT_TRUE(Recebeu("ARQC:" + ValorTlv(EmvDaRequisicao(venda), "9F26")));
    EXPECT_TRUE(sim->Chamou("PP_StartRemoveCard"));

    std::string cupom = "123", data = "20261227", hora = "101500", parametros;
    FinalizaFuncaoNavroInterativo(1, cupom.data(), data.data(), hora.data(), parametros.data());
    ASSERT_TRUE(servidor.Termina(5000)) << servidor.Falha();
    const auto recebidas = servidor.Recebidas();
    const std::string confirmacao(recebidas.back().quadro.begin(), recebidas.back().quadro.end());
    EXPECT_NE(confirmacao.find(std::string("CONF-1\0DPCHIP:05006100000;02", 28)), std::string::npos);
    host.reset();
    for (const auto& e : fs::recursive_directory_iterator(pasta.caminho())) {
        if (!e.is_regular_file() || e.path().extension() == ".so") continue;
        const std::string t = LeArquivoTodo(e.path().string());
        EXPECT_EQ(t.find(kPan), std::string::npos) << e.path();
        EXPECT_EQ(t.find(bloco), std::string::npos) << e.path();
    }
}

INSTANTIATE_TEST_SUITE_P(, VendaChipAprovadaTest,
                         ::testing::Values(CasoChip{"credit_mode0", 3, "0005", 0},
                                           CasoChip{"credit_mode1", 3, "0005", 1},
                                           CasoChip{"debit_mode0", 2, "0005", 0},
                                           CasoChip{"debit_mode1", 2, "0005", 1}),
                         [](const auto& i) { return std::string(i.param.nome); });

} // namespace
