// The card consultation against the loopback server: the request as it goes out, replies
// naming the network and the options, refusals with their texts, malformed replies.
#include "AuxiliarRespostas.h"
#include "BaseConexaoTeste.h"
#include "CliNavro.h"
#include "engine/AcoesOpcaoMenu.h"
#include "session/ArmazemCampos.h"
#include "engine/InterpretaFluxo.h"
#include "session/ParametrosAdicionais.h"
#include "engine/Validadores.h"
#include "foundation/FuncoesString.h"
#include "messages/ConsultaCartao.h"
#include "messages/MarcasCartao.h"
#include "messages/MontaRequisicao.h"
#include "messages/PassosRequisicao.h"
#include "support/ServidorNavroFalso.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace aux;

// Record '1': network text, second code, then the option positions 9 to 43.
std::string Registro1(const std::string& rede = "0125", const std::string& segundo = "00007",
                      char digitos = '0', char senha = '0', char taxa = '0',
                      const std::string& parcelas = "0210", char chip = '0') {
    // Positions start at 0, with the network in 0 to 3 and the second code in 4 to 8, so the
    // arguments must keep their widths: a shorter rede would shift every later position. The
    // defaults give 44 characters in all.
    std::string r = rede + segundo;               // 0-8
    r += "00";                                    // 9-10
    r += digitos;                                 // 11
    r += '5';                                     // 12
    r += "000";                                   // 13-15
    r += senha;                                   // 16
    r += taxa;                                    // 17
    r += parcelas;                                // 18-21
    r += "03";                                    // 22-23 service fee
    r += "31122026";                              // 24-31 pre-dated
    r += "15012027";                              // 32-39 first instalment
    r += "00";                                    // 40-41
    r += chip;                                    // 42
    r += '1';                                     // 43
    return r;
}

// Fixture in which each test, or each case of a table, scripts one complete exchange: Prepara
// starts a server with the wanted reply and connects to it, the test calls the consultation, then
// Requisicao and De read back what was sent and what the host was told.
class ConsultaCartaoTest : public BaseConexaoTeste {
  protected:
    // The transaction is closed first, while what the base fixture set up still exists.
    void TearDown() override {
        EncerraTransacao();
        BaseConexaoTeste::TearDown();
    }
    // Leaves the client connected, on function 3, with a value, card and expiry stored. Tests that
    // need another function, field, flag or scripted answer set it after this call, because the
    // host is dropped and the transaction state is reset in here. The ini text is added to the
    // base configuration.
    void Prepara(uint8_t mensagem, const Bytes& registros, const std::string& ini = "") {
        // The old link is closed before its server is replaced below. Dropping the host also
        // discards the results and prompts recorded by an earlier case, so that a table of cases
        // can count only its own.
        DesconectaServidor();
        host.reset();
        servidorAtual = std::make_unique<ServidorNavroFalso>();
        ServidorNavroFalso& servidor = *servidorAtual;
        // The script covers two exchanges in this order: the opening, answered with code 0 and a
        // configuration record, then one request answered with the given code and records.
        servidor.Aceita()
            .RespondeAbertura([](const RequisicaoDecodificada& req) {
                return MontaRespostaV1(req, 0, RegistroConfiguracao(60));
            })
            .Recebe()
            .Responde([=](const RequisicaoDecodificada& req) {
                // The capture is by copy because this runs when the consultation is sent, after
                // Prepara has returned and its parameters are gone.
                return MontaRespostaV1(req, mensagem, registros);
            });
        servidor.Inicia();
        // The ini text follows the keys of [Navro], so a test that needs another section must open
        // it itself, as "[Geral]\r\n..." does further down.
        ConfiguraLista("127.0.0.1:" + std::to_string(servidor.Porta()) + ";",
                       "[Navro]\r\nTempoAdicionalEspera=5\r\nTempoEsperaConexao=1\r\n" + ini);
        ReiniciaEstadoTransacao();
        // A failed ASSERT leaves Prepara only, not the test that called it: the body would go on
        // without the function code and the three fields set below.
        ASSERT_EQ(ConectaServidorNavro(-1, 0, 3), 0);
        DefineCodigoFuncaoAtual(3);
        // The leading zeros are deliberate: the request is expected to carry "12345".
        ArmazenaCampo(0, "0012345");
        ArmazenaCampo(14, "4111111111111111");
        ArmazenaCampo(15, "1228");
    }
    // The consultation request the server received (its clear frame).
    Bytes Requisicao() {
        // Call this after the consultation. Entry 0 is the opening request and entry 1 the
        // consultation. With fewer than two the result is empty, which lets the size checks in the
        // tests report the failure.
        servidorAtual->Termina();
        const auto r = servidorAtual->RecebidasSemServico49();
        return r.size() >= 2 ? r[1].quadro : Bytes{};
    }
    // Collects the texts of one result type in the order the host received them. Tests compare the
    // whole vector, which checks the number of results as well as their text; an empty vector
    // means that none was sent.
    std::vector<std::string> De(int32_t tipo) const {
        std::vector<std::string> r;
        for (const auto& c : host->resultados)
            if (c.tipoCampo == tipo) r.push_back(c.texto);
        return r;
    }

