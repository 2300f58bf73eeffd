// Receipts: copies built from reply records, delivered to the host, kept for reprint.
#include "session/ArmazemCampos.h"
#include "foundation/FuncoesMemoria.h"
#include "foundation/biblsalvadados.h"
#include "messages/Comprovante.h"
#include "support/HostRoteirizado.h"
#include "support/PastaTemporaria.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes B(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Normal record: u8 L (code + data), code, data.
Bytes Normal(char codigo, const std::string& dados) {
    // The length is one byte and counts the code, so data may have at most 254 bytes; more would
    // wrap. "OK" under 'I' gives 3, 'I', 'O', 'K'.
    return Bytes{static_cast<uint8_t>(dados.size() + 1), static_cast<uint8_t>(codigo)} + B(dados);
}

// Extended record: unused byte, 'X', u16 LE L (real code + data), real code, data.
Bytes Estendido(char real, const std::string& dados) {
    const std::size_t l = dados.size() + 1;
    // The length goes low byte first: 128 data bytes give 129, written as 0x81, 0x00. The leading
    // 0 would be a record of length 0 if no 'X' followed it.
    return Bytes{0, 'X', static_cast<uint8_t>(l), static_cast<uint8_t>(l >> 8),
                 static_cast<uint8_t>(real)} +
           B(dados);
}

// Item of a tagged receipt: u16 LE length of tag and data, tag, data.
std::string Item(const std::string& tag, const std::string& dados) {
    // "uu" with "ABC" gives the length bytes 5 and 0. The braces build the string from single
    // characters, so the zero byte is kept.
    const std::size_t l = tag.size() + dados.size();
    return std::string{static_cast<char>(l & 0xFF), static_cast<char>(l >> 8)} + tag + dados;
}

// Turns a copy that was never built into a printable text, as a std::string may not be made from a
// null pointer.
std::string Texto(const char* t) {
    return t ? t : "(null)";
}

class ComprovanteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Counted before the receipt is created, so that TearDown can require each block allocated
        // since then to be freed.
        vivos = MemoriaBlocosVivos();
        ASSERT_EQ(DefineDiretoriosChaves(pasta.caminho().c_str(), "LOJA0001", "TERM0001"), 0);
        c = ComprovanteCria(1);
        ASSERT_NE(c, nullptr);
    }
    // The receipt, the transaction and the field store are released before the count is compared.
    // A test that creates another receipt has to free it itself, or this check fails.
    void TearDown() override {
        c = ComprovanteLibera(c);
        EncerraTransacao();
        ReiniciaArmazemChaves();
        EXPECT_EQ(MemoriaBlocosVivos(), vivos);
    }
    // Loads one reply into the receipt and returns the number of copies it gave. The defaults are
    // copy mode 0, no requested count, extended '0' texts refused and receipt code "01".
    int32_t Carrega(const Bytes& r, int32_t modo = 0, int32_t vias = 0, int32_t aceitaX0 = 0,
                    const char* codigo = "01") {
        return ComprovanteCarregaResposta(c, codigo, modo, vias, r.data(),
                                          static_cast<int32_t>(r.size()), aceitaX0);
    }
    std::vector<std::pair<int32_t, std::string>> Resultados() const {
        std::vector<std::pair<int32_t, std::string>> v;
        for (const auto& r : host.resultados) v.emplace_back(r.tipoCampo, r.texto);
        return v;
    }
    // Reads the saved reprint record: three bytes of code, then the text with its terminator. A
    // read of any other size than the full record counts as no record.
    std::string Reimpressao(std::string* codigo = nullptr) {
        std::vector<char> b(kTamanhoComprovanteSalvo);
        if (LeComprovanteSalvo(b.data(), kTamanhoComprovanteSalvo) != kTamanhoComprovanteSalvo)
            return "(none)";
        // A three-character code fills its field without a terminator, so the length search stops
        // at 3.
        if (codigo) *codigo = std::string(b.data(), strnlen(b.data(), 3));
        return std::string(b.data() + 3);
    }

    int32_t vivos = 0;
    PastaTemporaria pasta;
    HostRoteirizado host;
    Comprovante* c = nullptr;
};

