// Protocol-4 item blocks as bytes both ways, malformed bodies, and exchanges of code 256
// and above against the loopback Navro server: the frame sent, the reply's items in the
// field store, the result code, and the re-send record "02" written, used and cleared.
#include "AuxiliarRespostas.h"
#include "BaseConexaoTeste.h"
#include "CliNavro.h"
#include "session/ArmazemCampos.h"
#include "session/DialogoHost.h"
#include "foundation/biblsalvadados.h"
#include "messages/protocolo4.h"
#include "support/ServidorNavroFalso.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace aux;

// Puts the low byte first, the order these tests expect for the 16-bit numbers in blocks, frames
// and re-send records: 0x1234 gives 34 12.
Bytes U16(uint16_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}

// Items of a list as (kind, code, field, attribute, data) for comparisons.
struct Visto {
    uint8_t tipo;
    uint16_t codigo;
    // Field number that the code maps to, or -1 when there is no mapping; code 133 in a kind-6
    // block gives 63.
    int32_t campo;
    uint8_t atributo;
    std::string dados;
    bool operator==(const Visto&) const = default;
};
// The pointer handed in is a list head that carries no item, so the walk begins at its successor
// and ends at null. The head itself must not be null; callers assert that first.
std::vector<Visto> Itens(const ItemProtocolo4* lista) {
    std::vector<Visto> r;
    for (const ItemProtocolo4* i = lista->proximo; i; i = i->proximo) {
        // The terminator lies outside the counted length, so dados needs tamanho + 1 readable
        // bytes, even for an item with no data.
        EXPECT_EQ(i->dados[i->tamanho], 0) << "data not terminated";
        r.push_back({i->tipo, i->codigo, i->campo, i->atributo,
                     std::string(reinterpret_cast<const char*>(i->dados), i->tamanho)});
    }
    return r;
}

// Owns a list for one scope, so that a failed ASSERT, which returns from the test early, still
// frees it. Pass on l.p and do not copy the struct: a copy would hold the same pointer and free it
// a second time.
struct Lista {
    ItemProtocolo4* p = Protocolo4CriaLista();
    ~Lista() { Protocolo4LiberaLista(p); }
};

// ---- Building ----

TEST(Protocolo4Bloco, OnlyKindSixItemsGoIntoTheBlockInOrder) {
    Lista l;
    ASSERT_NE(Protocolo4InsereItemTipo6(l.p, 10, 0, 2, "AB"), nullptr);
    ASSERT_NE(Protocolo4InsereItemTipo7(l.p, 99, 3, "xyz"), nullptr);
    ASSERT_NE(Protocolo4InsereItemTipo6(l.p, 11, 0, 1, "C"), nullptr);
    ASSERT_NE(Protocolo4InsereItemTipo8(l.p, 98, 1, 2, 3), nullptr);
    // Kind 6, then the length of what follows, then code (2 bytes), attribute (1), data length (2)
    // and data for each item. The items take 5 + 2 and 5 + 1 bytes, so the length is 13 and the
    // whole block is 16. The items of kinds 7 and 8 leave no trace.
    const Bytes esperado = {0x06, 13, 0, 0x0A, 0, 0, 2, 0, 'A', 'B', 0x0B, 0, 0, 1, 0, 'C'};
    // The last item needs one spare byte after it.
    for (int32_t tamanho : {3, 16, 17, 64}) {
        // The 0xEE filler makes a write beyond the block visible.
        Bytes b(static_cast<std::size_t>(tamanho), 0xEE);
        const int32_t n = Protocolo4MontaBlocoTipo6(b.data(), tamanho, l.p);
        // Size 16 would hold the block exactly and is still refused because of the spare byte; 17
        // is the smallest size that succeeds.
        if (tamanho <= 16) {
            EXPECT_EQ(n, -1) << tamanho;
            continue;
        }
        ASSERT_EQ(n, 16) << tamanho;
        EXPECT_EQ(Bytes(b.begin(), b.begin() + n), esperado);
        // Index 16 exists here, since the sizes that reach this line are 17 and 64.
        EXPECT_EQ(b[16], 0xEE) << "wrote past the block";
    }
}

