/*
 * Builds records by hand or loads them from bytes, then checks the binary form, the limits and the
 * answers to bad input. The form is a two-byte length L, low byte first, then a type byte and the
 * items; L counts everything after itself. Bytes given to a load go through Carrega, and Serializa
 * turns a record back into bytes for comparison. Each test must free its records, because the
 * fixture compares the count of live memory blocks before and after.
 */
#include "foundation/FuncoesMemoria.h"
#include "foundation/Registro.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

class RegistroTest : public ::testing::Test {
  protected:
    // Runs after each test body, so a record that was not freed, or an internal block left behind
    // by a free, fails the test that caused it.
    void TearDown() override { EXPECT_EQ(MemoriaBlocosVivos(), blocos); }
    // Taken when the fixture is constructed, before the test body allocates anything.
    int32_t blocos = MemoriaBlocosVivos();
};

// Sizes the buffer with RegistroTamanho and expects RegistroSerializa to fill it exactly, so each
// call also checks that the two agree.
Bytes Serializa(const Registro* r) {
    Bytes b(static_cast<std::size_t>(RegistroTamanho(r)));
    EXPECT_EQ(RegistroSerializa(r, b.data(), static_cast<int32_t>(b.size())),
              static_cast<int32_t>(b.size()));
    return b;
}

// Parses from an exactly sized heap copy, so any read past the bytes given is caught
// by the address sanitizer.
Registro* Carrega(const Bytes& dados) {
    auto* copia = new uint8_t[dados.size() ? dados.size() : 1];
    // The data pointer of an empty vector may be null, which memcpy does not accept even for zero
    // bytes.
    if (!dados.empty()) std::memcpy(copia, dados.data(), dados.size());
    Registro* r = RegistroCarrega(copia, static_cast<int32_t>(dados.size()));
    // The copy is gone before the record is used, so a record that kept pointers into its input
    // would be caught too.
    delete[] copia;
    return r;
}

// A missing field and an empty one both come back as "", since RegistroObtemCampo returns 0 for
// either. Fields must fit in the 64 bytes, as a larger one would also read as empty.
std::string Campo(const Registro* r, uint8_t id) {
    char buffer[64];
    int32_t n = RegistroObtemCampo(r, id, buffer, sizeof buffer);
    return std::string(buffer, static_cast<std::size_t>(n));
}

struct Campo_ {
    uint8_t id;
    std::string dados;
};

