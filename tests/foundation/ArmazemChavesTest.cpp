/*
 * Exercises the on-disk key store from its byte format up to its typed records. The first tests
 * check checksum and scrambling as pure functions on buffers; the later ones run on a fixture that
 * points the store at a fresh folder, write through the public calls, and then read back or damage
 * the files directly. Failures are produced by a process-wide hook that stops a file replacement
 * at a chosen step or after a byte count, and time comes from a replaceable clock. Store
 * configuration, hook and clock are shared process state, so the fixture resets them after each
 * test. Disk counters are compared as differences around a call.
 */
#include "foundation/FormatoArquivoChave.h"
#include "foundation/FormatoTrace.h"
#include "foundation/FuncoesArquivo.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/Lista.h"
#include "foundation/ListaRegistro.h"
#include "foundation/ListasSalvas.h"
#include "foundation/ProcessoDll.h"
#include "foundation/Registro.h"
#include "foundation/TravaPasta.h"
#include "foundation/biblsalvadados.h"

#include "PlatArquivo.h"
#include "PlatRelogio.h"
#include "support/PastaTemporaria.h"
#include "support/ProcessoFilho.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// Byte i is semente + 7 * i modulo 256: seed 1 gives 1, 8, 15, and byte 37 wraps to 4. As 7 is
// odd, the sequence repeats only after 256 bytes, so bytes read back shifted show up. Two
// different seeds differ at every position, so a mix of an old and a new record cannot equal
// either of them.
std::vector<uint8_t> Padrao(int32_t n, uint8_t semente) {
    std::vector<uint8_t> v(static_cast<std::size_t>(n));
    for (int32_t i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = static_cast<uint8_t>(semente + i * 7);
    return v;
}

// Gives each test its own folder and a configured store. The folder is a member, so it is
// destroyed after TearDown has closed the trace and reset the store, not while they may still
// refer to files in it. Tests that select a PIN pad or change the store and terminal names may
// leave them so, because TearDown resets the store.
class ArmazemChaves : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(DefineDiretoriosChaves(pasta.caminho().c_str(), "LOJA0001", "TERM0001"), 0);
    }
    // Also runs after an ASSERT has left the test body early. The hook and the clock are taken out
    // first, since a hook points to locals of the test that are gone by now and would otherwise
    // reach the next test.
    void TearDown() override {
        ArquivoDefineFalhasTeste(nullptr);
        plat::RelogioDefineTeste(nullptr);
        TraceFecha(TraceContextoAtual());
        ReiniciaArmazemChaves();
    }
    // Uses EXPECT because ASSERT needs a function that returns void. Asking for a path is not
    // neutral to the store: while it keeps what it knows of the keys, a path handed out means that
    // its holder may write the file. Tests of that knowledge must mind when they call this.
    std::string Caminho(const char* chave, int32_t flag = kParTerminal) {
        char buffer[1024];
        EXPECT_EQ(MontaCaminhoChave(buffer, sizeof buffer, chave, flag), 0);
        return buffer;
    }
    // Parses the whole trace file again on each call and gives the entries in file order as
    // "function/label". Labels of earlier cases stay in the list, so a caller looks at the last
    // one. It depends on the test having opened the trace under the name t.dmp.
    std::vector<std::string> RotulosTrace() {
        std::vector<std::string> rotulos;
        const std::string bytes = LeArquivoTodo(pasta.arquivo("t.dmp"));
        std::vector<EntradaTraceLida> entradas;
        TraceLeEntradas(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), entradas);
        for (const auto& e : entradas) rotulos.push_back(e.funcao + "/" + e.rotulo);
        return rotulos;
    }
    PastaTemporaria pasta;
};

// ---- Record form ----

TEST(FormatoArquivoChave, TenBytesStayClearElevenAreScrambled) {
    // Ten is the last length stored in clear and eleven the first one scrambled, so the loop
    // stands on both sides of the limit. The file takes four bytes more than the data in both
    // forms.
    for (int32_t n : {10, 11}) {
        const auto dados = Padrao(n, 0x41);
        std::vector<uint8_t> arquivo(static_cast<std::size_t>(n) + 4);
        ASSERT_EQ(MontaArquivoChave(dados.data(), n, arquivo.data()), n + 4);
        const bool claro = std::memcmp(arquivo.data(), dados.data(), dados.size()) == 0;
        EXPECT_EQ(claro, n == 10) << n;
        // The sum is taken over the clear data, also for eleven bytes, where the bytes in the file
        // are the scrambled ones. It follows the data with its low byte first: the low byte at
        // offset n, the high one at n + 3.
        const uint32_t soma = CalculaChecksumChave(dados.data(), n);
        EXPECT_EQ(arquivo[static_cast<std::size_t>(n)], static_cast<uint8_t>(soma));
        EXPECT_EQ(arquivo[static_cast<std::size_t>(n) + 3], static_cast<uint8_t>(soma >> 24));
    }
}

TEST(FormatoArquivoChave, RoundTripsAndZeroFilledFilesFail) {
    std::mt19937 gerador(7);
    // Tries each length from 0 to 40, which crosses the clear and scrambled limit, then steps by
    // 97 up to 2950. The generator has a fixed seed, so a failing length fails again on the next
    // run.
    for (int32_t n = 0; n < 3000; n += (n < 40 ? 1 : 97)) {
        std::vector<uint8_t> dados(static_cast<std::size_t>(n));
        for (auto& b : dados) b = static_cast<uint8_t>(gerador());
        std::vector<uint8_t> arquivo(dados.size() + 4);
        MontaArquivoChave(dados.data(), n, arquivo.data());
        // The check works in place: it undoes the scrambling in the buffer it was given, which is
        // why the next line finds the clear data at the start of arquivo.
        ASSERT_EQ(ConfereArquivoChave(arquivo.data(), n + 4, nullptr), n);
        EXPECT_TRUE(std::equal(dados.begin(), dados.end(), arquivo.begin())) << n;
        // A file of zeros, as a crash can leave behind, must not pass as a record. Even with n = 0
        // it fails, because the sum of no data is a nonzero starting constant and not zero.
        std::vector<uint8_t> zeros(dados.size() + 4, 0);
        EXPECT_EQ(ConfereArquivoChave(zeros.data(), n + 4, nullptr), -1) << n;
    }
    // Bytes above 127 count as unsigned.
    const uint8_t altos[] = {0xFF, 0x80};
    EXPECT_NE(CalculaChecksumChave(altos, 2), CalculaChecksumChave(altos, 1));
}

// The checksum of the stored files, byte pair by byte pair as every build wrote it: files of
// older builds read, and the reverse.
TEST(FormatoArquivoChave, ChecksumIsThePairSumOfEveryBuild) {
    std::mt19937 gerador(11);
    for (int32_t n : {0, 1, 2, 3, 121, 545, 16388, 65536}) {
        std::vector<uint8_t> dados(static_cast<std::size_t>(n));
        for (auto& b : dados)
            b = static_cast<uint8_t>(gerador());
        // The loop starts at 1, so lengths 0 and 1 give the starting constant itself. Each later
        // byte adds itself times 0x0001003F and the byte before it times 0x83, modulo 2^32. The
        // bytes 1, 2 add 0x2007E + 0x83 = 0x20101, which gives 0x5A3E97E2. A change to either
        // constant would make the files already stored unreadable.
        uint32_t esperado = 0x5A3C96E1u;
        for (int32_t i = 1; i < n; ++i)
            esperado += dados[static_cast<std::size_t>(i)] * 0x0001003Fu +
                        dados[static_cast<std::size_t>(i) - 1] * 0x00000083u;
        EXPECT_EQ(CalculaChecksumChave(dados.data(), n), esperado) << n;
    }
}

// The scrambled form of the stored files as every build wrote it, pass by pass and byte by
// byte: the exchange of the halves, then each byte the XOR of all up to it plus a constant.
TEST(FormatoArquivoChave, ScrambleIsTheChainOfEveryBuild) {
    std::mt19937 gerador(13);
    for (int32_t n : {11, 12, 15, 16, 17, 121, 545, 1031, 16388}) {
        std::vector<uint8_t> dados(static_cast<std::size_t>(n));
        for (auto& b : dados)
            b = static_cast<uint8_t>(gerador());
        std::vector<uint8_t> esperado = dados;
        // The partner index falls in the upper part, which is one longer when n is odd. For n = 11
        // the parts are 5 and 6, and bytes 0 to 4 change places with 10, 5, 6, 7 and 8. Partners
        // can repeat: with n = 545 the upper part is 273, a multiple of 7, so i and i + 39 share
        // one. The exchanges therefore depend on their order and must be undone from the last to
        // the first.
        const int32_t metade = n / 2, resto = n - metade;
        for (int32_t i = 0; i < metade; ++i)
            std::swap(esperado[static_cast<std::size_t>(i)],
                      esperado[static_cast<std::size_t>(metade + (i * 7 + 5) % resto)]);
        // The accumulator keeps the XOR without the added constant. A first byte 0x41 gives 0xA7 ^
        // 0x41 = 0xE6 and is stored as 0x23; a following 0x00 leaves 0xE6 and is stored as 0x23
        // too. Each b must be read into the accumulator before it is overwritten. To undo it,
        // subtract 0x3D and XOR with the accumulator of the byte before.
        uint8_t acumulado = 0xA7;
        for (auto& b : esperado) {
            acumulado = static_cast<uint8_t>(acumulado ^ b);
            b = static_cast<uint8_t>(acumulado + 0x3D);
        }
        std::vector<uint8_t> arquivo(dados.size() + 4);
        MontaArquivoChave(dados.data(), n, arquivo.data());
        EXPECT_TRUE(std::equal(esperado.begin(), esperado.end(), arquivo.begin())) << n;
    }
}

