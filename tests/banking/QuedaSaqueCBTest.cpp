// A withdrawal whose process dies on the way: before its pending record reached the disk,
// after it and before the host had the receipt, and after the receipts. The next process
// settles each exactly once.
#include "banking/BaseCB.h"

#include "messages/Pendente.h"

namespace {

using namespace cb;

// Stops the child once the request is marked as sent but its pending record is not yet written.
// The text "antes" is what the parent later reads to know where the child stopped.
void ParaAntesDoRegistro(EtapaPendente etapa) {
    if (etapa == EtapaPendente::RequisicaoMarcada) ParaFilhoCB("antes");
}

// The three points in order of time: the pending record absent, the record present without a
// receipt, and both in place.
enum class Ponto { AntesDoRegistro, AntesDoComprovante, DepoisDosComprovantes };

struct CasoQueda {
    const char* nome;
    Ponto ponto;
    // What the child leaves in the marker file: the text of the stopping point, or the call's
    // return value "0" when it ran to its end.
    std::string marca;
    int16_t decisao;   // the host's decision in the next process
    uint8_t mensagem;  // what settles it: 2 undo of the request, 130 confirm, 131 undo
    int32_t pendentes; // pending records the next process finds
};

class QuedaSaqueCBTest : public BaseCB, public ::testing::WithParamInterface<CasoQueda> {};

// A child process runs the withdrawal and dies at the chosen point. This process then takes over
// the saved state, and its Finaliza calls must send one settling message, of the kind the case
// names.
TEST_P(QuedaSaqueCBTest, TheNextProcessSettlesTheWithdrawalOnce) {
    const CasoQueda& c = GetParam();
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, RegistroH("10", {{24, "456"}, {27, "10000"}}, 40));
    Responde(0, RegistroH("10", {{6, "AB12"}, {16, "000000054321"}, {28, "NSU777"}, {34, "456"}}) +
                    Registro('Z', B("CONF-SAQUE")) + Registro('I', B("SAQUE CLIENTE")) +
                    Registro('/', {}) + Registro('I', B("SAQUE LOJA")));
    // The child uses up the first link; this one is for the next process and its single settling
    // message.
    Abertura();
    Responde(0, {}); // what settles it
    // With ColetaCodigoSeguranca=0 the script needs no answer for the card's security code.
    Inicia("[PinPad]\r\nTipo=Proprietario\r\n[PinPadProprietario]\r\nDevolveComandoCapturaTrilha=1"
           "\r\nDevolveComandoCapturaSenha=1\r\n[CorrespondenteBancario]\r\n"
           "ColetaCodigoSeguranca=0\r\n");
    // Set before the child starts, so both processes use the same path.
    marcadorQuedaCB = pasta.arquivo("parou");
    host->RespondeComando(CMD_MENU, "2"); // Saque, after "Pagamento de Conta"
    host->RespondeComando(CMD_COLETA_VALOR, "5000");
    host->RespondeComando(CMD_MENU, "1"); // Magnetico
    host->RespondeComando(CMD_LE_TRILHAS, "6050000000000001=28121010000")
        .RespondeComando(CMD_LE_TRILHAS, "");
    host->RespondeComando(CMD_LE_SENHA, "1234");
    // Result 614 reaches the host after the pending record is written and before the receipts, so
    // stopping on it hits the middle point. The child inherits this hook with its copy of the
    // host.
    if (c.ponto == Ponto::AntesDoComprovante)
        host->aoReceber = [](int32_t tipo) {
            if (tipo == 614) ParaFilhoCB("registrado");
        };
    ASSERT_EQ(MataFilhoCB([&] {
                  // Installed inside the child, so the observer does not stay active in the
                  // process that goes on testing.
                  if (c.ponto == Ponto::AntesDoRegistro)
                      DefineObservadorEtapaPendente(ParaAntesDoRegistro);
                  std::string cupom = "123", data = "20261227", hora = "101500", operador = "OPER",
                              p = "{TransacoesAdicionaisHabilitadas=75}";
                  return CorrespondenteBancarioIntNavro(cupom.data(), data.data(), hora.data(),
                                                        operador.data(), p.data());
              }),
              c.marca);
    EXPECT_EQ(Pendentes(), c.pendentes);
    // The second call must find nothing left to settle; a repeated message would raise the counts
    // below.
    Finaliza(c.decisao);
    Finaliza(c.decisao);
    EXPECT_EQ(Contagem(c.mensagem), 1);
    // The sum over the three kinds shows that no other settlement went out besides the expected
    // one.
    EXPECT_EQ(Contagem(2) + Contagem(130) + Contagem(131), 1);
    EXPECT_EQ(Pendentes(), 0);
}

