// The request buffer: standard fields and the trailer, as the bytes that go to the server.
#include "session/ArmazemCampos.h"
#include "foundation/FuncoesMemoria.h"
#include "messages/RequisicaoNavro.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace std::string_literals;

// Gives each test a reset transaction state and a newly allocated, emptied request buffer. The
// tests hand req to the field builders, which write text ended by a NUL and return the bytes used,
// and then read the same bytes back through Texto.
class RequisicaoNavroTest : public ::testing::Test {
protected:
    void SetUp() override {
        ReiniciaEstadoTransacao();
        ASSERT_EQ(AlocaRequisicaoNavro(), 0);
        LimpaRequisicaoNavro();
        req = RequisicaoNavro();
    }
    // The transaction ends while the buffer still exists, because ending it also empties the
    // request; TrailerInWireOrder depends on that effect.
    void TearDown() override {
        EncerraTransacao();
        LiberaRequisicaoNavro();
    }
    // The explicit length keeps embedded NULs, so field terminators are compared too. Nothing
    // checks the range here: inicio + n must stay within the buffer.
    std::string Texto(int32_t inicio, int32_t n) const { return std::string(req + inicio, static_cast<std::size_t>(n)); }

    // A sale context that makes the ADM field.
    static FontesRequisicao Venda() {
        FontesRequisicao f;
        f.dataPdv = "20240131";
        f.horario = "101112";
        f.numeroCupon = "123";
        f.operador = "OPER";
        return f;
    }

    // Points at the engine's buffer without owning it. It is stale after LiberaRequisicaoNavro and
    // must then be fetched again.
    char* req = nullptr;
};

TEST_F(RequisicaoNavroTest, NetworkField) {
    // The first value above zero wins, in the order destination, menu, network code. With 0, -2, 4
    // the first two are passed over and the field is "4"; with -1, 0, 0 the field is empty.
    struct Caso {
        int32_t destino, menu, rede;
        const char* esperado;
    } casos[] = {{3, 0, 5, "3"}, {-1, 0, 0, ""}, {-1, 7, 5, "7"}, {-1, 0, 5, "5"}, {0, -2, 4, "4"}};
    for (const auto& c : casos) {
        FontesRequisicao f;
        f.redeDestino = c.destino;
        f.redeMenu = c.menu;
        f.codigoRede = c.rede;
        // The terminator is part of the field, so even the empty case is one byte long and the
        // builder must return 1 for it.
        const std::string esperado = std::string(c.esperado) + '\0';
        EXPECT_EQ(MontaCampoRedeFontes(req, f), static_cast<int32_t>(esperado.size()));
        EXPECT_EQ(Texto(0, static_cast<int32_t>(esperado.size())), esperado);
    }
    // The network of the running transaction is read from the engine.
    DefineCodigoRede(12);
    EXPECT_EQ(MontaCampoRede(req), 3);
    // The s suffix keeps the NUL inside the literal; as a plain C string the comparison text would
    // end after "12".
    EXPECT_EQ(Texto(0, 3), "12\0"s);
}

TEST_F(RequisicaoNavroTest, AdmField) {
    FontesRequisicao f = Venda();
    // 31 bytes: "ADM:" is 4, the date 9 with its semicolon, the time 7, the coupon 4, the empty
    // place 1, the operator 5, and the NUL 1.
    EXPECT_EQ(MontaCampoADMFontes(req, f), 31);
    EXPECT_EQ(Texto(0, 31), "ADM:20240131;101112;123;;OPER;\0"s);

    // Field 80 fills the place left empty between coupon and operator, and field 27 follows the
    // operator.
    ASSERT_EQ(ArmazenaCampo(80, "F80"), 0);
    ASSERT_EQ(ArmazenaCampo(27, "SUP"), 0);
    f.lojaECF = "L";
    f.numeroSerieECF = "N";
    // A source that is not set between two that are keeps its semicolon, hence the ";;" between L
    // and N. In the shorter text above, the unset places after the operator are left out
    // altogether.
    const std::string completo = "ADM:20240131;101112;123;F80;OPER;SUP;L;;N;\0"s;
    EXPECT_EQ(MontaCampoADMFontes(req, f), static_cast<int32_t>(completo.size()));
    EXPECT_EQ(Texto(0, static_cast<int32_t>(completo.size())), completo);

    // Date, time and coupon are each required: a date of 7 digits, a time of 5 or an empty coupon
    // reduces the whole field to its terminator.
    struct Incompleto {
        const char* data;
        const char* hora;
        const char* cupom;
    } incompletos[] = {{"2024013", "101112", "1"}, {"20240131", "10111", "1"}, {"20240131", "101112", ""}};
    for (const auto& c : incompletos) {
        FontesRequisicao g = Venda();
        g.dataPdv = c.data;
        g.horario = c.hora;
        g.numeroCupon = c.cupom;
        // Overwrites what the earlier calls left, so the zero found in req[0] can only come from
        // this call.
        std::memset(req, 'x', 4);
        EXPECT_EQ(MontaCampoADMFontes(req, g), 1);
        EXPECT_EQ(req[0], 0);
    }
}

