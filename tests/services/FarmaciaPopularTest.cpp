// The public pharmacy programme through the C API: the authorisation (550) with the
// simulated security library, the sale of an authorisation (552), the cancellations (553
// returning medicines, 554 whole), and every way an approval's reply can end.
#include "services/BaseServicos.h"

#include "foundation/FormatoTrace.h"
#include "foundation/FuncoesArquivo.h"
#include "foundation/biblsalvadados.h"
#include "session/EstadoPersistente.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace servicos;

// Exercises functions 550, 552, 553 and 554 from the host's answers to the request fields, the
// results and the state left on disk. The authorisation tests depend on a simulated security
// library steered by two environment variables: one names the file where it writes what it
// received, the other sets its answer. SetUp must therefore run before the library is used.
// Operacao strips the common fields so that the tests compare only what each function adds. Two
// parameterised suites repeat one scenario, the first with failing libraries and the second with
// different ends of a sale.
const std::string kCNPJ = "11222333000181";
const std::string kCPF = "52998224725";
const std::string kCodigo1 = "7891000000011";
const std::string kCodigo2 = "7892000000022";
const std::string kBiblioteca =
    std::string(CLINAVRO_BIN_DIR) + "/tests/libs/segfp/libgbasmsb_library.so";
// Has the same file name as the complete library but sits in another folder, so only the
// configured path tells them apart.
const std::string kBibliotecaIncompleta =
    std::string(CLINAVRO_BIN_DIR) + "/tests/libs/segfp/sem_confirmacao/libgbasmsb_library.so";

// Puts extra inside the same section, after the two fixed keys, so each line of it must bring its
// own line end.
std::string Ini(const std::string& extra = "", const std::string& biblioteca = kBiblioteca) {
    return "[FarmaciaPopular]\r\nCNPJ=" + kCNPJ + "\r\nModuloSeguranca=" + biblioteca + "\r\n" +
           extra;
}

// Fields of request i from the operation on (the head "148", ADM and the empty field off).
class FarmaciaPopularTest : public BaseServicos {
  protected:
    // The environment outlives a test in the same process, so the answer set by one case is
    // cleared here before the next. The record goes to this test's own folder and starts out
    // absent.
    void SetUp() override {
        registro = pasta.arquivo("segfp.txt");
        setenv("CLINAVRO_SEGFP_REGISTRO", registro.c_str(), 1);
        unsetenv("CLINAVRO_SEGFP_RESPOSTA");
    }
    // Turns the fields 148, ADM, empty, 2, AUT9, 123, VRSCLI:... into 2, AUT9, 123. A request with
    // fewer than three fields gives an empty list, which then fails the caller's comparison.
    std::vector<std::string> Operacao(std::size_t i) const {
        std::vector<std::string> c = CamposPedido(i);
        if (c.size() < 3) return {};
        EXPECT_EQ(c[0], "148");
        EXPECT_EQ(c[2], "");
        c.erase(c.begin(), c.begin() + 3);
        // The trailer's fields off.
        for (std::size_t i = 0; i < c.size(); ++i)
            if (c[i].rfind("VRSCLI:", 0) == 0) {
                c.resize(i);
                break;
            }
        return c;
    }
    // Gives what the security library wrote down, or an empty string when the file does not exist,
    // which the tests read as the library not having been called.
    std::string Recebido() const {
        std::ifstream f(registro);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // The prescription steps of 550.
    HostRoteirizado& Receita() {
        // Returns the host so that a test can go on chaining the answers that follow the
        // prescription.
        return host->Responde(kCPF).Responde("12345").Responde("SP").Responde("01122026");
    }
    // The data of every trace entry of the folder, as text.
    std::string Traces() const {
        // Reads just the .dmp files, the ones that Arquivos in the agreement tests skips. Entries
        // are parsed and turned into text first, so the search does not depend on how the file
        // stores them.
        std::string t;
        for (const auto& e : std::filesystem::recursive_directory_iterator(pasta.caminho())) {
            if (e.path().extension() != ".dmp") continue;
            const std::string bytes = LeArquivoTodo(e.path().string());
            std::vector<EntradaTraceLida> entradas;
            TraceLeEntradas(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), entradas);
            for (const auto& entrada : entradas)
                t += entrada.rotulo + "=" + TraceDadosComoTexto(entrada) + "\n";
        }
        return t;
    }
    std::string registro;
};

