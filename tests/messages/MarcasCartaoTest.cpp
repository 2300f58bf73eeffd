// Card-data markers of raw messages, the small consultation steps and the request layer's
// support steps (value range, dynamic menus, fixed reply layouts).
#include "CliNavro.h"
#include "session/ArmazemCampos.h"
#include "session/DialogoHost.h"
#include "engine/InterpretaFluxo.h"
#include "engine/PassosMenu.h"
#include "session/RegistroProduto.h"
#include "foundation/Lista.h"
#include "foundation/Mensagens.h"
#include "messages/MarcasCartao.h"
#include "messages/PassosRequisicao.h"
#include "messages/RequisicaoNavro.h"
#include "support/HostRoteirizado.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs the card-marker replacement in the request buffer and a set of flow steps directly, without
// a server. The fixture builds the message catalogue, hands it to the dialogue code and allocates
// the request buffer, while the scripted host records the messages and results the steps send.
// Stored fields, transaction marks and kept marker values are set through free functions and live
// outside the fixture, so the order of calls inside a test matters, and TearDown releases the
// marker values and ends the transaction.
class MarcasCartaoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        catalogo = CriaCatalogoMensagens();
        CarregaArquivoTraducao(catalogo, nullptr, TabelaMensagens());
        DefineCatalogoDialogo(catalogo);
        ASSERT_EQ(AlocaRequisicaoNavro(), 0);
        LimpaRequisicaoNavro();
    }
    void TearDown() override {
        LiberaMarcasDadosCartao();
        EncerraTransacao();
        // The dialogue code lets go of the catalogue before it is destroyed, so it is not left
        // with a dangling pointer.
        DefineCatalogoDialogo(nullptr);
        DestroiCatalogoMensagens(catalogo);
    }
    // The text at the start of the request buffer; its length.
    int32_t Poe(const std::string& texto) {
        // Wiping first leaves zeros after the text instead of the tail of a longer one before it.
        // The text has to fit in the buffer.
        LimpaRequisicaoNavro();
        std::memcpy(RequisicaoNavro(), texto.data(), texto.size());
        return static_cast<int32_t>(texto.size());
    }
    std::string Requisicao(int32_t n) const { return std::string(RequisicaoNavro(), n); }
    CatalogoMensagens* catalogo = nullptr;
    HostRoteirizado host;
};

