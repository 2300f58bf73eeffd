// Private-label invoice payments at the correspondent through the C API: each issuer's
// flow from the top menu and the request of its layout, approved as a card transaction.
#include "banking/BaseCB.h"

#include <algorithm>
#include <ctime>

namespace {

using namespace cb;

// The part before the = is the same number as kNumero, so swiped and typed cases use one card.
const std::string kTrilha = "6050000000000001=28121010000";
// Both capture keys are on, so the card data can come from the host's queued answers. The cases
// that give a track queue an empty answer right after it.
const std::string kPinPadHost = "[PinPad]\r\nTipo=Proprietario\r\n[PinPadProprietario]\r\n"
                                "DevolveComandoCapturaTrilha=1\r\nDevolveComandoCapturaSenha=1\r\n";

class FaturaPrivadaCBTest : public BaseCB {
  protected:
    // The number of a top-menu item by its text.
    static std::string Item(const std::string& menu, const std::string& texto) {
        const std::size_t p = menu.find(":" + texto + ";");
        if (p == std::string::npos) return "0";
        const std::size_t inicio = menu.rfind(';', p);
        return menu.substr(inicio == std::string::npos ? 0 : inicio + 1,
                           p - (inicio == std::string::npos ? 0 : inicio + 1));
    }
    // The request of code 64 or 76, decoded.
    std::vector<std::string> Pedido(uint8_t codigo, uint16_t* palavra = nullptr) const {
        // The first request with this code and message number 1 wins. Cancellations are looked up
        // here too, with code 65.
        for (const auto& r : servidor.RecebidasSemServico49()) {
            const CabecalhoRequisicao c = LeCabecalhoRequisicao(r);
            if (c.requisicao == codigo && c.mensagem == 1) {
                // Written only on a match, so the caller must give its variable a starting value.
                if (palavra) *palavra = c.palavra;
                auto v = Campos(r.quadro);
                std::vector<std::string> ate;
                for (const auto& f : v) {
                    // The fields from VRSCLI: onwards are cut off, so the last field returned is
                    // the last one of the issuer's own layout, which is what the tail of each case
                    // is compared with.
                    if (f.rfind("VRSCLI:", 0) == 0) break;
                    ate.push_back(f);
                }
                return ate;
            }
        }
        // An empty list stands for a request that was not sent, and the size check in the test
        // catches it.
        return {};
    }
};

struct CasoFatura {
    const char* nome;
    const char* rede;   // the [Redes] flag
    const char* codigo; // the option's code
    // Answers are given in order without naming the command they reply to, so a case must list one
    // for each question. A refused value uses up an answer as well: the generic date case lists
    // the date of three days ago and then that of two days ago, and only the second reaches the
    // request.
    std::vector<std::string> respostas;
    // 64 for the payments, 65 for the cancellations and 76 for the Validata query. It also decides
    // which result type holds the message code.
    uint8_t requisicao;
    // Value checks start here: the fourth field of a payment is its total. For the boleto case the
    // typed text loses its leading 0: before it is sent as the sixth field.
    std::vector<std::string> cabeca; // the first fields (ADM as "*")
    // These are often built from several answers. In the HotCard case the date 27122026, the 3 and
    // the 123456 become 2026122703123456: the date turned to year first, the 3 padded to 03, then
    // the number. An empty list checks nothing.
    std::vector<std::string> cauda;  // the last fields
    // Whether the word in the request's header must be zero. It is true for the boleto and the
    // Validata query, the two cases that use neither a track nor a card number.
    bool palavraZero;
    const char* codigoMensagem;
};

class FaturaPrivadaTabelaTest : public FaturaPrivadaCBTest,
                                public ::testing::WithParamInterface<CasoFatura> {};

TEST_P(FaturaPrivadaTabelaTest, SendsTheIssuersLayout) {
    const CasoFatura& c = GetParam();
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, RegistrosAprovacao());
    // The [Redes] section goes after the pin pad sections and enables only the issuer under test.
    Inicia(kPinPadHost + "[Redes]\r\n" + c.rede + "=1\r\n");
    for (const std::string& r : c.respostas)
        host->Responde(r);
    ASSERT_EQ(MenuCB(c.codigo), 0);
    uint16_t palavra = 0;
    const auto campos = Pedido(c.requisicao, &palavra);
    // Stops the test if the request is missing or too short. The loop below and the iterator
    // arithmetic on the tail rely on it, and it keeps head and tail from overlapping.
    ASSERT_GE(campos.size(), c.cabeca.size() + c.cauda.size());
    for (std::size_t i = 0; i < c.cabeca.size(); ++i)
        if (c.cabeca[i] != "*") {
            // Fields between head and tail are not compared, so a change there goes unnoticed
            // unless the case lists more of them.
            EXPECT_EQ(campos[i], c.cabeca[i]) << i;
        }
    EXPECT_EQ(std::vector<std::string>(campos.end() - static_cast<std::ptrdiff_t>(c.cauda.size()),
                                       campos.end()),
              c.cauda);
    // The initial 0 cannot pass for a real header word, since a request not found has already
    // failed the size check.
    EXPECT_EQ(palavra == 0, c.palavraZero);
    // Cancellations, code 65, deliver the message code as result 110; the other requests deliver
    // it as result 100.
    EXPECT_EQ(Resultados(c.requisicao == 65 ? 110 : 100),
              std::vector<std::string>{c.codigoMensagem});
    EXPECT_EQ(Pendentes(), 1);
}