// One product after the count 01: the code, 04, and six numbers of 7 digits from 0001000 to
// 0001005. The tests expect 1010 to give 1 and 1013 to give 04.
Bytes Autorizacao() {
    std::string p = kCodigo1 + "04";
    for (int i = 0; i < 6; ++i)
        p += "000100" + std::to_string(i);
    return Registro('A', B("AUT-0001")) + RegistroX(25, B("01" + p));
}

TEST_F(FarmaciaPopularTest, AnAuthorisationByPromptsAndLines) {
    Abertura();
    Responde(0, Autorizacao());
    Inicia(Ini());
    Receita().Responde("VEND1").Responde("SENHA9");
    // The first medicine is typed part by part: index, code, description, quantity and two more
    // values.
    host->Responde("1")
        .Responde(kCodigo1)
        .Responde("DIPIRONA")
        .Responde("2")
        .Responde("R$ 0012,50")
        .Responde("3");
    // A whole medicine in one answer, in the same order as the prompts. The closing ';' is
    // accepted and adds no part.
    host->Responde("2;" + kCodigo2 + ";AAS;1;300;2;", 10000);
    // Index 1 again edits its medicine.
    host->Responde("1")
        .Responde(kCodigo1)
        .Responde("DIPIRONA")
        .Responde("4")
        .Responde("1250")
        .Responde("3");
    host->Responde("");
    EXPECT_EQ(Paga(550), 0);
    EXPECT_TRUE(host->erros.empty());
    // The count is 2 although three entries were made, because the second entry for index 1
    // replaced the first: quantity 4 and 1250 are sent, not 2 and the value typed with R$. The
    // library's answer and the seller's data follow the medicines.
    EXPECT_EQ(Operacao(0),
              (std::vector<std::string>{"4", kCPF, "12345", "SP", "01122026", "2", kCodigo1,
                                        "DIPIRONA", "4", "1250", "3", kCodigo2, "AAS", "1", "300",
                                        "2", "SOLICITACAO-SEGURA", "USENVEN:VEND1,SENHA9;"}));
    // The library gets the date with slashes, while the request carries it as typed.
    EXPECT_EQ(Recebido(), kCNPJ + "|" + kCPF + "|12345|SP|01/12/2026\n");
    EXPECT_EQ(Resultados(1030), std::vector<std::string>{"AUT-0001"});
    EXPECT_EQ(Resultados(1010), std::vector<std::string>{"1"});
    EXPECT_EQ(Resultados(1013), std::vector<std::string>{"04"});
    // An authorisation leaves neither a stored request nor a decision to send, unlike a sale.
    EXPECT_LE(ObtemTamanhoRequisicaoPendente(0), 0);
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
    // The seller password reaches no trace entry (the CRM, typed before it, does).
    const std::string traces = Traces();
    // Finding the description proves that the traces were really read; without it the next check
    // would also pass on an empty text.
    EXPECT_NE(traces.find("DIPIRONA"), std::string::npos);
    EXPECT_EQ(traces.find("SENHA9"), std::string::npos);
}

TEST_F(FarmaciaPopularTest, SellerDataWithoutInterventionAndFourDigitQuantities) {
    Abertura();
    Responde(0, Autorizacao());
    Inicia(Ini("ColetaVendedorSemIntervencao=1\r\nVRSQTD=1\r\n"));
    // With ColetaVendedorSemIntervencao=1 the two seller values are fetched with CMD_OBTEM_CAMPO
    // instead of being typed, so they are scripted for that command.
    Receita().RespondeComando(CMD_OBTEM_CAMPO, "VEND2").RespondeComando(CMD_OBTEM_CAMPO, "SENHA8");
    host->Responde("1;" + kCodigo1 + ";X;1000;1;1", 10000).Responde("");
    EXPECT_EQ(Paga(550), 0);
    EXPECT_TRUE(host->erros.empty());
    EXPECT_EQ(host->ChamadasDe(CMD_OBTEM_CAMPO).size(), 2u);
    const auto campos = Operacao(0);
    ASSERT_GE(campos.size(), 9u);
    // Index 8 is the quantity of the first medicine: five fields of operation and prescription,
    // the count, the code and the description come before it.
    EXPECT_EQ(campos[8], "1000");
    // VRSQTD adds its own field, placed before the seller's data.
    EXPECT_EQ(std::vector<std::string>(campos.end() - 2, campos.end()),
              (std::vector<std::string>{"VRSQTD:1", "USENVEN:VEND2,SENHA8;"}));
}

