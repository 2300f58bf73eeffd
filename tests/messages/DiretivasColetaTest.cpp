// Collection directives of the server: step enables, values, server menu, CNFP records.
#include "session/ArmazemCampos.h"
#include "session/DialogoHost.h"
#include "messages/DiretivasColeta.h"
#include "engine/InterpretaFluxo.h"
#include "session/ParametrosAdicionais.h"
#include "foundation/FuncoesMemoria.h"
#include "foundation/Mensagens.h"
#include "support/HostRoteirizado.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using Membro = int32_t HabilitacoesDiretivas::*;
using D = HabilitacoesDiretivas;

// Passes the text with its length and returns what TrataDiretivasColeta returns: 0 in most of
// these tests, or the number of a valid "CONT:" directive. Nothing is reset here, so successive
// calls in a test build on each other. A caller with no interest in the emission flag gets a local
// to receive it.
int32_t Trata(const std::string& texto, int32_t funcao = 1, int32_t* emissao = nullptr) {
    int32_t descartada = 0;
    return TrataDiretivasColeta(funcao, texto.data(), static_cast<int32_t>(texto.size()),
                                emissao ? emissao : &descartada);
}

// Gives a visible text for an empty field, since building a std::string from a null pointer is
// undefined.
std::string Campo(int32_t i) {
    const char* t = ObtemCampo(i);
    return t ? t : "(null)";
}

// Fixture with its own message catalogue and scripted host. It also compares the number of live
// memory blocks before and after each test, so a test fails if a menu, field or catalogue is left
// allocated.
class DiretivasColetaTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Counted before the catalogue is created, so that the catalogue's own blocks must be gone
        // again at the end.
        vivos = MemoriaBlocosVivos();
        catalogo = CriaCatalogoMensagens();
        DefineCatalogoDialogo(catalogo);
        // Entries 101 and 24 supply the words around the date when DATAPRE rewrites message 22;
        // entry 306 is the text message 22 has until then.
        DefineMensagem(catalogo, 101, "Data do pre-datado");
        DefineMensagem(catalogo, 24, "confirme");
        DefineMensagem(catalogo, 306, "Mensagem 22");
        ReiniciaEstadoTransacao();
    }
    void TearDown() override {
        EncerraTransacao();
        // The dialogue lets go of the catalogue before it is destroyed, otherwise it would hold a
        // dangling pointer. The directive state is reset before the count for the same reason of
        // order: blocks it still held would be reported as left behind.
        DefineCatalogoDialogo(nullptr);
        DestroiCatalogoMensagens(catalogo);
        ReiniciaEstadoDiretivas();
        EXPECT_EQ(MemoriaBlocosVivos(), vivos);
    }
    int32_t vivos = 0;
    CatalogoMensagens* catalogo = nullptr;
    HostRoteirizado host;
};

