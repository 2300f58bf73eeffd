// Field validators on a configured library with a fixed local date (1 March 2024, the day
// after a leap day): dates and their limits, documents, telephones, values and the flags
// the checks switch.
#include "CliNavro.h"
#include "PlatRelogio.h"
#include "session/ArmazemCampos.h"
#include "engine/ConfiguracaoNavro.h"
#include "session/DialogoHost.h"
#include "messages/DiretivasColeta.h"
#include "engine/InterpretaFluxo.h"
#include "engine/Validadores.h"
#include "support/HostRoteirizado.h"
#include "support/PastaTemporaria.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// The millisecond count stands still and Dorme returns at once, so no time passes on this clock
// during a test.
uint64_t Milissegundos() {
    return 1000;
}
void Dorme(uint32_t) {}
void Agora(plat::DataHora& dh) {
    dh = {2024, 3, 1, 10, 0, 0, 0, 5};
}
// Has static storage because the library is given its address, which must stay valid until
// TearDown removes it.
const plat::RelogioTeste kRelogio{Milissegundos, Dorme, Agora};

// Fills the callback parameter of the configuration call with an empty answer. The prompts the
// tests examine are recorded by the HostRoteirizado that SetUp creates afterwards.
int32_t CLINAVRO_CALL ColetaNula(int32_t, int32_t, int16_t, int16_t, char*, char* buffer) {
    if (buffer) buffer[0] = '\0';
    return 0;
}
int32_t CLINAVRO_CALL ResultadoNulo(int32_t, char*) {
    return 0;
}

// Builds a bare collection step for a slot. The minimum length matters to several checks: with 0
// an empty date is accepted, with 1 or more it is refused.
PassoFluxo Passo(int32_t campo, uint16_t minimo = 1) {
    return {PASSO_COLETA, 0, campo, -1, minimo, 20, -1, nullptr, nullptr, nullptr, nullptr};
}

// Checks are called directly, without running a whole payment flow. Executa puts the text in a
// slot and runs one check on it; the outcome is then read from the return code, the slot, the
// flags and the message shown. Flags, limits and slots belong to the library and not to the
// fixture, so SetUp resets the transaction state before the test body.
class ValidadoresTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A saved-state folder of its own: a folder is held by one process at a time.
        EscreveArquivoTodo(pasta.arquivo("CliNavro.ini"),
                           "[SalvaEstado]\r\nDiretorioBase=" + pasta.caminho() + "\r\n" + ini);
        // Kept in a named string so that the pointer in textos stays valid during the call.
        const std::string arquivo = pasta.arquivo("CliNavro.ini");
        const char* textos[] = {arquivo.c_str(), pasta.caminho().c_str()};
        InicializaCliNavroInterno(2, textos);
        // A failure here is fatal to SetUp, and GoogleTest then skips the test body but still runs
        // TearDown.
        ASSERT_EQ(ConfiguraIntNavroInterno("127.0.0.1", "00000001", "00000001", 0, ColetaNula,
                                           ResultadoNulo),
                  0);
        // The date is fixed only after the configuration has run; from here on the checks take 1
        // March 2024 as today.
        plat::RelogioDefineTeste(&kRelogio);
        host = std::make_unique<HostRoteirizado>();
        ReiniciaEstadoTransacao();
    }
    // The transaction is closed while the test clock is still in place, and nullptr then takes
    // that clock away so that it does not reach the next test.
    void TearDown() override {
        host.reset();
        EncerraTransacao();
        plat::RelogioDefineTeste(nullptr);
    }
    // Runs the check on the text stored in the slot; the text shown when it refused.
    int32_t Executa(int32_t (*funcao)(PassoFluxo*), int32_t campo, const char* texto,
                    uint16_t minimo = 1) {
        // A null text frees the slot, while "" stores an empty text. The checks can treat the two
        // differently, so the tables use both.
        if (texto) ArmazenaCampo(campo, texto);
        else LiberaCampo(campo);
        PassoFluxo passo = Passo(campo, minimo);
        // Forgets the calls recorded so far, so Mostrado reports on this check alone. The results
        // handed to the host are not cleared here; tests that count them in a loop clear them on
        // their own.
        host->coletas.clear();
        return funcao(&passo);
    }
    // Gives the last waiting message, or an empty string when there was none. An empty message in
    // the tables therefore means that nothing was shown.
    std::string Mostrado() const {
        const auto m = host->ChamadasDe(CMD_MENSAGEM_ESPERA);
        return m.empty() ? std::string() : m.back().dados;
    }
    // SetUp appends this to the ini file, so a derived fixture has to change it in its
    // constructor, before SetUp runs.
    std::string ini = "[Navro]\r\nMantemConexaoAtiva=0\r\n";
    PastaTemporaria pasta;
    std::unique_ptr<HostRoteirizado> host;
};

