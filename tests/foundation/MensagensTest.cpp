/*
 * Checks the numbered message texts: two built-in tables of rows (number, key, optional default)
 * and a catalogue that holds the text in force for each number. A load reads a translation file
 * against one table, matches its keys to rows, and then fills the rows still unset with their
 * defaults. So what is set first stays: a text defined before the load beats the file, and the
 * file beats the default. The last test starts one level higher, where an ini names the
 * translation files for a terminal. The catalogue tests build their own catalogue and share no
 * state.
 */
#include "foundation/FuncoesMemoria.h"
#include "foundation/Mensagens.h"
#include "support/PastaTemporaria.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

// Linear search that returns a pointer into the table itself, so the result needs no release and
// is valid as long as the table is. A number with no row gives nullptr, which the tests also use
// to prove absence.
const LinhaMensagem* Linha(std::span<const LinhaMensagem> tabela, int32_t numero) {
    for (const auto& l : tabela)
        if (l.numero == numero) return &l;
    return nullptr;
}

// Owns one catalogue for the length of a test. The destructor also runs when a failed ASSERT
// leaves the test early. Do not copy it, since both copies would destroy the same pointer.
struct Catalogo {
    CatalogoMensagens* c = CriaCatalogoMensagens();
    ~Catalogo() { DestroiCatalogoMensagens(c); }
};

TEST(TabelaMensagensTest, TablesHoldEveryMessageOnceWithUniqueKeys) {
    for (auto tabela : {TabelaMensagens(), TabelaMensagensVisa()}) {
        // A new set for each table: a key must be unique within its table but may appear in both,
        // as Cartao does for 36 and 6230.
        std::set<std::string> chaves;
        for (const auto& l : tabela) {
            // Must be fatal, because the next line builds a std::string from the key and that is
            // undefined for a null pointer.
            ASSERT_NE(l.chave, nullptr);
            EXPECT_TRUE(chaves.insert(l.chave).second) << l.chave;
            // A null default is legal and means the row has no built-in text. An empty one is not,
            // so "no text" has a single form in the tables.
            if (l.padrao) {
                EXPECT_NE(std::strlen(l.padrao), 0u) << l.numero;
            }
        }
    }
    // Exact sizes, so adding or removing a row means changing these numbers too.
    EXPECT_EQ(TabelaMensagens().size(), 1244u);
    EXPECT_EQ(TabelaMensagensVisa().size(), 121u);
    EXPECT_EQ(TabelaMensagens().back().numero, 21081);
    // No number is in both tables.
    for (const auto& l : TabelaMensagensVisa())
        EXPECT_EQ(Linha(TabelaMensagens(), l.numero), nullptr);
}

TEST(TabelaMensagensTest, DefaultsAndKeysQuotedAcrossTheSystem) {
    struct Caso {
        int32_t numero;
        const char* chave;
        const char* padrao; // nullptr: no built-in default
    };
    const Caso casos[] = {
        {1, "SemConexaoNavro", "Sem conexao Navro"},
        {5, "Aguarde", "Aguarde, em processamento..."},
        {107, "Moeda", "R$"},
        {258, "SenhasNaoCoincidem", "Senhas Nao Coincidem"},
        {1301, "ConfValorDiferente", "Confirma Valor Total Diferente"},
        {2068, "CEPPdvCelular", nullptr}, // key only, never quoted with a text
        {2070, "ConfirmaRecargaDe", "Confirma recarga de"},
        {2106, "SenhaNaoCadastrada", "Senha Nao Cadastrada"},
        {4617, "DICartaoErroLeitura", "Erro de Leitura. Tentar novamente?"},
        {4654, "PPCartaoNaoAceito", "   Cartao nao\r     Aceito"},
        {5659, "DemonstrativoPrazos", "Demonstrativo de prazos : 0: N\xE3o; 1: Sim"},
        {8974, "CodigoVeiculo",
         "C\xF3"
         "digo do veiculo ou equipamento"},
        {8994, "PalCasasDecimais", "casas decimais"},
        {12803, "NaoEncontrouRotinaNaDll", "N\xE3o encontrou rotina na dll"},
        {18001, "CampoConfirParamAuraInvalido", "Campo Parametros Aura invalido"},
        {6146, "ParceladoAdmin", "Financ. Adm."},
        {6229, "ConfirmaValor", "Confirma valor:"},
        {6269, "CieloPPResgatePremios", "   RESGATE DE\r    PREMIOS"},
        {6175, "CodigoSegurancaInvalido", nullptr},
        // Menu options of the engine's own flows: never a blank line in a menu.
        {16, "DebitoVista", "A Vista"},
        {243, "TipoReimpressao", "Tipo de Reimpressao"},
        {8201, "ReimpressaoEspecificaRedecard", "Reimpressao Especifica Redecard"},
        {21081, "CancelamentoRecargaCartaoGift", "Cancelamento Recarga Gift"},
    };
    for (const auto& caso : casos) {
        // Numbers 6145 to 6271 are looked up in the Visanet table and the others in the general
        // one: 6229 goes to the first, 5659 and 8201 to the second.
        const auto* l = Linha(caso.numero < 6145 || caso.numero > 6271 ? TabelaMensagens()
                                                                       : TabelaMensagensVisa(),
                              caso.numero);
        // Stops here for a missing row, since the checks below dereference the pointer.
        ASSERT_NE(l, nullptr) << caso.numero;
        EXPECT_STREQ(l->chave, caso.chave);
        if (caso.padrao) {
            EXPECT_STREQ(l->padrao, caso.padrao) << caso.numero;
        } else {
            EXPECT_EQ(l->padrao, nullptr) << caso.numero;
        }
    }
}

