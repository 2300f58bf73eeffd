// The configuration exports seen from a host: a private copy of libclinavro.so loaded with
// dlopen from a folder of its own, with CliNavro.ini beside it.
#include "CliNavro.h"
#include "foundation/FormatoTrace.h"
#include "support/PastaTemporaria.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Both counters are process-wide and survive from one test to the next, so a test that checks a
// count sets it to zero before it loads a library.
int32_t chamadasInicializa = 0;
int32_t chamadasFinaliza = 0;

// Answers any collection request with an empty string and 0. The buffer may be null. Its address
// also matters: one test checks that this same pointer reaches the communication library.
int32_t CLINAVRO_CALL ColetaHost(int32_t, int32_t, int16_t, int16_t, char*, char* buffer) {
    if (buffer) buffer[0] = '\0';
    return 0;
}
int32_t CLINAVRO_CALL RecebeHost(int32_t, char*) {
    return 0;
}
int32_t CLINAVRO_CALL InicializaHost() {
    ++chamadasInicializa;
    return 0;
}
int32_t CLINAVRO_CALL FinalizaHost() {
    ++chamadasFinaliza;
    return 0;
}

// Path of a stub library in the build tree. The stubs are copied from here under whatever name a
// test needs.
std::string LibTeste(const char* nome) {
    return std::string(CLINAVRO_BIN_DIR) + "/tests/libs/" + nome;
}

