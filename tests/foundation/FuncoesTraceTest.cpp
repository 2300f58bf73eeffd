/*
 * Drives the trace library from writing to reading back: entries go to a file in a temporary
 * folder, and Entradas decodes that file so the assertions compare fields instead of scrambled
 * bytes. The fixture installs a fake clock that reads the global agora, so a test turns the day by
 * assigning to it, and the dated file names are known beforehand. The open trace is state shared
 * by the whole process, reached through TraceContextoAtual, which is why TearDown closes it. A
 * test that switches on holding or keeping the file open must switch it off again itself. Outside
 * Windows, a further test has several processes write to one file.
 */
#include "foundation/FormatoTrace.h"
#include "foundation/FuncoesEventos.h"
#include "foundation/FuncoesMemoria.h"
#include "foundation/FuncoesTrace.h"
#include "support/PastaTemporaria.h"
#if !defined(_WIN32)
#include "support/ProcessoFilho.h"
#endif

#include "PlatRelogio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// The date and time the library sees, up to the milliseconds and then the day of the week, with
// Friday as 5. Tests that assign to it need no cleanup, since SetUp puts this value back.
plat::DataHora agora{2024, 3, 15, 10, 20, 30, 0, 5};
uint64_t AgoraMs() {
    return 0;
}
// Returns at once, so a wait asked of the library's clock costs the tests no time.
void Dorme(uint32_t) {}
void Agora(plat::DataHora& dh) {
    dh = agora;
}
// Handed over by address in SetUp, so it has to outlive the tests; it is at namespace scope for
// that reason.
const plat::RelogioTeste kRelogio{AgoraMs, Dorme, Agora};

// Outlives the single test, so whoever installs Receptor clears this list first.
std::vector<std::string> eventos;
// Keeps the type and the text in one string, such as "0:erro acesso arq trace", so one comparison
// checks both. The second argument is dropped.
void Receptor(int32_t tipo, uint32_t, const char* texto) {
    eventos.push_back(std::to_string(tipo) + ":" + texto);
}

// The shop and terminal tags are filled in when the trace opens, the date and time tags when an
// entry is written. With the fixture's values the file is
// CliNavro.0001.TERM0001.20240315.1020.dmp.
constexpr const char* kPadrao = "CliNavro.<LOJA/>.<TERM/>.<YYYY/><MM/><DD/>.<HH/><NN/>.dmp";

// Reads the file again on each call, so a test can see how many entries have arrived at that very
// moment. A negative result from the reader marks the test as failed but does not stop it; callers
// therefore assert the size before they index.
std::vector<EntradaTraceLida> Entradas(const std::string& caminho) {
    const std::string bytes = LeArquivoTodo(caminho);
    std::vector<EntradaTraceLida> v;
    EXPECT_GE(TraceLeEntradas(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), v), 0)
        << caminho;
    return v;
}

std::string Texto(const EntradaTraceLida& e) {
    // Built from the range and not from a C string, so zero bytes in the data would be kept.
    return std::string(e.dados.begin(), e.dados.end());
}

// gtest makes a new fixture object for each test, so pasta is a new object each time, and it is
// destroyed only after TearDown has closed the trace that writes in it.
class Trace : public ::testing::Test {
  protected:
    void SetUp() override {
        agora = plat::DataHora{2024, 3, 15, 10, 20, 30, 0, 5};
        plat::RelogioDefineTeste(&kRelogio);
        // Counted before any trace is opened, so a test can close its trace and expect exactly
        // this number again.
        blocos = MemoriaBlocosVivos();
    }
    void TearDown() override {
        // Closes whatever trace the test left open. The current context is null here when the test
        // has already closed its own.
        TraceFecha(TraceContextoAtual());
        // The folder for error lines survives TraceFecha, so without this reset a later test would
        // still have this test's folder.
        TraceDefineDiretorioErro("");
        // The fake clock goes last, so that closing the trace still runs under it.
        plat::RelogioDefineTeste(nullptr);
    }
    // Opens with context number 7, which the tests look for in the entries read back, and with the
    // enabled flag set to 1.
    ContextoTrace* Abre(const char* loja = "0001", const char* terminal = "TERM0001",
                        const char* parametros = "", const char* padrao = kPadrao) {
        return TraceAbre(7, pasta.caminho().c_str(), padrao, loja, terminal, 1, parametros);
    }
    PastaTemporaria pasta;
    int32_t blocos = 0;
};

TEST(FormatoTrace, EmbaralhamentoVoltaAoOriginal) {
    // A fixed seed gives the same bytes on each run, so a failure at some length can be repeated.
    std::mt19937 gerador(1234);
    for (std::size_t n = 0; n < 300; ++n) {
        std::vector<uint8_t> original(n);
        for (auto& b : original)
            b = static_cast<uint8_t>(gerador());
        std::vector<uint8_t> d = original;
        TraceEmbaralhaDados(d.data(), d.size());
        // Below four bytes the test does not insist on a change, only on the round trip, which is
        // also tried with no bytes.
        if (n >= 4) {
            EXPECT_NE(d, original) << n;
        }
        TraceDesembaralhaDados(d.data(), d.size());
        EXPECT_EQ(d, original) << n;
    }
}

