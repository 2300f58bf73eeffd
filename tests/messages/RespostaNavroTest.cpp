// Service records of replies: the reply object and the index by code.
#include "foundation/FuncoesMemoria.h"
#include "foundation/Lista.h"
#include "messages/RespostaNavro.h"
#include "messages/TabelaServicosResposta.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the string's whole length, embedded NULs included, and adds no terminator.
Bytes B(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Takes the left side by value, so joining records leaves the operands as they were and a record
// can be reused in several replies.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Normal record: L = code + data, 1 + L bytes.
Bytes Normal(char codigo, const std::string& dados) {
    // The length is a single byte that also counts the code, so at most 254 data bytes fit before
    // it wraps. "1234" gives L = 5 and a record of 6 bytes.
    return Bytes{static_cast<uint8_t>(dados.size() + 1), static_cast<uint8_t>(codigo)} + B(dados);
}

// Extended record: unused byte, 'X', u16 L = real code + data, 4 + L bytes.
Bytes Estendido(char real, const std::string& dados, uint8_t naoUsado = 0xFF) {
    // L goes out low byte first. 300 data bytes give 301, which is 0x2D then 0x01. The default
    // first byte, 0xFF, would be a length of 255 to a reader that overlooked the 'X'.
    const std::size_t l = dados.size() + 1;
    return Bytes{naoUsado, 'X', static_cast<uint8_t>(l), static_cast<uint8_t>(l >> 8),
                 static_cast<uint8_t>(real)} +
           B(dados);
}

// Reads by length, since record data is not a C string, and gives "(none)" for a missing record so
// that it differs from an empty one.
std::string Dados(const ServicoNavro* s) {
    return s ? std::string(reinterpret_cast<const char*>(s->dados), s->tamanho) : "(none)";
}

// Checks each test for leaks by comparing the count of live memory blocks before and after. A test
// must therefore release the replies, records, lists and copied texts it receives.
class RespostaNavroTest : public ::testing::Test {
protected:
    void SetUp() override { vivos = MemoriaBlocosVivos(); }
    void TearDown() override {
        // The index is shared between tests and is released before the count, so that nothing it
        // holds is taken for a leak.
        LiberaTabelaServicos();
        EXPECT_EQ(MemoriaBlocosVivos(), vivos);
    }
    int32_t vivos = 0;
};

TEST_F(RespostaNavroTest, RecordSizesAreOnePlusLAndFourPlusL) {
    // Golden: 'M' with four data bytes is 6 bytes; 'Q' extended with "01" is 7 bytes.
    const Bytes m = {5, 'M', '1', '2', '3', '4'};
    const Bytes q = {0x00, 'X', 3, 0, 'Q', '0', '1'};
    EXPECT_EQ(Normal('M', "1234"), m);
    EXPECT_EQ(Estendido('Q', "01", 0x00), q);
    int32_t consumidos = 0;
    // consumidos receives the record's whole size, header included, which is what a walk over a
    // reply must advance by.
    ServicoNavro* s = ServicoNavroCria(m.data(), 6, &consumidos);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(consumidos, 6);
    EXPECT_EQ(s->codigo, 'M');
    EXPECT_EQ(Dados(s), "1234");
    s = ServicoNavroLibera(s);
    // The first byte is 0, which would be a bad length in a normal record; with 'X' behind it the
    // byte is ignored. The object carries the real code 'Q', not 'X'.
    s = ServicoNavroCria(q.data(), 7, &consumidos);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(consumidos, 7);
    EXPECT_EQ(s->codigo, 'Q');
    EXPECT_EQ(Dados(s), "01");
    ServicoNavroLibera(s);

    const Bytes resposta = m + q + Normal('/', "") + Estendido('R', std::string(300, 'r'));
    hRespNavro r = RespostaNavroCria(resposta.data(), static_cast<int32_t>(resposta.size()));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(ListaObtemQuantidade(r->servicos), 4);
    EXPECT_EQ(Dados(RespostaNavroLocalizaServico(r, 'Q', "01", 2)), "01");
    // Extended records are filed under their real code, so a search for 'X' finds nothing in the
    // reply object. The index by code behaves differently, see IndexByCode.
    EXPECT_EQ(RespostaNavroLocalizaServico(r, 'X', nullptr, 0), nullptr);
    // 300 does not fit in one byte, so this fails if the high byte of the length is dropped.
    EXPECT_EQ(ServicoNavroTamanho(RespostaNavroLocalizaServico(r, 'R', nullptr, 0)), 300);
    // A '/' record of L = 1 is found, but has no data to hand out.
    ServicoNavro* barra = RespostaNavroLocalizaServico(r, '/', nullptr, 0);
    ASSERT_NE(barra, nullptr);
    EXPECT_EQ(ServicoNavroTamanho(barra), 0);
    EXPECT_EQ(RespostaNavroObtemServico(r, '/', nullptr), nullptr);
    // The release returns a null pointer, and assigning it leaves no stale handle behind.
    r = RespostaNavroLibera(r);
    EXPECT_EQ(r, nullptr);
}

TEST_F(RespostaNavroTest, MalformedRepliesAreRefused) {
    const Bytes bom = Normal('D', "abc");
    // Each case breaks one bound. L = 5 needs 6 bytes and finds 5; the cut extended record needs 7
    // and finds 4; an extended L = 4 needs 8 and finds 7.
    struct Caso {
        const char* nome;
        Bytes bytes;
    } casos[] = {
        {"length 0 first", Bytes{0, 'D'} + bom},
        {"length 0 after a good record", bom + Bytes{0, 'D', 'x'}},
        {"one byte past the end", bom + Bytes{5, 'M', '1', '2', '3'}},
        {"a lone byte", bom + Bytes{3}},
        {"extended header cut", bom + Bytes{0, 'X', 3, 0}},
        {"extended length 0", bom + Bytes{0, 'X', 0, 0, 'Q'}},
        {"extended one byte past the end", bom + Bytes{0, 'X', 4, 0, 'Q', '1', '2'}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // One bad record refuses the whole reply, even after a good one. The leak check in
        // TearDown covers the records already built by then.
        EXPECT_EQ(RespostaNavroCria(c.bytes.data(), static_cast<int32_t>(c.bytes.size())), nullptr);
        // The index stops at the bad record and keeps what came before it.
        PreencheTabelaServicos(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
        const EntradaServicoTabela* d = ObtemServicoTabela('D');
        // Only the first case starts with a zero byte. There the bad record comes before 'D', so
        // the index stays empty.
        if (c.bytes[0] == 0) {
            EXPECT_EQ(d, nullptr);
        } else {
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(ObtemProximoServicoTabela(d), nullptr);
        }
        char buf[16];
        // Two of the bad records carry a 'Q'. Neither may be copied, because the walk ends before
        // them.
        EXPECT_EQ(CopiaServicoResposta('Q', buf, sizeof buf, c.bytes.data(),
                                       static_cast<int32_t>(c.bytes.size())),
                  0);
    }
    EXPECT_EQ(RespostaNavroCria(nullptr, 5), nullptr);
    EXPECT_EQ(RespostaNavroCria(bom.data(), 0), nullptr);
    // Ending exactly at the reply's length is well formed.
    hRespNavro r = RespostaNavroCria(bom.data(), static_cast<int32_t>(bom.size()));
    EXPECT_NE(r, nullptr);
    RespostaNavroLibera(r);
}

TEST_F(RespostaNavroTest, SearchesByCodeAndPrefix) {
    const Bytes resposta = Normal('D', "display") + Normal('R', "01tabela") + Normal('R', "12outra") +
                           Estendido('R', "01estendida") + Normal('R', "") + Normal('Q', "1");
    hRespNavro r = RespostaNavroCria(resposta.data(), static_cast<int32_t>(resposta.size()));
    ASSERT_NE(r, nullptr);
    // The search passes over "01tabela", which has the right code but another prefix, and goes on
    // to the next 'R'.
    EXPECT_EQ(Dados(RespostaNavroLocalizaServico(r, 'R', "12", 2)), "12outra");
    EXPECT_EQ(RespostaNavroLocalizaServico(r, 'R', "99", 2), nullptr);
    EXPECT_EQ(RespostaNavroLocalizaServico(r, 'Q', "12", 2), nullptr); // data shorter than prefix

    // Hands out the first match as a NUL-terminated copy that the caller must free.
    char* texto = RespostaNavroObtemServico(r, 'R', "01");
    ASSERT_NE(texto, nullptr);
    EXPECT_STREQ(texto, "01tabela");
    MEMORIA_LIBERA(texto);

    // Normal and extended records match alike and keep the reply's order. Positions count from 0,
    // so position 1 is "01estendida".
    Lista* lista = RespostaNavroListaServicos(r, 'R', "01");
    ASSERT_NE(lista, nullptr);
    ASSERT_EQ(ListaObtemQuantidade(lista), 2);
    EXPECT_STREQ(static_cast<char*>(ListaObtemPosicao(lista, 1)), "01estendida");
    // Frees the copied texts together with the list.
    ListaDestroiLiberandoItens(lista);
    lista = RespostaNavroListaServicos(r, 'R', nullptr); // the empty record is left out
    EXPECT_EQ(ListaObtemQuantidade(lista), 3);
    ListaDestroiLiberandoItens(lista);
    // No match gives an empty list that still has to be destroyed; a null pointer comes back only
    // for a null reply, as checked below.
    lista = RespostaNavroListaServicos(r, 'Z', nullptr);
    EXPECT_EQ(ListaObtemQuantidade(lista), 0);
    ListaDestroiLiberandoItens(lista);

    char buf[8] = "-------";
    EXPECT_EQ(RespostaNavroCopiaServico(r, 'D', nullptr, 0, buf, 6), 0); // 7 bytes do not fit
    EXPECT_STREQ(buf, "-------");
    // Seven characters fit a size of exactly 7, so no room is kept for a terminator and the caller
    // must use the returned length.
    EXPECT_EQ(RespostaNavroCopiaServico(r, 'D', nullptr, 0, buf, 7), 7);
    EXPECT_EQ(std::string(buf, 7), "display");
    EXPECT_EQ(RespostaNavroCopiaServico(r, 'R', "", 0, buf, 0), 0);
    RespostaNavroLibera(r);

    EXPECT_EQ(RespostaNavroLocalizaServico(nullptr, 'D', nullptr, 0), nullptr);
    EXPECT_EQ(RespostaNavroListaServicos(nullptr, 'D', nullptr), nullptr);
    EXPECT_EQ(ServicoNavroTestaCodigo(nullptr, 'D'), 0);
    EXPECT_EQ(ServicoNavroTamanho(nullptr), 0);
    EXPECT_EQ(RespostaNavroLibera(nullptr), nullptr);
}

TEST_F(RespostaNavroTest, KeyValueItems) {
    // The result is the whole item, key included, up to the next semicolon. The key must match the
    // full name before the colon: "B" passes over "BB:5" and finds "B:7", and a bare "B" is no
    // item.
    struct Caso {
        const char* texto;
        const char* chave;
        const char* esperado;
    } casos[] = {
        {"A:1;B:22;C:3", "B", "B:22"}, {"A:1;B:22;C:3", "A", "A:1"},
        {"A:1;B:22;C:3", "C", "C:3"},  {"A:1;B:22;C:3", "D", nullptr},
        {"BB:5;B:7", "B", "B:7"},      {"BB:5", "B", nullptr},
        {"B", "B", nullptr},           {nullptr, "B", nullptr},
        {"A:1", nullptr, nullptr},
    };
    for (const auto& c : casos) {
        // Null texts and keys are among the cases, and a std::string must not be built from a null
        // pointer.
        SCOPED_TRACE(std::string(c.texto ? c.texto : "(null)") + " / " + (c.chave ? c.chave : "(null)"));
        char* item = RespostaNavroObtemChaveValor(c.texto, c.chave);
        if (!c.esperado) {
            EXPECT_EQ(item, nullptr);
        } else {
            ASSERT_NE(item, nullptr);
            EXPECT_STREQ(item, c.esperado);
        }
        MEMORIA_LIBERA_SE(item);
    }
}

TEST_F(RespostaNavroTest, IndexByCode) {
    // The index files extended records under 'X' and keeps the real code as the first data byte,
    // as in "Q013tabela". Thus 'Q' leads to the two normal records only, in reply order.
    const Bytes resposta = Estendido('Q', "013tabela") + Estendido('Q', "014chave") + Normal('Q', "x") +
                           Normal('Q', "y") + Normal('/', "") + Normal('E', "");
    // Counts the records walked over, including the two without data.
    EXPECT_EQ(PreencheTabelaServicos(resposta.data(), static_cast<int32_t>(resposta.size())), 6);
    const EntradaServicoTabela* x = ObtemServicoTabela('X');
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(x->dados), x->tamanho), "Q013tabela");
    x = ObtemProximoServicoTabela(x);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(x->dados), x->tamanho), "Q014chave");
    EXPECT_EQ(ObtemProximoServicoTabela(x), nullptr);
    const EntradaServicoTabela* q = ObtemServicoTabela('Q');
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->dados[0], 'x');
    ASSERT_NE(ObtemProximoServicoTabela(q), nullptr);
    EXPECT_EQ(ObtemProximoServicoTabela(q)->dados[0], 'y');
    // The '/' record is found among the 'I' entries with "/" as its data, though it had none of
    // its own. It can so keep its place between receipt texts.
    const EntradaServicoTabela* i = ObtemServicoTabela('I');
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(i->dados), i->tamanho), "/");
    EXPECT_EQ(ObtemServicoTabela('E'), nullptr); // first record without data
    EXPECT_EQ(ObtemProximoServicoTabela(nullptr), nullptr);

    // Filling again forgets the previous reply.
    const Bytes outra = Normal('D', "d");
    EXPECT_EQ(PreencheTabelaServicos(outra.data(), static_cast<int32_t>(outra.size())), 1);
    EXPECT_EQ(ObtemServicoTabela('Q'), nullptr);
    EXPECT_NE(ObtemServicoTabela('D'), nullptr);
    // TearDown releases the index once more, so a second release has to be harmless.
    LiberaTabelaServicos();
    EXPECT_EQ(ObtemServicoTabela('D'), nullptr);
}

TEST_F(RespostaNavroTest, CopyFirstRecordOfACode) {
    const Bytes resposta = Normal('M', "mm") + Estendido('C', "configuracao") + Normal('C', "segunda");
    const int32_t n = static_cast<int32_t>(resposta.size());
    char buf[32] = {};
    // Returns 1 for a copy made, not the number of bytes as RespostaNavroCopiaServico does. The
    // extended 'C' comes first and is taken by its real code.
    EXPECT_EQ(CopiaServicoResposta('C', buf, sizeof buf, resposta.data(), n), 1);
    EXPECT_EQ(std::string(buf), "configuracao");
    char pequeno[4] = {'-', '-', '-', '-'};
    // The first 'C' has 12 characters and does not fit in 4 bytes; the buffer is left untouched
    // rather than filled with a cut text.
    EXPECT_EQ(CopiaServicoResposta('C', pequeno, sizeof pequeno, resposta.data(), n), 0);
    EXPECT_EQ(pequeno[0], '-');
    EXPECT_EQ(CopiaServicoResposta('Z', buf, sizeof buf, resposta.data(), n), 0);
    EXPECT_EQ(CopiaServicoResposta('X', buf, sizeof buf, resposta.data(), n), 0);
}

} // namespace