// One loaded copy of the library in its own folder.
class Biblioteca {
  public:
    // ini: the body of CliNavro.ini; "@" stands for the folder.
    explicit Biblioteca(const std::string& ini, const std::vector<std::pair<std::string, std::string>>& libs = {}) {
        // Each search starts again from the beginning of the text, so the folder path must not
        // contain "@" itself, or the loop would never end.
        std::string texto = ini;
        for (std::size_t p; (p = texto.find('@')) != std::string::npos;) texto.replace(p, 1, pasta.caminho());
        // The file is written with CR LF line ends. Bodies passed in must therefore use a bare
        // "\n"; one that already had "\r\n" would end up with two CRs.
        std::string crlf;
        for (char c : texto) {
            if (c == '\n') crlf += '\r';
            crlf += c;
        }
        EscreveArquivoTodo(pasta.arquivo("CliNavro.ini"), crlf);
        // Only the trace folder is made in advance. The estado folder is left for the library to
        // create, so that tests can tell from its absence or its contents whether saved state was
        // opened.
        fs::create_directory(pasta.arquivo("trace"));
        // Each pair is the name among the stubs and the name in this folder, so one stub can stand
        // in for a library of another name. The copies must be there before Configura, which is
        // when they are looked for.
        for (const auto& [origem, destino] : libs) fs::copy_file(LibTeste(origem.c_str()), pasta.arquivo(destino));
        // dlopen recognises a file it has already loaded and returns the same object. A fresh copy
        // at a new path makes a separate object with its own globals, so nothing configured in one
        // instance carries over to another.
        fs::copy_file(CLINAVRO_LIB_PATH, pasta.arquivo("libclinavro.so"));
        // RTLD_NOW makes an unresolved symbol fail here instead of at some later call. RTLD_LOCAL
        // keeps the symbols of this copy from serving libraries loaded afterwards, which matters
        // when many copies pass through one process.
        handle = dlopen(pasta.arquivo("libclinavro.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) throw std::runtime_error(dlerror());
        // The types come from the declarations in the header through decltype, which does not
        // evaluate the name. The test calls only what dlsym finds in the loaded copy.
        configura = Simbolo<decltype(&::ConfiguraIntNavro)>("ConfiguraIntNavro");
        configuraEx = Simbolo<decltype(&::ConfiguraIntNavroEx)>("ConfiguraIntNavroEx");
        configuraPinPad = Simbolo<decltype(&::ConfiguraIntPinPad)>("ConfiguraIntPinPad");
        inicializa = Simbolo<decltype(&::InicializaCliNavro)>("InicializaCliNavro");
    }
    // The body runs before the members are destroyed, so the library is unloaded while the pasta
    // object still exists.
    ~Biblioteca() { Descarrega(); }
    // Tests call this early to see what unloading does, and the destructor calls it again; the
    // null handle makes the second call do nothing. The function pointers below are not cleared
    // and must not be used afterwards.
    void Descarrega() {
        if (handle) dlclose(handle);
        handle = nullptr;
    }
    // F must match the real signature of the export, since the cast checks nothing. The pointer is
    // good only until Descarrega.
    template <class F> F Simbolo(const char* nome) {
        return reinterpret_cast<F>(dlsym(handle, nome));
    }
    // The exports take char*, hence the casts. The text often comes from string literals, so this
    // only works with exports that do not write to it. The two callbacks can be replaced by
    // nullptr to test their absence.
    int32_t Configura(const char* servidores, const char* loja, const char* terminal,
                      FuncaoColetaCampo coleta = ColetaHost, FuncaoRecebeResultado recebe = RecebeHost) {
        return configura(const_cast<char*>(servidores), const_cast<char*>(loja),
                         const_cast<char*>(terminal), 0, coleta, recebe);
    }
    // parametros is a bracketed list of name=value items separated by semicolons, for example
    // "[Reconfigura=1;CodigoSupervisor=4]". The callbacks are fixed here.
    int32_t ConfiguraEx(const char* servidores, const char* loja, const char* terminal,
                        const char* parametros) {
        return configuraEx(const_cast<char*>(servidores), const_cast<char*>(loja),
                           const_cast<char*>(terminal), 0, const_cast<char*>(parametros), ColetaHost,
                           RecebeHost);
    }
    // Fills only the first and fifth slots, the two that count their calls. It must come before
    // Configura for the opening to be counted.
    void PinPadHost() {
        configuraPinPad(InicializaHost, nullptr, nullptr, nullptr, FinalizaHost, nullptr);
    }
    // Every file name under the folder, relative to it.
    std::vector<std::string> Arquivos(const std::string& sub) const {
        std::vector<std::string> nomes;
        std::error_code ec;
        // With the error code a missing folder yields an empty list instead of an exception.
        // Folders are listed as well as files, so a path such as "zzzzzzzz/term0001/00" is found
        // whichever of the two it is.
        for (const auto& e : fs::recursive_directory_iterator(pasta.arquivo(sub), ec))
            nomes.push_back(fs::relative(e.path(), pasta.arquivo(sub)).string());
        return nomes;
    }

    PastaTemporaria pasta;
    void* handle = nullptr;
    decltype(&::ConfiguraIntNavro) configura = nullptr;
    decltype(&::ConfiguraIntNavroEx) configuraEx = nullptr;
    decltype(&::ConfiguraIntPinPad) configuraPinPad = nullptr;
    decltype(&::InicializaCliNavro) inicializa = nullptr;
};

// The smallest configuration the tests use: saved state and trace both stay inside the instance's
// folder. It ends within [CliNavro], so text appended to it needs a section header of its own
// unless it belongs there.
const std::string kIniBase = "[SalvaEstado]\nDiretorioBase=@/estado\n[CliNavro]\nDiretorioTrace=@/trace\n";

bool Contem(const std::vector<std::string>& v, const std::string& s) {
    for (const auto& x : v)
        if (x == s) return true;
    return false;
}

} // namespace

// One row of the return code table. The two flags replace the matching callback by nullptr, and
// iniExtra is placed ahead of kIniBase in the file.
struct CasoRetorno {
    const char* nome;
    const char* servidores;
    const char* loja;
    const char* terminal;
    bool semColeta, semRecebe;
    const char* iniExtra;
    int32_t esperado;
};

TEST(ConfiguracaoApi, CodigosDeRetorno) {
    // Servers of the call and of EnderecoIP add up: "a;b;c" with "d" in the file makes four and
    // gives 9, while the closing semicolon of "a:1;b:2;c:3;" adds none. A terminal without a store
    // is accepted, a store without a terminal gives 3. For code 10 the state folder is placed
    // below CliNavro.ini, a plain file, so it cannot be created. The literal "\xE7" "000" is split
    // because a hex escape would otherwise take in the zeros.
    const CasoRetorno casos[] = {
        {"sem servidor", "", "", "", false, false, "", 1},
        {"servidor so em branco", " ; ", "", "", false, false, "", 1},
        {"servidor do arquivo", "", "", "", false, false, "[Navro]\nEnderecoIP=10.0.0.1:4000\n", 0},
        {"loja e terminal vazios", "10.0.0.1", "", "", false, false, "", 0},
        {"loja curta", "10.0.0.1", "1234567", "12345678", false, false, "", 2},
        {"loja longa", "10.0.0.1", "123456789", "12345678", false, false, "", 2},
        {"loja sem terminal", "10.0.0.1", "12345678", "", false, false, "", 3},
        {"terminal curto", "10.0.0.1", "12345678", "1234567", false, false, "", 3},
        {"so terminal", "10.0.0.1", "", "12345678", false, false, "", 0},
        {"sem ColetaCampo", "10.0.0.1", "12345678", "12345678", true, false, "", 4},
        {"sem RecebeResultado", "10.0.0.1", "12345678", "12345678", false, true, "", 5},
        {"tres servidores", "a:1;b:2;c:3;", "", "", false, false, "", 0},
        {"quatro servidores", "a;b;c;d", "", "", false, false, "", 9},
        {"tres e um do arquivo", "a;b;c", "", "", false, false, "[Navro]\nEnderecoIP=d\n", 9},
        {"estado inacessivel", "a", "", "", false, false, "[SalvaEstado]\nDiretorioBase=@/CliNavro.ini/x\n", 10},
        {"loja que sobe pastas", "a", "../ab/cd", "12345678", false, false, "", 2},
        {"loja com quebra de linha", "a", "LOJA\r\n01", "12345678", false, false, "", 2},
        {"loja com curinga", "a", "LOJA*001", "12345678", false, false, "", 2},
        {"loja com byte alto", "a", "LOJA\xE7" "000", "12345678", false, false, "", 2},
        {"terminal com barra", "a", "LOJA0001", "TERM\\001", false, false, "", 3},
        {"terminal com interrogacao", "a", "", "TERM?001", false, false, "", 3},
        {"biblioteca gprs ausente", "1://a", "", "", false, false, "", -150},
        {"biblioteca externa ausente", "a", "", "", false, false, "[Geral]\nComunicacaoExterna=1\n", -150},
        {"biblioteca sem entrada", "3://a", "", "", false, false,
         "[Comunicacao]\nDll3=comincompleta.dll\n", -101},
    };
    // Each row gets a newly loaded copy, so an earlier result cannot influence it. The incomplete
    // stub is copied every time but only the last row names it: the setting says
    // comincompleta.dll, and -101 in place of -150 shows that libcomincompleta.so was found for
    // it.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // The first file read wins for a section: the case's own lines go first.
        Biblioteca b(std::string(c.iniExtra) + kIniBase, {{"libcomincompleta.so", "libcomincompleta.so"}});
        EXPECT_EQ(b.Configura(c.servidores, c.loja, c.terminal, c.semColeta ? nullptr : ColetaHost,
                              c.semRecebe ? nullptr : RecebeHost),
                  c.esperado);
    }
}