// Each case lists only the flags it is about, as pointers to members with the value expected. The
// function matters for FUELCTRL, which functions 7 and 605 leave off.
TEST_F(DiretivasColetaTest, SwitchesOfOneList) {
    struct Caso {
        const char* texto;
        int32_t funcao;
        std::vector<std::pair<Membro, int32_t>> esperado;
    };
    // Some directives touch more than their own flag: PRODF:1 turns the prescription and CRM steps
    // on even after RMED:0 and CRM:0. Fixed-width values are taken whole or not at all: NPSAQ:0310
    // gives 3 and 10, while the three-digit 310 and the non-numeric 03A0 leave both limits at 1.
    // CPRE:111, one digit short, sets only the first flag.
    const Caso casos[] = {
        {"tel:1", 1, {{&D::HabilitaColetaTelefone, 1}, {&D::HabilitaColetaDDD, 0}}},
        {"TELD:1;CHQ4:1;DOC:1", 1,
         {{&D::HabilitaColetaDDD, 1}, {&D::HabilitaColetaRG, 1}, {&D::HabilitaColetaDocumento, 1},
          {&D::HabilitaColetaTelefone, 0}}},
        {"CRM:1", 1, {{&D::HabilitaColetaCRM, 1}, {&D::HabilitaColetaUFTipoPrescritor, 1}}},
        {"RMED:0;CRM:0;PRODF:1", 1,
         {{&D::HabilitaFormularioProdutos, 1}, {&D::HabilitaColetaReceita, 1},
          {&D::HabilitaColetaCRM, 1}, {&D::HabilitaColetaUFTipoPrescritor, 1}}},
        {"FALL:0", 1, {{&D::PermiteFallbackChip, 0}}},
        {"FALL:X", 1, {{&D::PermiteFallbackChip, 1}}},
        {"CONTA:2", 1, {{&D::HabilitaTipoConta, 1}, {&D::HabilitaOpcaoPontos, 1}}},
        {"CONTA:3", 1, {{&D::HabilitaTipoConta, 0}, {&D::HabilitaOpcaoPontos, 0}}},
        {"TDEB:01", 1,
         {{&D::HabilitaTipoConta, 1}, {&D::HabilitaOpcaoContaCorrente, 0},
          {&D::HabilitaOpcaoPoupanca, 1}}},
        {"FUELCTRL:2;KM:1;LITR:0;PLACA:1", 2,
         {{&D::ControleCombustivelAtivo, 1}, {&D::HabilitaConsultaCombustivel, 1},
          {&D::HabilitaHodometro, 1}, {&D::HabilitaLitros, 0}, {&D::HabilitaPlaca, 1}}},
        // Function 7 keeps fuel control as it was, and the fuel steps stay off with it.
        {"FUELCTRL:2;KM:1", 7,
         {{&D::ControleCombustivelAtivo, 0}, {&D::HabilitaConsultaCombustivel, 0},
          {&D::HabilitaHodometro, 0}}},
        {"FUELCTRL:2", 605, {{&D::ControleCombustivelAtivo, 0}}},
        {"TCARTAO:7", 1, {{&D::CartaoTipo7, 1}, {&D::CartaoTipo6, 0}}},
        {"CPRE:1101", 1,
         {{&D::HabilitaCodigoAutorizacao, 1}, {&D::HabilitaDataTransacao, 1},
          {&D::HabilitaDocumentoConfirmar, 0}, {&D::HabilitaTerceiroPreAutorizacao, 1}}},
        {"CPRE:111", 1, {{&D::HabilitaCodigoAutorizacao, 1}, {&D::HabilitaDataTransacao, 0}}},
        {"NPSAQ:0310", 1, {{&D::MinimoSaque, 3}, {&D::MaximoSaque, 10}}},
        {"NPSAQ:310;", 1, {{&D::MinimoSaque, 1}, {&D::MaximoSaque, 1}}},
        {"NPSAQ:03A0", 1, {{&D::MinimoSaque, 1}, {&D::MaximoSaque, 1}}},
        {"LPERG:X;PERG:Y", 1, {{&D::ListaPerguntas, 1}, {&D::PerguntasSimples, 0}}},
        {"PERG:Y", 1, {{&D::ListaPerguntas, 0}, {&D::PerguntasSimples, 1}}},
        {"DPCHIP:3;CSEG:2;SENHASAQ:1;GIFT:1;TRN_OFFLINE:1", 1,
         {{&D::TipoDadosChip, 3}, {&D::ModoCodigoSeguranca, 1}, {&D::SenhaSaque, 1},
          {&D::CartaoPresente, 1}, {&D::TransacaoOffline, 1}}},
        {"DTPARC1:1234567;", 1, {{&D::HabilitaDataPrimeiraParcela, 1}}},
        {"PRODQ:0005;PRODX:A,B;", 1,
         {{&D::LimiteQuantidadeProdutos, 5}, {&D::MaximoRepeticoesPerguntas, 5},
          {&D::PRODXPresente, 1}}},
        {"VLENT:1;CTAH:1;CPLANO:1;CODATEND:1;CMAT:1", 1,
         {{&D::HabilitaValorEntrada, 1}, {&D::HabilitaNumeroVoucher, 1},
          {&D::HabilitaPlanoPagamento, 1}, {&D::HabilitaCodigoAtendente, 1},
          {&D::HabilitaCodigoProduto, 1}}},
        // Only the first occurrence of a key counts.
        {"TEL:1;TEL:0", 1, {{&D::HabilitaColetaTelefone, 1}}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.texto);
        // Flags persist from one list to the next, so each case must start from the defaults.
        ReiniciaEstadoTransacao();
        EXPECT_EQ(Trata(caso.texto, caso.funcao), 0);
        for (const auto& [membro, valor] : caso.esperado)
            EXPECT_EQ(DiretivasColeta().*membro, valor);
    }
}