// In the first case the host approves, yet message 2 undoes the payment: with no pending record
// there is nothing to confirm. In the other two the record exists, and decision 0 gives 131 while
// decision 1 gives 130.
INSTANTIATE_TEST_SUITE_P(
    Pontos, QuedaSaqueCBTest,
    ::testing::Values(
        CasoQueda{"antes_do_registro", Ponto::AntesDoRegistro, "antes", 1, 2, 0},
        CasoQueda{"antes_do_comprovante", Ponto::AntesDoComprovante, "registrado", 0, 131, 1},
        CasoQueda{"depois_dos_comprovantes", Ponto::DepoisDosComprovantes, "0", 1, 130, 1}),
    [](const auto& i) { return std::string(i.param.nome); });

int32_t marcadas = 0;
// The left side is tested first, so the counter moves only at the marking stage. The first mark is
// the withdrawal's and passes; the second is the payment's and stops the child.
void ParaNoSegundoRegistro(EtapaPendente etapa) {
    if (etapa == EtapaPendente::RequisicaoMarcada && ++marcadas == 2) ParaFilhoCB("pagamento");
}

// The bill paid by a withdrawal, the process killed after the withdrawal's record and before
// the payment's: the next call undoes both, each once.
TEST_F(QuedaSaqueCBTest, KilledBetweenTheWithdrawalAndThePaymentBothAreUndone) {
    Abertura();
    Responde(0, SessaoAceita(2, 10, RegistroH("13", {{27, "1"}})));
    Responde(0, BarrasAceito());
    Responde(0, DocumentoAceito(1000, "100"));
    Responde(0, RegistroH("10", {{24, "456"}, {27, "10000"}}, 40));
    Responde(0, RegistroH("10", {{6, "AB12"}, {16, "000000054321"}, {28, "NSU777"}, {34, "456"}}) +
                    Registro('Z', B("CONF-SAQUE")));
    Responde(0, PagamentoAprovado(1));
    Abertura();
    // Two empty replies for the two undos, which go out on the new link before its session is
    // opened.
    Responde(0, {});
    Responde(0, {});
    Responde(0, SessaoAceita());
    Inicia("[PinPad]\r\nTipo=Proprietario\r\n[PinPadProprietario]\r\nDevolveComandoCapturaTrilha=1"
           "\r\nDevolveComandoCapturaSenha=1\r\n[CorrespondenteBancario]\r\n"
           "ColetaCodigoSeguranca=0\r\n");
    marcadorQuedaCB = pasta.arquivo("parou");
    Documento(kBarras1, "", "1000");
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "1");
    host->RespondeComando(CMD_LE_TRILHAS, "6050000000000001=28121010000")
        .RespondeComando(CMD_LE_TRILHAS, "");
    host->RespondeComando(CMD_LE_SENHA, "1234");
    ASSERT_EQ(MataFilhoCB([this] {
                  // Reset in the child, where the counting takes place.
                  marcadas = 0;
                  DefineObservadorEtapaPendente(ParaNoSegundoRegistro);
                  return PagaCB(311);
              }),
              "pagamento");
    // Settlement here is set off by the next call itself, without a decision from the host.
    ProximaChamadaCB();
    // The withdrawal had its pending record and is undone by 131. The payment was marked without
    // one, so it is undone by message 2 as an unanswered request.
    EXPECT_EQ(Contagem(131), 1);
    EXPECT_EQ(Contagem(2), 1);
    EXPECT_EQ(Contagem(130), 0);
    EXPECT_EQ(Pendentes(), 0);
}

} // namespace