TEST_F(RequisicaoNavroTest, CardDataField) {
    char* p = req;
    EXPECT_EQ(MontaCampoDadosCartao(&p), 1); // nothing known: an empty field
    EXPECT_EQ(p, req + 1);
    ASSERT_EQ(ArmazenaCampo(14, "4111111111111111"), 0);
    p = req;
    // Field 14 alone gives its 16 digits and a NUL. Once fields 7 and 8 are stored they take its
    // place, joined by byte 4: 9 + 1 + 10 + 1 = 21.
    EXPECT_EQ(MontaCampoDadosCartao(&p), 17);
    EXPECT_EQ(Texto(0, 17), "4111111111111111\0"s);
    ASSERT_EQ(ArmazenaCampo(7, "4111=2512"), 0);
    ASSERT_EQ(ArmazenaCampo(8, "B4111^NOME"), 0);
    p = req;
    EXPECT_EQ(MontaCampoDadosCartao(&p), 21);
    // The literal is split after \x04 because the next character, B, is a hexadecimal digit and
    // would otherwise be read as part of the escape.
    EXPECT_EQ(Texto(0, 21), "4111=2512\x04" "B4111^NOME\0"s);
    EXPECT_EQ(p, req + 21);

    // No room at the end of the buffer: nothing of the card stays there, the position stays.
    p = req + kTamanhoRequisicaoNavro - 10;
    // The field needs 21 bytes and only 10 are left. The result 0 means refused, unlike the 1
    // returned for an empty field.
    EXPECT_EQ(MontaCampoDadosCartao(&p), 0);
    EXPECT_EQ(p, req + kTamanhoRequisicaoNavro - 10);
    EXPECT_EQ(std::string(req + kTamanhoRequisicaoNavro - 10, 10), std::string(10, '\0'));
    // The overflow mark outlives the failed call, so a later step can still see it; here
    // LimpaRequisicaoNavro clears it.
    EXPECT_EQ(RequisicaoExcedida(), 1);
    LimpaRequisicaoNavro();
    EXPECT_EQ(RequisicaoExcedida(), 0);
    EXPECT_EQ(req[0], 0);
}

TEST_F(RequisicaoNavroTest, ProductField) {
    // Without field 38 nothing is written, not even a terminator.
    EXPECT_EQ(MontaCamposProduto(req), 0);
    // A fourth part that is zero, negative or not a number is replaced by field 47 written with
    // two decimals: "001500" gives 15,00 and "7" gives 0,07. A positive price stays, as does text
    // with only three parts, without brackets or without field 47.
    struct Caso {
        const char* produtos;
        const char* valor; // field 47, or nullptr
        const char* esperado;
    } casos[] = {
        {"[A;B;C;0]", "001500", "Prod:[A;B;C;15,00]"},
        {"[1;X;2;5][A;B;C;-3]", "1234", "Prod:[1;X;2;5][A;B;C;12,34]"},
        {"[A;B;C;abc]", "7", "Prod:[A;B;C;0,07]"},
        {"[A;B;C;5]", "001500", "Prod:[A;B;C;5]"},
        {"[A;B;0]", "001500", "Prod:[A;B;0]"},
        {"[A;B;C;0]", nullptr, "Prod:[A;B;C;0]"},
        {"sem colchete;;;0", "10", "Prod:sem colchete;;;0"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.produtos);
        ASSERT_EQ(ArmazenaCampo(38, c.produtos), 0);
        // Stored fields survive from one case to the next, so field 47 must be freed where a case
        // has none.
        if (c.valor)
            ASSERT_EQ(ArmazenaCampo(47, c.valor), 0);
        else
            LiberaCampo(47);
        const std::string esperado = std::string(c.esperado) + '\0';
        EXPECT_EQ(MontaCamposProduto(req), static_cast<int32_t>(esperado.size()));
        EXPECT_EQ(Texto(0, static_cast<int32_t>(esperado.size())), esperado);
    }
}