// One character is applied to all four cycles and four characters set one each. Any other length
// shown, such as "11", leaves them at 0.
TEST_F(DiretivasColetaTest, CyclesTakeOneOrFourCharacters) {
    const struct {
        const char* texto;
        int32_t esperado[4];
    } casos[] = {
        {"CICLOS:1;", {1, 1, 1, 1}},
        {"CICLOS:1010;", {1, 0, 1, 0}},
        {"CICLOS:0110", {0, 1, 1, 0}},
        {"CICLOS:11;", {0, 0, 0, 0}},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.texto);
        ReiniciaEstadoTransacao();
        Trata(caso.texto);
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_EQ(DiretivasColeta().HabilitaCiclos[i], caso.esperado[i]) << i;
    }
}

TEST_F(DiretivasColetaTest, ValuesGoToTheirFieldsUpperCased) {
    int32_t emissao = 0;
    // The 12 returned is the number in "CONT:12;". The other directives of the list store their
    // values in fields, limits or flags.
    EXPECT_EQ(Trata("eu:abc;AVV:12;CODIGO_PAIS:076;EXP_QTD:2;EXP_MOEDA:986;DIASPPARC:30;"
                    "NFATURA:f1;PRODQ:123456;PRODX:[id=1];DTPARC1:01022030;DATAPRE:1234567;"
                    "DTEMCART:0;CONT:12;",
                    1, &emissao),
              12);
    EXPECT_EQ(emissao, 1);
    // Values are stored in upper case, so "abc" becomes "ABC". PRODQ keeps four digits, and
    // "123456" gives "1234" both in field 261 and as the numeric limit.
    const std::pair<int32_t, std::string> campos[] = {
        {260, "ABC"}, {358, "12"},  {360, "076"},      {312, "2"},        {357, "986"},
        {228, "30"},  {359, "F1"},  {261, "1234"},     {263, "[id=1]"}, // products keep their case   {322, "01022030"},
        {288, "1234567"},
    };
    for (const auto& [campo, valor] : campos) EXPECT_EQ(Campo(campo), valor) << campo;
    EXPECT_EQ(DiretivasColeta().LimiteQuantidadeProdutos, 1234);
    EXPECT_STREQ(TextoMensagem(22), "Mensagem 22"); // 7 characters: message 22 stays

    // "CONT:" needs its ';' and a bounded value; the last value runs to the end of the list.
    EXPECT_EQ(Trata("CONT:12"), 0);
    // A value of 101 digits is over the limit and counts as no directive, giving 0 just like a
    // missing ';' or a value that is not a number.
    EXPECT_EQ(Trata("CONT:" + std::string(101, '1') + ";"), 0);
    EXPECT_EQ(Trata("CONT:X;"), 0);
    EXPECT_EQ(Trata("DATAPRE:25122030"), 0);
    EXPECT_EQ(Campo(288), "25122030");
    // Eight digits are read as day, month and year. The text is entry 101, the date with slashes
    // and entry 24 in parentheses.
    EXPECT_STREQ(TextoMensagem(22), "Data do pre-datado 25/12/2030 (confirme)");
    // The flag was 1 after the long list and this call writes it back to 0, so a caller must read
    // it before the next list is handled.
    EXPECT_EQ(Trata("TEL:1", 1, &emissao), 0);
    EXPECT_EQ(emissao, 0);
}