using R = std::vector<std::pair<int32_t, std::string>>;

TEST_F(ComprovanteTest, LinesBeforeAndAfterTheSwitchRecordFormTheTwoCopies) {
    // Golden reply: 'I' "LINE1  ", '/', lower-case 'i' "LINE2", and a 'D' record that is no
    // receipt record.
    const Bytes r = {8, 'I', 'L', 'I', 'N', 'E', '1', ' ', ' ', 1, '/',
                     6, 'i', 'L', 'I', 'N', 'E', '2', 3,   'D', 'o', 'k'};
    // Two copies, because the '/' record sends the lines after it to the second one. The length 8
    // covers the code and seven characters, of which the two trailing blanks are cut.
    EXPECT_EQ(Carrega(r), 2);
    EXPECT_EQ(Texto(c->via[0]), "LINE1\n");
    EXPECT_EQ(Texto(c->via[1]), "LINE2\n");

    // Copy mode 0: the code and each copy once.
    EXPECT_EQ(ComprovanteEntregaVias(c, kViaCliente, 0), 0);
    EXPECT_EQ(ComprovanteEntregaVias(c, kViaEstabelecimento, 0), 0);
    // The code, result 123, goes out ahead of the first copy and is not repeated for the second.
    EXPECT_EQ(Resultados(), (R{{123, "01"}, {121, "LINE1\n"}, {122, "LINE2\n"}}));

    // A second reply of the transaction is kept apart by a line holding one blank.
    EXPECT_EQ(Carrega(Normal('I', "MORE")), 1);
    // Without a '/' record the same lines go to both copies, so "MORE" is appended to each and the
    // call counts one.
    EXPECT_EQ(Texto(c->via[0]), "LINE1\n \nMORE\n");
    EXPECT_EQ(Texto(c->via[1]), "LINE2\n \nMORE\n");
}

TEST_F(ComprovanteTest, CopyModeRepeatsTheCustomerTextAndDeliversTheRequestedCopies) {
    const Bytes r = Normal('I', "VENDA") + Normal('I', "R$ 10,00") + Normal('P', "EXTRA");
    // Mode 2 with three copies requested. The 'P' text joins the store copy and textoExtra but
    // stays out of the customer copy.
    EXPECT_EQ(Carrega(r, 2, 3), 1);
    EXPECT_EQ(Texto(c->via[0]), "VENDA\nR$ 10,00\n");
    EXPECT_EQ(Texto(c->via[1]), "VENDA\nR$ 10,00\nEXTRA\n");
    EXPECT_EQ(Texto(c->textoExtra), "EXTRA\n");

    EXPECT_EQ(ComprovanteEntregaVias(c, kViaCliente, 0), 0);
    EXPECT_EQ(ComprovanteEntregaVias(c, kViaEstabelecimento, 1), 0);
    // Three copies asked: the customer copy once, the store copy twice, the code once.
    EXPECT_EQ(Resultados(), (R{{123, "01"},
                               {121, "VENDA\nR$ 10,00\n"},
                               {122, "VENDA\nR$ 10,00\nEXTRA\n"},
                               {122, "VENDA\nR$ 10,00\nEXTRA\n"}}));
    std::string codigo;
    // The reprint record holds the store copy, the one delivered with 1 as the last argument.
    EXPECT_EQ(Reimpressao(&codigo), "VENDA\nR$ 10,00\nEXTRA\n");
    EXPECT_EQ(codigo, "01");
}