TEST(CatalogoMensagensTest, MissingOrEmptyMessageReadsOneBlank) {
    Catalogo cat;
    ASSERT_NE(cat.c, nullptr);
    // Message 1 has a default in the table, yet a new catalogue reads blank: creating it loads
    // nothing.
    EXPECT_STREQ(ObtemMensagem(cat.c, 1), " ");
    EXPECT_STREQ(ObtemMensagem(cat.c, 99999), " ");
    EXPECT_STREQ(ObtemMensagem(nullptr, 1), " ");
    // An empty text reads back as one blank, the same as a number never defined, so a caller
    // cannot tell the two apart.
    DefineMensagem(cat.c, 7, "");
    EXPECT_STREQ(ObtemMensagem(cat.c, 7), " ");
    EXPECT_STREQ(DefineMensagem(cat.c, 8, nullptr), " ");
    EXPECT_STREQ(ObtemMensagem(cat.c, 8), " ");
    // With no catalogue there is nowhere to store the text, but the call still hands it back, so
    // the caller can go on using the result.
    EXPECT_STREQ(DefineMensagem(nullptr, 8, "x"), "x");
}

TEST(CatalogoMensagensTest, DefineStoresACopyAndEarlierTextsStayValid) {
    Catalogo cat;
    char buffer[32] = "Primeiro texto";
    // EXPECT_EQ compares the addresses here: the call returns the caller's own pointer, not the
    // stored copy. Code that needs the lasting text must ask ObtemMensagem for it.
    EXPECT_EQ(DefineMensagem(cat.c, 306, buffer), buffer);
    // Overwriting the caller's buffer shows that the catalogue does not keep pointing at it.
    std::strcpy(buffer, "alterado");
    const char* antigo = ObtemMensagem(cat.c, 306);
    EXPECT_STREQ(antigo, "Primeiro texto");

    DefineMensagem(cat.c, 306, "Segundo texto");
    EXPECT_STREQ(ObtemMensagem(cat.c, 306), "Segundo texto");
    EXPECT_STREQ(antigo, "Primeiro texto"); // still readable after the replacement

    // Redefining a message with its own text.
    DefineMensagem(cat.c, 306, ObtemMensagem(cat.c, 306));
    // The text passed in was the catalogue's own storage, so a redefinition must not release or
    // overwrite the old text before it has used it.
    EXPECT_STREQ(ObtemMensagem(cat.c, 306), "Segundo texto");
}

TEST(CatalogoMensagensTest, RepeatedRedefinitionsDoNotGrowAndDestroyFreesAll) {
    // Counted before the catalogue exists, so the comparison at the end covers the catalogue
    // itself as well as its texts.
    int32_t antes = MemoriaBlocosVivos();
    auto* c = CriaCatalogoMensagens();
    ASSERT_NE(c, nullptr);
    DefineMensagem(c, 22, "Texto A");
    DefineMensagem(c, 22, "Texto B");
    // Both texts of message 22 have been seen by now, so whatever the catalogue keeps for them is
    // already in this count.
    int32_t depois = MemoriaBlocosVivos();
    for (int i = 0; i < 1000; ++i) {
        // Even turns set Texto B and odd ones Texto A. The first turn repeats the current text and
        // the other 999 swap between two known ones, so none of them may add a block.
        DefineMensagem(c, 22, i % 2 ? "Texto A" : "Texto B");
        DefineMensagem(c, 306, "Texto A");
    }
    // One more entry (306); no further copies.
    EXPECT_EQ(MemoriaBlocosVivos(), depois + 1);
    // Returns null, so a caller can clear its pointer in the same statement. A null catalogue is
    // accepted as well.
    EXPECT_EQ(DestroiCatalogoMensagens(c), nullptr);
    EXPECT_EQ(MemoriaBlocosVivos(), antes);
    EXPECT_EQ(DestroiCatalogoMensagens(nullptr), nullptr);
}