TEST(FormatoTrace, ConstantesFixas) {
    // Files written by any build must stay readable: the scrambled form never changes.
    uint8_t d[] = {'C', 'l', 'i', 'N', 'a', 'v', 'r', 'o', ' ', '1', '2', '3'};
    TraceEmbaralhaDados(d, sizeof d);
    // Two digits for each of the 12 bytes and one terminator, 25 characters. Each snprintf writes
    // its own terminator, which the next pass overwrites, so the last one ends the string.
    char hex[2 * sizeof d + 1] = {};
    for (std::size_t i = 0; i < sizeof d; ++i)
        std::snprintf(hex + 2 * i, 3, "%02X", d[i]);
    EXPECT_STREQ(hex, "984163A0C871B685283FE80A");
}

TEST(FormatoTrace, EntradaIncompletaOuDanificada) {
    std::vector<uint8_t> b;
    TraceCodificaEntrada(b, 3, "15/03/2024 - 10:20:30.5", "TERM0001", "F", "R", 0, kTraceTexto,
                         "abc", 3);
    std::vector<EntradaTraceLida> v;
    ASSERT_EQ(TraceLeEntradas(b.data(), b.size(), v), 1);
    EXPECT_EQ(Texto(v[0]), "abc");
    // Tries each cut from one byte up to one short of the full entry. The bytes after the cut are
    // still in the buffer, so a reader that ran past n would find a valid entry and fail the
    // check.
    for (std::size_t n = 1; n < b.size(); ++n) {
        std::size_t pos = 0;
        EntradaTraceLida e;
        EXPECT_EQ(TraceLeEntrada(b.data(), n, pos, e), -1) << n;
        // A failed read leaves the position where it was, at the start of the incomplete entry.
        EXPECT_EQ(pos, 0u);
    }
    b[0] = 104; // not the entry mark
    v.clear();
    EXPECT_EQ(TraceLeEntradas(b.data(), b.size(), v), -1);
}

TEST_F(Trace, EntradasGravadasELidas) {
    ContextoTrace* c = Abre();
    ASSERT_NE(c, nullptr);
    // Shop and terminal are settled at opening while the date tags stay in the pattern, which is
    // what lets a later entry go to another file.
    EXPECT_STREQ(c->padrao, "CliNavro.0001.TERM0001.<YYYY/><MM/><DD/>.<HH/><NN/>.dmp");
    const uint8_t binario[] = {0x00, 0xFF, 0x10};
    TraceTexto("Funcao", "Rotulo", "texto claro");
    TraceInteiro("Funcao", "Inteiro", -5);
    TraceBinario("Funcao", "Binario", binario, sizeof binario);
    // Null arguments still make an entry, the fourth one, with no data in it.
    TraceTexto(nullptr, nullptr, nullptr);

    const std::string arquivo = pasta.arquivo("CliNavro.0001.TERM0001.20240315.1020.dmp");
    const std::string bruto = LeArquivoTodo(arquivo);
    ASSERT_FALSE(bruto.empty());
    // The length is given because the expected bytes include zeros, where a C string would end.
    // The last two are context number 7, low byte first.
    EXPECT_EQ(bruto.substr(0, 4), std::string("\x69\x00\x07\x00", 4));
    EXPECT_EQ(bruto.find("texto claro"), std::string::npos); // data are scrambled

    const auto v = Entradas(arquivo);
    ASSERT_EQ(v.size(), 4u);
    for (const auto& e : v) {
        EXPECT_EQ(e.contexto, 7);
        EXPECT_EQ(e.origem, "TERM0001");
        // Compares only the start: the digits after the last dot come from the process clock,
        // which the fake clock does not control.
        EXPECT_EQ(e.hora.rfind("15/03/2024 - 10:20:30.", 0), 0u) << e.hora;
    }
    EXPECT_EQ(v[0].funcao, "Funcao");
    EXPECT_EQ(v[0].rotulo, "Rotulo");
    EXPECT_EQ(v[0].tipo, kTraceTexto);
    EXPECT_EQ(Texto(v[0]), "texto claro");
    EXPECT_EQ(v[1].tipo, kTraceInteiro);
    // -5 as a 32-bit two's complement number is 0xFFFFFFFB, stored with the low byte first.
    EXPECT_EQ(v[1].dados, (std::vector<uint8_t>{0xFB, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(TraceDadosComoTexto(v[1]), "-5");
    EXPECT_EQ(v[2].tipo, kTraceBinario);
    EXPECT_EQ(v[2].dados, std::vector<uint8_t>(binario, binario + 3));
    EXPECT_EQ(v[3].funcao, "");
    EXPECT_EQ(v[3].rotulo, "");
    EXPECT_TRUE(v[3].dados.empty());

    TraceFecha(c);
    EXPECT_EQ(TraceContextoAtual(), nullptr);
    // Closing gives back the blocks the context took, down to the count SetUp made before opening.
    EXPECT_EQ(MemoriaBlocosVivos(), blocos);
    // With no current context the entry is dropped without failing, so the file keeps its four.
    TraceTexto("F", "R", "depois de fechar");
    EXPECT_EQ(Entradas(arquivo).size(), 4u);
}

TEST_F(Trace, OrigemENomesDoArquivo) {
    // The origin is the terminal code when it has eight characters, as TERM0001 does; TERM001 has
    // seven and becomes "Comum" padded to eight. A null code takes its tag and the dot after it
    // out of the name, as the row with a null shop shows. Slashes in either direction turn into
    // underscores, so "../x" becomes ".._x".
    struct Caso {
        const char* loja;
        const char* terminal;
        const char* arquivo;
        const char* origem;
    } casos[] = {
        {"0001", "TERM0001", "CliNavro.0001.TERM0001.20240315.1020.dmp", "TERM0001"},
        {"0001", "TERM001", "CliNavro.0001.TERM001.20240315.1020.dmp", "Comum   "},
        {"", nullptr, "CliNavro.20240315.1020.dmp", "Comum   "},
        {nullptr, "TERM0001", "CliNavro.TERM0001.20240315.1020.dmp", "TERM0001"},
        // Codes from the host never name a folder.
        {"../x", "a/b\\c", "CliNavro..._x.a_b_c.20240315.1020.dmp", "Comum   "},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.arquivo);
        ContextoTrace* c = Abre(caso.loja, caso.terminal);
        TraceTexto("F", "R", "x");
        const auto v = Entradas(pasta.arquivo(caso.arquivo));
        ASSERT_EQ(v.size(), 1u);
        EXPECT_EQ(v[0].origem, caso.origem);
        // Closed before the file is removed, and before the next case opens a trace with other
        // codes.
        TraceFecha(c);
        std::filesystem::remove(pasta.arquivo(caso.arquivo));
    }
}

TEST_F(Trace, TextoLongoCortadoEm4096) {
    Abre();
    // 904 characters over the limit; the entry keeps the first 4096 and the rest is lost.
    const std::string longo(5000, 'a');
    TraceTexto("F", "R", longo.c_str());
    const auto v = Entradas(pasta.arquivo("CliNavro.0001.TERM0001.20240315.1020.dmp"));
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].dados.size(), 4096u);
    EXPECT_EQ(Texto(v[0]), longo.substr(0, 4096));
}

