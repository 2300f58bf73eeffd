// The atomic replace under injected faults: a disk that fills up at any byte, a step
// that fails, and a process that dies (in-process stop, and a real child that exits or
// is killed) at each step. The target must always hold the old content or the new one.
#include "foundation/FuncoesArquivo.h"
#include "support/PastaTemporaria.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#if !defined(_WIN32) // fork
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

const std::string kVelho = "conteudo antigo do registro\r\n";
constexpr char kNovoBytes[] = "registro novo, mais longo, com \0 zero e bytes \xFF\x80";
// The length is given explicitly because the content holds a zero byte, at which a plain C string
// would stop. The 1 taken off is the literal's own terminator.
const std::string kNovo(kNovoBytes, sizeof kNovoBytes - 1);

// In the order the replace goes through them. Renaming is what makes the new content visible, so
// only the last step, flushing the directory, finds it already in place.
constexpr PassoSubstituicao kPassos[] = {
    PassoSubstituicao::CriaTemporario,    PassoSubstituicao::Escreve,
    PassoSubstituicao::DescarregaArquivo, PassoSubstituicao::FechaTemporario,
    PassoSubstituicao::Renomeia,          PassoSubstituicao::DescarregaDiretorio,
};

// Removes the injected faults when the test's scope ends, even through an exception. The faults
// are local objects registered by address, so a registration that outlived them would point at
// dead stack memory.
struct SemFalhas {
    ~SemFalhas() { ArquivoDefineFalhasTeste(nullptr); }
};

struct Alvo {
    PassoSubstituicao passo;
    AcaoFalhaTeste acao;
};

// Called by the replace at its steps. The context must be an Alvo that lives until the faults are
// removed.
AcaoFalhaTeste NoPasso(PassoSubstituicao passo, void* contexto) {
    auto* alvo = static_cast<Alvo*>(contexto);
    return passo == alvo->passo ? alvo->acao : AcaoFalhaTeste::Segue;
}

int32_t Substitui(const std::string& nome, const std::string& conteudo) {
    return ArquivoSubstituiAtomico(nome.c_str(), conteudo.data(),
                                   static_cast<int32_t>(conteudo.size()));
}

// Tells a missing file (no value) from an empty one (an empty string), which matters when the
// target did not exist before.
std::optional<std::string> Conteudo(const std::string& nome) {
    if (!ExisteArquivo(nome)) return std::nullopt;
    return LeArquivoTodo(nome);
}

// Counts what is in the folder, so a leftover temporary file shows up as one entry too many.
std::size_t Entradas(const std::string& pasta) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(pasta), fs::directory_iterator{}));
}

