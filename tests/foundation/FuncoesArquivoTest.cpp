/*
 * Checks file access by working on real files in a temporary folder, then looking at the folder
 * and contents with separate helpers, so a wrong return value and a wrong effect on disk both
 * show. Tables drive the open modes and the writes cut short; other tests walk a file through
 * steps that rely on the position or content left by earlier ones. Write failures are injected
 * through a setting that is not tied to a handle, and a count of live blocks shows whether memory
 * was given back.
 */
#include "foundation/FuncoesArquivo.h"
#include "foundation/FuncoesMemoria.h"
#include "support/PastaTemporaria.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace {

// Clears the injected failures when the scope ends, also when a failed ASSERT returns early, so
// later tests do not run with them still set.
struct SemFalhas {
    ~SemFalhas() { ArquivoDefineFalhasTeste(nullptr); }
};

// Opens with the mode, reads one byte, writes "Z", and reports what happened.
TEST(FuncoesArquivo, ModesOpenReadWriteAndPosition) {
    // The read comes before the write on the same handle, so "r+" leaves "aZc": the read moves
    // past "a" and "Z" replaces "b". Append modes read nothing because they start at the end, and
    // "w" modes because the file was emptied. A direction the mode does not allow gives 0 items
    // rather than a failed open.
    struct Caso {
        const char* modo;
        bool existe; // the file holds "abc" before
        bool abre;
        int32_t lidos; // items of the 1-byte read
        int32_t escritos;
        const char* depois; // content afterwards; nullptr: no file
    } casos[] = {
        {"r", true, true, 1, 0, "abc"},
        {"r", false, false, 0, 0, nullptr},
        {"r+", true, true, 1, 1, "aZc"},
        {"r+", false, false, 0, 0, nullptr},
        {"w", true, true, 0, 1, "Z"},
        {"w", false, true, 0, 1, "Z"},
        {"w+", true, true, 0, 1, "Z"},
        {"a", true, true, 0, 1, "abcZ"},
        {"a", false, true, 0, 1, "Z"},
        {"a+", true, true, 0, 1, "abcZ"},
        {"rb", true, true, 1, 0, "abc"},
        {"r+b", true, true, 1, 1, "aZc"},
        {"wb+", true, true, 0, 1, "Z"},
        {"bta+", true, true, 0, 1, "abcZ"},
        {"x", true, false, 0, 0, "abc"},
        {"", true, false, 0, 0, "abc"},
        {"rw", true, false, 0, 0, "abc"},
        {"ww", false, false, 0, 0, nullptr},
        {"+r", true, false, 0, 0, "abc"},
        // Only 7 characters count: the eighth, a "+", is not seen.
        {"rbbbbbb+", true, true, 1, 0, "abc"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string("mode ") + c.modo + (c.existe ? " existing" : " missing"));
        PastaTemporaria pasta;
        std::string nome = pasta.arquivo("f.dat");
        // Both values of the third argument must give the same results, so the file is built anew
        // for each pass.
        for (int32_t cached : {1, 0}) {
            std::filesystem::remove(nome);
            if (c.existe) EscreveArquivoTodo(nome, "abc");
            HandleArquivo* f = ArquivoAbreEx(nome.c_str(), c.modo, cached);
            ASSERT_EQ(f != nullptr, c.abre);
            if (f) {
                char b = 0;
                EXPECT_EQ(ArquivoLe(f, &b, 1, 1), c.lidos);
                if (c.lidos) {
                    EXPECT_EQ(b, 'a');
                }
                EXPECT_EQ(ArquivoEscreve(f, "Z", 1, 1), c.escritos);
                EXPECT_EQ(ArquivoFecha(f), 0);
            }
            // Checked for refused modes as well: "rw" must leave "abc" untouched and "ww" must not
            // create a file.
            if (c.depois) {
                EXPECT_EQ(LeArquivoTodo(nome), c.depois);
            } else {
                EXPECT_FALSE(ExisteArquivo(nome));
            }
        }
    }
}

