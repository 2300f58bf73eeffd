// Sale context, confirmations table and bonus record in the keyed store.
#include "session/EstadoPersistente.h"
#include "foundation/BytesLE.h"
#include "foundation/FuncoesArquivo.h"
#include "foundation/Lista.h"
#include "foundation/ListasSalvas.h"
#include "foundation/Registro.h"
#include "foundation/biblsalvadados.h"
#include "support/PastaTemporaria.h"
#include "support/ProcessoFilho.h"

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

class EstadoPersistenteTeste : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(Abre(), 0); }
    void TearDown() override {
        FechaEstadoPersistente();
        ReiniciaArmazemChaves();
    }
    int32_t Abre() { return AbreEstadoPersistente(pasta.caminho().c_str(), "LOJA0001", "TERM0001"); }
    static int32_t Insere(const std::string& dados, uint32_t rede = 0, const char* extra = nullptr,
                          int32_t* numero = nullptr) {
        return InsereConfirmacaoPendente(1, 42, rede, dados.data(), static_cast<int32_t>(dados.size()),
                                         "1500", "3", 2, extra, numero);
    }
    static RegistroConfirmacao Registro_(int32_t i) {
        RegistroConfirmacao r{};
        EXPECT_EQ(ObtemConfirmacao(&r, i), 545);
        return r;
    }
    static std::string Dados(int32_t i) { return reinterpret_cast<const char*>(Registro_(i).dados); }
    static std::vector<uint8_t> Chave(const char* chave) {
        std::vector<uint8_t> b(kMaximoRegistroChave);
        b.resize(static_cast<std::size_t>(LeChave(chave, b.data(), kMaximoRegistroChave, kParTerminal)));
        return b;
    }
    static void Venda(const char* data, const char* cupom) {
        ASSERT_EQ(DefineDadosVenda(data, "101500", cupom, "OPER", "L", "C", "S"), 0);
    }
    // Number of saved-list records of one type.
    static int32_t NaLista(uint8_t tipo, int32_t lista) {
        Lista* l = FiltraRegistrosListaSalva(tipo, lista);
        int32_t n = 0;
        for (void* r = ListaObtemPrimeiro(l); r; r = ListaObtemProximo(l)) {
            ++n;
            RegistroLibera(static_cast<Registro*>(r));
        }
        ListaDestroiHandle(l);
        return n;
    }
    static void PoeNaLista(uint8_t tipo, int32_t lista) {
        Registro* r = RegistroCria(0);
        RegistroInsereCampo(r, 1, 3, "abc");
        ASSERT_GT(InsereRegistroListaSalva(r, tipo, lista), 0);
        RegistroLibera(r);
    }
    PastaTemporaria pasta;
};

} // namespace

TEST_F(EstadoPersistenteTeste, ImagensNoArmazem) {
    Venda("20240131", "Cupom-1");
    const auto venda = Chave("00");
    ASSERT_EQ(venda.size(), 121u);
    EXPECT_STREQ(reinterpret_cast<const char*>(&venda[0]), "20240131");
    EXPECT_STREQ(reinterpret_cast<const char*>(&venda[9]), "101500");
    EXPECT_STREQ(reinterpret_cast<const char*>(&venda[16]), "Cupom-1");
    EXPECT_STREQ(reinterpret_cast<const char*>(&venda[37]), "OPER");
    EXPECT_STREQ(reinterpret_cast<const char*>(&venda[58]), "L");
    EXPECT_STREQ(reinterpret_cast<const char*>(&venda[79]), "C");
    EXPECT_STREQ(reinterpret_cast<const char*>(&venda[100]), "S");

    ASSERT_EQ(InsereConfirmacaoPendente(2, 0x0123, 5, "DADOS", 5, "1234", "300", 9, nullptr, nullptr), 0);
    const auto t = Chave("01");
    ASSERT_EQ(t.size(), 4u + 545u);
    EXPECT_EQ(LeU16LE(&t[0]), 1);
    EXPECT_EQ(t[2], 1); // sequence
    const uint8_t* r = &t[4];
    EXPECT_EQ(LeU32LE(r + 0), 2u);
    EXPECT_EQ(r[4], 1);
    EXPECT_EQ(LeU16LE(r + 6), 0x0123);
    EXPECT_EQ(LeU32LE(r + 8), 0xFFFFFFFFu);
    EXPECT_EQ(LeU32LE(r + 12), 1234u);
    EXPECT_EQ(LeU32LE(r + 16), 300u);
    EXPECT_EQ(LeU32LE(r + 20), 9u);
    EXPECT_EQ(LeU32LE(r + 24), 5u);
    EXPECT_EQ(LeU32LE(r + 28), 0u);
    EXPECT_EQ(std::memcmp(r + 32, "DADOS\0", 6), 0);
    EXPECT_EQ(r[544], 0);

    uint8_t copia[121];
    EXPECT_EQ(ObtemDadosVenda(copia), 0);
    EXPECT_EQ(std::memcmp(copia, venda.data(), 121), 0);
    Venda("20240131", "");
    EXPECT_EQ(ObtemDadosVenda(copia), -1);
}