// Both tables loaded as at configuration: the general one first, then the Visanet one.
void CarregaAmbas(CatalogoMensagens* c, const char* geral, const char* visa) {
    CarregaArquivoTraducao(c, geral, TabelaMensagens());
    CarregaArquivoTraducao(c, visa, TabelaMensagensVisa());
}

TEST(CarregaArquivoTraducaoTest, WithoutFilesEveryMessageReadsItsDefault) {
    Catalogo cat;
    // The result counts messages translated from the file, not defaults filled in, so it is 0
    // although the whole table was loaded. A null name and an empty one both mean no file.
    EXPECT_EQ(CarregaArquivoTraducao(cat.c, nullptr, TabelaMensagens()), 0);
    EXPECT_EQ(CarregaArquivoTraducao(cat.c, "", TabelaMensagensVisa()), 0);
    const std::pair<int32_t, const char*> casos[] = {
        {1, "Sem conexao Navro"},         {5, "Aguarde, em processamento..."},
        {258, "Senhas Nao Coincidem"},    {2106, "Senha Nao Cadastrada"},
        {4630, "Passe o cartao"},         {12803, "N\xE3o encontrou rotina na dll"},
        {2094, "Confirma Tarifa"},        {8543, "Confirma pgto. de"},
        {1483, "Confirma Valor Total ?"}, {6214, "Valor Invalido"},
        {6229, "Confirma valor:"},        {8982, "    Passe o    \r   cartao CIU"},
    };
    for (const auto& [numero, texto] : casos)
        EXPECT_STREQ(ObtemMensagem(cat.c, numero), texto) << numero;
    EXPECT_STREQ(ObtemMensagem(cat.c, 22), " ");   // in no table
    EXPECT_STREQ(ObtemMensagem(cat.c, 2068), " "); // no built-in default
    EXPECT_STREQ(ObtemMensagem(cat.c, 102), " ");
}

TEST(CarregaArquivoTraducaoTest, TranslationFileReplacesNamedMessages) {
    PastaTemporaria pasta;
    std::string geral = pasta.arquivo("traducao.txt");
    // Lines count only inside the section, whose name matches in any letter case and which may be
    // opened again later. Keys ignore case, may carry an extra Msg in front, and lose the blanks
    // around them, so "   msgsemconexaonavro " names SemConexaoNavro. In a value, a backslash
    // followed by n or by r becomes a carriage return.
    EscreveArquivoTodo(geral,
                       "Aguarde=antes da secao\r\n"
                       "[tabtraducao]\r\n"
                       "\r\n"
                       "   msgsemconexaonavro =Sem link  \r\n"
                       "SemConexaoNavro=segunda vez\r\n" // a row is translated once
                       "ValorInvalido=\r\n"              // nothing after '=': ignored
                       "ValorInvalido   \r\n"            // no '=': ignored
                       "TransacaoInvalida=Linha 1\\nLinha 2\\rfim\n"
                       "Aguarde=Esp\tere\n"               // tabs are dropped
                       "MsgCpfPortador=CPF do portador\n" // key that begins with Msg
                       "ChaveDesconhecida=x\n"
                       "[TabTraducao]\n"
                       "Moeda=Bs\n"
                       "[Outra]\n"
                       "FormaPagamento=fora da secao\n");
    std::string visa = pasta.arquivo("visa.txt");
    EscreveArquivoTodo(visa, "[TabTraducao]\nValorInvalido=Monto invalido\n");

    Catalogo cat;
    // The five are 1, 3, 5, 107 and 1464. The repeated key, the two ValorInvalido lines, the
    // unknown key and the lines outside the section do not count.
    EXPECT_EQ(CarregaArquivoTraducao(cat.c, geral.c_str(), TabelaMensagens()), 5);
    EXPECT_EQ(CarregaArquivoTraducao(cat.c, visa.c_str(), TabelaMensagensVisa()), 1);
    EXPECT_STREQ(ObtemMensagem(cat.c, 1), "Sem link");
    // Neither ValorInvalido line carried a text, so the row stayed unset and took its default.
    EXPECT_STREQ(ObtemMensagem(cat.c, 2), "Valor invalido");
    EXPECT_STREQ(ObtemMensagem(cat.c, 3), "Linha 1\rLinha 2\rfim");
    EXPECT_STREQ(ObtemMensagem(cat.c, 4), "Selecione a forma de pagamento");
    EXPECT_STREQ(ObtemMensagem(cat.c, 5), "Espere");
    EXPECT_STREQ(ObtemMensagem(cat.c, 107), "Bs");
    EXPECT_STREQ(ObtemMensagem(cat.c, 1464), "CPF do portador");
    // The second file names a key of its own table only.
    EXPECT_STREQ(ObtemMensagem(cat.c, 6214), "Monto invalido");
    EXPECT_STREQ(ObtemMensagem(cat.c, 258), "Senhas Nao Coincidem");
}