// Runs with the two date prompts switched off. The text replaces the base one completely, so the
// MantemConexaoAtiva line is not written for these tests.
class ValidadoresSemColetaTest : public ValidadoresTest {
  protected:
    ValidadoresSemColetaTest() {
        ini = "[Geral]\r\nColetaDataPreDatado=0\r\nColetaDataPrimeiraParcela=0\r\n";
    }
};

// ---- Dates ----

TEST_F(ValidadoresTest, DateChecksAgainstTodayAndTheCalendar) {
    using F = int32_t (*)(PassoFluxo*);
    const F passada = ValidaDataPassada, ateHoje = ValidaDataAteHojeCampo,
            futura = ValidaDataFutura, vencimento = ValidaDataVencimentoPagamento,
            transacao = ValidaDataTransacao;
    // The five checks differ in their window. The past date runs from 1900 to yesterday, the next
    // one also takes today, and the future date starts at today. The due date is accepted here
    // whenever the calendar has it, even in the past, and the transaction date takes today and the
    // two days before.
    struct {
        F funcao;
        const char* data;
        uint16_t minimo;
        bool aceita;
    } casos[] = {
        {passada, "01011900", 1, true},   // the first date accepted
        {passada, "31121899", 1, false},
        {passada, "29022024", 1, true},   // yesterday, a leap day
        {passada, "01032024", 1, false},  // today
        {passada, "29021900", 1, false},  // 1900 was no leap year
        {passada, "29022023", 1, false},
        {passada, "31042020", 1, false},
        {passada, "", 0, true},
        {passada, "", 8, false},
        {passada, "0103202", 1, false},
        {passada, "010320240", 1, false},
        {passada, "01a32020", 1, false},
        {ateHoje, "01032024", 1, true},
        {ateHoje, "02032024", 1, false},
        {ateHoje, "31121899", 1, false},
        {futura, "01032024", 1, true},
        {futura, "29022024", 1, false},
        {futura, "31122099", 1, true},
        {futura, "29022028", 1, true},
        {futura, "30022028", 1, false},
        {vencimento, "29022000", 1, true}, // divisible by 400
        {vencimento, "29022100", 1, false},
        {vencimento, "01131999", 1, false},
        {vencimento, "00011999", 1, false},
        {vencimento, "", 0, true},
        {vencimento, "", 1, false},
        {transacao, "01032024", 1, true},
        {transacao, "28022024", 1, true}, // two days back across the leap day
        {transacao, "27022024", 1, false},
        {transacao, "02032024", 1, false},
    };
    for (const auto& c : casos) {
        // The transaction date is tested in slot 26 and the other dates in slot 40.
        const int32_t campo = c.funcao == transacao ? 26 : 40;
        const int32_t r = Executa(c.funcao, campo, c.data, c.minimo);
        EXPECT_EQ(r, c.aceita ? RET_PROXIMO : RET_REPETE) << c.data;
        EXPECT_EQ(Mostrado(), c.aceita ? "" : "Data Invalida") << c.data;
    }
}

TEST_F(ValidadoresTest, DateUpToTodayAndPrescriptionDate) {
    // This form of the check asks the host for a reply after its message, so one answer is queued
    // for each of the three refusals below.
    for (int i = 0; i < 3; ++i) host->RespondeComando(CMD_MENSAGEM_ESPERA, "");
    // Takes the text itself instead of a step, and returns 0 for accepted and 1 for refused rather
    // than the RET_ codes.
    EXPECT_EQ(ValidaDataAteHoje("01032024"), 0);
    EXPECT_EQ(ValidaDataAteHoje("02032024"), 1);
    EXPECT_EQ(ValidaDataAteHoje("0103"), 1); // too short: never read past it
    EXPECT_EQ(ValidaDataAteHoje(nullptr), 1);
    const auto mensagens = host->ChamadasDe(CMD_MENSAGEM_ESPERA);
    // Four calls but three messages, because the accepted date shows nothing.
    ASSERT_EQ(mensagens.size(), 3u);
    EXPECT_EQ(mensagens[0].dados, "Data Invalida");
    EXPECT_TRUE(mensagens[0].temBuffer); // answered with up to one character
    EXPECT_EQ(mensagens[0].maximo, 1);

    // The prescription date is optional: a free slot and an empty one both pass, even though the
    // step asks for a minimum of 1.
    EXPECT_EQ(Executa(ValidaDataReceita, 121, nullptr), RET_PROXIMO);
    EXPECT_EQ(Executa(ValidaDataReceita, 121, ""), RET_PROXIMO);
    EXPECT_EQ(Executa(ValidaDataReceita, 121, "15012024"), RET_PROXIMO);
    // The refusal of the future date below waits for a reply as well. The final check on erros
    // would show a prompt the script had not foreseen.
    host->RespondeComando(CMD_MENSAGEM_ESPERA, "");
    EXPECT_EQ(Executa(ValidaDataReceita, 121, "15012025"), RET_REPETE);
    EXPECT_TRUE(host->erros.empty());
}

