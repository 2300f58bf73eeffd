/*
 * Checks how an operator's access password is stored and compared in the terminal's key file. The
 * tests write entries either through GravaSenhaAcesso or straight into the ini file, then watch
 * both the result of ComparaSenhaAcesso and the file's text. Comparison gives 0 for a match, 1 for
 * a mismatch and -1 when the key store is not open, so the store directories must be defined
 * first.
 */
#include "security/SenhaAcesso.h"

#include "foundation/FuncoesString.h"
#include "foundation/biblsalvadados.h"
#include "foundation/inifile.h"

#include "support/PastaTemporaria.h"

#include "PlatAleatorio.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// Opens the store in a temporary folder and keeps the path of the file where the entries land. The
// store is reset in TearDown, while the folder object still exists.
class SenhaAcesso : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(DefineDiretoriosChaves(pasta.caminho().c_str(), "LOJA", "TERM"), 0);
        char buffer[1024];
        ASSERT_EQ(MontaCaminhoChave(buffer, sizeof buffer, "1H", kParTerminal), 0);
        caminho = buffer;
    }
    void TearDown() override { ReiniciaArmazemChaves(); }
    std::string Nome(const char* operador) {
        char nome[300];
        EXPECT_EQ(MontaNomeSenhaAcesso(nome, sizeof nome, operador), 0);
        return nome;
    }
    PastaTemporaria pasta;
    std::string caminho;
};

TEST_F(SenhaAcesso, EntryNameIsTheScrambledOperatorInHex) {
    uint8_t bytes[4] = {'O', 'P', '0', '1'};
    EmbaralhaBytes(bytes, 4);
    char hex[9] = {};
    BytesParaHex(hex, bytes, 4);
    EXPECT_EQ(Nome("OP01"), hex);
    // One byte short: four name bytes need eight hex digits and a terminator.
    char pequeno[8];
    EXPECT_EQ(MontaNomeSenhaAcesso(pequeno, sizeof pequeno, "OP01"), -1);
}

TEST_F(SenhaAcesso, PasswordIsStoredAsASaltedVerifier) {
    // With no entry for the operator, only the sentinel matches; after a password is stored it no
    // longer does.
    EXPECT_EQ(ComparaSenhaAcesso("OP01", kSenhaAcessoAusente), 0);
    EXPECT_EQ(ComparaSenhaAcesso("OP01", "123456"), 1);
    ASSERT_EQ(GravaSenhaAcesso("OP01", "123456"), 0);
    const std::string arquivo = LeArquivoTodo(caminho);
    EXPECT_EQ(arquivo.find("123456"), std::string::npos);
    char valor[256];
    IniLeTextoSigiloso("Chaves", Nome("OP01").c_str(), "", valor, sizeof valor, caminho.c_str());
    EXPECT_EQ(std::string(valor).substr(0, 5), "S256:");
    // Prefix, a 32-character part, a separator and a 64-character part, 102 characters in all.
    // Index 10, damaged below, lies in the first part and index 40 in the second.
    EXPECT_EQ(std::string(valor).size(), 5u + 32u + 1u + 64u);
    EXPECT_EQ(ComparaSenhaAcesso("OP01", "123456"), 0);
    EXPECT_EQ(ComparaSenhaAcesso("OP01", "123457"), 1);
    EXPECT_EQ(ComparaSenhaAcesso("OP01", kSenhaAcessoAusente), 1);
    EXPECT_EQ(ComparaSenhaAcesso("OP02", kSenhaAcessoAusente), 0);
    // The same password twice gets two salts.
    ASSERT_EQ(GravaSenhaAcesso("OP02", "123456"), 0);
    char outro[256];
    IniLeTextoSigiloso("Chaves", Nome("OP02").c_str(), "", outro, sizeof outro, caminho.c_str());
    EXPECT_NE(std::string(valor), std::string(outro));
    // A damaged verifier never matches.
    valor[10] = valor[10] == 'A' ? 'B' : 'A';
    // IniGravaTexto returns 1 on success, unlike the password functions, which return 0.
    ASSERT_EQ(IniGravaTexto("Chaves", Nome("OP01").c_str(), valor, caminho.c_str()), 1);
    EXPECT_EQ(ComparaSenhaAcesso("OP01", "123456"), 1);
    valor[40] = 'Z';
    ASSERT_EQ(IniGravaTexto("Chaves", Nome("OP01").c_str(), valor, caminho.c_str()), 1);
    EXPECT_EQ(ComparaSenhaAcesso("OP01", "123456"), 1);
}