TEST_F(EstadoPersistenteTeste, TabelaCheiaPerdeOMaisAntigo) {
    Venda("20240131", "C1");
    for (int i = 0; i <= 100; ++i) {
        int32_t numero = -1;
        ASSERT_EQ(Insere("r" + std::to_string(i), 0, nullptr, &numero), 0);
        EXPECT_EQ(numero, i);
    }
    EXPECT_EQ(QuantidadeConfirmacoes(), 100);
    EXPECT_EQ(Dados(0), "r1");
    EXPECT_EQ(Dados(99), "r100");
    EXPECT_EQ(Chave("01").size(), 4u + 100u * 545u);
    // The sequence byte wraps from 255 to 0.
    for (int i = 101; i < 255; ++i) ASSERT_EQ(Insere("s"), 0);
    EXPECT_EQ(SequenciaConfirmacoes(), 255);
    ASSERT_EQ(Insere("t"), 0);
    EXPECT_EQ(SequenciaConfirmacoes(), 0);
    EXPECT_EQ(Registro_(99).sequencia, 0);
}

TEST_F(EstadoPersistenteTeste, NovoCupomMarcaPendentesParaDesfazer) {
    Venda("20240131", "C1");
    ASSERT_EQ(Insere("a"), 0); // sequence 1, payment 0
    ASSERT_EQ(Insere("b"), 0); // sequence 2, payment 1
    ASSERT_EQ(Insere("c"), 0); // sequence 3, payment 2
    PoeNaLista(1, 0);
    PoeNaLista(2, 0);
    PoeNaLista(2, 1);
    PoeNaLista(3, 1);
    // Payment 1 decided: it stays through the new coupon as it was.
    ASSERT_EQ(ResolveConfirmacoesVenda(kDecisaoConfirma, 0, "20240131", "", "c1", 1), 0);
    EXPECT_EQ(ContaConfirmacoesResolvidas(), 1);
    EXPECT_EQ(ContaTransacoesPendentesCupom("20240131", "C1"), 2);

    // A new coupon: the undecided approvals of the old one are to be undone with the server
    // (the resolver removes them once it answered), nothing is dropped, on disk either.
    Venda("20240131", "C2");
    ASSERT_EQ(QuantidadeConfirmacoes(), 3);
    EXPECT_EQ(Registro_(0).status, kDecisaoDesfaz);
    EXPECT_EQ(Registro_(1).status, kDecisaoConfirma);
    EXPECT_EQ(Registro_(2).status, kDecisaoDesfaz);
    EXPECT_EQ(ContaConfirmacoesResolvidas(), 3);
    EXPECT_EQ(NaLista(1, 0), 1);
    EXPECT_EQ(NaLista(3, 1), 1);
    FechaEstadoPersistente();
    ASSERT_EQ(Abre(), 0);
    ASSERT_EQ(QuantidadeConfirmacoes(), 3);
    EXPECT_EQ(Registro_(2).status, kDecisaoDesfaz);
    ASSERT_EQ(RemoveConfirmacao(2), 545);
    ASSERT_EQ(RemoveConfirmacao(0), 545);
    EXPECT_EQ(NaLista(1, 0), 0);
    EXPECT_EQ(NaLista(3, 1), 0);
    EXPECT_EQ(Dados(0), "b");
    // Payment numbers start again for the new coupon.
    int32_t numero = -1;
    ASSERT_EQ(Insere("d", 0, nullptr, &numero), 0);
    EXPECT_EQ(numero, 0);

    // Removing a record takes its saved records with it.
    ASSERT_EQ(RemoveConfirmacao(0), 545);
    EXPECT_EQ(NaLista(2, 0), 0);
    EXPECT_EQ(NaLista(2, 1), 0);
    EXPECT_EQ(Dados(0), "d");
    EXPECT_EQ(RemoveConfirmacao(5), 0);

    // An empty table: a new coupon empties both lists whole.
    ASSERT_EQ(RemoveUltimaConfirmacao(), 545);
    EXPECT_EQ(RemoveUltimaConfirmacao(), 0);
    PoeNaLista(7, 0);
    Venda("20240131", "C3");
    EXPECT_EQ(NaLista(7, 0), 0);
}

