// The fixture of the card functions through the C API: the loopback server answers the
// opening and then the given replies, the scripted host answers the prompts, the card is
// captured through the host ([PinPad] Tipo=Proprietario); helpers that read what the server
// received and what the host got.
#pragma once
#include "messages/AuxiliarRespostas.h"
#include "CliNavro.h"
#include "session/EstadoPersistente.h"
#include "engine/Inicializacao.h"
#include "support/HostRoteirizado.h"
#include "support/PastaTemporaria.h"
#include "support/ServidorNavroFalso.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace venda {


using namespace aux;

const std::string kTrilha2 = "4000000000000002=28121010000";
const std::string kCartaoDigitado = "5500000000000004";

inline int32_t CLINAVRO_CALL ColetaNula(int32_t, int32_t, int16_t, int16_t, char*, char* buffer) {
    if (buffer) buffer[0] = '\0';
    return 0;
}
inline int32_t CLINAVRO_CALL ResultadoNulo(int32_t, char*) {
    return 0;
}

inline uint8_t Mensagem(const RequisicaoDecodificada& r) {
    return r.quadro.size() > 2 ? r.quadro[2] : 0;
}
inline uint8_t Requisicao(const RequisicaoDecodificada& r) {
    return r.quadro.size() > 3 ? r.quadro[3] : 0;
}
inline uint16_t Palavra(const RequisicaoDecodificada& r) {
    return static_cast<uint16_t>(r.quadro[18] | (r.quadro[19] << 8));
}

// Record '1' of the consultation: network, second code, the collection marks and the
// instalment limits 1 to 12.
inline std::string Registro1(const char* rede = "0015") {
    std::string r = std::string(rede) + "00000" + "00" + "0" + "0" + "000" + "1" + "0" + "0112" +
                    "00" + "31122099" + "31122099" + "00" + "0";
    return r;
}

inline Bytes Consulta(const std::string& opcoes, const std::string& registro1 = Registro1()) {
    return Registro('1', B(registro1)) + Registro('2', B(opcoes));
}

inline Bytes Aprovacao() {
    return RegistrosAprovacao();
}

// The magnetic card through the host: track 2, then no track 1.
inline void PassaCartao(HostRoteirizado& h) {
    h.RespondeComando(CMD_LE_TRILHAS, kTrilha2).RespondeComando(CMD_LE_TRILHAS, "");
}

inline GeradorResposta Com(uint8_t mensagem, Bytes dados) {
    return [=](const RequisicaoDecodificada& req) { return MontaRespostaV1(req, mensagem, dados); };
}

