/*
 * Checks a list of typed records and its binary form: a four-byte little-endian total followed by
 * the records. Helpers build lists, write them out and read them back, so most tests compare
 * bytes, record types and the running total together. That total must equal the sum of the record
 * sizes after each change, because it is what gets written in front of them. The fixture also
 * requires the tracked block count to return to its starting value, which covers the ownership of
 * records and lists.
 */
#include "foundation/FuncoesMemoria.h"
#include "foundation/ListaRegistro.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Records inserted in a list are released with it, so a test frees by hand just the records a list
// refused and the lists returned by a filter.
class ListaRegistroTest : public ::testing::Test {
  protected:
    void TearDown() override { EXPECT_EQ(MemoriaBlocosVivos(), blocos); }
    int32_t blocos = MemoriaBlocosVivos();
};

// Allocates exactly the announced size and requires the writer to report the same number, so each
// use also checks that the two functions agree.
Bytes Serializa(const ListaRegistro* l) {
    Bytes b(static_cast<std::size_t>(ListaRegistroTamanho(l)));
    EXPECT_EQ(ListaRegistroSerializa(l, b.data(), static_cast<int32_t>(b.size())),
              static_cast<int32_t>(b.size()));
    return b;
}

// Parses from an exactly sized heap copy (reads past it are caught by the sanitizer).
ListaRegistro* Carrega(const Bytes& dados) {
    // Empty input still passes a non-null pointer with length 0, which keeps it distinct from the
    // null input tested separately. Releasing the copy before returning also means the list must
    // not keep pointers into it.
    auto* copia = new uint8_t[dados.size() ? dados.size() : 1];
    if (!dados.empty()) std::memcpy(copia, dados.data(), dados.size());
    ListaRegistro* l = ListaRegistroCarrega(copia, static_cast<int32_t>(dados.size()));
    delete[] copia;
    return l;
}

// Lists the record types in order, each followed by a space: types 7 and 1 give "7 1 ".
std::string Tipos(const ListaRegistro* l) {
    std::string s;
    for (const NoLista* no = l->registros->cabeca; no; no = no->proximo)
        s += std::to_string(static_cast<const Registro*>(no->item)->tipo) + " ";
    return s;
}

Registro* ComCampo(uint8_t tipo, const char* texto) {
    Registro* r = RegistroCria(tipo);
    // The length excludes the terminator, so "AB" is stored as 2 bytes.
    if (texto) RegistroInsereCampo(r, 3, static_cast<int32_t>(std::strlen(texto)), texto);
    return r;
}

ListaRegistro* ListaDeTipos(std::initializer_list<uint8_t> tipos) {
    ListaRegistro* l = ListaRegistroCria();
    for (uint8_t t : tipos)
        ListaRegistroInsere(l, ComCampo(t, "AB"));
    return l;
}

// A record of type 7 holding "AB" (9 bytes) and a record of type 1 without fields.
const Bytes kDuasGravadas = {0x0C, 0x00, 0x00, 0x00, 0x07, 0x00, 0x07, 0x31,
                             0x03, 0x00, 0x03, 0x41, 0x42, 0x01, 0x00, 0x01};

TEST_F(ListaRegistroTest, FormaBinariaNosDoisSentidos) {
    ListaRegistro* l = ListaRegistroCria();
    EXPECT_EQ(Serializa(l), (Bytes{0, 0, 0, 0}));
    ListaRegistroInsere(l, ComCampo(7, "AB"));
    ListaRegistroInsere(l, RegistroCria(1));
    // A record's length prefix counts what follows it. The first has 2 bytes of length, 1 of type
    // and a 6-byte field (kind, two-byte length, number, "AB"), making 9; the second takes 3. The
    // total is 12 and leaves out its own four bytes, hence the size of 16.
    EXPECT_EQ(l->total, 12u);
    EXPECT_EQ(ListaRegistroTamanho(l), 16);
    EXPECT_EQ(Serializa(l), kDuasGravadas);
    ListaRegistroDestroi(l);

    ListaRegistro* lida = Carrega(kDuasGravadas);
    EXPECT_EQ(Tipos(lida), "7 1 ");
    EXPECT_EQ(lida->total, 12u);
    EXPECT_EQ(Serializa(lida), kDuasGravadas);
    char campo[4];
    auto* primeiro = static_cast<Registro*>(ListaObtemPrimeiro(lida->registros));
    EXPECT_EQ(RegistroObtemCampo(primeiro, 3, campo, sizeof campo), 2);
    ListaRegistroDestroi(lida);

    ListaRegistro* vazia = Carrega({0, 0, 0, 0});
    EXPECT_EQ(ListaObtemQuantidade(vazia->registros), 0);
    EXPECT_EQ(vazia->total, 0u);
    ListaRegistroDestroi(vazia);
}

