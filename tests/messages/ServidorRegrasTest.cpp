// The rule-driven server of the sample server program, in-process: the rule file's errors,
// the opening exchange and the card consultation answered by the rules as the library reads
// them, the request kinds it serves (approve, refuse, no answer, drop) and its masked log.
#include "AuxiliarRespostas.h"
#include "BaseConexaoTeste.h"
#include "session/ArmazemCampos.h"
#include "engine/InterpretaFluxo.h"
#include "messages/ConsultaCartao.h"
#include "servidor/ServidorRegras.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace {

using namespace aux;

TEST(RegrasServidorTest, ErrorsNameTheLine) {
    struct {
        const char* texto;
        const char* erro;
    } casos[] = {
        {"[Abertura]\nAcao=Talvez\n", "linha 2: acao desconhecida: Talvez"},
        {"# c\n[Outra]\n", "linha 2: secao desconhecida: Outra"},
        {"Texto=x\n", "linha 1: chave fora de uma secao"},
        {"[Consulta]\nRede=12\n", "linha 2: rede de quatro digitos: 12"},
        {"[Requisicao x]\n", "linha 1: codigo de requisicao invalido: x"},
        {"[Requisicao 56]\nCor=azul\n", "linha 2: chave desconhecida: Cor"},
        {"[Abertura]\nsem igual\n", "linha 2: linha sem '='"},
        {"[Servidor]\nOculta=32\n", "linha 2: Oculta requisicao:campo invalido: 32"},
    };
    for (const auto& c : casos) {
        std::string erro;
        EXPECT_FALSE(LeRegrasServidor(c.texto, &erro)) << c.texto;
        EXPECT_EQ(erro, c.erro);
    }
    std::string erro;
    // The accepted text mixes what the reader must tolerate: section names, keys and actions in
    // lower case, CRLF line ends, and a ';' inside a value, which stays part of the text.
    auto r = LeRegrasServidor("[requisicao 56]\r\nacao=recusa\r\nMensagem=51\r\n"
                              "Texto=SALDO; INSUFICIENTE\r\n[Requisicao *]\nAcao=Derruba\n",
                              &erro);
    ASSERT_TRUE(r) << erro;
    EXPECT_EQ(r->requisicoes.at(56).acao, AcaoRegra::Recusa);
    EXPECT_EQ(r->requisicoes.at(56).mensagem, 51);
    EXPECT_EQ(r->requisicoes.at(56).texto, "SALDO; INSUFICIENTE");
    EXPECT_EQ(r->requisicaoPadrao->acao, AcaoRegra::Derruba);
}

TEST(RegrasServidorTest, MasksKeepSixAndFour) {
    EXPECT_EQ(MascaraCartao("4111111111111111"), "411111******1111");
    // A whole track is masked as one value: 37 characters less the six and four kept leave 27
    // asterisks, so the separator and the expiry are hidden as well.
    EXPECT_EQ(MascaraCartao("4111111111111111=28121010000012300000"),
              "411111" + std::string(27, '*') + "0000");
    // With ten digits the six and the four kept would cover the whole value, so a number this
    // short is hidden completely.
    EXPECT_EQ(MascaraCartao("1234567890"), "**********");
}

// Requests built as the library frames them, answered by the responder.
RequisicaoDecodificada Pedido(uint8_t mensagem, uint8_t requisicao, const std::string& dados,
                              uint16_t palavra = 0) {
    RequisicaoDecodificada r;
    r.quadro = MontaQuadroV1Teste(mensagem, requisicao, B(dados));
    // The word goes into header bytes 18 and 19, low byte first. For a card request it holds the
    // offset of the card number within dados: 7 becomes the bytes 7 and 0.
    r.quadro[18] = static_cast<uint8_t>(palavra);
    r.quadro[19] = static_cast<uint8_t>(palavra >> 8);
    return r;
}

