// The transaction request builders against the loopback server: the bytes each main
// builder puts on the wire, the header word that points at the card data, the request
// and message codes chosen; the supervisor retry; an approved typed-card sale from the
// builder through the exchange and the reply processing; requests that do not fit.
#include "AuxiliarRespostas.h"
#include "BaseConexaoTeste.h"
#include "CliNavro.h"
#include "engine/AcoesOpcaoMenu.h"
#include "session/ArmazemCampos.h"
#include "messages/DiretivasColeta.h"
#include "session/EstadoPersistente.h"
#include "foundation/FuncoesHash.h"
#include "messages/MontaRequisicao.h"
#include "messages/RequisicaoNavro.h"
#include "support/ServidorNavroFalso.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace aux;
using namespace std::string_literals;

// Puts fields and marks in shared state, runs a request builder, and compares what the scripted
// server received and what the host was given. Prepara scripts and starts the server, then
// NovaTransacao gives a clean transaction with the sale data that kAdm repeats, so fields, marks
// and network codes go in after it and before the builder. VerificaCasos runs tables of refused
// requests; the later tests cover approvals, the supervisor retry, the choice of server and
// requests turned down before sending. Received requests include the opening exchange, so counts
// start at 1.
const std::string kAdm = "ADM:20261227;101500;123;;OPER;\0"s;
// Track 2 brings the '=' that VerificaCasos looks for in the request buffer afterwards; the typed
// card numbers have none.
const std::string kTrilha2 = "4000000000000002=28121010000";
// Each field ends in a zero byte. The s suffix keeps the zeros inside the string; a plain literal
// would end at the first one.
const std::string kTrailer = "VRSCLI:Cc102\0CPLCLI:012\0TRAT:1\0"s;

Bytes Aprovacao() {
    return RegistrosAprovacao();
}

// The fields start after a 30-byte header; a frame with nothing beyond it gives an empty text.
std::string Dados(const RequisicaoDecodificada& r) {
    return r.quadro.size() > 30 ? std::string(r.quadro.begin() + 30, r.quadro.end()) : "";
}
// Little-endian word at bytes 18 and 19: 39 and 0 give 39. It is the position of the card field
// counted from the first data byte, not from the start of the frame, and 0 when there is no card.
// The frame must have at least 20 bytes.
uint16_t Palavra(const RequisicaoDecodificada& r) {
    return static_cast<uint16_t>(r.quadro[18] | (r.quadro[19] << 8));
}

class MontaRequisicaoTest : public BaseConexaoTeste {
  protected:
    void TearDown() override {
        EncerraTransacao();
        BaseConexaoTeste::TearDown();
    }
    // The opening exchange, then one reply per entry (message code, records).
    void Prepara(const std::vector<std::pair<uint8_t, Bytes>>& respostas, bool conecta = true,
                 const std::string& prefixoLista = "") {
        servidor.Aceita().RespondeAbertura([](const RequisicaoDecodificada& req) {
            return MontaRespostaV1(req, 0, RegistroConfiguracao(60));
        });
        for (const auto& [mensagem, registros] : respostas)
            servidor.Recebe().Responde([=](const RequisicaoDecodificada& req) {
                // mensagem becomes the builder's return value, as 5 and 48 show, except that 40
                // starts the supervisor retry when the transaction permits it. Both values are
                // copied, because the answer is sent after Prepara has returned.
                return MontaRespostaV1(req, mensagem, registros);
            });
        servidor.Inicia();
        // Entries in prefixoLista come before the real server and push its index up: two of them
        // make it index 2.
        ConfiguraLista(prefixoLista + "127.0.0.1:" + std::to_string(servidor.Porta()) + ";",
                       "[Navro]\r\nTempoAdicionalEspera=5\r\nTempoEsperaConexao=1\r\n");
        // Tests of the identified cancellation pass false, since that builder opens the link to
        // the server it is told to use.
        if (conecta) {
            ASSERT_EQ(ConectaServidorNavro(-1, 0, 3), 0);
        }
        NovaTransacao();
    }
    // Gives the next transaction a new host and reset marks while the link stays open, so requests
    // keep adding up on one connection.
    void NovaTransacao() {
        EncerraTransacao();
        host.reset();
        host = std::make_unique<HostRoteirizado>();
        ReiniciaEstadoTransacao();
        // These values make up the text of kAdm, 20261227;101500;123;;OPER; so a change here has
        // to be made there too.
        ASSERT_EQ(DefineDadosVenda("20261227", "101500", "123", "OPER", "", "", ""), 0);
    }
    std::vector<std::string> De(int32_t tipo) const {
        std::vector<std::string> r;
        for (const auto& c : host->resultados)
            if (c.tipoCampo == tipo) r.push_back(c.texto);
        return r;
    }
    // Hides aux::Campos inside the fixture: this one stores fields, the other splits a received
    // frame and must be called with its namespace.
    static void Campos(std::initializer_list<std::pair<int32_t, const char*>> campos) {
        for (const auto& [slot, texto] : campos)
            ArmazenaCampo(slot, texto);
    }

    ServidorNavroFalso servidor;
};