// Loading is all or nothing: one bad record discards the good ones already read. With total 5, the
// first record uses 3 bytes; a second one claiming length 5 needs 7 and is refused although its
// bytes are present in the input. A total of 4 leaves one byte, too few for a length. The result
// is an empty list, not null.
TEST_F(ListaRegistroTest, EntradaRuimDaListaVazia) {
    const struct {
        const char* nome;
        Bytes dados;
    } casos[] = {
        {"nada", {}},
        {"menos que o total", {0x0C, 0x00, 0x00}},
        {"total alem dos bytes", {0x0D, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01}},
        {"total enorme", {0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x01}},
        {"registro com L zero", {0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00}},
        {"registro alem do total",
         {0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x05, 0x00, 0x02, 0x31, 0x01, 0x00, 0x09}},
        {"sobra de um byte", {0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        ListaRegistro* l = Carrega(c.dados);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(ListaObtemQuantidade(l->registros), 0);
        EXPECT_EQ(l->total, 0u);
        // The emptied list must remain usable, with no leftover total in its written form.
        EXPECT_EQ(Serializa(l), (Bytes{0, 0, 0, 0}));
        ListaRegistroDestroi(l);
    }
    ListaRegistro* l = ListaRegistroCarrega(nullptr, 100);
    EXPECT_EQ(ListaRegistroTamanho(l), 4);
    ListaRegistroDestroi(l);
}

TEST_F(ListaRegistroTest, RegistroComItemPuladoNaoDesalinhaOsSeguintes) {
    // The first record holds an item of unknown kind (7 bytes, 3 once read); the
    // second must still be read from its own offset.
    const Bytes dados = {0x0A, 0x00, 0x00, 0x00, 0x05, 0x00, 0x01,
                         0x32, 0x01, 0x00, 0x78, 0x01, 0x00, 0x02};
    // The first record occupies 7 bytes of input but 3 once its unknown item is dropped. Advancing
    // by 3 would land on the 0x32 of that item and take it for a length; the step must use the
    // length that was read.
    ListaRegistro* l = Carrega(dados);
    EXPECT_EQ(Tipos(l), "1 2 ");
    EXPECT_EQ(l->total, 6u); // what the records take when written back
    EXPECT_EQ(Serializa(l), (Bytes{0x06, 0, 0, 0, 0x01, 0x00, 0x01, 0x01, 0x00, 0x02}));
    ListaRegistroDestroi(l);
}

TEST_F(ListaRegistroTest, RemoveTipo) {
    const struct {
        // Adjacent matches and matches at the head or tail are the delicate cases, since removing
        // a node must not lose the link to the next one.
        std::initializer_list<uint8_t> tipos;
        int32_t removidos;
        const char* resta;
    } casos[] = {
        {{5, 5, 5}, 3, ""},
        {{1, 5, 5, 5, 2}, 3, "1 2 "},
        {{5, 1, 5, 5}, 3, "1 "},
        {{1, 2}, 0, "1 2 "},
        {{}, 0, ""},
    };
    for (const auto& c : casos) {
        ListaRegistro* l = ListaDeTipos(c.tipos);
        // Captured before the removal, so a failure message shows the original types.
        SCOPED_TRACE(Tipos(l));
        EXPECT_EQ(ListaRegistroRemoveTipo(l, 5), c.removidos);
        EXPECT_EQ(Tipos(l), c.resta);
        // Recomputes the total from the surviving records, independently of the one the list
        // maintains.
        uint32_t soma = 0;
        for (const NoLista* no = l->registros->cabeca; no; no = no->proximo)
            soma += static_cast<uint32_t>(RegistroTamanho(static_cast<const Registro*>(no->item)));
        EXPECT_EQ(l->total, soma);
        EXPECT_EQ(ListaObtemQuantidade(l->registros),
                  static_cast<int32_t>(c.tipos.size()) - c.removidos);
        ListaRegistro* relida = Carrega(Serializa(l));
        EXPECT_EQ(Tipos(relida), c.resta);
        ListaRegistroDestroi(relida);
        ListaRegistroDestroi(l);
    }
}

TEST_F(ListaRegistroTest, RemoveTodosEFiltraTipo) {
    ListaRegistro* l = ListaDeTipos({4, 6, 4});
    // The filtered list points to the same records and does not copy them. It must be destroyed by
    // handle alone; releasing its items would leave the original list with dangling pointers.
    Lista* filtrada = ListaRegistroFiltraTipo(l, 4);
    ASSERT_EQ(ListaObtemQuantidade(filtrada), 2);
    EXPECT_EQ(ListaObtemPosicao(filtrada, 0), l->registros->cabeca->item);
    EXPECT_EQ(ListaObtemPosicao(filtrada, 1), l->registros->cauda->item);
    ListaDestroiHandle(filtrada); // the records stay with their list
    // No match gives an empty list rather than null, and it still has to be destroyed.
    Lista* nenhuma = ListaRegistroFiltraTipo(l, 9);
    EXPECT_EQ(ListaObtemQuantidade(nenhuma), 0);
    ListaDestroiHandle(nenhuma);

    EXPECT_EQ(ListaRegistroRemoveTodos(l), 3);
    EXPECT_EQ(l->total, 0u);
    EXPECT_EQ(ListaRegistroTamanho(l), 4);
    ListaRegistroInsere(l, RegistroCria(2));
    EXPECT_EQ(ListaRegistroTamanho(l), 7);
    ListaRegistroDestroi(l);
}

TEST_F(ListaRegistroTest, SerializaQueNaoCabeDevolveZero) {
    ListaRegistro* l = ListaDeTipos({1, 2});
    Bytes b(static_cast<std::size_t>(ListaRegistroTamanho(l)));
    // The list needs 4 + 9 + 9 = 22 bytes. The sizes tried stop before the total, right after it,
    // inside the first record (which ends at 13) and one byte short of the end.
    for (int32_t tamanho : {0, 3, 4, 12, static_cast<int32_t>(b.size()) - 1})
        EXPECT_EQ(ListaRegistroSerializa(l, b.data(), tamanho), 0) << tamanho;
    EXPECT_EQ(ListaRegistroSerializa(l, b.data(), static_cast<int32_t>(b.size())),
              static_cast<int32_t>(b.size()));
    EXPECT_EQ(ListaRegistroSerializa(l, nullptr, 100), 0);
    ListaRegistroDestroi(l);
}

TEST_F(ListaRegistroTest, RegistroSemFormaBinariaNaoEntra) {
    ListaRegistro* l = ListaRegistroCria();
    // Loading from null gives a record object that has no binary form. Insertion refuses it
    // without taking ownership, so the test releases it itself.
    Registro* falho = RegistroCarrega(nullptr, 0);
    EXPECT_EQ(ListaRegistroInsere(l, falho), -1);
    EXPECT_EQ(ListaRegistroInsere(l, nullptr), -1);
    EXPECT_EQ(ListaRegistroInsere(nullptr, falho), -1);
    RegistroLibera(falho);
    EXPECT_EQ(ListaRegistroTamanho(l), 4);
    ListaRegistroDestroi(l);

    // A null list has size 0, whereas an empty one has size 4 for its total.
    EXPECT_EQ(ListaRegistroTamanho(nullptr), 0);
    EXPECT_EQ(ListaRegistroRemoveTodos(nullptr), 0);
    EXPECT_EQ(ListaRegistroRemoveTipo(nullptr, 1), 0);
    EXPECT_EQ(ListaRegistroFiltraTipo(nullptr, 1), nullptr);
    EXPECT_EQ(ListaRegistroDestroi(nullptr), -1);
}

} // namespace
