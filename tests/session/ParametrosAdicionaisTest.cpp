// The host's parameter text of a call: disabled codes, enabled lists, brace items and the
// consumer-credit block.
#include "session/ArmazemCampos.h"
#include "engine/ConfiguracaoNavro.h"
#include "session/DialogoHost.h"
#include "engine/Inicializacao.h"
#include "engine/InterpretaFluxo.h"
#include "engine/ServicosMotor.h"
#include "session/Modulos.h"
#include "session/ParametrosAdicionais.h"
#include "engine/PassosColeta.h"
#include "foundation/biblsalvadados.h"
#include "support/CartaoSeguroTeste.h"
#include "support/HostRoteirizado.h"
#include "support/PastaTemporaria.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Empties the buffer so that a caller reading the answer finds a terminated string; a null buffer
// is accepted.
int32_t CLINAVRO_CALL Coleta(int32_t, int32_t, int16_t, int16_t, char*, char* b) {
    if (b) b[0] = '\0';
    return 0;
}
int32_t CLINAVRO_CALL Recebe(int32_t, char*) {
    return 0;
}

// Each test gets its own folder and starts the library through Configura. TearDown undoes both the
// start and the configuration, because they are global to the process and would reach the next
// test.
class ParametrosTeste : public ::testing::Test {
  protected:
    // The text in geral is appended after the [CliNavro] keys, so it has to open with its own
    // section header; a bare key would fall into [CliNavro].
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
        // A null pointer cannot build a std::string, and the marker lets a test tell an absent
        // field from an empty one.
        const char* t = ObtemCampo(i);
        return t ? t : "(vazio)";
    }
    PastaTemporaria pasta;
    std::string caminho;
};

// One call and what must hold after it. The field mensagem is read only when resultado is not 0,
// so accepted cases leave it at 0; both code lists are checked in either case.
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
    // With the buffer full of x, the empty text expected on success can only come from the call
    // itself.
    std::memset(erro, 'x', sizeof erro);
    EXPECT_EQ(InterpretaParametrosAdicionais(c.parametros.c_str(), erro, c.codigoFuncao), c.resultado);
    if (c.resultado) {
        // Only the start of the refusal is compared here; RefusalsShowNoCardItem checks the rest
        // of the text.
        const std::string inicio = std::string(TextoMensagem(c.mensagem)) + ": ";
        EXPECT_EQ(std::string(erro).substr(0, inicio.size()), inicio);
    } else {
        EXPECT_STREQ(erro, "");
    }
    for (int32_t h : c.habilitados) EXPECT_EQ(OpcaoHabilitada(h), 1) << h;
    for (int32_t d : c.desabilitados) EXPECT_EQ(OpcaoHabilitada(d), 0) << d;
}

} // namespace

// An enabled list in the text replaces the default set and also brings in the codes it implies: 11
// and 16 turn on 10, 15 and 43 as well. A bracketed list is taken out afterwards, so enabling 3011
// and 3012 and then listing both in brackets leaves them off, while the implied 50 and 51 stay on.
TEST_F(ParametrosTeste, ListasDeCodigos) {
    Configura("");
    // In the last row, 253 blanks plus "1;" make exactly 255 characters, so the 2 is cut off and
    // only code 1 is enabled.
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
    // The rows share one configuration, so codes left over from an earlier call would show: 1 is
    // on in the first row and must be off in the second.
    for (const auto& c : casos) Verifica(c);
}