TEST_F(ComprovanteTest, TaggedReceiptGivesLinesFootersAndCountsPerCopy) {
    // After the prefix "018", "uu" gives a line for both copies, while "nc" and "nl" give the
    // number of customer and store copies.
    const std::string dados = "018" + Item("uu", "ABC") + Item("nc", "2") + Item("nl", "1");
    EXPECT_EQ(Carrega(Normal('Q', dados), 1, 1), 2);
    EXPECT_EQ(c->formatoEtiquetado, 1u);
    EXPECT_EQ(ComprovanteEntregaVias(c, kViaCliente, 0), 0);
    EXPECT_EQ(ComprovanteEntregaVias(c, kViaEstabelecimento, 0), 0);
    // One copy was requested, yet the customer text goes out twice: the counts inside the receipt,
    // 2 and 1, decide.
    EXPECT_EQ(Resultados(), (R{{123, "01"}, {121, "ABC\n"}, {121, "ABC\n"}, {122, "ABC\n"}}));

    // The extended form; a footer per copy; an item that runs past the record ends the run.
    ComprovanteLimpa(c);
    // "cc" and "ll" are lines of one copy each, "rc" is a footer of the customer copy and "ru" one
    // of both. The last item claims 0x30 = 48 bytes where 9 remain, so "PERDIDO" appears nowhere.
    const std::string estendido = "Q018" + Item("cc", "CLIENTE") + Item("ll", "LOJA") +
                                  Item("rc", "FIM C") + Item("ru", "FIM") +
                                  std::string{'\x30', '\0'} + "cc" + "PERDIDO";
    EXPECT_EQ(Carrega(Estendido(estendido[0], estendido.substr(1))), 2);
    // Each footer is set apart by an empty line, so the customer copy with two footers has two of
    // them.
    EXPECT_EQ(Texto(c->via[0]), "CLIENTE\n\nFIM C\n\nFIM\n");
    EXPECT_EQ(Texto(c->via[1]), "LOJA\n\nFIM\n");
}

TEST_F(ComprovanteTest, StoreCopyIsNeverHandedWhenTheReceiptDoesNotPrintIt) {
    Comprovante* semLoja = ComprovanteCria(0);
    const Bytes r = Normal('I', "A") + Normal('/', "") + Normal('I', "B");
    ASSERT_EQ(ComprovanteCarregaResposta(semLoja, "02", 2, 2, r.data(),
                                         static_cast<int32_t>(r.size()), 0),
              2);
    // The store text was loaded, as the count of 2 above shows, but its delivery returns 0 and
    // produces no result 122.
    EXPECT_EQ(ComprovanteEntregaVias(semLoja, kViaEstabelecimento, 0), 0);
    EXPECT_EQ(ComprovanteEntregaVias(semLoja, kViaCliente, 0), 0);
    EXPECT_EQ(Resultados(), (R{{123, "02"}, {121, "A\n"}}));
    // Emptying keeps the print flag.
    ComprovanteLimpa(semLoja);
    EXPECT_EQ(semLoja->imprimeViaEstabelecimento, 0u);
    EXPECT_EQ(semLoja->via[0], nullptr);
    // TearDown frees only the fixture's receipt, so this one is freed here to keep the block count
    // even.
    ComprovanteLibera(semLoja);
}

TEST_F(ComprovanteTest, DeliveryStopsAtTheFirstHostRefusal) {
    ASSERT_EQ(Carrega(Normal('I', "A"), 2, 3), 1);
    // The answers go to the code, the customer copy and the first store copy. The 7 comes back
    // unchanged, and the second store copy due under a count of three is not sent.
    host.RespondeResultado(0).RespondeResultado(0).RespondeResultado(7);
    EXPECT_EQ(ComprovanteEntregaVias(c, kViaCliente, 0), 0);
    EXPECT_EQ(ComprovanteEntregaVias(c, kViaEstabelecimento, 0), 7);
    EXPECT_EQ(Resultados(), (R{{123, "01"}, {121, "A\n"}, {122, "A\n"}}));
}

