/*
 * Tests the ini layer through real files in a temporary folder: reads, key and section lists,
 * rewrites, trace entries, simulated write failures and held reads. The fixture supplies the path
 * and swaps the platform clock for a fake one, so waits cost no time and can be measured. A
 * typical test writes raw bytes with Grava, calls the Ini functions on that path, then compares
 * returned values or, through Le, the exact bytes left on disk. Clock, fault hooks and trace are
 * state outside the fixture, so SetUp and TearDown must put them in place and take them away
 * around each test.
 */
#include "foundation/FormatoTrace.h"
#include "foundation/FuncoesArquivo.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/inifile.h"
#include "support/PastaTemporaria.h"

#include "PlatRelogio.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Shared by the two functions below: Dorme advances it instead of waiting and Ms reports it as the
// time. Since it starts from zero in SetUp, its value is also the total time the code under test
// asked to sleep.
uint64_t dormido = 0;
uint64_t Ms() {
    return dormido;
}
void Dorme(uint32_t ms) {
    dormido += ms;
}
void Agora(plat::DataHora& dh) {
    dh = plat::DataHora{2024, 3, 15, 10, 20, 30, 0, 5};
}
const plat::RelogioTeste kRelogio{Ms, Dorme, Agora};

class Ini : public ::testing::Test {
  protected:
    void SetUp() override {
        dormido = 0;
        plat::RelogioDefineTeste(&kRelogio);
    }
    // Runs even after a fatal assertion, so faults, an open trace or the fake clock do not reach
    // the next test. Held reads are not released here; a test that turns them on must turn them
    // off itself.
    void TearDown() override {
        ArquivoDefineFalhasTeste(nullptr);
        TraceFecha(TraceContextoAtual());
        plat::RelogioDefineTeste(nullptr);
    }
    // Writes the bytes directly, without going through the ini layer, so line ends and spacing
    // reach the disk exactly as given and the layer is not told of the change. The held-reads test
    // depends on that.
    std::string Grava(const std::string& conteudo) {
        EscreveArquivoTodo(ini, conteudo);
        return ini;
    }
    std::string Le() { return LeArquivoTodo(ini); }
    // Must stay declared before ini: members are initialised in declaration order, and the path is
    // built from this folder.
    PastaTemporaria pasta;
    const std::string ini = pasta.arquivo("CliNavro.ini");
};

// Each odd line feeds a rule checked below: spaces and tabs around names and values, a repeated
// key, an empty value, a section name with inner spaces, and a brace line that ends the section
// before it, so Depois belongs to no section.
constexpr const char* kExemplo = "; comentario\r\n"
                                 "[Geral]\r\n"
                                 "Porta = 123\r\n"
                                 "Nome=  abc def  \r\n"
                                 "Dup=1\r\n"
                                 "Dup=2\r\n"
                                 "\tTab\t=x\r\n"
                                 "Vazio=\r\n"
                                 "[ Espaco ]\r\n"
                                 "K=espaco\r\n"
                                 "[Outra]\r\n"
                                 "Chave=v\r\n"
                                 "{bloco}\r\n"
                                 "Depois=1\r\n";

