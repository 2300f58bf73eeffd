// Bill payment settled by the point-of-sale program through the C API: function 312 keeps
// the documents and hands their total and payment forms, function 313 pays them with the
// host's payment data.
#include "banking/BaseCB.h"

#include <algorithm>

namespace {

using namespace cb;

// Funcao312 queues the server's replies and RoteiroDoisDocumentos the host's answers for the same
// two bills. The amounts, 600 and 400 in cents, must agree in both, and their sum is the 1000 that
// Paga313 pays.
class AutomacaoCBTest : public BaseCB {
  protected:
    // Function 312 with two bills of 6,00 and 4,00, cash and cheque allowed; then the
    // session of function 313.
    void Funcao312(bool debitoViaVenda) {
        // The replies stand in the order of the requests: the session, barcode and document for
        // each bill, then the next session. With debitoViaVenda both sessions carry the extra
        // record, so functions 312 and 313 see the same permission.
        Responde(0,
                 SessaoAceita(2, 10, debitoViaVenda ? RegistroH("13", {{27, "1"}}, 28) : Bytes{}));
        Responde(0, BarrasAceito());
        Responde(0, DocumentoAceito(600, "110"));
        Responde(0, BarrasAceito());
        Responde(0, DocumentoAceito(400, "110"));
        Responde(0,
                 SessaoAceita(2, 10, debitoViaVenda ? RegistroH("13", {{27, "1"}}, 28) : Bytes{}));
    }
    void RoteiroDoisDocumentos() {
        Documento(kBarras1, "31122026", "600");
        // The answer "0" is followed by another document; the "1" after the second bill ends the
        // list.
        host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "0");
        Documento(kBarras2, "", "400");
        host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "1");
    }
    // The C entry takes writable char pointers, so each argument lives in its own string for the
    // length of the call.
    int32_t Paga313(const std::string& parametros, std::string cupom = "123") {
        std::string valor = "1000", data = "20261227", hora = "101500", operador = "OPER",
                    p = parametros;
        return EfetuaPagamentoIntNavro(313, valor.data(), cupom.data(), data.data(), hora.data(),
                                       operador.data(), p.data());
    }
};

TEST_F(AutomacaoCBTest, Function312HandsTheTotalAndFormsAndKeepsTheDocuments) {
    Abertura();
    Funcao312(false); // its session serves the refused call for another coupon
    Responde(0, SessaoAceita());
    Responde(0, PagamentoAprovado(2));
    Responde(0, {}); // the confirmation
    // For the last call of function 313, which is refused once the documents are spent.
    Responde(0, SessaoAceita());
    Inicia();
    RoteiroDoisDocumentos();
    ASSERT_EQ(PagaCB(312), 0);
    // Function 312 only collects: the payment request "16" must not go out before function 313.
    EXPECT_TRUE(PedidosCB("16").empty());
    EXPECT_EQ(Resultados(609), std::vector<std::string>{"1000"});
    EXPECT_EQ(Resultados(709), std::vector<std::string>{"1"});
    EXPECT_EQ(Resultados(710), std::vector<std::string>{"1"});
    EXPECT_EQ(Resultados(711), std::vector<std::string>{"0"});
    EXPECT_EQ(Resultados(712), std::vector<std::string>{"0"});
    // Cash, cheque with its two items, and the always-offered form 6.
    EXPECT_EQ(Resultados(731), (std::vector<std::string>{"0", "1", "6"}));
    EXPECT_EQ(Resultados(732), (std::vector<std::string>{"1", "2", "3", "6", "7", "8", "9"}));

    // Another coupon: refused, the documents stay for this one.
    NovoHost();
    EXPECT_EQ(Paga313("{DadosPagamento=1:1000;}", "999"), -20);
    NovoHost();
    // A single cash entry: paid without the change dialogue.
    ASSERT_EQ(Paga313("{DadosPagamento=1:1000;}"), 0);
    EXPECT_TRUE(host->ChamadasDe(CMD_COLETA_VALOR).empty());
    const auto pagamento = PedidosCB("16");
    ASSERT_EQ(pagamento.size(), 1u);
    const auto campos = Operacao(pagamento[0]);
    // Guards the reads up to campos[7]. One request pays both bills: the count comes first, and
    // the second amount stands six places after the first.
    ASSERT_GE(campos.size(), 8u);
    EXPECT_EQ(campos[0], "2");
    EXPECT_EQ(campos[1], "600");
    EXPECT_EQ(campos[7], "400");
    Finaliza(1);
    EXPECT_EQ(Contagem(130), 1);
    // The documents were spent.
    NovoHost();
    EXPECT_EQ(Paga313("{DadosPagamento=1:1000;}"), -20);
}