// A variable item is 0x31, a two-byte length, the id and the data, where the length counts the id.
// For "um campo" the item length is 1 + 2 = 3 and L is 1 + 3 + 3 = 7, so the whole record takes 9
// bytes.
TEST_F(RegistroTest, FormaBinariaNosDoisSentidos) {
    const struct {
        const char* nome;
        uint8_t tipo;
        std::vector<Campo_> campos;
        Bytes bytes;
    } casos[] = {
        {"um campo", 7, {{3, "AB"}}, {0x07, 0x00, 0x07, 0x31, 0x03, 0x00, 0x03, 0x41, 0x42}},
        {"sem campos", 9, {}, {0x01, 0x00, 0x09}},
        {"campo vazio e dois campos",
         0x80,
         {{1, ""}, {0xFE, "xyz"}},
         {0x0C, 0x00, 0x80, 0x31, 0x01, 0x00, 0x01, 0x31, 0x04, 0x00, 0xFE, 'x', 'y', 'z'}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        Registro* r = RegistroCria(c.tipo);
        for (const auto& f : c.campos)
            RegistroInsereCampo(r, f.id, static_cast<int32_t>(f.dados.size()), f.dados.data());
        EXPECT_EQ(Serializa(r), c.bytes);
        RegistroLibera(r);

        // The same bytes are read back and written again, so a mistake made equally by writer and
        // reader still shows against the literal bytes.
        Registro* lido = Carrega(c.bytes);
        EXPECT_EQ(RegistroTipoIgual(lido, c.tipo), 1);
        EXPECT_EQ(RegistroTamanho(lido), static_cast<int32_t>(c.bytes.size()));
        EXPECT_EQ(lido->quantidadeVariaveis, static_cast<int32_t>(c.campos.size()));
        for (const auto& f : c.campos)
            EXPECT_EQ(Campo(lido, f.id), f.dados);
        EXPECT_EQ(Serializa(lido), c.bytes);
        RegistroLibera(lido);
    }
}

// A fixed item is 0x30, the length 5, a four-byte value with the low byte first and one extra
// byte: 01 02 03 04 AA gives 0x04030201 and 0xAA. Here L is 1 + 5 + 8 = 14, and it is the same in
// both orders.
TEST_F(RegistroTest, CamposFixosVemAntesDosVariaveis) {
    // The variable field comes first in the data; the rewrite puts the fixed one first.
    const Bytes dados = {0x0E, 0x00, 0x02, 0x31, 0x02, 0x00, 0x05, 'Q',
                         0x30, 0x05, 0x00, 0x01, 0x02, 0x03, 0x04, 0xAA};
    const Bytes reescrito = {0x0E, 0x00, 0x02, 0x30, 0x05, 0x00, 0x01, 0x02,
                             0x03, 0x04, 0xAA, 0x31, 0x02, 0x00, 0x05, 'Q'};
    Registro* r = Carrega(dados);
    ASSERT_EQ(r->quantidadeFixos, 1);
    EXPECT_EQ(r->fixos[0].valor, 0x04030201u);
    EXPECT_EQ(r->fixos[0].extra, 0xAA);
    EXPECT_EQ(Campo(r, 5), "Q");
    EXPECT_EQ(Serializa(r), reescrito);
    RegistroLibera(r);
}

// A load returns a record even for bad input. If L is zero or reaches past the bytes given, the
// record has size 0 and type 255. Otherwise the type is kept, items with an unusable length are
// skipped, and an item that does not fit within L ends the reading. The expected size is that of
// the record as it would be rewritten: in "item alem de L encerra" the first item stays, giving 2
// + 1 + 4 = 7.
TEST_F(RegistroTest, DadosMalFormadosNaoPassamDosBytesDados) {
    const struct {
        const char* nome;
        Bytes dados;
        int32_t tamanho; // RegistroTamanho of the result
        uint8_t tipo;
        int32_t fixos, variaveis;
    } casos[] = {
        {"vazio", {}, 0, 255, 0, 0},
        {"um byte", {0x01}, 0, 255, 0, 0},
        {"L alem dos bytes", {0x05, 0x00, 0x01, 0x31}, 0, 255, 0, 0},
        {"L zero", {0x00, 0x00}, 0, 255, 0, 0},
        {"L zero com bytes depois", {0x00, 0x00, 0x07}, 0, 255, 0, 0},
        {"so o tipo", {0x01, 0x00, 0x07}, 3, 7, 0, 0},
        {"fixo com tamanho 3 pulado",
         {0x07, 0x00, 0x05, 0x30, 0x03, 0x00, 0xAA, 0xBB, 0xCC},
         3,
         5,
         0,
         0},
        {"fixo com tamanho 6 pulado",
         {0x0A, 0x00, 0x05, 0x30, 0x06, 0x00, 1, 2, 3, 4, 5, 6},
         3,
         5,
         0,
         0},
        {"variavel de tamanho 0 pulado",
         {0x08, 0x00, 0x05, 0x31, 0x00, 0x00, 0x31, 0x01, 0x00, 0x09},
         7,
         5,
         0,
         1},
        {"outro tipo de item pulado, seguinte alem de L",
         {0x08, 0x00, 0x05, 0x32, 0x01, 0x00, 0x09, 0x31, 0x01, 0x00, 0x04},
         3,
         5,
         0,
         0},
        {"item alem de L encerra",
         {0x09, 0x00, 0x05, 0x31, 0x01, 0x00, 0x09, 0x31, 0x05, 0x00, 0x01},
         7,
         5,
         0,
         1},
        {"cabecalho de item cortado",
         {0x06, 0x00, 0x05, 0x31, 0x01, 0x00, 0x09, 0x31, 0x01},
         7,
         5,
         0,
         1},
        {"fixo cortado pelo tamanho", {0x04, 0x00, 0x05, 0x30, 0x05, 0x00}, 3, 5, 0, 0},
        {"bytes depois de L ignorados", {0x01, 0x00, 0x05, 0x31, 0x01, 0x00, 0x09}, 3, 5, 0, 0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        Registro* r = Carrega(c.dados);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->quantidadeFixos, c.fixos);
        EXPECT_EQ(r->quantidadeVariaveis, c.variaveis);
        EXPECT_EQ(RegistroTamanho(r), c.tamanho);
        EXPECT_EQ(r->tipo, c.tipo);
        RegistroLibera(r);
    }
    // A null pointer counts as no data whatever length comes with it.
    Registro* r = RegistroCarrega(nullptr, 10);
    EXPECT_EQ(RegistroTamanho(r), 0);
    EXPECT_EQ(r->tipo, kRegistroTipoVazio);
    RegistroLibera(r);
}

TEST_F(RegistroTest, ItemDeOutroTipoEhPuladoSemSomar) {
    // L is 11: the type, an unknown item of 4 bytes, a variable item of 5 and a lone 0x33 with no
    // room for its length, which ends the reading.
    const Bytes dados = {0x0B, 0x00, 0x05, 0x32, 0x01, 0x00, 0x09,
                         0x31, 0x02, 0x00, 0x04, 'Z',  0x33};
    Registro* r = Carrega(dados);
    EXPECT_EQ(RegistroTamanho(r), 2 + 1 + 5); // the unknown item adds nothing
    EXPECT_EQ(Campo(r, 4), "Z");
    RegistroLibera(r);
}

// Each kind of item has its own limit of ten; the eleventh is dropped without an error and the
// first ten stay in order.
TEST_F(RegistroTest, OnzeCamposDeUmTipoGuardamDez) {
    Registro* r = RegistroCria(1);
    for (uint8_t id = 0; id < 11; ++id)
        RegistroInsereCampo(r, id, 1, "x");
    EXPECT_EQ(r->quantidadeVariaveis, 10);
    EXPECT_EQ(RegistroTamanho(r), 3 + 10 * 5);
    EXPECT_EQ(RegistroObtemCampo(r, 10, nullptr, 0), 0);
    RegistroLibera(r);

    // The two length bytes are placeholders until the items are in. L becomes 1 + 11 * 8 + 11 * 5
    // = 144, which still fits the low byte.
    Bytes dados = {0, 0, 0x04};
    for (uint8_t i = 0; i < 11; ++i)
        dados.insert(dados.end(), {0x30, 0x05, 0x00, i, 0, 0, 0, 0});
    for (uint8_t i = 0; i < 11; ++i)
        dados.insert(dados.end(), {0x31, 0x02, 0x00, i, 'v'});
    dados[0] = static_cast<uint8_t>(dados.size() - 2);
    Registro* lido = Carrega(dados);
    EXPECT_EQ(lido->quantidadeFixos, 10);
    EXPECT_EQ(lido->quantidadeVariaveis, 10);
    EXPECT_EQ(RegistroTamanho(lido), 3 + 10 * 8 + 10 * 5);
    EXPECT_EQ(lido->fixos[9].valor, 9u);
    // Id 10 belongs to the eleventh variable item, the one that was dropped.
    EXPECT_EQ(Campo(lido, 10), "");
    RegistroLibera(lido);
}

// Ids may repeat and the first one inserted is found. A buffer that is too small is left
// untouched, and a copied field gets no terminator, which is why the '#' after "dado" must
// survive.
TEST_F(RegistroTest, ObtemCampo) {
    Registro* r = RegistroCria(1);
    RegistroInsereCampo(r, 2, 4, "dado");
    RegistroInsereCampo(r, 2, 5, "outro");
    RegistroInsereCampo(r, 3, 0, "");
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(RegistroObtemCampo(r, 2, buffer, 3), 0); // one byte too small
    EXPECT_EQ(std::string(buffer, 8), "########");
    EXPECT_EQ(RegistroObtemCampo(r, 2, buffer, 4), 4); // first field of the id
    EXPECT_EQ(std::string(buffer, 8), "dado####");
    EXPECT_EQ(RegistroObtemCampo(r, 3, buffer, 8), 0);
    EXPECT_EQ(RegistroObtemCampo(r, 9, buffer, 8), 0);
    EXPECT_EQ(RegistroObtemCampo(nullptr, 2, buffer, 8), 0);
    RegistroLibera(r);
}

// L must fit in two bytes. A field of n bytes adds 4 + n to it and the type adds 1, so the largest
// single field is 65535 - 5 = 65530 bytes. The total size may reach 65537, as it includes the
// length bytes.
TEST_F(RegistroTest, LimitesDeTamanho) {
    Registro* r = RegistroCria(1);
    std::string grande(0xFFFF, 'g');
    RegistroInsereCampo(r, 1, 0xFFFF - 4, grande.data()); // would make L 65536
    EXPECT_EQ(r->quantidadeVariaveis, 0);
    RegistroInsereCampo(r, 1, 0xFFFF - 5, grande.data()); // L exactly 65535
    EXPECT_EQ(r->quantidadeVariaveis, 1);
    EXPECT_EQ(RegistroTamanho(r), 0xFFFF + 2);
    // Even an empty field needs 4 more bytes in L, and none are left.
    RegistroInsereCampo(r, 2, 0, "");
    EXPECT_EQ(r->quantidadeVariaveis, 1);
    RegistroInsereCampo(r, 2, 3, nullptr);
    RegistroInsereCampo(r, 2, -1, "x");
    RegistroInsereCampo(r, 2, INT32_MAX - 2, "x"); // a length whose sum with L overflows
    EXPECT_EQ(r->quantidadeVariaveis, 1);

    Bytes b = Serializa(r);
    Registro* lido = Carrega(b);
    EXPECT_EQ(RegistroTamanho(lido), 0xFFFF + 2);
    EXPECT_EQ(RegistroObtemCampo(lido, 1, grande.data(), 0xFFFF), 0xFFFF - 5);
    RegistroLibera(lido);

    uint8_t pequeno[8];
    std::memset(pequeno, 0xEE, sizeof pequeno);
    // A buffer that is too small gets nothing at all, not a cut record.
    EXPECT_EQ(RegistroSerializa(r, pequeno, sizeof pequeno), 0);
    EXPECT_EQ(pequeno[0], 0xEE);
    RegistroLibera(r);

    Registro* vazio = RegistroCria(3);
    uint8_t tres[3];
    EXPECT_EQ(RegistroSerializa(vazio, tres, 2), 0);
    EXPECT_EQ(RegistroSerializa(vazio, tres, 3), 3);
    EXPECT_EQ(RegistroSerializa(vazio, nullptr, 3), 0);
    RegistroLibera(vazio);
}

// After a failed load the record writes as zero bytes. Inserting a field or setting the type is
// enough to make it writable again, and both ways are tried here.
TEST_F(RegistroTest, RegistroDeCargaFalhaViraValidoAoReceberCampo) {
    Registro* r = Carrega({0x09});
    EXPECT_EQ(RegistroTamanho(r), 0);
    EXPECT_EQ(RegistroSerializa(r, nullptr, 0), 0);
    RegistroInsereCampo(r, 3, 2, "AB");
    RegistroDefineTipo(r, 7);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(Serializa(r), (Bytes{0x07, 0x00, 0x07, 0x31, 0x03, 0x00, 0x03, 0x41, 0x42}));
    RegistroLibera(r);

    Registro* t = Carrega({});
    RegistroDefineTipo(t, 4);
    EXPECT_EQ(Serializa(t), (Bytes{0x01, 0x00, 0x04}));
    RegistroLibera(t);
}

// Functions that return a value report a null record through it: 0 for the type comparison and the
// size, -1 for setting the type and for freeing. The insert returns nothing, so the last line only
// requires that it comes back.
TEST_F(RegistroTest, TipoERegistroNulo) {
    Registro* r = RegistroCria(9);
    EXPECT_EQ(RegistroTipoIgual(r, 9), 1);
    EXPECT_EQ(RegistroTipoIgual(r, 8), 0);
    EXPECT_EQ(RegistroDefineTipo(r, 8), 0);
    EXPECT_EQ(RegistroTipoIgual(r, 8), 1);
    RegistroLibera(r);
    EXPECT_EQ(RegistroTipoIgual(nullptr, 9), 0);
    EXPECT_EQ(RegistroDefineTipo(nullptr, 9), -1);
    EXPECT_EQ(RegistroTamanho(nullptr), 0);
    EXPECT_EQ(RegistroLibera(nullptr), -1);
    RegistroInsereCampo(nullptr, 1, 1, "x");
}

} // namespace