// A key missing from a later list keeps its value: PermiteFallbackChip stays 0 because only the
// first list named it. TCARTAO adds up instead of replacing, so after 6 and then 7 both flags are
// on until the reset.
TEST_F(DiretivasColetaTest, LaterListsOverrideTheirKeysAndResetRestoresDefaults) {
    Trata("TEL:1;FALL:0;NPSAQ:0203;PRODQ:7;TCARTAO:6");
    Trata("TEL:0;TCARTAO:7");
    const HabilitacoesDiretivas& d = DiretivasColeta();
    EXPECT_EQ(d.HabilitaColetaTelefone, 0);
    EXPECT_EQ(d.PermiteFallbackChip, 0);
    EXPECT_EQ(d.CartaoTipo6, 1);
    EXPECT_EQ(d.CartaoTipo7, 1);
    // The step tables point at the flags: their addresses stay across the reset.
    const int32_t* telefone = &DiretivasColeta().HabilitaColetaTelefone;
    ReiniciaEstadoTransacao();
    EXPECT_EQ(&DiretivasColeta().HabilitaColetaTelefone, telefone);
    // The reference taken before the reset now shows the defaults, since the same object is
    // refilled. Note that several defaults are not zero: 20 repetitions, withdrawal limits of 1,
    // and fallback and expiry on.
    EXPECT_EQ(d.PermiteFallbackChip, 1);
    EXPECT_EQ(d.HabilitaValidadeCartao, 1);
    EXPECT_EQ(d.MaximoRepeticoesPerguntas, 20);
    EXPECT_EQ(d.MinimoSaque, 1);
    EXPECT_EQ(d.MaximoSaque, 1);
    EXPECT_EQ(d.CartaoTipo6, 0);
    EXPECT_EQ(d.LimiteQuantidadeProdutos, 0);
}

TEST_F(DiretivasColetaTest, ExpiryFeeAndBinDirectives) {
    ASSERT_EQ(ArmazenaCampo(15, "1229"), 0);
    Trata("XVENC:0");
    EXPECT_EQ(DiretivasColeta().HabilitaValidadeCartao, 1);
    // The value is inverted with respect to the flag: 1 turns the expiry step off and also empties
    // field 15, so that an expiry already collected is not kept.
    Trata("XVENC:1");
    EXPECT_EQ(DiretivasColeta().HabilitaValidadeCartao, 0);
    EXPECT_EQ(ObtemCampo(15), nullptr);

    // A starting value of -1 makes it visible that TRAT:1 changes nothing, while TRAT:2 sets 1.
    DefineValorIncluiTaxa(-1);
    Trata("TRAT:1");
    EXPECT_EQ(ParametrosChamadaAtual().valorIncluiTaxa, -1);
    Trata("TRAT:2");
    EXPECT_EQ(ParametrosChamadaAtual().valorIncluiTaxa, 1);

    Trata("BIN:123456");
    EXPECT_EQ(ObtemCampo(14), nullptr); // no rest of the number in field 5
    ASSERT_EQ(ArmazenaCampo(5, "7890123456"), 0);
    Trata("BIN:12345");
    EXPECT_EQ(ObtemCampo(14), nullptr);
    // The card number is the six digits of BIN followed by field 5: "412345" and "7890123456" make
    // the sixteen digits in field 14. Five digits, or an empty field 5, leave field 14 empty.
    Trata("BIN:412345;");
    EXPECT_EQ(Campo(14), "4123457890123456");
}