TEST_F(Trace, ViradaDoDiaTrocaDeArquivo) {
    // Opened per entry, and kept open between entries as while an export runs.
    for (const bool manter : {false, true}) {
        SCOPED_TRACE(manter);
        // A different prefix per pass keeps the second pass from adding to the files of the first,
        // which would break the counts below.
        const std::string prefixo = manter ? "M" : "T";
        // The joined pattern is a temporary that dies when this call ends, so the later writes
        // depend on the context having its own copy.
        Abre("0001", "TERM0001", "", (prefixo + ".<YYYY/><MM/><DD/>.dmp").c_str());
        TraceMantemArquivo(manter);
        // The last millisecond of 29 February in a leap year, so the next instant changes both day
        // and month.
        agora = plat::DataHora{2024, 2, 29, 23, 59, 59, 999, 4};
        TraceTexto("F", "R", "antes");
        agora = plat::DataHora{2024, 3, 1, 0, 0, 0, 0, 5};
        TraceTexto("F", "R", "depois");
        // A second entry after midnight shows that the switch lasts: when the file is kept open,
        // the one kept must now be the new day's.
        TraceTexto("F", "R", "depois 2");
        TraceMantemArquivo(false);
        const auto antes = Entradas(pasta.arquivo(prefixo + ".20240229.dmp"));
        const auto depois = Entradas(pasta.arquivo(prefixo + ".20240301.dmp"));
        ASSERT_EQ(antes.size(), 1u);
        ASSERT_EQ(depois.size(), 2u);
        EXPECT_EQ(Texto(antes[0]), "antes");
        EXPECT_EQ(antes[0].hora.rfind("29/02/2024 - 23:59:59.", 0), 0u);
        EXPECT_EQ(Texto(depois[1]), "depois 2");
        TraceFecha(TraceContextoAtual());
    }
}

