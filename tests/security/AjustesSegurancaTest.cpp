/*
 * Writes a settings file into a temporary folder, loads it and compares the permutation constants
 * in force with the built-in ones. The constants outlive each load, so they are restored before
 * the baseline is read.
 */
#include "security/AjustesSeguranca.h"
#include "security/Embaralhador.h"
#include "support/PastaTemporaria.h"

#include <gtest/gtest.h>

#include <string>

TEST(AjustesSeguranca, ValorDoArquivoSubstituiOEmbutido) {
    PastaTemporaria pasta;
    const std::string ini = pasta.arquivo("CliNavro.ini");
    RestauraConstantesPermutacao();
    const ConstantesPermutacao embutidas = ConstantesPermutacaoAtuais();

    // Absent or of the wrong form: the built-in constants stay.
    for (const char* corpo : {"", "[Seguranca]\r\nConstantesPermutacao=0123456789ABCDEF0\r\n",
                              "[Seguranca]\r\nConstantesPermutacao=0123456789ABCDEZ\r\n"}) {
        SCOPED_TRACE(corpo);
        EscreveArquivoTodo(ini, corpo);
        CarregaAjustesSeguranca(ini.c_str());
        EXPECT_EQ(ConstantesPermutacaoAtuais().multiplicador, embutidas.multiplicador);
        EXPECT_EQ(ConstantesPermutacaoAtuais().soma, embutidas.soma);
    }

    EscreveArquivoTodo(ini, "[Seguranca]\r\nConstantesPermutacao=0123456789ABCDEF\r\n");
    CarregaAjustesSeguranca(ini.c_str());
    // The sixteen hex digits split in half: the first eight are the multiplier, the last eight the
    // addend.
    EXPECT_EQ(ConstantesPermutacaoAtuais().multiplicador, 0x01234567u);
    EXPECT_EQ(ConstantesPermutacaoAtuais().soma, 0x89ABCDEFu);
    // Without this, later code in the same process would permute with this file's values.
    RestauraConstantesPermutacao();
}