// prepara fills the shared state, monta runs the builder and returns its result. campos is
// compared byte for byte, empty fields included; offsetCartao counts from the start of campos and
// is 0 when the request has no card field.
struct CasoRequisicao {
    const char* nome;
    std::function<void()> prepara;
    std::function<int32_t()> monta;
    uint8_t requisicao;
    std::string campos;  // the request's fields before the trailer
    int32_t offsetCartao; // header word
};

// Each case refused by the server (code 5): the request's code, fields and header word, and
// nothing of the card left in the request buffer.
class MontaRequisicaoCasosTest : public MontaRequisicaoTest {
  protected:
    template <std::size_t N> void VerificaCasos(const CasoRequisicao (&casos)[N]) {
        std::vector<std::pair<uint8_t, Bytes>> respostas;
        for (std::size_t i = 0; i < N; ++i)
            respostas.emplace_back(5, Registro('D', B("Recusada")));
        Prepara(respostas);
        for (std::size_t i = 0; i < N; ++i) {
            const CasoRequisicao& caso = casos[i];
            SCOPED_TRACE(caso.nome);
            NovaTransacao();
            // Some cases select function 2 or 7; clearing it here keeps that choice from reaching
            // the next case.
            DefineCodigoFuncaoAtual(0);
            caso.prepara();
            EXPECT_EQ(caso.monta(), 5);
            const auto recebidas = servidor.RecebidasSemServico49();
            // The opening exchange and one request per case so far: the first case expects 2. A
            // builder that sent twice would fail here.
            ASSERT_EQ(recebidas.size(), i + 2);
            const RequisicaoDecodificada& req = recebidas.back();
            EXPECT_EQ(req.quadro[3], caso.requisicao);
            EXPECT_EQ(Dados(req), caso.campos + kTrailer);
            EXPECT_EQ(Palavra(req), caso.offsetCartao);
            // The whole buffer is searched, so a track left anywhere in it is found.
            EXPECT_EQ(std::memchr(RequisicaoNavro(), '=', kTamanhoRequisicaoNavro), nullptr);
        }
        DefineCodigoFuncaoAtual(0);
        EXPECT_TRUE(servidor.Termina());
    }
};