TEST(Protocolo4Bloco, EmptyListGivesTheHeaderAloneAndItemsRespectTheirRoom) {
    Bytes b(4, 0xEE);
    // A null list counts as an empty one and gives a zero length, while a null output buffer is an
    // error whatever size is claimed for it.
    EXPECT_EQ(Protocolo4MontaBlocoTipo6(b.data(), 4, nullptr), 3);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 3), (Bytes{6, 0, 0}));
    EXPECT_EQ(Protocolo4MontaBlocoTipo6(nullptr, 40, nullptr), -1);

    Bytes item(8, 0xEE);
    // Three data bytes need 5 + 3 = 8 bytes. Unlike the whole block, a single item may fill its
    // room exactly: 7 is refused and 8 accepted.
    EXPECT_EQ(Protocolo4GravaItemTipo6(item.data(), 7, 0x1234, 1, 3, "abc"), -1);
    EXPECT_EQ(Protocolo4GravaItemTipo6(item.data(), 8, 0x1234, 1, 3, "abc"), 8);
    EXPECT_EQ(item, (Bytes{0x34, 0x12, 1, 3, 0, 'a', 'b', 'c'}));
    // There is room enough here; the refusal comes from a null data pointer with a length of 3.
    EXPECT_EQ(Protocolo4GravaItemTipo6(item.data(), 8, 1, 0, 3, nullptr), -1);
}

// ---- Parsing ----

TEST(Protocolo4Corpo, BlocksOfEveryKindGiveTheirItemsInOrderWithTheirFields) {
    const Bytes corpo =
        // kind 6: code 133 (field 63) with attribute 1, code 2005 (field 120)
        Bytes{6, 14, 0} + U16(133) + Bytes{1} + U16(2) + B("T1") + U16(2005) + Bytes{0} + U16(2) +
        Bytes{0, 0xFF} +
        // kind 7: codes 602 (field 33) and 7
        Bytes{7, 11, 0} + U16(602) + U16(1) + B("v") + U16(7) + U16(2) + B("ab") +
        // kind 8 and kind 9 (no mapping for kind 9)
        Bytes{8, 8, 0} + U16(8) + U16(1) + U16(2) + U16(3) + Bytes{9, 6, 0} + U16(133) +
        Bytes{0x55} + U16(1) + B("z");
    ItemProtocolo4* lista = Protocolo4InterpretaCorpo(corpo.data(), static_cast<int32_t>(corpo.size()));
    ASSERT_NE(lista, nullptr);
    // The mapping depends on the kind as well as the code: 133 is field 63 in kind 6 but -1 in
    // kind 9. The byte 0x55 of the kind-9 item does not show up as its attribute, which stays 0.
    const std::vector<Visto> esperado = {
        {6, 133, 63, 1, "T1"}, {6, 2005, 120, 0, std::string("\0\xFF", 2)}, {7, 602, 33, 0, "v"},
        {7, 7, -1, 0, "ab"},   {8, 8, -1, 0, ""},                           {9, 133, -1, 0, "z"}};
    EXPECT_EQ(Itens(lista), esperado);
    // The head's back link leads to the last item, here kind 9, so one more step back reaches the
    // kind-8 item. Its three numbers are kept in valor1 to valor3 and its data stays empty.
    const ItemProtocolo4* oito = lista->anterior->anterior;
    EXPECT_EQ(oito->valor1, 1);
    EXPECT_EQ(oito->valor2, 2);
    EXPECT_EQ(oito->valor3, 3);
    Protocolo4LiberaLista(lista);
}

// The comparison includes the field number, so inserting an item must map its code just as parsing
// does. An item without data must survive the trip too.
TEST(Protocolo4Corpo, BuiltBlockParsesBackToTheSameItems) {
    Lista l;
    Protocolo4InsereItemTipo6(l.p, 1, 0, 5, "hello");
    Protocolo4InsereItemTipo6(l.p, 2005, 1, 0, "");
    Bytes b(64);
    const int32_t n = Protocolo4MontaBlocoTipo6(b.data(), 64, l.p);
    ASSERT_GT(n, 0);
    // Only the n bytes written are parsed; the rest of the 64-byte buffer is not part of the body.
    ItemProtocolo4* lido = Protocolo4InterpretaCorpo(b.data(), n);
    ASSERT_NE(lido, nullptr);
    EXPECT_EQ(Itens(lido), Itens(l.p));
    Protocolo4LiberaLista(lido);
}