TEST_F(ValidadoresTest, FirstInstalmentWithinTheConsultationLimit) {
    // The second limit is the last day for the first instalment, written year first. The refusal
    // message turns 20240415 into 15/04/2024.
    DefineLimitesConsulta({"", "20240415", 0, '0', '0'});
    // A reference to the library's own flag, so the loop sees what each check writes.
    int32_t& entrada = DiretivasColeta().HabilitaValorEntrada;
    struct {
        const char* data;
        int32_t resultado;
        const char* mensagem;
        const char* guardada;
        int32_t entrada;
    } casos[] = {
        {"01032024", RET_PROXIMO, "", "010324", 1}, // today: the down payment is asked
        {"15042024", RET_PROXIMO, "", "150424", 0},
        {"16042024", RET_REPETE, "Excede Prazo 15/04/2024", nullptr, 0},
        {"29022024", RET_REPETE, "Data Invalida", nullptr, 0},
        {"31032024", RET_PROXIMO, "", "310324", 0},
        {"32032024", RET_REPETE, "Data Invalida", nullptr, 0}, // not a date of the calendar
        {"0103", RET_REPETE, "Data Invalida", nullptr, 0},
    };
    for (const auto& c : casos) {
        // 7 is neither of the values the check writes, so it shows whether the flag was touched at
        // all.
        entrada = 7;
        EXPECT_EQ(Executa(ValidaDataPrimeiraParcela, 22, c.data), c.resultado) << c.data;
        EXPECT_EQ(Mostrado(), c.mensagem) << c.data;
        if (c.guardada) {
            // The accepted date is kept in the same slot with a two-digit year: 15042024 becomes
            // 150424.
            EXPECT_STREQ(ObtemCampo(22), c.guardada);
            EXPECT_EQ(entrada, c.entrada) << c.data;
        } else {
            EXPECT_EQ(entrada, 7) << c.data; // a refusal switches nothing
        }
    }
    // The plain form hands no date to the host, so the single result counted further down comes
    // from the optional form.
    EXPECT_TRUE(host->resultados.empty());

    // The optional form takes the consultation's default and hands the date to the host.
    ArmazenaCampo(322, "10042024");
    // The empty answer takes 10042024 from slot 322. The slot gets the short form 100424, but the
    // host receives all eight digits.
    EXPECT_EQ(Executa(ValidaDataPrimeiraParcelaOpcional, 22, ""), RET_PROXIMO);
    EXPECT_STREQ(ObtemCampo(22), "100424");
    ASSERT_EQ(host->resultados.size(), 1u);
    EXPECT_EQ(host->resultados[0].tipoCampo, 140);
    EXPECT_EQ(host->resultados[0].texto, "10042024");
    // A typed date takes precedence over the default and is still held to the limit.
    EXPECT_EQ(Executa(ValidaDataPrimeiraParcelaOpcional, 22, "20042024"), RET_REPETE);
    EXPECT_EQ(Mostrado(), "Excede Prazo 15/04/2024");
    LiberaCampo(322);
    // With neither a typed date nor a default there is nothing to check, and the date is refused
    // as invalid.
    EXPECT_EQ(Executa(ValidaDataPrimeiraParcelaOpcional, 22, nullptr), RET_REPETE);
    EXPECT_EQ(Mostrado(), "Data Invalida");

    // Without a limit from the consultation every date is beyond it.
    DefineLimitesConsulta({"", "", 0, '0', '0'});
    // Even today, accepted in the table above, is refused, and the message carries no date because
    // there is none to show.
    EXPECT_EQ(Executa(ValidaDataPrimeiraParcela, 22, "01032024"), RET_REPETE);
    EXPECT_EQ(Mostrado(), "Excede Prazo");
}