TEST_F(FarmaciaPopularTest, AStoreWithoutCNPJHasNoSellerNorSecurityLibrary) {
    Abertura();
    Responde(0, Autorizacao());
    // The library path does not exist, yet the call must succeed: without a CNPJ the library is
    // not loaded. The seller is not asked for either, so the script goes straight from the
    // prescription to the medicines.
    Inicia("[FarmaciaPopular]\r\nModuloSeguranca=/nao/existe.so\r\n");
    Receita().Responde("1;" + kCodigo1 + ";X;10;1;1", 10000).Responde("");
    EXPECT_EQ(Paga(550), 0);
    EXPECT_EQ(Operacao(0), (std::vector<std::string>{"4", kCPF, "12345", "SP", "01122026", "1",
                                                     kCodigo1, "X", "10", "1", "1"}));
}

TEST_F(FarmaciaPopularTest, LinesAndTypedPartsOutOfTheirSizes) {
    Abertura();
    Inicia("");
    // A line with a part missing ends the collection; nothing is sent.
    Receita().Responde("1;" + kCodigo1 + ";X;10;1", 10000);
    EXPECT_EQ(Paga(550), -41);
    // An index of 3 characters is refused and asked again; a line with a code of 14 ends
    // the collection.
    NovoHost();
    // The two kinds of entry fail differently: a typed part of the wrong size brings a message and
    // a new question, while a line with a wrong part ends the call with -41.
    Receita().Responde("123").Responde("1").Responde(kCodigo1);
    host->Responde("X").Responde("1").Responde("100").Responde("1");
    host->Responde("2;" + kCodigo1 + "9;X;10;1;1", 10000);
    EXPECT_EQ(Paga(550), -41);
    EXPECT_EQ(Mostrados(CMD_MENSAGEM_ESPERA), std::vector<std::string>{"Tamanho invalido"});
    // Covers both calls, since the requests are counted across hosts.
    EXPECT_TRUE(Pedidos().empty());
}

TEST_F(FarmaciaPopularTest, AWrongStoreCNPJStopsBeforeAnythingIsSent) {
    Abertura();
    // Differs from the valid number only in its last check digit.
    Inicia("[FarmaciaPopular]\r\nCNPJ=11222333000182\r\nModuloSeguranca=" + kBiblioteca + "\r\n");
    // The answers run through seller and medicines because the CNPJ is checked only after the
    // collection. Leaving them out would end the call earlier, for another reason.
    Receita()
        .Responde("V1X")
        .Responde("S1X")
        .Responde("1;" + kCodigo1 + ";X;10;1;1", 10000)
        .Responde("");
    EXPECT_EQ(Paga(550), -20);
    EXPECT_EQ(Mostrados(CMD_MENSAGEM), std::vector<std::string>{"CNPJ Invalido [11222333000182]"});
    EXPECT_TRUE(Pedidos().empty());
    // The check also comes before the security library gets any data.
    EXPECT_EQ(Recebido(), "");
}

// The security library's answers and failures.
enum class Seguranca { Nula, Ausente, SemEntrada, Longa };
// Runs one authorisation per library behaviour. Nula, Ausente and SemEntrada must stop before
// sending; Longa must go through.
class FarmaciaPopularSegurancaTest : public FarmaciaPopularTest,
                                     public ::testing::WithParamInterface<Seguranca> {};

TEST_P(FarmaciaPopularSegurancaTest, EndsAsItShould) {
    const Seguranca caso = GetParam();
    Abertura();
    // Only this case reaches the server, so only it needs a reply.
    if (caso == Seguranca::Longa) Responde(0, Autorizacao());
    std::string biblioteca = kBiblioteca;
    if (caso == Seguranca::Nula) setenv("CLINAVRO_SEGFP_RESPOSTA", "NULL", 1);
    if (caso == Seguranca::Longa) setenv("CLINAVRO_SEGFP_RESPOSTA", "#1500", 1);
    if (caso == Seguranca::Ausente) biblioteca = pasta.arquivo("nenhuma.so");
    if (caso == Seguranca::SemEntrada) biblioteca = kBibliotecaIncompleta;
    Inicia(Ini("", biblioteca));
    Receita().Responde("VEND1").Responde("SENHA9");
    host->Responde("1;" + kCodigo1 + ";X;10;1;1", 10000).Responde("");
    const int32_t r = Paga(550);
    if (caso == Seguranca::Longa) {
        EXPECT_EQ(r, 0);
        const auto campos = Operacao(0);
        ASSERT_GE(campos.size(), 2u);
        // A long answer is cut to 1024 characters instead of being refused. It is the last field
        // but one, as the seller's data closes the request.
        EXPECT_EQ(campos[campos.size() - 2], std::string(1024, 'S'));
        return;
    }
    EXPECT_EQ(r, -100);
    EXPECT_TRUE(Pedidos().empty());
    const auto textos = Mostrados(CMD_MENSAGEM_ESPERA);
    ASSERT_EQ(textos.size(), 1u);
    EXPECT_EQ(textos[0].rfind("Erro no carregamento da biblioteca de seguranca:", 0), 0u);
    if (caso == Seguranca::Nula) {
        // A null answer brings no loader error, so nothing follows the colon.
        EXPECT_EQ(textos[0], "Erro no carregamento da biblioteca de seguranca:");
    }
    // Only with the null answer was the library called, so only then did it write its record. The
    // absent and the incomplete one fail before any data is passed.
    EXPECT_EQ(Recebido().empty(), caso != Seguranca::Nula);
}