    std::unique_ptr<ServidorNavroFalso> servidorAtual;
};

TEST_F(ConsultaCartaoTest, RequestCarriesTheCardFieldsInOrder) {
    Prepara(0, Registro('1', B(Registro1())));
    EXPECT_EQ(ExecutaConsultaCartao(), RET_PROXIMO);
    const Bytes quadro = Requisicao();
    ASSERT_GT(quadro.size(), 30u);
    // No network chosen with the shared PIN pad ("Emv:"), ADM empty (no sale context), card
    // class of function 3, the typed card, its expiry, the value without leading zeros, the
    // PIN-pad presence (no read yet), APCHIP; the trailer follows.
    const std::string esperado("Emv:\0" "\0" "0\0" "4111111111111111\0" "1228\0" "12345\0"
                               "0\0" "APCHIP:0\0",
                               47);
    // The expected length is given explicitly because the text contains NULs: 5+1+2+17+5+6+2+9 =
    // 47 bytes. The literals are split after their "\0" because a digit that followed directly
    // would be read as part of an octal escape. The first 30 bytes of the frame come before the
    // fields and are skipped.
    ASSERT_GE(quadro.size(), 30 + esperado.size());
    EXPECT_EQ(std::string(quadro.begin() + 30, quadro.begin() + 30 + esperado.size()), esperado);
}

// Checks the card class and the TRN mark for five functions. The outcome of the consultation is
// ignored here, since only the request matters.
TEST_F(ConsultaCartaoTest, TransactionKindFollowsTheFunction) {
    struct {
        int32_t funcao;
        const char* classe;
        const char* trn; // nullptr: no TRN field
    } casos[] = {
        {650, "0", "TRN:21"}, {3, "0", nullptr}, {2, "1", nullptr},
        {632, "7", "TRN:10;"}, {51, "0", "TRN:14"},
    };
    for (const auto& c : casos) {
        Prepara(0, Registro('1', B(Registro1())));
        // Replaces the function 3 set by Prepara; it has to be in place before the request is
        // built.
        DefineCodigoFuncaoAtual(c.funcao);
        ExecutaConsultaCartao();
        const auto campos = Campos(Requisicao());
        ASSERT_GT(campos.size(), 3u) << c.funcao;
        // Fields 0 and 1 are "Emv:" and the empty ADM, so the class is at index 2.
        EXPECT_EQ(campos[2], c.classe) << c.funcao;
        int32_t trn = 0;
        // The marks are counted as well as compared. A function with no expected TRN fails if one
        // appears, and a function that expects one fails if it is missing or repeated.
        for (const auto& f : campos)
            if (f.rfind("TRN:", 0) == 0) {
                ++trn;
                EXPECT_EQ(f, c.trn ? c.trn : "") << c.funcao;
            }
        EXPECT_EQ(trn, c.trn ? 1 : 0) << c.funcao;
        EncerraTransacao();
    }
}