// A refusal quotes the text from the refused point onward but stops before a card item. In
// "[10;20;x]" followed by the card items, the quote is just "x]"; when the refused element is
// itself a card item, nothing follows the message.
TEST_F(ParametrosTeste, RefusalsShowNoCardItem) {
    Configura("");
    const std::string cartao = "{NumCartaoCripto=0123456789ABCDEF}{ValidadeCartao=2912}";
    struct Recusa {
        const char* nome;
        std::string parametros;
        int32_t mensagem;
        const char* mostrado; // after the message and ": "
    } casos[] = {
        {"letra na lista", "[10;20;x]" + cartao, 27, "x]"},
        {"acima de 10000", "[10;10001;3]" + cartao, 27, "10001;3]"},
        {"lista sem fim", "[10;20" + cartao, 27, "[10;20"},
        {"item de cartao na lista", "[1;ValidadeCartao=2912]{NumCartaoCripto=0123456789ABCDEF}", 27,
         ""},
        {"habilitadas", "{TransacoesHabilitadas=3011;x}" + cartao, 28, "x"},
        {"habilitadas com bloco dentro", "{TransacoesHabilitadas=3011;" + cartao, 28, ""},
        {"adicionais", "{TransacoesAdicionaisHabilitadas=5;ValidadeCartao=2912}", 28, ""},
        {"bloco sem fim", "{CodigoCliente=7{NumCartaoCripto=0123456789ABCDEF", 26,
         "{CodigoCliente=7{"},
        {"crediario", "{Aura/Crediario;Plano3;}" + cartao, 18001, "{Aura/Crediario;Plano3;}{"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        char erro[kTamanhoErroParametros];
        std::memset(erro, 'x', sizeof erro);
        ASSERT_EQ(InterpretaParametrosAdicionais(c.parametros.c_str(), erro, 0), 1);
        // The whole string is compared, so even one extra character of a card item makes the case
        // fail.
        EXPECT_EQ(std::string(erro), std::string(TextoMensagem(c.mensagem)) + ": " + c.mostrado);
    }
}

// The configured lists apply when the text brings none, and a list in the text replaces its
// configured counterpart. Code 3011 alone would imply 51 and 3007, which the configured disabled
// list removes; the text "[56]" takes the place of that list, so both return and 56 goes off.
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
    // With no network configured, the first row of ListasDeCodigos expects 3047, 3024 and 3201 to
    // be off. Here the two keys turn them on, while 20, 3290 and 3312 remain off.
    Verifica({"redes ligadas", "", 0, 0, 0, {3047, 3048, 3055, 3024, 3201, 3202}, {20, 3290, 3312}});
}

TEST_F(ParametrosTeste, ItensDoBloco) {
    Configura("");
    // Clears the transaction's fields first, so the values read below can only come from this
    // text.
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
    // The comma of the item is stored as a semicolon.
    EXPECT_EQ(Campo(350), "a;b");
    EXPECT_EQ(Campo(342), "123");
    // One item fills two fields: what follows "Valores:" is split at the comma into 123 and 456.
    EXPECT_EQ(Campo(77), "123");
    EXPECT_EQ(Campo(78), "456");
    EXPECT_EQ(Campo(354), "r");
    EXPECT_EQ(Campo(363), "n");
    const ParametrosChamada& p = ParametrosChamadaAtual();
    // Of "5; 0;x;7" only 5 and 7 are kept; the zero and the letter are skipped without refusing
    // the text.
    ASSERT_EQ(p.quantidadeRedesProprietarias, 2);
    EXPECT_EQ(p.redesProprietarias[0], 5);
    EXPECT_EQ(p.redesProprietarias[1], 7);
    // Blank, comma and semicolon all separate codes here. Five are given and four are kept, so the
    // last one stored is 4 and the 5 is dropped.
    ASSERT_EQ(p.quantidadeMkRede, 4);
    EXPECT_EQ(p.mkRede[3], 4);
    ASSERT_EQ(p.quantidadeFluxosAutomacao, 2);
    EXPECT_EQ(p.fluxosAutomacao[1], 4);
    EXPECT_EQ(p.valorIncluiTaxa, 1);
    EXPECT_EQ(p.redeDestino, 9);
    // The stored flag has the opposite sense of the item, so a 1 in the text becomes 0.
    EXPECT_EQ(p.naoTrataConsultaSaqueComSaque, 0);
    // The item decides what becomes of the argument 5: with 2 the result is 0, with 1 it is 1, and
    // with 3 the 5 comes back as it was.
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

// The items of an accepted block go to transaction fields, an item not given leaves its field
// absent (21 here), and the redirect flag is raised.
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
    // The three texts fail for a missing closing brace, for an item without an equals sign, and
    // for an unclosed block that follows another one.
    for (const char* ruim : {"{Aura/Crediario;ValorEntrada=5", "{Aura/Crediario;Plano3;}", "{a}{Aura/Crediario;Plano=3"}) {
        SCOPED_TRACE(ruim);
        const int32_t r = InterpretaParametrosAdicionais(ruim, erro, 0);
        EXPECT_EQ(r, 1);
        // The accepted call above set this flag to 1, so a refused block has to bring it back to
        // 0.
        EXPECT_EQ(ParametrosChamadaAtual().redirecionaCrediario, 0);
    }
    // After the loop erro holds the refusal of the last text; rfind from position 0 returning 0
    // means that it starts with the message.
    EXPECT_EQ(std::string(erro).rfind(TextoMensagem(18001), 0), 0u);
}