INSTANTIATE_TEST_SUITE_P(Casos, FarmaciaPopularSegurancaTest,
                         ::testing::Values(Seguranca::Nula, Seguranca::Ausente,
                                           Seguranca::SemEntrada, Seguranca::Longa));

// The approval of a sale or cancellation: the summary products, the "PRODX:" values, an M
// text and both copies.
Bytes Aprovacao() {
    // The X record counts 02 products, each a 13-digit code, a 2-digit quantity and a 2-letter
    // status. In the '5' record "<#>" separates the products and the commas their values. The
    // second has no vt and the first no vr, so that the tests can see how missing values are
    // handled.
    return RegistrosAprovacao() +
           RegistroX(26, B("02" + kCodigo1 + "02" + "OK" + kCodigo2 + "01" + "PA")) +
           Registro('5', B("PRODX:vl=100,vt=200<#>vl=300,vr=5;")) + Registro('M', B("OBRIGADO"));
}


TEST_F(FarmaciaPopularTest, ACancellationReturningMedicinesIsLeftPending) {
    Abertura();
    Responde(0, Aprovacao());
    Inicia();
    host->Responde("").Responde("AUT1").Responde("27122026").Responde("000123");
    // One medicine comes as a line and one by two prompts; the empty answer ends the list.
    host->Responde(kCodigo1 + ";2", 10000).Responde(kCodigo2).Responde("1").Responde("");
    EXPECT_EQ(Paga(553), 0);
    EXPECT_TRUE(host->erros.empty());
    // The 1 before the count 2 says that medicines follow; a whole cancellation sends 0 there and
    // stops.
    EXPECT_EQ(Operacao(0), (std::vector<std::string>{"3", "AUT1", "27122026", "", "000123", "1",
                                                     "2", kCodigo1, "2", kCodigo2, "1"}));
    EXPECT_EQ(Resultados(1010), std::vector<std::string>{"2"});
    EXPECT_EQ(Resultados(1012), (std::vector<std::string>{kCodigo1, kCodigo2}));
    EXPECT_EQ(Resultados(1031), (std::vector<std::string>{"02", "01"}));
    EXPECT_EQ(Resultados(1032), (std::vector<std::string>{"OK", "PA"}));
    EXPECT_EQ(Resultados(4030), (std::vector<std::string>{"100", "300"}));
    // A value missing from a product gives no result at all, not an empty one: vt and vr appear
    // once each, while vl appears twice.
    EXPECT_EQ(Resultados(4004), std::vector<std::string>{"200"});
    EXPECT_EQ(Resultados(4028), std::vector<std::string>{"5"});
    EXPECT_EQ(Resultados(121).size(), 1u);
    EXPECT_EQ(Resultados(122).size(), 1u);
    EXPECT_EQ(Mostrados(CMD_MENSAGEM_ESPERA), std::vector<std::string>{"OBRIGADO"});
    // The approved cancellation waits for its confirmation, but its request has been answered and
    // is no longer stored.
    EXPECT_EQ(Pendentes(), 1);
    EXPECT_LE(ObtemTamanhoRequisicaoPendente(0), 0);
}

TEST_F(FarmaciaPopularTest, AWholeCancellationSendsNoMedicines) {
    Abertura();
    // A refusal shows its text to the operator and leaves nothing pending.
    Responde(51, Registro('D', B("NAO AUTORIZADO")));
    Inicia();
    host->Responde("").Responde("AUT1").Responde("27122026").Responde("000123");
    EXPECT_EQ(Paga(554), 51);
    EXPECT_TRUE(host->erros.empty());
    EXPECT_EQ(Operacao(0), (std::vector<std::string>{"3", "AUT1", "27122026", "", "000123", "0"}));
    EXPECT_EQ(Mostrados(CMD_MENSAGEM_ESPERA), std::vector<std::string>{"NAO AUTORIZADO"});
    EXPECT_EQ(Pendentes(), 0);
    EXPECT_LE(ObtemTamanhoRequisicaoPendente(0), 0);
}