TEST(RegrasServidorTest, ApprovalCarriesItsRecordsAndTheSequence) {
    auto regras = LeRegrasServidor("[Servidor]\nNSUInicial=41\n[Consulta]\nRede=0005\n"
                                   "[Requisicao 56]\nTexto=APROVADA %AUT%\nVia=CARTAO %CARTAO%\n"
                                   "ViaLoja=LOJA\n",
                                   nullptr);
    ASSERT_TRUE(regras);
    RespondedorRegras respondedor(*regras);
    // The length is given because the fields end in NUL bytes: 2 + 5 + 17 = 24. The card therefore
    // starts at offset 7, the word passed to Pedido below. The literal is split before the card
    // number because "\04111" would be read as an octal escape.
    const std::string dados("5\0ADM:\0"
                            "4111111111111111\0",
                            24);
    const RespostaServidor r = respondedor.Responde(Pedido(1, 56, dados, 7));
    ASSERT_EQ(r.acao, AcaoRegra::Aprova);
    ASSERT_GE(r.quadro.size(), 30u);
    EXPECT_EQ(r.quadro[2], 0); // message code: approved
    // The records start after the 30-byte header.
    const std::string corpo(r.quadro.begin() + 30, r.quadro.end());
    // Both numbers come from the same sequence, which starts at NSUInicial and is padded to six
    // digits.
    EXPECT_NE(corpo.find("NSU:000041;AUT:000041"), std::string::npos);
    EXPECT_NE(corpo.find("CARTAO 411111******1111"), std::string::npos);
    EXPECT_NE(corpo.find("APROVADA 000041"), std::string::npos);
    // The receipt rule asks for %CARTAO%, yet the full number must not appear anywhere in the
    // reply.
    EXPECT_EQ(corpo.find("4111111111111111"), std::string::npos);
    // 'H': date, time, codes, the authorisation at 77 and network 5 in base 36 at 83.
    const std::size_t h = corpo.find("\x56H00"
                                     "1227103000");
    ASSERT_NE(h, std::string::npos);
    // The record opens with a length byte, 0x56 = 86, which counts the type letter and 85 data
    // bytes; h + 2 skips the length and the letter. The last eight data bytes, 77 to 84, are the
    // authorisation "000041" and the network "05".
    EXPECT_EQ(corpo.substr(h + 2 + 77, 8), "00004105");
    // An identical request takes the next number, so the responder keeps the sequence between
    // calls and the order of the calls in this test matters.
    EXPECT_EQ(respondedor.Responde(Pedido(1, 56, dados, 7)).resumo,
              "codigo 0, NSU 000042, autorizacao 000042");
    // The description splits the data at the NULs; the last one closes the card field and adds no
    // empty field.
    EXPECT_EQ(DescreveRequisicao(Pedido(1, 56, dados, 7)),
              "requisicao 56: [5] [ADM:] [411111******1111]");

    // No rule for the code: refused with a text; finishing messages answered empty.
    const RespostaServidor sem = respondedor.Responde(Pedido(1, 77, dados));
    // These rules have no [Requisicao *] section to fall back on, so code 77 gets message code 12.
    EXPECT_EQ(sem.quadro[2], 12);
    const RespostaServidor conf = respondedor.Responde(Pedido(130, 56, "NSU:000041"));
    // Thirty bytes is the header alone, with no records after it.
    EXPECT_EQ(conf.quadro.size(), 30u);
    EXPECT_EQ(conf.quadro[2], 0);
}