// A null texto marks a refused case, in which neither a "28" nor a "16" request may go out.
struct CasoDados {
    const char* nome;
    bool debitoViaVenda;
    const char* parametros;
    int32_t esperado;
    const char* texto; // the payment data of the subcode-28 request, when one goes
};

class AutomacaoDadosCBTest : public AutomacaoCBTest,
                             public ::testing::WithParamInterface<CasoDados> {};

TEST_P(AutomacaoDadosCBTest, PaymentDataIsCheckedAndSent) {
    const CasoDados& c = GetParam();
    Abertura();
    Funcao312(c.debitoViaVenda);
    if (c.texto) Responde(0, PagamentoAprovado(2));
    Inicia();
    RoteiroDoisDocumentos();
    ASSERT_EQ(PagaCB(312), 0);
    NovoHost();
    EXPECT_EQ(Paga313(c.parametros), c.esperado);
    const auto pedidos = PedidosCB("28");
    if (!c.texto) {
        EXPECT_TRUE(pedidos.empty());
        EXPECT_TRUE(PedidosCB("16").empty());
        return;
    }
    ASSERT_EQ(pedidos.size(), 1u);
    const auto campos = Operacao(pedidos[0]);
    EXPECT_NE(std::find(campos.begin(), campos.end(), c.texto), campos.end());
}

// Both -41 rows hold a cheque while debitoViaVenda is off; the first succeeds with it on.
// SomaDiferente fails because 900 is not the 1000 kept by function 312. NFPAG entries are
// rewritten: in NfpagCartoes the forms 3, 2, 7 and 99 become 3, 4, 6 and 5, their amounts add up
// to 300+300+300+100 = 1000, and the date 31122026 goes out as 1231, month before day. The
// four-digit date 1506 is refused.
INSTANTIATE_TEST_SUITE_P(
    Casos, AutomacaoDadosCBTest,
    ::testing::Values(
        CasoDados{"MistoSemVenda", false, "{DadosPagamento=1:600;2:400:1:2;}", -41, nullptr},
        CasoDados{"MistoComVenda", true, "{DadosPagamento=1:600;2:400:1:2;}", 0,
                  "1:600;2:400:1:2;"},
        CasoDados{"SoCheque", false, "{DadosPagamento=2:1000:1:2;}", -41, nullptr},
        CasoDados{"SomaDiferente", true, "{DadosPagamento=1:900;}", -20, nullptr},
        CasoDados{"Malformado", true, "{DadosPagamento=1;}", -20, nullptr},
        CasoDados{"NfpagDinheiroCheque", true, "{NFPAG=0:600;1:400:1:341-2:123456;}", 0,
                  "1:600;2:400:341:123456;"},
        CasoDados{"NfpagCartoes", true,
                  "{NFPAG=3:300:3:VISA-6:R1-7:N1-8:31122026-9:A1;2:300:3:MC-6:R2-7:N2-8:"
                  "01012027-9:A2;7:300:4:X-5:15062026-6:R3;99:100;}",
                  0, "3:300:VISA:N1:1231:A1:R1;4:300:MC:N2:0101:A2:R2;6:300:X:0615:R3;5:100;"},
        CasoDados{"NfpagFormas6e50", true,
                  "{NFPAG=6:500:3:V-6:R-7:N-8:31122026-9:A;50:500:3:V-6:R-7:N-8:31122026-9:A;}", 0,
                  "3:500:V:N:1231:A:R;3:500:V:N:1231:A:R;"},
        CasoDados{"NfpagForma4", true, "{NFPAG=4:1000;}", -20, nullptr},
        CasoDados{"NfpagDataCurta", true, "{NFPAG=7:1000:4:X-5:1506-6:R;}", -20, nullptr}),
    [](const ::testing::TestParamInfo<CasoDados>& i) { return std::string(i.param.nome); });

} // namespace