// A group's entries reach the file together when the outermost group ends, in their order;
// one that goes to another file (the day turned) sends those before it first.
TEST_F(Trace, GrupoGravaSuasEntradasJuntasAoTerminar) {
    Abre("0001", "TERM0001", "", "G.<YYYY/><MM/><DD/>.dmp");
    const std::string hoje = pasta.arquivo("G.20240315.dmp");
    // Written outside a group, so it is in the file at once and makes the count of 1 that must
    // hold until the group ends.
    TraceTexto("F", "R", "solta");
    {
        GrupoTrace grupo;
        TraceTexto("F", "R", "um");
        {
            GrupoTrace dentro;
            TraceInteiro("F", "R", 2);
        }
        // The inner group has ended, but the outer one is still open, so neither "um" nor the
        // number 2 has arrived.
        EXPECT_EQ(Entradas(hoje).size(), 1u);
        TraceTexto("F", "R", "tres");
        EXPECT_EQ(Entradas(hoje).size(), 1u);
    }
    auto v = Entradas(hoje);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(Texto(v[1]), "um");
    EXPECT_EQ(v[2].tipo, kTraceInteiro);
    EXPECT_EQ(Texto(v[3]), "tres");
    {
        GrupoTrace grupo;
        TraceTexto("F", "R", "antes");
        agora = plat::DataHora{2024, 3, 16, 0, 0, 0, 0, 6};
        TraceTexto("F", "R", "depois");
        // The group is still open here, yet "antes" is already in the old file: 4 entries from
        // before plus this one. The entry for the new day forced it out.
        EXPECT_EQ(Entradas(hoje).size(), 5u);
    }
    const auto amanha = Entradas(pasta.arquivo("G.20240316.dmp"));
    ASSERT_EQ(amanha.size(), 1u);
    EXPECT_EQ(Texto(amanha[0]), "depois");

    // Long entries that no longer fit together go out as they come, none lost or reordered.
    {
        GrupoTrace grupo;
        for (char c : std::string("abc"))
            TraceTexto("F", "R", std::string(4000, c).c_str());
        TraceTexto("F", "R", "fim");
    }
    const auto longas = Entradas(pasta.arquivo("G.20240316.dmp"));
    // One entry from the group before, three of 4000 characters and "fim". Index 0 is the earlier
    // "depois", so the letters a to c are at 1 to 3.
    ASSERT_EQ(longas.size(), 5u);
    EXPECT_EQ(Texto(longas[1]), std::string(4000, 'a'));
    EXPECT_EQ(Texto(longas[3]), std::string(4000, 'c'));
    EXPECT_EQ(Texto(longas[4]), "fim");
}

// Held by an export, entries reach the file only where the library may wait, the same
// entries in the same order as written one by one.
TEST_F(Trace, EntradasRetidasChegamNasEsperasComOsMesmosBytes) {
    // One script of entries, run as each entry written alone and again held; espera marks
    // a point where the library may wait.
    auto roteiro = [](const std::function<void(const char*)>& espera) {
        TraceTexto("F", "R", "um");
        TraceInteiro("F", "R", 2);
        espera("sono");
        {
            GrupoTrace grupo;
            TraceTexto("F", "R", "no grupo");
        }
        espera("chamada");
        for (char c : std::string("abc"))
            TraceTexto("F", "R", std::string(4000, c).c_str());
        TraceBinario("F", "R", "\x01\x02", 2);
        espera("fim");
    };
    Abre("0001", "TERM0001", "", "Solta.dmp");
    // The reference run: the waits do nothing, and the entries outside the script's group are
    // written as they come.
    roteiro([](const char*) {});
    TraceFecha(TraceContextoAtual());

    Abre("0001", "TERM0001", "", "Retida.dmp");
    const std::string retida = pasta.arquivo("Retida.dmp");
    TraceRetemEntradas(true);
    std::vector<std::size_t> vistas;
    // Counts the entries just before and just after each wait, so the three waits leave six
    // numbers in vistas.
    roteiro([&](const char* ponto) {
        vistas.push_back(Entradas(retida).size());
        if (std::strcmp(ponto, "sono") == 0) plat::Dorme(0); // the seam's waits write first
        if (std::strcmp(ponto, "chamada") == 0) TraceEscreveRetidas();
        if (std::strcmp(ponto, "fim") == 0) TraceRetemEntradas(false);
        vistas.push_back(Entradas(retida).size());
    });
    // Nothing before the first wait; the group's end inside an export writes nothing;
    // 8 KB held go out before the third long entry.
    const std::vector<std::size_t> esperadas = {0, 2, 2, 3, 5, 7};
    // At "sono" the file goes from 0 to 2 entries, at "chamada" from 2 to 3. Before "fim" it
    // already has 5, because the a and b entries went out to make room for c; releasing the hold
    // then adds c and the binary entry, giving 7.
    EXPECT_EQ(vistas, esperadas);
    // The same entries, byte for byte but the data's address each one records and the process
    // clock in its time.
    const auto soltas = Entradas(pasta.arquivo("Solta.dmp"));
    const auto retidas = Entradas(retida);
    // Must stop the test on a mismatch, since the loop below indexes both lists with one counter.
    ASSERT_EQ(retidas.size(), soltas.size());
    for (std::size_t i = 0; i < soltas.size(); ++i) {
        EXPECT_EQ(retidas[i].contexto, soltas[i].contexto);
        // The time without the process clock's milliseconds after it.
        EXPECT_EQ(retidas[i].hora.substr(0, retidas[i].hora.rfind('.')),
                  soltas[i].hora.substr(0, soltas[i].hora.rfind('.')));
        EXPECT_EQ(retidas[i].origem, soltas[i].origem);
        EXPECT_EQ(retidas[i].funcao, soltas[i].funcao);
        EXPECT_EQ(retidas[i].rotulo, soltas[i].rotulo);
        EXPECT_EQ(retidas[i].tipo, soltas[i].tipo);
        EXPECT_EQ(retidas[i].dados, soltas[i].dados) << i;
    }

    // Closing the trace writes what is held.
    TraceRetemEntradas(true);
    TraceTexto("F", "R", "antes de fechar");
    // Closed while the hold is still on, so the eighth entry can only have been written by the
    // closing itself and not by the release on the next line.
    TraceFecha(TraceContextoAtual());
    TraceRetemEntradas(false);
    const auto v = Entradas(retida);
    ASSERT_EQ(v.size(), 8u);
    EXPECT_EQ(Texto(v[7]), "antes de fechar");
}