TEST(FuncoesArquivo, TextModeConvertsLineEnds) {
    PastaTemporaria pasta;
    std::string nome = pasta.arquivo("t.txt");

    HandleArquivo* f = ArquivoAbre(nome.c_str(), "wt");
    ASSERT_NE(f, nullptr);
    // Returns the caller's 3 bytes although 4 reach the file, because the LF is written as CR LF.
    EXPECT_EQ(ArquivoEscreve(f, "a\nb", 1, 3), 3);
    // The data end at their NUL; items count the caller's bytes.
    EXPECT_EQ(ArquivoEscreve(f, "\ncd\0ef", 1, 6), 3);
    // Two items of two bytes, "x\n" and "y\n", grow to six bytes on disk but still count as 2.
    EXPECT_EQ(ArquivoEscreve(f, "x\ny\n", 2, 2), 2);
    EXPECT_EQ(ArquivoEscreve(f, "", 1, 1), 0);
    ArquivoFecha(f);
    EXPECT_EQ(LeArquivoTodo(nome), "a\r\nb\r\ncdx\r\ny\r\n");

    // Binary mode passes bytes as they are.
    f = ArquivoAbre(nome.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ArquivoEscreve(f, "\n\0\r", 1, 3), 3);
    ArquivoFecha(f);
    // The explicit length is needed because of the embedded NUL: 14 bytes of converted text plus
    // the 3 binary ones.
    EXPECT_EQ(LeArquivoTodo(nome), std::string("a\r\nb\r\ncdx\r\ny\r\n\n\0\r", 17));

    // Reading in text mode drops every CR and keeps reading to fill the request.
    EscreveArquivoTodo(nome, "x\r\ny\r\r\r\nz\r");
    f = ArquivoAbre(nome.c_str(), "rt");
    ASSERT_NE(f, nullptr);
    char b[8] = {};
    // Getting four characters consumes eight bytes of the file, as four CRs are dropped on the
    // way.
    EXPECT_EQ(ArquivoLe(f, b, 1, 4), 4);
    EXPECT_EQ(std::string(b, 4), "x\ny\n");
    EXPECT_EQ(ArquivoFim(f), 0);
    std::memset(b, 0, sizeof b);
    // Only "z" and a CR are left. The CR is dropped, so one item is returned and the end is
    // reached.
    EXPECT_EQ(ArquivoLe(f, b, 1, 8), 1);
    EXPECT_EQ(b[0], 'z');
    EXPECT_EQ(ArquivoFim(f), 1);
    ArquivoFecha(f);

    f = ArquivoAbre(nome.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ArquivoLe(f, b, 1, 3), 3);
    EXPECT_EQ(std::string(b, 3), "x\r\n");
    ArquivoFecha(f);
}

TEST(FuncoesArquivo, TextWriteCutShortCountsOnlyWholeCallerBytes) {
    PastaTemporaria pasta;
    std::string nome = pasta.arquivo("t.txt");
    SemFalhas limpa;
    // "a\nbc" becomes the five bytes a, CR, LF, b, c. A limit of 2 cuts between CR and LF, so the
    // LF does not count and the result is 1; a limit of 3 completes the pair and gives 2.
    struct Caso {
        int64_t bytes;
        int32_t itens;
        const char* gravado;
    } casos[] = {{0, 0, ""}, {1, 1, "a"}, {2, 1, "a\r"}, {3, 2, "a\r\n"}, {4, 3, "a\r\nb"}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.bytes);
        HandleArquivo* f = ArquivoAbre(nome.c_str(), "wt");
        ASSERT_NE(f, nullptr);
        FalhasArquivoTeste falhas{c.bytes, nullptr, nullptr};
        // Set after the open and cleared before the close, so the limit applies to this write
        // alone.
        ArquivoDefineFalhasTeste(&falhas);
        EXPECT_EQ(ArquivoEscreve(f, "a\nbc", 1, 4), c.itens);
        ArquivoDefineFalhasTeste(nullptr);
        ArquivoFecha(f);
        EXPECT_EQ(LeArquivoTodo(nome), c.gravado);
    }
}