TEST_F(Ini, Leituras) {
    const std::string c = Grava(kExemplo);
    const char* p = c.c_str();
    // An esperado of "pad" marks a lookup that must miss and return the default. Section and key
    // match without regard to case, the first Dup wins, and " Espaco " is found only with its
    // spaces. Vazio gives an empty text rather than the default, because the key exists.
    struct Caso {
        const char* secao;
        const char* chave;
        const char* esperado;
    } casos[] = {
        {"Geral", "Nome", "abc def"}, {"GERAL", "nome", "abc def"}, {"Geral", "porta", "123"},
        {"Geral", "Dup", "1"},        {"Geral", "Tab", "x"},        {"Geral", "Vazio", ""},
        {"Geral", "Chave", "pad"},    {"Espaco", "K", "pad"},       {" Espaco ", "K", "espaco"},
        {"Outra", "Chave", "v"},      {"Outra", "Depois", "pad"},   {"Falta", "Nome", "pad"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(std::string(caso.secao) + "." + caso.chave);
        // Filled beforehand so that a call which leaves the buffer untouched fails the comparison,
        // also where an empty text is expected.
        char buffer[64] = "lixo";
        const uint16_t n = IniLeTexto(caso.secao, caso.chave, "pad", buffer, sizeof buffer, p);
        EXPECT_STREQ(buffer, caso.esperado);
        EXPECT_EQ(n, std::string(caso.esperado).size());
    }
    EXPECT_EQ(IniLeInteiro("geral", "PORTA", 9, p), 123);
    // A value that is not a number gives the default, just as a missing key or a missing file
    // does.
    EXPECT_EQ(IniLeInteiro("Geral", "Nome", 9, p), 9);
    EXPECT_EQ(IniLeInteiro("Geral", "Falta", 9, p), 9);
    EXPECT_EQ(IniLeInteiro("Geral", "Porta", 9, pasta.arquivo("falta.ini").c_str()), 9);

    // Cut to the buffer, then trimmed again; the default is cut the same way.
    char curto[5];
    // Five bytes hold four characters and the terminator: "abc def" is cut to "abc ", and the
    // second trim drops the space, leaving length 3.
    EXPECT_EQ(IniLeTexto("Geral", "Nome", "", curto, sizeof curto, p), 3);
    EXPECT_STREQ(curto, "abc");
    EXPECT_EQ(IniLeTexto("Geral", "Falta", "padrao", curto, sizeof curto, p), 4);
    EXPECT_STREQ(curto, "padr");
    EXPECT_EQ(IniLeTexto("Geral", "Falta", nullptr, curto, sizeof curto, p), 0);
    EXPECT_STREQ(curto, "");

    EXPECT_EQ(IniArquivoExiste(p), 1);
    EXPECT_EQ(IniArquivoExiste(pasta.arquivo("falta.ini").c_str()), 0);
}

TEST_F(Ini, ListasESecao) {
    const std::string c = Grava(kExemplo);
    char buffer[128];
    // A null section lists the section names and a null key lists the key names, each ended by a
    // NUL. The expected texts are built with an explicit length because they contain NULs; here 6
    // + 9 + 6 = 21 bytes.
    uint16_t n = IniLeTexto(nullptr, nullptr, "", buffer, sizeof buffer, c.c_str());
    EXPECT_EQ(std::string(buffer, n), std::string("Geral\0 Espaco \0Outra\0", 21));
    // Names come as the file has them: Porta keeps the space before its equal sign, while Tab
    // loses its tabs. Dup is listed twice, although a read only ever reaches the first.
    n = IniLeTexto("geral", nullptr, "", buffer, sizeof buffer, c.c_str());
    EXPECT_EQ(std::string(buffer, n), std::string("Porta \0Nome\0Dup\0Dup\0Tab\0Vazio\0", 30));
    // Only whole names, with room left for the list's end.
    n = IniLeTexto("geral", nullptr, "", buffer, 13, c.c_str());
    EXPECT_EQ(std::string(buffer, n), std::string("Porta \0Nome\0", 12));
    n = IniLeTexto("geral", nullptr, "", buffer, 12, c.c_str());
    EXPECT_EQ(std::string(buffer, n), std::string("Porta \0", 7));

    int32_t s = IniLeSecao("Geral", buffer, sizeof buffer, c.c_str());
    // Names and values alternate, and values keep their leading spaces but not the trailing ones,
    // unlike IniLeTexto, which trims both ends. The literal uses \000 before a digit because an
    // octal escape takes up to three digits: "\01" would be a single character.
    EXPECT_EQ(
        std::string(buffer, s),
        std::string("Porta \0 123\0Nome\0  abc def\0Dup\0001\0Dup\0002\0Tab\0x\0Vazio\0\0", 52));
    EXPECT_EQ(IniLeSecao("Falta", buffer, sizeof buffer, c.c_str()), 0);
    // The first pair fills 12 bytes and the next name would need 5 more, so only the pair that
    // fits is returned.
    s = IniLeSecao("Geral", buffer, 14, c.c_str());
    EXPECT_EQ(std::string(buffer, s), std::string("Porta \0 123\0", 12));
}

// Five reads leave four entries: the one answered by its default is not traced. The Sigiloso
// variants return the real value to the caller but trace only its length, 7 for "segredo" and 3
// for "123", so the secret never reaches the trace file.
TEST_F(Ini, ValoresLidosVaoAoTrace) {
    const std::string c =
        Grava("[Geral]\r\nPorta=123\r\nNome=abc\r\n[Chaves]\r\nSenha=segredo\r\n");
    TraceAbre(1, pasta.caminho().c_str(), "T.dmp", "", "", 1, "");
    char buffer[32];
    IniLeTexto("geral", "nome", "", buffer, sizeof buffer, c.c_str());
    IniLeInteiro("Geral", "Porta", 0, c.c_str());
    IniLeTexto("Geral", "Falta", "x", buffer, sizeof buffer, c.c_str());
    IniLeTextoSigiloso("Chaves", "Senha", "", buffer, sizeof buffer, c.c_str());
    EXPECT_STREQ(buffer, "segredo");
    EXPECT_EQ(IniLeInteiroSigiloso("Geral", "Porta", 0, c.c_str()), 123);

    const std::string bytes = LeArquivoTodo(pasta.arquivo("T.dmp"));
    std::vector<EntradaTraceLida> v;
    // Fatal on purpose, since the lines below index v[0] to v[3]. The trace is still open here, so
    // entries must reach the file as they are made.
    ASSERT_EQ(TraceLeEntradas(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), v), 4);
    // The leading time is cut off, so only the rest of the formatted line is compared.
    EXPECT_EQ(TraceFormataEntrada(v[0]).substr(v[0].hora.size()),
              " [Comum   ] #1 IniS | [geral].nome | txt(3): abc");
    EXPECT_EQ(TraceFormataEntrada(v[1]).substr(v[1].hora.size()),
              " [Comum   ] #1 IniI | [Geral].Porta | int(4): 123");
    EXPECT_EQ(TraceFormataEntrada(v[2]).substr(v[2].hora.size()),
              " [Comum   ] #1 IniS | [Chaves].Senha | int(4): 7");
    EXPECT_EQ(TraceFormataEntrada(v[3]).substr(v[3].hora.size()),
              " [Comum   ] #1 IniI | [Geral].Porta | int(4): 3");
}