TEST(Protocolo4Corpo, MalformedBodiesAreRejectedAndEdgesTolerated) {
    struct Caso {
        const char* nome;
        Bytes corpo;
        int32_t itens; // -1: rejected
    };
    // An item is bounded by its own block, not by the body. In the shorter-block case the item
    // claims 2 bytes and its block has 1 left; the bytes of the next block must not be used to
    // make up the difference. The kind-8 case gives 7 of the 8 bytes an item needs.
    const Caso casos[] = {
        {"block header cut", {6, 5}, -1},
        {"length past the body", Bytes{6, 9, 0} + U16(1) + Bytes{0} + U16(1) + B("a"), -1},
        {"item header past its block", Bytes{6, 4, 0} + U16(1) + Bytes{0, 0}, -1},
        {"item data past its block", Bytes{6, 6, 0} + U16(1) + Bytes{0} + U16(9) + B("a"), -1},
        {"data past a shorter block",
         Bytes{7, 5, 0} + U16(1) + U16(2) + B("a") + Bytes{6, 0, 0}, -1},
        {"kind 8 item cut", Bytes{8, 7, 0} + Bytes(7, 0), -1},
        {"empty body", {}, 0},
        {"length below 4 is an empty block", Bytes{6, 2, 0} + Bytes{7, 0, 0}, 0},
        {"an unknown kind ends the body", Bytes{7, 5, 0} + U16(1) + U16(1) + B("a") + Bytes{5, 1, 2},
         1},
    };
    for (const Caso& c : casos) {
        // Exact-size copy so a read past the end shows under the sanitizer.
        std::vector<uint8_t> dados(c.corpo);
        // The empty body goes in as a null pointer with size 0 and must still give a list, one
        // with no items, because a null result means rejection.
        ItemProtocolo4* lista =
            Protocolo4InterpretaCorpo(dados.empty() ? nullptr : dados.data(),
                                      static_cast<int32_t>(dados.size()));
        if (c.itens < 0) {
            EXPECT_EQ(lista, nullptr) << c.nome;
            continue;
        }
        ASSERT_NE(lista, nullptr) << c.nome;
        EXPECT_EQ(static_cast<int32_t>(Itens(lista).size()), c.itens) << c.nome;
        Protocolo4LiberaLista(lista);
    }
}

// ---- Field copy-out ----

TEST(Protocolo4Campos, FieldsCopyOutBoundedByTheBuffer) {
    // Stored fields outlive a single call, so the state is reset before the test and again at its
    // end to keep them away from other tests.
    ReiniciaEstadoTransacao();
    ASSERT_EQ(ArmazenaCampo(40, "abcdef"), 0);
    ASSERT_EQ(ArmazenaCampoBinario(120, "\x01\x00\x02", 3), 0);
    char b[8];
    // Filling with 'x' ensures that the terminator found by the string comparisons was written by
    // the call.
    std::memset(b, 'x', sizeof b);
    // For text the result counts the terminator: six characters give 7. With room for 4, three
    // characters and the terminator fit, and the result is 4.
    EXPECT_EQ(LeCampoTransacao(40, b, 8), 7);
    EXPECT_STREQ(b, "abcdef");
    EXPECT_EQ(LeCampoTransacao(40, b, 4), 4);
    EXPECT_STREQ(b, "abc");
    // Binary fields get no terminator, so the result is the plain byte count, cut to the buffer:
    // 3, then 2. The zero in the middle must not end the copy, hence memcmp.
    EXPECT_EQ(LeCampoTransacao(120, b, 8), 3);
    EXPECT_EQ(std::memcmp(b, "\x01\x00\x02", 3), 0);
    EXPECT_EQ(LeCampoTransacao(120, b, 2), 2);
    // An unset field gives 0, which keeps it apart from the -1 for a field number out of range or
    // a null buffer.
    EXPECT_EQ(LeCampoTransacao(41, b, 8), 0);
    EXPECT_EQ(LeCampoTransacao(386, b, 8), -1);
    EXPECT_EQ(LeCampoTransacao(-1, b, 8), -1);
    EXPECT_EQ(LeCampoTransacao(40, nullptr, 8), -1);
    EXPECT_TRUE(CampoBinario(120));
    EXPECT_FALSE(CampoBinario(63));
    ReiniciaEstadoTransacao();
}