TEST_F(MontaRequisicaoCasosTest, MainBuildersPutTheirFieldsOnTheWireInOrder) {
    const std::string cartaoT2 = kTrilha2 + "\0"s;
    // Track 2 and track 1 share one card field, separated by byte 4. The literal is split after
    // the escape because B4 would otherwise be taken as more hexadecimal digits.
    const std::string cartaoT1 = kTrilha2 + "\x04" "B4000000000000002^NOME^2812" + "\0"s;
    // The expected texts are split after a zero byte when a digit follows: joined, the escape and
    // a following 17 would be read as one octal character.
    const CasoRequisicao casos[] = {
        {"credit sale, issuer instalments under network 93",
         [] {
             // Slot 0 loses its comma and leading zeros: 000100,00 goes out as 10000. The card
             // position is 3 for 93, 31 for kAdm and 5 for the fields 1 and 17 with their zeros,
             // 39 in all.
             DefineCodigoRede(93);
             Campos({{0, "000100,00"}, {1, "2"}, {7, kTrilha2.c_str()}, {15, "1228"},
                     {17, "3"}, {10, "123"}, {27, ""}});
         },
         [] { return ExecutaTrnVendaPorModalidade(nullptr); }, 56,
         "93\0"s + kAdm + "1\0" "17\0"s + cartaoT2 + "10000\0" "3\0" "\0" "1228\0" "\0" "\0" "\0"
             "CSEG:123\0"s,
         static_cast<int32_t>(3 + kAdm.size() + 5)},
        {"credit sale at sight, typed card, credit mark, no instalment count, fee of slot 69",
         [] {
             // With this mark form 0 goes out as 7, not as the 4 of the approved sale further
             // down. The missing slot 17 is sent as 1 instalment, and the fee 0,50 as 50.
             IndicadoresTransacao().CreditoConsulta = 1;
             Campos({{0, "2500"}, {1, "0"}, {14, "5500000000000004"}, {5, "12345678909"},
                     {69, "0,50"}, {90, "LIVRE"}});
         },
         [] { return ExecutaTrnVendaPorModalidade(nullptr); }, 56,
         "\0"s + kAdm + "2\0" "7\0" "5500000000000004\0" "2500\0" "1\0" "50\0" "\0" "\0" "\0"
             "\0" "CPF:12345678909\0" "BUFL:LIVRE\0"s,
         static_cast<int32_t>(1 + kAdm.size() + 4)},
        {"magnetic credit end step with tracks 1 and 2 and chip data",
         [] {
             Campos({{0, "990"}, {1, "1"}, {7, kTrilha2.c_str()},
                     {8, "B4000000000000002^NOME^2812"}, {17, "0"}, {62, "9F2608"}});
         },
         [] { return EnviaTransacaoCredito(nullptr); }, 56,
         "98\0"s + kAdm + "1\0" "4\0"s + cartaoT1 + "990\0" "1\0" "\0" "\0" "\0" "\0" "\0"
             "CHIP:9F2608;\0"s,
         static_cast<int32_t>(3 + kAdm.size() + 4)},
        {"debit at sight with the tags, prepaid and virtual card, account type 2",
         [] {
             // Leading zeros go from slots 18 and 2 as well: 010 becomes 10 and 0020 becomes T:20.
             // The request opens with 50, not with the network 15 set here.
             DefineCodigoRede(15);
             Campos({{0, "1500"}, {7, kTrilha2.c_str()}, {9, "PINBLOCK"}, {18, "010"},
                     {2, "0020"}, {265, "LC"}, {249, "2"}, {321, "DOC1"}});
             IndicadoresTransacao().MarcaVoucher = 0;
         },
         [] {
             // The card selections are made before the builder runs, since they have to be in
             // place when it writes the TCARTAO tags 1 and 8.
             SelecionaCartaoPrePago(nullptr);
             SelecionaCartaoVirtual(nullptr);
             return ExecutaTrnPagamentoCartao(nullptr);
         },
         32,
         "50\0"s + kAdm + "1500\0"s + cartaoT2 + "PINBLOCK\0" "10\0" "T:20\0" "LINHA_CREDITO:LC\0"
             "TCARTAO:1\0" "TCARTAO:8\0" "TDEB:01\0" "ENTRYMD:1\0" "DOC:DOC1\0"s,
         static_cast<int32_t>(3 + kAdm.size() + 5)},
        {"credit card cancellation of a swiped card",
         [] {
             // A swiped card gives request 54 and the typed one in the next case 55. Slot 9 adds
             // the SNH tag; without it, as in the next two cases, the tag is left out.
             Campos({{7, kTrilha2.c_str()}, {28, "0050,00"}, {13, "778899"}, {26, "1227"},
                     {9, "PB"}});
         },
         [] { return ExecutaCancelamentoCartao(nullptr); }, 54,
         "\0"s + kAdm + cartaoT2 + "5000\0" "778899\0" "1227\0" "SNH:PB\0"s,
         static_cast<int32_t>(1 + kAdm.size())},
        {"credit card cancellation of a typed card",
         [] { Campos({{14, "5500000000000004"}, {28, "100"}}); },
         [] { return ExecutaCancelamentoCartao(nullptr); }, 55,
         "\0"s + kAdm + "5500000000000004\0" "100\0" "\0" "\0"s,
         static_cast<int32_t>(1 + kAdm.size())},
        {"debit card cancellation",
         [] {
             // Function 2 turns the same builder to the debit request: 35 for a swiped card
             // instead of 54.
             DefineCodigoFuncaoAtual(2);
             Campos({{7, kTrilha2.c_str()}, {28, "100"}});
         },
         [] { return ExecutaCancelamentoCartao(nullptr); }, 35,
         "\0"s + kAdm + cartaoT2 + "100\0" "\0" "\0"s, static_cast<int32_t>(1 + kAdm.size())},
        {"instalment debit, plan field, slot 29 beginning with 1",
         [] {
             // The plan travels as one field whose parts are joined by byte 4: 2, the plan P1, 4
             // instalments and the 1 of slot 29. Slot 24 does not appear in the request.
             Campos({{0, "3000"}, {7, kTrilha2.c_str()}, {23, "P1"}, {17, "4"}, {24, "05"},
                     {29, "1"}});
         },
         [] { return ExecutaTrnDebitoParcelado(nullptr); }, 38,
         "\0"s + kAdm + "3000\0"s + cartaoT2 + "\0" "2\x04P1\x04" "4\x04" "1\0"s,
         static_cast<int32_t>(1 + kAdm.size() + 5)},
        {"instalment debit, first-instalment date directive, slot 29 beginning with 0",
         [] {
             // With this directive slot 22 follows as the DTPARC1 tag. No plan is stored here; the
             // joined field has two parts, 4 and the count 2, and the request is 36 instead of 38.
             DiretivasColeta().HabilitaDataPrimeiraParcela = 1;
             Campos({{0, "3000"}, {7, kTrilha2.c_str()}, {17, "2"}, {22, "01022027"},
                     {29, "0"}});
         },
         [] { return ExecutaTrnDebitoParcelado(nullptr); }, 36,
         "\0"s + kAdm + "3000\0"s + cartaoT2 + "\0" "4\x04" "2\0" "DTPARC1:01022027\0"s,
         static_cast<int32_t>(1 + kAdm.size() + 5)},
        {"network 153, merchant instalments",
         [] { Campos({{0, "700"}, {1, "1"}, {14, "6000000000000001"}, {17, "2"}}); },
         [] { return ExecutaTrnRede153(nullptr); }, 240,
         "153\0"s + kAdm + "01\0" "6000000000000001\0" "700\0" "2\0" "4\0"s,
         static_cast<int32_t>(4 + kAdm.size() + 3)},
        {"product voucher: service 45, no card field",
         [] { Campos({{0, "1200"}, {153, "VC1"}, {70, "P9"}}); },
         [] { return ExecutaTrnVoucherProduto(nullptr); }, 240,
         "45\0"s + kAdm + "90\0" "01\0" "1200\0" "VC1\0" "P9\0"s, 0},
        {"gift card cancellation, operation 4, typed card",
         [] { Campos({{14, "7000000000000000"}, {15, "1229"}, {28, "10"}}); },
         [] { return ExecutaCancelamentoGift4(nullptr); }, 247,
         "\0"s + kAdm + "4\0" "2\0" "7000000000000000\0" "1229\0" "10\0" "\0" "\0"s,
         static_cast<int32_t>(1 + kAdm.size() + 4)},
    };
    VerificaCasos(casos);
}