// Every way a sale's reply can end (one process per case).
enum class FimVenda {
    Aprovada,
    RecusaResumo,
    RecusaVia,
    PendenteNaoGravado,
    SemResposta,
    SemConfirmacao
};
// Repeats the sale of AUT9 with a different end each time. The request is the same in all cases;
// only the return code, the queued decision and the results differ.
class FarmaciaPopularVendaTest : public FarmaciaPopularTest,
                                 public ::testing::WithParamInterface<FimVenda> {};

TEST_P(FarmaciaPopularVendaTest, EndsAsItShould) {
    const FimVenda caso = GetParam();
    Abertura();
    switch (caso) {
    case FimVenda::PendenteNaoGravado:
        // The disk fails together with this reply, so the request goes out normally but the
        // approved sale cannot be recorded.
        RespondeFalhandoDisco(0, Aprovacao());
        break;
    case FimVenda::SemResposta:
        SemResposta();
        break;
    case FimVenda::SemConfirmacao:
        // The code is 0 and there are products, but the records of RegistrosAprovacao are missing,
        // so this does not count as an approval.
        Responde(0, Registro('I', B("VIA CLIENTE")) + RegistroX(26, B("01" + kCodigo1 + "02OK")));
        break;
    default:
        Responde(0, Aprovacao());
        break;
    }
    Inicia();
    host->Responde("AUT9");
    if (caso == FimVenda::RecusaResumo || caso == FimVenda::RecusaVia) {
        // 1010 comes with the summary and 122 is one of the two copies, so the refusal is tried at
        // two different points of the delivery.
        const int32_t recusado = caso == FimVenda::RecusaResumo ? 1010 : 122;
        host->aoReceber = [this, recusado](int32_t tipo) {
            if (tipo == recusado) host->RespondeResultado(-1);
        };
    }
    // The lambda limits the life of falhas to the call, so that the checks below run after it is
    // gone.
    const int32_t r = [&] {
        const FalhasDiscoServicos falhas;
        return Paga(552);
    }();
    EXPECT_EQ(Operacao(0), (std::vector<std::string>{"2", "AUT9", "123"}));
    RegistroConfirmacao c{};
    switch (caso) {
    case FimVenda::Aprovada:
        EXPECT_EQ(r, 0);
        EXPECT_EQ(Pendentes(), 1);
        EXPECT_EQ(Resultados(121).size(), 1u);
        break;
    case FimVenda::RecusaResumo:
    case FimVenda::RecusaVia:
        // A refused result ends the call (the engine's abort).
        EXPECT_EQ(r, -2);
        // The undo is queued as a decision here, whereas the refused sale in the EPharma tests
        // sends it at once. The assertion stops the test before a missing entry is read.
        ASSERT_EQ(QuantidadeConfirmacoes(), 1);
        ObtemConfirmacao(&c, 0);
        EXPECT_EQ(c.status, kDecisaoDesfaz);
        break;
    case FimVenda::PendenteNaoGravado:
        // With no pending record the sale could not be confirmed or undone later, so the host gets
        // neither summary nor copy.
        EXPECT_EQ(r, -30);
        EXPECT_EQ(QuantidadeConfirmacoes(), 0);
        EXPECT_TRUE(Resultados(1010).empty());
        EXPECT_TRUE(Resultados(121).empty());
        break;
    case FimVenda::SemResposta:
        EXPECT_EQ(r, -5);
        EXPECT_EQ(QuantidadeConfirmacoes(), 0);
        break;
    case FimVenda::SemConfirmacao:
        // Ends with the same code as no reply at all, and the products that did arrive are not
        // handed over.
        EXPECT_EQ(r, -5);
        EXPECT_EQ(QuantidadeConfirmacoes(), 0);
        EXPECT_TRUE(Resultados(1010).empty());
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Casos, FarmaciaPopularVendaTest,
                         ::testing::Values(FimVenda::Aprovada, FimVenda::RecusaResumo,
                                           FimVenda::RecusaVia, FimVenda::PendenteNaoGravado,
                                           FimVenda::SemResposta, FimVenda::SemConfirmacao));

} // namespace