// ---- Exchanges ----

GeradorResposta Abertura() {
    // Answers the opening that precedes the first request to a server. This is why the request
    // under test is found at index 1 of the received frames, not 0.
    return [](const RequisicaoDecodificada& req) {
        return MontaRespostaV1(req, 0, RegistroConfiguracao(5));
    };
}

// Reads the stored re-send record, trimmed to its real length. An absent record and a failed read
// both come back empty.
Bytes Reenvio4Gravado() {
    Bytes b(kTamanhoReenvio4, 0);
    const int32_t n = LeChaveReenvio4(b.data(), static_cast<int32_t>(b.size()));
    b.resize(static_cast<std::size_t>(n > 0 ? n : 0));
    return b;
}

class Protocolo4Troca : public BaseConexaoTeste {
  protected:
    // Points the client at one local server and clears what an earlier exchange left, so that
    // fields and the failure flag seen afterwards come from the next exchange. Call it before each
    // exchange.
    void Configura(uint16_t porta) {
        ConfiguraLista("127.0.0.1:" + std::to_string(porta) + ";",
                       "[Navro]\r\nTempoEsperaConexao=1\r\n");
        ReiniciaEstadoTransacao();
        DefineFalhaConexao(0);
    }
    // A kind-6 body in the request buffer; its length.
    int32_t PoeCorpo() {
        Lista l;
        Protocolo4InsereItemTipo6(l.p, 1, 0, 4, "dado");
        // Cleared first so that no bytes of a previous request remain behind the new body.
        LimpaRequisicaoNavro();
        corpo.assign(64, 0);
        const int32_t n = Protocolo4MontaBlocoTipo6(corpo.data(), 64, l.p);
        // Trimmed to the 12 bytes built (3 of header, 5 of item header, 4 of data), so that it can
        // be compared whole with frames and records.
        corpo.resize(static_cast<std::size_t>(n));
        std::memcpy(RequisicaoNavro(), corpo.data(), corpo.size());
        return n;
    }
    void TearDown() override {
        ReiniciaEstadoTransacao();
        BaseConexaoTeste::TearDown();
    }
    // The body last placed by PoeCorpo, kept apart from the request buffer so that it is still
    // there to compare after the exchange.
    Bytes corpo;
};

// Reply body: text items for fields 63 (code 133), 120 (binary, code 2005) and 40, a text
// for the operator, a kind-7 item and a code past the field store.
const Bytes kCorpoResposta = Bytes{6, 36, 0} + U16(133) + Bytes{0} + U16(3) + B("A63") +
                             U16(2005) + Bytes{0} + U16(2) + Bytes{0, 9} + U16(40) + Bytes{0} +
                             U16(2) + B("qu") + U16(41) + Bytes{1} + U16(3) + B("Ola") + U16(900) +
                             Bytes{0} + U16(1) + B("x") + Bytes{7, 5, 0} + U16(42) + U16(1) +
                             B("k");

