// Bills paid by card inside the correspondent's request, through the C API: the module's
// card consultation, the debit request with the PIN and the credit request typed with its
// expiry, the header word at the card data.
#include "banking/BaseCB.h"

#include <algorithm>

namespace {

using namespace cb;

// Track data as the host returns it: the card number before the "=", then the expiry as YYMM, so
// 2812 is December 2028. The typed card below uses the same month in MMYY order, 1228.
const std::string kTrilha = "4000000000000002=28121010000";
const std::string kDigitado = "5500000000000004";

class CartaoCBTest : public BaseCB {
  protected:
    // Queues the server's answers in the order of the dialogue: session, bar code, bill check,
    // card consultation, payment. The sessao records are appended to the session acceptance, which
    // lets a test change the payment forms offered. The tests add their own menu, card and PIN
    // answers after this call.
    void Prepara(Bytes sessao = {}) {
        Abertura();
        Responde(0, SessaoAceita(2, 10, sessao));
        Responde(0, BarrasAceito());
        Responde(0, DocumentoAceito(1000, "111"));
        Responde(0, RegistrosConsultaDebito());
        Responde(0, PagamentoAprovado(1));
        Inicia("[PinPad]\r\nTipo=Proprietario\r\n[PinPadProprietario]\r\n"
               "DevolveComandoCapturaTrilha=1\r\nDevolveComandoCapturaSenha=1\r\n"
               "[Geral]\r\nModalidadesPermiteDigitado=3\r\n"
               "[CorrespondenteBancario]\r\nColetaCodigoSeguranca=0\r\n");
        Documento(kBarras1, "", "1000");
        host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "1");
    }
    // The card consultation's code (the field after ADM) and its last field.
    std::vector<std::string> Consulta(const std::string& codigo) const {
        // Takes the first message of kind 1 whose third field is the code. An empty result means
        // the consultation was not sent, so callers assert on it before they index.
        for (const auto& p : Livro())
            if (p.mensagem == 1 && p.campos.size() > 3 && p.campos[2] == codigo) return p.campos;
        return {};
    }
    // The fields of the payment after the documents block, and its header word.
    std::vector<std::string> CamposCartao(const std::string& subcodigo, uint16_t* palavra) const {
        // Looks through the requests received for request 242 with the wanted subcode in field 3.
        // The header word is written only on a match, so a caller that starts it at zero can tell
        // that nothing was found.
        for (const auto& r : servidor.RecebidasSemServico49()) {
            const CabecalhoRequisicao c = LeCabecalhoRequisicao(r);
            const auto campos = Campos(r.quadro);
            if (c.requisicao != 242 || campos.size() < 4 || campos[3] != subcodigo) continue;
            *palavra = c.palavra;
            // Operacao works on a PedidoCB, so the fields are wrapped in one. Its first seven are
            // then dropped, which makes index 0 in the tests the first card field.
            PedidoCB p;
            p.campos = campos;
            const auto o = Operacao(p);
            return std::vector<std::string>(o.begin() + 7, o.end());
        }
        return {};
    }
};

