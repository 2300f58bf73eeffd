// The host's parameter text of a call: disabled codes, enabled lists, brace items and the
// consumer-credit block.
#include "session/ArmazemCampos.h"
#include "engine/ConfiguracaoNavro.h"
#include "session/DialogoHost.h"
#include "engine/Inicializacao.h"
#include "session/ParametrosAdicionais.h"
#include "support/PastaTemporaria.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

int32_t CLINAVRO_CALL Coleta(int32_t, int32_t, int16_t, int16_t, char*, char* b) {
    if (b) b[0] = '\0';
    return 0;
}
int32_t CLINAVRO_CALL Recebe(int32_t, char*) {
    return 0;
}

class ParametrosTeste : public ::testing::Test {
  protected:
    void Configura(const std::string& geral) {
        const std::string ini = "[SalvaEstado]\r\nDiretorioBase=" + pasta.caminho() +
                                "\r\n[CliNavro]\r\nHabilitaTrace=0\r\n" + geral;
        EscreveArquivoTodo(pasta.arquivo("CliNavro.ini"), ini);
        caminho = pasta.arquivo("CliNavro.ini");
        const char* textos[] = {caminho.c_str()};
        InicializaCliNavroInterno(1, textos);
        ASSERT_EQ(ConfiguraIntNavroInterno("a", "", "", 0, Coleta, Recebe), 0);
    }
    void TearDown() override {
        EncerraCliNavro();
        ReiniciaConfiguracao();
    }
    static std::string Campo(int32_t i) {
        const char* t = ObtemCampo(i);
        return t ? t : "(vazio)";
    }
    PastaTemporaria pasta;
    std::string caminho;
};

struct Caso {
    const char* nome;
    std::string parametros;
    int32_t codigoFuncao;
    int32_t resultado;
    int32_t mensagem; // of the refusal
    std::vector<int32_t> habilitados;
    std::vector<int32_t> desabilitados;
};

void Verifica(const Caso& c) {
    SCOPED_TRACE(c.nome);
    char erro[kTamanhoErroParametros];
    std::memset(erro, 'x', sizeof erro);
    EXPECT_EQ(InterpretaParametrosAdicionais(c.parametros.c_str(), erro, c.codigoFuncao), c.resultado);
    if (c.resultado) {
        const std::string inicio = std::string(TextoMensagem(c.mensagem)) + ": ";
        EXPECT_EQ(std::string(erro).substr(0, inicio.size()), inicio);
    } else {
        EXPECT_STREQ(erro, "");
    }
    for (int32_t h : c.habilitados) EXPECT_EQ(OpcaoHabilitada(h), 1) << h;
    for (int32_t d : c.desabilitados) EXPECT_EQ(OpcaoHabilitada(d), 0) << d;
}

} // namespace

TEST_F(ParametrosTeste, ListasDeCodigos) {
    Configura("");
    const Caso casos[] = {
        {"sem texto", "", 0, 0, 0, {1, 2, 10, 3023, 4000}, {0, -1, 20, 23, 74, 3389, 3047, 3024, 3201, 3290, 3312}},
        {"funcao 100", "", 100, 0, 0, {24, 25, 29, 3261}, {1, 23, 30, 3000}},
        {"so 3011", "{TransacoesHabilitadas=3011}", 0, 0, 0,
         {3011, 50, 51, 56, 57, 58, 3006, 3007}, {1, 10, 3009, 3010, 3012, 3013}},
        {"implicados e regra do 43", "{TransacoesHabilitadas=11;16}", 0, 0, 0, {10, 11, 15, 16, 43}, {42, 12}},
        {"regra de 29 e 30", "{TransacoesHabilitadas=25}", 0, 0, 0, {25, 29, 30}, {24}},
        {"regra de 3028 a 3030", "{TransacoesHabilitadas=3026}", 0, 0, 0, {3026, 3028, 3029, 3030}, {3027}},
        {"regra de 50 e 51", "{TransacoesHabilitadas=50}", 0, 0, 0, {50, 3009, 3013}, {51}},
        {"menus e-PIN", "{TransacoesHabilitadas=3291 ; 3313}", 0, 0, 0, {3290, 3291, 3312, 3313}, {3292}},
        {"lista adicional", "{TransacoesHabilitadas=1}{TransacoesAdicionaisHabilitadas=20}", 0, 0, 0,
         {1, 20, 29, 30}, {2}},
        {"lista vazia de novo", "{TransacoesHabilitadas=;;}", 0, 0, 0, {56, 3007}, {1}},
        {"codigo acima de 10000", "{TransacoesHabilitadas=10001}", 0, 1, 28, {}, {}},
        {"letra no codigo", "{TransacoesHabilitadas=12a}", 0, 1, 28, {}, {}},
        {"adicional invalida", "{TransacoesAdicionaisHabilitadas=1 2}", 0, 1, 28, {}, {}},
        {"colchetes depois das habilitadas", "{TransacoesHabilitadas=3011;3012}[3011;3012]", 0, 0, 0,
         {50, 51}, {3011, 3012}},
        {"colchetes com letras", "[3011;30x2]", 0, 1, 27, {}, {}},
        {"colchetes sem fim", "[3011", 0, 1, 27, {}, {}},
        {"colchetes acima de 10000", "[10001]", 0, 1, 27, {}, {}},
        {"chave sem fim", "{CodigoCliente=7", 0, 1, 26, {}, {}},
        {"valor cortado em 255", "{TransacoesHabilitadas=" + std::string(253, ' ') + "1;2}", 0, 0, 0,
         {1}, {2}},
    };
    for (const auto& c : casos) Verifica(c);
}