TEST_F(EstadoPersistenteTeste, DataDeSeteCaracteresEVendaNova) {
    Venda("2024013", "C1");
    EXPECT_STREQ(DadosVendaAtual().DataPdv, "");
    ASSERT_EQ(Insere("a"), 0);
    // Same coupon, now with a proper date: another sale (the first approval is to be undone).
    Venda("20240131", "C1");
    EXPECT_EQ(ContaConfirmacoesResolvidas(), 1);
    ASSERT_EQ(Insere("b"), 0);
    // Only the letter case differs: the same sale.
    Venda("20240131", "c1");
    EXPECT_EQ(QuantidadeConfirmacoes(), 2);
    EXPECT_EQ(ContaTransacoesPendentesCupom("20240131", "C1"), 1);
    EXPECT_EQ(ContaTransacoesPendentesCupom("2024013", "C1"), 0);
    EXPECT_EQ(ContaTransacoesPendentesCupom(nullptr, "C1"), 0);
}

TEST_F(EstadoPersistenteTeste, Decisoes) {
    EXPECT_EQ(DecisaoConfirmacao(0), kDecisaoDesfaz);
    EXPECT_EQ(DecisaoConfirmacao(1), kDecisaoConfirma);
    EXPECT_EQ(DecisaoConfirmacao(-1), kDecisaoConfirma);
    EXPECT_EQ(DecisaoConfirmacao(9), kDecisaoRetaguarda);
    EXPECT_EQ(DecisaoConfirmacao(10), kDecisaoRetaguarda);

    Venda("20240131", "C1");
    ASSERT_EQ(Insere("p0", 5), 0);
    ASSERT_EQ(Insere("p1", 7), 0);
    ASSERT_EQ(Insere("p2", 7), 0);
    ASSERT_EQ(Insere("p3", 5), 0);
    // Another coupon or date: nothing changes.
    EXPECT_EQ(ResolveConfirmacoesVenda(1, 0, "20240131", "", "C9", -1), -1);
    EXPECT_EQ(ResolveConfirmacoesVenda(1, 0, "20240130", "", "C1", -1), -1);
    EXPECT_EQ(ContaConfirmacoesResolvidas(), 0);
    // Payment number 2, any network.
    EXPECT_EQ(ResolveConfirmacoesVenda(kDecisaoDesfaz, 0, "20240131", "", "C1", 2), 0);
    EXPECT_EQ(Registro_(2).status, kDecisaoDesfaz);
    EXPECT_EQ(ContaConfirmacoesResolvidas(), 1);
    // Network 5, any payment number.
    EXPECT_EQ(ResolveConfirmacoesVenda(kDecisaoConfirma, 5, "20240131", "", "c1", -1), 0);
    EXPECT_EQ(Registro_(0).status, kDecisaoConfirma);
    EXPECT_EQ(Registro_(1).status, kDecisaoPendente);
    EXPECT_EQ(Registro_(3).status, kDecisaoConfirma);
    // A decided record keeps its decision.
    EXPECT_EQ(ResolveConfirmacoesVenda(kDecisaoRetaguarda, 0, "20240131", "", "C1", -1), 0);
    EXPECT_EQ(Registro_(1).status, kDecisaoRetaguarda);
    EXPECT_EQ(Registro_(2).status, kDecisaoDesfaz);

    // The last record, by server, request code and data.
    ASSERT_EQ(Insere("ultimo"), 0);
    EXPECT_EQ(ConfirmaUltimaPendente(1, 43, "ultimo", 6), 0);
    EXPECT_EQ(Registro_(4).status, kDecisaoPendente);
    EXPECT_EQ(ConfirmaUltimaPendente(1, 42, "outro", 5), 0);
    EXPECT_EQ(Registro_(4).status, kDecisaoPendente);
    EXPECT_EQ(EncerraUltimaPendente(1, 42, "ultimo", 6), 0);
    EXPECT_EQ(Registro_(4).status, kDecisaoDesfaz);
    EXPECT_EQ(ConfirmaUltimaPendente(1, 42, "ultimo", 6), 0);
    EXPECT_EQ(Registro_(4).status, kDecisaoDesfaz);
}

