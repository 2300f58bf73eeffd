// The generic service relay (function 500) and the B49C request (function 501) through the
// C API: the request the server receives, and the reply's records handed to the host.
#include "services/BaseServicos.h"
#include "services/servicogenerico.h"

namespace {

using namespace servicos;

// An X record: its sub-code, then the data from position 1.
Bytes X(uint8_t subcodigo, const std::string& dados) {
    return RegistroX(subcodigo, B(dados));
}
// Pads codigo with dots up to tamanho: Reg("001", 98) is 001 and 95 dots. codigo must not be
// longer than tamanho, because the unsigned subtraction would wrap to a huge length.
std::string Reg(const std::string& codigo, std::size_t tamanho) {
    return codigo + std::string(tamanho - codigo.size(), '.');
}

class ServicoGenericoTest : public BaseServicos {};

TEST_F(ServicoGenericoTest, TheServiceFieldIsModeAndNamePadded) {
    // Function 500 puts mode and name in upper case, pads each to 8 characters and takes CSR50
    // when no mode is given, so SALDO becomes a field of 16. Function 501 sends no service field,
    // only its 1102 items in order.
    struct Caso {
        const char* parametros;
        int32_t codigo;
        std::vector<std::string> campos; // after the ADM field
    } casos[] = {
        {"{Servico=csr10/ABC}{1101=DADOS 1}", 500, {"CSR10   ABC     ", "DADOS 1"}},
        {"{Servico=SALDO}{1101=X}", 500, {"CSR50   SALDO   ", "X"}},
        {"{Servico=Csr50/extrato}{1101=}", 500, {"CSR50   EXTRATO ", ""}},
        {"{Servico=B49C}{1102=UM}{1102=DOIS}", 501, {"UM", "DOIS"}},
    };
    Abertura();
    for (std::size_t i = 0; i < std::size(casos); ++i) Responde(0, Registro('H', B(RegistroHAprovacao())));
    Inicia();
    for (std::size_t i = 0; i < std::size(casos); ++i) {
        SCOPED_TRACE(casos[i].parametros);
        EXPECT_EQ(Paga(casos[i].codigo, casos[i].parametros), 0);
        const auto p = Pedidos();
        // Pedidos accumulates over the calls, so this case's request is number i. The check is
        // fatal because p[i] is read next.
        ASSERT_EQ(p.size(), i + 1);
        EXPECT_EQ(CodigoRequisicao(p[i]), casos[i].codigo == 500 ? 119 : 117);
        const auto campos = Campos(p[i].quadro);
        ASSERT_GE(campos.size(), 2 + casos[i].campos.size());
        EXPECT_EQ(campos[0], "");
        EXPECT_EQ(campos[1].rfind("ADM:", 0), 0u);
        EXPECT_EQ(std::vector<std::string>(campos.begin() + 2,
                                           campos.begin() + 2 +
                                               static_cast<std::ptrdiff_t>(casos[i].campos.size())),
                  casos[i].campos);
    }
}

TEST_F(ServicoGenericoTest, BadHostItemsAreRefusedUnsent) {
    Abertura();
    Inicia();
    // A name over 8 characters gives -20, a missing service or data item -10. An unclosed item
    // gives -100 in function 500 but -10 in function 501. Function 501 also matches its name
    // exactly, so b49c fails, whereas function 500 accepts lower case.
    struct Caso {
        int32_t codigo;
        const char* parametros;
        int32_t resultado;
    } casos[] = {
        {500, "{Servico=ABCDEFGHI}{1101=X}", -20}, // 9 characters
        {500, "{Servico=CSR10/ABCDEFGHI}{1101=X}", -20},
        {500, "{Servico=SALDO}", -10},
        {500, "{1101=X}", -10},
        {500, "{Servico=SALDO{1101=X", -100}, // refused with the call's parameters
        {501, "{Servico=B49CX}{1102=A}", -10},
        {501, "{Servico=b49c}{1102=A}", -10},
        {501, "{Servico=B49C}", -10},
        {501, "{Servico=B49C}{1102=A}{1102=B", -10},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.parametros);
        EXPECT_EQ(Paga(c.codigo, c.parametros), c.resultado);
    }
    EXPECT_TRUE(Pedidos().empty());
}

TEST_F(ServicoGenericoTest, NothingReceivedIsMinus5) {
    Abertura().Recebe().Fecha();
    Inicia();
    EXPECT_EQ(Paga(500, "{Servico=SALDO}{1101=X}"), -5);
    EXPECT_EQ(Pedidos().size(), 1u);
}

TEST_F(ServicoGenericoTest, TheWantedRecordsOfTheFirstXRecordAreHanded) {
    // Sub-code 50: header at 1-5, count at 9, records of 98 from 13; the count says 4 but
    // only three lie whole in the record.
    const std::string x50 = "HDR01" "abc" "0004" + Reg("001", 98) + Reg("002", 98) +
                            Reg("003", 98) + Reg("004", 50);
    Abertura();
    // The 001 of sub-code 51 is wanted too, but it lies in a second X record and so must not
    // appear among the results.
    Responde(0, X(50, x50) + X(51, "0001" + Reg("001", 98)) + Registro('D', B("SALDO OK")) +
                    Registro('H', B(RegistroHAprovacao())));
    Inicia();
    EXPECT_EQ(Paga(500, "{Servico=SALDO}{1101=X}{RegistrosDesejados=001, 003,004}"), 0);
    // 002 is whole but not listed, and 004 is listed but has only 50 of its 98 characters, so just
    // 001 and 003 follow the header. The space in the list has no effect.
    EXPECT_EQ(Resultados(1101), (std::vector<std::string>{"A01HDR01", Reg("001", 98),
                                                           Reg("003", 98)}));
    EXPECT_EQ(Mostrados(CMD_MENSAGEM_ESPERA), std::vector<std::string>{"SALDO OK"});
    EXPECT_EQ(Resultados(131), std::vector<std::string>{"00015"});
}