TEST_F(ValidadoresTest, PreDatedDateTypedOrTaken) {
    // The first limit is the last pre-dated day, 1 May 2024, and that day itself is accepted. The
    // window opens tomorrow, unlike the first instalment, which may fall today.
    DefineLimitesConsulta({"20240501", "", 0, '0', '0'});
    struct {
        const char* digitada;
        const char* sugerida; // slot 288
        int32_t resultado;
        const char* mensagem;
        const char* guardada;
    } casos[] = {
        {"02032024", nullptr, RET_PROXIMO, "", "20240302"},
        {"01052024", nullptr, RET_PROXIMO, "", "20240501"},
        {"01032024", nullptr, RET_REPETE, "Data Invalida", nullptr}, // today
        {"02052024", nullptr, RET_REPETE, "Excede Prazo", nullptr},
        {"30022024", nullptr, RET_REPETE, "Data Invalida", nullptr},
        {"020324", nullptr, RET_REPETE, "Data Invalida", nullptr},
        {"", "15032024", RET_PROXIMO, "", "20240315"},
        {nullptr, "15032024", RET_PROXIMO, "", "20240315"},
        {"", "1503", RET_REPETE, "Data Invalida", nullptr}, // and no server date
        {"", "3103202x", RET_REPETE, "Data Invalida", nullptr},
    };
    for (const auto& c : casos) {
        // Executa leaves the results alone, so without this the count of one below would include
        // the earlier rows.
        host->resultados.clear();
        // Freed when the row has no suggestion; a date left by an earlier row would otherwise act
        // as the default.
        if (c.sugerida) ArmazenaCampo(288, c.sugerida);
        else LiberaCampo(288);
        const int32_t r = Executa(ValidaDataPreDatado, 20, c.digitada);
        EXPECT_EQ(r, c.resultado) << (c.digitada ? c.digitada : "null");
        EXPECT_EQ(Mostrado(), c.mensagem) << (c.digitada ? c.digitada : "null");
        // A refused date must not reach the host. The slot is not examined for these rows.
        if (!c.guardada) {
            EXPECT_TRUE(host->resultados.empty());
            continue;
        }
        EXPECT_STREQ(ObtemCampo(20), c.guardada);
        ASSERT_EQ(host->resultados.size(), 1u);
        EXPECT_EQ(host->resultados[0].tipoCampo, 506);
        // Turns the stored year-first date back into the day-first form given to the host:
        // 20240302 takes positions 6-7, 4-5 and 0-3 and becomes 02032024.
        char ddmmaaaa[9] = {c.guardada[6], c.guardada[7], c.guardada[4], c.guardada[5],
                            c.guardada[0], c.guardada[1], c.guardada[2], c.guardada[3], '\0'};
        EXPECT_EQ(host->resultados[0].texto, ddmmaaaa);
    }
    // With the setting on (the default) the pre-dated date is asked.
    ArmazenaCampo(288, "15032024");
    // The loop left its own text in this slot. Once it is freed, the null below proves that
    // DefineDataPreDatado stored nothing and left the date to the prompt.
    LiberaCampo(20);
    PassoFluxo passo = Passo(288);
    EXPECT_EQ(DefineDataPreDatado(&passo), RET_PROXIMO);
    EXPECT_EQ(ObtemCampo(20), nullptr);
}

TEST_F(ValidadoresTest, InstalmentDateOptions) {
    // Both variables point at live flags. The step reads the first, which tells whether a first
    // instalment date is wanted, and sets the second, which switches the question about the
    // interval between instalments.
    int32_t& data = DiretivasColeta().HabilitaDataPrimeiraParcela;
    int32_t* intervalo = HabilitacaoValidacao(HabilitacaoValidador::IntervaloParcelas);
    PassoFluxo passo = Passo(22);

    // At sight there is no first date to ask for, so the step turns the date flag from 1 back to 0
    // and leaves the interval question on.
    ArmazenaCampo(29, "0"); // first instalment at sight
    data = 1;
    EXPECT_EQ(DefineDataParcela(&passo), RET_PROXIMO);
    EXPECT_EQ(*intervalo, 1);
    EXPECT_EQ(data, 0);

    // A later first instalment without a date request also keeps the interval question on and
    // changes nothing else that is checked here.
    ArmazenaCampo(29, "1");
    data = 0;
    EXPECT_EQ(DefineDataParcela(&passo), RET_PROXIMO);
    EXPECT_EQ(*intervalo, 1);

    // Asking for the date replaces the interval question, so that flag drops to 0. Message 330,
    // the prompt, takes the text of message 77.
    data = 1; // the server asks for the date, without a default
    EXPECT_EQ(DefineDataParcela(&passo), RET_PROXIMO);
    EXPECT_EQ(*intervalo, 0);
    EXPECT_STREQ(TextoMensagem(330), TextoMensagem(77));

    ArmazenaCampo(322, "05042024"); // with one: Enter takes it, and the date is asked
    EXPECT_EQ(DefineDataParcela(&passo), RET_PROXIMO);
    EXPECT_STREQ(TextoMensagem(330),
                 "Forneca a data da Primeira Parcela. Enter assume 05042024 DDMMAAAA");
    // The default is only offered in the prompt at this point. Neither the slot nor the host gets
    // it before the answer.
    EXPECT_EQ(ObtemCampo(22), nullptr);
    EXPECT_TRUE(host->resultados.empty());
}