TEST_F(CartaoCBTest, ADebitCardPaysInsideTheRequestWithItsPin) {
    Prepara();
    // In this menu item 3 is the debit card, because cheque takes item 2.
    host->RespondeComando(CMD_MENU, "3");
    host->RespondeComando(CMD_LE_TRILHAS, kTrilha).RespondeComando(CMD_LE_TRILHAS, "");
    host->RespondeComando(CMD_LE_SENHA, "1234");
    EXPECT_EQ(PagaCB(702), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    // Credit is not offered once the bill's check gave the forms.
    EXPECT_NE(Mostrados(CMD_MENU).at(0).find("1:Dinheiro;2:Cheque;3:Cartao de Debito;"),
              std::string::npos);
    // Code 11 is the debit consultation here; the typed credit card below is looked up under code
    // 10.
    const auto consulta = Consulta("11");
    ASSERT_FALSE(consulta.empty());
    EXPECT_NE(std::find(consulta.begin(), consulta.end(), "SEQ_CB:1"), consulta.end());
    uint16_t palavra = 0;
    const auto c = CamposCartao("18", &palavra);
    ASSERT_GE(c.size(), 4u);
    EXPECT_EQ(c[0], "32");
    EXPECT_EQ(c[2].rfind("ADM:", 0), 0u);
    EXPECT_EQ(c[3], "1000");
    EXPECT_GT(palavra, 0);
    EXPECT_EQ(Resultados(608), std::vector<std::string>{"0100"});
    EXPECT_EQ(Pendentes(), 1);
}

TEST_F(CartaoCBTest, ATypedCreditCardSendsItsEntryAndExpiry) {
    // With the debit through a sale the bill's check leaves the session's forms.
    Prepara(RegistroH("13", {{27, "1"}}, 28));
    // Without cheque in the menu, item 3 is now the credit card. The second answer, 2, belongs to
    // the menu shown before the card number is typed.
    host->RespondeComando(CMD_MENU, "3").RespondeComando(CMD_MENU, "2");
    host->RespondeComando(CMD_COLETA_CAMPO, kDigitado).RespondeComando(CMD_COLETA_CAMPO, "1228");
    EXPECT_EQ(PagaCB(702), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    EXPECT_NE(Mostrados(CMD_MENU).at(0).find("1:Dinheiro;2:Cartao de Debito;3:Cartao de Credito;"),
              std::string::npos);
    ASSERT_FALSE(Consulta("10").empty());
    uint16_t palavra = 0;
    const auto c = CamposCartao("19", &palavra);
    ASSERT_GE(c.size(), 11u);
    EXPECT_EQ(c[0], "56");
    EXPECT_EQ(c[3], "2");
    EXPECT_EQ(c[4], "4");
    EXPECT_EQ(c[6], "1000");
    EXPECT_EQ(c[7], "1");
    // The expiry goes out just as it was typed, with no turn to the YYMM order of a track.
    EXPECT_EQ(c[9], "1228");
    EXPECT_GT(palavra, 0);
    EXPECT_EQ(Pendentes(), 1);
}

} // namespace

namespace {

using namespace cb;

// No bill is involved, so Prepara is not used: the script gives the value, the card and then the
// NSU 654321, and these must come back in fields 4 and 6 of the request.
TEST_F(CartaoCBTest, ABenefitPaymentIsReversedByItsCardAndNsu) {
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, RegistrosAprovacao());
    Inicia("[PinPad]\r\nTipo=Proprietario\r\n[PinPadProprietario]\r\n"
           "DevolveComandoCapturaTrilha=1\r\nDevolveComandoCapturaSenha=1\r\n");
    host->RespondeComando(CMD_COLETA_VALOR, "5000");
    host->RespondeComando(CMD_LE_TRILHAS, kTrilha).RespondeComando(CMD_LE_TRILHAS, "");
    host->RespondeComando(CMD_COLETA_CAMPO, "654321");
    EXPECT_EQ(PagaCB(703), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    uint16_t palavra = 0;
    // The field checks run only on a matching request. The word stays zero when there is none, so
    // the check after the loop also proves that the reversal was sent.
    for (const auto& r : servidor.RecebidasSemServico49()) {
        const CabecalhoRequisicao c = LeCabecalhoRequisicao(r);
        const auto campos = Campos(r.quadro);
        if (c.requisicao != 242 || campos.size() < 7 || campos[3] != "17") continue;
        palavra = c.palavra;
        EXPECT_EQ(campos[2], "3");
        EXPECT_EQ(campos[4], "5000");
        EXPECT_EQ(campos[6], "654321");
    }
    EXPECT_GT(palavra, 0);
    EXPECT_EQ(Pendentes(), 1);
}

} // namespace

namespace {

using namespace cb;

// The bill check's record with the CB debit card option (byte 60).
Bytes DocumentoComDebitoCB(int64_t valor) {
    // Twelve digits and the terminator fit the 16 bytes: 1000 becomes 000000001000. The text is
    // then 4 + 12 + 3 = 19 characters, filled with zeros up to 60, so the appended 1 lands exactly
    // at byte 60.
    char v[16];
    std::snprintf(v, sizeof v, "%012lld", static_cast<long long>(valor));
    std::string a = "XX32" + std::string(v) + "100";
    a.resize(60, '0');
    return Registro('A', B(a + "1"));
}

// The session has no "13" record here, so the call ends with -100 after the bill is accepted,
// before a menu is shown or a request of subcode 16 is sent.
TEST_F(CartaoCBTest, Function311WithoutTheDebitThroughASaleEndsAfterTheBills) {
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, BarrasAceito());
    Responde(0, DocumentoAceito(1000, "100"));
    Inicia();
    Documento(kBarras1, "", "1000");
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "1");
    EXPECT_EQ(PagaCB(311), -100);
    EXPECT_TRUE(host->ChamadasDe(CMD_MENU).empty());
    EXPECT_TRUE(PedidosCB("16").empty());
}

TEST_F(CartaoCBTest, Function311PaysWithTheCBDebitCardAndItsAccountType) {
    Abertura();
    // The "13" record carries the flag that the previous test lacks, so function 311 goes on to
    // the card.
    Responde(0, SessaoAceita(2, 10,
                             RegistroH("13", {{27, "1"}}, 28) +
                                 RegistroH("05", {{22, "123"}, {25, "11110"}}, 30)));
    Responde(0, BarrasAceito());
    Responde(0, DocumentoComDebitoCB(1000));
    Responde(0, PagamentoAprovado(1));
    Inicia("[PinPad]\r\nTipo=Proprietario\r\n[PinPadProprietario]\r\n"
           "DevolveComandoCapturaTrilha=1\r\nDevolveComandoCapturaSenha=1\r\n"
           "[CorrespondenteBancario]\r\nColetaCodigoSeguranca=0\r\n");
    Documento(kBarras1, "", "1000");
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "1");
    host->RespondeComando(CMD_MENU, "2"); // savings
    host->RespondeComando(CMD_LE_TRILHAS, kTrilha).RespondeComando(CMD_LE_TRILHAS, "");
    host->RespondeComando(CMD_LE_SENHA, "1234");
    EXPECT_EQ(PagaCB(311), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    uint16_t palavra = 0;
    // The account menu's answer 2 must reappear as field 3 of the card block.
    const auto c = CamposCartao("20", &palavra);
    ASSERT_GE(c.size(), 4u);
    EXPECT_EQ(c[0], "1");
    EXPECT_EQ(c[3], "2");
    EXPECT_GT(palavra, 0);
    EXPECT_EQ(Resultados(608), std::vector<std::string>{"0100"});
    EXPECT_EQ(Pendentes(), 1);
}

} // namespace