TEST_F(Protocolo4Troca, ExchangeSendsTheBodyAndStoresTheReplyItems) {
    ServidorNavroFalso s;
    // What the disk held when the request arrived (the client is blocked in its wait).
    std::atomic<int32_t> noDisco{-1};
    s.Aceita().RespondeAbertura(Abertura()).Recebe().Responde(
        [&](const RequisicaoDecodificada& req) {
            // Packs two facts into one number: record size times 10, plus 1 if an unanswered
            // request is stored. With a 12-byte body the record is 9 + 12 + 1 = 22 bytes, so the
            // value expected below is 221. A -1 would mean that this callback did not run.
            noDisco = static_cast<int32_t>(Reenvio4Gravado().size()) * 10 +
                      (ObtemTamanhoRequisicaoPendente(0) > 0 ? 1 : 0);
            return MontaRespostaV4(req, 0, 5, 0, kCorpoResposta);
        }, 1);
    s.Inicia();
    Configura(s.Porta());
    const int32_t n = PoeCorpo();

    // The approval flag in the reply is 0, so the result is its response code, 5.
    EXPECT_EQ(EnviaRecebeNavro4(kFlagRequisicaoPendente4 | kFlagReenvio4, 300, 7, n, 1), 5);
    ASSERT_TRUE(s.Termina());
    const auto r = s.RecebidasSemServico49();
    ASSERT_EQ(r.size(), 2u);
    // The head is 30 bytes: version, message 1, code, the value 7, two zeros, the NID at offset 9,
    // two identifiers of 8 characters and four zeros. The NID is copied from the frame itself
    // because its value is not fixed in advance.
    const Bytes esperado = U16(0x0400) + Bytes{1} + U16(300) + U16(7) + Bytes{0, 0} +
                           Bytes{NidRequisicao(r[1])} + B("LOJA0001") + B("TERM0001") +
                           Bytes{0, 0, 0, 0} + corpo;
    EXPECT_EQ(r[1].quadro, esperado);
    // Re-send record (head, body, 0) and unanswered request were on disk before the
    // request left.
    EXPECT_EQ(noDisco.load(), (kCabecalhoReenvioNavro4 + n + 1) * 10 + 1);

    EXPECT_STREQ(ObtemCampo(63), "A63");
    EXPECT_STREQ(ObtemCampo(40), "qu");
    const uint8_t* bin = nullptr;
    uint32_t tam = 0;
    ASSERT_EQ(LeCampoBinario(120, &bin, &tam), 1);
    EXPECT_EQ(Bytes(bin, bin + tam), (Bytes{0, 9}));
    // Shown, not stored; kind 7 and codes past the store are left out.
    EXPECT_EQ(ObtemCampo(41), nullptr);
    EXPECT_EQ(ObtemCampo(42), nullptr);
    const auto textos = Textos(CMD_MENSAGEM);
    ASSERT_FALSE(textos.empty());
    EXPECT_EQ(textos.back(), "Ola");
    // The re-send record is gone; the unanswered request waits for the reply processing.
    EXPECT_EQ(ExisteArquivoChave("02", kParTerminal), 0);
    EXPECT_GT(ObtemTamanhoRequisicaoPendente(0), 0);
    EXPECT_EQ(ObtemFalhaConexao(), 0);
}

TEST_F(Protocolo4Troca, ResultIsTheApprovalFlagElseTheResponseCode) {
    struct Caso {
        uint8_t resposta, aprovacao;
        int32_t resultado;
    };
    // In the second case the approval flag 1 wins over response code 7; in the others the flag is
    // 0 and the response code is returned.
    for (const Caso c : {Caso{5, 0, 5}, Caso{7, 1, 1}, Caso{0, 0, 0}}) {
        ServidorNavroFalso s;
        s.Aceita().RespondeAbertura(Abertura()).Recebe().Responde(
            [c](const RequisicaoDecodificada& req) {
                return MontaRespostaV4(req, 0, c.resposta, c.aprovacao, {});
            }, 1);
        s.Inicia();
        Configura(s.Porta());
        EXPECT_EQ(EnviaRecebeNavro4(0, 256, 0, PoeCorpo(), 0), c.resultado);
        ASSERT_TRUE(s.Termina());
        // Each round has its own server on its own port, so the connection to the finished one
        // must not carry over into the next.
        DesconectaServidor();
    }
}