class VendaCartaoTest : public ::testing::Test {
  protected:
    void TearDown() override {
        host.reset();
        servidor.Termina(2000);
    }
    // The opening exchange (optionally with record '0') and its service-49 query, then the
    // replies in order.
    // inicia false: the script is the test's own (and it starts the server).
    void Prepara(const std::vector<GeradorResposta>& respostas, const std::string& ini = "",
                 const Bytes& abertura = {}, bool inicia = true) {
        if (inicia) {
            servidor.Aceita().RespondeAbertura(Com(0, RegistroConfiguracao(60) + abertura),
                                               servico49);
            for (const auto& r : respostas)
                servidor.Recebe().Responde(r);
        }
        if (inicia || !respostas.empty()) servidor.Inicia();
        EscreveArquivoTodo(pasta.arquivo("CliNavro.ini"),
                           "[SalvaEstado]\r\nDiretorioBase=" + pasta.caminho() +
                               "\r\n[CliNavro]\r\nDiretorioTrace=" + pasta.caminho() +
                               "\r\n[Navro]\r\nMantemConexaoAtiva=1\r\nTempoEsperaConexao=2\r\n"
                               "[PinPad]\r\nTipo=Proprietario\r\n[PinPadProprietario]\r\n"
                               "DevolveComandoCapturaTrilha=1\r\nDevolveComandoCapturaSenha=1\r\n"
                               "[Geral]\r\nModalidadesPermiteDigitado=3;613;211\r\n" +
                               ini);
        std::string arquivoIni = pasta.arquivo("CliNavro.ini"), dir = pasta.caminho();
        char* textos[] = {arquivoIni.data(), dir.data()};
        InicializaCliNavro(2, textos);
        std::string enderecos = "127.0.0.1:" + std::to_string(servidor.Porta()) + ";";
        std::string loja = "LOJA0001", terminal = "TERM0001";
        ASSERT_EQ(ConfiguraIntNavro(enderecos.data(), loja.data(), terminal.data(), 0, ColetaNula,
                                    ResultadoNulo),
                  0);
        host = std::make_unique<HostRoteirizado>();
    }
    int32_t Paga(int32_t codigo, std::string cupom = "123", std::string parametros = "") {
        std::string valor = "1000", data = "20261227", hora = "101500", operador = "OPER";
        return EfetuaPagamentoIntNavro(codigo, valor.data(), cupom.data(), data.data(),
                                       hora.data(), operador.data(), parametros.data());
    }
    std::vector<int32_t> TiposResultado() const {
        std::vector<int32_t> t;
        for (const auto& r : host->resultados)
            if (r.tipoCampo != 0) t.push_back(r.tipoCampo);
        return t;
    }
    std::string Resultado(int32_t tipo) const {
        for (const auto& r : host->resultados)
            if (r.tipoCampo == tipo) return r.texto;
        return "<nenhum>";
    }
    // Requests after the opening exchange (the opening and its service-49 query left out).
    std::vector<RequisicaoDecodificada> Pedidos() const {
        std::vector<RequisicaoDecodificada> p;
        for (const auto& r : servidor.RecebidasSemServico49())
            if (Requisicao(r) != 1) p.push_back(r);
        return p;
    }
    // No file of the run holds the card number.
    void SemCartaoNosArquivos(const std::string& numero) const {
        for (const auto& e : std::filesystem::recursive_directory_iterator(pasta.caminho())) {
            if (!e.is_regular_file()) continue;
            EXPECT_EQ(LeArquivoTodo(e.path().string()).find(numero), std::string::npos)
                << e.path();
        }
    }

    void NovoCupomDesfazAprovacaoAnterior();

    PastaTemporaria pasta;
    ServidorNavroFalso servidor;
    // The reply to the opening's service-49 plan query (Prepara).
    GeradorResposta servico49 = SemServico49();
    std::unique_ptr<HostRoteirizado> host;
};

// What the server received after the opening, as message codes.
inline std::vector<int32_t> MensagensRecebidas(const ServidorNavroFalso& s) {
    std::vector<int32_t> m;
    for (const auto& r : s.RecebidasSemServico49())
        if (Requisicao(r) != 1) m.push_back(Mensagem(r));
    return m;
}
inline bool Contem(const RequisicaoDecodificada& r, const std::string& texto) {
    return std::string(r.quadro.begin(), r.quadro.end()).find(texto) != std::string::npos;
}

// Credit, magnetic, "A Vista".
inline void RoteiroCreditoVista(HostRoteirizado& h) {
    h.Responde("1");
    PassaCartao(h);
    h.Responde("1");
}

// The transaction to cancel: value, document, date.
inline void DadosCancelamento(HostRoteirizado& h) {
    h.RespondeComando(CMD_COLETA_VALOR, "1000").Responde("654321").Responde("27122026");
}

// A sale of coupon 124 after an approval of coupon 123 nobody decided: the server gets the
// undo of the earlier approval before the new consultation; only the new one is pending.
inline void VendaCartaoTest::NovoCupomDesfazAprovacaoAnterior() {
    RoteiroCreditoVista(*host);
    EXPECT_EQ(Paga(3, "124"), 0);
    ASSERT_TRUE(servidor.Termina(5000)) << servidor.Falha();
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 5u);
    EXPECT_EQ(Mensagem(pedidos[2]), 131);
    EXPECT_TRUE(Contem(pedidos[2], "CONF-1"));
    EXPECT_EQ(Requisicao(pedidos[3]), 21);
    EXPECT_EQ(QuantidadeConfirmacoes(), 1);
}

// The test name of a case of a table: its name, letters and digits kept.
template <typename Caso> std::string NomeCaso(const ::testing::TestParamInfo<Caso>& i) {
    std::string n;
    for (const char* p = i.param.nome; *p; ++p)
        n.push_back(std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
    return n;
}

} // namespace venda