TEST_F(EstadoPersistenteTeste, DadosETextoExtraCabemEm512) {
    Venda("20240131", "C1");
    EXPECT_EQ(InsereConfirmacaoPendente(0, 1, 0, nullptr, 5, "", "", 0, nullptr, nullptr), -1);
    EXPECT_EQ(InsereConfirmacaoPendente(0, 1, 0, "x", 0, "", "", 0, nullptr, nullptr), -1);
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);

    ASSERT_EQ(Insere("ABC", 0, "XYZ"), 0);
    EXPECT_EQ(Dados(0), "ABC|XYZ");
    ASSERT_EQ(Insere(std::string(512, 'd'), 0, "XYZ"), 0);
    EXPECT_EQ(Dados(1), std::string(512, 'd'));
    ASSERT_EQ(Insere(std::string(510, 'd'), 0, "XYZ"), 0);
    EXPECT_EQ(Dados(2), std::string(510, 'd') + "|X");
    ASSERT_EQ(Insere(std::string(600, 'e')), 0);
    EXPECT_EQ(Dados(3), std::string(512, 'e'));
    EXPECT_EQ(Registro_(3).valor, 1500);
    EXPECT_EQ(Registro_(3).codigoFuncao, 3);
}

#if !defined(_WIN32) // fork
TEST_F(EstadoPersistenteTeste, RegistrosSobrevivemAOutroProcesso) {
    Venda("20240131", "C1");
    FechaEstadoPersistente();
    const std::string base = pasta.caminho();
    const int32_t pid = IniciaProcessoFilho([&] {
        if (AbreEstadoPersistente(base.c_str(), "LOJA0001", "TERM0001") != 0) return 1;
        if (Insere("um") || Insere("dois") || Insere("tres")) return 2;
        if (ResolveConfirmacoesVenda(kDecisaoConfirma, 0, "20240131", "", "C1", 2) != 0) return 3;
        return 0;
    });
    ASSERT_EQ(EsperaProcessoFilho(pid), 0);

    ASSERT_EQ(Abre(), 0);
    ASSERT_EQ(QuantidadeConfirmacoes(), 3);
    EXPECT_EQ(Dados(0), "um");
    EXPECT_EQ(Dados(2), "tres");
    EXPECT_EQ(Registro_(2).status, kDecisaoConfirma);
    EXPECT_EQ(SequenciaConfirmacoes(), 3);
    EXPECT_STREQ(DadosVendaAtual().NumeroCupon, "C1");
    // Next payment number: one past the largest pending one (1).
    int32_t numero = -1;
    ASSERT_EQ(Insere("quatro", 0, nullptr, &numero), 0);
    EXPECT_EQ(numero, 2);
}
#endif