TEST_F(Trace, ArquivoMantidoSoltoAoLiberar) {
    Abre("0001", "TERM0001", "", "T.dmp");
    // Taken after opening, so the context's own blocks are part of the number and only what the
    // kept file adds would show.
    const int32_t vivos = MemoriaBlocosVivos();
    TraceMantemArquivo(true);
    TraceTexto("F", "R", "mantido");
    // Every entry is in the file as soon as it is written.
    ASSERT_EQ(Entradas(pasta.arquivo("T.dmp")).size(), 1u);
    TraceMantemArquivo(false);
    EXPECT_EQ(MemoriaBlocosVivos(), vivos); // no file handle left
    // Nothing holds the file: removed, the next entry makes it again.
    std::filesystem::remove(pasta.arquivo("T.dmp"));
    TraceTexto("F", "R", "de novo");
    const auto v = Entradas(pasta.arquivo("T.dmp"));
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(Texto(v[0]), "de novo");
}

TEST_F(Trace, ParametrosDoContextoECache) {
    ContextoTrace* c = Abre("0001", "TERM0001", "");
    EXPECT_EQ(c->cache, 1);
    EXPECT_EQ(c->nivel, 1);
    EXPECT_STREQ(c->diretorio, pasta.caminho().c_str());
    TraceFecha(c);

    // The space after the first comma is there to be skipped. The 16-character key is split into
    // two halves of eight, each ending in its own terminator, as the string comparisons need.
    c = Abre("0001", "TERM0001", "HabilitaTraceCache=0, NivelTrace=3,ChaveTrace=0123456789ABCDEF");
    EXPECT_EQ(c->cache, 0);
    EXPECT_EQ(c->nivel, 3);
    EXPECT_STREQ(c->chave[0], "01234567");
    EXPECT_STREQ(c->chave[1], "89ABCDEF");
    // Written through to the disk, the entries land the same.
    TraceTexto("F", "R", "sem cache");
    const auto v = Entradas(pasta.arquivo("CliNavro.0001.TERM0001.20240315.1020.dmp"));
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(Texto(v[0]), "sem cache");

    char config[512];
    TraceObtemConfiguracao(c, config, sizeof config);
    // The pattern is reported with shop and terminal filled in but the date tags still open, the
    // same form as c->padrao.
    EXPECT_EQ(std::string(config), "DiretorioTrace=" + pasta.caminho() +
                                       ",ArquivoTrace=CliNavro.0001.TERM0001.<YYYY/><MM/>"
                                       "<DD/>.<HH/><NN/>.dmp");
    // The buffer still holds the text of the call above, so this shows that a null context
    // overwrites it too.
    TraceObtemConfiguracao(nullptr, config, sizeof config);
    EXPECT_STREQ(config, "");
}

TEST_F(Trace, DesabilitadoOuSemContextoNaoGrava) {
    // The 0 opens the trace disabled: a context is returned, but an entry does not even create the
    // file. Null parameters are accepted.
    ContextoTrace* c = TraceAbre(1, pasta.caminho().c_str(), "T.dmp", "", "", 0, nullptr);
    ASSERT_NE(c, nullptr);
    TraceTexto("F", "R", "x");
    EXPECT_FALSE(ExisteArquivo(pasta.arquivo("T.dmp")));
    // The flag is looked at when an entry is written, so setting it on an open context takes
    // effect without opening again.
    c->habilitado = 1;
    TraceTextoContexto(c, "F", "R", "explicito");
    EXPECT_EQ(Entradas(pasta.arquivo("T.dmp")).size(), 1u);
}

TEST_F(Trace, ArquivoInacessivelVaiAoRegistroDeEventos) {
    eventos.clear();
    RegistraFonteEventos("CliNavro");
    EventosDefineReceptor(Receptor);
    // This folder is not created, so the trace opens but its file cannot be.
    const std::string semPasta = pasta.arquivo("nao/existe");
    TraceAbre(1, semPasta.c_str(), "T.dmp", "", "", 1, "");
    TraceTexto("F", "R", "perdida");
    // The receiver is taken out before the check, so later tests cannot add to eventos through it.
    EventosDefineReceptor(nullptr);
    CancelaFonteEventos();
    // Exactly one event for the one lost entry, with type 0 in front as Receptor writes it.
    EXPECT_EQ(eventos, std::vector<std::string>{"0:erro acesso arq trace"});
}

