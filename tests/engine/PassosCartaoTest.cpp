// Step functions of the card flows on a configured library with a fixed date (27 December
// 2026): expiry, security code and typed-entry checks, the PIN-pad confirmations, the
// account the PIN is bound to, the configured networks, the service-49 plans, the host
// field list and the re-send bound.
#include "CliNavro.h"
#include "PlatRelogio.h"
#include "session/TabelaFuncoesPinPad.h"
#include "session/ArmazemCampos.h"
#include "engine/ConfiguracaoNavro.h"
#include "messages/DiretivasColeta.h"
#include "engine/InterpretaFluxo.h"
#include "session/ParametrosAdicionais.h"
#include "engine/PassoSenha.h"
#include "engine/PassosCartao.h"
#include "engine/PassosFinais.h"
#include "engine/PassosPagamento.h"
#include "session/RegistroProduto.h"
#include "foundation/Lista.h"
#include "messages/AuxiliarRespostas.h"
#include "messages/Pendente.h"
#include "support/HostRoteirizado.h"
#include "support/PastaTemporaria.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace aux;

// This counter stands still and Dorme returns at once, so the tests take no real time. Two
// readings are 0 ms apart, and a loop that waits for this clock to advance would not end.
uint64_t Milissegundos() {
    return 1000;
}
void Dorme(uint32_t) {}
// ExpiryChecks depends on this year: moving the date can turn its accepted and rejected years
// around.
void Agora(plat::DataHora& dh) {
    dh = {2026, 12, 27, 10, 0, 0, 0, 0};
}
const plat::RelogioTeste kRelogio{Milissegundos, Dorme, Agora};

// Only satisfies the configuration call in SetUp, which comes before the scripted host is built.
// It hands back an empty text and 0.
int32_t CLINAVRO_CALL ColetaNula(int32_t, int32_t, int16_t, int16_t, char*, char* buffer) {
    if (buffer) buffer[0] = '\0';
    return 0;
}
int32_t CLINAVRO_CALL ResultadoNulo(int32_t, char*) {
    return 0;
}

// The initialiser is positional, so a member added to or moved in PassoFluxo shifts these values.
// The tests vary just the field number and the step's value; the four trailing pointers stay null.
PassoFluxo Passo(int32_t campo, int32_t valor = -1) {
    return {PASSO_COLETA, 0, campo, -1, 0, 20, valor, nullptr, nullptr, nullptr, nullptr};
}

// PIN-pad hooks of the tests.
int32_t respostaPinPad = 0;
// The hooks are plain functions without a context argument, so they report to the tests through
// these file-level variables, which outlive each fixture.
std::string perguntaPinPad;
std::string contaSenha;
std::string mensagemSenha;
int32_t leiturasSenha = 0;
// Keeps a copy of the question for the text checks and answers with whatever the test put in
// respostaPinPad beforehand.
int32_t CLINAVRO_CALL PerguntaTeste(char* pergunta, FuncaoAbortaEspera) {
    perguntaPinPad = pergunta;
    return respostaPinPad;
}
// Counts the call and copies the account and message, so a test can tell "no PIN read" from "read
// with the wrong account". The block written is 16 characters plus the terminator, so the caller's
// buffer needs at least 17 bytes.
int32_t CLINAVRO_CALL LeSenhaTeste(char*, char* conta, char* bloco, FuncaoAbortaEspera,
                                   char* mensagem) {
    ++leiturasSenha;
    mensagemSenha = mensagem;
    contaSenha = conta;
    std::strcpy(bloco, "0123456789ABCDEF");
    return RET_PROXIMO;
}