// A record the opening cannot read (a table of another size, a flipped byte, a read that
// fails) is never replaced by an empty one: it is set aside whole, the opening fails, and
// only once an operator removed or restored it does the next opening go on.
TEST_F(EstadoPersistenteTeste, RegistroIlegivelEhSeparadoENaoSubstituido) {
    namespace fs = std::filesystem;
    const fs::path pastaChaves = DiretorioChaves(kParTerminal);
    const fs::path tabela = pastaChaves / "01";
    struct Caso {
        const char* nome;
        std::function<void()> estraga;
        bool restaura; // the operator puts the record back (else removes it)
        const char* chave; // the record set aside: every read fails, so the first one read
    };
    const Caso casos[] = {
        {"another size",
         [] {
             std::vector<uint8_t> torta = Chave("01");
             torta.push_back(0);
             ASSERT_GT(GravaChave("01", torta.data(), static_cast<int32_t>(torta.size()), kParTerminal), 0);
         },
         false, "01"},
        {"one flipped byte",
         [&] {
             std::string bytes = LeArquivoTodo(tabela.string());
             bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x10);
             EscreveArquivoTodo(tabela.string(), bytes);
         },
         false, "01"},
        {"a read error", [] {}, true, "00"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        Venda("20240131", "C1");
        ASSERT_EQ(Insere("a"), 0);
        EncerraUltimaConfirmacao(); // an undo still to deliver
        FechaEstadoPersistente();
        caso.estraga();
        const fs::path registro = pastaChaves / caso.chave;
        const fs::path separada = pastaChaves / (std::string(caso.chave) + ".ilegivel");
        const std::string antes = LeArquivoTodo(registro.string());
        const FalhasArquivoTeste leituraFalha{-1, nullptr, nullptr, true};
        if (caso.restaura) ArquivoDefineFalhasTeste(&leituraFalha);
        EXPECT_NE(Abre(), 0);
        ArquivoDefineFalhasTeste(nullptr);
        EXPECT_FALSE(fs::exists(registro));
        EXPECT_EQ(LeArquivoTodo(separada.string()), antes);
        // Nothing opens while it waits for the operator.
        EXPECT_NE(Abre(), 0);
        EXPECT_FALSE(fs::exists(registro));
        if (caso.restaura) {
            fs::rename(separada, registro);
            ASSERT_EQ(Abre(), 0);
            ASSERT_EQ(QuantidadeConfirmacoes(), 1);
            EXPECT_EQ(Registro_(0).status, kDecisaoDesfaz);
        } else {
            fs::remove(separada);
            ASSERT_EQ(Abre(), 0);
            EXPECT_EQ(QuantidadeConfirmacoes(), 0);
            EXPECT_EQ(Chave("01").size(), 4u);
        }
        while (QuantidadeConfirmacoes() > 0) RemoveUltimaConfirmacao();
    }
}