TEST(SubstituicaoAtomica, ReplacesCreatesAndKeepsPermissions) {
    PastaTemporaria pasta;
    std::string nome = pasta.arquivo("chave.dat");
    ASSERT_EQ(Substitui(nome, kVelho), 0);
    EXPECT_EQ(LeArquivoTodo(nome), kVelho);
    // The replaced file must keep these permissions, although its content arrives through a
    // different, newly created file.
    fs::permissions(nome, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(Substitui(nome, kNovo), 0);
    EXPECT_EQ(LeArquivoTodo(nome), kNovo);
    EXPECT_EQ(fs::status(nome).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // A null pointer is accepted with length 0 and leaves an empty file; with length 1, further
    // down, it is refused with -1.
    ASSERT_EQ(ArquivoSubstituiAtomico(nome.c_str(), nullptr, 0), 0);
    EXPECT_EQ(fs::file_size(nome), 0u);
    EXPECT_EQ(Entradas(pasta.caminho()), 1u);

    // A folder that does not exist gives -30, the same result as a failure to create the temporary
    // file.
    EXPECT_EQ(Substitui(pasta.arquivo("falta/x.dat"), kNovo), -30);
    EXPECT_EQ(ArquivoSubstituiAtomico(nullptr, "a", 1), -1);
    EXPECT_EQ(ArquivoSubstituiAtomico(nome.c_str(), nullptr, 1), -1);
    EXPECT_EQ(ArquivoSubstituiAtomico(nome.c_str(), "a", -1), -1);
    // The refused calls left neither a temporary file nor a second target.
    EXPECT_EQ(Entradas(pasta.caminho()), 1u);
}

TEST(SubstituicaoAtomica, DiskFullAtAnyByteKeepsTheOldContent) {
    SemFalhas limpa;
    for (bool existia : {true, false}) {
        PastaTemporaria pasta;
        std::string nome = pasta.arquivo("chave.dat");
        if (existia) EscreveArquivoTodo(nome, kVelho);
        // The disk accepts k bytes and then is full. Every k below the content's size must fail,
        // from nothing written to all but the last byte; k equal to the size leaves just enough
        // room and must succeed.
        for (int64_t k = 0; k <= static_cast<int64_t>(kNovo.size()); ++k) {
            SCOPED_TRACE(k);
            FalhasArquivoTeste falhas{k, nullptr, nullptr};
            ArquivoDefineFalhasTeste(&falhas);
            int32_t r = Substitui(nome, kNovo);
            ArquivoDefineFalhasTeste(nullptr);
            if (k < static_cast<int64_t>(kNovo.size())) {
                EXPECT_EQ(r, -31);
                // With no earlier file, a failure must leave no file at all rather than an empty
                // or partial one.
                EXPECT_EQ(Conteudo(nome), existia ? std::optional(kVelho) : std::nullopt);
                EXPECT_EQ(Entradas(pasta.caminho()), existia ? 1u : 0u); // no stray file
            } else {
                EXPECT_EQ(r, 0);
                EXPECT_EQ(Conteudo(nome), kNovo);
                EscreveArquivoTodo(nome, kVelho);
            }
        }
    }
}

TEST(SubstituicaoAtomica, FailedStepReportsAndNeverMixes) {
    SemFalhas limpa;
    for (PassoSubstituicao passo : kPassos) {
        SCOPED_TRACE(static_cast<int>(passo));
        PastaTemporaria pasta;
        std::string nome = pasta.arquivo("chave.dat");
        EscreveArquivoTodo(nome, kVelho);
        Alvo alvo{passo, AcaoFalhaTeste::Falha};
        // The -1 sets no limit on the bytes written, so only the chosen step goes wrong.
        FalhasArquivoTeste falhas{-1, NoPasso, &alvo};
        ArquivoDefineFalhasTeste(&falhas);
        int32_t r = Substitui(nome, kNovo);
        ArquivoDefineFalhasTeste(nullptr);
        bool renomeado = passo == PassoSubstituicao::DescarregaDiretorio;
        // Only the creation of the temporary file has its own code. A failed directory flush also
        // returns -31 although the new content is already in place, so this result does not prove
        // that the old content is still there.
        EXPECT_EQ(r, passo == PassoSubstituicao::CriaTemporario ? -30 : -31);
        EXPECT_EQ(LeArquivoTodo(nome), renomeado ? kNovo : kVelho);
        // A step that fails, unlike one that is interrupted, cleans up its temporary file.
        EXPECT_EQ(Entradas(pasta.caminho()), 1u);
    }
}

// The process "dies" in-process: the replace stops with no clean-up. A later replace of
// the same file still works.
TEST(SubstituicaoAtomica, StopAtEachStepLeavesOldOrNew) {
    SemFalhas limpa;
    for (PassoSubstituicao passo : kPassos) {
        SCOPED_TRACE(static_cast<int>(passo));
        PastaTemporaria pasta;
        std::string nome = pasta.arquivo("chave.dat");
        EscreveArquivoTodo(nome, kVelho);
        Alvo alvo{passo, AcaoFalhaTeste::Interrompe};
        FalhasArquivoTeste falhas{-1, NoPasso, &alvo};
        ArquivoDefineFalhasTeste(&falhas);
        // An interruption returns -31 at each step, including the creation that gives -30 when it
        // merely fails. Entries are not counted here, since a temporary file may be left behind.
        EXPECT_EQ(Substitui(nome, kNovo), -31);
        ArquivoDefineFalhasTeste(nullptr);
        bool renomeado = passo == PassoSubstituicao::DescarregaDiretorio;
        EXPECT_EQ(LeArquivoTodo(nome), renomeado ? kNovo : kVelho);
        // Whatever the interrupted replace left in the folder must not block the next one.
        ASSERT_EQ(Substitui(nome, "depois"), 0);
        EXPECT_EQ(LeArquivoTodo(nome), "depois");
    }
}

#if !defined(_WIN32) // fork
// A real child process replaces the file and exits, or is killed, at a chosen step.
TEST(SubstituicaoAtomica, ChildDyingAtEachStepLeavesOldOrNew) {
    // Sai ends the child with _exit and Morto with SIGKILL, which a process cannot catch, so no
    // clean-up code of its own can run.
    enum class Morte { Sai, Morto };
    for (bool existia : {true, false}) {
        for (PassoSubstituicao passo : kPassos) {
            for (Morte morte : {Morte::Sai, Morte::Morto}) {
                SCOPED_TRACE(std::to_string(static_cast<int>(passo)) +
                             (morte == Morte::Sai ? " exit" : " kill") +
                             (existia ? " existing" : " new"));
                PastaTemporaria pasta;
                std::string nome = pasta.arquivo("chave.dat");
                if (existia) EscreveArquivoTodo(nome, kVelho);
                pid_t filho = fork();
                ASSERT_GE(filho, 0);
                if (filho == 0) {
                    // The hook is a lambda without captures, so that it converts to a plain
                    // function pointer. It can still read static variables, which carry the chosen
                    // step and way of dying.
                    static PassoSubstituicao passoFilho;
                    static Morte morteFilho;
                    passoFilho = passo;
                    morteFilho = morte;
                    FalhasArquivoTeste falhas{
                        -1,
                        [](PassoSubstituicao p, void*) {
                            if (p == passoFilho) {
                                if (morteFilho == Morte::Morto) raise(SIGKILL);
                                // _exit runs no destructors or exit handlers and flushes no stdio
                                // buffers, so the child does not touch the temporary folder object
                                // or the test output it inherited from the parent.
                                _exit(3);
                            }
                            return AcaoFalhaTeste::Segue;
                        },
                        nullptr};
                    ArquivoDefineFalhasTeste(&falhas);
                    Substitui(nome, kNovo);
                    // Reached only if the chosen step never came up; the parent expects 3 or a
                    // signal, so this 0 fails the test.
                    _exit(0);
                }
                int status = 0;
                ASSERT_EQ(waitpid(filho, &status, 0), filho);
                if (morte == Morte::Morto) {
                    // Makes sure the child really died where it was told to before the file is
                    // judged.
                    ASSERT_TRUE(WIFSIGNALED(status));
                    EXPECT_EQ(WTERMSIG(status), SIGKILL);
                } else {
                    ASSERT_TRUE(WIFEXITED(status));
                    EXPECT_EQ(WEXITSTATUS(status), 3);
                }
                bool renomeado = passo == PassoSubstituicao::DescarregaDiretorio;
                // Death at the directory flush finds the new content already renamed into place.
                // At an earlier step the target is as it was before: old content, or no file.
                std::optional<std::string> esperado =
                    renomeado ? std::optional(kNovo)
                              : (existia ? std::optional(kVelho) : std::nullopt);
                EXPECT_EQ(Conteudo(nome), esperado);
                ASSERT_EQ(Substitui(nome, "depois"), 0);
                EXPECT_EQ(LeArquivoTodo(nome), "depois");
            }
        }
    }
}

#endif

} // namespace