TEST_F(RequisicaoNavroTest, PeripheralField) {
    EXPECT_EQ(MontaCampoPeriferico(req), 0);
    ASSERT_EQ(ArmazenaCampo(272, "123"), 0);
    // Two digits are written whatever the stored length: "123" gives 23 and "7" gives 07. The size
    // is 11 for the label, 2 digits and the NUL.
    EXPECT_EQ(MontaCampoPeriferico(req), 14);
    EXPECT_EQ(Texto(0, 14), "PERIFERICO:23\0"s);
    ASSERT_EQ(ArmazenaCampo(272, "7"), 0);
    EXPECT_EQ(MontaCampoPeriferico(req), 14);
    EXPECT_EQ(Texto(0, 14), "PERIFERICO:07\0"s);
}

// The request "5", ADM and a tagged field, as a builder leaves it.
int32_t MontaPedido(char* req) {
    // 43 bytes: "5" with its NUL is 2, the ADM field 31 and the tagged field 10. pedido.size()
    // counts the embedded NULs but not the string's own terminator.
    const std::string pedido = "5\0ADM:20240131;101112;123;;OPER;\0VALOR:100\0"s;
    std::memcpy(req, pedido.data(), pedido.size());
    return static_cast<int32_t>(pedido.size());
}

TEST_F(RequisicaoNavroTest, TrailerInWireOrder) {
    const int32_t n = MontaPedido(req);
    // Copied before a trailer is added, so the comparison below also shows that the request's own
    // bytes were not changed.
    const std::string pedido(req, static_cast<std::size_t>(n));
    FontesRequisicao f = Venda();

    // Against the full trailer of request 20, request 21 drops Prod and VLDISP, and request 130
    // drops VRSCLI and CPLCLI. Requests 131 and 143, tried without extras, carry TRAT alone.
    struct Caso {
        const char* nome;
        uint16_t requisicao;
        bool extras; // products, peripheral, extended payment, value with tax
        std::string trailer;
    } casos[] = {
        {"plain", 20, false, "VRSCLI:Cc102\0CPLCLI:012\0TRAT:1\0"s},
        {"everything", 20, true,
         "VRSCLI:Cc102\0CPLCLI:012\0Prod:[A;B;C;15,00]\0VLDISP:1\0TRAT:1;2\0PERIFERICO:23\0"s},
        {"card consultation", 21, true, "VRSCLI:Cc102\0CPLCLI:012\0TRAT:1;2\0PERIFERICO:23\0"s},
        {"confirmation", 130, true, "Prod:[A;B;C;15,00]\0VLDISP:1\0TRAT:1;2\0PERIFERICO:23\0"s},
        {"undo", 131, false, "TRAT:1\0"s},
        {"143", 143, false, "TRAT:1\0"s},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // Also drops fields 38, 47 and 272 of the previous case, which would otherwise appear in
        // the trailer of a case without extras.
        EncerraTransacao();
        ReiniciaEstadoTransacao();
        // The end of a function empties the request: each case builds its own.
        ASSERT_EQ(Texto(0, n), std::string(static_cast<std::size_t>(n), '\0'));
        ASSERT_EQ(MontaPedido(req), n);
        f.trataPagamentoExtendido = c.extras;
        f.valorIncluiTaxa = c.extras ? 1 : 0;
        if (c.extras) {
            ASSERT_EQ(ArmazenaCampo(38, "[A;B;C;0]"), 0);
            ASSERT_EQ(ArmazenaCampo(47, "001500"), 0);
            ASSERT_EQ(ArmazenaCampo(272, "123"), 0);
        }
        // Every attempt starts again from the request's own length: never doubled.
        for (int vez = 0; vez < 2; ++vez) {
            // The length passed is n and not the previous total, so the second round writes over
            // the first trailer.
            const int32_t total = AcrescentaTrailerRequisicaoFontes(c.requisicao, 0, n, f);
            ASSERT_EQ(total, n + static_cast<int32_t>(c.trailer.size()));
            EXPECT_EQ(Texto(0, total), pedido + c.trailer);
        }
    }
}