TEST_F(ConsultaCartaoTest, ReplyNamesTheNetworkAndItsOptions) {
    // The table is exactly 514 characters; the reply adds "extra" after it, to show that the
    // surplus does not disturb the part that is kept.
    const std::string tabela(514, 'T');
    // One reply with eight kinds of record. In record 'A' the "02" matches the two entries, and an
    // entry is a seven-character code, a two-digit text length and the text: "PROD001", "05",
    // "Gasol". The block after "012" in record 'Q' has 21 letters, of which the first 20 are
    // compared.
    Prepara(0, Registro('1', B(Registro1("0125", "00007", '1', '1', '0', "1203"))) +
                   Registro('2', B("10120000001")) + Registro('4', B("1;25;99;6;7;100")) +
                   Registro('3', B(std::string(52, 'K'))) + Registro('Q', B("012ABCDEFGHIJKLMNOPQRSTU")) +
                   RegistroX('E', B(tabela + "extra")) +
                   RegistroX('R', B("21ABCdados")) +
                   RegistroX('A', B("P0102PROD001" "05Gasol" "PROD002" "03Alc")));
    EXPECT_EQ(ExecutaConsultaCartao(), RET_PROXIMO);

    // The four-digit "0125" is reported to the host with five digits, while the stored network
    // code is the number 125.
    EXPECT_EQ(De(131), std::vector<std::string>{"00125"});
    EXPECT_EQ(De(132), std::vector<std::string>{"00007"});
    EXPECT_EQ(ObtemCodigoRede(), 125);

    const EstadoConsultaCartao& c = ConsultaCartaoAtual();
    // The record built above has 44 characters and the size kept is 43, whereas the six-byte
    // record of a later test keeps 6.
    EXPECT_EQ(c.tamanhoRegistro1, 43);
    EXPECT_EQ(c.opcoes.coletaDigitosFinais, 1);
    EXPECT_EQ(c.opcoes.caracterDigitosFinais, '5');
    // The text "1203" gives a maximum of 12 and a minimum of 3.
    EXPECT_EQ(c.opcoes.parcelasMinimo, 3);
    EXPECT_EQ(c.opcoes.parcelasMaximo, 12);
    EXPECT_EQ(c.opcoes.perguntaPreDatadoGarantia, 1);
    EXPECT_EQ(ObtemCapturaSenha(), 1);
    // Dates arrive as day, month, year and are kept as year, month, day: "31122026" becomes
    // "20261231". In that form a plain text comparison follows the order of the dates.
    EXPECT_STREQ(ObtemLimitesConsulta().ultimaDataPreDatado, "20261231");
    EXPECT_STREQ(ObtemLimitesConsulta().ultimaDataPrimeiraParcela, "20270115");
    EXPECT_EQ(ObtemLimitesConsulta().percentualTaxaServico, 3);

    // Credit table of function 3.
    EXPECT_EQ(*HabilitacaoOpcaoConsulta(OpcaoConsulta::AVista), 1);
    EXPECT_EQ(*HabilitacaoOpcaoConsulta(OpcaoConsulta::ParceladoEstabelecimento), 0);
    EXPECT_EQ(*HabilitacaoOpcaoConsulta(OpcaoConsulta::ParceladoAdministradora), 1);
    EXPECT_EQ(*HabilitacaoOpcaoConsulta(OpcaoConsulta::ConsultaAVS), 1);
    EXPECT_EQ(*HabilitacaoOpcaoConsulta(OpcaoConsulta::ValoresSaque), 0);
    // Permissions 1, 25 and 6 (function 3) only.
    for (int32_t n = 1; n <= kMaximoPermissaoConsulta; ++n)
        EXPECT_EQ(*HabilitacaoPermissaoConsultaBin(n), n == 1 || n == 25 || n == 6 ? 1 : 0) << n;
    EXPECT_EQ(HabilitacaoPermissaoConsultaBin(99), nullptr);

    EXPECT_EQ(c.chavesPresentes, 1);
    EXPECT_EQ(c.blocoQ012Presente, 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.blocoQ012), 20), "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(c.tabelaPresente, 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.tabela), 514), tabela);
    ASSERT_NE(TabelaR21ConsultaBin(), nullptr);
    // The count must hold before the entries are read. An index equal to the count gives a null
    // text, which a caller has to expect.
    ASSERT_EQ(QuantidadeMenuProdutosConsulta(), 2);
    EXPECT_STREQ(CodigoMenuProdutoConsulta(0), "PROD001");
    EXPECT_STREQ(TextoMenuProdutoConsulta(0), "Gasol");
    EXPECT_STREQ(TextoMenuProdutoConsulta(1), "Alc");
    EXPECT_EQ(TextoMenuProdutoConsulta(2), nullptr);

    // The end of the function destroys the hash table; the next starts with nothing of
    // this card.
    EncerraTransacao();
    EXPECT_EQ(TabelaR21ConsultaBin(), nullptr);
    ReiniciaEstadoTransacao();
    // The hash table is already gone after EncerraTransacao; the record size and the permissions
    // are checked after the reset that follows it.
    EXPECT_EQ(ConsultaCartaoAtual().tamanhoRegistro1, 0);
    EXPECT_EQ(*HabilitacaoPermissaoConsultaBin(1), 0);
    EXPECT_EQ(TabelaR21ConsultaBin(), nullptr);
}