// ---- Folders ----

TEST_F(ArmazemChaves, PathsAreBuiltFromTheBaseAndThePair) {
    EXPECT_EQ(Caminho("00"), pasta.caminho() + "/ChavesCliNavro/LOJA0001/TERM0001/00");
    // Until a PIN pad is selected, its pair of folders is the terminal's own, so both flags lead
    // to the same file.
    EXPECT_EQ(Caminho("00", kParPinPad), Caminho("00"));
    // The length counts the characters taken from the serial, before the filter: the first eight
    // are "AB-12 :x", and the letters and digits among them leave AB12x.
    ASSERT_EQ(SelecionaDiretorioPinPad("AB-12 :xyz", 8), 0);
    EXPECT_EQ(Caminho("15", kParPinPad), pasta.caminho() + "/ChavesCliNavro/PinPad/AB12x/15");
    // A later configuration keeps the PIN pad's own folder.
    ASSERT_EQ(DefineDiretoriosChaves(pasta.caminho().c_str(), "L2", "T2"), 0);
    EXPECT_EQ(Caminho("15", kParPinPad), pasta.caminho() + "/ChavesCliNavro/PinPad/AB12x/15");
    // Eight bytes cannot hold the path. The call fails and does not hand back a shortened path,
    // which could name another file.
    char buffer[8];
    EXPECT_EQ(MontaCaminhoChave(buffer, sizeof buffer, "00", kParTerminal), -1);
    // No store code nor terminal id: the asterisks are not a folder name everywhere.
    ASSERT_EQ(DefineDiretoriosChaves(pasta.caminho().c_str(), "********", "********"), 0);
    EXPECT_EQ(Caminho("00"), pasta.caminho() + "/ChavesCliNavro/________/________/00");
    EXPECT_EQ(GravaChave("00", "x", 1, kParTerminal), 1);
    char grande[1024];
    // The buffer is large enough here, so the refusal comes from the key itself: it is held to the
    // same rule against leaving its folder as the store and terminal names are.
    EXPECT_EQ(MontaCaminhoChave(grande, sizeof grande, "../00", kParTerminal), -1);
}

TEST_F(ArmazemChaves, NamesThatCouldLeaveTheirFolderAreRefused) {
    // Each name is tried as store, as terminal and as PIN-pad folder. A refused configuration does
    // not leave the former one in force: paths and writes fail until a valid pair is given. The
    // valid pair set near the end of each turn makes this a real check in the next one, where a
    // pair is configured when the refusal comes.
    for (const char* nome : {"a/b", "a\\b", "..", "x..y", ".", ""}) {
        EXPECT_EQ(DefineDiretoriosChaves(pasta.caminho().c_str(), nome, "T"), -1) << nome;
        char buffer[1024];
        EXPECT_EQ(MontaCaminhoChave(buffer, sizeof buffer, "00", kParTerminal), -1) << nome;
        EXPECT_EQ(GravaChave("00", "x", 1, kParTerminal), 0);
        EXPECT_EQ(DefineDiretoriosChaves(pasta.caminho().c_str(), "L", nome), -1) << nome;
        ASSERT_EQ(DefineDiretoriosChaves(pasta.caminho().c_str(), "L", "T"), 0);
        EXPECT_EQ(DefineDiretoriosPinPad("PinPad", nome), -1) << nome;
    }
    // None of the three characters is a letter or a digit, so no folder name is left after the
    // filter, and the selection must fail rather than use an empty name.
    EXPECT_EQ(SelecionaDiretorioPinPad("-/.", 3), -1);
    // Configuring folders and building paths create nothing on disk, and the refused writes did
    // not either.
    EXPECT_EQ(std::filesystem::exists(pasta.caminho() + "/ChavesCliNavro"), false);
}

// Anything with a drive letter, and the empty name, becomes the library's folder, whatever follows
// the drive. A relative path goes below that folder with its backslashes turned and a leading ".\"
// dropped, while an absolute Unix path is kept as it is.
TEST(MapeiaDiretorioBase, WindowsFormsMapToTheLibraryFolder) {
    const std::string dll = DiretorioDll();
    EXPECT_EQ(MapeiaDiretorioBase("c:\\CliNavro"), dll);
    EXPECT_EQ(MapeiaDiretorioBase("D:\\dados"), dll);
    EXPECT_EQ(MapeiaDiretorioBase(""), dll);
    EXPECT_EQ(MapeiaDiretorioBase("/var/lib/clinavro"), "/var/lib/clinavro");
    // With an empty library folder the slash must go too, or a relative path would be expected at
    // the root of the disk.
    const std::string prefixo = dll.empty() ? "" : dll + "/";
    EXPECT_EQ(MapeiaDiretorioBase(".\\estado"), prefixo + "estado");
    EXPECT_EQ(MapeiaDiretorioBase("estado\\chaves"), prefixo + "estado/chaves");
}

// ---- Core operations ----

#if !defined(_WIN32) // fork
TEST_F(ArmazemChaves, RecordsSurviveAFreshProcess) {
    const auto dados = Padrao(545, 3);
    ASSERT_EQ(GravaChave("01", dados.data(), 545, kParTerminal), 545);
    const std::string base = pasta.caminho();
    // The child starts with a copy of the parent's memory, so it resets the store and configures
    // it again before it reads; the data must then come from the file. The exit codes 2, 3 and 4
    // tell which step failed.
    const int32_t pid = IniciaProcessoFilho([&] {
        ReiniciaArmazemChaves();
        if (DefineDiretoriosChaves(base.c_str(), "LOJA0001", "TERM0001") != 0) return 2;
        std::vector<uint8_t> lido(600);
        if (LeChave("01", lido.data(), 600, kParTerminal) != 545) return 3;
        return std::equal(dados.begin(), dados.end(), lido.begin()) ? 0 : 4;
    });
    EXPECT_EQ(EsperaProcessoFilho(pid), 0);
}
#endif

TEST_F(ArmazemChaves, DamagedFilesReadAsAbsent) {
    TraceAbre(1, pasta.caminho().c_str(), "t.dmp", nullptr, nullptr, 1, "");
    const auto dados = Padrao(121, 9);
    const std::string caminho = Caminho("00");
    struct Caso {
        const char* nome;
        void (*estraga)(std::string&);
        const char* rotulo;
    };
    // The file holds 121 bytes of data and 4 of checksum. One byte more or less moves the place
    // where the checksum is read, so a wrong length shows up as a checksum error. Three bytes
    // cannot even hold the checksum, which is why that case has a label of its own.
    const Caso casos[] = {
        {"flipped", [](std::string& s) { s[50] = static_cast<char>(s[50] ^ 0x10); }, "LC/Err.CRC"},
        {"truncated", [](std::string& s) { s.resize(s.size() - 1); }, "LC/Err.CRC"},
        {"extended", [](std::string& s) { s.push_back('\0'); }, "LC/Err.CRC"},
        {"zeros", [](std::string& s) { s.assign(s.size(), '\0'); }, "LC/Err.CRC"},
        {"three bytes", [](std::string& s) { s.resize(3); }, "LC/Err.DadosInsufic"},
        {"checksum", [](std::string& s) { s[s.size() - 1] = static_cast<char>(s.back() + 1); }, "LC/Err.CRC"},
    };
    for (const Caso& caso : casos) {
        // Writes a good record before each damage, since the case before left the file damaged and
        // sometimes with another size. The write must therefore also succeed over such a file.
        ASSERT_EQ(GravaDadosVenda(dados.data()), 121);
        std::string conteudo = LeArquivoTodo(caminho);
        caso.estraga(conteudo);
        EscreveArquivoTodo(caminho, conteudo);
        // The buffer starts with 0xEE so that the comparison with zeros proves that a failed read
        // clears it. Without this, a caller could take old contents for a record.
        std::vector<uint8_t> lido(121, 0xEE);
        EXPECT_EQ(LeDadosVenda(lido.data()), 0) << caso.nome;
        EXPECT_EQ(lido, std::vector<uint8_t>(121, 0)) << caso.nome;
        const auto rotulos = RotulosTrace();
        ASSERT_FALSE(rotulos.empty());
        EXPECT_EQ(rotulos.back(), caso.rotulo) << caso.nome;
    }
}

TEST_F(ArmazemChaves, ReadSizeMustHoldTheWholeRecord) {
    const auto dados = Padrao(40, 1);
    ASSERT_EQ(GravaChave("1D", dados.data(), 40, kParTerminal), 40);
    std::vector<uint8_t> lido(100);
    // A buffer one byte too small gets nothing instead of the first 39 bytes. A larger one is
    // fine, and the result is the length of the record, not of the buffer.
    EXPECT_EQ(LeChave("1D", lido.data(), 39, kParTerminal), 0);
    EXPECT_EQ(LeChave("1D", lido.data(), 40, kParTerminal), 40);
    EXPECT_EQ(LeChave("1D", lido.data(), 100, kParTerminal), 40);
    EXPECT_EQ(LeChave("1X", lido.data(), 100, kParTerminal), 0);
}