const std::string kNumero = "6050000000000001";

// DDMMYYYY of today minus some days, by the machine's clock.
std::string Data(int dias) {
    // Days are taken off as 86400 seconds each and the result is then read in local time. On 10
    // January 2027, Data(3) gives 07012027. The cases call this while they are being built, not
    // when each test runs, both for the typed answer and for the expected field.
    std::time_t t = std::time(nullptr) - static_cast<std::time_t>(dias) * 86400;
    std::tm tm{};
    localtime_r(&t, &tm);
    // The eight digits and the terminator fit well within 16 bytes.
    char b[16];
    std::strftime(b, sizeof b, "%d%m%Y", &tm);
    return b;
}

// In the Orbitall cases the total is the value plus the second amount less the third: 10000 + 500
// - 200 = 10300. With 10500 as the third amount the total would be 0, so that answer is refused
// and 200 is asked for next; both cases therefore expect the same request. The generic layouts
// prefix their last field, so INV123 is sent as ID_FAT:INV123.
INSTANTIATE_TEST_SUITE_P(
    Emissores, FaturaPrivadaTabelaTest,
    ::testing::Values(
        CasoFatura{"CentralCard",
                   "HabilitaRedeCentralCard",
                   "3073",
                   {"2", "1000", "1", kTrilha, "", "3"},
                   64,
                   {"38", "*", "38", "1000", "0"},
                   {"3"},
                   false,
                   "9900"},
        CasoFatura{"PortalCardOutraForma",
                   "HabilitaRedePortalCard",
                   "3074",
                   {"2", "1000", "2", kNumero, "1234567890", "3"},
                   64,
                   {"78", "*", "78", "1000", "1"},
                   {"1", "1234567890"},
                   false,
                   "9900"},
        CasoFatura{"Orbitall",
                   "HabilitaRedeOrbitall",
                   "3018",
                   {"2", "1", kTrilha, "", "10000", "500", "200", "31122026"},
                   64,
                   {"160", "*", "160", "10300", "1"},
                   {"", "", "10000", "500", "200", "20261231"},
                   false,
                   "9900"},
        // A discount that leaves no total is refused and asked again.
        CasoFatura{"OrbitallDescontoRecusado",
                   "HabilitaRedeOrbitall",
                   "3018",
                   {"2", "1", kTrilha, "", "10000", "500", "10500", "200", "31122026"},
                   64,
                   {"160", "*", "160", "10300", "1"},
                   {"", "", "10000", "500", "200", "20261231"},
                   false,
                   "9900"},
        CasoFatura{"HotCard",
                   "HabilitaRedeHotCard",
                   "3337",
                   {"2", "1000", "2", kNumero, "1228", "27122026", "3", "123456"},
                   64,
                   {"121", "*", "121", "1000", "2"},
                   {"1228", "2026122703123456"},
                   false,
                   "9900"},
        CasoFatura{"BancoIbiBoleto",
                   "HabilitaRedeBancoIbi",
                   "3036",
                   {"2", "3", "0:23790504004188110005606012345678901234567890", "1000"},
                   64,
                   {"115", "*", "115", "1000", "4", "23790504004188110005606012345678901234567890"},
                   {},
                   true,
                   "9900"},
        CasoFatura{"ValidataConsulta",
                   "HabilitaRedeValidata",
                   "3298",
                   {"4", "2", "12345678901"},
                   76,
                   {"168", "*", "", "512345678901"},
                   {},
                   true,
                   "9900"},
        CasoFatura{"Generico193Debito",
                   "HabilitaRedeAlgorix",
                   "3283",
                   {"2", "1000", "1", kTrilha, "", "4"},
                   64,
                   {"193", "*", "193", "1000", "1"},
                   {"", "IPAG:02"},
                   false,
                   "9900"},
        CasoFatura{"Generico141Fatura",
                   "HabilitaRedeSQCF",
                   "3303",
                   {"2", "1000", "1", kTrilha, "", "INV123"},
                   64,
                   {"141", "*", "141", "1000", "1"},
                   {"", "ID_FAT:INV123"},
                   false,
                   "9900"}),
    [](const ::testing::TestParamInfo<CasoFatura>& i) { return std::string(i.param.nome); });