class PassosCartaoTest : public ::testing::Test {
  protected:
    // The order matters: the ini file exists before the initialisation that receives its path, and
    // the PIN-pad table is saved before its two hooks are replaced.
    void SetUp() override {
        // A saved-state folder of its own: a folder is held by one process at a time.
        EscreveArquivoTodo(pasta.arquivo("CliNavro.ini"),
                           "[SalvaEstado]\r\nDiretorioBase=" + pasta.caminho() + "\r\n" + ini);
        const std::string arquivo = pasta.arquivo("CliNavro.ini");
        const char* textos[] = {arquivo.c_str(), pasta.caminho().c_str()};
        InicializaCliNavroInterno(2, textos);
        ASSERT_EQ(ConfiguraIntNavroInterno("127.0.0.1", "00000001", "00000001", 0, ColetaNula,
                                           ResultadoNulo),
                  0);
        plat::RelogioDefineTeste(&kRelogio);
        host = std::make_unique<HostRoteirizado>();
        ReiniciaEstadoTransacao();
        // A copy of the whole table, taken first so that TearDown can put back the real entries
        // for whatever test runs next in the process.
        padrao = FuncoesPinPad();
        FuncoesPinPad().PerguntaSimNao = PerguntaTeste;
        FuncoesPinPad().LeSenha = LeSenhaTeste;
        leiturasSenha = 0;
        contaSenha.clear();
    }
    // Undoes SetUp on the process-wide state. The host goes last, after EncerraTransacao, so it
    // still exists while the transaction is being closed.
    void TearDown() override {
        FuncoesPinPad() = padrao;
        EncerraTransacao();
        plat::RelogioDefineTeste(nullptr);
        host.reset();
    }
    // The texts of the wait messages in the order they were shown; back() is then the latest one,
    // and needs at least one message to exist.
    std::vector<std::string> Mostradas() const {
        std::vector<std::string> r;
        for (const auto& c : host->ChamadasDe(CMD_MENSAGEM_ESPERA))
            r.push_back(c.dados);
        return r;
    }

    // SetUp appends this after the saved-state section. The list mixes a two-digit code, a code
    // after a space and a non-number for the typed-entry test; Rede1 and HabilitaDigitado1 serve
    // the configured-network test.
    std::string ini =
        "[Geral]\r\nModalidadesPermiteDigitado=12; 3;x7\r\n"
        "[Credito]\r\nTexto1=Extra\r\nRede1=77\r\nHabilitaDigitado1=0\r\n";
    PastaTemporaria pasta;
    std::unique_ptr<HostRoteirizado> host;
    TabelaFuncoesPinPad padrao{};
};

// Values are month then year. With the clock in 2026, "0175" (49 years ahead) passes and "0176"
// does not. Network 125 accepts the year 99, yet month 13 is still refused there.
TEST_F(PassosCartaoTest, ExpiryChecks) {
    struct {
        const char* validade;
        int32_t rede;
        int32_t esperado;
    } casos[] = {
        {"1228", -1, RET_PROXIMO}, {"1399", -1, RET_REPETE}, {"0099", -1, RET_REPETE},
        {"0175", -1, RET_PROXIMO}, {"0176", -1, RET_REPETE}, {"0199", 125, RET_PROXIMO},
        {"1399", 125, RET_REPETE}, {"12a8", -1, RET_REPETE}, {"122", -1, RET_REPETE},
    };
    PassoFluxo p = Passo(15);
    for (const auto& c : casos) {
        ArmazenaCampo(15, c.validade);
        // Set in every round, because the network changes the result: "0199" passes on 125 while
        // "0099" and "1399" fail on the month alone.
        DefineCodigoRede(c.rede);
        EXPECT_EQ(ValidaValidade(&p), c.esperado) << c.validade << " " << c.rede;
    }
    EXPECT_EQ(Mostradas().back(), "Data de Vencimento Invalida");
}