TEST_F(ArmazemChaves, LeftoverTemporaryFilesAreIgnored) {
    const auto velho = Padrao(121, 1);
    const auto novo = Padrao(121, 2);
    ASSERT_EQ(GravaDadosVenda(velho.data()), 121);
    EscreveArquivoTodo(Caminho("00") + ".tmp", "lixo");
    // The second leftover has 125 bytes, just the size of a stored sale record with its checksum,
    // so its size alone would not give it away.
    EscreveArquivoTodo(Caminho("00") + ".999-1.tmp", std::string(125, 'x'));
    std::vector<uint8_t> lido(121);
    ASSERT_EQ(LeDadosVenda(lido.data()), 121);
    EXPECT_EQ(lido, velho);
    ASSERT_EQ(GravaDadosVenda(novo.data()), 121);
    ASSERT_EQ(LeDadosVenda(lido.data()), 121);
    EXPECT_EQ(lido, novo);
}

TEST_F(ArmazemChaves, AFailedWriteKeepsTheOldRecord) {
    const auto velho = Padrao(kTamanhoEstadoCaixaCB, 1);
    const auto novo = Padrao(kTamanhoEstadoCaixaCB, 2);
    ASSERT_EQ(GravaEstadoCaixaCB(velho.data()), kTamanhoEstadoCaixaCB);
    // Each of these steps comes before the new file has taken the old one's name, so the old
    // record must still be there whole. The folder flush is not in the list: it comes after the
    // rename, when the new record is already in place.
    for (PassoSubstituicao passo : {PassoSubstituicao::CriaTemporario, PassoSubstituicao::Escreve,
                                    PassoSubstituicao::DescarregaArquivo,
                                    PassoSubstituicao::Renomeia}) {
        // The hook is a plain function pointer, so its lambda can capture nothing and gets its
        // target through the void pointer. The context must live as long as the hook is installed.
        struct Contexto {
            PassoSubstituicao alvo;
        } contexto{passo};
        FalhasArquivoTeste falhas{-1,
                                  [](PassoSubstituicao p, void* c) {
                                      return p == static_cast<Contexto*>(c)->alvo
                                                 ? AcaoFalhaTeste::Falha
                                                 : AcaoFalhaTeste::Segue;
                                  },
                                  &contexto};
        ArquivoDefineFalhasTeste(&falhas);
        EXPECT_EQ(GravaEstadoCaixaCB(novo.data()), 0);
        // Must come before the end of the loop body, because the hook points to falhas and
        // contexto, which are made anew in each turn.
        ArquivoDefineFalhasTeste(nullptr);
        std::vector<uint8_t> lido(kTamanhoEstadoCaixaCB);
        ASSERT_EQ(LeEstadoCaixaCB(lido.data()), kTamanhoEstadoCaixaCB);
        EXPECT_EQ(lido, velho);
    }
}

// The sale context on disk is written over where it is, its data flushed before the write
// returns; a new one, or one of another size, is replaced as a file.
TEST_F(ArmazemChaves, TheSaleContextIsWrittenOverWhereItIs) {
    struct Disco {
        int64_t arquivos, pastas, renomeacoes;
    };
    // The counters run for the whole process and also hold the work of earlier tests, so a single
    // reading means nothing; the test uses differences between two of them.
    const auto agora = [] {
        const plat::ContagemDisco c = plat::ContagemDiscoSO();
        return Disco{c.descargasArquivo, c.descargasPasta, c.renomeacoes};
    };
    // Writes one sale context, reads it back and returns the number of renames this took: 1 when
    // the file was replaced, 0 when it was written over in place. The read falls between the two
    // counts as well, so it must not flush anything.
    const auto grava = [&](uint8_t semente) {
        const Disco antes = agora();
        const auto venda = Padrao(kTamanhoDadosVenda, semente);
        EXPECT_EQ(GravaDadosVenda(venda.data()), kTamanhoDadosVenda);
        std::vector<uint8_t> lido(kTamanhoDadosVenda);
        EXPECT_EQ(LeDadosVenda(lido.data()), kTamanhoDadosVenda);
        EXPECT_EQ(lido, venda);
        const Disco depois = agora();
        // Its data always; its folder never (a replace leaves it to the next complete write).
        EXPECT_EQ(depois.arquivos - antes.arquivos, 1);
        EXPECT_EQ(depois.pastas - antes.pastas, 0);
        return depois.renomeacoes - antes.renomeacoes;
    };
    EXPECT_EQ(grava(1), 1); // none yet
    EXPECT_EQ(grava(2), 0);
    EXPECT_EQ(grava(3), 0);
    const auto curto = Padrao(60, 4);
    // Puts 60 bytes under the same key, a file of 64 bytes where a sale context takes 125. The
    // next write must replace it, and the one after that finds the right size again and goes in
    // place.
    ASSERT_EQ(GravaChave("00", curto.data(), 60, kParTerminal), 60);
    EXPECT_EQ(grava(5), 1); // another size
    EXPECT_EQ(grava(6), 0);
    EXPECT_EQ(LeArquivoTodo(Caminho("00")).size(), 125u);
    // The pattern asks for at least one character after "00", so it skips the record itself and
    // finds temporary files left next to it.
    EXPECT_TRUE(plat::DiretorioSOLista(DiretorioChaves(kParTerminal).c_str(), "00?*").empty());
}

// A write over the sale context that fails is reported; one that stopped before writing
// leaves the old record, one cut short leaves a record that reads as damaged.
TEST_F(ArmazemChaves, AFailedWriteOverTheSaleContextIsReported) {
    const auto velho = Padrao(kTamanhoDadosVenda, 1);
    const auto novo = Padrao(kTamanhoDadosVenda, 2);
    struct Caso {
        const char* nome;
        PassoSubstituicao passo;
        int64_t bytes; // the write stops after this many bytes (-1: never)
        SituacaoChave depois;
        bool velhoFica;
    };
    // In the first case nothing was written, so the old record stays. In the second all bytes are
    // in the file and the new record reads back, although the call reported 0: a failed result
    // does not mean that the old data is still there. In the third, 60 new bytes out of 125 are
    // followed by old ones, and the checksum fits neither record.
    const Caso casos[] = {
        {"the write fails", PassoSubstituicao::Escreve, -1, SituacaoChave::Lida, true},
        {"the flush fails", PassoSubstituicao::DescarregaArquivo, -1, SituacaoChave::Lida, false},
        {"the write is cut short", PassoSubstituicao::CriaTemporario, 60, SituacaoChave::Ilegivel,
         false},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        ASSERT_EQ(GravaDadosVenda(velho.data()), kTamanhoDadosVenda);
        struct Contexto {
            PassoSubstituicao alvo;
            // False for the case with a byte limit: the hook then lets every step pass, so that
            // case's passo has no effect and the limit alone stops the write.
            bool falha;
        } contexto{caso.passo, caso.bytes < 0};
        FalhasArquivoTeste falhas{caso.bytes,
                                  [](PassoSubstituicao p, void* c) {
                                      const auto* x = static_cast<Contexto*>(c);
                                      return x->falha && p == x->alvo ? AcaoFalhaTeste::Falha
                                                                      : AcaoFalhaTeste::Segue;
                                  },
                                  &contexto};
        // The count must stay the same over the failed write: a write in place that fails does not
        // go on to replace the file.
        const int64_t renomeacoes = plat::ContagemDiscoSO().renomeacoes;
        ArquivoDefineFalhasTeste(&falhas);
        EXPECT_EQ(GravaDadosVenda(novo.data()), 0);
        ArquivoDefineFalhasTeste(nullptr);
        EXPECT_EQ(plat::ContagemDiscoSO().renomeacoes, renomeacoes);
        std::vector<uint8_t> lido(kTamanhoDadosVenda);
        // Starts with a value that no case expects, so a call that leaves it unset fails the test.
        SituacaoChave situacao = SituacaoChave::Falha;
        LeChaveSituacao("00", lido.data(), kTamanhoDadosVenda, kParTerminal, &situacao);
        EXPECT_EQ(situacao, caso.depois);
        if (caso.depois == SituacaoChave::Lida) {
            EXPECT_EQ(lido, caso.velhoFica ? velho : novo);
        }
        // The next write puts it right.
        ASSERT_EQ(GravaDadosVenda(novo.data()), kTamanhoDadosVenda);
        ASSERT_EQ(LeDadosVenda(lido.data()), kTamanhoDadosVenda);
        EXPECT_EQ(lido, novo);
    }
}