TEST(FuncoesArquivo, ItemsEndOfFileSeekAndSize) {
    PastaTemporaria pasta;
    std::string nome = pasta.arquivo("d.bin");
    EscreveArquivoTodo(nome, "0123456789");
    HandleArquivo* f = ArquivoAbre(nome.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ArquivoTamanho(f), 10u);
    char b[16] = {};
    // The two bytes of the unfinished third item are still stored in b, as the comparison of all
    // ten shows.
    EXPECT_EQ(ArquivoLe(f, b, 4, 3), 2); // ten bytes are two whole items
    EXPECT_EQ(ArquivoFim(f), 1);
    EXPECT_EQ(std::string(b, 10), "0123456789");

    // Origin 2 counts from the end: -3 in a file of 10 gives position 7. The seek also clears the
    // end state left by the short read.
    EXPECT_EQ(ArquivoPosiciona(f, -3, 2), 0);
    EXPECT_EQ(ArquivoFim(f), 0);
    EXPECT_EQ(ArquivoLe(f, b, 1, 2), 2);
    EXPECT_EQ(std::string(b, 2), "78");
    // Origin 1 counts from the current position, 9 after the last read, so this goes back to "8".
    EXPECT_EQ(ArquivoPosiciona(f, -1, 1), 0);
    EXPECT_EQ(ArquivoLe(f, b, 1, 1), 1);
    EXPECT_EQ(b[0], '8');
    EXPECT_EQ(ArquivoPosiciona(f, 2, 0), 0);
    EXPECT_EQ(ArquivoLe(f, b, 1, 1), 1);
    EXPECT_EQ(b[0], '2');
    // An origin other than 0, 1 or 2 is refused, as is a target before the start of the file.
    EXPECT_EQ(ArquivoPosiciona(f, 0, 3), -1);
    EXPECT_EQ(ArquivoPosiciona(f, -20, 0), -1);
    // A zero item size, a zero count or a null buffer yields 0 items on an open handle.
    EXPECT_EQ(ArquivoLe(f, b, 0, 5), 0);
    EXPECT_EQ(ArquivoLe(f, b, 5, 0), 0);
    EXPECT_EQ(ArquivoLe(f, nullptr, 1, 1), 0);
    EXPECT_EQ(ArquivoDescarrega(f), 0);
    ArquivoFecha(f);

    // NULL handles are accepted everywhere.
    EXPECT_EQ(ArquivoFecha(nullptr), 0);
    EXPECT_EQ(ArquivoLe(nullptr, b, 1, 1), 0);
    EXPECT_EQ(ArquivoEscreve(nullptr, b, 1, 1), 0);
    // A null handle is not at the end here, unlike in the buffered reader, so a loop that waits
    // only for the end would not stop.
    EXPECT_EQ(ArquivoFim(nullptr), 0);
    EXPECT_EQ(ArquivoPosiciona(nullptr, 0, 0), -1);
    EXPECT_EQ(ArquivoTamanho(nullptr), 0u);
    EXPECT_EQ(ArquivoDescarrega(nullptr), -1);
    EXPECT_EQ(ArquivoAbre(nullptr, "r"), nullptr);
    EXPECT_EQ(ArquivoAbre(nome.c_str(), nullptr), nullptr);
    // A folder is not a file.
    EXPECT_EQ(ArquivoAbre(pasta.caminho().c_str(), "r"), nullptr);
}