TEST_F(MontaRequisicaoCasosTest, CreditCyclePrivateLabelPreAuthorisationAndPointsBuilders) {
    const std::string cartaoT2 = kTrilha2 + "\0"s;
    const std::string digitado = "6000000000000001\0"s;
    const CasoRequisicao casos[] = {
        {"credit-cycle sale, merchant instalments",
         [] {
             // This mark sends the common sale builder to the credit-cycle request, 18 instead of
             // 56. The instalment count 3 is followed by a mark, also 3, for merchant instalments.
             IndicadoresTransacao().ModoCiclos = 1;
             Campos({{0, "1000"}, {1, "1"}, {7, kTrilha2.c_str()}, {15, "1228"}, {9, "PIN"},
                     {26, "2612"}, {25, "AUT1"}, {13, "DOC9"}, {18, "0,50"}, {17, "3"},
                     {41, "2"}, {348, "V7"}});
         },
         [] { return ExecutaTrnVendaPorModalidade(nullptr); }, 18,
         "\0"s + kAdm + "3\0"s + cartaoT2 + "1228\0" "1000\0" "PIN\0" "2612\0" "AUT1\0" "DOC9\0"
             "50\0" "3\0" "3\0" "CICLOS:2\0" "CTAH:V7\0"s,
         static_cast<int32_t>(1 + kAdm.size() + 2)},
        {"credit-cycle sale of a modality without a mark",
         [] {
             // Form 33 has no mark, so the builder's fields end right after the instalment count,
             // sent as 1 because slot 17 is empty.
             IndicadoresTransacao().ModoCiclos = 1;
             Campos({{0, "10"}, {1, "33"}, {14, "5500000000000004"}});
         },
         [] { return ExecutaTrnVendaCiclos(); }, 18,
         "\0"s + kAdm + "3\0" "5500000000000004\0" "\0" "10\0" "\0" "\0" "\0" "\0" "\0" "1\0"s,
         static_cast<int32_t>(1 + kAdm.size() + 2)},
        {"private-label sale query, pre-dated",
         [] {
             // P-7 of slot 42 is reduced to its digit 7. The card stands at 2 + 31 + 1 + 3 + 2 + 2
             // = 41: the field 5, kAdm, an empty field, 10 and the two codes 4.
             Campos({{0, "700"}, {1, "18"}, {14, "6000000000000001"}, {15, "1229"}, {41, "1"},
                     {42, "P-7"}});
         },
         [] { return ExecutaTrnPrivateLabel(4); }, 240,
         "5\0"s + kAdm + "\0" "10\0" "4\0" "4\0"s + digitado + "700\0" "1229\0" "\0" "1\0" "\0"
             "7\0" "\0"s,
         static_cast<int32_t>(2 + kAdm.size() + 1 + 3 + 2 + 2)},
        {"private-label withdrawal takes the second value; a modality outside has no mark",
         [] { Campos({{0, "700"}, {2, "300"}, {1, "14"}, {14, "6000000000000001"}}); },
         [] { return ExecutaTrnPrivateLabel2(nullptr); }, 240,
         "5\0"s + kAdm + "\0" "10\0" "2\0" "3\0"s + digitado + "300\0" "\0" "\0" "\0" "\0" "\0"
             "\0"s,
         static_cast<int32_t>(2 + kAdm.size() + 1 + 3 + 2 + 2)},
        {"private-label cancellation",
         [] { Campos({{7, kTrilha2.c_str()}, {28, "55,00"}, {26, "26122026"}, {13, "D3"}}); },
         [] { return ExecutaCancelamentoPrivateLabel(nullptr); }, 240,
         "5\0"s + kAdm + "\0" "10\0" "5\0"s + cartaoT2 + "5500\0" "26122026\0" "D3\0"s,
         static_cast<int32_t>(2 + kAdm.size() + 1 + 3 + 2)},
        {"pre-authorisation outside the fuel-card function",
         [] {
             // Outside function 7 the product list of slot 152 is not sent; the next case sends it
             // in PRODC, after FUELCTRL.
             Campos({{0, "1500"}, {7, kTrilha2.c_str()}, {15, "1228"}, {9, "PIN"}, {10, "321"},
                     {152, "GAS,Gasolina,10,1500;"}});
         },
         [] { return ExecutaTrnPreAutorizacao(nullptr); }, 18,
         "\0"s + kAdm + "0\0"s + cartaoT2 + "1228\0" "1500\0" "PIN\0" "\0" "CSEG:321\0"s,
         static_cast<int32_t>(1 + kAdm.size() + 2)},
        {"fuel-card pre-authorisation with the typed product list",
         [] {
             DefineCodigoFuncaoAtual(7);
             Campos({{0, "1500"}, {7, kTrilha2.c_str()}, {152, "GAS,Gasolina,10,1500;"}});
         },
         [] { return ExecutaTrnPreAutorizacao(nullptr); }, 18,
         "\0"s + kAdm + "0\0"s + cartaoT2 + "\0" "1500\0" "\0" "\0" "FUELCTRL:1;\0"
             "PRODC:GAS,Gasolina,10,1500;\0"s,
         static_cast<int32_t>(1 + kAdm.size() + 2)},
        {"fuel-card pre-authorisation without products",
         [] {
             // Without slot 152 an empty field stands where PRODC would be, so the number of
             // fields does not change.
             DefineCodigoFuncaoAtual(7);
             Campos({{0, "1500"}, {14, "5500000000000004"}});
         },
         [] { return ExecutaTrnPreAutorizacao(nullptr); }, 18,
         "\0"s + kAdm + "0\0" "5500000000000004\0" "\0" "1500\0" "\0" "\0" "FUELCTRL:1;\0" "\0"s,
         static_cast<int32_t>(1 + kAdm.size() + 2)},
        {"Parcele Mais",
         [] {
             // Slots 23, 17 and 87 make up one field after a leading 3, joined by byte 4: 3, P2, 4
             // and 500.
             Campos({{0, "2000"}, {7, kTrilha2.c_str()}, {9, "PIN"}, {23, "P2"}, {17, "4"},
                     {87, "500"}});
         },
         [] { return ExecutaTrnParceleMais(nullptr); }, 38,
         "\0"s + kAdm + "2000\0"s + cartaoT2 + "PIN\0" "3\x04" "P2\x04" "4\x04" "500\0"s,
         static_cast<int32_t>(1 + kAdm.size() + 5)},
        {"network 193 with its fee",
         [] { Campos({{0, "800"}, {7, kTrilha2.c_str()}, {18, "1,00"}}); },
         [] { return ExecutaTrnRede193(nullptr); }, 240,
         "193\0"s + kAdm + "1\0" "01\0" "1\0"s + cartaoT2 + "800\0" "VLRADD:100\0"s,
         static_cast<int32_t>(4 + kAdm.size() + 2 + 3 + 2)},
        {"network 118 cancellation, typed card",
         [] { Campos({{14, "6000000000000001"}, {28, "90"}, {13, "D1"}, {26, "2612"}}); },
         [] { return ExecutaCancelamentoRede118(nullptr); }, 240,
         "118\0"s + kAdm + "3\0" "01\0" "2\0"s + digitado + "90\0" "D1\0" "2612\0"s,
         static_cast<int32_t>(4 + kAdm.size() + 2 + 3 + 2)},
        {"network 82 withdrawal in instalments",
         [] { Campos({{7, kTrilha2.c_str()}, {2, "5000"}, {9, "PIN"}, {17, "3"}}); },
         [] { return ExecutaSaqueRede82(nullptr); }, 73,
         "82\0"s + kAdm + cartaoT2 + "5000\0" "PIN\0" "3\0" "ENTRYMD:1\0"s,
         static_cast<int32_t>(3 + kAdm.size())},
        {"points redemption, typed card",
         [] { Campos({{14, "6000000000000001"}, {346, "300"}}); },
         [] { return ExecutaResgatePontos(nullptr); }, 240,
         "\0"s + kAdm + "1\0" "03\0" "2\0"s + digitado + "300\0"s,
         static_cast<int32_t>(1 + kAdm.size() + 2 + 3 + 2)},
        {"points cancellation",
         [] { Campos({{7, kTrilha2.c_str()}, {347, "1.500"}, {13, "D2"}, {26, "2612"}}); },
         [] { return ExecutaCancelamentoPontos(nullptr); }, 240,
         "\0"s + kAdm + "1\0" "12\0" "1\0"s + cartaoT2 + "1500\0" "D2\0" "2612\0"s,
         static_cast<int32_t>(1 + kAdm.size() + 2 + 3 + 2)},
    };
    VerificaCasos(casos);
}

