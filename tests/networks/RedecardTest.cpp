// The acquirer's administrative functions and statistics through the C API: the daily report
// at connection (first connection, next day, refusals), the management-menu functions and
// the counters in the block.
#include "networks/BaseRedes.h"

#include "foundation/NumerosDatas.h"
#include "foundation/biblsalvadados.h"
#include "session/EstatisticasRedecard.h"

#include <cstring>

namespace {

using namespace redes;

const char* kIni =
    "[Geral]\r\nEnvioEstatisticaRedecard=1\r\nTransacoesAdicionaisHabilitadas=3027\r\n";

std::string DataGuardada() {
    return reinterpret_cast<const char*>(EstatisticasRedecard());
}
void DefineDataGuardada(const char* data) {
    std::memset(EstatisticasRedecard(), 0, 51);
    std::strcpy(reinterpret_cast<char*>(EstatisticasRedecard()), data);
}
std::string Hoje() {
    char d[16] = {};
    ObtemDataHoraAtual(nullptr, d, nullptr);
    return d;
}

// The block with blank PIN-pad texts and the counters given.
std::string BlocoEsperado(const std::string& contadores) {
    auto campo = [](std::string t, std::size_t n) {
        t.resize(n, ' ');
        return t;
    };
    std::string b = std::string(100, ' ');
    for (const char* t :
         {"Velquin Datanova", "Navro/3.02/L0403", "Velquin Datanova", "ClienteNavro Dll"})
        b += campo(t, 20);
    return b + contadores + std::string(30, ' ');
}

std::vector<RequisicaoDecodificada> Relatorios(const ServidorNavroFalso& s) {
    std::vector<RequisicaoDecodificada> v;
    for (const auto& r : s.RecebidasSemServico49()) {
        const auto c = Campos(r.quadro);
        if (c.size() > 2 && c[0] == "5" && c[2] == "39") v.push_back(r);
    }
    return v;
}

class RedecardTest : public BaseRedes {
  protected:
    // An opening whose report (sent between the opening exchange and the plan query) gets
    // the code given.
    void AberturaComRelatorio(uint8_t codigo) {
        servidor.Aceita().Recebe().Responde([](const RequisicaoDecodificada& req) {
            return MontaRespostaV1(req, 0, RegistroConfiguracao(60));
        });
        Responde(codigo, {});
        servidor.Recebe().Responde(SemServico49());
    }
    // The communication test through the management menu (its confirmation answered yes).
    int32_t Teste() {
        if (opcao.empty()) opcao = OpcaoGerencial("Funcoes Administrativas Redecard");
        EXPECT_FALSE(opcao.empty());
        NovoHost();
        host->Responde(opcao).Responde("1").Responde("0");
        return Gerencial();
    }
    std::string opcao;
};

// The first connection records the date and sends nothing; a connection on another day
// (here a kept link, without an opening) sends the block (a counter of 1234 as "123") and,
// accepted, zeroes the counters and keeps today's date.
TEST_F(RedecardTest, TheDailyReportStartsTheNextDay) {
    Abertura();
    Responde(0, Registro('D', B("TESTE OK")));
    servidor.Aceita();
    Responde(0, {});
    Responde(0, Registro('D', B("TESTE OK")));
    Inicia(kIni);
    EXPECT_EQ(Teste(), 0);
    EXPECT_TRUE(Relatorios(servidor).empty());
    EXPECT_EQ(DataGuardada(), Hoje());
    char lido[75] = {};
    ASSERT_EQ(LeEstatisticasRedecard(lido), 0);
    EXPECT_EQ(std::string(lido), Hoje());

    DesconectaServidor();
    DefineDataGuardada("20000101");
    SomaEstatisticaRedecard(0, 0, 1234);
    IncrementaEstatisticaRedecard(5, 11);
    IncrementaEstatisticaRedecard(7, 3); // another network counts nothing
    EXPECT_EQ(Teste(), 0);
    const auto relatorios = Relatorios(servidor);
    ASSERT_EQ(relatorios.size(), 1u);
    const auto c = Campos(relatorios[0].quadro);
    ASSERT_GE(c.size(), 4u);
    EXPECT_EQ(CodigoRequisicao(relatorios[0]), 240);
    EXPECT_EQ(c[3].size(), 246u);
    EXPECT_EQ(c[3], BlocoEsperado("123" + std::string(30, '0') + "001"));
    EXPECT_EQ(DataGuardada(), Hoje());
    EXPECT_EQ(ObtemEstatisticaRedecard(0), 0);
    EXPECT_EQ(ObtemEstatisticaRedecard(11), 0);
}

// 248 and 255 stop the reports until the library is loaded again; other refusals keep the
// counters and the date and try again at the next connection.
TEST_F(RedecardTest, RefusedReportsRetryUnlessRefusedForGood) {
    AberturaComRelatorio(12);
    Responde(0, Registro('D', B("OK")));
    servidor.Aceita();
    Responde(255, {});
    Responde(0, Registro('D', B("OK")));
    servidor.Aceita();
    Responde(0, Registro('D', B("OK")));
    Inicia(kIni);
    DefineDataGuardada("20000101");
    IncrementaEstatisticaRedecard(0, 2);
    EXPECT_EQ(Teste(), 0);
    EXPECT_EQ(Relatorios(servidor).size(), 1u);
    EXPECT_EQ(ObtemEstatisticaRedecard(2), 1);
    EXPECT_EQ(DataGuardada(), "20000101");
    DesconectaServidor();
    EXPECT_EQ(Teste(), 0);
    DesconectaServidor();
    EXPECT_EQ(Teste(), 0);
    EXPECT_EQ(Relatorios(servidor).size(), 2u);
    EXPECT_EQ(ObtemEstatisticaRedecard(2), 1);
    EXPECT_TRUE(servidor.Termina(2000)) << servidor.Falha();
}

// The communication test, the service-order close (its receipt as result 121) and the report
// on request, which zeroes the counters and leaves the date.
TEST_F(RedecardTest, TheAdministrativeFunctions) {
    Abertura();
    Responde(0, Registro('D', B("COMUNICACAO OK")));
    Responde(0, Registro('I', B("BAIXA DE OS")) + Registro('I', B("OS 12345")) +
                    Registro('D', B("OS BAIXADA")));
    Responde(0, Registro('D', B("ESTATISTICA RECEBIDA")));
    Responde(7, Registro('D', B("RECUSADA")));
    Inicia("[Geral]\r\nTransacoesAdicionaisHabilitadas=3027\r\n");
    const std::string opcao = OpcaoGerencial("Funcoes Administrativas Redecard");
    ASSERT_FALSE(opcao.empty());

    host->Responde(opcao).Responde("1").Responde("0");
    EXPECT_EQ(Gerencial(), 0);
    EXPECT_EQ(SemAdm(CamposPedido(0), 4), (std::vector<std::string>{"5", "38", ""}));
    EXPECT_EQ(Mostrados(CMD_MENSAGEM_ESPERA).back(), "COMUNICACAO OK");

    NovoHost();
    host->Responde(opcao)
        .Responde("2")
        .Responde("12345")
        .Responde("TEC1")
        .Responde("OC9")
        .Responde("EPS X")
        .Responde("0");
    EXPECT_EQ(Gerencial(), 0);
    EXPECT_EQ(SemAdm(CamposPedido(1), 9),
              (std::vector<std::string>{"5", "40", "", "12345", "TEC1", "", "OC9", "EPS X"}));
    EXPECT_EQ(Resultados(121), (std::vector<std::string>{"BAIXA DE OS\nOS 12345\n"}));
    EXPECT_EQ(Mostrados(CMD_MENSAGEM_ESPERA).back(), "OS BAIXADA");

    SomaEstatisticaRedecard(0, 4, 2);
    const std::string data = DataGuardada();
    NovoHost();
    host->Responde(opcao).Responde("3").Responde("0");
    EXPECT_EQ(Gerencial(), 0);
    EXPECT_EQ(SemAdm(CamposPedido(2), 3), (std::vector<std::string>{"5", "39"}));
    EXPECT_EQ(CamposPedido(2)[3], BlocoEsperado("000000000000002" + std::string(21, '0')));
    EXPECT_EQ(ObtemEstatisticaRedecard(4), 0);
    EXPECT_EQ(DataGuardada(), data);

    // Refused: the code, the counters kept.
    SomaEstatisticaRedecard(0, 4, 3);
    NovoHost();
    host->Responde(opcao).Responde("3").Responde("0");
    EXPECT_EQ(Gerencial(), 7);
    EXPECT_EQ(ObtemEstatisticaRedecard(4), 3);

    // Not confirmed: nothing sent.
    NovoHost();
    host->Responde(opcao).Responde("1").Responde("1");
    EXPECT_EQ(Gerencial(), -2);
    EXPECT_EQ(Pedidos().size(), 4u);
}

} // namespace