TEST_F(ArmazemChaves, ItemsCarryTheirOwnChecksum) {
    const auto a = Padrao(69, 1), b = Padrao(69, 2), c = Padrao(69, 3);
    for (const auto* item : {&a, &b, &c})
        ASSERT_EQ(AcrescentaControleTabelaPinPad(item->data()), 69);
    // Appended items collect in 17.tmp, and readers see nothing of them until the commit gives
    // that file the name 17.
    EXPECT_EQ(ExisteArquivoChave("17", kParTerminal), 0);
    ASSERT_EQ(EfetivaControleTabelasPinPad(), 0);
    EXPECT_EQ(ExisteArquivoChave("17.tmp", kParTerminal), 0);
    std::vector<uint8_t> lido(69);
    ASSERT_EQ(LeControleTabelaPinPad(2, lido.data()), 69);
    EXPECT_EQ(lido, c);
    EXPECT_EQ(LeControleTabelaPinPad(3, lido.data()), 0);
    std::string conteudo = LeArquivoTodo(Caminho("17"));
    // Each item takes 69 bytes and its own 4 of checksum, so item i starts at 73 * i. Offset 73 +
    // 5 is in item 1: that one reads as absent, while item 0 stays readable.
    ASSERT_EQ(conteudo.size(), 3u * 73u);
    conteudo[73 + 5] = static_cast<char>(conteudo[73 + 5] ^ 1);
    EscreveArquivoTodo(Caminho("17"), conteudo);
    EXPECT_EQ(LeControleTabelaPinPad(1, lido.data()), 0);
    EXPECT_EQ(LeControleTabelaPinPad(0, lido.data()), 69);
    // A buffer smaller than the item gives -1, unlike the 0 for a damaged item or one past the
    // end.
    EXPECT_EQ(LeItemChave("17", 0, 69, lido.data(), 68, kParTerminal), -1);
    // A torn item at the end of a working file stops further appends.
    EscreveArquivoTodo(Caminho("17") + ".tmp", std::string(10, 'x'));
    EXPECT_EQ(AcrescentaControleTabelaPinPad(a.data()), 0);
    // No working file exists for this key, so there is nothing to commit. That is an error and not
    // an empty table.
    EXPECT_EQ(EfetivaArquivoChaveTemporario("1Z", kParTerminal), -1);
}

// ---- Typed records ----

TEST_F(ArmazemChaves, FixedSizeRecordsRoundTrip) {
    struct Caso {
        const char* chave;
        int32_t tamanho;
        int32_t (*grava)(const void*);
        int32_t (*le)(void*);
    };
    const Caso casos[] = {
        {"00", kTamanhoDadosVenda, GravaDadosVenda, LeDadosVenda},
        {"07", kTamanhoEstadoCaixaCB, GravaEstadoCaixaCB, LeEstadoCaixaCB},
        {"09", kTamanhoDadosBanrisul, GravaDadosBanrisul, LeDadosBanrisul},
        {"1C", kTamanhoControlePinPad, GravaControlePinPad, LeControlePinPad},
    };
    uint8_t semente = 0;
    for (const Caso& caso : casos) {
        // A new seed for each key gives every record its own contents, so two keys that led to the
        // same file, or a reader paired with the wrong key, would be noticed.
        const auto dados = Padrao(caso.tamanho, ++semente);
        ASSERT_EQ(caso.grava(dados.data()), caso.tamanho) << caso.chave;
        EXPECT_EQ(std::filesystem::file_size(Caminho(caso.chave)),
                  static_cast<uintmax_t>(caso.tamanho) + 4);
        std::vector<uint8_t> lido(static_cast<std::size_t>(caso.tamanho));
        ASSERT_EQ(caso.le(lido.data()), caso.tamanho) << caso.chave;
        EXPECT_EQ(lido, dados) << caso.chave;
    }
    struct CasoVariavel {
        const char* chave;
        int32_t (*grava)(const void*, int32_t);
        int32_t (*le)(void*, int32_t);
    };
    const CasoVariavel variaveis[] = {
        {"02", GravaChaveReenvio4, LeChaveReenvio4},
        {"04", GravaComprovanteSalvo, LeComprovanteSalvo},
        {"05", GravaViaComprovanteSalva, LeViaComprovanteSalva},
        {"11", GravaTabelaCartaoSeguro, LeTabelaCartaoSeguro},
        {"12", GravaChaveTabelaCartaoSeguro, LeChaveTabelaCartaoSeguro},
        {"1D", GravaDadosVoucher, LeDadosVoucher},
    };
    for (const CasoVariavel& caso : variaveis) {
        const auto dados = Padrao(200, ++semente);
        ASSERT_EQ(caso.grava(dados.data(), 200), 200) << caso.chave;
        // All readers get the capacity of the receipt, more than the 200 bytes stored, and must
        // return the stored length.
        std::vector<uint8_t> lido(kTamanhoComprovanteSalvo);
        ASSERT_EQ(caso.le(lido.data(), kTamanhoComprovanteSalvo), 200) << caso.chave;
        EXPECT_TRUE(std::equal(dados.begin(), dados.end(), lido.begin())) << caso.chave;
    }
    EXPECT_EQ(GravaTabelaCartaoSeguro(Padrao(2049, 0).data(), 2049), 0);
    EXPECT_EQ(ApagaChaveReenvio4(), 0);
    EXPECT_EQ(ExisteArquivoChave("02", kParTerminal), 0);
    // Deleting twice gives 0 both times: a record that is already gone counts as deleted.
    EXPECT_EQ(ApagaDadosVoucher(), 0);
    EXPECT_EQ(ApagaDadosVoucher(), 0);
}

TEST_F(ArmazemChaves, ANewReceiptDropsTheOldFurtherCopy) {
    // The further copy has to be stored first, since the point is that the receipt's write removes
    // it. Otherwise a copy of the former receipt could be taken for one of the new.
    const auto via = Padrao(30, 1);
    ASSERT_EQ(GravaViaComprovanteSalva(via.data(), 30), 30);
    const auto comprovante = Padrao(kTamanhoComprovanteSalvo, 2);
    ASSERT_EQ(GravaComprovanteSalvo(comprovante.data(), kTamanhoComprovanteSalvo),
              kTamanhoComprovanteSalvo);
    EXPECT_EQ(ExisteArquivoChave("05", kParTerminal), 0);
    std::vector<uint8_t> lido(kTamanhoComprovanteSalvo);
    EXPECT_EQ(LeComprovanteSalvo(lido.data(), kTamanhoComprovanteSalvo), kTamanhoComprovanteSalvo);
    EXPECT_EQ(lido, comprovante);
}

// Written in place: a receipt cut short by a crash reads as none, never as another.
TEST_F(ArmazemChaves, AReceiptCutShortReadsAsNone) {
    const auto comprovante = Padrao(kTamanhoComprovanteSalvo, 2);
    ASSERT_EQ(GravaComprovanteSalvo(comprovante.data(), kTamanhoComprovanteSalvo),
              kTamanhoComprovanteSalvo);
    // There is no hook function here, just the limit of 1000 bytes. The write goes over the old
    // receipt, so the old one is lost as well: the file begins with new bytes and the checksum
    // rejects it. The full write that follows must work over that damaged file.
    FalhasArquivoTeste falhas{1000, nullptr, nullptr};
    ArquivoDefineFalhasTeste(&falhas);
    const auto outro = Padrao(kTamanhoComprovanteSalvo, 9);
    EXPECT_EQ(GravaComprovanteSalvo(outro.data(), kTamanhoComprovanteSalvo), 0);
    ArquivoDefineFalhasTeste(nullptr);
    std::vector<uint8_t> lido(kTamanhoComprovanteSalvo);
    EXPECT_EQ(LeComprovanteSalvo(lido.data(), kTamanhoComprovanteSalvo), 0);
    ASSERT_EQ(GravaComprovanteSalvo(outro.data(), kTamanhoComprovanteSalvo),
              kTamanhoComprovanteSalvo);
    EXPECT_EQ(LeComprovanteSalvo(lido.data(), kTamanhoComprovanteSalvo), kTamanhoComprovanteSalvo);
    EXPECT_EQ(lido, outro);
}

TEST_F(ArmazemChaves, ConfirmationsTableIsHeadPlusWholeRecords) {
    std::vector<uint8_t> imagem = Padrao(kTamanhoConfirmacoes, 5);
    std::vector<uint8_t> lido(kTamanhoConfirmacoes);
    for (int32_t quantidade : {0, 1, 100}) {
        // The length follows from the count passed in: 4, 549 and 54504 bytes for 0, 1 and 100
        // records. The four head bytes are stored just as the image has them, here 5, 12, 19 and
        // 26, and are not set from the count.
        ASSERT_EQ(GravaConfirmacoes(imagem.data(), quantidade), 4 + 545 * quantidade);
        EXPECT_EQ(LeConfirmacoes(lido.data(), kTamanhoConfirmacoes), 4 + 545 * quantidade);
        EXPECT_TRUE(std::equal(lido.begin(), lido.begin() + 4 + 545 * quantidade, imagem.begin()));
    }
    EXPECT_EQ(GravaConfirmacoes(imagem.data(), 101), 0);
    // Five bytes pass the checksum but are not a head with whole records of 545, so the reader
    // must refuse them by their length.
    ASSERT_EQ(GravaChave("01", imagem.data(), 5, kParTerminal), 5);
    EXPECT_EQ(LeConfirmacoes(lido.data(), kTamanhoConfirmacoes), 0);
}