TEST(FuncoesArquivo, AppendWritesGoToTheEndWhoeverWroteLast) {
    PastaTemporaria pasta;
    const std::string nome = pasta.arquivo("acrescimo.bin");
    EscreveArquivoTodo(nome, "abc");
    // Mode a: a write after a seek still lands at the end.
    HandleArquivo* f = ArquivoAbre(nome.c_str(), "a+b");
    ASSERT_NE(f, nullptr);
    // The seek itself succeeds, but it does not decide where the append lands.
    EXPECT_EQ(ArquivoPosiciona(f, 0, 0), 0);
    EXPECT_EQ(ArquivoEscreve(f, "Z", 1, 1), 1);
    ArquivoFecha(f);
    EXPECT_EQ(LeArquivoTodo(nome), "abcZ");

    // Two writers holding the file open at once, as terminals sharing a trace file: each
    // write lands whole after the other's, none overwrites.
    HandleArquivo* um = ArquivoAbreAcrescimoCompartilhado(nome.c_str(), 1);
    HandleArquivo* outro = ArquivoAbreAcrescimoCompartilhado(nome.c_str(), 0);
    ASSERT_NE(um, nullptr);
    ASSERT_NE(outro, nullptr);
    EXPECT_EQ(ArquivoEscreve(um, "1111", 1, 4), 4);
    EXPECT_EQ(ArquivoEscreve(outro, "2222", 1, 4), 4);
    // The first writer's own data ended at offset 8, where "2222" now sits. Writing from a
    // remembered position would overwrite it; the write must go to the current end, offset 12.
    EXPECT_EQ(ArquivoEscreve(um, "33", 1, 2), 2);
    EXPECT_EQ(ArquivoDescarrega(outro), 0);
    ArquivoFecha(um);
    ArquivoFecha(outro);
    EXPECT_EQ(LeArquivoTodo(nome), "abcZ1111222233");
    // Created when missing.
    HandleArquivo* novo = ArquivoAbreAcrescimoCompartilhado(pasta.arquivo("novo").c_str(), 1);
    ASSERT_NE(novo, nullptr);
    EXPECT_EQ(ArquivoEscreve(novo, "n", 1, 1), 1);
    ArquivoFecha(novo);
    EXPECT_EQ(LeArquivoTodo(pasta.arquivo("novo")), "n");
    // The file is created when missing, but its parent folder is not.
    EXPECT_EQ(ArquivoAbreAcrescimoCompartilhado(pasta.arquivo("falta/x").c_str(), 1), nullptr);
}

TEST(FuncoesArquivo, OpenFailuresLeaveNoBlockBehind) {
    PastaTemporaria pasta;
    // Baseline for both parts: failed opens must return to it, and so must a text handle that was
    // written to and closed.
    int32_t antes = MemoriaBlocosVivos();
    EXPECT_EQ(ArquivoAbre(pasta.arquivo("falta").c_str(), "r"), nullptr);
    EXPECT_EQ(ArquivoAbre(pasta.arquivo("x").c_str(), "x"), nullptr);
    EXPECT_EQ(MemoriaBlocosVivos(), antes);
    HandleArquivo* f = ArquivoAbre(pasta.arquivo("t").c_str(), "wt");
    EXPECT_EQ(ArquivoEscreve(f, "a\nb\n", 1, 4), 4);
    ArquivoFecha(f);
    EXPECT_EQ(MemoriaBlocosVivos(), antes);
}

TEST(FuncoesArquivo, DeleteMoveAndCopy) {
    PastaTemporaria pasta;
    std::string a = pasta.arquivo("a"), b = pasta.arquivo("b"), c = pasta.arquivo("c");
    EXPECT_EQ(ArquivoApaga(a.c_str()), 0); // missing is fine
    EscreveArquivoTodo(a, "um");
    EXPECT_EQ(ArquivoApaga(a.c_str()), 0);
    EXPECT_FALSE(ExisteArquivo(a));
    // A folder is refused with the same code as a null path, while a missing file counts as
    // deleted.
    EXPECT_EQ(ArquivoApaga(pasta.caminho().c_str()), -30);
    EXPECT_EQ(ArquivoApaga(nullptr), -30);

    EscreveArquivoTodo(a, "um");
    EXPECT_EQ(ArquivoMove(a.c_str(), b.c_str()), 0);
    EXPECT_FALSE(ExisteArquivo(a));
    EXPECT_EQ(LeArquivoTodo(b), "um");
    EXPECT_EQ(ArquivoMove(a.c_str(), c.c_str()), -1);

    // The old target is longer than the source, so a copy that failed to shorten it would leave
    // "umlho e mais longo".
    EscreveArquivoTodo(c, "velho e mais longo");
    EXPECT_EQ(ArquivoCopia(b.c_str(), c.c_str()), 0);
    EXPECT_EQ(LeArquivoTodo(c), "um");
    EXPECT_EQ(LeArquivoTodo(b), "um");
    // A larger source whose bytes include NULs, so the copy cannot stop at one.
    std::string grande(100000, '\0');
    for (std::size_t i = 0; i < grande.size(); ++i) grande[i] = static_cast<char>(i * 7);
    EscreveArquivoTodo(b, grande);
    EXPECT_EQ(ArquivoCopia(b.c_str(), c.c_str()), 0);
    EXPECT_EQ(LeArquivoTodo(c), grande);
    // A missing source leaves the target as it was.
    EXPECT_EQ(ArquivoCopia(a.c_str(), c.c_str()), -1);
    EXPECT_EQ(LeArquivoTodo(c), grande);
    // Only b and c may remain: a was moved away, and neither the copies nor the failed one may
    // leave an extra file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(pasta.caminho()),
                            std::filesystem::directory_iterator{}),
              2);
}