// Each case: the file before, the change, the file after.
struct CasoGravacao {
    const char* nome;
    const char* antes; // nullptr: no file
    const char* secao;
    // Null together with a null valor removes the whole section.
    const char* chave;
    // Null removes the key. An empty text is different: it blanks a key that exists and adds
    // nothing when the key is absent, yet the call still returns 1.
    const char* valor;
    const char* depois;
};

TEST_F(Ini, Regravacoes) {
    // A rewrite normalises the whole file, not just the changed line: lines are trimmed and
    // indented by two spaces, line ends become CRLF, old blank lines go and one is put before each
    // section that is not at the top. Names already in the file keep their spelling, so writing
    // "porta" changes "Porta".
    const CasoGravacao casos[] = {
        {"chave nova antes da secao seguinte", "[A]\r\nx=1\r\n[B]\r\ny=2\r\n", "A", "z", "3",
         "[A]\r\n  x=1\r\n  z=3\r\n\r\n[B]\r\n  y=2\r\n"},
        {"secao nova no fim", "[A]\r\nx=1\r\n", "Nova", "k", "v",
         "[A]\r\n  x=1\r\n\r\n[Nova]\r\n  k=v\r\n"},
        {"secao que e a ultima", "[A]\r\nx=1\r\n[B]\r\ny=2\r\n", "b", "k", "v",
         "[A]\r\n  x=1\r\n\r\n[B]\r\n  y=2\r\n  k=v\r\n"},
        {"troca de valor mantem o nome", "[geral]\r\nPorta=1\r\nOutro=2\r\n", "GERAL", "porta", "2",
         "[geral]\r\n  Porta=2\r\n  Outro=2\r\n"},
        {"valor vazio", "[A]\r\nx=1\r\n", "A", "x", "", "[A]\r\n  x=\r\n"},
        {"valor vazio de chave ausente nada acrescenta", "[A]\r\nx=1\r\n", "A", "y", "",
         "[A]\r\n  x=1\r\n"},
        {"apaga chave", "[A]\r\nx=1\r\ny=2\r\n[B]\r\nx=3\r\n", "A", "x", nullptr,
         "[A]\r\n  y=2\r\n\r\n[B]\r\n  x=3\r\n"},
        {"apaga secao", "[A]\r\nx=1\r\n[B]\r\ny=2\r\n[C]\r\nz=3\r\n", "b", nullptr, nullptr,
         "[A]\r\n  x=1\r\n\r\n[C]\r\n  z=3\r\n"},
        {"linhas vazias so antes de secoes",
         "\r\n\r\n; nota\r\n[A]\r\n\r\n\r\nx=1\r\n\r\n\r\n"
         "\r\n[B]\r\n   y=2   \r\n\r\n",
         "A", "x", "9", "  ; nota\r\n\r\n[A]\r\n  x=9\r\n\r\n[B]\r\n  y=2\r\n"},
        {"espaco antes do igual cria outra entrada", "[A]\r\nk =1\r\n", "A", "k", "2",
         "[A]\r\n  k =1\r\n  k=2\r\n"},
        {"arquivo novo", nullptr, "S", "k", "v", "[S]\r\n  k=v\r\n"},
        {"fins de linha LF", "[A]\nx=1\n", "A", "y", "2", "[A]\r\n  x=1\r\n  y=2\r\n"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // Clears what the previous case left, so that a case with a null antes really starts
        // without a file.
        std::remove(ini.c_str());
        if (caso.antes) Grava(caso.antes);
        EXPECT_EQ(IniGravaTexto(caso.secao, caso.chave, caso.valor, ini.c_str()), 1);
        EXPECT_EQ(Le(), caso.depois);
    }
}

TEST_F(Ini, EspacoAntesDoIgualLidoPelaPrimeira) {
    Grava("[A]\r\nk =1\r\n");
    ASSERT_EQ(IniGravaTexto("A", "k", "2", ini.c_str()), 1);
    // Writing takes "k " and "k" as different names and appends a second entry, but reading
    // ignores the space and stops at the first. The value just written is therefore not the one
    // read back.
    EXPECT_EQ(IniLeInteiro("A", "k", 0, ini.c_str()), 1);
}

TEST_F(Ini, InteirosESoma) {
    EXPECT_EQ(IniGravaInteiro("Cont", "n", -7, ini.c_str()), 1);
    // -7 + 10 leaves 3. The next line adds to a key that does not exist, which counts as 0 and is
    // created with 2.
    EXPECT_EQ(IniSomaInteiro("Cont", "n", 10, ini.c_str()), 1);
    EXPECT_EQ(IniSomaInteiro("Cont", "novo", 2, ini.c_str()), 1);
    EXPECT_EQ(Le(), "[Cont]\r\n  n=3\r\n  novo=2\r\n");
    EXPECT_EQ(IniGravaTexto(nullptr, "n", "1", ini.c_str()), 0);
}

TEST_F(Ini, LimiteDeTamanho) {
    const std::string grande = "[A]\r\nx=" + std::string(4993, 'a') + "\r\n"; // 5000 bytes
    Grava(grande);
    EXPECT_EQ(IniGravaTexto("A", "y", "1", ini.c_str()), 0);
    EXPECT_EQ(Le(), grande);

    // The limit counts the room the change needs: section + 4, key + value + 4.
    const std::size_t limite = 4096 - (1 + 4) - (1 + 1 + 4);
    const std::string cabe = "[A]\n" + std::string(limite - 4, 'b');
    Grava(cabe);
    EXPECT_EQ(IniGravaTexto("A", "y", "1", ini.c_str()), 1);
    Grava(cabe + "b");
    EXPECT_EQ(IniGravaTexto("A", "y", "1", ini.c_str()), 0);
}

// The step to disturb, how to disturb it, and whether the simulated process has already died.
// AntesDoPasso receives it as its context pointer, so it must outlive the write.
struct Queda {
    PassoSubstituicao passo;
    AcaoFalhaTeste acao;
    bool morto;
};

AcaoFalhaTeste AntesDoPasso(PassoSubstituicao passo, void* contexto) {
    auto* q = static_cast<Queda*>(contexto);
    // Once interrupted, later steps are stopped too, as after a crash, so no cleanup can run. With
    // Falha this flag stays false: only the chosen step fails, each time it is tried, and the code
    // may retry or clean up.
    if (q->morto) return AcaoFalhaTeste::Interrompe;
    if (passo != q->passo) return AcaoFalhaTeste::Segue;
    if (q->acao == AcaoFalhaTeste::Interrompe) q->morto = true;
    return q->acao;
}

TEST_F(Ini, FalhaNaRegravacaoDeixaArquivoLegivel) {
    const std::string antigo = "[A]\r\n  x=1\r\n";
    const std::string novo = "[A]\r\n  x=1\r\n  y=2\r\n";
    const PassoSubstituicao passos[] = {
        PassoSubstituicao::CriaTemporario,    PassoSubstituicao::Escreve,
        PassoSubstituicao::DescarregaArquivo, PassoSubstituicao::FechaTemporario,
        PassoSubstituicao::Renomeia,          PassoSubstituicao::DescarregaDiretorio,
    };
    for (AcaoFalhaTeste acao : {AcaoFalhaTeste::Interrompe, AcaoFalhaTeste::Falha}) {
        for (PassoSubstituicao passo : passos) {
            SCOPED_TRACE(static_cast<int>(passo) * 10 + static_cast<int>(acao));
            Grava(antigo);
            dormido = 0;
            Queda q{passo, acao, false};
            const FalhasArquivoTeste falhas{-1, AntesDoPasso, &q};
            // Faults are active only around the write, so neither preparing the old file nor
            // reading the result is disturbed.
            ArquivoDefineFalhasTeste(&falhas);
            const int32_t r = IniGravaTexto("A", "y", "2", ini.c_str());
            ArquivoDefineFalhasTeste(nullptr);
            const std::string depois = Le();
            EXPECT_TRUE(depois == antigo || depois == novo) << depois;
            // The new text may be in place when only the folder flush failed, but a change
            // that may not be durable is not reported as written.
            EXPECT_EQ(r, 0);
            // A temporary file that cannot be created is tried five times, 500 ms apart.
            const bool repete =
                passo == PassoSubstituicao::CriaTemporario && acao == AcaoFalhaTeste::Falha;
            // Five tries have four waits between them: 4 x 500 = 2000 ms. Other failures, and an
            // interruption at creation, must not wait at all.
            EXPECT_EQ(dormido, repete ? 2000u : 0u);
            char valor[8];
            IniLeTexto("A", "x", "", valor, sizeof valor, ini.c_str());
            EXPECT_STREQ(valor, "1");
        }
    }
    // The disk fills up in the middle of the new text.
    for (int64_t bytes : {0, 5, 15}) {
        Grava(antigo);
        const FalhasArquivoTeste falhas{bytes, nullptr, nullptr};
        ArquivoDefineFalhasTeste(&falhas);
        EXPECT_EQ(IniGravaTexto("A", "y", "2", ini.c_str()), 0);
        ArquivoDefineFalhasTeste(nullptr);
        EXPECT_EQ(Le(), antigo);
    }
}

TEST_F(Ini, ArquivoQueNaoSeLeNaoERegravado) {
    // The file opens but its bytes cannot be read: that is no empty file to rewrite.
    std::error_code erro;
    // On Linux this opens, but reading at offset 0 fails because nothing is mapped there. A
    // rewrite that took the failure for an empty file would replace the link with a regular file,
    // which the last check would notice.
    std::filesystem::create_symlink("/proc/self/mem", ini, erro);
    if (erro) GTEST_SKIP() << "no symbolic link";
    EXPECT_EQ(IniGravaTexto("A", "y", "2", ini.c_str()), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(ini));
}

} // namespace