TEST(CarregaArquivoTraducaoTest, MessagesAlreadySetKeepTheirText) {
    PastaTemporaria pasta;
    std::string arquivo = pasta.arquivo("t.txt");
    EscreveArquivoTodo(arquivo, "[TabTraducao]\nSemConexaoNavro=Traduzida\n");
    Catalogo cat;
    // Set before the load, so neither the file nor the default "Aguarde, em processamento..." may
    // replace it.
    DefineMensagem(cat.c, 5, "Definida antes");
    CarregaAmbas(cat.c, arquivo.c_str(), pasta.arquivo("nao-existe.txt").c_str());
    EXPECT_STREQ(ObtemMensagem(cat.c, 5), "Definida antes");
    // A later load of the same table without a file does not bring the default back.
    CarregaArquivoTraducao(cat.c, nullptr, TabelaMensagens());
    EXPECT_STREQ(ObtemMensagem(cat.c, 1), "Traduzida");
    EXPECT_STREQ(ObtemMensagem(cat.c, 2), "Valor invalido");
    // -1 means there is no catalogue to load into, as distinct from 0, where the load ran and
    // translated nothing.
    EXPECT_EQ(CarregaArquivoTraducao(nullptr, arquivo.c_str(), TabelaMensagens()), -1);
}

TEST(CarregaTabelaMensagensTest, FileNamesComeFromTheIniPerTerminal) {
    PastaTemporaria pasta;
    std::string ini = pasta.arquivo("CliNavro.ini");
    // The file names are relative to the folder passed to the load. A terminal's own entry has a
    // hyphen and the terminal code after the key.
    EscreveArquivoTodo(ini, "[TabTraducao]\r\n"
                            "NomeArqTraducao-T0000001=terminal.txt\r\n"
                            "NomeArqTraducao=geral.txt\r\n"
                            "NomeArqTraducaoVisa=visa.txt\r\n");
    EscreveArquivoTodo(pasta.arquivo("terminal.txt"), "[TabTraducao]\nAguarde=Espere (terminal)\n");
    EscreveArquivoTodo(pasta.arquivo("geral.txt"), "[TabTraducao]\nAguarde=Espere (geral)\n");
    EscreveArquivoTodo(pasta.arquivo("visa.txt"), "[TabTraducao]\nCartao=Tarjeta\n");

    Catalogo porTerminal;
    // Only the terminal's general file is used, and it translates one message. The plain
    // NomeArqTraducaoVisa entry does not stand in for the terminal's missing one.
    EXPECT_EQ(
        CarregaTabelaMensagens(porTerminal.c, pasta.caminho().c_str(), ini.c_str(), "T0000001"), 1);
    EXPECT_STREQ(ObtemMensagem(porTerminal.c, 5), "Espere (terminal)");
    EXPECT_STREQ(ObtemMensagem(porTerminal.c, 6230), "CARTAO"); // no Visanet file for it

    Catalogo semTerminal;
    // An empty terminal selects the plain entries: one message from geral.txt and one from
    // visa.txt make 2.
    EXPECT_EQ(CarregaTabelaMensagens(semTerminal.c, pasta.caminho().c_str(), ini.c_str(), ""), 2);
    EXPECT_STREQ(ObtemMensagem(semTerminal.c, 5), "Espere (geral)");
    EXPECT_STREQ(ObtemMensagem(semTerminal.c, 6230), "Tarjeta");
    EXPECT_STREQ(ObtemMensagem(semTerminal.c, 36), "Cartao"); // same key, other table

    Catalogo semIni;
    // A missing ini is not an error. Both tables still load with their defaults, and the count is
    // 0.
    EXPECT_EQ(CarregaTabelaMensagens(semIni.c, pasta.caminho().c_str(),
                                     pasta.arquivo("falta.ini").c_str(), nullptr),
              0);
    EXPECT_STREQ(ObtemMensagem(semIni.c, 5), "Aguarde, em processamento...");
    EXPECT_EQ(CarregaTabelaMensagens(nullptr, "", ini.c_str(), ""), -1);
}

} // namespace