TEST_F(ComprovanteTest, ExtendedTextsAndInstalmentTable) {
    // Field 21 supplies the down payment line: 1000 cents are shown as "Entrada: R$ 10,00".
    ASSERT_EQ(ArmazenaCampo(21, "1000"), 0);
    // Rows: number, instalment value, total, rate (cents), then unread filler.
    std::string linha1 = std::string("03") + "000000003333" + "000000010000" + "0000199";
    // A row is 64 bytes long: 2 + 12 + 12 + 7 = 33 are read and 31 are filler. The second row is
    // filled with '9' so that reading into the filler would change its figures.
    linha1.resize(64, ' ');
    std::string linha2 = std::string("10") + "000000012345" + "000000012345" + "0000000";
    linha2.resize(64, '9');
    // The last record is left out of the copy, since Carrega refuses extended '0' texts unless
    // told otherwise.
    const Bytes r = Estendido('1', linha1 + linha2) + Estendido('F', "LIVRE@TEXTO") +
                    Estendido('0', "NAO ACEITO");
    EXPECT_EQ(Carrega(r), 1);
    const std::string esperado = "          Consulta de Parcelas\n"
                                 "Entrada: R$ 10,00\n"
                                 "Num.   Valor Parc.     Valor Tot.      Taxa\n"
                                 "03           33,33         100,00      1,99 \n"
                                 "10          123,45         123,45      0,00 \n"
                                 "LIVRE\nTEXTO\n";
    EXPECT_EQ(Texto(c->via[0]), esperado);

    // Accepted '0' text ('@' is a line break); a table record shorter than a row gives nothing.
    ComprovanteLimpa(c);
    // The table record has 63 bytes, one short of a row. The single copy counted here comes from
    // the '0' text alone.
    EXPECT_EQ(Carrega(Estendido('0', "A@B") + Estendido('1', linha1.substr(0, 63)), 0, 0, 1), 1);
    EXPECT_EQ(Texto(c->via[0]), "A\nB\n");
    ComprovanteLimpa(c);
    EXPECT_EQ(Carrega(Estendido('1', linha1.substr(0, 63))), 0);
    EXPECT_EQ(c->via[0], nullptr);
}

TEST_F(ComprovanteTest, MalformedRepliesKeepTheRecordsBeforeTheFault) {
    // A record whose length runs past the reply, then a record of length 0.
    const struct {
        Bytes resposta;
        int32_t copias;
        std::string via0;
    } casos[] = {
        {Normal('I', "OK") + Bytes{9, 'I', 'X'}, 1, "OK\n"},
        {Normal('I', "OK") + Bytes{0, 'I'} + Normal('I', "NAO"), 1, "OK\n"},
        {Bytes{0, 'X', 0xFF, 0x7F, 'I'}, 0, "(null)"},
        {Normal('Q', "01"), 0, "(null)"},
    };
    // The first case claims 9 bytes where 2 remain, the third 0x7FFF where 1 remains. A zero
    // length not followed by 'X' ends the reading, so "NAO" is not reached. The last case is
    // shorter than the three-character prefix of a 'Q' record.
    for (const auto& caso : casos) {
        ComprovanteLimpa(c);
        EXPECT_EQ(Carrega(caso.resposta), caso.copias);
        EXPECT_EQ(Texto(c->via[0]), caso.via0);
    }
    // A tagged item claiming more bytes than the record holds is not read past it.
    ComprovanteLimpa(c);
    // The item claims 16 bytes, but tag and data together have only 5.
    const std::string dados = "018" + std::string{'\x10', '\0'} + "cc" + "ABC";
    EXPECT_EQ(Carrega(Normal('Q', dados)), 0);
    EXPECT_EQ(c->via[0], nullptr);
}