// Held, a file is read once: later reads answer from its bytes, the same as from the disk,
// until a write through this layer or the release.
TEST_F(Ini, HeldReadsServeTheFileAsItWasRead) {
    Grava(kExemplo);
    char texto[64];
    // Joins five readings into one text, "123|abc def|x|1|-", so that disk and held answers are
    // compared at once. The last is the default, since the section's name includes its spaces.
    const auto leTudo = [&] {
        std::string s = std::to_string(IniLeInteiro("Geral", "Porta", 0, ini.c_str()));
        IniLeTexto("geral", "Nome", "", texto, sizeof texto, ini.c_str());
        s += "|" + std::string(texto);
        IniLeTexto("Geral", "Tab", "", texto, sizeof texto, ini.c_str());
        s += "|" + std::string(texto);
        IniLeTexto("Geral", "Dup", "", texto, sizeof texto, ini.c_str());
        s += "|" + std::string(texto);
        IniLeTexto("Espaco", "K", "-", texto, sizeof texto, ini.c_str());
        return s + "|" + std::string(texto);
    };
    const std::string doDisco = leTudo();
    IniMantemLeituras(true);
    EXPECT_EQ(leTudo(), doDisco);
    // Changes the disk behind the layer's back, so the held 123 is still the answer. The write of
    // 7 that follows goes through the layer and does show in the next read.
    Grava("[Geral]\r\nPorta=9\r\n");
    EXPECT_EQ(IniLeInteiro("Geral", "Porta", 0, ini.c_str()), 123);
    EXPECT_EQ(IniGravaInteiro("Geral", "Porta", 7, ini.c_str()), 1);
    EXPECT_EQ(IniLeInteiro("Geral", "Porta", 0, ini.c_str()), 7);
    Grava("[Geral]\r\nPorta=8\r\n");
    EXPECT_EQ(IniLeInteiro("Geral", "Porta", 0, ini.c_str()), 7);
    // Releasing sends the next read back to the disk, where it finds the 8 that the held bytes had
    // been hiding.
    IniMantemLeituras(false);
    EXPECT_EQ(IniLeInteiro("Geral", "Porta", 0, ini.c_str()), 8);
    // A file that is missing is looked for again at every read, held or not.
    const std::string outro = pasta.arquivo("Outro.ini");
    IniMantemLeituras(true);
    EXPECT_EQ(IniLeInteiro("A", "B", 5, outro.c_str()), 5);
    EscreveArquivoTodo(outro, "[A]\r\nB=6\r\n");
    EXPECT_EQ(IniLeInteiro("A", "B", 5, outro.c_str()), 6);
    IniMantemLeituras(false);
}
