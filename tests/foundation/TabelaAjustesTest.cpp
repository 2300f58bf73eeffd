/*
 * Looks up settings in a built-in table and reads their values from an INI file under the table's
 * rules. The table supplies the default, the text length and the integer range, so these tests
 * check both the entries themselves and the values that come out of a written file.
 */
#include "foundation/TabelaAjustes.h"
#include "support/PastaTemporaria.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// Names match without regard to case. In a table key, %d stands for a number and %s for text, and
// the whole key must match: "Texto3" finds "Texto%d", but "Texto" and "Texto3a" do not. The PinPad
// section matches with a terminal after the colon or with nothing there.
TEST(TabelaAjustes, ProcuraComNumerosETerminais) {
    struct Caso {
        const char* secao;
        const char* chave;
        const char* achada; // key of the entry, nullptr: none
    } casos[] = {
        {"Geral", "NumeroDeDiasNoLog", "NumeroDeDiasNoLog"},
        {"geral", "numerodediasnolog", "NumeroDeDiasNoLog"},
        {"Credito", "Texto3", "Texto%d"},
        {"Credito", "Texto", nullptr},
        {"Credito", "Texto3a", nullptr},
        {"Comunicacao", "Dll12", "Dll%d"},
        {"PinPad:TERM0001", "Modelo", "Modelo"},
        {"PinPad:", "Modelo", "Modelo"},
        {"TabTraducao", "NomeArqTraducao-T1", "NomeArqTraducao-%s"},
        {"Geral", "NaoExiste", nullptr},
        {"Redes", "HabilitaRedeTopCard", "HabilitaRedeTopCard"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.secao) + "." + c.chave);
        const Ajuste* a = ProcuraAjuste(c.secao, c.chave);
        if (!c.achada) {
            EXPECT_EQ(a, nullptr);
        } else {
            // Stops the test here, since the next line reads through the pointer.
            ASSERT_NE(a, nullptr) << c.achada;
            EXPECT_STREQ(a->chave, c.achada);
        }
    }
}

TEST(TabelaAjustes, LeComOPadraoDaTabela) {
    PastaTemporaria pasta;
    const std::string ini = pasta.arquivo("CliNavro.ini");
    EscreveArquivoTodo(ini, "[Geral]\r\nTamMaxNumCiclos=7\r\nCnpj=123456789012345678\r\n");
    EXPECT_EQ(LeAjusteInteiro(ini.c_str(), "Geral", "TamMaxNumCiclos"), 7);
    // The key is not in the file, so the 5 is the table's default. On the next line the caller
    // passes a default of its own, which is returned for the absent key.
    EXPECT_EQ(LeAjusteInteiro(ini.c_str(), "Geral", "NumeroDeDiasNoLog"), 5);
    EXPECT_EQ(LeAjusteInteiro(ini.c_str(), "CliNavro", "TracePorTerminal", 1), 1);
    char texto[64];
    // Cut to the table's length even in a larger buffer.
    EXPECT_EQ(LeAjusteTexto(ini.c_str(), "Geral", "Cnpj", texto), 14);
    EXPECT_STREQ(texto, "12345678901234");
    // The returned length leaves out the terminator: "c:\CliNavro" has 11 characters.
    EXPECT_EQ(LeAjusteTexto(ini.c_str(), "SalvaEstado", "DiretorioBase", texto), 11);
    EXPECT_STREQ(texto, "c:\\CliNavro");
#ifdef NDEBUG
    // Unknown keys and a read of the wrong type give nothing (the debug builds stop there).
    EXPECT_EQ(LeAjusteInteiro(ini.c_str(), "Geral", "NaoExiste"), 0);
    EXPECT_EQ(LeAjusteTexto(ini.c_str(), "Geral", "TamMaxNumCiclos", texto), 0);
    EXPECT_STREQ(texto, "");
#endif
}

// An entry marked sigiloso must be text and carry no default, so that no such value sits in the
// table.
TEST(TabelaAjustes, SigilososSemPadraoNoTexto) {
    for (const Ajuste& a : TabelaAjustes()) {
        if (!a.sigiloso) continue;
        SCOPED_TRACE(a.chave);
        EXPECT_EQ(a.tipo, TipoAjuste::Texto);
        EXPECT_EQ(a.padraoTexto, nullptr);
    }
}

// Every integer has a range; a value outside it is brought to the nearer limit or refused
// for the default, and the default itself always stands.
TEST(TabelaAjustes, InteirosForaDaFaixa) {
    for (const Ajuste& a : TabelaAjustes()) {
        if (a.tipo != TipoAjuste::Inteiro) continue;
        SCOPED_TRACE(a.chave);
        EXPECT_LT(a.minimo, a.maximo);
        // Where values are brought to the nearer limit, the default must lie inside the range.
        // Other entries may use a default outside it, as PortaNavro does with -1.
        if (a.foraDaFaixa == ForaDaFaixa::Limita && !a.padraoTexto) {
            EXPECT_GE(a.padrao, a.minimo);
            EXPECT_LE(a.padrao, a.maximo);
        }
    }
    PastaTemporaria pasta;
    const std::string ini = pasta.arquivo("CliNavro.ini");
    EscreveArquivoTodo(ini, "[Navro]\r\nTempoAdicionalEspera=-40\r\nTempoEsperaConfirmacao="
                            "2147483647\r\nPortaNavro=105543\r\n[Debito]\r\nRede2=-3\r\n"
                            "[CliNavro]\r\nTracePorHora=2\r\n");
    struct Caso {
        const char* secao;
        const char* chave;
        int32_t esperado;
    } casos[] = {
        {"Navro", "TempoAdicionalEspera", 0}, {"Navro", "TempoEsperaConfirmacao", 3600},
        {"Navro", "PortaNavro", -1},          {"Debito", "Rede2", 0},
        {"CliNavro", "TracePorHora", 0},      {"Navro", "TempoEsperaDesfazimento", 6},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.chave);
        EXPECT_EQ(LeAjusteInteiro(ini.c_str(), c.secao, c.chave), c.esperado);
    }
}