// Modality 6, in the credit sale and in the credit-cycle sale, is the instalment query of the
// credit cycles: request 63 and no sale; in a sale its answer is shown and the function
// starts over.
TEST_F(MontaRequisicaoTest, ModalitySixSendsTheInstalmentQueryAndNoSale) {
    Prepara({{0, Registro('I', B("3 x 333,33"))}, {0, Registro('I', B("3 x 333,33"))}});
    // The same fields go through both sale paths. The expected request is identical, so the cycle
    // mark must not change code 63 or its fields.
    for (const bool ciclos : {false, true}) {
        SCOPED_TRACE(ciclos);
        NovaTransacao();
        IndicadoresTransacao().ModoCiclos = ciclos ? 1 : 0;
        Campos({{0, "1000"}, {1, "6"}, {14, "5500000000000004"}, {17, "3"}});
        EXPECT_EQ(ExecutaTrnVendaPorModalidade(nullptr), -10000);
        const auto req = servidor.RecebidasSemServico49().back();
        EXPECT_EQ(req.quadro[3], 63);
        EXPECT_EQ(Dados(req), "\0"s + kAdm + "1\0" "1000\0" "5500000000000004\0" "3\0" "\0" "\0"
                                  "\0" "\0"s + kTrailer);
        EXPECT_EQ(Palavra(req), static_cast<int32_t>(1 + kAdm.size() + 2 + 5));
        EXPECT_EQ(QuantidadeConfirmacoes(), 0);
    }
    // The opening and one query per pass: no sale request followed either of them.
    EXPECT_EQ(servidor.RecebidasSemServico49().size(), 3u);
    EXPECT_TRUE(servidor.Termina());
}