TEST_F(DiretivasColetaTest, ServerMenuStepChoosesAnOption) {
    // The value reads as name, flag and title up to '@', then options as code and text separated
    // by '|'. An empty name becomes "MENU", and the ';' ends the menu before the next directive.
    Trata("MENU:,1,Escolha@10,Um|20,Dois|30,Tres;TEL:1");
    const MenuServidor& m = MenuServidorAtual();
    EXPECT_EQ(DiretivasColeta().MenuServidorDefinido, 1);
    EXPECT_STREQ(m.nome, "MENU");
    EXPECT_STREQ(m.flagConsulta, "1");
    EXPECT_STREQ(m.titulo, "ESCOLHA");
    ASSERT_EQ(m.quantidade, 3);
    EXPECT_STREQ(m.texto[2], "TRES");

    PassoFluxo passo{};
    // The answers are used in this order by the three calls below. "4" lies outside the three
    // options and repeats the step, going back returns RET_VOLTA_1, and "2" selects the second
    // option, whose code "20" is stored, not its position.
    host.RespondeComando(CMD_MENU, "4").RespondeComando(CMD_MENU, "", COLETA_VOLTA);
    host.RespondeComando(CMD_MENU, "2");
    EXPECT_EQ(ExecutaPassoMenuServidor(&passo), RET_REPETE);
    EXPECT_EQ(ExecutaPassoMenuServidor(&passo), RET_VOLTA_1);
    EXPECT_EQ(ObtemCampo(297), nullptr);
    EXPECT_EQ(ExecutaPassoMenuServidor(&passo), RET_PROXIMO);
    EXPECT_EQ(Campo(297), "20");
    const auto menus = host.ChamadasDe(CMD_MENU);
    ASSERT_EQ(menus.size(), 3u);
    EXPECT_EQ(menus[0].dados, "1:UM;2:DOIS;3:TRES;");
    EXPECT_EQ(menus[0].tipoCampo, 2081);
    EXPECT_EQ(menus[0].maximo, 2);
    EXPECT_EQ(host.ChamadasDe(CMD_TITULO_MENU).at(0).dados, "ESCOLHA");
    // The title is removed after each of the three attempts, including the refused answer and the
    // return.
    EXPECT_EQ(host.ChamadasDe(CMD_REMOVE_TITULO_MENU).size(), 3u);

    // One option is taken without asking; a new menu replaces the old one.
    host.coletas.clear();
    Trata("MENU:M1,0,T@7,Unica");
    EXPECT_EQ(ExecutaPassoMenuServidor(&passo), RET_PROXIMO);
    EXPECT_EQ(Campo(297), "7");
    EXPECT_TRUE(host.coletas.empty());

    // Thirteen options: twelve are kept. A value past the menu buffer is refused whole.
    std::string treze = "MENU:N,0,T@";
    for (int32_t i = 1; i <= 13; ++i) treze += std::to_string(i) + ",O" + std::to_string(i) + "|";
    Trata(treze);
    EXPECT_EQ(MenuServidorAtual().quantidade, 12);
    EXPECT_STREQ(MenuServidorAtual().codigo[11], "12");
    // The count of 12 afterwards shows that the refused menu did not replace or damage the one
    // already held.
    Trata("MENU:X,0,T@1," + std::string(600, 'A'));
    EXPECT_EQ(MenuServidorAtual().quantidade, 12);

    ReiniciaEstadoTransacao();
    // With no menu defined the step simply moves on and stores nothing in field 297.
    EXPECT_EQ(MenuServidorAtual().quantidade, 0);
    EXPECT_EQ(ExecutaPassoMenuServidor(&passo), RET_PROXIMO);
    EXPECT_EQ(ObtemCampo(297), nullptr);
}