TEST_F(Protocolo4Troca, LostReplyKeepsTheReSendRecordAndItsReSendClearsIt) {
    {
        ServidorNavroFalso s;
        s.Aceita().RespondeAbertura(Abertura()).Recebe().Fecha();
        s.Inicia();
        Configura(s.Porta());
        const int32_t n = PoeCorpo();
        // The request is taken and the connection closed without a reply. With the re-send bit
        // alone no undo is sent, so the server's script has just this one connection.
        EXPECT_EQ(EnviaRecebeNavro4(kFlagReenvio4, 300, 7, n, 1), -5);
        ASSERT_TRUE(s.Termina());
        EXPECT_EQ(ObtemFalhaConexao(), 1);
        EXPECT_EQ(Textos(CMD_MENSAGEM_ESPERA).back(), TextoMensagem(1));
    }
    const Bytes registro = Reenvio4Gravado();
    // Version, code and the value 7 take 6 bytes, the stored NID is at offset 6, the body length
    // at 7 and the body at 9, followed by a closing zero.
    const Bytes esperado = U16(0x0400) + U16(300) + U16(7) + Bytes{0} +
                           U16(static_cast<uint16_t>(corpo.size())) + corpo + Bytes{0};
    ASSERT_EQ(registro, esperado);

    // A later exchange that keeps its own re-send does not overwrite this one (the server is
    // gone; its port, freed, could be another test's by now).
    Configura(PortaFechada());
    // Code 301 makes the head differ from the stored one, so an overwrite would show even though
    // PoeCorpo builds the same body again.
    EXPECT_EQ(EnviaRecebeNavro4(kFlagReenvio4, 301, 0, PoeCorpo(), 0), -5);
    EXPECT_EQ(Reenvio4Gravado(), esperado);

    // The stored record goes out as it is (a new NID for its stored 0) and is then deleted.
    ServidorNavroFalso s;
    s.Aceita().RespondeAbertura(Abertura()).Recebe().Responde(
        [](const RequisicaoDecodificada& req) { return MontaRespostaV4(req, 0, 0, 0, kCorpoResposta); }, 1);
    s.Inicia();
    host.reset(); // the new host must be the one the dialogue reaches
    Configura(s.Porta());
    // The arguments are taken from the layout checked above: offset 6 is the stored NID and offset
    // 9 the start of the body.
    EXPECT_EQ(EnviaRecebeReenvioNavro4(registro[6], 300, 7, registro.data() + 9,
                                       static_cast<int32_t>(corpo.size()), 1),
              0);
    ASSERT_TRUE(s.Termina());
    const auto r = s.RecebidasSemServico49();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(Bytes(r[1].quadro.begin() + 30, r[1].quadro.end()), corpo);
    EXPECT_EQ(ExisteArquivoChave("02", kParTerminal), 0);
    EXPECT_STREQ(ObtemCampo(63), "A63");
    // Texts shown with minimum and maximum 1, then the display cleared.
    const auto mostrados = host->ChamadasDe(CMD_MENSAGEM);
    ASSERT_FALSE(mostrados.empty());
    EXPECT_EQ(mostrados.back().dados, "Ola");
    EXPECT_EQ(mostrados.back().minimo, 1);
    EXPECT_EQ(mostrados.back().maximo, 1);
    EXPECT_FALSE(host->ChamadasDe(CMD_REMOVE_MENSAGEM).empty());
}

TEST_F(Protocolo4Troca, MalformedReplyBodyGivesMinusFourAndKeepsTheReSend) {
    ServidorNavroFalso s;
    s.Aceita().RespondeAbertura(Abertura()).Recebe().Responde(
        [](const RequisicaoDecodificada& req) {
            // The block announces 40 bytes and only 3 follow, so the parser rejects the body.
            return MontaRespostaV4(req, 0, 0, 0, Bytes{6, 40, 0} + U16(1) + Bytes{0});
        }, 1);
    s.Inicia();
    Configura(s.Porta());
    // A reply that arrives but cannot be parsed gives -4, distinct from the -5 of a lost one. The
    // record stays, so the request can still be sent again, and no item reaches the field store.
    EXPECT_EQ(EnviaRecebeNavro4(kFlagReenvio4, 300, 0, PoeCorpo(), 0), -4);
    ASSERT_TRUE(s.Termina());
    EXPECT_FALSE(Reenvio4Gravado().empty());
    EXPECT_EQ(ObtemCampo(1), nullptr);
}