TEST_F(ValidadoresSemColetaTest, SettingsOffTakeTheServerDatesWithoutAsking) {
    ArmazenaCampo(288, "15032024");
    PassoFluxo passo = Passo(288);
    // RET_SALTA passes over the prompt, because the server's date has already been stored, year
    // first, and handed to the host day first.
    EXPECT_EQ(DefineDataPreDatado(&passo), RET_SALTA);
    EXPECT_STREQ(ObtemCampo(20), "20240315");
    ASSERT_EQ(host->resultados.size(), 1u);
    EXPECT_EQ(host->resultados[0].tipoCampo, 506);
    EXPECT_EQ(host->resultados[0].texto, "15032024");

    ArmazenaCampo(288, "1503202"); // not 8 characters: nothing is taken
    // Removes the date stored by the block above; otherwise the null check below could not tell
    // whether the seven-character text was ignored.
    LiberaCampo(20);
    EXPECT_EQ(DefineDataPreDatado(&passo), RET_PROXIMO);
    EXPECT_EQ(ObtemCampo(20), nullptr);

    // The date step acts on slot 322 when this directive asks for a first instalment date, so the
    // flag is raised before the call.
    DiretivasColeta().HabilitaDataPrimeiraParcela = 1;
    ArmazenaCampo(322, "05042024");
    host->resultados.clear();
    EXPECT_EQ(DefineDataParcela(&passo), RET_SALTA);
    // Here the slot keeps the eight digits as they came, unlike a typed date, which
    // ValidaDataPrimeiraParcela stores with six.
    EXPECT_STREQ(ObtemCampo(22), "05042024");
    ASSERT_EQ(host->resultados.size(), 1u);
    EXPECT_EQ(host->resultados[0].tipoCampo, 140);
    EXPECT_EQ(host->resultados[0].texto, "05042024");
}

// ---- Hours, documents, telephones ----

TEST_F(ValidadoresTest, FieldChecksTable) {
    using F = int32_t (*)(PassoFluxo*);
    // Each row runs one check on one slot. Worth noting are the hour 24, accepted as 240000, the
    // hyphen of the postal code, allowed before the last three digits but not elsewhere, and the
    // telephone, which may be left out but takes no hyphen.
    struct {
        F funcao;
        int32_t campo;
        const char* texto;
        bool aceita;
        const char* mensagem;
    } casos[] = {
        {ValidaHora, 40, "", true, ""},
        {ValidaHora, 40, "235959", true, ""},
        {ValidaHora, 40, "240000", true, ""},
        {ValidaHora, 40, "250000", false, "Hora Invalida"},
        {ValidaHora, 40, "236000", false, "Hora Invalida"},
        {ValidaHora, 40, "230060", false, "Hora Invalida"},
        {ValidaHora, 40, "2359", false, "Hora Invalida"},
        {ValidaHora, 40, "23a959", false, "Hora Invalida"},
        {ValidaTipoConta, 52, "0", true, ""},
        {ValidaTipoConta, 52, "2", true, ""},
        {ValidaTipoConta, 52, "x", true, ""}, // a non-digit reads as 0
        {ValidaTipoConta, 52, "3", false, "Tipo de Conta Invalido"},
        {ValidaTipoConta, 52, "01", false, "Tipo de Conta Invalido"},
        {ValidaTipoConta, 52, "", false, "Tipo de Conta Invalido"},
        {ValidaTipoConta, 52, nullptr, false, "Tipo de Conta Invalido"},
        {ValidaPreDatadoGarantia, 19, "1", true, ""},
        {ValidaPreDatadoGarantia, 19, "2", true, ""},
        {ValidaPreDatadoGarantia, 19, "0", false, "Garantia Invalida"},
        {ValidaPreDatadoGarantia, 19, "12", false, "Garantia Invalida"},
        {ValidaCep, 40, "01310100", true, ""},
        {ValidaCep, 40, "01310-100", true, ""},
        {ValidaCep, 40, "0131-0100", false, "CEP Invalido"},
        {ValidaCep, 40, "0131010", false, "CEP Invalido"},
        {ValidaCep, 40, "0131010a", false, "CEP Invalido"},
        {ValidaCep, 40, "", false, "CEP Invalido"},
        {ValidaTelefone, 40, "", true, ""},
        {ValidaTelefone, 40, nullptr, true, ""},
        {ValidaTelefone, 40, "33334444", true, ""},
        {ValidaTelefone, 40, "3333-4444", false, "Telefone Invalido"},
        {ValidaDdd, 40, "11", true, ""},
        {ValidaDdd, 40, "1a", false, "DDD Invalido"},
    };
    // The message is compared for accepted rows too, where it must be empty, so a check that
    // passes but still shows something fails.
    for (const auto& c : casos) {
        EXPECT_EQ(Executa(c.funcao, c.campo, c.texto), c.aceita ? RET_PROXIMO : RET_REPETE)
            << c.campo << " " << (c.texto ? c.texto : "null");
        EXPECT_EQ(Mostrado(), c.mensagem) << (c.texto ? c.texto : "null");
    }
    // The postal code is kept without its hyphen.
    Executa(ValidaCep, 40, "01310-100");
    EXPECT_STREQ(ObtemCampo(40), "01310100");
}