// The private-label modalities: the mark, the message code and the name of the approval.
TEST_F(MontaRequisicaoTest, PrivateLabelModalityChoosesMarkMessageCodeAndName) {
    struct Caso {
        const char* forma;
        const char* marca; // nullptr: no mark field
        const char* codigo;
        const char* nome;
    };
    // Forms 8 and 19 stand just outside the marked ones at 9 and 18: they have no mark and end in
    // message code 9999 and the name Outro.
    const Caso casos[] = {
        {"9", "1", "0200", "Cartao de Credito a Vista"},
        {"12", "4", "0203", "Cartao de Credito Parcelado Administradora"},
        {"13", "1", "0200", "Saque Rotativo"},
        {"16", "3", "0203", "Consulta Saque Parcelado"},
        {"18", "4", "0201", "Consulta Venda Pre-Datada"},
        {"8", nullptr, "9999", "Outro"},
        {"19", nullptr, "9999", "Outro"},
    };
    std::vector<std::pair<uint8_t, Bytes>> respostas;
    for (std::size_t i = 0; i < std::size(casos); ++i)
        respostas.emplace_back(0, Aprovacao());
    Prepara(respostas);
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.forma);
        NovaTransacao();
        Campos({{0, "100"}, {1, caso.forma}, {14, "6000000000000001"}});
        EXPECT_EQ(ExecutaTrnPrivateLabel1(nullptr), 0);
        const auto campos = aux::Campos(servidor.RecebidasSemServico49().back().quadro);
        ASSERT_GT(campos.size(), 6u);
        // Field 5, counted from 0, is the mark, after 5, kAdm, an empty field, 10 and the
        // operation code. Without a mark the card number moves up into its place.
        EXPECT_EQ(campos[5], caso.marca ? caso.marca : "6000000000000001");
        EXPECT_EQ(De(100), std::vector<std::string>{caso.codigo});
        EXPECT_EQ(De(101), std::vector<std::string>{caso.nome});
        EXPECT_EQ(De(102), std::vector<std::string>{"T.E.F."});
    }
    EXPECT_TRUE(servidor.Termina());
}

struct CasoModalidade {
    int32_t rede;
    const char* forma;
    bool marcaCredito;
    bool menuProduto;
    const char* modalidade;
    const char* codigo; // result 100 of the approval
    const char* nome;   // result 101
};

TEST_F(MontaRequisicaoTest, ModalityTableChoosesFieldMessageCodeAndName) {
    // The same form can give different codes: 2 becomes 4 under network 129 and 3 in the row with
    // -1. Form 55 goes out unchanged, with message code 0299 and the name Outro.
    const CasoModalidade casos[] = {
        {96, "0", false, false, "", "0200", "Cartao de Credito a Vista"},
        {129, "2", false, false, "4", "0200", "Cartao de Credito a Vista"},
        {-1, "0", false, true, "23", "0200", "Cartao de Credito a Vista"},
        {-1, "33", true, false, "6", "0204", "Cartao de Credito a Vista Com Juros"},
        {93, "1", false, false, "16", "0202", "Cartao de Credito Parcelado Estabelecimento"},
        {-1, "4", true, false, "7", "0299", "Cartao de Credito Pro-Rata"},
        {-1, "2", false, false, "3", "0203", "Cartao de Credito Parcelado Administradora"},
        {-1, "40", false, false, "25", "0203", "Cartao de Credito Parcelado Administradora"},
        {-1, "55", false, false, "55", "0299", "Outro"},
    };
    std::vector<std::pair<uint8_t, Bytes>> respostas;
    for (std::size_t i = 0; i < std::size(casos); ++i)
        respostas.emplace_back(0, Aprovacao());
    Prepara(respostas);
    for (std::size_t i = 0; i < std::size(casos); ++i) {
        const CasoModalidade& caso = casos[i];
        SCOPED_TRACE(std::to_string(caso.rede) + " forma " + caso.forma);
        NovaTransacao();
        // Set in each pass, -1 included, so a row does not run with the network of the one before.
        DefineCodigoRede(caso.rede);
        IndicadoresTransacao().CreditoConsulta = caso.marcaCredito;
        IndicadoresTransacao().MenuProduto = caso.menuProduto;
        Campos({{0, "100"}, {1, caso.forma}, {14, "5500000000000004"}});
        EXPECT_EQ(ExecutaTrnVendaPorModalidade(nullptr), 0);
        const auto campos = aux::Campos(servidor.RecebidasSemServico49().back().quadro);
        ASSERT_GT(campos.size(), 4u);
        // Counting from zero, the fields are network, kAdm, card entry, modality, card and value.
        EXPECT_EQ(campos[3], caso.modalidade);
        EXPECT_EQ(campos[5], caso.menuProduto ? "" : "100"); // no value under the product menu
        EXPECT_EQ(De(100), std::vector<std::string>{caso.codigo});
        EXPECT_EQ(De(101), std::vector<std::string>{caso.nome});
        EXPECT_EQ(De(102), std::vector<std::string>{"T.E.F."});
    }
    EXPECT_TRUE(servidor.Termina());
}