TEST_F(Protocolo4Troca, LostReplyOfAnUnansweredRequestIsUndoneBeforeGivingUp) {
    ServidorNavroFalso s;
    s.Aceita().RespondeAbertura(Abertura()).Recebe().Fecha();
    // The undo comes over a new connection and without an opening, so this part of the script goes
    // straight to receiving.
    s.Aceita().Recebe().Responde(
        [](const RequisicaoDecodificada& req) { return MontaRespostaV4(req, 0, 0, 0, {}); }, 1);
    s.Inicia();
    Configura(s.Porta());
    const int32_t n = PoeCorpo();
    // The result stays -5 even though the undo is answered: the undo settles the request but does
    // not make it succeed.
    EXPECT_EQ(EnviaRecebeNavro4(kFlagRequisicaoPendente4, 300, 7, n, 0), -5);
    ASSERT_TRUE(s.Termina());
    const auto r = s.RecebidasSemServico49();
    ASSERT_EQ(r.size(), 3u);
    // The same frame as an undo (message 2), its NID one past the request's.
    Bytes undo = r[1].quadro;
    // Offset 2 holds the message type and offset 9 the NID. The cast keeps the sum in one byte, so
    // 255 would be followed by 0.
    undo[2] = 2;
    undo[9] = static_cast<uint8_t>(undo[9] + 1);
    EXPECT_EQ(r[2].quadro, undo);
    // The answered undo clears the unanswered request, leaving nothing to undo later.
    EXPECT_EQ(ObtemTamanhoRequisicaoPendente(0), 0);
    EXPECT_EQ(ExisteArquivoChave("02", kParTerminal), 0);
}

// With the re-send record kept as well, the first server still gets the undo of the
// request it took without answering before the second server approves the same request.
TEST_F(Protocolo4Troca, WithTheReSendBitTheFirstServerIsUndoneBeforeTheSecondIsTried) {
    ServidorNavroFalso a, b;
    // The first server sees the opening, the request it drops and, on a second connection, the
    // undo; that is why three frames are expected from it.
    a.Aceita().RespondeAbertura(Abertura()).Recebe().Fecha();
    a.Aceita().Recebe().Responde(
        [](const RequisicaoDecodificada& req) { return MontaRespostaV4(req, 0, 0, 0, {}); }, 1);
    b.Aceita().RespondeAbertura(Abertura()).Recebe().Responde(
        [](const RequisicaoDecodificada& req) { return MontaRespostaV4(req, 0, 0, 0, Bytes{6, 0, 0}); },
        1);
    a.Inicia();
    b.Inicia();
    ConfiguraLista("127.0.0.1:" + std::to_string(a.Porta()) + ";127.0.0.1:" +
                       std::to_string(b.Porta()) + ";",
                   "[Navro]\r\nTempoEsperaConexao=1\r\nTempoEsperaDesfazimento=2\r\n");
    ReiniciaEstadoTransacao();
    const int32_t n = PoeCorpo();
    // The 0 is the second server's answer; the failure at the first does not show in the result.
    EXPECT_EQ(EnviaRecebeNavro4(kFlagRequisicaoPendente4 | kFlagReenvio4, 300, 7, n, 0), 0);
    ASSERT_TRUE(a.Termina());
    ASSERT_TRUE(b.Termina());
    const auto ra = a.RecebidasSemServico49();
    ASSERT_EQ(ra.size(), 3u);
    EXPECT_EQ(ra[2].quadro[2], 2);
    EXPECT_EQ(ra[2].quadro[9], static_cast<uint8_t>(ra[1].quadro[9] + 1));
    const auto rb = b.RecebidasSemServico49();
    ASSERT_EQ(rb.size(), 2u);
    // The second server gets an opening of its own and then the same body, which starts after the
    // 30-byte head.
    EXPECT_EQ(Bytes(rb[1].quadro.begin() + 30, rb[1].quadro.end()), corpo);
    EXPECT_EQ(ObtemTamanhoRequisicaoPendente(0), 0);
    EXPECT_EQ(ExisteArquivoChave("02", kParTerminal), 0);
}

TEST(Protocolo4Reenvio, ABodyTooLongToBeReadBackIsRefused) {
    // One byte above the limit, the smallest size that must be refused.
    std::vector<uint8_t> corpo(static_cast<std::size_t>(kMaximoCorpoReenvioNavro4) + 1, 1);
    EXPECT_EQ(GravaReenvioNavro4(0, 300, 0, corpo.data(), static_cast<int32_t>(corpo.size())), -1);
    // A length of 4 with no body behind it is refused as well, although the size is within the
    // limit.
    EXPECT_EQ(GravaReenvioNavro4(0, 300, 0, nullptr, 4), -1);
}

} // namespace