TEST_F(ValidadoresTest, AreaCodeSwitchesTheTelephoneSteps) {
    // The area code decides whether the telephone is asked. What counts is its number and not its
    // length: 01 switches the steps on, 00 and an empty text switch them off.
    int32_t& telefones = DiretivasColeta().HabilitaColetaTelefone;
    struct {
        const char* ddd;
        int32_t telefones;
    } casos[] = {{"11", 1}, {"0", 0}, {"", 0}, {"01", 1}, {"00", 0}};
    for (const auto& c : casos) {
        // Starts from the opposite of the expected value, so a check that never wrote the flag
        // would fail.
        telefones = 1 - c.telefones;
        EXPECT_EQ(Executa(ValidaDdd, 40, c.ddd), RET_PROXIMO) << c.ddd;
        EXPECT_EQ(telefones, c.telefones) << c.ddd;
    }
    // A refused code must leave the flag as it was, because the question will be asked again.
    telefones = 1;
    EXPECT_EQ(Executa(ValidaDdd, 40, "1-"), RET_REPETE);
    EXPECT_EQ(telefones, 1);
}

TEST_F(ValidadoresTest, DocumentKindSetsThePromptAndTheNumberStep) {
    // This flag switches the step that reads the document number, and message 1462 is the prompt
    // of that step. Kind 0 copies message 115 into it and kind 1 copies message 252.
    int32_t* documento = HabilitacaoValidacao(HabilitacaoValidador::NumeroDocumento);
    EXPECT_EQ(Executa(ValidaTipoDocumento, 122, "0"), RET_PROXIMO);
    EXPECT_STREQ(TextoMensagem(1462), TextoMensagem(115));
    EXPECT_EQ(*documento, 1);
    EXPECT_EQ(Executa(ValidaTipoDocumento, 122, "1"), RET_PROXIMO);
    EXPECT_STREQ(TextoMensagem(1462), TextoMensagem(252));
    // Kind 2 is refused by this check but accepted by ValidaTipoDocumentoND, where it means that
    // no number is asked: the flag goes to 0.
    EXPECT_EQ(Executa(ValidaTipoDocumento, 122, "2"), RET_REPETE);
    EXPECT_EQ(Mostrado(), "Tipo Documento Invalido");
    EXPECT_EQ(*documento, 1);
    EXPECT_EQ(Executa(ValidaTipoDocumentoND, 122, "2"), RET_PROXIMO);
    EXPECT_EQ(*documento, 0);
    EXPECT_STREQ(TextoMensagem(1462), TextoMensagem(252)); // unchanged
    // Covers a digit out of range, a text of two characters that starts with a valid digit, and an
    // empty text.
    for (const char* t : {"3", "10", ""}) {
        EXPECT_EQ(Executa(ValidaTipoDocumentoND, 122, t), RET_REPETE) << t;
        EXPECT_EQ(Mostrado(), "Tipo Documento Invalido");
    }
}