// Record '2' is interpreted inside ExecutaConsultaCartao according to the current function, so
// function 2 must be set before the call. The text is kept as received, digits 2 included, while
// the flags read from it are 0 or 1.
TEST_F(ConsultaCartaoTest, DebitTableOfFunction2) {
    Prepara(0, Registro('1', B(Registro1())) + Registro('2', B("2120000110")));
    DefineCodigoFuncaoAtual(2);
    EXPECT_EQ(ExecutaConsultaCartao(), RET_PROXIMO);
    EXPECT_STREQ(ConsultaCartaoAtual().textoOpcoesDebito, "2120000110");
    EXPECT_EQ(*HabilitacaoOpcaoConsulta(OpcaoConsulta::AVista), 1);
    EXPECT_EQ(*HabilitacaoOpcaoConsulta(OpcaoConsulta::ValoresSaque), 1);
    EXPECT_EQ(*HabilitacaoOpcaoConsulta(OpcaoConsulta::PreDatado), 1);
    EXPECT_EQ(*HabilitacaoOpcaoConsulta(OpcaoConsulta::Parcelado), 1);
    EXPECT_EQ(*HabilitacaoOpcaoConsulta(OpcaoConsulta::SaqueParcelado), 1);
    EXPECT_EQ(*HabilitacaoOpcaoConsulta(OpcaoConsulta::SaquePreDatado), 0);
    EXPECT_EQ(*HabilitacaoOpcaoConsulta(OpcaoConsulta::ConsultaParcelasCDC), 0);
    EXPECT_EQ(*HabilitacaoOpcaoConsulta(OpcaoConsulta::OperacaoPermitida), 1);
}

// Reply code 51 refuses the card in three ways. A record 'D' supplies the text to show; without it
// the text is made from the code, as in "Transacao nao aprovada: 51". A record 'H' before the 'D'
// turns the result from -40 into RET_REPETE.
TEST_F(ConsultaCartaoTest, RefusalShowsItsText) {
    struct {
        Bytes registros;
        const char* texto;
        int32_t resultado;
    } casos[] = {
        {Registro('D', B("CARTAO BLOQUEADO")), "CARTAO BLOQUEADO", -40},
        {Registro('1', B(Registro1())), "Transacao nao aprovada: 51", -40},
        {Registro('H', B("cv01")) + Registro('D', B("LEIA DE NOVO")), "LEIA DE NOVO", RET_REPETE},
    };
    for (const auto& c : casos) {
        Prepara(51, c.registros);
        EXPECT_EQ(ExecutaConsultaCartao(), c.resultado) << c.texto;
        // Comparing the whole vector also proves that a single waiting message was shown.
        EXPECT_EQ(Textos(CMD_MENSAGEM_ESPERA), std::vector<std::string>{c.texto});
        EXPECT_TRUE(De(131).empty()); // a refused card names no network
        EncerraTransacao();
    }
}