// Three and five digits pass, two and six do not. A lone "0" or "1" also passes in mode 0, but "2"
// does not, and "1" is refused once the mode is 1.
TEST_F(PassosCartaoTest, SecurityCodeChecks) {
    struct {
        const char* codigo;
        int32_t modo2;
        int32_t esperado;
    } casos[] = {
        {"123", 0, RET_PROXIMO},  {"12345", 0, RET_PROXIMO}, {"1", 0, RET_PROXIMO},
        {"0", 0, RET_PROXIMO},    {"1", 1, RET_REPETE},      {"12", 0, RET_REPETE},
        {"123456", 0, RET_REPETE}, {"12a", 0, RET_REPETE},   {"2", 0, RET_REPETE},
    };
    PassoFluxo p = Passo(10);
    for (const auto& c : casos) {
        ArmazenaCampo(10, c.codigo);
        // The directive keeps its value between calls, so each case sets it again; otherwise the
        // single case with mode 1 would affect those after it.
        DiretivasColeta().ModoCodigoSeguranca = c.modo2;
        EXPECT_EQ(ValidaCodigoSeguranca(&p), c.esperado) << c.codigo << " " << c.modo2;
    }
    EXPECT_EQ(Mostradas().back(), "Codigo Seguranca Invalido");
}

TEST_F(PassosCartaoTest, TypedEntryListsWholeFunctionCodes) {
    // The entry is written " 3" in the ini: the space before a code does not stop it from
    // matching.
    EXPECT_EQ(PermiteCartaoDigitado(3), 1);
    EXPECT_EQ(PermiteCartaoDigitado(12), 1);
    EXPECT_EQ(PermiteCartaoDigitado(2), 0);  // "12" does not list 2
    EXPECT_EQ(PermiteCartaoDigitado(1), 0);
    EXPECT_EQ(PermiteCartaoDigitado(7), 0);  // "x7" is no number
    DefineCodigoFuncaoAtual(2);
    // The step takes its function from the current code rather than from an argument. Code 2 is
    // not listed and gives -2; code 3 is listed and moves on.
    EXPECT_EQ(VerificaCartaoDigitadoPermitido(nullptr), -2);
    DefineCodigoFuncaoAtual(3);
    EXPECT_EQ(VerificaCartaoDigitadoPermitido(nullptr), RET_PROXIMO_SEM_REGISTRO);
}

TEST_F(PassosCartaoTest, CardNumberAndLastDigits) {
    PassoFluxo p = Passo(14);
    // Eight digits are too few, 22 too many, and a letter spoils an otherwise acceptable length.
    // Nine digits, below, are enough.
    for (const char* n : {"12345678", "1234567890123456789012", "12345678901234x"}) {
        ArmazenaCampo(14, n);
        EXPECT_EQ(ValidaNumeroCartao(&p), RET_REPETE) << n;
    }
    ArmazenaCampo(14, "123456789");
    EXPECT_EQ(ValidaNumeroCartao(&p), RET_PROXIMO);
    // Leaves the card in field 7 alone, so the last digits are compared with those before the '=':
    // 4000000000000002 ends in "0002".
    LiberaCampo(14);
    ArmazenaCampo(7, "4000000000000002=2812");
    ArmazenaCampo(11, "0002");
    EXPECT_EQ(ValidaFinalCartao(&p), RET_PROXIMO);
    ArmazenaCampo(11, "0003");
    EXPECT_EQ(ValidaFinalCartao(&p), RET_REPETE);
    // "0123" must not match by padding the three-digit card with a zero.
    ArmazenaCampo(7, "123=4");
    ArmazenaCampo(11, "0123");
    EXPECT_EQ(ValidaFinalCartao(&p), RET_REPETE); // a card shorter than four digits
    EXPECT_EQ(Mostradas().back(), "Cartao Invalido");
}