TEST(FuncoesArquivo, CreatesFoldersAlongThePath) {
    PastaTemporaria pasta;
    std::string base = pasta.caminho();
    // Folders are made only up to the last separator, so a path to a file can be passed before the
    // file is written.
    EXPECT_EQ(ArquivoCriaDiretorios((base + "/a/b/c").c_str()), 0);
    EXPECT_TRUE(std::filesystem::is_directory(base + "/a/b"));
    EXPECT_FALSE(ExisteArquivo(base + "/a/b/c")); // the last part is a file name
    // The trailing separator makes c a folder as well. Folders that already exist and a doubled
    // separator are not errors.
    EXPECT_EQ(ArquivoCriaDiretorios((base + "/a//b/c/").c_str()), 0);
    EXPECT_TRUE(std::filesystem::is_directory(base + "/a/b/c"));
    EscreveArquivoTodo(base + "/arquivo", "x");
    // A regular file stands where a folder is needed, so the path cannot be made.
    EXPECT_EQ(ArquivoCriaDiretorios((base + "/arquivo/d/").c_str()), -1);
    EXPECT_EQ(ArquivoCriaDiretorios(nullptr), -1);
}

TEST(FuncoesArquivo, ConcatenatesPathWithinTheBuffer) {
    char caminho[8] = "ab";
    // Two characters, the added separator, four more and the terminator fill the 8 bytes exactly.
    EXPECT_EQ(ArquivoConcatenaCaminho(caminho, sizeof caminho, "cdef"), 0);
    EXPECT_STREQ(caminho, "ab/cdef");
    EXPECT_EQ(ArquivoConcatenaCaminho(caminho, sizeof caminho, ""), -1);
    // A refused call leaves the existing path as it was.
    EXPECT_STREQ(caminho, "ab/cdef");
    char cheio[4] = {'a', 'b', 'c', 'd'}; // no terminator inside the size
    EXPECT_EQ(ArquivoConcatenaCaminho(cheio, sizeof cheio, "x"), -1);
    EXPECT_EQ(ArquivoConcatenaCaminho(nullptr, 8, "x"), -1);
}

TEST(FuncoesArquivo, CurrentFolder) {
    PastaTemporaria pasta;
    char antes[4096];
    // ASSERT rather than EXPECT, because the saved folder is needed to go back at the end. The
    // current folder belongs to the whole process and would affect later tests.
    ASSERT_EQ(ArquivoObtemDiretorio(antes, sizeof antes), 0);
    ASSERT_EQ(ArquivoMudaDiretorio(pasta.caminho().c_str()), 0);
    char agora[4096];
    EXPECT_EQ(ArquivoObtemDiretorio(agora, sizeof agora), 0);
    // Both sides are resolved first, since the temporary path may run through symbolic links and
    // differ as text.
    EXPECT_EQ(std::filesystem::canonical(agora), std::filesystem::canonical(pasta.caminho()));
    std::size_t n = std::strlen(agora);
    // The size must cover the terminator: n bytes are one too few and give 1, while n + 1 is
    // enough.
    EXPECT_EQ(ArquivoObtemDiretorio(agora, static_cast<int32_t>(n)), 1);
    EXPECT_EQ(ArquivoObtemDiretorio(agora, static_cast<int32_t>(n + 1)), 0);
    EXPECT_EQ(ArquivoMudaDiretorio((pasta.caminho() + "/falta").c_str()), 1);
    EXPECT_EQ(ArquivoMudaDiretorio(antes), 0);
}

} // namespace
