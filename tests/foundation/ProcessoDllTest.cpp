/*
 * Covers what the library knows about its own process: the folder it was loaded from, the
 * libraries it finds there, the shared memory block it publishes and the events it reports. Where
 * the answer depends on being a loaded module, the tests copy a probe library into a folder, open
 * it with dlopen and call its exported functions. The shared memory test forks children that
 * publish a block and are then killed, while the parent reads the block back through plain POSIX
 * calls, independently of the code that wrote it.
 */
#include "foundation/FuncoesEventos.h"
#include "foundation/ProcessoDll.h"
#include "support/PastaTemporaria.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::string kLibs = std::string(CLINAVRO_BIN_DIR) + "/tests/libs";

TEST(ProcessoDll, FolderOfTheModulePath) {
    struct Caso {
        const char* caminho;
        bool windows;
        const char* diretorio;
    } casos[] = {
        {"CliNavro.dll", true, "."},
        {"\\CliNavro.dll", true, "."},
        {"C:CliNavro.dll", true, "C:"},
        {"C:\\CliNavro.dll", true, "C:"},
        {"C:\\Loja\\Caixa 1\\CliNavro.dll", true, "C:\\Loja\\Caixa 1"},
        {"d:/pdv/CliNavro.dll", true, "d:/pdv"},
        {"libclinavro.so", false, "."},
        {"/libclinavro.so", false, "/"},
        {"/opt/pdv:1/libclinavro.so", false, "/opt/pdv:1"},
        {"/opt/a\\b/libclinavro.so", false, "/opt/a\\b"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(DiretorioDeCaminho(c.caminho, c.windows), c.diretorio) << c.caminho;
}

// Nests folders until the path has at least 300 characters. The length is spread over several
// names because a single name has a much lower limit.
std::string PastaLonga(const PastaTemporaria& base) {
    std::string p = base.caminho();
    while (p.size() < 300) p += "/pasta-com-um-nome-bem-comprido-para-o-caminho";
    fs::create_directories(p);
    return p;
}

using FnTexto = const char* (*)();
using FnCarrega = int (*)(const char*);

TEST(ProcessoDll, LoadedFromALongPathKnowsItsFolderAndIni) {
    PastaTemporaria base;
    std::string pasta = PastaLonga(base);
    // Loading a copy from this folder proves that the library works out its real location and does
    // not rely on where it was built.
    fs::copy_file(kLibs + "/libclinavro_sonda.so", pasta + "/libclinavro_sonda.so");
    void* m = dlopen((pasta + "/libclinavro_sonda.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(m, nullptr) << dlerror();
    auto dir = reinterpret_cast<FnTexto>(dlsym(m, "SondaDiretorioDll"));
    auto ini = reinterpret_cast<FnTexto>(dlsym(m, "SondaCaminhoIni"));
    ASSERT_TRUE(dir && ini);
    // Resolves symbolic links, since the temporary folder may be reached through one and the
    // library reports the real path.
    std::string real = fs::canonical(pasta).string();
    EXPECT_EQ(dir(), real);
    EXPECT_EQ(ini(), real + "/CliNavro.ini");
    // The texts came as pointers from the library, so they are compared before it is unloaded.
    dlclose(m);
}

// A file beside the library: the folder, the separator and the name, cut to the room.
TEST(ProcessoDll, APathBesideTheLibraryIsCutToItsRoom) {
    DefineCaminhosProcesso("/opt/loja/libclinavro.so");
    char caminho[64];
    EXPECT_EQ(MontaCaminhoDiretorioDll("Cheque.ini", caminho, sizeof caminho), 0);
    EXPECT_STREQ(caminho, "/opt/loja/Cheque.ini");
    char curto[8];
    // Eight bytes leave room for seven characters and the terminator, hence "/opt/lo". A path cut
    // short still returns 0, so the result does not tell the caller about it.
    std::memset(curto, 'x', sizeof curto);
    EXPECT_EQ(MontaCaminhoDiretorioDll("Cheque.ini", curto, sizeof curto), 0);
    EXPECT_STREQ(curto, "/opt/lo");
    EXPECT_EQ(MontaCaminhoDiretorioDll("Cheque.ini", curto, 1), 0);
    EXPECT_STREQ(curto, "");
    EXPECT_EQ(MontaCaminhoDiretorioDll(nullptr, caminho, sizeof caminho), -1);
    EXPECT_EQ(MontaCaminhoDiretorioDll("a", nullptr, 8), -1);
    // A size of zero has no room even for the terminator and is refused, while a size of 1 above
    // gives an empty text.
    EXPECT_EQ(MontaCaminhoDiretorioDll("a", caminho, 0), -1);
}

TEST(ProcessoDll, LibrariesAreFoundBesideUsNeverInTheCurrentFolder) {
    PastaTemporaria base, atual;
    std::string pasta = PastaLonga(base);
    fs::copy_file(kLibs + "/libclinavro_sonda.so", pasta + "/libclinavro_sonda.so");
    fs::copy_file(kLibs + "/libbibteste.so", pasta + "/libbibteste.so");
    fs::copy_file(kLibs + "/libbibteste.so", pasta + "/soplano.so");
    // These names exist only in the current folder, so finding one by a relative name would show
    // that this folder is searched.
    fs::copy_file(kLibs + "/libbibteste.so", atual.arquivo("libsoaqui.so"));
    fs::copy_file(kLibs + "/libbibteste.so", atual.arquivo("soaqui.so"));
    std::string antes = fs::current_path().string();
    fs::current_path(atual.caminho());

    void* m = dlopen((pasta + "/libclinavro_sonda.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(m, nullptr) << dlerror();
    auto carrega = reinterpret_cast<FnCarrega>(dlsym(m, "SondaCarregaBiblioteca"));
    ASSERT_NE(carrega, nullptr);
    // A Windows name is mapped to this system's form: bibteste.dll finds libbibteste.so, and
    // soplano.dll finds soplano.so, which has no lib in front.
    EXPECT_EQ(carrega("bibteste.dll"), 1);
    EXPECT_EQ(carrega("BIBTESTE.DLL"), 0); // file names keep their case on this system
    EXPECT_EQ(carrega("soplano.dll"), 1);
    EXPECT_EQ(carrega(".\\bibteste.dll"), 1);
    EXPECT_EQ(carrega("soaqui.dll"), 0);
    EXPECT_EQ(carrega("libsoaqui.so"), 0);
    EXPECT_EQ(carrega("../soaqui.dll"), 0);
    EXPECT_EQ(carrega((atual.arquivo("soaqui.so")).c_str()), 1); // absolute: as given
    EXPECT_EQ(carrega(""), 0);
    dlclose(m);
    fs::current_path(antes);
}

// The block as another program reads it.
struct Bloco {
    // Addresses of the process that published the block, kept as plain numbers because they mean
    // nothing in another process and must not be followed.
    uint64_t coleta = 0, recebe = 0;
    std::string loja, terminal;
};

// Returns false when the block does not exist, which the last check of the shared memory test
// relies on.
bool LeBloco(const std::string& nome, Bloco& b) {
    int fd = shm_open(("/" + nome).c_str(), O_RDONLY, 0);
    if (fd < 0) return false;
    void* v = mmap(nullptr, kTamanhoMemoriaCompartilhada, PROT_READ, MAP_SHARED, fd, 0);
    // The mapping stays valid after the descriptor is closed.
    close(fd);
    if (v == MAP_FAILED) return false;
    auto* p = static_cast<const unsigned char*>(v);
    // Two pointer-sized values come first, then two names of nine bytes each. With 8-byte pointers
    // they lie at offsets 0, 8, 16 and 25.
    const std::size_t w = sizeof(void*);
    b.coleta = b.recebe = 0;
    for (std::size_t i = 0; i < w; ++i) {
        // Builds the number from its lowest byte up, the order in which a little-endian machine
        // stores a pointer.
        b.coleta |= uint64_t{p[i]} << (8 * i);
        b.recebe |= uint64_t{p[w + i]} << (8 * i);
    }
    // Limited to nine bytes, so a name without a terminator cannot run on into the next field.
    b.loja.assign(reinterpret_cast<const char*>(p + 2 * w), strnlen(reinterpret_cast<const char*>(p + 2 * w), 9));
    b.terminal.assign(reinterpret_cast<const char*>(p + 2 * w + 9),
                      strnlen(reinterpret_cast<const char*>(p + 2 * w + 9), 9));
    EXPECT_EQ(p[2 * w + 8], 0);
    EXPECT_EQ(p[2 * w + 17], 0);
    munmap(v, kTamanhoMemoriaCompartilhada);
    return true;
}

// A child that publishes the block and then waits to be killed.
pid_t PublicaEmFilho(const char* loja, const void* coleta) {
    // The pipe makes the parent wait until the child has published, so the block can be read as
    // soon as this function returns.
    int tubo[2];
    if (pipe(tubo) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(tubo[0]);
        // The address is only stored as a number and never used as a pointer here. TERMINAL123 is
        // longer than its field on purpose, to show the cut to eight characters.
        int ok = CriaMemoriaCompartilhada(coleta, reinterpret_cast<const void*>(0x2222), loja,
                                          "TERMINAL123");
        char c = ok ? '1' : '0';
        (void)!write(tubo[1], &c, 1);
        // Keeps the child alive as a holder of the block until a signal ends it.
        pause();
        // Leaves without running the exit handlers copied from the parent test process.
        _exit(0);
    }
    // With the parent's write end closed, a child that dies before reporting makes the read end at
    // once. Then c stays 0 and the result is -1.
    close(tubo[1]);
    char c = 0;
    (void)!read(tubo[0], &c, 1);
    close(tubo[0]);
    return c == '1' ? pid : -1;
}

TEST(ProcessoDll, SharedBlockSeenByAnotherProcessAndRecoveredAfterKill) {
    std::string nome = "CliNavroTeste" + std::to_string(getpid());
    // Set before the fork so that the children inherit the name. The process id in it keeps
    // simultaneous runs apart.
    DefineNomeMemoriaCompartilhada(nome.c_str());

    pid_t primeiro = PublicaEmFilho("LOJA0001X", reinterpret_cast<const void*>(0x1111));
    ASSERT_GT(primeiro, 0);
    Bloco b;
    ASSERT_TRUE(LeBloco(nome, b));
    EXPECT_EQ(b.coleta, 0x1111u);
    EXPECT_EQ(b.recebe, 0x2222u);
    EXPECT_EQ(b.loja, "LOJA0001"); // cut to 8
    EXPECT_EQ(b.terminal, "TERMINAL");

    // A second process configuring while the block lives leaves it as it is.
    ASSERT_NE(CriaMemoriaCompartilhada(reinterpret_cast<const void*>(0x3333), nullptr, "OUTRA",
                                       "T2"),
              0);
    ASSERT_TRUE(LeBloco(nome, b));
    EXPECT_EQ(b.loja, "LOJA0001");
    LiberaMemoriaCompartilhada();

    // Killed without releasing: the next process publishes its own block.
    kill(primeiro, SIGKILL);
    // Waits until the child is really gone, so its hold has ended before the next one publishes.
    // SIGKILL cannot be caught, so the child had no chance to release anything.
    waitpid(primeiro, nullptr, 0);
    pid_t segundo = PublicaEmFilho("LOJA2", reinterpret_cast<const void*>(0x4444));
    ASSERT_GT(segundo, 0);
    ASSERT_TRUE(LeBloco(nome, b));
    EXPECT_EQ(b.loja, "LOJA2");
    EXPECT_EQ(b.coleta, 0x4444u);
    kill(segundo, SIGKILL);
    waitpid(segundo, nullptr, 0);

    // The last holder out removes it.
    ASSERT_NE(CriaMemoriaCompartilhada(nullptr, nullptr, "LOJA3", "T3"), 0);
    LiberaMemoriaCompartilhada();
    EXPECT_FALSE(LeBloco(nome, b));
}

struct Evento {
    int32_t tipo;
    uint32_t id;
    std::string texto;
};
// At namespace scope because the receiver lambda captures nothing.
std::vector<Evento> eventos;

TEST(ProcessoDll, EventKindsMapToTheirIdentifiers) {
    EventosDefineReceptor([](int32_t tipo, uint32_t id, const char* texto) {
        // The text is stored as a std::string, so it stays readable after the call that delivered
        // it.
        eventos.push_back({tipo, id, texto});
    });
    // Starts from a known state without a source, whatever ran before.
    CancelaFonteEventos();
    RegistraEvento(0, "antes"); // no source: dropped
    RegistraFonteEventos("ignorado");
    RegistraEvento(0, "erro acesso arq trace");
    RegistraEvento(2, "aviso");
    RegistraEvento(1, "info");
    RegistraEvento(7, "outro");
    CancelaFonteEventos();
    RegistraEvento(0, "depois");
    EventosDefineReceptor(nullptr);
    // Six events are reported, but the first and the last come without a source, which leaves
    // four. Fatal because the lines below index the vector.
    ASSERT_EQ(eventos.size(), 4u);
    EXPECT_EQ(eventos[0].id, 0xC0000000u);
    EXPECT_EQ(eventos[0].texto, "erro acesso arq trace");
    // The entries follow the order of the calls, so this is kind 2 and the next one kind 1. The
    // unknown kind 7 gets the same identifier as kind 1.
    EXPECT_EQ(eventos[1].id, 0x80000000u);
    EXPECT_EQ(eventos[2].id, 0x40000000u);
    EXPECT_EQ(eventos[3].id, 0x40000000u);
}

} // namespace