TEST_F(ServicoGenericoTest, ReplyCodeNineHandsTheTextAndTheScreenRecordIsRelayed) {
    // Sub-code 52: the screen, up to its second line feed, without the line feeds.
    const std::string tela = "K" "BCDEF" "0002" "L1\nL2\nL3\n";
    Abertura();
    Responde(9, X(52, tela) + Registro('D', B("RECUSADA")));
    Inicia();
    EXPECT_EQ(Paga(500, "{Servico=SALDO}{1101=X}"), 9);
    // With code 9 the text of the D record is handed as a result of 1101, not shown to the
    // operator as in an approval.
    EXPECT_EQ(Resultados(1101),
              (std::vector<std::string>{"A01KXXXXXXX", "A04KBCDEF", "A039RECUSADA"}));
    EXPECT_EQ(Resultados(1103), std::vector<std::string>{"L1L2"});
    EXPECT_TRUE(Mostrados(CMD_MENSAGEM_ESPERA).empty());
}

TEST_F(ServicoGenericoTest, B49CHandsOneHeaderTheWantedRecordsAndTheScreen) {
    // Builds a sub-code 16 record: the letter, 14 spaces, a count of four digits, then records of
    // 115 characters from offset 19.
    auto registro16 = [](char c, const std::vector<std::string>& regs) {
        std::string d(1, c);
        d += std::string(14, ' ');
        char n[8];
        std::snprintf(n, sizeof n, "%04zu", regs.size());
        d += n;
        for (const auto& r : regs) d += Reg(r, 115);
        return X(16, d);
    };
    // 000008 is the length of the screen text: L1 and L2 take 4 bytes each with their CR LF, so
    // RESTO is left out. The carriage returns are dropped before the hand-off.
    const std::string tela = "T" + std::string(14, ' ') + "000008" + "L1\r\nL2\r\nRESTO";
    Abertura();
    for (int i = 0; i < 2; ++i)
        Responde(0, registro16('K', {"R001", "R002"}) + registro16('Q', {"R003"}) +
                        X(17, tela) + Registro('H', B(RegistroHAprovacao())));
    Inicia();
    EXPECT_EQ(Paga(501, "{Servico=B49C}{1102=A}{RegistrosDesejados=R001,R003}{HabilitaImagemTela=1}"),
              0);
    // Unlike function 500, this one searches both X records: R003 comes from the second. Only the
    // first header, K, is handed.
    EXPECT_EQ(Resultados(1102),
              (std::vector<std::string>{"A003K", Reg("R001", 115), Reg("R003", 115)}));
    EXPECT_EQ(Resultados(1104), std::vector<std::string>{"L1\nL2\n"});
    EXPECT_EQ(Resultados(131), std::vector<std::string>{"00015"});

    // The new host starts with no results, so the 4 counted below are the header and three records
    // of the second call alone.
    NovoHost();
    EXPECT_EQ(Paga(501, "{Servico=B49C}{1102=A}"), 0); // every record, no screen
    EXPECT_EQ(Resultados(1102).size(), 4u);
    EXPECT_TRUE(Resultados(1104).empty());
}

TEST_F(ServicoGenericoTest, AHostRefusalStopsTheHandOff) {
    Abertura();
    Responde(0, X(51, "0002" + Reg("001", 98) + Reg("002", 98)));
    Inicia();
    host->RespondeResultado(-1);
    // A refused result field ends the call as the operator's stop.
    EXPECT_EQ(Paga(500, "{Servico=SALDO}{1101=X}"), -2);
    EXPECT_EQ(host->resultados.size(), 1u);
}

TEST(RegistrosDesejados, ListsAndTheirEntries) {
    char lista[kTamanhoListaRegistrosDesejados];
    int32_t tela = -1;
    // Spaces are removed even inside an entry. Each successful call sets both outputs: an absent
    // screen option becomes 0, an absent list becomes empty.
    EXPECT_EQ(ObtemRegistrosDesejados(lista, &tela, "{RegistrosDesejados=1 0,2}"), 0);
    EXPECT_STREQ(lista, "10,2");
    EXPECT_EQ(tela, 0);
    EXPECT_EQ(ObtemRegistrosDesejados(lista, &tela, "[HabilitaImagemTela=12]"), 0);
    EXPECT_STREQ(lista, "");
    EXPECT_EQ(tela, 12);
    EXPECT_EQ(ObtemRegistrosDesejados(lista, &tela, "RegistrosDesejados=1,2"), -10);
    EXPECT_EQ(ObtemRegistrosDesejados(lista, &tela,
                                      ("{RegistrosDesejados=" + std::string(256, '1') + "}").c_str()),
              -10);
    // An empty list wants every record. Otherwise entries are compared as numbers, so 003 matches
    // 3.
    EXPECT_EQ(RegistroDesejado("", 7), 1);
    EXPECT_EQ(RegistroDesejado("001,003", 3), 1);
    EXPECT_EQ(RegistroDesejado("001,003", 2), 0);
    EXPECT_EQ(RegistroDesejado("001,x,003", 3), 0); // not a number: the search ends
    // Only the length of the code sought is compared: R001X begins with R001 and matches, while
    // R00 is too short.
    EXPECT_EQ(CodigoRegistroDesejado("R001X,R003", "R001"), 1);
    EXPECT_EQ(CodigoRegistroDesejado("R00,R003", "R001"), 0);
}

} // namespace