TEST_F(ConsultaCartaoTest, MalformedReplyIsNotUsed) {
    // Record '1' whole, then one that claims more bytes than the reply holds.
    Bytes registros = Registro('1', B(Registro1())) + Registro('4', B("1;25"));
    // A record starts with its length byte. This one claims 60 bytes but only two follow it, so
    // the reply ends inside the record.
    registros.push_back(60);
    registros.push_back('2');
    registros.push_back('1');
    // The reply code is 0, so the failure comes from the shape of the records alone. The text
    // shown therefore carries -1 and not the server's code.
    Prepara(0, registros);
    EXPECT_EQ(ExecutaConsultaCartao(), NAVRO_SEM_COMUNICACAO);
    // The first two records were well formed, yet nothing of them is kept or reported: one bad
    // record discards the whole reply.
    EXPECT_EQ(ConsultaCartaoAtual().tamanhoRegistro1, 0);
    EXPECT_EQ(*HabilitacaoPermissaoConsultaBin(1), 0);
    EXPECT_TRUE(De(131).empty());
    EXPECT_EQ(Textos(CMD_MENSAGEM_ESPERA), std::vector<std::string>{"Transacao nao aprovada: -1"});
}

TEST_F(ConsultaCartaoTest, ShortRecordsAndBadListsAreBounded) {
    // A record '1' of 6 bytes, a product menu whose second entry runs past its record, a
    // permission list with a number too long and an empty item.
    Prepara(0, Registro('1', B("012300")) + Registro('4', B("12345;;14;")) +
                   RegistroX('A', B("P0103PROD00105GasolPROD00290Al")));
    EXPECT_EQ(ExecutaConsultaCartao(), RET_PROXIMO);
    EXPECT_EQ(ConsultaCartaoAtual().tamanhoRegistro1, 6);
    // Six bytes hold the network "0123" but only two characters of the second code, which needs
    // positions 4 to 8. The first is reported and the second is left out, not sent cut short.
    EXPECT_EQ(De(131), std::vector<std::string>{"00123"});
    EXPECT_TRUE(De(132).empty());
    EXPECT_EQ(*HabilitacaoPermissaoConsultaBin(14), 1);
    // "12345" is dropped whole. Were it cut to its first two digits, permission 12 would be on.
    // The empty item after it does not stop the list, so 14 is still read.
    EXPECT_EQ(*HabilitacaoPermissaoConsultaBin(12), 0);
    // The second entry gives a text length of 90 with two characters left. The menu keeps the one
    // entry before it, although the record announces three.
    EXPECT_EQ(QuantidadeMenuProdutosConsulta(), 1);
}

TEST_F(ConsultaCartaoTest, StepSetsTheDefaultExpiry) {
    Prepara(0, Registro('1', B(Registro1("0005", "00001", '0', '0', '1'))));
    // Prepara stored "1228"; the field is emptied so that the step has to supply the expiry
    // itself.
    LiberaCampo(15);
    EXPECT_EQ(ExecutaPassoConsultaCartao(nullptr), RET_PROXIMO);
    ASSERT_NE(ObtemCampo(15), nullptr);
    // Only the length of the default is fixed here. The last check compares the sent value with
    // the stored one, at index 4 of the request, just after the card number.
    EXPECT_EQ(std::string(ObtemCampo(15)).size(), 4u);
    EXPECT_EQ(ObtemCodigoRede(), 5);
    EXPECT_EQ(ConsultaCartaoAtual().opcoes.restricaoTaxa, 1);
    EXPECT_EQ(Campos(Requisicao())[4], ObtemCampo(15)); // the default expiry was sent
}

TEST_F(ConsultaCartaoTest, FeesIncludedAreRefusedForTheBoardingFeeNetwork) {
    Prepara(0, Registro('1', B(Registro1("0005"))), "[Geral]\r\nHabilitaColetaTaxaEmbarque=1\r\n");
    // Three things meet in this refusal: the configuration key, the fee-included value set here
    // after the reset in Prepara, and network 5, which is known only from record '1' of the reply.
    DefineValorIncluiTaxa(1);
    EXPECT_EQ(ExecutaConsultaCartao(), -100);
    EXPECT_EQ(Textos(CMD_MENSAGEM_ESPERA),
              std::vector<std::string>{"Funcionalidade nao permitida para esta transacao"});
}

} // namespace