// Answer 1 alone moves on. A -2 is passed through unchanged, while 0, 2 and -43 all become -6, in
// both confirmation steps.
TEST_F(PassosCartaoTest, PinPadConfirmationsTakeOnlyYes) {
    ArmazenaCampo(0, "12345");
    struct {
        int32_t resposta;
        int32_t esperado;
    } casos[] = {{1, RET_PROXIMO}, {0, -6}, {-2, -2}, {-43, -6}, {2, -6}};
    for (const auto& c : casos) {
        respostaPinPad = c.resposta;
        EXPECT_EQ(ConfirmaValorPinPad(nullptr), c.esperado) << c.resposta;
        EXPECT_EQ(ConfirmaParcelasPinPad(nullptr), c.esperado) << c.resposta;
    }
    // The shared PIN-pad library's form: "%s:\r%s" with the value in two decimals.
    respostaPinPad = 1;
    ConfirmaValorPinPad(nullptr);
    EXPECT_EQ(perguntaPinPad, "Confirme Valor:\r123,45");
    // Amounts are held in cents: "5000" is shown as 50,00 and "1700" as 17,00. The question uses
    // field 2, not the 123,45 still held in field 0.
    ArmazenaCampo(2, "5000");
    ArmazenaCampo(17, "3");
    ArmazenaCampo(87, "1700");
    ConfirmaParcelasPinPad(nullptr);
    EXPECT_EQ(perguntaPinPad, "R$ 50,00 em\r3X de 17,00?");
}

// Network 96 takes what lies before the '=', skips the first two digits and puts "0000" before at
// most twelve others: 1234567890 gives 0000 + 34567890. Network 140 uses the last twelve digits,
// padded with zeros on the left. Network 15 passes the track or the typed number whole.
TEST_F(PassosCartaoTest, PinAccountByNetworkIsBounded) {
    PassoFluxo p = Passo(9);
    struct {
        int32_t rede;
        const char* lido;
        const char* digitado;
        const char* conta; // nullptr: no PIN is read
    } casos[] = {
        {96, "CMT:1234567890=99", nullptr, "000034567890"},
        {96, "12345678901234567890=1", nullptr, "0000345678901234"},
        {96, "12", nullptr, nullptr},       // no account inside the datum
        {96, "123456", nullptr, nullptr},   // no '='
        {96, "1=2", nullptr, nullptr},      // the '=' before the third character
        {140, nullptr, "12345", "000000012345"},
        {140, nullptr, "5500000000000004", "000000000004"},
        {15, "4000000000000002=28", nullptr, "4000000000000002=28"},
        {15, nullptr, "5500000000000004", "5500000000000004"},
        {15, nullptr, nullptr, nullptr},
    };
    ArmazenaCampo(0, "1234");
    for (const auto& c : casos) {
        SCOPED_TRACE(c.rede);
        // All three fields are emptied, since a track or typed number left by the previous case
        // would supply an account, and an old PIN block in field 9 would hide that none was read.
        LiberaCampo(7);
        LiberaCampo(14);
        LiberaCampo(9);
        if (c.lido) ArmazenaCampo(7, c.lido);
        if (c.digitado) ArmazenaCampo(14, c.digitado);
        DefineCodigoRede(c.rede);
        leiturasSenha = 0;
        // The step moves on even when it finds no account; the read counter and the empty field 9
        // are what show that no PIN was asked for.
        EXPECT_EQ(LeSenhaCartaoPasso(&p, "op", "cli"), RET_PROXIMO);
        if (!c.conta) {
            EXPECT_EQ(leiturasSenha, 0);
            EXPECT_EQ(ObtemCampo(9), nullptr);
            continue;
        }
        EXPECT_EQ(leiturasSenha, 1);
        EXPECT_EQ(contaSenha, c.conta);
        EXPECT_EQ(mensagemSenha, "12,34"); // the total on the PIN pad
        ASSERT_NE(ObtemCampo(9), nullptr);
        EXPECT_STREQ(ObtemCampo(9), "0123456789ABCDEF");
    }
}