// The sale context is written over where it is. Cut short there (a torn write) or left short
// on disk, it is an unreadable record like any other: set aside, the opening refused until
// an operator removes it, the table's records kept.
TEST_F(EstadoPersistenteTeste, ContextoDeVendaRasgadoOuCurtoEhSeparado) {
    namespace fs = std::filesystem;
    const fs::path pastaChaves = DiretorioChaves(kParTerminal);
    const fs::path registro = pastaChaves / "00";
    const fs::path separada = pastaChaves / "00.ilegivel";
    struct Caso {
        const char* nome;
        bool rasgado; // the write over it stops after 60 bytes, else the file is cut to 60
    };
    for (const Caso& caso : {Caso{"torn", true}, Caso{"short", false}}) {
        SCOPED_TRACE(caso.nome);
        Venda("20240131", "C1");
        ASSERT_EQ(Insere("a"), 0);
        if (caso.rasgado) {
            const std::string velho = LeArquivoTodo(registro.string());
            const FalhasArquivoTeste corte{60, nullptr, nullptr};
            ArquivoDefineFalhasTeste(&corte);
            // The same sale (only the sale context is written), every other field changed.
            EXPECT_EQ(DefineDadosVenda("20240131", "235959", "C1", "OUTRO OPERADOR", "LOJA 2",
                                       "CAIXA 2", "SERIE 2"),
                      -1);
            ArquivoDefineFalhasTeste(nullptr);
            ASSERT_EQ(fs::file_size(registro), 125u);
            ASSERT_NE(LeArquivoTodo(registro.string()), velho);
        } else {
            fs::resize_file(registro, 60);
        }
        FechaEstadoPersistente();
        const std::string antes = LeArquivoTodo(registro.string());
        EXPECT_NE(Abre(), 0);
        EXPECT_FALSE(fs::exists(registro));
        EXPECT_EQ(LeArquivoTodo(separada.string()), antes);
        EXPECT_NE(Abre(), 0);
        fs::remove(separada);
        ASSERT_EQ(Abre(), 0);
        EXPECT_EQ(QuantidadeConfirmacoes(), 1);
        EXPECT_EQ(DadosVendaAtual().NumeroCupon[0], '\0');
        EXPECT_EQ(Chave("00").size(), 121u);
        while (QuantidadeConfirmacoes() > 0) RemoveUltimaConfirmacao();
    }
}

TEST_F(EstadoPersistenteTeste, RegistroDeBonus) {
    Venda("20240131", "C1");
    DadosBonus b{};
    EXPECT_EQ(ObtemDadosBonus(&b), 542);
    EXPECT_EQ(b.status, 0);
    // Nothing pending: finishing changes nothing.
    EXPECT_EQ(FinalizaDadosBonus(1, "20240131", "", "C1", "100", "10"), 0);
    b.marca = -1;
    b.CodigoRequisicao = 243;
    b.status = kDecisaoPendente;
    std::strcpy(b.NsuBonus, "123456");
    std::strcpy(b.confirmacao, "CONF");
    {
        // A refused write is no record on disk.
        const FalhasArquivoTeste semEspaco{0, nullptr, nullptr};
        ArquivoDefineFalhasTeste(&semEspaco);
        EXPECT_EQ(DefineDadosBonus(&b), 0);
        ArquivoDefineFalhasTeste(nullptr);
        EXPECT_FALSE(ExisteArquivoChave("08", kParTerminal));
    }
    EXPECT_EQ(DefineDadosBonus(&b), 542);
    EXPECT_EQ(FinalizaDadosBonus(1, "20240131", "", "C2", "100", "10"), -1);
    EXPECT_EQ(FinalizaDadosBonus(1, "20240131", "", "c1", "12345", "678"), 0);
    const auto bytes = Chave("08");
    ASSERT_EQ(bytes.size(), 542u);
    EXPECT_EQ(LeU32LE(&bytes[0]), 0xFFFFFFFFu);
    EXPECT_EQ(LeU16LE(&bytes[4]), 243);
    EXPECT_EQ(LeU32LE(&bytes[6]), 1u);
    EXPECT_STREQ(reinterpret_cast<const char*>(&bytes[10]), "123456");
    EXPECT_EQ(LeU32LE(&bytes[17]), 12345u);
    EXPECT_EQ(LeU32LE(&bytes[21]), 678u);
    EXPECT_STREQ(reinterpret_cast<const char*>(&bytes[29]), "CONF");

    EXPECT_EQ(LimpaDadosBonus(), 0);
    EXPECT_FALSE(ExisteArquivoChave("08", kParTerminal));
    ObtemDadosBonus(&b);
    EXPECT_EQ(b.status, 0);
}