TEST_F(ParametrosTeste, ListasConfiguradas) {
    Configura("[Geral]\r\nTransacoesHabilitadas=3011\r\nTransacoesDesabilitadas=51;3007\r\n"
              "[Redes]\r\nHabilitaRedeSigaCred=1\r\nHabilitaRedeUpSight=1\r\n");
    const Caso casos[] = {
        {"configuradas", "", 0, 0, 0, {3011, 50, 56}, {1, 51, 3007}},
        {"a do texto vale mais", "{TransacoesHabilitadas=1}", 0, 0, 0, {1, 30}, {3011, 51}},
        {"colchetes do texto valem mais", "[56]", 0, 0, 0, {3011, 51, 3007}, {56}},
        {"redes ligadas", "{TransacoesHabilitadas=3047;3024}", 0, 0, 0, {3047, 3024}, {}},
    };
    for (const auto& c : casos) Verifica(c);
}

TEST_F(ParametrosTeste, RedesLigadasTiramCodigosDoConjuntoPadrao) {
    Configura("[Redes]\r\nHabilitaRedeSigaCred=1\r\nHabilitaRedeValidata=1\r\n");
    Verifica({"redes ligadas", "", 0, 0, 0, {3047, 3048, 3055, 3024, 3201, 3202}, {20, 3290, 3312}});
}

TEST_F(ParametrosTeste, ItensDoBloco) {
    Configura("");
    ReiniciaEstadoTransacao();
    char erro[kTamanhoErroParametros];
    ASSERT_EQ(InterpretaParametrosAdicionais(
                  "{CodigoCliente=77}{CodigoProduto=12}{TipoTratamento=a,b}{CNPJ=123}"
                  "{CreditoBonus=Valores:123,456}{RedesProprietarias=5; 0;x;7}{MKRede=1 2,3;4;5}"
                  "{ValorIncluiTaxa=1}{TipoComprovanteReimpressao=2}{FluxoAutomacao=3,4}"
                  "{RedeDestino=9}{TrataConsultaSaqueComSaque=1}{Rollo=r}{NPTC_NDOC=n}",
                  erro, 0),
              0);
    EXPECT_EQ(Campo(80), "77");
    EXPECT_EQ(Campo(70), "12");
    EXPECT_EQ(Campo(350), "a;b");
    EXPECT_EQ(Campo(342), "123");
    EXPECT_EQ(Campo(77), "123");
    EXPECT_EQ(Campo(78), "456");
    EXPECT_EQ(Campo(354), "r");
    EXPECT_EQ(Campo(363), "n");
    const ParametrosChamada& p = ParametrosChamadaAtual();
    ASSERT_EQ(p.quantidadeRedesProprietarias, 2);
    EXPECT_EQ(p.redesProprietarias[0], 5);
    EXPECT_EQ(p.redesProprietarias[1], 7);
    ASSERT_EQ(p.quantidadeMkRede, 4);
    EXPECT_EQ(p.mkRede[3], 4);
    ASSERT_EQ(p.quantidadeFluxosAutomacao, 2);
    EXPECT_EQ(p.fluxosAutomacao[1], 4);
    EXPECT_EQ(p.valorIncluiTaxa, 1);
    EXPECT_EQ(p.redeDestino, 9);
    EXPECT_EQ(p.naoTrataConsultaSaqueComSaque, 0);
    EXPECT_EQ(AplicaTipoComprovanteReimpressao(5), 0);

    // The next call without those items has the defaults back.
    ASSERT_EQ(InterpretaParametrosAdicionais("{TipoComprovanteReimpressao=3}", erro, 0), 0);
    EXPECT_EQ(ParametrosChamadaAtual().valorIncluiTaxa, 0);
    EXPECT_EQ(ParametrosChamadaAtual().redeDestino, -1);
    EXPECT_EQ(ParametrosChamadaAtual().quantidadeRedesProprietarias, 0);
    EXPECT_EQ(AplicaTipoComprovanteReimpressao(5), 5);
    ASSERT_EQ(InterpretaParametrosAdicionais("{TipoComprovanteReimpressao=1}", erro, 0), 0);
    EXPECT_EQ(AplicaTipoComprovanteReimpressao(5), 1);
}

TEST_F(ParametrosTeste, BlocoDeCrediario) {
    Configura("");
    ReiniciaEstadoTransacao();
    char erro[kTamanhoErroParametros];
    ASSERT_EQ(InterpretaParametrosAdicionais("{Aura/Crediario;Plano=3;NumeroParcelas=10}", erro, 0), 0);
    EXPECT_EQ(Campo(42), "3");
    EXPECT_EQ(Campo(17), "10");
    EXPECT_EQ(Campo(21), "(vazio)");
    EXPECT_EQ(ParametrosChamadaAtual().redirecionaCrediario, 1);

    ReiniciaEstadoTransacao();
    for (const char* ruim : {"{Aura/Crediario;ValorEntrada=5", "{Aura/Crediario;Plano3;}", "{a}{Aura/Crediario;Plano=3"}) {
        SCOPED_TRACE(ruim);
        const int32_t r = InterpretaParametrosAdicionais(ruim, erro, 0);
        EXPECT_EQ(r, 1);
        EXPECT_EQ(ParametrosChamadaAtual().redirecionaCrediario, 0);
    }
    EXPECT_EQ(std::string(erro).rfind(TextoMensagem(18001), 0), 0u);
}