TEST_F(DiretivasColetaTest, CnfpRecordsAndTheirRequestData) {
    Trata("TEL:1;CNFPABC:[1,Digite o CPF,11,10][22,Data,8,01];CNFPDEF:[3,X,2,1];CNFPGHI:[4,Y,2,11];");
    // Records are taken in order until one is malformed, so the good record that follows the bad
    // one is lost with it.
    int32_t quantidade = 0;
    RegistroCNFP* r = RegistrosCNFP(&quantidade);
    // The second record's state has one character: it and everything after it are refused.
    ASSERT_EQ(quantidade, 1);
    EXPECT_STREQ(r[0].cabecalho, "ABC");
    ASSERT_EQ(r[0].quantidade, 2);
    EXPECT_EQ(r[0].itens[0].codigo, 1);
    EXPECT_STREQ(r[0].itens[0].mensagem, "DIGITE O CPF");
    EXPECT_EQ(r[0].itens[0].digitos, 11);
    // The two characters of the state are read separately: "10" sets estado1 from the '1' and
    // estado2Zero because the second is '0', while "01" leaves both at 0.
    EXPECT_EQ(r[0].itens[0].estado1, 1);
    EXPECT_EQ(r[0].itens[0].estado2Zero, 1);
    EXPECT_EQ(r[0].itens[1].estado1, 0);
    EXPECT_EQ(r[0].itens[1].estado2Zero, 0);

    const struct {
        const char* registro;
        // A positive value is the length of the record including its ';', so the caller can go on
        // from there: "CNFPJKL:" is 8, "[5,A,1,10]" is 10 and the ';' makes 19. The "CNFP" after
        // it is not counted. A refused record gives -1.
        int32_t consumidos;
    } registros[] = {
        {"CNFPJKL:[123456,A,1,10];", -1},           // code of six characters
        {"CNFPJKL:[1,12345678901234567,1,10];", -1}, // prompt of seventeen
        {"CNFPJKL:[1,A,1,10]X---------------", -1}, // neither ';' nor a next item
        {"CNFPJKL:[1,A,1,10][2,B,1,1]----------", -1}, // second state too short
        {"CNFPJK:[1,A,1,10];", -1},
        {"CNFPJKL:[5,A,1,10];CNFP", 19},
    };
    for (const auto& caso : registros) {
        SCOPED_TRACE(caso.registro);
        EXPECT_EQ(InterpretaRegistroCNFP(caso.registro,
                                         static_cast<int32_t>(std::strlen(caso.registro))),
                  caso.consumidos);
    }
    RegistrosCNFP(&quantidade);
    // Of the six attempts only the last added a record; the refused ones leave no partial entry
    // behind.
    EXPECT_EQ(quantidade, 2);

    // Request data: only records with a result, only for network 5 or a chip data kind and
    // the shared PIN pad.
    char buffer[128];
    EXPECT_EQ(MontaDadosCNFP(buffer, sizeof buffer, 1), 0); // network -1, no chip kind
    DefineCodigoRede(5);
    EXPECT_EQ(MontaDadosCNFP(buffer, sizeof buffer, 1), 0); // no result yet
    // Only the first record gets a result, so the second is left out of the data built below.
    std::strcpy(r[0].resultado, "1234567890123456");
    EXPECT_EQ(MontaDadosCNFP(buffer, sizeof buffer, 0), 0);
    // Codes are padded to three digits and digit counts to two, so 1 and 11 become "001,11" and 22
    // and 8 become "022,08"; the operator's result follows. The returned length is one more than
    // the text because it includes the NUL.
    const std::string esperado = "CNFPABC:001,11,022,08;1234567890123456;";
    ASSERT_EQ(MontaDadosCNFP(buffer, sizeof buffer, 1), static_cast<int32_t>(esperado.size()) + 1);
    EXPECT_EQ(std::string(buffer), esperado);
    // No room for the NUL: -1 (the request is refused), nothing left written.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(MontaDadosCNFP(buffer, static_cast<int32_t>(esperado.size()), 1), -1);
    EXPECT_EQ(buffer[0], '\0');
    // Takes network 5 away and sets a chip data kind instead, to show that either of them is
    // enough.
    DefineCodigoRede(-1);
    Trata("DPCHIP:1");
    EXPECT_GT(MontaDadosCNFP(buffer, sizeof buffer, 1), 0);

    LimpaRegistrosCNFP();
    RegistrosCNFP(&quantidade);
    EXPECT_EQ(quantidade, 0);
    // The pointer obtained at the start is still readable, and the result has been blanked, so an
    // old answer cannot go out with a later record.
    EXPECT_EQ(r[0].resultado[0], '\0');
}

} // namespace