TEST_F(MarcasCartaoTest, MarkersTakeTheKeptValues) {
    GuardaValorMarcaCartao(7, "4111=29");
    GuardaValorMarcaCartao(15, "1229");
    GuardaValorMarcaCartao(22, "x"); // no marker for that field
    // In the first case the text shrinks from 21 to 17 bytes, since each 9-byte marker becomes 7
    // bytes, giving a variation of -4. A marker without a kept value is removed, while one in
    // another letter case, before the start position or cut short stays as it is.
    const struct {
        const char* nome;
        std::string texto;
        int32_t inicio;
        std::string esperado;
    } casos[] = {
        {"duas vezes", "AB<Trilha2>;<Trilha2>", 0, "AB4111=29;4111=29"},
        {"sem valor", "[<NumeroCartao>]", 0, "[]"},
        {"minusculas", "<trilha2><DataVencimento>", 0, "<trilha2>1229"},
        {"antes do inicio", "<Trilha2>|<Trilha2>", 9, "<Trilha2>|4111=29"},
        {"cortada", "x<Trilha", 0, "x<Trilha"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const int32_t n = Poe(c.texto);
        // The 99 shows that the variation is written even when nothing changes, as with the cut
        // marker, where it is 0.
        int32_t variacao = 99;
        ASSERT_EQ(SubstituiMarcasDadosCartao(n, c.inicio, &variacao), 0);
        EXPECT_EQ(variacao, static_cast<int32_t>(c.esperado.size()) - n);
        EXPECT_EQ(Requisicao(static_cast<int32_t>(c.esperado.size())), c.esperado);
        EXPECT_EQ(RequisicaoNavro()[c.esperado.size()], '\0');
    }
    int32_t n = 0;
    // A null result has two meanings, told apart by n: 14 is the length of a whole marker that has
    // no value, and 0 means that no marker fits in the 13 bytes given.
    EXPECT_EQ(LocalizaMarcaDadosCartao("<NumeroCartao>", 14, &n), nullptr);
    EXPECT_EQ(n, 14);
    EXPECT_EQ(LocalizaMarcaDadosCartao("<NumeroCartao>", 13, &n), nullptr);
    EXPECT_EQ(n, 0);
    // Freed by NULL.
    GuardaValorMarcaCartao(7, nullptr);
    EXPECT_EQ(LocalizaMarcaDadosCartao("<Trilha2>", 9, &n), nullptr);
    EXPECT_EQ(n, 9);
}

TEST_F(MarcasCartaoTest, ValuesThatWouldOutgrowTheRequestRefuseItAndWipeIt) {
    const std::string trilha1(200, 'B');
    GuardaValorMarcaCartao(8, trilha1.c_str());
    std::string texto;
    // The text itself stays inside the buffer, but each replacement turns 9 bytes into 200 and
    // would carry it past the end.
    while (texto.size() + 9 < static_cast<std::size_t>(kTamanhoRequisicaoNavro) - 100)
        texto += "<Trilha1>";
    const int32_t n = Poe(texto);
    int32_t variacao = 0;
    EXPECT_EQ(SubstituiMarcasDadosCartao(n, 0, &variacao), -100);
    EXPECT_EQ(variacao, 0);
    const std::vector<char> zeros(kTamanhoRequisicaoNavro, 0);
    // The whole buffer is compared, so card data left anywhere in it would show.
    EXPECT_EQ(std::memcmp(RequisicaoNavro(), zeros.data(), zeros.size()), 0);
}

TEST_F(MarcasCartaoTest, ConsultationSteps) {
    EXPECT_EQ(VerificaConexaoPasso(nullptr), -5);
    ASSERT_FALSE(host.ChamadasDe(CMD_MENSAGEM_ESPERA).empty());
    EXPECT_EQ(host.ChamadasDe(CMD_MENSAGEM_ESPERA).back().dados, "Sem conexao Navro");
    // Without the product menu nothing is checked; with it the permission decides.
    EXPECT_EQ(VerificaProdutoHabilitado(nullptr), RET_PROXIMO);
    EXPECT_EQ(HabilitaMenuProduto(nullptr), RET_PROXIMO);
    EXPECT_EQ(*HabilitacaoMenuProduto(), 1);
    EXPECT_EQ(VerificaProdutoHabilitado(nullptr), -3);
    EXPECT_EQ(host.ChamadasDe(CMD_MENSAGEM_ESPERA).back().dados, "Transacao nao habilitada");
    EXPECT_EQ(*HabilitacaoColetaValorCancelamento(), 1);
    ReiniciaEstadoTransacao();
    EXPECT_EQ(*HabilitacaoMenuProduto(), 0);
}

TEST_F(MarcasCartaoTest, ValueRange) {
    DefineFaixaValor("000000001000", "000000050000");
    EXPECT_EQ(MontaMensagemFaixaValor(nullptr), RET_PROXIMO);
    EXPECT_STREQ(TextoMensagem(245), "Digite R$ 10,00 a R$ 500,00");
    // Both limits belong to the range: 50000 passes and 50001 is asked for again. Currency sign,
    // space and comma are ignored, so R$ 100,00 is checked as 10000.
    const struct {
        const char* valor;
        int32_t esperado;
    } casos[] = {{"50000", RET_PROXIMO},
                 {"50001", RET_REPETE},
                 {"1000", RET_PROXIMO},
                 {"999", RET_REPETE},
                 {"R$ 100,00", RET_PROXIMO}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.valor);
        ArmazenaCampo(0, c.valor);
        EXPECT_EQ(VerificaFaixaValor(nullptr), c.esperado);
    }
    // The last case passes, so the latest waiting message is still the one for 999.
    EXPECT_EQ(host.ChamadasDe(CMD_MENSAGEM_ESPERA).back().dados, "Valor invalido");
}

TEST_F(MarcasCartaoTest, ProductMenuOverTheTransactionsList) {
    EXPECT_EQ(MontaMenuProdutos(nullptr), -41);
    Lista* lista = ListaCriaHandle();
    for (const char* nome : {"  Alfa ", "Beta", "Gama  "}) {
        RegistroProduto* p = CriaRegistroProduto();
        DefineTextoProduto(&p->identificador, (std::string("id-") + nome).c_str());
        DefineTextoProduto(&p->segundoTexto, nome);
        DefineTextoProduto(&p->textos[PRODUTO_IdHost], "H1");
        p->vMax = 7;
        ListaInsereFim(lista, p);
    }
    DefineListaProdutosTransacao(lista);
    EXPECT_EQ(MontaMenuProdutos(nullptr), 3);
    EXPECT_STREQ(TextoMenu(), "1:Alfa;2:Beta;3:Gama;");
    // Options count from 1: 2 picks Beta, whose identifier goes to field 17 and host text to field
    // 87, while 4 is past the end.
    EXPECT_EQ(SelecionaProdutoMenu(2, nullptr), RET_PROXIMO);
    EXPECT_STREQ(ObtemCampo(17), "id-Beta");
    EXPECT_STREQ(ObtemCampo(87), "H1");
    EXPECT_EQ(SelecionaProdutoMenu(4, nullptr), -41);
    EXPECT_EQ(SelecionaOpcaoServidor(1, nullptr), -41); // no server list

    const auto* original = static_cast<const RegistroProduto*>(ListaObtemPosicao(lista, 0));
    RegistroProduto* copia = DuplicaRegistroProduto(original);
    ASSERT_NE(copia, nullptr);
    // The copy must own its texts: equal contents at another address, so freeing it does not touch
    // the record still in the list.
    EXPECT_NE(copia->segundoTexto, original->segundoTexto);
    EXPECT_STREQ(copia->segundoTexto, original->segundoTexto);
    EXPECT_STREQ(copia->textos[PRODUTO_IdHost], "H1");
    EXPECT_EQ(copia->vMax, 7);
    LiberaRegistroProduto(copia);
}

