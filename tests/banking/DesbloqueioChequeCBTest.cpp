// Cheque unblocking at the correspondent through the C API: the chequebooks listed by the
// server, one chosen, unblocked with card and PIN, pending until the host decides.
#include "banking/BaseCB.h"

#include "messages/Pendente.h"

#include <algorithm>

namespace {

using namespace cb;

// The requests are searched for the card number before the '=', so that literal and the one in the
// expectations must change together.
const std::string kTrilha2 = "6050000000000001=28121010000";
const std::string kPinPadHost = "[PinPad]\r\nTipo=Proprietario\r\n[PinPadProprietario]\r\n"
                                "DevolveComandoCapturaTrilha=1\r\nDevolveComandoCapturaSenha=1\r\n";
const std::string kHabilita = "{TransacoesAdicionaisHabilitadas=3366}";
// The number answers the menu and is also looked for in its text, "3:Desbloqueio de cheques;", so
// both uses move together if the menu order changes.
constexpr int32_t kItemDesbloqueio = 3;

// The group-3 parameters with the unblocking's operation code 321.
Bytes Parametros() {
    return RegistroH("25", {{24, "321"}, {45, "001"}}, 60);
}

// The consultation's extended record: the count at 7-8, then the pairs of numbers.
Bytes Talonarios(const std::string& contagem, const std::string& pares) {
    // The count is passed as text and not derived from the pairs, so a test can announce more
    // chequebooks than the record holds.
    return RegistroX('T', B("TALOES." + contagem + pares));
}

// The 'Z' record carries the confirmation data; a reply with a 'D' record alone ends in -42
// instead. The '/' record stands between the customer's receipt and the store's.
Bytes Desbloqueado() {
    return Registro('Z', B("CONF-DESB")) + Registro('I', B("VIA CLIENTE DESB")) +
           Registro('/', {}) + Registro('I', B("VIA LOJA DESB")) +
           Registro('D', B("TALONARIO DESBLOQUEADO"));
}

class DesbloqueioChequeCBTest : public BaseCB {
  protected:
    int32_t MenuCB() { return ChamaMenuCB(kHabilita); }
    // Replies are queued in the order they are used up, so this runs before a test queues the
    // reply to the unblocking itself.
    void Servidor(Bytes consulta) {
        Abertura();
        Responde(0, SessaoAceita());
        Responde(0, Parametros());
        Responde(0, consulta);
    }
    // An empty talonario leaves the menu answer out, for a consultation that lists nothing and so
    // shows no second menu.
    void Conta(const std::string& talonario = "2") {
        host->Responde(std::to_string(kItemDesbloqueio));
        // These four answers form the tail of kChave: "1234", "5", "123456" zero-filled to 13
        // digits, then "12", after the "000" of the bank.
        for (const char* t : {"1234", "5", "123456", "12"})
            host->Responde(t);
        if (!talonario.empty()) host->RespondeComando(CMD_MENU, talonario);
        host->RespondeComando(CMD_LE_TRILHAS, kTrilha2).RespondeComando(CMD_LE_TRILHAS, "");
        host->RespondeComando(CMD_LE_SENHA, "1234");
    }
    // Takes the last request with the sub-code. With none sent it gives an empty list, so the size
    // check fails cleanly and back() is not called on an empty vector.
    std::vector<std::string> Pedido(const std::string& subcodigo) const {
        const auto p = PedidosCB(subcodigo);
        return p.empty() ? std::vector<std::string>{} : Operacao(p.back());
    }
};

// No bank typed: "000".
const std::string kChave = "00012345000000012345612";
const std::string kDoisTaloes = "000101000120"
                                "000201000220";

TEST_F(DesbloqueioChequeCBTest, TheChosenChequebookIsUnblockedAndLeftPending) {
    Servidor(Talonarios("02", kDoisTaloes));
    Responde(0, Desbloqueado());
    Abertura();
    Responde(0, {}); // the confirmation
    Inicia(kPinPadHost);
    Conta();
    EXPECT_EQ(MenuCB(), 0);
    // GoogleTest evaluates the streamed part only on failure, so front() is not reached while
    // erros is empty.
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    const auto menus = Mostrados(CMD_MENU);
    ASSERT_EQ(menus.size(), 2u);
    EXPECT_NE(menus[0].find(std::to_string(kItemDesbloqueio) + ":Desbloqueio de cheques;"),
              std::string::npos);
    EXPECT_EQ(menus[1], "1:000101 a 000120;2:000201 a 000220;");
    EXPECT_EQ(Pedido("50"), (std::vector<std::string>{"2", kChave}));
    // The first field is "1" with the card's track behind it, where the consultation above sent
    // "2" with the account key.
    const auto campos = Pedido("51");
    ASSERT_EQ(campos.size(), 5u);
    EXPECT_EQ(campos[0], "1");
    EXPECT_NE(campos[1].find("6050000000000001"), std::string::npos);
    EXPECT_EQ(campos[2], "1234");
    EXPECT_EQ(campos[3], "000201");
    EXPECT_EQ(campos[4], "000220");
    EXPECT_FALSE(Resultados(121).empty()); // the receipt
    EXPECT_EQ(Pendentes(), 1);
    Finaliza(1);
    EXPECT_EQ(Contagem(130), 1);
}

// Nine are announced, but the 24 digits hold two pairs of 12, so the menu must end at the second.
TEST_F(DesbloqueioChequeCBTest, ACountBeyondTheRecordIsCut) {
    Servidor(Talonarios("09", kDoisTaloes));
    Responde(0, Desbloqueado());
    Inicia(kPinPadHost);
    Conta("1");
    EXPECT_EQ(MenuCB(), 0);
    EXPECT_EQ(Mostrados(CMD_MENU).at(1), "1:000101 a 000120;2:000201 a 000220;");
    const auto campos = Pedido("51");
    ASSERT_EQ(campos.size(), 5u);
    EXPECT_EQ(campos[3], "000101");
}

TEST_F(DesbloqueioChequeCBTest, WithoutChequebooksNothingIsUnblocked) {
    Servidor(Registro('D', B("SEM TALONARIOS")));
    Inicia(kPinPadHost);
    Conta("");
    EXPECT_NE(MenuCB(), 0);
    EXPECT_TRUE(PedidosCB("51").empty());
    EXPECT_EQ(Pendentes(), 0);
}

TEST_F(DesbloqueioChequeCBTest, AReplyWithoutConfirmationDataGivesMinus42) {
    Servidor(Talonarios("02", kDoisTaloes));
    Responde(0, Registro('D', B("FALHA")));
    Abertura();
    Responde(0, {}); // the undo of the unanswered request
    Inicia(kPinPadHost);
    Conta();
    EXPECT_EQ(MenuCB(), -42);
    // Pendentes() is already 0 here, so this confirmation finds nothing to confirm and 130 stays
    // at 0.
    EXPECT_EQ(Pendentes(), 0);
    Finaliza(1);
    EXPECT_EQ(Contagem(130), 0);
}

TEST_F(DesbloqueioChequeCBTest, ALostReplyIsUndoneOnce) {
    Servidor(Talonarios("02", kDoisTaloes));
    servidor.Recebe().Fecha();
    // The server is back at once: the held request is undone.
    Abertura();
    Responde(0, {});
    Inicia(kPinPadHost);
    Conta();
    EXPECT_NE(MenuCB(), 0);
    // Exactly one request: the lost one is undone and not sent again.
    ASSERT_EQ(PedidosCB("51").size(), 1u);
    Finaliza(1);
    // A second Finaliza under a fresh host must not repeat the undo, hence the single count of 2
    // below.
    NovoHost();
    Finaliza(1);
    EXPECT_EQ(Contagem(2), 1);
    EXPECT_EQ(Contagem(130), 0);
    EXPECT_EQ(Pendentes(), 0);
}

// The pending record is on disk before the host hears of the unblocking; a refused receipt
// leaves it to be undone.
std::vector<std::size_t> resultadosAoGravar;
// The observer receives just the stage, so it reaches the host through this pointer. It does not
// own the host and is set only around MenuCB.
HostRoteirizado* hostObservado = nullptr;
void AoGravar(EtapaPendente etapa) {
    if (etapa == EtapaPendente::ConfirmacaoInserida && hostObservado)
        resultadosAoGravar.push_back(hostObservado->resultados.size());
}

TEST_F(DesbloqueioChequeCBTest, TheApprovalIsOnDiskBeforeItsReceipts) {
    Servidor(Talonarios("02", kDoisTaloes));
    Responde(0, Desbloqueado());
    Abertura();
    Responde(0, {}); // the undo
    Inicia(kPinPadHost);
    Conta();
    host->aoReceber = [&](int32_t tipo) {
        if (tipo == 121) host->RespondeResultado(1);
    };
    // The vector has namespace scope and outlives a test, so it is emptied before observing.
    resultadosAoGravar.clear();
    hostObservado = host.get();
    DefineObservadorEtapaPendente(AoGravar);
    EXPECT_EQ(MenuCB(), -2);
    DefineObservadorEtapaPendente(nullptr);
    hostObservado = nullptr;
    ASSERT_EQ(resultadosAoGravar.size(), 1u);
    ASSERT_FALSE(host->resultados.empty());
    const auto ordem = OrdemResultados();
    const auto via = std::find(ordem.begin(), ordem.end(), 121) - ordem.begin();
    // A count of n at the write means results 0 to n-1 had been delivered. With the receipt at
    // index 3, a count of up to 3 proves the write came first.
    EXPECT_LE(resultadosAoGravar[0], static_cast<std::size_t>(via));
    // The argument asks for a confirmation, but the refused receipt decides: 131 counts the undo
    // and 130 stays at 0.
    Finaliza(1);
    EXPECT_EQ(Contagem(130), 0);
    EXPECT_EQ(Contagem(131), 1);
    EXPECT_EQ(Pendentes(), 0);
}

} // namespace