TEST_F(MontaRequisicaoTest, ApprovedTypedCardSaleIsRecordedPendingWithItsResults) {
    Prepara({{0, Aprovacao()}});
    DefineCodigoRede(15);
    Campos({{0, "12345"}, {1, "0"}, {14, "5500000000000004"}, {15, "1228"}, {10, "321"}});
    const int32_t antes = QuantidadeConfirmacoes();
    EXPECT_EQ(ExecutaTrnVendaPorModalidade(nullptr), 0);

    const auto req = servidor.RecebidasSemServico49().back();
    EXPECT_EQ(req.quadro[3], 56);
    EXPECT_EQ(Dados(req), "15\0"s + kAdm + "2\0" "4\0" "5500000000000004\0" "12345\0" "1\0"
                              "\0" "1228\0" "\0" "\0" "\0" "CSEG:321\0"s + kTrailer);
    ASSERT_EQ(QuantidadeConfirmacoes(), antes + 1);
    RegistroConfirmacao r{};
    ASSERT_GT(ObtemConfirmacao(&r, antes), 0);
    EXPECT_EQ(r.CodigoRequisicao, 56);
    EXPECT_EQ(r.tipoPagamento, 3u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.dados)).substr(0, 6), "CONF-1");
    EXPECT_EQ(De(100), std::vector<std::string>{"0200"});
    EXPECT_EQ(De(101), std::vector<std::string>{"Cartao de Credito a Vista"});
    EXPECT_EQ(De(121), std::vector<std::string>{"VIA CLIENTE\n"});
    // The card number does not stay in the request buffer.
    EXPECT_EQ(std::string(RequisicaoNavro(), 16).find("5500"), std::string::npos);
    EXPECT_TRUE(servidor.Termina());
}

TEST_F(MontaRequisicaoTest, SupervisorRetryResendsTheRequestWithTheCode) {
    // The first answer asks for the supervisor, the second approves the request that is sent
    // again.
    Prepara({{40, Registro('D', B("Supervisor"))}, {0, Aprovacao()}});
    IndicadoresTransacao().PermiteSupervisor = 1;
    Campos({{0, "100"}, {1, "0"}, {14, "5500000000000004"}});
    host->RespondeComando(CMD_COLETA_CAMPO, "7319");
    const auto trace = TraceDurante([] { EXPECT_EQ(ExecutaTrnVendaPorModalidade(nullptr), 0); });
    // The code is a secret: the trace gives its length only.
    EXPECT_FALSE(TraceContem(trace, "7319"));
    EXPECT_TRUE(TraceContem(trace, "Coletou campo 531 com tamanho 4"));

    const auto chamadas = host->ChamadasDe(CMD_COLETA_CAMPO);
    ASSERT_EQ(chamadas.size(), 1u);
    EXPECT_EQ(chamadas[0].tipoCampo, 531);
    EXPECT_EQ(chamadas[0].dados, "Forneca o codigo do supervisor");
    const auto recebidas = servidor.RecebidasSemServico49();
    ASSERT_EQ(recebidas.size(), 3u);
    std::string primeira = Dados(recebidas[1]);
    // Guards the subtraction below: with a shorter text it would wrap round to a huge size.
    ASSERT_GE(primeira.size(), kTrailer.size());
    primeira.resize(primeira.size() - kTrailer.size());
    // The two tags go in before the trailer, not after it: the first request's fields stay as they
    // were and the trailer is written again.
    EXPECT_EQ(Dados(recebidas[2]), primeira + "SC:1\0SUPERVISOR:7319\0"s + kTrailer);
    EXPECT_TRUE(servidor.Termina());
}

TEST_F(MontaRequisicaoTest, SupervisorRetryRefusedByTheHostOrWithoutPermission) {
    Prepara({{40, {}}, {48, {}}});
    IndicadoresTransacao().PermiteSupervisor = 1;
    Campos({{0, "100"}, {1, "0"}, {14, "5500000000000004"}});
    host->RespondeComando(CMD_COLETA_CAMPO, "", 0); // empty code
    // An empty code ends the sale with -2 and no second request; the final count of 3 confirms it.
    EXPECT_EQ(ExecutaTrnVendaPorModalidade(nullptr), -2);
    NovaTransacao(); // the permission is a mark of the transaction
    Campos({{0, "100"}, {1, "0"}, {14, "5500000000000004"}});
    EXPECT_EQ(ExecutaTrnVendaPorModalidade(nullptr), 48);
    // NovaTransacao made a new host, so this list covers the second sale alone.
    EXPECT_TRUE(host->ChamadasDe(CMD_COLETA_CAMPO).empty());
    EXPECT_EQ(servidor.RecebidasSemServico49().size(), 3u);
    EXPECT_TRUE(servidor.Termina());
}

TEST_F(MontaRequisicaoTest, CreditSaleRefusalsWriteNoRequest) {
    Prepara({});
    Campos({{0, "100"}, {14, "5500000000000004"}});
    EXPECT_EQ(ExecutaTrnVendaPorModalidade(nullptr), -20); // no payment form
    // The count of 1 is the opening exchange, so the builder stopped before sending.
    EXPECT_EQ(servidor.RecebidasSemServico49().size(), 1u);
    EXPECT_TRUE(servidor.Termina());
}