TEST_F(ArmazemChaves, RecordsWithDefaultsWhenAbsent) {
    std::vector<uint8_t> bloco(75, 0xEE);
    // The result codes differ between these records. Here 1 means that defaults were filled in and
    // 0 that a record was read, while the date and the time stamp below also give 1 for defaults
    // but return the length, 8 or 11, when read.
    EXPECT_EQ(LeEstatisticasRedecard(bloco.data()), 1);
    EXPECT_EQ(bloco, std::vector<uint8_t>(75, 0));
    const auto estatisticas = Padrao(75, 3);
    EXPECT_EQ(GravaEstatisticasRedecard(estatisticas.data()), 0);
    EXPECT_EQ(LeEstatisticasRedecard(bloco.data()), 0);
    EXPECT_EQ(bloco, estatisticas);
    // A record one byte short has a valid checksum, yet it gives the defaults as if it were
    // absent.
    ASSERT_EQ(GravaChave("0A", estatisticas.data(), 74, kParTerminal), 74);
    EXPECT_EQ(LeEstatisticasRedecard(bloco.data()), 1);

    char data[8];
    EXPECT_EQ(LeDataInformacoesPinPad(data), 1);
    // The date fills its eight bytes without a terminator, so the length must be passed along.
    EXPECT_EQ(std::string(data, 8), "00000000");
    EXPECT_EQ(GravaDataInformacoesPinPad("20240131"), 0);
    EXPECT_EQ(LeDataInformacoesPinPad(data), 8);
    EXPECT_EQ(std::string(data, 8), "20240131");

    char carimbo[kTamanhoTimeStampTabelas];
    EXPECT_EQ(LeTimeStampTabelasPinPad(carimbo, kParTerminal), 1);
    EXPECT_STREQ(carimbo, "");
    // Ten characters are kept from the fourteen, and the result of 11 counts the terminator stored
    // with them.
    EXPECT_EQ(GravaTimeStampTabelasPinPad("12345678901234"), 11);
    EXPECT_EQ(LeTimeStampTabelasPinPad(carimbo, kParTerminal), 11);
    EXPECT_STREQ(carimbo, "1234567890");
}

TEST_F(ArmazemChaves, PinPadInformationIsStampedWithItsServerStoreAndTerminal) {
    std::vector<uint8_t> registro = Padrao(kTamanhoInformacoesPinPad, 1);
    // The call writes server, store and terminal into the caller's own buffer, at offsets 0, 290
    // and 3314. That is why registro can be compared with the record read back further down, and
    // why it may not be constant data.
    ASSERT_EQ(GravaInformacoesPinPadEnviadas(registro.data(), "10.0.0.1:3000"), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(registro.data()), "10.0.0.1:3000");
    EXPECT_STREQ(reinterpret_cast<const char*>(registro.data() + 290), "LOJA0001");
    EXPECT_STREQ(reinterpret_cast<const char*>(registro.data() + 3314), "TERM0001");
    std::vector<uint8_t> lido(kTamanhoInformacoesPinPad);
    EXPECT_EQ(LeInformacoesPinPadEnviadas(lido.data(), "10.0.0.1:3000"), kTamanhoInformacoesPinPad);
    EXPECT_EQ(lido, registro);
    EXPECT_EQ(LeInformacoesPinPadEnviadas(lido.data(), "10.0.0.2:3000"), 1);
    EXPECT_EQ(lido, std::vector<uint8_t>(kTamanhoInformacoesPinPad, 0));
    ASSERT_EQ(DefineDiretoriosChaves(pasta.caminho().c_str(), "LOJA0001", "TERM0001"), 0);
    // Same folder, another terminal name stamped: a copy carried between terminals.
    std::filesystem::create_directories(pasta.caminho() + "/ChavesCliNavro/LOJA0001/TERM0002");
    // Copies the file whole, with its checksum intact, so what makes the reader refuse it in the
    // other folder is the terminal name stamped inside.
    std::filesystem::copy_file(Caminho("0C"),
                               pasta.caminho() + "/ChavesCliNavro/LOJA0001/TERM0002/0C");
    ASSERT_EQ(DefineDiretoriosChaves(pasta.caminho().c_str(), "LOJA0001", "TERM0002"), 0);
    EXPECT_EQ(LeInformacoesPinPadEnviadas(lido.data(), "10.0.0.1:3000"), 1);
}

TEST_F(ArmazemChaves, TopUpBlocksAreDeletedWithTheirCount) {
    for (int32_t parte = 0; parte < 3; ++parte) {
        // The sizes 50, 51 and 52 tell the blocks apart: reading part 1 must give 51. The count of
        // 3, stored under 0E_2, goes with each part, and the deletion clears that count along with
        // the blocks.
        const auto dados = Padrao(50 + parte, static_cast<uint8_t>(parte));
        ASSERT_EQ(GravaBlocoRecarga0F(2, dados.data(), 50 + parte, 3, parte), 50 + parte);
    }
    std::vector<uint8_t> lido(100);
    EXPECT_EQ(LeBlocoRecarga0F(2, lido.data(), 100, 1), 51);
    EXPECT_EQ(ExisteArquivoChave("0E_2", kParTerminal), 1);
    EXPECT_EQ(ApagaBlocosRecarga0F(2), 0);
    for (const char* chave : {"0E_2", "0F_2_0", "0F_2_1", "0F_2_2"})
        EXPECT_EQ(ExisteArquivoChave(chave, kParTerminal), 0) << chave;
    EXPECT_EQ(ApagaBlocosRecarga0F(2), 0);
    const auto dados = Padrao(20, 1);
    EXPECT_EQ(GravaDadosRecarga0D(1, dados.data(), 20), 20);
    EXPECT_EQ(GravaDadosRecarga1F(1, dados.data(), 20), 20);
    EXPECT_EQ(GravaDadosRecarga1G(1, dados.data(), 20), 20);
    EXPECT_EQ(LeDadosRecarga1G(1, lido.data(), 100), 20);
    EXPECT_EQ(ExisteArquivoChave("1F_1", kParTerminal), 1);
    // The bitwise OR runs all three deletions, where a logical one could stop early, and it is 0
    // only if each of them returned 0.
    EXPECT_EQ(ApagaDadosRecarga0D(1) | ApagaDadosRecarga1F(1) | ApagaDadosRecarga1G(1), 0);
    EXPECT_EQ(LeDadosRecarga0D(1, lido.data(), 100), 0);
}

// ---- PIN-pad tables ----

TEST_F(ArmazemChaves, PinPadTablesLoadIntoWorkingFilesAndCommit) {
    ASSERT_EQ(IniciaCargaTabelasPinPad(), 0);
    // The result has a bit set for each table file that is missing. Starting a load creates
    // working files only, so all four are still missing. After the commit 8 remains: that is the
    // control table, which is loaded and committed on its own.
    EXPECT_EQ(VerificaArquivosTabelasPinPad(), 1 | 2 | 4 | 8);
    EXPECT_EQ(AcrescentaParametroAID(1, "A0000000041010"), 288);
    EXPECT_EQ(AcrescentaParametroAID(12, std::string(284, 'P').c_str()), 288);
    // An item takes 288 bytes and holds up to 284 of text. One character more is refused with 0
    // instead of being cut, and the refused item takes no place in the table: index 2 is absent
    // after the commit.
    EXPECT_EQ(AcrescentaParametroAID(13, std::string(285, 'P').c_str()), 0);
    EXPECT_EQ(AcrescentaChavePublica(7, "CHAVE"), 616);
    // Before the commit, reads go to the committed file, which does not exist yet, so the items
    // just appended cannot be seen. Null outputs are accepted here.
    EXPECT_EQ(LeParametroAID(0, nullptr, nullptr, 0), 0);
    ASSERT_EQ(EfetivaCargaTabelasPinPad("2401311200"), 0);
    int32_t numero = 0;
    char texto[700];
    EXPECT_EQ(LeParametroAID(0, &numero, texto, sizeof texto), 288);
    EXPECT_EQ(numero, 1);
    EXPECT_STREQ(texto, "A0000000041010");
    EXPECT_EQ(LeParametroAID(1, &numero, texto, sizeof texto), 288);
    EXPECT_EQ(numero, 12);
    EXPECT_EQ(std::strlen(texto), 284u);
    EXPECT_EQ(LeParametroAID(2, &numero, texto, sizeof texto), 0);
    EXPECT_EQ(LeChavePublica(0, &numero, texto, sizeof texto), 616);
    EXPECT_EQ(numero, 7);
    EXPECT_STREQ(texto, "CHAVE");
    EXPECT_EQ(VerificaArquivosTabelasPinPad(), 8);
    // A second load starts from empty working files.
    ASSERT_EQ(IniciaCargaTabelasPinPad(), 0);
    EXPECT_EQ(AcrescentaParametroAID(2, "B"), 288);
    ASSERT_EQ(EfetivaCargaTabelasPinPad("2402011200"), 0);
    EXPECT_EQ(LeParametroAID(1, &numero, texto, sizeof texto), 0);
    // The commit before used up the working files and no load was started since, so this one must
    // fail and leave the committed tables alone.
    EXPECT_EQ(EfetivaCargaTabelasPinPad("x"), -1);
    EXPECT_EQ(ApagaTabelasPinPad(), 0);
    EXPECT_EQ(VerificaArquivosTabelasPinPad(), 15);
}