// ---- Per-call settings as the collection steps and the modules see them ----

namespace {

int32_t ConectadoColeta() {
    return 1;
}

// The function start as the dispatcher runs it: the transaction reset, then the text.
int32_t IniciaChamada(const std::string& parametros) {
    ReiniciaEstadoTransacao();
    char erro[kTamanhoErroParametros] = {};
    return InterpretaParametrosAdicionais(parametros.c_str(), erro, 3);
}

// The values are matched to the members of PassoFluxo by position, so a change in that struct's
// order has to be followed here; maximo arrives as TamanhoMaximo.
PassoFluxo PassoColeta(int32_t campo, uint16_t maximo) {
    return {PASSO_COLETA, 0, campo, 600, 0, maximo, 0, nullptr, nullptr, nullptr, nullptr};
}

// Three 8-byte parts, 24 bytes in all. The same bytes go into the stored key text and cipher the
// card number, and the two must agree for the number to be recovered.
const std::vector<uint8_t> kChaveCartao = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                           0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10,
                                           0x0F, 0x1E, 0x2D, 0x3C, 0x4B, 0x5A, 0x69, 0x78};

} // namespace

// A card number that came ciphered in the text satisfies the collection step without a question to
// the host. The table and its key are stored before the call, since the call needs them to
// decipher the item.
TEST_F(ParametrosTeste, NumeroCifradoDoHostNaoEPerguntadoDeNovo) {
    Configura("");
    DefinicaoTabelaTeste d;
    d.flag = 1; // the table's key deciphers card numbers
    d.faixas = {{"4111", {{2021, "******"}}}};
    const std::string tabela = ConstroiTabelaCartaoSeguro(d);
    const std::string chave = ConstroiChaveCartaoSeguro(kChaveCartao);
    ASSERT_GT(GravaTabelaCartaoSeguro(tabela.c_str(), static_cast<int32_t>(tabela.size())), 0);
    ASSERT_GT(GravaChaveTabelaCartaoSeguro(chave.c_str(), static_cast<int32_t>(chave.size())), 0);
    DefineServicosColeta({nullptr, ConectadoColeta, nullptr, nullptr, nullptr});
    HostRoteirizado host;

    const std::string cifrado = CifraNumeroCartaoSeguroTeste("4111111111111111", kChaveCartao);
    ASSERT_EQ(IniciaChamada("{HabilitaDadosCartao=1}{NumCartaoCripto=" + cifrado +
                            "}{ValidadeCartao=2912}"),
              0);
    PassoFluxo numero = PassoColeta(14, 19);
    EXPECT_EQ(ExecutaPassoColeta(&numero), RET_PROXIMO);
    EXPECT_TRUE(host.ChamadasDe(CMD_COLETA_CAMPO).empty());
    EXPECT_EQ(Campo(14), "4111111111111111");
    EXPECT_EQ(Campo(15), "2912");
    ASSERT_FALSE(host.resultados.empty());
    // The host is shown only the first six digits, although field 14 holds the full number.
    EXPECT_EQ(host.resultados.back().texto, "411111");

    // The next call without it asks again.
    ASSERT_EQ(IniciaChamada(""), 0);
    host.Responde("5555666677778888");
    EXPECT_EQ(ExecutaPassoColeta(&numero), RET_PROXIMO);
    EXPECT_EQ(host.ChamadasDe(CMD_COLETA_CAMPO).size(), 1u);
    EXPECT_EQ(Campo(14), "5555666677778888");
    EncerraTransacao();
    // The service table set above is global and would otherwise stay in place for later tests.
    InstalaServicosMotor();
}