TEST_F(ComprovanteTest, FieldGoesIntoTheCustomerCopyAndAsStarsIntoTheStoreCopy) {
    ASSERT_EQ(Carrega(Normal('I', "AB<#>CD")), 1);
    EXPECT_EQ(cupomInsereCampo(c, kViaCliente, "12345", "<#>"), 0);
    EXPECT_EQ(cupomInsereCampo(c, kViaEstabelecimento, "12345", "<#>"), 0);
    EXPECT_EQ(Texto(c->via[0]), "AB12345CD\n");
    // One star per character of the value, so both copies keep the same line length.
    EXPECT_EQ(Texto(c->via[1]), "AB*****CD\n");
    // The marker was replaced above, so a second insertion finds nothing and returns -100.
    EXPECT_EQ(cupomInsereCampo(c, kViaCliente, "1", "<#>"), -100);
    EXPECT_EQ(cupomInsereCampo(c, kViaCliente, nullptr, "CD"), -100);
    // An empty value is valid, unlike a null one, and simply removes the marker; here that is the
    // text "CD".
    EXPECT_EQ(cupomInsereCampo(c, kViaCliente, "", "CD"), 0);
    EXPECT_EQ(Texto(c->via[0]), "AB12345\n");
}

TEST_F(ComprovanteTest, ReprintRecordsAreWrittenOnlyWithACodeAndCutToTheRecord) {
    EXPECT_EQ(GravaComprovanteReimpressao(nullptr, "X"), -1);
    EXPECT_EQ(GravaComprovanteReimpressao("", "X"), -1);
    EXPECT_EQ(Reimpressao(), "(none)");

    const std::string longo(kMaximoTextoReimpressao + 100, 'L');
    EXPECT_EQ(GravaComprovanteReimpressao("0712", longo.c_str()), 0);
    std::string codigo;
    EXPECT_EQ(Reimpressao(&codigo), longo.substr(0, kMaximoTextoReimpressao));
    // The code is cut to the three characters its field holds, "0712" to "071".
    EXPECT_EQ(codigo, "071");

    // The copy and the 'P' text; a receipt without code leaves both records as they were.
    ASSERT_EQ(Carrega(Normal('I', "VIA") + Normal('P', "PE"), 0, 0, 0, "05"), 1);
    EXPECT_EQ(ComprovanteObtemFlags(c), kComprovanteCodigo05);
    EXPECT_EQ(ComprovanteGuardaReimpressao(c, kViaCliente), 0);
    EXPECT_EQ(Reimpressao(&codigo), "VIA\n");
    EXPECT_EQ(codigo, "05");
    char extra[64] = {};
    // The 'P' text went to a record of its own. The 4 counts "PE", the line break and the
    // terminator.
    EXPECT_EQ(LeViaComprovanteSalva(extra, sizeof extra), 4);
    EXPECT_STREQ(extra, "PE\n");

    ComprovanteDefineCodigo(c, nullptr);
    EXPECT_EQ(ComprovanteObtemFlags(c), 0u);
    // Without a code, saving fails with -1, while delivery below still returns 0. Both leave the
    // "VIA" and "PE" records from above in place.
    EXPECT_EQ(ComprovanteGuardaReimpressao(c, kViaEstabelecimento), -1);
    EXPECT_EQ(ComprovanteEntregaVias(c, kViaCliente, 1), 0);
    EXPECT_EQ(Reimpressao(), "VIA\n");
    EXPECT_EQ(LeViaComprovanteSalva(extra, sizeof extra), 4);
}

TEST_F(ComprovanteTest, ProcessReceiptIsEmptiedAtEveryFunctionStart) {
    CriaComprovanteNavro(1);
    Comprovante* p = ComprovanteNavro();
    ASSERT_NE(p, nullptr);
    const Bytes r = Normal('I', "A");
    ASSERT_EQ(ComprovanteCarregaResposta(p, "01", 1, 2, r.data(), static_cast<int32_t>(r.size()), 0),
              1);
    // The receipt is emptied in place: the pointer p stays usable, and the print flag given at
    // creation survives.
    ReiniciaEstadoTransacao();
    EXPECT_EQ(p->via[0], nullptr);
    EXPECT_EQ(p->viasSolicitadas, 0u);
    EXPECT_EQ(p->codigo[0], '\0');
    EXPECT_EQ(p->imprimeViaEstabelecimento, 1u);
    // This receipt was created after the block count was taken, so it has to be released before
    // TearDown compares.
    LiberaComprovanteNavro();
    EXPECT_EQ(ComprovanteNavro(), nullptr);
}

} // namespace
