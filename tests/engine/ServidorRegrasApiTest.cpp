// The sample server's rules through the C API: a sale whose request the server leaves
// unanswered is undone (message code 2, answered by [DesfazimentoPendente]) once the wait
// ends; the server's log never shows the card nor its security code.
#include "CliNavro.h"
#include "servidor/ServidorRegras.h"
#include "support/HostRoteirizado.h"
#include "support/PastaTemporaria.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

int32_t CLINAVRO_CALL ColetaNula(int32_t, int32_t, int16_t, int16_t, char*, char* buffer) {
    if (buffer) buffer[0] = '\0';
    return 0;
}
int32_t CLINAVRO_CALL ResultadoNulo(int32_t, char*) {
    return 0;
}

TEST(ServidorRegrasApiTest, AnUnansweredSaleIsUndoneWhenTheWaitEnds) {
    std::string erro;
    auto regras = CarregaRegrasServidor(CLINAVRO_SOURCE_DIR "/tools/roteiros/aprova", &erro);
    ASSERT_TRUE(regras) << erro;
    regras->abertura.tempoResposta = 1;
    regras->requisicaoPadrao->acao = AcaoRegra::SemResposta;
    ServidorRegras servidor(*regras);
    ASSERT_TRUE(servidor.Escutando());
    servidor.Inicia();

    PastaTemporaria pasta;
    EscreveArquivoTodo(pasta.arquivo("CliNavro.ini"),
                       "[SalvaEstado]\r\nDiretorioBase=" + pasta.caminho() +
                           "\r\n[CliNavro]\r\nDiretorioTrace=" + pasta.caminho() +
                           "\r\n[Navro]\r\nTempoAdicionalEspera=0\r\nTempoEsperaConexao=2\r\n"
                           "[PinPad]\r\nTipo=Proprietario\r\n[PinPadProprietario]\r\n"
                           "DevolveComandoCapturaTrilha=1\r\n[Geral]\r\n"
                           "ModalidadesPermiteDigitado=3\r\nMostradorComunicacaoHabilitado=0\r\n");
    std::string ini = pasta.arquivo("CliNavro.ini"), dir = pasta.caminho();
    char* textos[] = {ini.data(), dir.data()};
    InicializaCliNavro(2, textos);
    std::string enderecos = "127.0.0.1:" + std::to_string(servidor.Porta()) + ";";
    std::string loja = "LOJA0001", terminal = "TERM0001";
    ASSERT_EQ(ConfiguraIntNavro(enderecos.data(), loja.data(), terminal.data(), 0, ColetaNula,
                                ResultadoNulo),
              0);
    auto paga = [](std::string cupom) {
        std::string valor = "1000", data = "20261227", hora = "101500", operador = "OPER", p;
        return EfetuaPagamentoIntNavro(3, valor.data(), cupom.data(), data.data(), hora.data(),
                                       operador.data(), p.data());
    };

    auto host = std::make_unique<HostRoteirizado>();
    host->Responde("2").Responde("4111111111111111").Responde("1228").Responde("123").Responde("1");
    EXPECT_EQ(paga("1"), -5);
    // The failed exchange is followed by the undo of the same request, answered.
    // After the opening and its service-49 query.
    const auto recebidas = servidor.Recebidas();
    ASSERT_EQ(recebidas.size(), 5u);
    EXPECT_EQ(recebidas[1].cabecalho.requisicao, 240);
    EXPECT_EQ(recebidas[2].cabecalho.requisicao, 21);
    const CabecalhoRequisicao& venda = recebidas[3].cabecalho;
    const CabecalhoRequisicao& desfaz = recebidas[4].cabecalho;
    EXPECT_EQ(venda.mensagem, 1);
    EXPECT_EQ(venda.requisicao, 56);
    EXPECT_EQ(recebidas[3].acao, AcaoRegra::SemResposta);
    EXPECT_EQ(desfaz.mensagem, 2);
    EXPECT_EQ(desfaz.requisicao, 56);
    EXPECT_EQ(desfaz.nid, static_cast<uint8_t>(venda.nid + 1));
    // The undo is the copy kept on disk: the request up to its card field, then the filler
    // in place of the card data.
    ASSERT_GT(venda.palavra, 0);
    ASSERT_LT(venda.palavra, venda.dados.size());
    std::vector<uint8_t> mascarada(venda.dados.begin(), venda.dados.begin() + venda.palavra);
    for (int i = 0; i < 9; ++i) mascarada.push_back('0');
    EXPECT_EQ(desfaz.dados, mascarada);
    EXPECT_EQ(recebidas[4].acao, AcaoRegra::Aprova);
    for (const auto& linha : servidor.Log()) {
        EXPECT_EQ(linha.find("4111111111111111"), std::string::npos) << linha;
        EXPECT_EQ(linha.find("CSEG:123"), std::string::npos) << linha;
    }
    host.reset();
}

} // namespace