// With value 0 the PIN is read only once SenhaObrigatoria is set. With value 2 that capability is
// not enough: SenhaSaque decides.
TEST_F(PassosCartaoTest, PinStepByItsValue) {
    PassoFluxo p{PASSO_COLETA_FUNCAO, 0, 9, MSG_ID_SENHA, 4, 8, 0, nullptr, nullptr, nullptr,
                 nullptr};
    ArmazenaCampo(14, "5500000000000004");
    EXPECT_EQ(ExecutaPassoSenha(&p), RET_PROXIMO_SEM_REGISTRO); // no map asks for it
    EXPECT_EQ(leiturasSenha, 0);
    *HabilitacaoCapacidade(Capacidade::SenhaObrigatoria) = 1;
    EXPECT_EQ(ExecutaPassoSenha(&p), RET_PROXIMO);
    p.Valor = 1;
    EXPECT_EQ(ExecutaPassoSenha(&p), RET_PROXIMO);
    p.Valor = 2;
    EXPECT_EQ(ExecutaPassoSenha(&p), RET_PROXIMO_SEM_REGISTRO);
    DiretivasColeta().SenhaSaque = 1;
    EXPECT_EQ(ExecutaPassoSenha(&p), RET_PROXIMO);
    // One read each for value 0 after the capability was set, for value 1, and for value 2 after
    // SenhaSaque; the two skipped steps added nothing.
    EXPECT_EQ(leiturasSenha, 3);
}

TEST_F(PassosCartaoTest, ConfiguredNetworksTakeOnlyTheirFiveIndexes) {
    // The step's value is an index from 0, while the ini keys count from 1: index 0 selects Rede1,
    // here 77.
    PassoFluxo p = Passo(0, 0);
    DefineCodigoRede(-1);
    EXPECT_EQ(DefineRedeCredito(&p), RET_PROXIMO);
    EXPECT_EQ(ObtemCodigoRede(), 77);
    // HabilitaDigitado1=0 disables the typed entry (code 29) for the call.
    EXPECT_EQ(OpcaoHabilitada(29), 0);
    // Valid indexes are 0 to 4, so 5 is the first one past the end. A refused index must also
    // leave the network as it was, hence the check for -1.
    for (int32_t indice : {5, -1, 1000}) {
        DefineCodigoRede(-1);
        p.Valor = indice;
        EXPECT_EQ(DefineRedeCredito(&p), -100) << indice;
        EXPECT_EQ(DefineRedeDebito(&p), -100) << indice;
        EXPECT_EQ(ObtemCodigoRede(), -1);
    }
}

// An 'X' record of service 49 with plans 1000, 1001, ... and a cut entry of resto bytes.
Bytes RegistroServico49(const std::string& contagem, int32_t entradasInteiras, int32_t resto) {
    std::vector<aux::PlanoServico49> planos;
    // The remainder keeps every code at four digits, from 1000 to 1999, however many entries are
    // asked for.
    for (int32_t i = 0; i < entradasInteiras; ++i)
        planos.push_back({std::to_string(1000 + i % 1000), "Plano " + std::to_string(i)});
    return aux::RegistroPlanosServico49(contagem, planos, static_cast<std::size_t>(resto));
}

TEST_F(PassosCartaoTest, Service49ReadsOnlyWholeEntries) {
    // The count says 3; one whole entry and part of a second came.
    Bytes r = Registro('D', B("texto")) + RegistroServico49("03", 1, 20);
    ASSERT_EQ(TrataRespostaServico49(r.data(), static_cast<int32_t>(r.size())), 0);
    EXPECT_EQ(*HabilitacaoServico49(), 1);
    ASSERT_EQ(ListaObtemQuantidade(ListaPlanosServico49()), 1);
    EXPECT_EQ(GeraOpcoesServico49(nullptr), 1);
    // Options are numbered from 1, so option 1 is the first plan, code 1000. Option 2 is refused
    // although the record announced three plans, because only one was stored.
    EXPECT_EQ(DefineOpcaoServico49(1, nullptr), RET_PROXIMO);
    EXPECT_EQ(ObtemParcelaMaisPlano(), 1000);
    EXPECT_EQ(DefineOpcaoServico49(2, nullptr), -100);
    // A count the record cannot hold at all.
    r = RegistroServico49("0", 0, 0);
    // Handled without freeing the first reply's plans: the list must end up empty, not keep the
    // earlier entry.
    ASSERT_EQ(TrataRespostaServico49(r.data(), static_cast<int32_t>(r.size())), 0);
    EXPECT_EQ(ListaObtemQuantidade(ListaPlanosServico49()), 0);
    LiberaPassosPagamento();
}