TEST_F(ValidadoresTest, IdentityNumberAndInstalmentInterval) {
    // The length required comes from the step: with a minimum of 5, 12345 passes and 1234 does
    // not. With a minimum of 0 even a free slot passes.
    EXPECT_EQ(Executa(ValidaCedulaIdentidade, 45, "12345", 5), RET_PROXIMO);
    EXPECT_EQ(Executa(ValidaCedulaIdentidade, 45, "1234", 5), RET_REPETE);
    EXPECT_EQ(Mostrado(), "Cedula de identidad obligatoria");
    EXPECT_EQ(Executa(ValidaCedulaIdentidade, 45, nullptr, 0), RET_PROXIMO);

    // An interval of exactly 30 days sets this flag and other accepted intervals clear it. The
    // rows set it to -1 beforehand, so a -1 afterwards shows that a refusal wrote nothing.
    int32_t* mesFechado = HabilitacaoValidacao(HabilitacaoValidador::MesFechado);
    // The maximum is inclusive: 45 days pass and 46 are refused. The lower end is 1, since 0 is
    // refused.
    DefineIntervaloMaximoParcelas(45);
    struct {
        const char* dias;
        int32_t resultado;
        int32_t mesFechado;
    } casos[] = {{"30", RET_PROXIMO, 1}, {"1", RET_PROXIMO, 0}, {"45", RET_PROXIMO, 0},
                 {"46", RET_REPETE, -1}, {"0", RET_REPETE, -1},  {"", RET_REPETE, -1},
                 {"3a", RET_REPETE, -1}};
    for (const auto& c : casos) {
        *mesFechado = -1;
        EXPECT_EQ(Executa(ValidaIntervaloParcelas, 23, c.dias), c.resultado) << c.dias;
        EXPECT_EQ(*mesFechado, c.mesFechado) << c.dias;
        if (c.resultado == RET_REPETE) {
            EXPECT_EQ(Mostrado(), "Intervalo entre as parcelas invalido");
        }
    }
}

// ---- Values ----

TEST_F(ValidadoresTest, ValueChecks) {
    // A missing mandatory value returns -41, whereas ValidaValorOriginal answers the same lack
    // with RET_REPETE, which asks again.
    EXPECT_EQ(Executa(ValidaValorObrigatorio, 0, "1000"), RET_PROXIMO);
    EXPECT_EQ(Executa(ValidaValorObrigatorio, 0, ""), -41);
    EXPECT_EQ(Mostrado(), "Valor invalido");
    EXPECT_EQ(Executa(ValidaValorObrigatorio, 0, nullptr), -41);

    EXPECT_EQ(Executa(ValidaValorOriginal, 33, "500"), RET_PROXIMO);
    EXPECT_EQ(Executa(ValidaValorOriginal, 33, ""), RET_REPETE);
    EXPECT_EQ(Mostrado(), "Valor invalido");

    // The discount may equal the original value but not exceed it, and leaving it out is accepted.
    // Without an original value even a discount of 1 is too much. The twenty-digit original does
    // not fit in 64 bits, yet it must still count as larger than 1.
    struct {
        const char* original;
        const char* desconto;
        int32_t resultado;
    } descontos[] = {{"500", "500", RET_PROXIMO}, {"500", "501", RET_REPETE},
                     {"500", nullptr, RET_PROXIMO}, {"500", "", RET_PROXIMO},
                     {nullptr, "1", RET_REPETE}, {"99999999999999999999", "1", RET_PROXIMO}};
    for (const auto& d : descontos) {
        // The original value is set for every row, since the check on slot 35 compares with
        // whatever slot 33 holds.
        if (d.original) ArmazenaCampo(33, d.original);
        else LiberaCampo(33);
        EXPECT_EQ(Executa(ValidaValorDesconto, 35, d.desconto), d.resultado)
            << (d.desconto ? d.desconto : "null");
        if (d.resultado == RET_REPETE) {
            EXPECT_EQ(Mostrado(), "Valor desconto inv.");
        }
    }
}