TEST_F(MarcasCartaoTest, SecondLayoutStopsAtTheDataReceived) {
    // The data announce 5 items of 8 bytes, but after the first 80 bytes just 20 remain. Two whole
    // items are returned and the last 4 bytes give no result.
    std::string dados = std::string(40, 'N') + std::string(12, '1') + std::string(12, '2') +
                        std::string(14, 'D') + "05" + "AAAAAAAA" + "BBBBBBBB" + "CCCC";
    EXPECT_EQ(RetornaLayoutResultado2(dados.data(), static_cast<int32_t>(dados.size())), 0);
    std::vector<std::pair<int32_t, std::string>> r;
    for (const auto& c : host.resultados)
        r.emplace_back(c.tipoCampo, c.texto);
    const std::vector<std::pair<int32_t, std::string>> esperado = {{902, std::string(40, 'N')},
                                                                   {524, std::string(12, '1')},
                                                                   {525, std::string(12, '2')},
                                                                   {903, std::string(14, 'D')},
                                                                   {526, "5"},
                                                                   {527, "AAAAAAAA"},
                                                                   {527, "BBBBBBBB"}};
    EXPECT_EQ(r, esperado);
    // The first refusal ends the layout.
    host.resultados.clear();
    // The host accepts the first result and refuses the second with 1, which becomes the return
    // value.
    host.RespondeResultado(0).RespondeResultado(1);
    EXPECT_EQ(RetornaLayoutResultado1("0112345678901", 13), 1);
    EXPECT_EQ(host.resultados.size(), 2u);
}

TEST_F(MarcasCartaoTest, BranchSteps) {
    DefineCodigoFuncaoAtual(7);
    EXPECT_EQ(DesviaSeFuncao7(nullptr), RET_DESVIA);
    DefineCodigoFuncaoAtual(3);
    EXPECT_EQ(DesviaSeFuncao7(nullptr), RET_PROXIMO);
    // No top-up module sets the interruption: the step passes.
    PassoFluxo passo{PASSO_CHAMADA, 0, 0, 0, 0, 0, 12, nullptr, nullptr, nullptr, nullptr};
    EXPECT_EQ(DesviaSeOpcaoRecarga(&passo), RET_PROXIMO);
    // The mark makes the step branch, and the step's number 12 is kept as the interrupted one.
    // Network 125 then cancels the branch though the mark has not been cleared.
    DefineInterrompeAntesEnvio(1);
    EXPECT_EQ(DesviaSeOpcaoRecarga(&passo), RET_DESVIA);
    EXPECT_EQ(ObtemPassoInterrompido(), 12);
    DefineCodigoRede(125);
    EXPECT_EQ(DesviaSeOpcaoRecarga(&passo), RET_PROXIMO);
}

} // namespace

namespace {

TEST_F(MarcasCartaoTest, BillPaymentReversalParameters) {
    const std::string linha = "0:" + std::string(40, '8');
    // The good text is a leading 1, then six fields between brackets separated by semicolons. Each
    // other row breaks one rule: the day, the leading number, a bracket, the 0: before the digit
    // line, or a value of 14 digits.
    const struct {
        const char* nome;
        std::string texto;
        int32_t esperado;
    } casos[] = {
        {"valido", "1;[" + linha + ";12345;31122026;123456;01012027;X]", 0},
        {"dia 32", "1;[" + linha + ";12345;32122026;123456;01012027;X]", 11},
        {"numero 2", "2;[" + linha + ";12345;31122026;123456;01012027;X]", 11},
        {"sem colchete", "1;" + linha + ";12345;31122026;123456;01012027;X]", 11},
        {"linha sem prefixo", "1;[2:" + std::string(40, '8') + ";12345;31122026;123456;01012027;X]",
         11},
        {"valor longo", "1;[" + linha + ";12345678901234;31122026;123456;01012027;X]", 11},
        {"fim sem colchete", "1;[" + linha + ";12345;31122026;123456;01012027;X", 11},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(InterpretaParametrosCancelamentoContas(c.texto.c_str()), c.esperado);
    }
    // The refused rows came after the good one, so it is read again before the stored fields are
    // checked.
    ASSERT_EQ(InterpretaParametrosCancelamentoContas(casos[0].texto.c_str()), 0);
    EXPECT_EQ(std::string(ObtemCampo(30)), linha);
    EXPECT_STREQ(ObtemCampo(28), "12345");
    EXPECT_STREQ(ObtemCampo(31), "31122026");
    EXPECT_STREQ(ObtemCampo(36), "123456");
    EXPECT_STREQ(ObtemCampo(37), "01012027");
    EXPECT_STREQ(ObtemCampo(1), "X");
}

} // namespace