// A configured limit replaces the step's own 20 only when it is positive: 0 and -5 keep 20, 3
// gives 3, and 40000 is held at 32767, the largest int16_t.
TEST_F(ParametrosTeste, TamMaxNumCiclosConfiguradoChegaAoPasso) {
    struct {
        const char* valor;
        int16_t maximo;
    } casos[] = {{"0", 20}, {"3", 3}, {"40000", 32767}, {"-5", 20}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.valor);
        Configura(std::string("[Geral]\r\nTamMaxNumCiclos=") + c.valor + "\r\n");
        // A new host for each case keeps a collection recorded by the previous case out of the
        // check.
        HostRoteirizado host;
        ASSERT_EQ(IniciaChamada(""), 0);
        PassoFluxo ciclos = PassoColeta(41, 20);
        host.Responde("12");
        EXPECT_EQ(ExecutaPassoColeta(&ciclos), RET_PROXIMO);
        ASSERT_FALSE(host.coletas.empty());
        EXPECT_EQ(host.coletas.back().maximo, c.maximo);
        EXPECT_EQ(ciclos.TamanhoMaximo, 20); // the table keeps its own limit
        EncerraTransacao();
        // Configura runs again on the next pass, so the library is closed and its configuration
        // reset here, inside the loop, as TearDown does after a test.
        EncerraCliNavro();
        ReiniciaConfiguracao();
    }
}

// A call may override the configured value, but only for itself. Configura is not used because the
// setting has to arrive in the extra parameter text of ConfiguraIntNavroExInterno.
TEST_F(ParametrosTeste, AceitaApenasChipVoltaAoConfiguradoEmCadaChamada) {
    const std::string ini = "[SalvaEstado]\r\nDiretorioBase=" + pasta.caminho() +
                            "\r\n[CliNavro]\r\nHabilitaTrace=0\r\n";
    EscreveArquivoTodo(pasta.arquivo("CliNavro.ini"), ini);
    caminho = pasta.arquivo("CliNavro.ini");
    const char* textos[] = {caminho.c_str()};
    InicializaCliNavroInterno(1, textos);
    ASSERT_EQ(ConfiguraIntNavroExInterno("a", "", "", 0, "[CBBradescoAceitaApenasChip=1]", Coleta,
                                         Recebe),
              0);
    // A lambda, so that the current value is read at each check and not once at the start.
    const auto vigente = [] { return Configuracao().cbBradescoAceitaApenasChipVigente; };
    ASSERT_EQ(IniciaChamada("{CBBradescoAceitaApenasChip=0}"), 0);
    EXPECT_EQ(vigente(), 0);
    for (const char* texto : {"", "[3011]", "{Aura/Crediario;Plano=3}"}) {
        SCOPED_TRACE(texto);
        // The override is applied again before each text, so there is a 0 to undo every time, even
        // when the next text is empty or has only a bracketed list or a credit block.
        ASSERT_EQ(IniciaChamada("{CBBradescoAceitaApenasChip=0}"), 0);
        ASSERT_EQ(IniciaChamada(texto), 0);
        EXPECT_EQ(vigente(), 1);
    }
    EncerraTransacao();
}