TEST_F(ArmazemChaves, PinPadTablesCopyBetweenPairs) {
    ASSERT_EQ(IniciaCargaTabelasPinPad(), 0);
    ASSERT_EQ(AcrescentaParametroAID(1, "A"), 288);
    ASSERT_EQ(AcrescentaChavePublica(1, "K"), 616);
    ASSERT_EQ(EfetivaCargaTabelasPinPad("2401311200"), 0);
    ASSERT_EQ(AcrescentaControleTabelaPinPad(Padrao(69, 1).data()), 69);
    ASSERT_EQ(EfetivaControleTabelasPinPad(), 0);
    // Must come before the copy: without a selected PIN pad both pairs lead to the same folder,
    // and there would be nothing to copy between.
    ASSERT_EQ(SelecionaDiretorioPinPad("SN123", 5), 0);
    ASSERT_EQ(CopiaTabelasPinPadParaDiretorioPinPad(), 0);
    char loja[32];
    EXPECT_EQ(LeLojaTabelasPinPad(loja, sizeof loja), 8);
    EXPECT_STREQ(loja, "LOJA0001");
    char data[8];
    EXPECT_EQ(LeDataTabelasPinPad(data), 8);
    for (const char* chave : {"15", "16", "17", "1E"})
        EXPECT_EQ(ExisteArquivoChave(chave, kParPinPad), 1) << chave;
    // Deletes the terminal's tables but not the PIN pad's, from which the next call brings them
    // back; the result 0 below means that no file is missing.
    ASSERT_EQ(ApagaTabelasPinPad(), 0);
    EXPECT_EQ(CopiaTabelasPinPadDoDiretorioPinPad(), 0);
    EXPECT_EQ(VerificaArquivosTabelasPinPad(), 0);
}

TEST_F(ArmazemChaves, TablesValidityIsTodayPlusSevenDaysNotNormalised) {
    // Static because the store's clock keeps pointing to it until TearDown, after the locals of
    // the test are gone.
    static const plat::RelogioTeste relogio{
        [] { return uint64_t{1000}; }, [](uint32_t) {},
        [](plat::DataHora& dh) { dh = plat::DataHora{2024, 1, 28, 10, 0, 0, 0, 0}; }};
    plat::RelogioDefineTeste(&relogio);
    ASSERT_EQ(SelecionaDiretorioPinPad("SN1", 3), 0);
    ASSERT_EQ(GravaValidadeTabelasPinPad(), 8);
    char data[8];
    ASSERT_EQ(LeDataTabelasPinPad(data), 8);
    // The day is 28 + 7 = 35 and does not carry into February. As text this still sorts after
    // 20240131 and before 20240201, so dates of this form keep their order when compared, but it
    // must not be parsed as a calendar date.
    EXPECT_EQ(std::string(data, 8), "20240135");
}

// ---- Saved lists ----

TEST_F(ArmazemChaves, SavedListsKeepTypedCopies) {
    // The type is kept with each saved record, so filtering by 1 must find the first and the
    // third. Each record is released right after its insertion, which holds only because the list
    // keeps a copy of its own.
    for (uint8_t tipo : {1, 2, 1}) {
        Registro* r = RegistroCria(9);
        RegistroInsereCampo(r, 3, 2, "AB");
        EXPECT_GT(InsereRegistroListaSalva(r, tipo, 1), 0);
        RegistroLibera(r);
    }
    EXPECT_EQ(ExisteArquivoChave("13", kParTerminal), 0);
    Lista* tipo1 = FiltraRegistrosListaSalva(1, 1);
    ASSERT_NE(tipo1, nullptr);
    EXPECT_EQ(ListaObtemQuantidade(tipo1), 2);
    // The records in the filtered list belong to the caller. Each is released before the step to
    // the next, so moving on does not touch the record, and the list handle is destroyed
    // separately at the end.
    for (auto* r = static_cast<Registro*>(ListaObtemPrimeiro(tipo1)); r;
         r = static_cast<Registro*>(ListaObtemProximo(tipo1))) {
        char campo[4] = {};
        EXPECT_EQ(RegistroObtemCampo(r, 3, campo, sizeof campo), 2);
        EXPECT_STREQ(campo, "AB");
        RegistroLibera(r);
    }
    ListaDestroiHandle(tipo1);
    // Nothing was stored under 13, as checked above. Loading an absent key gives an empty list and
    // not null, and its size is 4.
    ListaRegistro* vazia = CarregaListaRegistros("13");
    ASSERT_NE(vazia, nullptr);
    EXPECT_EQ(ListaRegistroTamanho(vazia), 4);
    ListaRegistroDestroi(vazia);
}

// ---- Unanswered requests ----

TEST_F(ArmazemChaves, UnansweredRequestLayouts) {
    std::vector<uint8_t> req(1500);
    for (std::size_t i = 0; i < req.size(); ++i) req[i] = static_cast<uint8_t>('A' + i % 26);
    // Request code 256 and above: the head and the first 32 bytes.
    EXPECT_EQ(GravaRequisicaoPendente(300, 7, 0x12345, 0, req.data(), 1500, 1), 42);
    EXPECT_EQ(ObtemTamanhoRequisicaoPendente(1), 32);
    std::vector<uint8_t> lido(2048);
    int32_t codigo = 0, segundo = 0, valor = 0, zero = -1;
    EXPECT_EQ(LeRequisicaoPendente(1, lido.data(), 2048, &codigo, &segundo, &valor, &zero), 32);
    EXPECT_EQ(codigo, 300);
    EXPECT_EQ(segundo, 7);
    // The head holds 16 bits of the value, so 0x12345 comes back as 0x2345.
    EXPECT_EQ(valor, 0x2345);
    EXPECT_EQ(zero, 0);
    EXPECT_EQ(LeRequisicaoPendente(1, lido.data(), 31, nullptr, nullptr, nullptr, nullptr), 0);
    // No offset: the whole request.
    EXPECT_EQ(GravaRequisicaoPendente(100, 0, 0, 0, req.data(), 1500, 2), 1510);
    EXPECT_EQ(ObtemTamanhoRequisicaoPendente(2), 1500);
    EXPECT_EQ(LeRequisicaoPendente(2, lido.data(), 2048, nullptr, nullptr, nullptr, nullptr), 1500);
    EXPECT_TRUE(std::equal(req.begin(), req.end(), lido.begin()));
    EXPECT_EQ(GravaRequisicaoPendente(100, 0, 0, 0, req.data(), 0, 2), 0);
    EXPECT_EQ(ApagaRequisicaoPendenteServidor(2), 0);
    EXPECT_EQ(ObtemTamanhoRequisicaoPendente(2), 0);
}

TEST_F(ArmazemChaves, UnansweredRequestsMaskTheCardNumber) {
    // The escape \000 uses all its three digits so that the 4 after it belongs to the card number;
    // a shorter one would swallow digits. Offset 3 is the first digit. Of the sixteen, the first
    // nine are kept and the other seven become zeros, so the length stays at 24 with the final
    // terminator.
    const char pedido242[] = "F1\0004111111111111111\0FIM";
    const int32_t n242 = sizeof pedido242;
    ASSERT_EQ(GravaRequisicaoPendente(242, 0, 0, 3, pedido242, n242, 0), 10 + n242);
    std::vector<char> lido(100);
    ASSERT_EQ(LeRequisicaoPendente(0, lido.data(), 100, nullptr, nullptr, nullptr, nullptr), n242);
    EXPECT_EQ(std::string(lido.data(), static_cast<std::size_t>(n242)),
              std::string("F1\0004111111110000000\0FIM", static_cast<std::size_t>(n242)));
    // A short field at the offset stays as it is.
    const char curto[] = "F1\000411111111\0FIM";
    ASSERT_GT(GravaRequisicaoPendente(242, 0, 0, 3, curto, sizeof curto, 0), 0);
    ASSERT_EQ(LeRequisicaoPendente(0, lido.data(), 100, nullptr, nullptr, nullptr, nullptr),
              static_cast<int32_t>(sizeof curto));
    EXPECT_EQ(std::memcmp(lido.data(), curto, sizeof curto), 0);

    // Below 256 with an offset: first field, second field, the bytes up to the offset, then
    // nine zeros in place of the rest.
    const char pedido[] = "AB\0CD\0XYZ4111111111111111\0TAIL";
    ASSERT_EQ(GravaRequisicaoPendente(100, 0, 0, 9, pedido, sizeof pedido, 0), 10 + 18);
    ASSERT_EQ(LeRequisicaoPendente(0, lido.data(), 100, nullptr, nullptr, nullptr, nullptr), 18);
    EXPECT_EQ(std::string(lido.data(), 18), std::string("AB\0CD\0XYZ000000000", 18));
    // An empty first field carries the value as text, and nine bytes more are kept.
    const char vazio[] = "\0CD\0XYZ4111111111111111\0TAIL";
    ASSERT_GT(GravaRequisicaoPendente(100, 0, 1234, 7, vazio, sizeof vazio, 0), 0);
    const int32_t n = LeRequisicaoPendente(0, lido.data(), 100, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::string(lido.data(), static_cast<std::size_t>(n)),
              std::string("1234\0CD\0XYZ411111111000000000", 29));
}

// ---- Sequence number ----