TEST_F(EstadoPersistenteTeste, ApagaRegistrosDaVenda) {
    for (const char* k : {"04", "05", "07", "08"}) ASSERT_GT(GravaChave(k, "x", 1, kParTerminal), 0);
    ApagaRegistrosVenda(0x10 | 0x400);
    EXPECT_FALSE(ExisteArquivoChave("04", kParTerminal));
    EXPECT_TRUE(ExisteArquivoChave("05", kParTerminal));
    EXPECT_TRUE(ExisteArquivoChave("07", kParTerminal));
    EXPECT_FALSE(ExisteArquivoChave("08", kParTerminal));
}

TEST_F(EstadoPersistenteTeste, OutroTerminalQueNaoAbreNaoHerdaOsRegistros) {
    Venda("20240131", "C1");
    ASSERT_EQ(Insere("do-primeiro"), 0);
    ASSERT_EQ(ResolveConfirmacoesVenda(kDecisaoConfirma, 0, "20240131", "", "C1", -1), 0);
    // The second terminal's sale context cannot be written back: its open fails.
    ASSERT_EQ(DefineDiretoriosChaves(pasta.caminho().c_str(), "LOJA0001", "TERM0002"), 0);
    char caminho[1024];
    ASSERT_EQ(MontaCaminhoChave(caminho, sizeof caminho, "00", kParTerminal), 0);
    std::filesystem::create_directories(caminho);
    EscreveArquivoTodo(std::string(caminho) + "/bloqueia", "x");
    EXPECT_EQ(AbreEstadoPersistente(pasta.caminho().c_str(), "LOJA0001", "TERM0002"), -1);
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);

    // What runs next writes nothing of the first terminal into the second one's store.
    DefineDadosVenda("20240201", "101500", "C2", "", "", "", "");
    Insere("depois");
    ASSERT_EQ(DefineDiretoriosChaves(pasta.caminho().c_str(), "LOJA0001", "TERM0002"), 0);
    EXPECT_TRUE(Chave("01").empty());
    // The first terminal keeps its decided record.
    ASSERT_EQ(Abre(), 0);
    ASSERT_EQ(QuantidadeConfirmacoes(), 1);
    EXPECT_EQ(Dados(0), "do-primeiro");
    EXPECT_EQ(Registro_(0).status, kDecisaoConfirma);
}

// A record removed once its message was answered is not written on its own: the table's
// next write carries it, or the close; a crash before leaves it to be sent once more. A
// table erased meanwhile stays erased.
TEST_F(EstadoPersistenteTeste, RemocaoViajaComAProximaGravacaoDaTabela) {
    Venda("20240131", "C1");
    ASSERT_EQ(Insere("um"), 0);
    ASSERT_EQ(Insere("dois"), 0);
    const auto comDois = Chave("01");
    ASSERT_EQ(RemoveConfirmacao(0), 545);
    EXPECT_EQ(QuantidadeConfirmacoes(), 1);
    EXPECT_EQ(Chave("01"), comDois);
    // The next change that must reach the disk takes the removal with it.
    ASSERT_EQ(Insere("tres"), 0);
    auto tabela = Chave("01");
    ASSERT_EQ(tabela.size(), 4u + 2 * 545);
    EXPECT_EQ(LeU16LE(tabela.data()), 2);

    // The close writes what is left.
    ASSERT_EQ(RemoveConfirmacao(0), 545);
    FechaEstadoPersistente();
    tabela = Chave("01");
    ASSERT_EQ(tabela.size(), 4u + 545);
    ASSERT_EQ(Abre(), 0);
    ASSERT_EQ(QuantidadeConfirmacoes(), 1);
    EXPECT_EQ(Dados(0), "tres");

    // Erased with the stored keys, the table is not brought back by the removal.
    ASSERT_EQ(RemoveConfirmacao(0), 545);
    ASSERT_EQ(ApagaChavesArmazenadas(), 0);
    ASSERT_EQ(Abre(), 0);
    EXPECT_EQ(ExisteArquivoChave("01", kParTerminal), 1); // the opening's empty table
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
}