TEST_F(ValidadoresTest, ServiceFeeUpToThePercentage) {
    // The third limit is the highest fee as a percentage of the sale: 10 % of 10000 allows 1000,
    // and 1001 is refused.
    DefineLimitesConsulta({"", "", 10, '0', '0'});
    // The adjacent literals in the third row join into 10009. An empty or zero sale gives -41
    // whatever the fee. The last fee, multiplied by 100, would not fit in 64 bits, and it must be
    // refused rather than wrap round to a small number.
    struct {
        const char* valor;
        const char* taxa;
        int32_t resultado;
        const char* mensagem;
    } casos[] = {
        {"10000", "1000", RET_PROXIMO, ""},  // exactly 10 %
        {"10000", "1001", RET_REPETE, "Excede Taxa"},
        {"10000", "1000" "9", RET_REPETE, "Excede Taxa"},
        {"10000", "", RET_PROXIMO, ""},
        {"3", "0", RET_PROXIMO, ""},
        {"", "0", -41, "Valor invalido"},
        {"0", "10", -41, "Valor invalido"},
        {"10000", "922337203685477580", RET_REPETE, "Excede Taxa"}, // too large to scale
    };
    for (const auto& c : casos) {
        // Slot 0 holds the sale value that the fee is measured against, so it is stored before the
        // check runs.
        ArmazenaCampo(0, c.valor);
        EXPECT_EQ(Executa(ValidaTaxaServico, 18, c.taxa), c.resultado) << c.valor << "/" << c.taxa;
        EXPECT_EQ(Mostrado(), c.mensagem) << c.valor << "/" << c.taxa;
    }
}

TEST_F(ValidadoresTest, FirstInstalmentOptionsAndInstalmentBranch) {
    // This flag tells whether the customer is asked to choose between paying the first instalment
    // at sight or later. It is 1 when both options are open; with just one, slot 29 is filled in
    // without asking, 0 for at sight and 1 for later.
    int32_t* pergunta = HabilitacaoValidacao(HabilitacaoValidador::PrimeiraParcelaVista);
    PassoFluxo passo = Passo(29);
    struct {
        char vista, prazo;
        int32_t resultado;
        int32_t pergunta;
        const char* campo29;
    } casos[] = {{'1', '1', RET_PROXIMO, 1, nullptr},
                 {'1', '0', RET_PROXIMO, 0, "0"},
                 {'0', '1', RET_PROXIMO, 0, "1"},
                 {'0', '0', -3, 0, nullptr}};
    for (const auto& c : casos) {
        LiberaCampo(29);
        // DefineOpcaoPagamento is called without Executa, so the record is cleared by hand. The
        // message checked after the loop therefore belongs to the last row, where neither option
        // is open and the step returns -3.
        host->coletas.clear();
        DefineLimitesConsulta({"", "", 0, c.vista, c.prazo});
        EXPECT_EQ(DefineOpcaoPagamento(&passo), c.resultado);
        EXPECT_EQ(*pergunta, c.pergunta);
        if (c.campo29) {
            EXPECT_STREQ(ObtemCampo(29), c.campo29);
        } else {
            EXPECT_EQ(ObtemCampo(29), nullptr);
        }
    }
    EXPECT_EQ(Mostrado(), "Transacao nao habilitada");

    // Only the 0 of the three answers tried takes the branch; a free slot goes on like any other
    // choice.
    EXPECT_EQ(Executa(VerificaOpcaoParcelamento, 232, "0"), RET_DESVIA);
    EXPECT_EQ(Executa(VerificaOpcaoParcelamento, 232, "3"), RET_PROXIMO);
    EXPECT_EQ(Executa(VerificaOpcaoParcelamento, 232, nullptr), RET_PROXIMO);
}

TEST_F(ValidadoresTest, ResetClearsTheFlagsAndTheLimits) {
    // Every limit gets a value different from its reset state, so that the checks below can notice
    // one that was left over.
    DefineLimitesConsulta({"20240501", "20240415", 10, '1', '1'});
    *HabilitacaoValidacao(HabilitacaoValidador::NumeroDocumento) = 1;
    *HabilitacaoValidacao(HabilitacaoValidador::MesFechado) = 1;
    // SetUp relies on this same call to keep one test's flags and limits out of the next.
    ReiniciaEstadoTransacao();
    EXPECT_EQ(*HabilitacaoValidacao(HabilitacaoValidador::NumeroDocumento), 0);
    EXPECT_EQ(*HabilitacaoValidacao(HabilitacaoValidador::MesFechado), 0);
    EXPECT_STREQ(ObtemLimitesConsulta().ultimaDataPreDatado, "");
    EXPECT_EQ(ObtemLimitesConsulta().percentualTaxaServico, 0);
    // The options return to the character '0', meaning not offered, and not to a zero byte.
    EXPECT_EQ(ObtemLimitesConsulta().opcaoPrimeiraParcelaVista, '0');
}

} // namespace