TEST_F(Trace, CensuraDeDadosSigilosos) {
    Abre();
    const char* trilha = "4761739001010010=25122011143857589";
    // One card parameter is enough to replace the whole text, the harmless Loja included. The next
    // call, without it, is traced as it stands.
    TraceParametrosAdicionais("Export", "[NumCartaoCripto=4761739001010010;Loja=1]");
    TraceParametrosAdicionais("Export", "[Loja=1]");
    // Only the length is recorded, here 34, as an integer entry; a null text counts as 0.
    TraceTamanhoTexto("Cartao", "ecc_Tam_trilha2", trilha);
    TraceTamanho("Cartao", "ecc_Tam_senha", 4);
    TraceTamanhoTexto("Cartao", "ecc_Tam_nulo", nullptr);
    const std::string arquivo = pasta.arquivo("CliNavro.0001.TERM0001.20240315.1020.dmp");
    const auto v = Entradas(arquivo);
    ASSERT_EQ(v.size(), 5u);
    EXPECT_EQ(v[0].rotulo, "pParamAdic");
    EXPECT_EQ(Texto(v[0]), "parametro censurado");
    EXPECT_EQ(Texto(v[1]), "[Loja=1]");
    EXPECT_EQ(v[2].tipo, kTraceInteiro);
    EXPECT_EQ(TraceDadosComoTexto(v[2]), std::to_string(std::strlen(trilha)));
    EXPECT_EQ(TraceDadosComoTexto(v[3]), "4");
    EXPECT_EQ(TraceDadosComoTexto(v[4]), "0");
    // Neither the file nor any decoded entry holds the card number.
    EXPECT_EQ(LeArquivoTodo(arquivo).find("4761739001010010"), std::string::npos);
    // Searching the raw file proves little, as the data in it are scrambled, so each entry is also
    // searched once decoded.
    for (const auto& e : v)
        EXPECT_EQ(Texto(e).find("4761739001010010"), std::string::npos);
}

TEST_F(Trace, LimpaLogAntigoPelaDataNoNome) {
    const char* padrao = "CliNavro.<LOJA/>.<TERM/>.<YYYY/><MM/><DD/>.dmp";
    // The trace's own file does not fit the pattern being cleaned, so the cleaning can log to it
    // without deleting it.
    ContextoTrace* c = TraceAbre(1, pasta.caminho().c_str(), "T.dmp", "", "", 1, "");
    // Called while the folder has no file that fits the pattern; with such files present the
    // result is 0.
    EXPECT_EQ(LimpaLogAntigo(c, padrao, 30), -2);
    // Age is counted in whole days: 15 February to 15 March 2024 is 29 because of the leap day, so
    // the 14th is the first date to reach 30. A date that does not exist keeps its file, and so
    // does a shop code shorter than the eight characters the pattern expects.
    const char* mantidos[] = {
        "CliNavro.00000001.TERM0001.20240215.dmp", // 29 days ago
        "CliNavro.00000001.TERM0001.20240315.dmp", // today
        "CliNavro.00000001.TERM0001.20241301.dmp", // no such month
        "CliNavro.00000001.TERM0001.20240230.dmp", // no such day
        "CliNavro.0001.TERM0001.20230101.dmp",     // does not match the pattern
        "Outro.20200101.dmp",
    };
    const char* apagados[] = {
        "CliNavro.00000001.TERM0001.20240214.dmp", // 30 days ago
        "CliNavro.00000002.TERM0002.20230315.dmp", // same day of an earlier year
        "CliNavro.00000001.TERM0001.19991231.dmp",
    };
    for (const char* n : mantidos)
        EscreveArquivoTodo(pasta.arquivo(n), "x");
    for (const char* n : apagados)
        EscreveArquivoTodo(pasta.arquivo(n), "x");
    // A limit of zero days deletes nothing and still counts as success; it does not mean that each
    // file is too old.
    EXPECT_EQ(LimpaLogAntigo(c, padrao, 0), 0);
    for (const char* n : apagados)
        EXPECT_TRUE(ExisteArquivo(pasta.arquivo(n))) << n;
    EXPECT_EQ(LimpaLogAntigo(nullptr, padrao, 30), -1);

    EXPECT_EQ(LimpaLogAntigo(c, padrao, 30), 0);
    for (const char* n : mantidos)
        EXPECT_TRUE(ExisteArquivo(pasta.arquivo(n))) << n;
    for (const char* n : apagados)
        EXPECT_FALSE(ExisteArquivo(pasta.arquivo(n))) << n;
    // Each deletion is traced with the file's path.
    std::vector<std::string> tracados;
    for (const auto& e : Entradas(pasta.arquivo("T.dmp"))) {
        EXPECT_EQ(e.funcao, "LimpaLogAntigo");
        EXPECT_EQ(e.rotulo, "Arquivo");
        tracados.push_back(Texto(e));
    }
    std::vector<std::string> esperados;
    for (const char* n : apagados)
        esperados.push_back(pasta.arquivo(n));
    // Sorted on both sides because the order in which a folder lists its files is not fixed.
    std::sort(tracados.begin(), tracados.end());
    std::sort(esperados.begin(), esperados.end());
    EXPECT_EQ(tracados, esperados);
}