// The payment option of the same issuer stands before its cancellation.
INSTANTIATE_TEST_SUITE_P(
    Cancelamentos, FaturaPrivadaTabelaTest,
    ::testing::Values(CasoFatura{"CentralCardDigitado",
                                 "HabilitaRedeCentralCard",
                                 "3087",
                                 {"4", "1000", "2", kNumero, "DOC1", Data(0)},
                                 65,
                                 {"38", "*", "38", "1000", "1"},
                                 {"DOC1", Data(0)},
                                 false,
                                 "9900"},
                      CasoFatura{"CondorCampoVazio",
                                 "HabilitaRedeCondor",
                                 "3215",
                                 {"4", "1000", "2", kNumero, "DOC1", Data(0)},
                                 65,
                                 {"174", "*", "174", "1000", "2"},
                                 {"", "DOC1", Data(0)},
                                 false,
                                 "9900"},
                      CasoFatura{"SigaCredConvenio",
                                 "HabilitaRedeSigaCred",
                                 "3093",
                                 {"4", "1000", "1", kTrilha, "", "DOC1", Data(0), "2", "CONV1"},
                                 65,
                                 {"124", "*", "124", "1000", "3"},
                                 {"CONV1", "DOC1", Data(0)},
                                 false,
                                 "9900"},
                      CasoFatura{"HotCardDataComoDigitada",
                                 "HabilitaRedeHotCard",
                                 "3338",
                                 {"4", "1000", "2", kNumero, "DOC123", "1226"},
                                 65,
                                 {"121", "*", "121", "1000", "2"},
                                 {"DOC123", "1226"},
                                 false,
                                 "9900"},
                      // The generic date: three days ago refused, two days ago taken.
                      CasoFatura{"GenericoData",
                                 "HabilitaRedeUseCred",
                                 "3094",
                                 {"4", "1000", "1", kTrilha, "", "DOC1", Data(3), Data(2)},
                                 65,
                                 {"109", "*", "109", "1000", "1"},
                                 {"DOC1", Data(2)},
                                 false,
                                 "9900"}),
    [](const ::testing::TestParamInfo<CasoFatura>& i) { return std::string(i.param.nome); });

} // namespace