namespace {

// The flag fields of a consultation request, from the card class on.
std::vector<std::string> Marcas(const std::vector<std::string>& campos) {
    // Keeps the order of the request, so the comparison below checks the sequence of the marks
    // too. The rfind call with position 0 matches a prefix only.
    std::vector<std::string> r;
    for (const auto& f : campos)
        if (f.rfind("TRN:", 0) == 0 || f.rfind("EMODE:", 0) == 0 || f.rfind("APCHIP:", 0) == 0 ||
            f.rfind("TAGX:", 0) == 0)
            r.push_back(f);
    return r;
}

} // namespace

// Each case switches on some of the state behind the marks and expects just the matching ones.
// With pre-authorization and confirmation both on, a single TRN is sent, the 4 of the
// pre-authorization and not the 9.
TEST_F(ConsultaCartaoTest, RequestMarksFollowTheStateTheyName) {
    const struct {
        const char* nome;
        bool preAutorizacao, confirmacao, modoEntrada, tag;
        std::vector<std::string> esperado;
    } casos[] = {
        {"nenhuma", false, false, false, false, {"APCHIP:0"}},
        {"modo de entrada", false, false, true, false, {"EMODE:7", "APCHIP:0"}},
        {"pre-autorizacao antes da confirmacao", true, true, false, false, {"TRN:4", "APCHIP:0"}},
        {"confirmacao", false, true, false, false, {"TRN:9", "APCHIP:0"}},
        {"tag dos construtores", false, false, true, true, {"EMODE:7", "APCHIP:0", "TAGX:99"}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        Prepara(0, Registro('1', B(Registro1())));
        // The flags are written for the false cases as well, so no case depends on what the one
        // before it left.
        DefineMarcaPreAutorizacaoConsulta(c.preAutorizacao ? 1 : 0);
        *HabilitacaoAcaoMenu(HabilitacaoAcao::ModoConfirmacaoPreAutorizacao) = c.confirmacao ? 1 : 0;
        IndicadoresTransacao().ModoEntrada7 = c.modoEntrada ? 1 : 0;
        if (c.tag) {
            // The mark is put together from two places: its name from TagConsulta and its value
            // from field 297, giving "TAGX:99". Field 297 is also where the server menu step
            // leaves the code of the chosen option.
            CopiaTextoLimitado(IndicadoresTransacao().TagConsulta, "TAGX",
                               sizeof IndicadoresTransacao().TagConsulta);
            ArmazenaCampo(297, "99");
        }
        ExecutaConsultaCartao();
        EXPECT_EQ(Marcas(Campos(Requisicao())), c.esperado);
        EncerraTransacao();
    }
}

// A refusal with code 5 and no records at all must give -40 and a text made from the code, not the
// NAVRO_SEM_COMUNICACAO that a malformed reply gives.
TEST_F(ConsultaCartaoTest, ARefusalWithoutRecordsIsARefusalNotALostLink) {
    Prepara(5, {});
    EXPECT_EQ(ExecutaConsultaCartao(), -40);
    // Calling back() on an empty list would be undefined, hence the fatal check first.
    ASSERT_FALSE(host->ChamadasDe(CMD_MENSAGEM_ESPERA).empty());
    EXPECT_EQ(host->ChamadasDe(CMD_MENSAGEM_ESPERA).back().dados, "Transacao nao aprovada: 5");
}

TEST_F(ConsultaCartaoTest, ServiceFieldsAndCardMarkersAreKeptFromTheConsultation) {
    // After "027" the record 'Q' holds 17 characters, one digit, 17 more characters and another
    // digit, which go in that order to fields 279, 244, 245 and 246.
    Prepara(0, Registro('1', B(Registro1())) +
                   Registro('Q', B("027" "ABCDEFGHIJKLMNOPQ" "1" "RSTUVWXYZ01234567" "2")));
    ArmazenaCampo(7, "4111111111111111=2912");
    ASSERT_EQ(ExecutaConsultaCartao(), RET_PROXIMO);
    EXPECT_STREQ(ObtemCampo(279), "ABCDEFGHIJKLMNOPQ");
    EXPECT_STREQ(ObtemCampo(244), "1");
    EXPECT_STREQ(ObtemCampo(245), "RSTUVWXYZ01234567");
    EXPECT_STREQ(ObtemCampo(246), "2");
    int32_t n = 0;
    const std::string marca = "<Trilha2>";
    EXPECT_STREQ(LocalizaMarcaDadosCartao(marca.c_str(), static_cast<int32_t>(marca.size()), &n),
                 "4111111111111111=2912");
    // The count returned is the length of the marker itself, 9 for "<Trilha2>", and not that of
    // the text put in its place.
    EXPECT_EQ(n, 9);
    const std::string numero = "<NumeroCartao>";
    EXPECT_STREQ(LocalizaMarcaDadosCartao(numero.c_str(), static_cast<int32_t>(numero.size()), &n),
                 "4111111111111111");
}

TEST_F(ConsultaCartaoTest, TypedCardNeedsItsFunctionAsAWholeNumberInTheList) {
    // The list has a space before the 3 on purpose: function 3 must be found in spite of it, while
    // 2 and 1 must not match inside "12" and 13 is not listed.
    const std::string ini = "[Geral]\r\nModalidadesPermiteDigitado=12; 3\r\nInibePerguntasDigitado=1\r\n";
    for (int32_t funcao : {2, 1, 13}) {
        SCOPED_TRACE(funcao);
        Prepara(0, Registro('1', B(Registro1())), ini);
        DefineCodigoFuncaoAtual(funcao);
        // A function outside the list ends with -2 before the operator is asked for anything, as
        // the next check confirms.
        EXPECT_EQ(ColetaCartaoDigitado(nullptr, nullptr, 0, 0), -2);
        EXPECT_TRUE(host->ChamadasDe(CMD_COLETA_CAMPO).empty());
        EncerraTransacao();
    }
    Prepara(0, Registro('1', B(Registro1())), ini);
    // Both fields were filled by Prepara and are emptied so that the number and expiry can come
    // only from the two scripted answers.
    LiberaCampo(14);
    LiberaCampo(15);
    host->RespondeComando(CMD_COLETA_CAMPO, "5500000000000004").RespondeComando(CMD_COLETA_CAMPO, "1229");
    char cartao[kTamanhoCartaoDigitado] = {}, validade[5] = {};
    EXPECT_EQ(ColetaCartaoDigitado(cartao, validade, 0, 0), RET_PROXIMO);
    const auto pedidos = host->ChamadasDe(CMD_COLETA_CAMPO);
    ASSERT_EQ(pedidos.size(), 2u);
    EXPECT_EQ(pedidos[0].tipoCampo, 512);
    EXPECT_EQ(pedidos[0].minimo, 13);
    EXPECT_EQ(pedidos[0].maximo, 21);
    EXPECT_EQ(pedidos[1].tipoCampo, 513);
    EXPECT_STREQ(cartao, "5500000000000004");
    EXPECT_STREQ(validade, "1229");
    EXPECT_STREQ(ObtemCampo(15), "1229");
    // The consultation carried the typed number.
    EXPECT_EQ(Campos(Requisicao())[3], "5500000000000004");
    EXPECT_EQ(ListaContemCodigo("2;3", 3), 1);
    EXPECT_EQ(ListaContemCodigo("2;4", 3), 0);
    EXPECT_EQ(ListaContemCodigo("12;13", 2), 0);
}

TEST_F(ConsultaCartaoTest, FleetFuelSaleMatchesItsProductsToTheOnesTheServerAllows) {
    // The amounts use a decimal comma, so the last two comma-separated parts form one value: 50,00
    // + 20,00 + 10,00 = 80,00, which matches the "8000" in field 0. Without the third product the
    // total is 70,00, or "7000".
    const char* kVenda = "01,GASOLINA,10.00,50,00;02,ETANOL,5.00,20,00;03,DIESEL,1.00,10,00;";
    const char* kCasados = "01,GASOLINA,10.00,50,00;02,ETANOL,5.00,20,00;";
    // Function 7 keeps the products that the server's PRODC list also names, at most PRODQ of
    // them. An unchanged total passes silently. A different one is sent as result 154 and needs
    // both the parameter and the operator's "0"; otherwise fields 0 and 152 stay as they were.
    // With function 3 the missing list does not matter.
    struct Caso {
        const char* nome;
        int32_t funcao;
        const char* diretivas;
        const char* venda; // field 152
        const char* parametros;
        const char* resposta; // the operator's answer to the different total
        int32_t resultado;
        const char* valorFinal; // field 0 afterwards
        const char* produtosFinais;
        const char* texto154; // nullptr: no result 154
        const char* mensagem; // command 3 text, or nullptr
    } casos[] = {
        {"same total", 7, "PRODC:01,Gasolina,x;02,Etanol,y;03,Diesel,z;", kVenda, "", nullptr,
         RET_PROXIMO, "8000", kVenda, nullptr, nullptr},
        {"other total confirmed", 7, "PRODC:01,Gasolina,x;02,Etanol,y;", kVenda,
         "{VendaValorDiferenteHabilitada=1}", "0", RET_PROXIMO, "7000", kCasados,
         "Confirma Valor Total Diferente R$ 70,00", nullptr},
        {"other total refused by the operator", 7, "PRODC:01,Gasolina,x;02,Etanol,y;", kVenda,
         "{VendaValorDiferenteHabilitada=1}", "1", -2, "8000", kVenda,
         "Confirma Valor Total Diferente R$ 70,00", nullptr},
        // Nothing is sold: the host is never told it succeeded.
        {"other total not allowed", 7, "PRODC:01,Gasolina,x;02,Etanol,y;", kVenda, "", nullptr,
         -100, "8000", kVenda, "Confirma Valor Total Diferente R$ 70,00",
         "Venda valor diferente nao permitida"},
        {"list cut to PRODQ", 7, "PRODQ:1;PRODC:01,Gasolina,x;02,Etanol,y;03,Diesel,z;", kVenda,
         "{VendaValorDiferenteHabilitada=1}", "0", RET_PROXIMO, "5000",
         "01,GASOLINA,10.00,50,00;", "Confirma Valor Total Diferente R$ 50,00", nullptr},
        {"no sale products", 7, "PRODC:01,Gasolina,x;", nullptr, "", nullptr, -41, "8000",
         nullptr, nullptr, "Nenhum produto informado"},
        {"no server list", 7, "TEL:1;", kVenda, "", nullptr, -41, "8000", kVenda, nullptr,
         "Nenhum produto informado"},
        {"another function", 3, "TEL:1;", kVenda, "", nullptr, RET_PROXIMO, "8000", kVenda,
         nullptr, nullptr},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        EncerraTransacao();
        Prepara(0, Registro('1', B(Registro1("0015"))) + Registro('5', B(c.diretivas)));
        char erro[kTamanhoErroParametros] = {};
        // The additional parameters are read after Prepara has reset the transaction and before
        // the consultation, which consults them when the totals differ.
        ASSERT_EQ(InterpretaParametrosAdicionais(c.parametros, erro, c.funcao), 0);
        DefineCodigoFuncaoAtual(c.funcao);
        ArmazenaCampo(0, "8000");
        if (c.venda) ArmazenaCampo(152, c.venda);
        if (c.resposta) host->Responde(c.resposta);
        EXPECT_EQ(ExecutaConsultaCartao(), c.resultado);
        // No scripted answer may be left over: this proves that the question was really asked in
        // the cases that supply one.
        EXPECT_EQ(host->Pendentes(), 0u);
        EXPECT_STREQ(ObtemCampo(0), c.valorFinal);
        if (c.produtosFinais) EXPECT_STREQ(ObtemCampo(152), c.produtosFinais);
        else EXPECT_EQ(ObtemCampo(152), nullptr);
        EXPECT_EQ(De(154), c.texto154 ? std::vector<std::string>{c.texto154}
                                      : std::vector<std::string>{});
        // The null test on c.mensagem stands before the comparison because comparing a std::string
        // with a null pointer is undefined.
        const bool mostrou =
            std::any_of(host->coletas.begin(), host->coletas.end(), [&](const auto& k) {
                return k.comando == CMD_MENSAGEM && c.mensagem && k.dados == c.mensagem;
            });
        EXPECT_EQ(mostrou, c.mensagem != nullptr);
    }
}