// The chosen plan's code goes to the payment-plan slot as 4 digits unless a plan is there
// already; function 8's marker (no plan chosen) writes nothing.
TEST_F(PassosCartaoTest, TheChosenPlanFillsOnlyAnEmptyPlanSlot) {
    const Bytes r = RegistroServico49("01", 1, 0);
    ASSERT_EQ(TrataRespostaServico49(r.data(), static_cast<int32_t>(r.size())), 0);
    // A plan is already in the list here, but none has been chosen, so field 42 must stay empty.
    EXPECT_EQ(IniciaFluxoParceleMais(nullptr), RET_PROXIMO);
    EXPECT_EQ(DefinePlanoParceleMais(nullptr), RET_PROXIMO);
    EXPECT_EQ(ObtemCampo(42), nullptr);
    EXPECT_EQ(DefineOpcaoServico49(1, nullptr), RET_PROXIMO);
    ASSERT_EQ(ArmazenaCampo(42, "77"), 0);
    EXPECT_EQ(DefinePlanoParceleMais(nullptr), RET_PROXIMO);
    EXPECT_STREQ(ObtemCampo(42), "77");
    // Once the field is free, the same call writes "1000": the choice made earlier survived the
    // call that found the slot taken.
    LiberaCampo(42);
    EXPECT_EQ(DefinePlanoParceleMais(nullptr), RET_PROXIMO);
    EXPECT_STREQ(ObtemCampo(42), "1000");
    LiberaPassosPagamento();
}

TEST_F(PassosCartaoTest, HostFieldList) {
    // The host is asked again until it answers with an empty text. Code 505 lands in field 17 and
    // 720 in field 1; 999 is passed over without ending the list.
    host->RespondeComando(CMD_OBTEM_LISTA_CAMPOS, "505=3")
        .RespondeComando(CMD_OBTEM_LISTA_CAMPOS, "999=1")
        .RespondeComando(CMD_OBTEM_LISTA_CAMPOS, "720=2")
        .RespondeComando(CMD_OBTEM_LISTA_CAMPOS, "");
    EXPECT_EQ(ColetaListaCamposHost(nullptr), RET_PROXIMO);
    EXPECT_STREQ(ObtemCampo(17), "3");
    EXPECT_STREQ(ObtemCampo(1), "2");
    // A reply without '=' ends the step with -41 instead of being skipped like an unknown code.
    host->RespondeComando(CMD_OBTEM_LISTA_CAMPOS, "sem igual");
    EXPECT_EQ(ColetaListaCamposHost(nullptr), -41);
}

TEST_F(PassosCartaoTest, GiftCardDataNeedACard) {
    EXPECT_EQ(DefineDadosCartaoPresente(nullptr), -100);
    ArmazenaCampo(14, "5500000000000004");
    // The amount carries a currency sign, leading zeros and a comma, and the step must still
    // accept it.
    ArmazenaCampo(0, "R$ 0012,34");
    DefineCodigoRede(112);
    EXPECT_EQ(DefineDadosCartaoPresente(nullptr), 0);
}

// Both lengths are refused with -100. The negative one matters because a check against the upper
// bound alone would let it through.
TEST_F(PassosCartaoTest, ReSendLongerThanARequestIsNotSent) {
    std::vector<char> dados(2049, 'x');
    EXPECT_EQ(EnviaReenvio(240, 0, static_cast<int32_t>(dados.size()), dados.data()), -100);
    EXPECT_EQ(EnviaReenvio(240, 0, -1, dados.data()), -100);
}

} // namespace
