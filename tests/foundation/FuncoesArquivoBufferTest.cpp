/*
 * Checks the buffered reader by writing known bytes to a temporary file, reading them back through
 * a buffer sized for the case, and comparing both the bytes and the returned counts. Block reads,
 * end detection and line reads go through the same kind of handle, opened and closed within a test
 * or table row. The order of calls matters, since a read moves the position from which the next
 * check starts.
 */
#include "foundation/FuncoesArquivoBuffer.h"
#include "foundation/FuncoesMemoria.h"
#include "support/PastaTemporaria.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Byte i is i * 31 + 7 cut to eight bits: 7, 38, 69 and so on. As 31 is odd, 256 neighbouring
// bytes all differ, so a small shift shows up in a comparison.
std::string Padrao(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + 7) & 0xFF);
    return s;
}

TEST(FuncoesArquivoBuffer, ReadsLargerThanTheBufferArriveWhole) {
    PastaTemporaria pasta;
    std::string nome = pasta.arquivo("d.bin");
    const std::string dados = Padrao(3000);
    EscreveArquivoTodo(nome, dados);

    HandleArquivoBuffer* r = ArquivoBufferAbre(1024, nome.c_str(), "rb");
    ASSERT_NE(r, nullptr);
    std::vector<char> saida(4000);
    // 2000 bytes need more than one fill of the 1024-byte buffer, yet they must arrive in a single
    // call.
    EXPECT_EQ(ArquivoBufferLe(r, saida.data(), 1, 2000), 2000);
    EXPECT_EQ(std::string(saida.data(), 2000), dados.substr(0, 2000));
    EXPECT_EQ(ArquivoBufferFim(r), 0);
    EXPECT_EQ(ArquivoBufferLe(r, saida.data(), 1, 2000), 1000);
    EXPECT_EQ(std::string(saida.data(), 1000), dados.substr(2000));
    EXPECT_EQ(ArquivoBufferFim(r), 1);
    EXPECT_EQ(ArquivoBufferLe(r, saida.data(), 1, 10), 0);
    ArquivoBufferFecha(r);

    // Items larger than the buffer, and a last item cut short by the end of the file.
    r = ArquivoBufferAbre(256, nome.c_str(), "rb");
    ASSERT_NE(r, nullptr);
    // Four items of 700 take 2800 of the 3000 bytes, each item spanning several 256-byte fills.
    EXPECT_EQ(ArquivoBufferLe(r, saida.data(), 700, 4), 4);
    EXPECT_EQ(std::string(saida.data(), 2800), dados.substr(0, 2800));
    // 200 bytes remain: one whole item of 150 and 50 of the next. The count is 1, but the partial
    // bytes are delivered too.
    EXPECT_EQ(ArquivoBufferLe(r, saida.data(), 150, 2), 1);
    EXPECT_EQ(std::string(saida.data(), 200), dados.substr(2800));
    EXPECT_EQ(ArquivoBufferFim(r), 1);
    ArquivoBufferFecha(r);
}

TEST(FuncoesArquivoBuffer, EndOnlyOnceTheBufferIsEmpty) {
    PastaTemporaria pasta;
    std::string nome = pasta.arquivo("d.bin");
    EscreveArquivoTodo(nome, "0123456789");
    HandleArquivoBuffer* r = ArquivoBufferAbre(0, nome.c_str(), "rb"); // default size
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(ArquivoBufferFim(r), 0);
    char b[16] = {};
    EXPECT_EQ(ArquivoBufferLe(r, b, 1, 1), 1); // the file is now at its end
    EXPECT_EQ(b[0], '0');
    // Nine bytes are still to be handed out, so the end is not reported yet.
    EXPECT_EQ(ArquivoBufferFim(r), 0);
    EXPECT_EQ(ArquivoBufferLe(r, b, 3, 2), 2);
    EXPECT_EQ(std::string(b, 6), "123456");
    EXPECT_EQ(ArquivoBufferFim(r), 0);
    EXPECT_EQ(ArquivoBufferLe(r, b, 1, 5), 3);
    EXPECT_EQ(ArquivoBufferFim(r), 1);
    EXPECT_EQ(ArquivoBufferLe(r, b, 0, 5), 0);
    EXPECT_EQ(ArquivoBufferFecha(r), 0);

    // A null handle counts as being at the end, so a loop that reads until the end stops.
    EXPECT_EQ(ArquivoBufferFim(nullptr), 1);
    EXPECT_EQ(ArquivoBufferLe(nullptr, b, 1, 1), 0);
    EXPECT_EQ(ArquivoBufferFecha(nullptr), 0);
    int32_t antes = MemoriaBlocosVivos();
    EXPECT_EQ(ArquivoBufferAbre(16, pasta.arquivo("falta").c_str(), "r"), nullptr);
    EXPECT_EQ(MemoriaBlocosVivos(), antes);
}

TEST(FuncoesArquivoBuffer, LineRules) {
    // The size includes the terminator: with 4, "abcdefg" comes out as "abc", "def" and "g", and
    // with 1 no character fits, so nothing is returned.
    struct Caso {
        const char* nome;
        std::string conteudo;
        int32_t tamanho;
        std::vector<std::string> linhas;
    } casos[] = {
        {"CR LF and LF ends", "abc\r\ndef\nghi", 161, {"abc", "def", "ghi"}},
        {"blank lines skipped", "\r\n\n\r\nabc\n\n\nd\r", 161, {"abc", "d"}},
        {"tabs dropped", "\ta\tb\t\n\t\t\n c ", 161, {"ab", " c "}},
        {"long line split", "abcdefg\nh", 4, {"abc", "def", "g", "h"}},
        {"lone CR ends", "a\rb", 161, {"a", "b"}},
        {"empty file", "", 161, {}},
        {"no room", "abc", 1, {}},
        {"CP1252 kept", "n\xE3o\n", 161, {"n\xE3o"}},
    };
    PastaTemporaria pasta;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        std::string nome = pasta.arquivo("l.txt");
        EscreveArquivoTodo(nome, c.conteudo);
        // A 3-byte buffer makes longer lines cross refills.
        HandleArquivoBuffer* r = ArquivoBufferAbre(3, nome.c_str(), "r");
        ASSERT_NE(r, nullptr);
        std::vector<std::string> lidas;
        char linha[161];
        while (char* p = LeLinhaArquivoBuffer(r, linha, c.tamanho)) {
            EXPECT_EQ(p, linha);
            lidas.emplace_back(p);
            // Stops the test if the reader never returns null.
            ASSERT_LT(lidas.size(), 20u);
        }
        EXPECT_EQ(lidas, c.linhas);
        EXPECT_EQ(LeLinhaArquivoBuffer(r, linha, c.tamanho), nullptr);
        ArquivoBufferFecha(r);
    }
    char linha[4];
    EXPECT_EQ(LeLinhaArquivoBuffer(nullptr, linha, 4), nullptr);
}

} // namespace