TEST_F(Trace, LinhaDeErroNaPastaDoTrace) {
    // No folder for error lines is set yet, so the line is lost and the result is still 0. The
    // comparison at the end proves that it was not written later.
    EXPECT_EQ(GravaLinhaErro("antes de abrir"), 0);
    ContextoTrace* c = Abre();
    EXPECT_EQ(GravaLinhaErro(nullptr), 0);
    GravaLinhaErro("primeira");
    TraceFecha(c);
    // The folder set at opening is still in force after the close, so this line joins the first in
    // the same file.
    GravaLinhaErro("depois de fechar");
    EXPECT_EQ(LeArquivoTodo(pasta.arquivo("Erro.20240315.dmp")),
              "10:20:30: primeira\n10:20:30: depois de fechar\n");
}

TEST_F(Trace, ErroSistemaEPermissoes) {
    Abre("", "", "", "T.dmp");
    std::filesystem::create_directories(pasta.arquivo("sub"));
    const std::string alvo = pasta.arquivo("sub/arquivo.dat");
    // Fails on purpose to set the system's last error to 2, no such file. ErroSistema reads that
    // value, so nothing that might change it can come in between.
    std::FILE* f = std::fopen(pasta.arquivo("nao/existe").c_str(), "rb");
    EXPECT_EQ(f, nullptr);
    ErroSistema("buffer do chamador");
    TracePermissoesCaminho(alvo.c_str());
    const auto v = Entradas(pasta.arquivo("T.dmp"));
    ASSERT_GE(v.size(), 3u);
    EXPECT_EQ(v[0].funcao, "ErroSistema");
    EXPECT_EQ(v[0].rotulo, "Erro");
    const std::string erro = Texto(v[0]);
    // A match at position 0 means that the text begins this way; the system's own wording after
    // the dash is left out, as it varies.
    EXPECT_EQ(erro.rfind("\n  LE: 2 - ", 0), 0u) << erro;
    EXPECT_NE(erro.find("\n  BU: buffer do chamador\n  UN: "), std::string::npos) << erro;
    // The last two levels: the test folder and its subfolder, each a status record and
    // a text.
    ASSERT_GE(v.size(), 5u);
    // Counted from the end because the number of levels above depends on where the temporary
    // folder lies. The last four entries are record and text for the test folder, then the same
    // pair for sub. The target file does not exist and adds none after them.
    const auto& binSub = v[v.size() - 2];
    const auto& txtSub = v[v.size() - 1];
    EXPECT_EQ(binSub.funcao, "Prm");
    EXPECT_EQ(binSub.rotulo, pasta.arquivo("sub"));
    EXPECT_EQ(binSub.dados.size(), 36u);
    EXPECT_EQ(txtSub.rotulo, "Permissao");
    EXPECT_NE(Texto(txtSub).find("\n  FN: " + pasta.arquivo("sub") + "\n  FT: Diretorio\n  PE: "),
              std::string::npos)
        << Texto(txtSub);
    EXPECT_EQ(v[v.size() - 4].rotulo, pasta.caminho());
}