TEST(ConfiguracaoApi, BibliotecaNumeradaSemChaveUsaNomePadrao) {
    // The "2" before "://" selects library number 2. No Dll2 key is present, so the stub is found
    // only if the default name resolves to libcomunic2.so.
    Biblioteca b(kIniBase, {{"libcomteste.so", "libcomunic2.so"}});
    ASSERT_EQ(b.Configura("2://10.0.0.1:5000", "LOJA0001", "TERM0001"), 0);
    // The library is loaded once; dlopen of its path gives the same copy.
    void* com = dlopen(b.pasta.arquivo("libcomunic2.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    // RTLD_NOLOAD never loads anything, so a null here would mean that Configura had not loaded
    // this file.
    ASSERT_NE(com, nullptr);
    // These exports of the stub report what it was given: how often each entry was called and with
    // which values. They read the very copy the library under test is using.
    auto parametros = reinterpret_cast<int32_t (*)()>(dlsym(com, "ComTesteChamadasParametros"));
    auto biblioteca = reinterpret_cast<int32_t (*)()>(dlsym(com, "ComTesteChamadasBiblioteca"));
    auto coleta = reinterpret_cast<void* (*)()>(dlsym(com, "ComTesteColeta"));
    auto bloco = reinterpret_cast<const char* (*)()>(dlsym(com, "ComTesteBloco"));
    auto texto = reinterpret_cast<const char* (*)()>(dlsym(com, "ComTesteParametros"));
    EXPECT_EQ(parametros(), 1);
    EXPECT_EQ(biblioteca(), 1);
    EXPECT_EQ(coleta(), reinterpret_cast<void*>(&ColetaHost));
    // No frame has gone out yet: the block is empty; no CNPJ is configured, no value given.
    EXPECT_STREQ(bloco(), "");
    EXPECT_STREQ(texto(), "Valor=0;");
    // Gives back the reference taken by the dlopen above. Without it the stub would stay mapped
    // after the instance is unloaded.
    dlclose(com);
}

TEST(ConfiguracaoApi, BibliotecaNuncaDaPastaCorrente) {
    Biblioteca b(kIniBase);
    // Both spellings of the name are placed in the current folder, so -150 shows that neither is
    // picked up from there.
    PastaTemporaria corrente;
    fs::copy_file(LibTeste("libcomteste.so"), corrente.arquivo("libcomunic2.so"));
    fs::copy_file(LibTeste("libcomteste.so"), corrente.arquivo("comunic2.dll"));
    const fs::path antes = fs::current_path();
    // The current folder belongs to the whole process. The result is kept in a variable and the
    // old folder restored before anything is checked, so that the change lasts for one call only
    // and ends before corrente is destroyed.
    fs::current_path(corrente.caminho());
    const int32_t r = b.Configura("2://a", "", "");
    fs::current_path(antes);
    EXPECT_EQ(r, -150);
}

TEST(ConfiguracaoApi, MesmaIdentidadeEmOutraCaixaNaoReabreEstado) {
    // The count of InicializaHost calls shows whether an identity was opened: it rises for a new
    // store or terminal and stays put when the same one is configured again.
    chamadasInicializa = 0;
    Biblioteca b(kIniBase);
    b.PinPadHost();
    ASSERT_EQ(b.Configura("a", "abcdefgh", "term0001"), 0);
    EXPECT_EQ(chamadasInicializa, 1);
    // Differs from the first call only in letter case, so it succeeds without a second opening,
    // and the folder keeps the spelling used first.
    ASSERT_EQ(b.Configura("a", "ABCDEFGH", "TERM0001"), 0);
    EXPECT_EQ(chamadasInicializa, 1);
    EXPECT_FALSE(Contem(b.Arquivos("estado/ChavesCliNavro"), "ABCDEFGH"));

    // Another store: the saved state of the new one is opened and the PIN pad again.
    ASSERT_EQ(b.Configura("a", "zzzzzzzz", "term0001"), 0);
    EXPECT_EQ(chamadasInicializa, 2);
    EXPECT_TRUE(Contem(b.Arquivos("estado/ChavesCliNavro"), "zzzzzzzz/term0001/00"));

    // Neither given: both eight asterisks.
    ASSERT_EQ(b.Configura("a", "", ""), 0);
    EXPECT_EQ(chamadasInicializa, 3);
    // The asterisks appear as underscores in the folder names.
    EXPECT_TRUE(Contem(b.Arquivos("estado/ChavesCliNavro"), "________/________/00"));
    // The default identity also counts as unchanged when repeated, so the counter stays at 3.
    ASSERT_EQ(b.Configura("a", "", ""), 0);
    EXPECT_EQ(chamadasInicializa, 3);
}

TEST(ConfiguracaoApi, ReconfiguraVerificaAntesDeEncerrar) {
    // Follows both counters through first use, refusal, acceptance and unloading. Opening and
    // closing must pair up: after each accepted reconfiguration there is one more of both.
    chamadasInicializa = chamadasFinaliza = 0;
    Biblioteca b(kIniBase);
    b.PinPadHost();
    // On the first call the flag changes nothing.
    ASSERT_EQ(b.ConfiguraEx("a", "LOJA0001", "TERM0001", "[Reconfigura=1]"), 0);
    EXPECT_EQ(chamadasInicializa, 1);
    EXPECT_EQ(chamadasFinaliza, 0);

    // A refused reconfiguration leaves the working one alone.
    EXPECT_EQ(b.ConfiguraEx("a", "LOJA", "TERM0001", "[Reconfigura=1]"), 2);
    EXPECT_EQ(b.ConfiguraEx("a;b;c;d", "LOJA0001", "TERM0001", "[Reconfigura=1]"), 9);
    EXPECT_EQ(chamadasFinaliza, 0);
    // Success with no new InicializaHost call shows that the first configuration was still open
    // and not quietly rebuilt.
    ASSERT_EQ(b.Configura("a", "LOJA0001", "TERM0001"), 0);
    EXPECT_EQ(chamadasInicializa, 1);

    // An accepted one shuts down and brings everything up again.
    ASSERT_EQ(b.ConfiguraEx("a", "LOJA0001", "TERM0001", "[Reconfigura=1]"), 0);
    EXPECT_EQ(chamadasFinaliza, 1);
    EXPECT_EQ(chamadasInicializa, 2);

    // Unloading shuts down once more.
    b.Descarrega();
    EXPECT_EQ(chamadasFinaliza, 2);
}

TEST(ConfiguracaoApi, PinPadFechadoSoDepoisDeAberto) {
    chamadasInicializa = chamadasFinaliza = 0;
    {
        // Never configured: the PIN pad was never opened.
        Biblioteca b(kIniBase);
        b.PinPadHost();
        // An empty server list is refused before the PIN pad is opened, so unloading has nothing
        // to close.
        EXPECT_EQ(b.Configura("", "", ""), 1);
        b.Descarrega();
        EXPECT_EQ(chamadasInicializa, 0);
        EXPECT_EQ(chamadasFinaliza, 0);
    }
    // A reconfiguration that shuts down and then fails: closed once, not again at unload.
    Biblioteca b(kIniBase);
    b.PinPadHost();
    ASSERT_EQ(b.Configura("a", "LOJA0001", "TERM0001"), 0);
    // Unlike a bad store or too many servers, a missing communication library is only noticed
    // after the shutdown. FinalizaHost has thus run once by the time -150 is returned, and
    // InicializaHost has not run again.
    EXPECT_EQ(b.ConfiguraEx("1://a", "LOJA0001", "TERM0001", "[Reconfigura=1]"), -150);
    EXPECT_EQ(chamadasFinaliza, 1);
    b.Descarrega();
    EXPECT_EQ(chamadasInicializa, 1);
    EXPECT_EQ(chamadasFinaliza, 1);
}

TEST(ConfiguracaoApi, PinPadNuloNaoSubstituiNemEChamado) {
    chamadasInicializa = chamadasFinaliza = 0;
    Biblioteca b(kIniBase);
    // Called directly because PinPadHost always passes two functions.
    auto pinPad = b.configuraPinPad;
    // NULL in every slot: nothing is called at configuration or unload.
    EXPECT_EQ(pinPad(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(b.Configura("a", "", ""), 0);
    b.Descarrega();
    EXPECT_EQ(chamadasInicializa, 0);
    EXPECT_EQ(chamadasFinaliza, 0);

    // A later NULL does not take out a function given before.
    Biblioteca c(kIniBase);
    c.PinPadHost();
    // Were the stored pointers overwritten here, the count after Configura would stay at 0 instead
    // of reaching 1.
    EXPECT_EQ(c.configuraPinPad(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(c.Configura("a", "", ""), 0);
    EXPECT_EQ(chamadasInicializa, 1);
}

TEST(ConfiguracaoApi, InicializaCliNavroEscolheArquivoDeConfiguracao) {
    // The file beside the library lists four servers, enough for code 9 on its own. Success with
    // "x" later on is only possible if this file is no longer consulted.
    Biblioteca b("[Navro]\nEnderecoIP=a;b;c;d\n" + kIniBase);
    PastaTemporaria outra;
    std::string ini = kIniBase;
    // The constructor of Biblioteca expands "@" only in its own file, so it is done here by hand
    // with the other folder. This file keeps its bare "\n" line ends.
    for (std::size_t p; (p = ini.find('@')) != std::string::npos;) ini.replace(p, 1, outra.caminho());
    EscreveArquivoTodo(outra.arquivo("outro.ini"), ini);
    std::string caminho = outra.arquivo("outro.ini");
    char* textos[] = {caminho.data()};
    // A count of 1 with a null array is accepted and returns 0.
    EXPECT_EQ(b.inicializa(1, nullptr), 0);
    EXPECT_EQ(b.inicializa(1, textos), 0);
    // The servers of the file beside the library are not read any more.
    EXPECT_EQ(b.Configura("x", "", ""), 0);
    // The state folder lies under outra, so DiretorioBase came from the chosen file too. The
    // underscores are the default identity, as neither store nor terminal was given.
    EXPECT_TRUE(ExisteArquivo(outra.arquivo("estado/ChavesCliNavro/________/________/00")));
}

// ---- Settings and trace ----

namespace {

// Names of the trace files only. rfind with position 0 is a test for the prefix, which leaves out
// other files of the folder such as the "Erro." ones.
std::vector<std::string> ArquivosTrace(const Biblioteca& b) {
    std::vector<std::string> nomes;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(b.pasta.arquivo("trace"), ec)) {
        const std::string n = e.path().filename().string();
        if (n.rfind("CliNavro.", 0) == 0) nomes.push_back(n);
    }
    return nomes;
}

// Reads the entries of all trace files into one list. Directory order is unspecified, so the
// sequence of entries can be relied on only within a single file.
std::vector<EntradaTraceLida> EntradasTrace(const Biblioteca& b) {
    std::vector<EntradaTraceLida> entradas;
    for (const auto& nome : ArquivosTrace(b)) {
        const std::string bytes = LeArquivoTodo(b.pasta.arquivo("trace/" + nome));
        TraceLeEntradas(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), entradas);
    }
    return entradas;
}

} // namespace

TEST(ConfiguracaoApi, PadraoDoArquivoDeTrace) {
    // TracePorHora adds an hour field that ends in "00". CliNavroPorTerminal puts store and
    // terminal in the name just as TracePorTerminal does, but an explicit TracePorTerminal=0
    // prevails over it, as the last row shows.
    struct Caso {
        const char* ini;
        const char* padrao;
    } casos[] = {
        {"", R"(CliNavro\.\d{8}\.dmp)"},
        {"TracePorHora=1\nTracePorTerminal=0\n", R"(CliNavro\.\d{8}\.\d{2}00\.dmp)"},
        {"TracePorTerminal=1\n", R"(CliNavro\.LOJA0001\.TERM0001\.\d{8}\.dmp)"},
        {"CliNavroPorTerminal=1\n", R"(CliNavro\.LOJA0001\.TERM0001\.\d{8}\.dmp)"},
        {"CliNavroPorTerminal=1\nTracePorTerminal=0\nTracePorHora=1\n", R"(CliNavro\.\d{8}\.\d{2}00\.dmp)"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.ini);
        // The lines of the case come before the next section header so that they fall within
        // [CliNavro].
        Biblioteca b("[CliNavro]\nDiretorioTrace=@/trace\n" + std::string(c.ini) +
                     "[SalvaEstado]\nDiretorioBase=@/estado\n");
        ASSERT_EQ(b.Configura("a", "LOJA0001", "TERM0001"), 0);
        b.Descarrega();
        // Listed after unloading, so that whatever the shutdown traces must also have gone to that
        // one file.
        const auto nomes = ArquivosTrace(b);
        ASSERT_EQ(nomes.size(), 1u);
        EXPECT_TRUE(std::regex_match(nomes[0], std::regex(c.padrao))) << nomes[0];
    }
    // Trace off: no file.
    Biblioteca b("[CliNavro]\nHabilitaTrace=0\nDiretorioTrace=@/trace\n[SalvaEstado]\nDiretorioBase=@/estado\n");
    ASSERT_EQ(b.Configura("a", "LOJA0001", "TERM0001"), 0);
    b.Descarrega();
    EXPECT_TRUE(ArquivosTrace(b).empty());
}

TEST(ConfiguracaoApi, AjustesLidosNaOrdem) {
    // Every key is present, so that each read reaches the trace; the trace then shows the
    // order of the reads. Wappa and Fininvest on make their further keys read, and so does
    // each credit text.
    struct Chave {
        // One setting and the kind of value it gets: text or number. The position in the list is
        // the expected position in the trace, so a key added here must go where the library reads
        // it.
        const char* secao;
        std::string chave;
        bool texto;
    };
    std::vector<Chave> chaves = {
        {"Geral", "IdentificaMensagens", false},
        {"Geral", "ExibicaoObrigatoriaMenuDinamico", false},
        {"Geral", "NaoImprimeViaEstabelecimento", false},
        {"Navro", "PortaNavro", false},
        {"Navro", "MantemConexaoAtiva", false},
        {"Navro", "TempoEsperaConexao", false},
        {"Geral", "PermiteAlterarValorPagamento", false},
        {"Geral", "PermiteAlterarValorPagtoDepoisParcelas", false},
        {"Geral", "NaoAguardaRemocaoCartaoAposPagamento", false},
        {"Redecard", "EmHomologacao", false},
        {"CorrespondenteBancario", "ColetaCodigoSeguranca", false},
        {"CartaoCombustivel", "ColetaDadosProdutoSeparadamente", false},
    };
    const char* redes[] = {
        "Total", "Accor", "Cisa", "SpcBrasil", "CentralCard", "BancoIbi", "PortalCard", "InfoCard",
        "Ediguay", "Wappa", "Qualicard", "BancoProvincial", "BOD", "ConsorcioVenezuela", "ACSP",
        "Softway", "Parati", "CdlPoa", "ConsultaValePapel", "CheckCheck", "BancoMercantil",
        "Fidelize", "Orbitall", "CooperCred", "Validata", "BancoPanamericano", "SigaCred",
        "UseCred", "SisCred", "EMS", "Omnion", "Condor", "Starfiche", "UpSight", "MAR", "ICards",
        "Oboe", "Neus", "FoxWinCards", "AVista", "Formosa", "Algorix", "CompreMax", "Sysdata",
        "SQCF", "HotCard", "Tricard", "Platco", "TopCard"};
    // Builds one switch per name, for example HabilitaRedeTotal, all in section [Redes].
    for (const char* r : redes) chaves.push_back({"Redes", std::string("HabilitaRede") + r, false});
    const std::vector<Chave> resto = {
        {"Navro", "TempoAdicionalEspera", false},
        {"Navro", "TempoEsperaDesfazimento", false},
        {"Navro", "TempoEsperaConfirmacao", false},
        {"Geral", "TransacoesDesabilitadas", true},
        {"Geral", "TransacoesHabilitadas", true},
        {"Geral", "TransacoesAdicionaisHabilitadas", true},
        {"AutoAtendimento", "PermiteMultiplosTerminais", false},
        {"Geral", "DeveColetarCodigoSupervisor", false},
        {"Geral", "NumeroDeDiasNoLog", false},
        {"Wappa", "HabilitaRefeicao", false},
        {"Wappa", "HabilitaAlimentacao", false},
        {"PagamentoContas", "HabilitaPagamentoContasFininvest", false},
        {"PagamentoContas", "IncluiMenuAdministrativo", false},
        {"Geral", "HabilitaColetaTaxaEmbarque", false},
        {"Geral", "ColetaValorEntradaIATA", false},
        {"Geral", "PermiteDebitoDigitado", false},
        {"Geral", "InibePerguntasDigitado", false},
        {"Geral", "ModalidadesPermiteDigitado", true},
        {"Geral", "MostradorComunicacaoHabilitado", false},
        {"ValeGas", "ColetaFormaPagtoValeGas", false},
        {"Geral", "ConfirmarValorPinPad", false},
        {"Vidalink", "Versao", false},
        {"EPharma", "Versao", false},
        {"PrevSaude", "Versao", false},
        {"Geral", "PermiteVendaCartaoBonus", false},
        {"Geral", "PermiteVendaCartaoPresente", false},
        {"Geral", "PermiteTrnCartaoGift", false},
        {"Bradesco", "EmuladorSC5000", false},
        {"Geral", "ObtemQualquerTeclaServicoM", false},
        {"Geral", "EnvioEstatisticaRedecard", false},
        {"Geral", "Cnpj", true},
        {"Geral", "TamMaxNumCiclos", false},
        {"Geral", "ColetaDataPreDatado", false},
        {"Geral", "ColetaDataPrimeiraParcela", false},
    };
    chaves.insert(chaves.end(), resto.begin(), resto.end());
    // Adds 2 sections of 5 groups of 4 keys, 40 in all: the whole of Credito first, then Debito,
    // and within a group the text before its three numbers.
    for (const char* secao : {"Credito", "Debito"})
        for (int i = 1; i <= 5; ++i) {
            const std::string n = std::to_string(i);
            chaves.push_back({secao, "Texto" + n, true});
            chaves.push_back({secao, "Rede" + n, false});
            chaves.push_back({secao, "HabilitaDigitado" + n, false});
            chaves.push_back({secao, "HabilitaMagnetico" + n, false});
        }

    // The map sorts the sections by name, so the file is laid out in a different order from the
    // list. A trace in list order therefore reflects the reads and not the layout of the file.
    std::map<std::string, std::string> secoes;
    std::vector<std::pair<std::string, std::string>> esperado;
    for (std::size_t i = 0; i < chaves.size(); ++i) {
        // Every value is distinct, so a mix-up between keys shows. Numbers start at 1 because a
        // switch at 0 would be off and its dependent keys left unread. The key at index 0 gets
        // "1"; TransacoesDesabilitadas, a text at index 64, gets "t64".
        const std::string valor = chaves[i].texto ? "t" + std::to_string(i) : std::to_string(i + 1);
        secoes[chaves[i].secao] += chaves[i].chave + "=" + valor + "\n";
        esperado.push_back({"[" + std::string(chaves[i].secao) + "]." + chaves[i].chave, valor});
    }
    std::string ini = kIniBase;
    for (const auto& [secao, linhas] : secoes) ini += "[" + secao + "]\n" + linhas;

    Biblioteca b(ini);
    ASSERT_EQ(b.Configura("a", "LOJA0001", "TERM0001"), 0);
    b.Descarrega();

    std::vector<std::pair<std::string, std::string>> lidos;
    for (const auto& e : EntradasTrace(b)) {
        // Only the entries that record a setting being read are of interest, and of those only the
        // labels in the list; reads such as DiretorioTrace are passed over.
        if (e.funcao != "IniI" && e.funcao != "IniS") continue;
        for (const auto& par : esperado)
            if (par.first == e.rotulo) {
                lidos.push_back({e.rotulo, TraceDadosComoTexto(e)});
                break;
            }
    }
    // Compares order, values and number of entries at once, so a key read twice fails as surely as
    // one not read.
    EXPECT_EQ(lidos, esperado);
}

// Trace named by store and terminal, so that a refused identity would show up in a file name if it
// were used.
const std::string kIniPorTerminal =
    "[SalvaEstado]\nDiretorioBase=@/estado\n[CliNavro]\nTracePorTerminal=1\nDiretorioTrace=@/trace\n";

TEST(ConfiguracaoApi, IdentificacaoRecusadaNaoDaNomeAArquivos) {
    struct Caso {
        const char* loja;
        const char* terminal;
        int32_t esperado;
    } casos[] = {
        {"LOJA\r\n01", "TERM0001", 2}, {"LOJA*?01", "TERM0001", 2}, {"LOJA\xE7" "001", "TERM0001", 2},
        {"LOJA0001", "TE\nM0001", 3}, {"LOJA0001", "TERM<01>", 3}, {"LOJA0001", "TERM:001", 3},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.loja);
        Biblioteca b(kIniPorTerminal);
        // Made twice because the first refusal must not leave the identity behind for the second
        // call to accept or to name a file with.
        EXPECT_EQ(b.Configura("a", c.loja, c.terminal), c.esperado);
        EXPECT_EQ(b.Configura("a", c.loja, c.terminal), c.esperado);
        b.Descarrega();
        // The refused calls are traced, in a file named after no store or terminal.
        const auto nomes = ArquivosTrace(b);
        ASSERT_EQ(nomes.size(), 1u);
        EXPECT_TRUE(std::regex_match(nomes[0], std::regex(R"(CliNavro\.\d{8}\.dmp)"))) << nomes[0];
        // The list is empty both when the folder is missing and when it has nothing in it; either
        // way no state was opened.
        EXPECT_TRUE(b.Arquivos("estado").empty());
    }
    // Accepted ones name the trace as before.
    Biblioteca b(kIniPorTerminal);
    // Hyphen, space, dot and underscore are all accepted and reach the file name unchanged.
    ASSERT_EQ(b.Configura("a", "LOJA-0 1", "T.RM_001"), 0);
    b.Descarrega();
    const auto nomes = ArquivosTrace(b);
    ASSERT_EQ(nomes.size(), 1u);
    EXPECT_TRUE(std::regex_match(nomes[0], std::regex(R"(CliNavro\.LOJA-0 1\.T\.RM_001\.\d{8}\.dmp)")))
        << nomes[0];
}

TEST(ConfiguracaoApi, TrocaDeLojaRecusadaMantemAIdentidadeEOEstado) {
    chamadasInicializa = 0;
    Biblioteca b(kIniBase);
    b.PinPadHost();
    auto paga = b.Simbolo<decltype(&::EfetuaPagamentoIntNavro)>("EfetuaPagamentoIntNavro");
    ASSERT_EQ(b.Configura("a", "LOJA0001", "TERM0001"), 0);
    // The saved state of LOJA0002 cannot be opened: a file stands where its folder goes.
    EscreveArquivoTodo(b.pasta.arquivo("estado/ChavesCliNavro/LOJA0002"), "x");
    // The second round shows that the failed store was not recorded as the current one, since the
    // same call would then be taken for an unchanged identity and return 0.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(b.Configura("a", "LOJA0002", "TERM0001"), 10);
        EXPECT_EQ(chamadasInicializa, 1);
        // Still configured with the old identity and its saved state.
        std::string valor = "100", vazio;
        // The payment fails for lack of communication, which means it got past the check for being
        // configured. NAVRO_NAO_CONFIGURADO here would mean that the old identity had been lost.
        EXPECT_EQ(paga(999999, valor.data(), vazio.data(), vazio.data(), vazio.data(), vazio.data(),
                       vazio.data()),
                  NAVRO_SEM_COMUNICACAO);
    }
    // Going back to the first store opens nothing, so it had been in force all along.
    EXPECT_EQ(b.Configura("a", "LOJA0001", "TERM0001"), 0);
    EXPECT_EQ(chamadasInicializa, 1);

    // Once the folder can be made, the switch goes through.
    fs::remove(b.pasta.arquivo("estado/ChavesCliNavro/LOJA0002"));
    EXPECT_EQ(b.Configura("a", "LOJA0002", "TERM0001"), 0);
    EXPECT_EQ(chamadasInicializa, 2);
    EXPECT_TRUE(Contem(b.Arquivos("estado/ChavesCliNavro"), "LOJA0002/TERM0001/00"));
}

TEST(ConfiguracaoApi, TrocaDeLojaSemEstadoAlgumDeixaDesconfigurado) {
    Biblioteca b(kIniBase);
    auto paga = b.Simbolo<decltype(&::EfetuaPagamentoIntNavro)>("EfetuaPagamentoIntNavro");
    ASSERT_EQ(b.Configura("a", "LOJA0001", "TERM0001"), 0);
    // Neither the new store nor the old one can be opened any more.
    fs::remove_all(b.pasta.arquivo("estado"));
    EscreveArquivoTodo(b.pasta.arquivo("estado"), "x");
    EXPECT_EQ(b.Configura("a", "LOJA0002", "TERM0001"), 10);
    std::string valor = "100", vazio;
    EXPECT_EQ(paga(999999, valor.data(), vazio.data(), vazio.data(), vazio.data(), vazio.data(),
                   vazio.data()),
              NAVRO_NAO_CONFIGURADO);
    // The same call again does not report success without the saved state.
    EXPECT_EQ(b.Configura("a", "LOJA0001", "TERM0001"), 10);
    EXPECT_EQ(b.Configura("a", "LOJA0001", "TERM0001"), 10);
    fs::remove(b.pasta.arquivo("estado"));
    EXPECT_EQ(b.Configura("a", "LOJA0001", "TERM0001"), 0);
    EXPECT_EQ(paga(999999, valor.data(), vazio.data(), vazio.data(), vazio.data(), vazio.data(),
                   vazio.data()),
              NAVRO_SEM_COMUNICACAO);
}

namespace {

// The text of the error dump files of the trace folder.
std::string ErrosGravados(const Biblioteca& b) {
    // Joins the contents of the files whose names start with "Erro.". An empty result means that
    // none exists or that none has any text.
    std::string texto;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(b.pasta.arquivo("trace"), ec))
        if (e.path().filename().string().rfind("Erro.", 0) == 0) texto += LeArquivoTodo(e.path().string());
    return texto;
}

} // namespace

TEST(ConfiguracaoApi, CodigoSupervisorLiberadoAoTrocarEAoDescarregar) {
    {
        // The check is indirect: once the library is unloaded, the error files must hold no text.
        // They can be read then because the folder outlives Descarrega.
        Biblioteca b(kIniBase);
        ASSERT_EQ(b.ConfiguraEx("a", "LOJA0001", "TERM0001", "[CodigoSupervisor=123456]"), 0);
        b.Descarrega();
        EXPECT_EQ(ErrosGravados(b), "");
    }
    Biblioteca b(kIniBase);
    ASSERT_EQ(b.ConfiguraEx("a", "LOJA0001", "TERM0001", "[CodigoSupervisor=111111]"), 0);
    // A refused configuration keeps the one in force; the next ones replace or drop it.
    EXPECT_EQ(b.ConfiguraEx("a", "LOJA", "TERM0001", "[CodigoSupervisor=222222]"), 2);
    // From here the code is replaced in different ways: with a change of store, through
    // Reconfigura, by a call that gives none, and by a repeated call for the same identity.
    ASSERT_EQ(b.ConfiguraEx("a", "LOJA0002", "TERM0001", "[CodigoSupervisor=333333]"), 0);
    ASSERT_EQ(b.ConfiguraEx("a", "LOJA0002", "TERM0001", "[Reconfigura=1;CodigoSupervisor=4]"), 0);
    ASSERT_EQ(b.Configura("a", "LOJA0002", "TERM0001"), 0);
    ASSERT_EQ(b.ConfiguraEx("a", "LOJA0002", "TERM0001", "[CodigoSupervisor=555555]"), 0);
    b.Descarrega();
    EXPECT_EQ(ErrosGravados(b), "");
}

TEST(ConfiguracaoApi, ReconfiguraLeAListaComoAConfiguracao) {
    // Blank entries do not count, so "a; ;b;;c;" has three servers. Long entries are cut: after 79
    // blanks the "h" is character 80 and is kept, while after 81 blanks the address is lost. In
    // the last row the "d" falls beyond the cut, which leaves a blank fourth entry and so three
    // servers, not four.
    const struct {
        std::string servidores;
        int32_t esperado;
    } casos[] = {
        {std::string(81, ' ') + "10.0.0.1", 1}, // cut to blanks: no server
        {std::string(79, ' ') + "h", 0},
        {"", 1},
        {" ; ;", 1},
        {"a;b;c;d", 9},
        {"a; ;b;;c;", 0},
        {"a;b;c;" + std::string(90, ' ') + "d", 0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.servidores);
        chamadasInicializa = chamadasFinaliza = 0;
        {
            // The list is tried first on a copy that was never configured, then through
            // Reconfigura on one that was; both must give the same code. This copy has no PIN pad
            // functions, so it leaves the counters at zero.
            Biblioteca direta(kIniBase);
            EXPECT_EQ(direta.Configura(c.servidores.c_str(), "LOJA0001", "TERM0001"), c.esperado);
        }
        Biblioteca b(kIniBase);
        b.PinPadHost();
        ASSERT_EQ(b.Configura("a", "LOJA0001", "TERM0001"), 0);
        EXPECT_EQ(b.ConfiguraEx(c.servidores.c_str(), "LOJA0001", "TERM0001", "[Reconfigura=1]"),
                  c.esperado);
        // Refused before the shutdown; accepted ones run it and come up again.
        EXPECT_EQ(chamadasFinaliza, c.esperado == 0 ? 1 : 0);
        // The first Configura accounts for one opening in every row; an accepted reconfiguration
        // adds the second.
        EXPECT_EQ(chamadasInicializa, c.esperado == 0 ? 2 : 1);
    }
}

// The secret keys and constants of [Seguranca] are read at configuration without their
// values reaching the trace; one of the wrong form is refused by its key.
TEST(ConfiguracaoApi, AjustesSigilososNaoAparecemNoTrace) {
    Biblioteca b(kIniBase + "[Seguranca]\nConstantesPermutacao=0123456789ABCDEF\n"
                            "ChaveTextoCripExt=curta\n");
    // The value of the wrong form does not make the configuration fail; it only leaves an entry in
    // the trace.
    ASSERT_EQ(b.Configura("a", "", ""), 0);
    bool lida = false, recusada = false;
    // Every entry is searched, whatever its function, and over its raw bytes, so a value would be
    // found even inside longer data.
    for (const auto& e : EntradasTrace(b)) {
        const std::string dados(e.dados.begin(), e.dados.end());
        EXPECT_EQ(dados.find("0123456789ABCDEF"), std::string::npos) << e.rotulo;
        EXPECT_EQ(dados.find("curta"), std::string::npos) << e.rotulo;
        // Without this flag the test would also pass if the key were never read. The other flag
        // looks for an "Invalido" entry whose data begins with the name of the refused key.
        lida = lida || e.rotulo.find("ConstantesPermutacao") != std::string::npos;
        recusada = recusada || (e.rotulo == "Invalido" && dados.find("ChaveTextoCripExt") == 0);
    }
    EXPECT_TRUE(lida);
    EXPECT_TRUE(recusada);
}