TEST_F(ArmazemChaves, SequenceNumberIsSeededSavedAndWraps) {
    // With no key stored, the seed is the low 16 bits of the clock, 0xFFFE, chosen two steps
    // before the wrap. The clock still gives the same value after the reset, so resuming elsewhere
    // proves that the number came from the disk.
    static const plat::RelogioTeste relogio{[] { return uint64_t{0x1234FFFE}; }, [](uint32_t) {},
                                            [](plat::DataHora& dh) { dh = plat::DataHora{}; }};
    plat::RelogioDefineTeste(&relogio);
    ASSERT_EQ(CarregaNid(), 0);
    EXPECT_EQ(ObtemNid(), 0xFFFE);
    EXPECT_EQ(ProximoNid(), 0xFFFF);
    EXPECT_EQ(ProximoNid(), 0);
    EXPECT_EQ(ProximoNid(), 1);
    ReiniciaArmazemChaves();
    ASSERT_EQ(DefineDiretoriosChaves(pasta.caminho().c_str(), "LOJA0001", "TERM0001"), 0);
    // The block reserved with the first number is what a new process resumes after.
    ASSERT_EQ(CarregaNid(), 0);
    EXPECT_EQ(ObtemNid(), static_cast<uint16_t>(0xFFFE + kBlocoNid));
    EXPECT_EQ(ProximoNid(), static_cast<uint16_t>(0xFFFF + kBlocoNid));
}

// A block reserved ahead of the unanswered request's complete write rides on that write's
// folder flush; a number given before any such write flushes the folder itself first.
TEST_F(ArmazemChaves, ASequenceBlockIsOnDiskBeforeAnyNumberOfItGoesOut) {
    ASSERT_EQ(GravaNid(500), 2);
    auto pastas = [] { return plat::ContagemDiscoSO().descargasPasta; };
    int64_t antes = pastas();
    // The argument says that the caller will make a complete write before the number goes out. The
    // store may then leave the folder flush to that write, and a caller that passes true without
    // it would lose this guarantee.
    EXPECT_EQ(ProximoNid(true), 501);
    EXPECT_EQ(pastas(), antes); // its data only
    const auto requisicao = Padrao(40, 3);
    ASSERT_GT(GravaRequisicaoPendente(56, 501, 1000, 0, requisicao.data(), 40, 0), 0);
    EXPECT_EQ(pastas(), antes + 1); // the request's flush carries the block
    EXPECT_EQ(ProximoNid(), 502);
    EXPECT_EQ(pastas(), antes + 1);

    // The key already there is written where it is: its data flushed, no rename, nothing
    // left for the folder.
    ASSERT_EQ(GravaNid(700), 2);
    antes = pastas();
    const auto disco = plat::ContagemDiscoSO();
    EXPECT_EQ(ProximoNid(true), 701);
    EXPECT_EQ(ProximoNid(), 702);
    EXPECT_EQ(pastas(), antes);
    EXPECT_EQ(plat::ContagemDiscoSO().renomeacoes, disco.renomeacoes);
    // Two numbers cost one file flush: the first reserves a block on disk, and the second is taken
    // from it in memory.
    EXPECT_EQ(plat::ContagemDiscoSO().descargasArquivo, disco.descargasArquivo + 1);
    uint8_t topo[2];
    ASSERT_EQ(LeChave("06", topo, 2, kParTerminal), 2);
    EXPECT_EQ(topo[0] | topo[1] << 8, 700 + kBlocoNid);

    // A new key is renamed in: without the complete write, the next number waits for the
    // folder.
    ASSERT_EQ(GravaNid(800), 2);
    // Deletes the file but not the number in memory, so counting goes on from 800 while the next
    // reservation has to create the key by a rename.
    ASSERT_EQ(ApagaChave("06", kParTerminal), 0);
    antes = pastas();
    EXPECT_EQ(ProximoNid(true), 801);
    EXPECT_EQ(pastas(), antes);
    EXPECT_EQ(ProximoNid(), 802);
    EXPECT_EQ(pastas(), antes + 1);
    ASSERT_EQ(LeChave("06", topo, 2, kParTerminal), 2);
    EXPECT_EQ(topo[0] | topo[1] << 8, 800 + kBlocoNid);
}

// ---- Re-send slots ----

TEST_F(ArmazemChaves, ThirtyResendSlotsFillAndFree) {
    for (int32_t i = 0; i < 30; ++i) {
        const auto dados = Padrao(20, static_cast<uint8_t>(i));
        // Slots are handed out from the lowest free one, so the i-th write gets slot i. With all
        // thirty taken, a further write gives -1 and overwrites nothing.
        ASSERT_EQ(GravaReenvioNavro(dados.data(), 20), i);
    }
    EXPECT_EQ(GravaReenvioNavro("x", 1), -1);
    uint32_t mapa = 0;
    EXPECT_EQ(LeMapaReenvio(&mapa), 4);
    EXPECT_EQ(mapa, 0x3FFFFFFFu);
    EXPECT_EQ(ApagaReenvioNavro(17), 0);
    EXPECT_EQ(ExisteArquivoChave("20_17", kParTerminal), 0);
    LeMapaReenvio(&mapa);
    EXPECT_EQ(mapa, 0x3FFFFFFFu & ~(1u << 17));
    EXPECT_EQ(GravaReenvioNavro("novo", 4), 17);
    char lido[8] = {};
    EXPECT_EQ(LeReenvioNavro(17, lido, sizeof lido), 4);
    EXPECT_STREQ(lido, "novo");
    EXPECT_EQ(ApagaReenvioNavro(30), -1);
    EXPECT_EQ(ApagaReenvioNavro(-1), -1);
}

TEST_F(ArmazemChaves, AFailedResendWriteLeavesNoBitAndNoSlot) {
    ASSERT_EQ(GravaReenvioNavro("a", 1), 0);
    // The k-th replace from now fails at its rename: 1st = the slot, 2nd = the bitmap.
    for (int32_t falha : {1, 2}) {
        // With 1 the slot's own file fails and no bitmap is written. With 2 the slot is already
        // stored when the bitmap fails, so it has to be removed again. Either way just bit 0, from
        // the first write, may remain.
        struct Contexto {
            int32_t restantes;
        } contexto{falha};
        FalhasArquivoTeste falhas{-1,
                                  [](PassoSubstituicao p, void* c) {
                                      auto* ctx = static_cast<Contexto*>(c);
                                      if (p != PassoSubstituicao::Renomeia) return AcaoFalhaTeste::Segue;
                                      // The count is zero once and then goes negative, so exactly
                                      // one rename fails and any later ones work.
                                      return --ctx->restantes == 0 ? AcaoFalhaTeste::Falha
                                                                   : AcaoFalhaTeste::Segue;
                                  },
                                  &contexto};
        ArquivoDefineFalhasTeste(&falhas);
        EXPECT_EQ(GravaReenvioNavro("b", 1), -1) << falha;
        ArquivoDefineFalhasTeste(nullptr);
        uint32_t mapa = 0;
        LeMapaReenvio(&mapa);
        EXPECT_EQ(mapa, 1u) << falha;
        EXPECT_EQ(ExisteArquivoChave("20_1", kParTerminal), 0) << falha;
    }
}

TEST_F(ArmazemChaves, ABitmapReplacedBeforeItsFolderFlushFailedKeepsItsSlot) {
    ASSERT_EQ(GravaReenvioNavro("a", 1), 0);
    // The bitmap's replace renames and then fails flushing the folder.
    struct Contexto {
        // The first folder flush belongs to the slot's file and the second to the bitmap, which is
        // the one that fails.
        int32_t restantes;
    } contexto{2};
    FalhasArquivoTeste falhas{-1,
                              [](PassoSubstituicao p, void* c) {
                                  auto* ctx = static_cast<Contexto*>(c);
                                  if (p != PassoSubstituicao::DescarregaDiretorio)
                                      return AcaoFalhaTeste::Segue;
                                  return --ctx->restantes == 0 ? AcaoFalhaTeste::Falha
                                                               : AcaoFalhaTeste::Segue;
                              },
                              &contexto};
    ArquivoDefineFalhasTeste(&falhas);
    const int32_t slot = GravaReenvioNavro("b", 1);
    ArquivoDefineFalhasTeste(nullptr);
    uint32_t mapa = 0;
    ASSERT_EQ(LeMapaReenvio(&mapa), 4);
    // Every bit set has its slot, and the slot handed back is the one stored.
    for (int32_t i = 0; i < kQuantidadeSlotsReenvio; ++i) {
        if (!(mapa & (1u << i))) continue;
        EXPECT_EQ(ExisteArquivoChave(("20_" + std::to_string(i)).c_str(), kParTerminal), 1) << i;
    }
    // The new bitmap is already in place when the flush fails. Removing the slot as after a failed
    // rename would leave a bit with no slot behind it, so the write counts as done and hands back
    // slot 1.
    EXPECT_EQ(slot, 1);
    EXPECT_EQ(mapa, 3u);
    char lido[4] = {};
    EXPECT_EQ(LeReenvioNavro(1, lido, sizeof lido), 1);
    EXPECT_STREQ(lido, "b");
}