// The expiry has no fixed place: it follows the card directly in 21, comes three fields later in
// 56, and stands behind a label in 32, where the label stays readable and the value is masked.
TEST(RegrasServidorTest, TheLogHidesTheExpiryOfTheCardRequestsWithoutARule) {
    using namespace std::string_literals;
    const struct {
        uint8_t requisicao;
        bool naPalavra; // the card field at the header word (the consultation carries 0)
        std::string dados, linha;
    } casos[] = {
        {21, false, "\0ADM:\0" "0\0" "4111111111111111\0" "1228\0" "1000\0"s,
         "consulta 21: [] [ADM:] [0] [411111******1111] [****] [1000]"},
        {56, true, "1\0ADM:\0" "2\0" "4\0" "4111111111111111\0" "1000\0" "1\0\0" "1228\0"s,
         "requisicao 56: [1] [ADM:] [2] [4] [411111******1111] [1000] [1] [] [****]"},
        {32, true, "1\0ADM:\0" "1000\0" "4111111111111111\0" "DATAVENC:1228\0"s,
         "requisicao 32: [1] [ADM:] [1000] [411111******1111] [DATAVENC:****]"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(static_cast<int>(c.requisicao));
        // Computes the card's offset as a real request would carry it: 11 for request 56 and 12
        // for request 32. The consultation keeps 0, so its card has to be found without the word.
        const auto palavra = static_cast<uint16_t>(c.naPalavra ? c.dados.find("4111") : 0);
        const std::string linha = DescreveRequisicao(Pedido(1, c.requisicao, c.dados, palavra));
        EXPECT_EQ(linha, c.linha);
    }
}

TEST(RegrasServidorTest, DataThatCannotBeFramedIsRefusedNotWrapped) {
    // The one-byte length counts the type letter, so 254 data bytes give the maximum of 255, and
    // the length byte itself makes 256. One more byte would wrap the length to 0.
    EXPECT_EQ(Registro('D', Bytes(254, 'a')).size(), 256u);
    EXPECT_THROW(Registro('D', Bytes(255, 'a')), std::length_error);
    // The long record has a 16-bit limit that also counts one byte besides the data: 65534 + 1 =
    // 65535. It adds five bytes around the data in total.
    EXPECT_EQ(RegistroX('D', Bytes(65534, 'a')).size(), 65539u);
    EXPECT_THROW(RegistroX('D', Bytes(65535, 'a')), std::length_error);
    // This prefix counts the data alone, so all 65535 bytes are allowed and two length bytes are
    // added.
    EXPECT_EQ(ComComprimento(Bytes(65535, 0)).size(), 65537u);
    EXPECT_THROW(ComComprimento(Bytes(65536, 0)), std::length_error);
    const RequisicaoDecodificada req = Pedido(1, 56, std::string("5\0", 2));
    // The limit applies to the whole frame with its 30-byte header: 65505 data bytes fit and 65506
    // do not.
    EXPECT_THROW(MontaRespostaV1(req, 0, Bytes(65535 - 30 + 1, 'a')), std::length_error);
    EXPECT_EQ(MontaRespostaV1(req, 0, Bytes(65535 - 30, 'a')).size(), 65535u);

    // A rule whose text makes a reply too long: the connection is dropped, the rule named.
    auto regras = LeRegrasServidor("[Requisicao 56]\nTexto=" + std::string(70000, 'x') + "\n",
                                   nullptr);
    // The long text is accepted when the rules are read; its size matters once a reply is built
    // from it.
    ASSERT_TRUE(regras);
    RespondedorRegras respondedor(*regras);
    const RespostaServidor r = respondedor.Responde(req);
    EXPECT_EQ(r.acao, AcaoRegra::Derruba);
    EXPECT_TRUE(r.quadro.empty());
    // rfind with position 0 tests how the summary begins, leaving the rest of the message free.
    EXPECT_EQ(r.resumo.rfind("regra [Requisicao 56]: registro 'D' de 70000 bytes nao cabe", 0), 0u)
        << r.resumo;
}

class ServidorRegrasTest : public BaseConexaoTeste {
  protected:
    // The transaction and the base fixture finish while the server still exists; the server goes
    // last. A test that stopped before creating one leaves a null pointer, which reset accepts.
    void TearDown() override {
        EncerraTransacao();
        BaseConexaoTeste::TearDown();
        servidor.reset();
    }
    void Inicia(const std::string& texto) {
        std::string erro;
        auto regras = LeRegrasServidor(texto, &erro);
        ASSERT_TRUE(regras) << erro;
        servidor = std::make_unique<ServidorRegras>(*regras);
        // The port is known once the server listens, so the client's server list is written after
        // this point. A failed ASSERT here leaves this helper, not the calling test.
        ASSERT_TRUE(servidor->Escutando());
        servidor->Inicia();
        ConfiguraLista("127.0.0.1:" + std::to_string(servidor->Porta()) + ";",
                       "[Navro]\r\nTempoEsperaConexao=1\r\n");
        ReiniciaEstadoTransacao();
    }
    std::unique_ptr<ServidorRegras> servidor;
};

TEST_F(ServidorRegrasTest, OpeningAndConsultationFollowTheRules) {
    // The '1' at position 42 of the 44 is what turns coletaCodigoSeguranca on in the last check of
    // the consultation.
    std::string registro1(44, '0');
    registro1[42] = '1'; // security code asked
    Inicia("[Abertura]\nTempoResposta=20\n[Consulta]\nRede=0125\nRegistro1=" + registro1 +
           "\nRegistro4=1;25\nQ031=046MAPACAP:6<#>\n");
    ASSERT_EQ(ConectaServidorNavro(-1, 0, 1), 0);
    DefineCodigoFuncaoAtual(3);
    ArmazenaCampo(0, "1000");
    ArmazenaCampo(14, "4111111111111111");
    ArmazenaCampo(15, "1228");
    EXPECT_EQ(ExecutaConsultaCartao(), RET_PROXIMO);
    EXPECT_EQ(ObtemCodigoRede(), 125);
    // Permission 25 comes from the rule Registro4=1;25.
    EXPECT_EQ(*HabilitacaoPermissaoConsultaBin(25), 1);
    EXPECT_EQ(ConsultaCartaoAtual().opcoes.coletaCodigoSeguranca, 1);

    // The opening's service-49 plan query is answered without plans, whatever the rules.
    const auto recebidas = servidor->Recebidas();
    ASSERT_EQ(recebidas.size(), 3u);
    EXPECT_EQ(recebidas[0].cabecalho.requisicao, 1);
    EXPECT_EQ(recebidas[1].descricao, "requisicao 240: [5] [] [49]");
    EXPECT_EQ(recebidas[1].acao, AcaoRegra::Aprova);
    EXPECT_EQ(recebidas[2].cabecalho.requisicao, 21);
    // Compares the beginning only; fields after the amount are not fixed by this test.
    EXPECT_EQ(recebidas[2].descricao.rfind("consulta 21: [Emv:] [] [0] [411111******1111] [****]"
                                           " [1000]",
                                           0),
              0u)
        << recebidas[2].descricao;
    for (const auto& linha : servidor->Log())
        EXPECT_EQ(linha.find("4111111111111111"), std::string::npos) << linha;
}

// The opening is answered normally in each round, since the action is set for [Consulta] alone.
// The client reports a refusal as -40, while silence and a dropped connection both end in -5.
TEST_F(ServidorRegrasTest, RefusalNoAnswerAndDrop) {
    struct {
        // The first entry carries a second line, so it adds the Texto key to the same section.
        const char* acao;
        int32_t esperado;
    } casos[] = {{"Recusa\nTexto=CARTAO BLOQUEADO", -40}, {"SemResposta", -5}, {"Derruba", -5}};
    for (const auto& c : casos) {
        Inicia(std::string("[Abertura]\nTempoResposta=1\n[Consulta]\nAcao=") + c.acao + "\n");
        ASSERT_EQ(ConectaServidorNavro(-1, 0, 1), 0);
        DefineCodigoFuncaoAtual(3);
        ArmazenaCampo(14, "4111111111111111");
        EXPECT_EQ(ExecutaConsultaCartao(), c.esperado) << c.acao;
        if (c.esperado == -40) {
            EXPECT_EQ(Textos(CMD_MENSAGEM_ESPERA), std::vector<std::string>{"CARTAO BLOQUEADO"});
        }
        // Each round ends the transaction and the connection before destroying its server, so the
        // next Inicia starts with a new server and port. If an ASSERT leaves the loop early,
        // TearDown does the cleaning.
        EncerraTransacao();
        DesconectaServidor();
        servidor.reset();
    }
}

} // namespace
