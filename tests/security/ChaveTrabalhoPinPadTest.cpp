#include "foundation/FuncoesString.h"
#include "security/AjustesSeguranca.h"
#include "security/ChaveTrabalhoPinPad.h"
#include "support/PastaTemporaria.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string Chave(const char* operador, const uint8_t* serial) {
    char saida[17];
    EXPECT_EQ(CombinaChaveTrabalhoPinPad(operador, serial, saida, sizeof saida), 16);
    return saida;
}

TEST(ChaveTrabalhoPinPad, MixesTheConstantTheOperatorAndThePinPadSerial) {
    RestauraChaveTrabalhoPinPad();
    const uint8_t zeros[kTamanhoSerialPinPad] = {};
    uint8_t outro[kTamanhoSerialPinPad] = {};
    outro[0] = 0xFF; // outside bytes 3 to 10: no effect
    outro[1] = 0xFF;
    const std::string base = Chave("OPER", zeros);
    EXPECT_EQ(Chave("OPER", outro), base);
    outro[2] = 0x01; // the first byte that counts
    EXPECT_NE(Chave("OPER", outro), base);
    EXPECT_NE(Chave("CAIXA2", zeros), base);
    // Only the first 8 characters of the operator count.
    EXPECT_EQ(Chave("OPERADOR1", zeros), Chave("OPERADOR2", zeros));
    for (char c : base) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << base;
    char pequeno[16];
    EXPECT_EQ(CombinaChaveTrabalhoPinPad("OPER", zeros, pequeno, sizeof pequeno), -1);

    // The constant is a setting: a changed value changes the key, a malformed one is refused.
    PastaTemporaria pasta;
    const std::string ini = pasta.arquivo("CliNavro.ini");
    EscreveArquivoTodo(ini, "[Seguranca]\r\nChaveTrabalhoPinPad=XYZ\r\n");
    CarregaAjustesSeguranca(ini.c_str());
    EXPECT_EQ(Chave("OPER", zeros), base);
    EscreveArquivoTodo(ini, "[Seguranca]\r\nChaveTrabalhoPinPad=0011223344556677\r\n");
    CarregaAjustesSeguranca(ini.c_str());
    EXPECT_NE(Chave("OPER", zeros), base);
    RestauraChaveTrabalhoPinPad();
    EXPECT_EQ(Chave("OPER", zeros), base);
}

} // namespace