TEST_F(ArmazemChaves, ADamagedBitmapIsRebuiltFromTheStoredSlots) {
    ASSERT_EQ(GravaReenvioNavro("a", 1), 0);
    ASSERT_EQ(GravaReenvioNavro("b", 1), 1);
    ASSERT_EQ(GravaReenvioNavro("c", 1), 2);
    ASSERT_EQ(ApagaReenvioNavro(1), 0);
    std::string conteudo = LeArquivoTodo(Caminho("20"));
    conteudo[0] = static_cast<char>(conteudo[0] ^ 0x40);
    EscreveArquivoTodo(Caminho("20"), conteudo);
    uint32_t mapa = 0;
    // The damage does not show in the result, which is 4 as for a good bitmap. The map is made
    // from the slot files found: 0 and 2 give 0x5, and the deleted slot 1 stays free.
    EXPECT_EQ(LeMapaReenvio(&mapa), 4);
    EXPECT_EQ(mapa, 0x5u);
    // The next re-send takes a free slot and the stored ones keep their data and bits.
    EXPECT_EQ(GravaReenvioNavro("d", 1), 1);
    char lido[4] = {};
    EXPECT_EQ(LeReenvioNavro(0, lido, sizeof lido), 1);
    EXPECT_STREQ(lido, "a");
    EXPECT_EQ(LeReenvioNavro(2, lido, sizeof lido), 1);
    EXPECT_STREQ(lido, "c");
    ASSERT_EQ(LeMapaReenvio(&mapa), 4);
    EXPECT_EQ(mapa, 0x7u);
}

// ---- Clean-up ----

TEST_F(ArmazemChaves, CleanUpTriesEveryKeyAndReportsAnyFailure) {
    ASSERT_EQ(SelecionaDiretorioPinPad("SN9", 3), 0);
    for (const char* chave : {"00", "06", "1E", "20"}) {
        ASSERT_EQ(GravaChave(chave, "x", 1, kParTerminal), 1);
        ASSERT_EQ(GravaChave(chave, "x", 1, kParPinPad), 1);
    }
    // A key that cannot be deleted: a folder holding a file.
    std::filesystem::create_directories(Caminho("05") + "/preso");
    // The folder in place of 05 makes one deletion fail. The result reports it, but keys before
    // and after it, in both pairs of folders, must still be gone. The terminal's key 20 stays in
    // place.
    EXPECT_EQ(ApagaChavesArmazenadas(), -30);
    for (const char* chave : {"00", "06", "1E"}) {
        EXPECT_EQ(ExisteArquivoChave(chave, kParTerminal), 0) << chave;
        EXPECT_EQ(ExisteArquivoChave(chave, kParPinPad), 0) << chave;
    }
    EXPECT_EQ(ExisteArquivoChave("20", kParTerminal), 1);
    std::filesystem::remove_all(Caminho("05"));
    EXPECT_EQ(ApagaChavesArmazenadas(), 0);
}

TEST_F(ArmazemChaves, OldLayoutFilesAreDeleted) {
    for (const char* nome : {"DadosFiscais", "Nid", "Publicacoes"})
        ASSERT_EQ(GravaChave(nome, "x", 1, kParTerminal), 1);
    ASSERT_EQ(GravaChave("00", "x", 1, kParTerminal), 1);
    ApagaArquivosAntigos();
    for (const char* nome : {"DadosFiscais", "Nid", "Publicacoes"})
        EXPECT_EQ(ExisteArquivoChave(nome, kParTerminal), 0) << nome;
    EXPECT_EQ(ExisteArquivoChave("00", kParTerminal), 1);
}

} // namespace

// During an export the store answers whether a key exists from what it last saw and did;
// its own writes and deletions, a path handed out and a folder removed behind its back
// all leave the answers true.
TEST_F(ArmazemChaves, WhatAnExportKnowsOfTheKeysStaysTrue) {
    const auto dados = Padrao(40, 5);
    std::vector<uint8_t> lido(40);
    ArmazemMantemExistencias(true);
    // This question makes the store note that the key is absent. The write and the deletion below
    // must each correct that note, or the next answers would be wrong.
    EXPECT_EQ(ExisteArquivoChave("13", kParTerminal), 0);
    EXPECT_EQ(LeChave("13", lido.data(), 40, kParTerminal), 0);
    ASSERT_EQ(GravaChave("13", dados.data(), 40, kParTerminal), 40);
    EXPECT_EQ(ExisteArquivoChave("13", kParTerminal), 1);
    EXPECT_EQ(LeChave("13", lido.data(), 40, kParTerminal), 40);
    EXPECT_EQ(lido, dados);
    EXPECT_EQ(ApagaChave("13", kParTerminal), 0);
    EXPECT_EQ(ExisteArquivoChave("13", kParTerminal), 0);
    EXPECT_FALSE(std::filesystem::exists(Caminho("13")));
    // A holder of a path may write the file itself.
    EXPECT_EQ(ExisteArquivoChave("14", kParTerminal), 0);
    // The order matters: the key has been found absent, then its path is handed out, and only then
    // is the file written behind the store's back. After giving out the path, the store may no
    // longer rely on the noted absence.
    const std::string caminho14 = Caminho("14");
    std::vector<uint8_t> arquivo(40 + kTamanhoChecksumChave);
    MontaArquivoChave(dados.data(), 40, arquivo.data());
    EscreveArquivoTodo(caminho14, std::string(arquivo.begin(), arquivo.end()));
    EXPECT_EQ(ExisteArquivoChave("14", kParTerminal), 1);
    EXPECT_EQ(LeChave("14", lido.data(), 40, kParTerminal), 40);
    // The folder known from a write is made again when it went away.
    ASSERT_EQ(GravaChave("13", dados.data(), 40, kParTerminal), 40);
    const std::string pastaTerminal = std::filesystem::path(Caminho("13")).parent_path().string();
    std::filesystem::remove_all(pastaTerminal);
    // The store knows the folder from its earlier write and could skip creating it, so this write
    // must notice that it is gone and make it again.
    EXPECT_EQ(GravaChave("13", dados.data(), 40, kParTerminal), 40);
    EXPECT_TRUE(std::filesystem::exists(Caminho("13")));
    ArmazemMantemExistencias(false);
    // Released, every answer comes from the disk.
    std::filesystem::remove(Caminho("13"));
    EXPECT_EQ(ExisteArquivoChave("13", kParTerminal), 0);
}

// While the library holds the terminal's folder, the keys an export found absent stay known
// absent in the next ones: the store's own writes and deletions between them keep that
// true, a key another hand puts there counts once the folder is held anew.
TEST_F(ArmazemChaves, KeysFoundAbsentStayKnownWhileTheFolderIsHeld) {
    const auto dados = Padrao(40, 5);
    // Both paths are fetched before any absence is noted. Asking for one later would itself make
    // the store look at the disk again and spoil the checks below.
    const std::string caminho13 = Caminho("13"), caminho14 = Caminho("14");
    std::vector<uint8_t> arquivo(40 + kTamanhoChecksumChave);
    MontaArquivoChave(dados.data(), 40, arquivo.data());
    const std::string pasta = DiretorioChaves(kParTerminal);
    ASSERT_EQ(TravaPastaEstado(pasta), ResultadoTravaPasta::Obtida);
    // Stands for one export: what is known of existing keys is kept while corpo runs and let go
    // afterwards, except for absences while the folder is held.
    auto exportacao = [](const std::function<void()>& corpo) {
        ArmazemMantemExistencias(true);
        corpo();
        ArmazemMantemExistencias(false);
    };
    exportacao([] {
        EXPECT_EQ(ExisteArquivoChave("13", kParTerminal), 0);
        EXPECT_EQ(ExisteArquivoChave("14", kParTerminal), 0);
    });
    // Between exports: the store writes "14" itself, another hand writes "13".
    ASSERT_EQ(GravaChave("14", dados.data(), 40, kParTerminal), 40);
    EscreveArquivoTodo(caminho13, std::string(arquivo.begin(), arquivo.end()));
    exportacao([] {
        EXPECT_EQ(ExisteArquivoChave("14", kParTerminal), 1);
        // The file is on the disk by now, yet the answer is still 0: the absence noted in the
        // first export holds as long as the folder does. Holding the folder is what makes this
        // acceptable, since other writers are expected to stay out.
        EXPECT_EQ(ExisteArquivoChave("13", kParTerminal), 0);
    });
    // A key present is asked of the disk in each export: removed by another hand, it is gone.
    std::filesystem::remove(caminho14);
    exportacao([] { EXPECT_EQ(ExisteArquivoChave("14", kParTerminal), 0); });
    ASSERT_EQ(ApagaChave("14", kParTerminal), 0);
    // Held anew (a reopening), the folder is asked again.
    LiberaPastaEstado();
    ASSERT_EQ(TravaPastaEstado(pasta), ResultadoTravaPasta::Obtida);
    // Releasing and taking the folder again drops the noted absences, so the file written by the
    // other hand is found at last.
    exportacao([] { EXPECT_EQ(ExisteArquivoChave("13", kParTerminal), 1); });
    // Not held, every export asks the disk.
    std::filesystem::remove(caminho13);
    LiberaPastaEstado();
    // Without the hold, an absence noted in this export ends with it, and the next export sees the
    // file written in between.
    exportacao([] { EXPECT_EQ(ExisteArquivoChave("13", kParTerminal), 0); });
    EscreveArquivoTodo(caminho13, std::string(arquivo.begin(), arquivo.end()));
    exportacao([] { EXPECT_EQ(ExisteArquivoChave("13", kParTerminal), 1); });
}