TEST_F(Trace, FerramentaLeTrace) {
    Abre();
    TraceTexto("Funcao", "Rotulo", "linha de teste");
    TraceInteiro("Funcao", "Numero", 42);
    // Runs the built tool on the file while the trace is still open, so the tool has to be present
    // under the binaries folder.
    const std::string comando = std::string(CLINAVRO_BIN_DIR) + "/tools/LeTrace " +
                                pasta.arquivo("CliNavro.0001.TERM0001.20240315.1020.dmp");
    std::FILE* p = popen(comando.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string saida;
    char bloco[256];
    // A line longer than the buffer comes in pieces, and adding them up puts it together again.
    while (std::fgets(bloco, sizeof bloco, p))
        saida += bloco;
    EXPECT_EQ(pclose(p), 0);
    // #7 is the context number, and the number in brackets is the size of the data: 14 characters
    // here, 4 bytes for the integer below.
    EXPECT_NE(saida.find("[TERM0001] #7 Funcao | Rotulo | txt(14): linha de teste\n"),
              std::string::npos)
        << saida;
    EXPECT_NE(saida.find("Funcao | Numero | int(4): 42\n"), std::string::npos) << saida;
}

TEST_F(Trace, LinhasDeExecucaoNaoSeMisturam) {
    Abre("", "", "", "T.dmp");
    std::vector<std::thread> linhas;
    for (int t = 0; t < 4; ++t) {
        linhas.emplace_back([t] {
            // Each thread has its own letter and length, 100 to 250 characters, so an entry mixed
            // from two threads could not match what its label promises.
            const std::string texto(100 + t * 50, static_cast<char>('a' + t));
            for (int i = 0; i < 100; ++i)
                TraceTexto("Linha", std::to_string(t).c_str(), texto.c_str());
        });
    }
    for (auto& l : linhas)
        l.join();
    const auto v = Entradas(pasta.arquivo("T.dmp"));
    ASSERT_EQ(v.size(), 400u);
    for (const auto& e : v) {
        const int t = e.rotulo[0] - '0';
        EXPECT_EQ(Texto(e), std::string(100 + t * 50, static_cast<char>('a' + t)));
    }
}

#if !defined(_WIN32)
// Terminals of one shop share the trace file: several processes writing at once, every
// entry and every error line lands whole and the reader reads them all back.
TEST_F(Trace, ProcessosGravamNoMesmoArquivoSemSeCortarem) {
    // The children open no trace of their own; they write through the context opened here.
    Abre("", "", "", "T.dmp");
    constexpr int kProcessos = 4;
    constexpr int kEntradas = 300;
    std::vector<int32_t> filhos;
    for (int p = 0; p < kProcessos; ++p) {
        filhos.push_back(IniciaProcessoFilho([p] {
            // Half of the writers keep the file open between entries, as an export does.
            TraceMantemArquivo(p % 2 == 0);
            const std::string texto(100 + 37 * p, static_cast<char>('a' + p));
            for (int i = 0; i < kEntradas; ++i) {
                const std::string rotulo = std::to_string(p) + ":" + std::to_string(i);
                TraceTexto("Processo", rotulo.c_str(), texto.c_str());
                GravaLinhaErro(rotulo.c_str());
            }
            return 0;
        }));
        ASSERT_GT(filhos.back(), 0);
    }
    // All children must have ended before the file is read, or the count of 4 x 300 = 1200 entries
    // could come up short.
    for (int32_t f : filhos)
        EXPECT_EQ(EsperaProcessoFilho(f), 0);

    const auto v = Entradas(pasta.arquivo("T.dmp"));
    ASSERT_EQ(v.size(), static_cast<std::size_t>(kProcessos * kEntradas));
    // The next number expected from each process. The processes may interleave in any way, but the
    // entries of one must appear in the order it wrote them.
    std::vector<int> proxima(kProcessos, 0);
    for (const auto& e : v) {
        const int p = e.rotulo[0] - '0';
        // Checked before p is used as an index. Taking a single digit works because there are
        // fewer than ten processes.
        ASSERT_TRUE(p >= 0 && p < kProcessos) << e.rotulo;
        EXPECT_EQ(e.rotulo, std::to_string(p) + ":" + std::to_string(proxima[p]++));
        EXPECT_EQ(Texto(e), std::string(100 + 37 * p, static_cast<char>('a' + p)));
    }
    std::vector<int> linhas(kProcessos, 0);
    const std::string erros = LeArquivoTodo(pasta.arquivo("Erro.20240315.dmp"));
    std::size_t inicio = 0;
    for (std::size_t fim; (fim = erros.find('\n', inicio)) != std::string::npos; inicio = fim + 1) {
        const std::string linha = erros.substr(inicio, fim - inicio);
        ASSERT_EQ(linha.rfind("10:20:30: ", 0), 0u) << linha;
        // The prefix "10:20:30: " takes positions 0 to 9, so position 10 is the process digit. In
        // a line with nothing after the prefix it reads the terminator, and the range check below
        // stops the test.
        const int p = linha[10] - '0';
        ASSERT_TRUE(p >= 0 && p < kProcessos) << linha;
        EXPECT_EQ(linha.substr(10), std::to_string(p) + ":" + std::to_string(linhas[p]++));
    }
    // Holds only if the file ends in a line break; a last line cut short would leave inicio before
    // the end.
    EXPECT_EQ(inicio, erros.size());
    EXPECT_EQ(linhas, std::vector<int>(kProcessos, kEntradas));

    // The trace reader tool reads every entry.
    const std::string comando =
        std::string(CLINAVRO_BIN_DIR) + "/tools/LeTrace " + pasta.arquivo("T.dmp");
    std::FILE* leitor = popen(comando.c_str(), "r");
    ASSERT_NE(leitor, nullptr);
    int lidas = 0;
    char bloco[1024];
    // Adds 1 for each piece that holds the function name. The longest text has 211 characters, so
    // an entry's line fits the buffer and is counted once.
    while (std::fgets(bloco, sizeof bloco, leitor))
        lidas += std::strstr(bloco, "Processo | ") != nullptr;
    EXPECT_EQ(pclose(leitor), 0);
    EXPECT_EQ(lidas, kProcessos * kEntradas);
}
#endif

} // namespace