TEST_F(MontaRequisicaoTest, IdentifiedCancellationUsesTheServerAfterTheSemicolon) {
    // Servers 0 and 1 are not listening: only the chosen third one is reached.
    Prepara({{0, Aprovacao()}}, false, "127.0.0.1:1;127.0.0.1:1;");
    // The text before the semicolon is the reference sent, the number after it an index into the
    // server list, counted from 0.
    EXPECT_EQ(ExecutaCancelamentoIdentificado("REF-778899;2"), 0);
    const auto recebidas = servidor.RecebidasSemServico49();
    ASSERT_EQ(recebidas.size(), 2u);
    EXPECT_EQ(recebidas[1].quadro[3], 58);
    EXPECT_EQ(Dados(recebidas[1]), "\0"s + kAdm + "REF-778899\0"s + kTrailer);
    EXPECT_EQ(Palavra(recebidas[1]), 0);
    // This cancellation reports in 110 and 111 where the sales use 100 and 101.
    EXPECT_EQ(De(110), std::vector<std::string>{"0200"});
    EXPECT_EQ(De(111), std::vector<std::string>{"Cancelamento de Cartao de Credito"});
    EXPECT_TRUE(De(112).empty());
    EXPECT_TRUE(servidor.Termina());
}

TEST_F(MontaRequisicaoTest, IdentifiedCancellationWithAnUnreachableServerGivesMinus5) {
    Prepara({}, false, "127.0.0.1:1;");
    // Index 0 is the prefixed entry, where nothing listens; the running server is index 1 and is
    // not tried in its place.
    EXPECT_EQ(ExecutaCancelamentoIdentificado("REF;0"), -5);
    servidor.Termina(200);
}

TEST_F(MontaRequisicaoTest, RequestsThatDoNotFitAreRefusedBeforeAnythingIsSent) {
    Prepara({});
    const int32_t antes = QuantidadeConfirmacoes();
    const std::string longa(kTamanhoRequisicaoNavro + 10, 'K');
    EXPECT_EQ(ExecutaCancelamentoIdentificado(longa.c_str()), kRequisicaoExcedida);

    // Fields that pass the end of the buffer halfway through the request.
    Campos({{0, "100"}, {1, "0"}, {7, kTrilha2.c_str()},
            {90, std::string(kTamanhoRequisicaoNavro - 200, 'B').c_str()},
            {336, std::string(300, 'P').c_str()}});
    EXPECT_EQ(ExecutaTrnVendaPorModalidade(nullptr), kRequisicaoExcedida);
    // The card data written before the overflow are wiped with the rest.
    for (int32_t i = 0; i < kTamanhoRequisicaoNavro; ++i)
        ASSERT_EQ(RequisicaoNavro()[i], 0) << i;
    EXPECT_EQ(servidor.RecebidasSemServico49().size(), 1u);
    EXPECT_EQ(QuantidadeConfirmacoes(), antes);
    EXPECT_TRUE(servidor.Termina());
}

TEST_F(MontaRequisicaoTest, GiftCardSaleChecksItsDataAndPaymentForms) {
    Prepara({{0, Aprovacao()}});
    // The table is shared with the builder, so the entries defined below are what the next calls
    // read.
    TabelaHash* dados = DadosAdicionaisVenda();
    EXPECT_EQ(ExecutaTrnCartaoPresente(""), -100); // no gift-card data
    HashDefineTexto(dados, "CartaoPresente", "6000111122223333");
    HashDefineTexto(dados, "FormaEntrada", "2");
    HashDefineTexto(dados, "ValorCartaoPresente", "5000");
    HashDefineTexto(dados, "RedeCartaoPresente", "88");
    // 3000 + 1000 is 4000, not the gift card's 5000, so the sale is refused before a request goes
    // out.
    EXPECT_EQ(ExecutaTrnCartaoPresente("{FPAG=1:3000;2:1000}"), -41);
    EXPECT_EQ(host->ChamadasDe(CMD_MENSAGEM_ESPERA).back().dados, "Valor invalido");
    EXPECT_EQ(servidor.RecebidasSemServico49().size(), 1u);

    // 3000 + 2000 matches 5000. In the request the forms are written again with a colon after each
    // value, where items would stand.
    EXPECT_EQ(ExecutaTrnCartaoPresente("{FPAG=1:3000;2:2000}"), 0);
    const auto req = servidor.RecebidasSemServico49().back();
    EXPECT_EQ(req.quadro[3], 240);
    EXPECT_EQ(Dados(req), "88\0"s + kAdm + "05\0" "11\0" "2\0" "6000111122223333\0"
                              "FPAG:1:3000:;2:2000:\0"s + kTrailer);
    // 3 bytes for 88, 31 for kAdm and 8 for 05, 11 and 2 with their zeros put the card at 42.
    EXPECT_EQ(Palavra(req), static_cast<int32_t>(3 + kAdm.size() + 8));
    EXPECT_EQ(De(100), std::vector<std::string>{"9900"});
    EXPECT_EQ(De(101), std::vector<std::string>{"Outro"});
    EXPECT_EQ(De(102), std::vector<std::string>{"Outro"});
    EXPECT_TRUE(servidor.Termina());
}

} // namespace