TEST_F(RequisicaoNavroTest, TrailerEndsAnOpenLastField) {
    // Copies 5 of the literal's 6 bytes, which leaves ABC without its NUL. The trailer code must
    // add it, or VRSCLI would run on from ABC.
    std::memcpy(req, "5\0ABC", 5);
    FontesRequisicao f;
    const int32_t total = AcrescentaTrailerRequisicaoFontes(20, 0, 5, f);
    const std::string esperado = "5\0ABC\0VRSCLI:Cc102\0CPLCLI:012\0TRAT:1\0"s;
    ASSERT_EQ(total, static_cast<int32_t>(esperado.size()));
    EXPECT_EQ(Texto(0, total), esperado);
    // The engine's own sources: nothing set gives the plain trailer.
    EXPECT_EQ(AcrescentaTrailerRequisicao(20, 0, 6), total);
}

TEST_F(RequisicaoNavroTest, RequestThatDoesNotFitIsRefused) {
    FontesRequisicao f;
    // Request + trailer one byte past the buffer.
    const int32_t trailer = static_cast<int32_t>("VRSCLI:Cc102\0CPLCLI:012\0TRAT:1\0"s.size());
    // The plain trailer is 31 bytes, so n starts at the buffer size minus 30. One byte less,
    // further down, fills the buffer exactly and is accepted.
    int32_t n = kTamanhoRequisicaoNavro - trailer + 1;
    std::memset(req, 'a', static_cast<std::size_t>(n));
    // Ends the last field; an open one would need one more byte and move the limit being measured.
    req[n - 1] = 0;
    EXPECT_EQ(AcrescentaTrailerRequisicaoFontes(20, 0, n, f), -100);
    --n;
    req[n - 1] = 0;
    EXPECT_EQ(AcrescentaTrailerRequisicaoFontes(20, 0, n, f), kTamanhoRequisicaoNavro);
    EXPECT_EQ(AcrescentaTrailerRequisicaoFontes(20, 0, kTamanhoRequisicaoNavro + 1, f), -100);
    EXPECT_EQ(AcrescentaTrailerRequisicaoFontes(20, 0, -1, f), -100);

    // A builder's field that did not fit makes the whole request refused once.
    LimpaRequisicaoNavro();
    ASSERT_EQ(ArmazenaCampo(38, std::string(3000, 'p').c_str()), 0);
    EXPECT_EQ(MontaCamposProduto(req + 2), 0);
    EXPECT_EQ(RequisicaoExcedida(), 1);
    // Reading the overflow mark also clears it, so one failed builder refuses one request and not
    // the ones after it.
    EXPECT_EQ(AcrescentaTrailerRequisicaoFontes(20, 0, 2, f), -100);
    EXPECT_EQ(RequisicaoExcedida(), 0);
    // The same long product list inside the trailer is refused too.
    EXPECT_EQ(AcrescentaTrailerRequisicaoFontes(20, 0, 2, f), -100);
    LiberaCampo(38);
    EXPECT_GT(AcrescentaTrailerRequisicaoFontes(20, 0, 2, f), 2);
}

TEST_F(RequisicaoNavroTest, WritersOutsideTheBufferWriteNothing) {
    // Memory that is not the request buffer: the builders compare the position with the buffer's
    // range and return 0 for one outside it.
    char fora[64] = {};
    EXPECT_EQ(MontaCampoRedeFontes(fora, FontesRequisicao{}), 0);
    EXPECT_EQ(MontaCampoADMFontes(req + kTamanhoRequisicaoNavro, Venda()), 0);
    LiberaRequisicaoNavro();
    EXPECT_EQ(RequisicaoNavro(), nullptr);
    EXPECT_EQ(AcrescentaTrailerRequisicaoFontes(20, 0, 0, FontesRequisicao{}), -100);
    // TearDown and req need a live buffer again after the release above.
    ASSERT_EQ(AlocaRequisicaoNavro(), 0);
    req = RequisicaoNavro();
}

} // namespace