// The sentinel is not turned into a verifier, so the entry can still be read as "no password".
TEST_F(SenhaAcesso, SentinelIsStoredAsItStands) {
    ASSERT_EQ(GravaSenhaAcesso("OP01", kSenhaAcessoAusente), 0);
    char valor[256];
    IniLeTextoSigiloso("Chaves", Nome("OP01").c_str(), "", valor, sizeof valor, caminho.c_str());
    EXPECT_STREQ(valor, kSenhaAcessoAusente);
    EXPECT_EQ(ComparaSenhaAcesso("OP01", kSenhaAcessoAusente), 0);
}

TEST_F(SenhaAcesso, AClearPasswordOfAnOlderInstallationMigratesAfterOneMatch) {
    // Not hexadecimal: the verifier written in its place can never contain it by chance.
    std::filesystem::create_directories(std::filesystem::path(caminho).parent_path());
    ASSERT_EQ(IniGravaTexto("Chaves", Nome("OP01").c_str(), "s3nh4", caminho.c_str()), 1);
    // A wrong password must leave the clear entry alone; only the match further down may replace
    // it.
    EXPECT_EQ(ComparaSenhaAcesso("OP01", "1234"), 1);
    EXPECT_NE(LeArquivoTodo(caminho).find("s3nh4"), std::string::npos);
    EXPECT_EQ(ComparaSenhaAcesso("OP01", "s3nh4"), 0);
    EXPECT_EQ(LeArquivoTodo(caminho).find("s3nh4"), std::string::npos);
    // Now compared with the verifier, so the migrated entry has to accept and refuse as the clear
    // one did.
    EXPECT_EQ(ComparaSenhaAcesso("OP01", "s3nh4"), 0);
    EXPECT_EQ(ComparaSenhaAcesso("OP01", "1234"), 1);
}

TEST_F(SenhaAcesso, ALongLegacyEntryIsRefusedNeverComparedInPart) {
    std::filesystem::create_directories(std::filesystem::path(caminho).parent_path());
    // Longer than a 256-byte buffer can hold; such a read would keep 255 characters and the
    // terminator.
    const std::string longa(300, '7');
    ASSERT_EQ(IniGravaTexto("Chaves", Nome("OP01").c_str(), longa.c_str(), caminho.c_str()), 1);
    // The prefix that a 256-byte read would keep, and the whole text: both refused, and
    // nothing is migrated.
    EXPECT_EQ(ComparaSenhaAcesso("OP01", longa.substr(0, 255).c_str()), 1);
    EXPECT_EQ(ComparaSenhaAcesso("OP01", longa.c_str()), 1);
    EXPECT_NE(LeArquivoTodo(caminho).find(longa), std::string::npos);
    // A text that differs only past its first characters, or in length, never matches.
    const std::string media(255, '5');
    ASSERT_EQ(IniGravaTexto("Chaves", Nome("OP02").c_str(), media.c_str(), caminho.c_str()), 1);
    // The mismatches come before the match, because a match replaces the clear entry and the later
    // comparisons would no longer test it.
    EXPECT_EQ(ComparaSenhaAcesso("OP02", media.substr(0, 254).c_str()), 1);
    EXPECT_EQ(ComparaSenhaAcesso("OP02", (media + "5").c_str()), 1);
    EXPECT_EQ(ComparaSenhaAcesso("OP02", (media.substr(0, 254) + "8").c_str()), 1);
    EXPECT_EQ(ComparaSenhaAcesso("OP02", media.c_str()), 0);
    EXPECT_EQ(LeArquivoTodo(caminho).find(media), std::string::npos);
}

TEST_F(SenhaAcesso, NothingIsStoredWhileTheRandomSourceFails) {
    plat::AleatorioDefineTeste([](void*, int32_t) -> int32_t { return -1; });
    // An EXPECT, so that a failure still reaches the line that removes the failing source; left
    // installed, it would affect later tests.
    EXPECT_EQ(GravaSenhaAcesso("OP01", "123456"), -1);
    plat::AleatorioDefineTeste(nullptr);
    // The failure comes before any write: not even the file is created, and the operator still
    // counts as having no password.
    EXPECT_FALSE(std::filesystem::exists(caminho));
    EXPECT_EQ(ComparaSenhaAcesso("OP01", kSenhaAcessoAusente), 0);
}

// Stands outside the fixture, whose SetUp would open the store.
TEST(SenhaAcessoFechado, ClosedStoreFails) {
    ReiniciaArmazemChaves();
    EXPECT_EQ(GravaSenhaAcesso("OP", "1"), -1);
    EXPECT_EQ(ComparaSenhaAcesso("OP", "1"), -1);
}

} // namespace
