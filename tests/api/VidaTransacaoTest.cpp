// The registry of the transaction's life as the library composes it at load: every part
// that registered a reset is back at its reset value when the next function starts.
#include "devices/ControlePP.h"
#include "devices/LeituraCartaoPP.h"
#include "devices/TratamentoChip.h"
#include "engine/AcoesOpcaoMenu.h"
#include "messages/DiretivasColeta.h"
#include "engine/PassoSenha.h"
#include "engine/PassosCartao.h"
#include "engine/PassosColeta.h"
#include "engine/PassosFinais.h"
#include "engine/PassosMenu.h"
#include "engine/PassosPagamento.h"
#include "engine/SenhaOperador.h"
#include "engine/Validadores.h"
#include "foundation/Mensagens.h"
#include "messages/Comprovante.h"
#include "messages/ConsultaCartao.h"
#include "messages/EnviaRecebeNavro.h"
#include "messages/MontaRequisicao.h"
#include "services/Cheque.h"
#include "messages/EstadoModulos.h"
#include "messages/NovaFormaPagamento.h"
#include "networks/Voucher.h"
#include "networks/cartaoprivado.h"
#include "networks/ems.h"
#include "networks/softway.h"
#include "services/valegas.h"
#include "messages/RequisicaoNavro.h"
#include "messages/RespostaTransacao.h"
#include "services/PinGenerico.h"
#include "services/RecargaCelular.h"
#include "services/SPTrans.h"
#include "networks/VisanetInterno.h"
#include "networks/venezuela.h"
#include "networks/nptc.h"
#include "session/ArmazemCampos.h"
#include "session/DialogoHost.h"
#include "session/Modulos.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>

namespace {

// What a function leaves in a part, and whether the part is back at its reset value.
struct Sonda {
    // Must move the part away from its reset value: the test calls reiniciado right after it and
    // stops if that already answers true.
    std::function<void()> marca;
    // Where several values are joined with "and", one moved value is enough to answer false after
    // the mark, while after the reset each of them must be back.
    std::function<bool()> reiniciado;
};

using M = ModuloNavro;

// The map is walked in the order of the ModuloNavro values, not in the order written here. All
// marks are made before the one reset, so a mark that reset another part would hide that part's
// result.
const std::map<M, Sonda>& Sondas() {
    // Not every reset value is zero. PermiteFallbackChip, HabilitacaoTipoCrediario and
    // ColetaValorValeGas go back to 1, so their marks write 0; writing 1 would change nothing.
    // Message 22 has no literal here: after a reset it must read the same as message 306.
    static const std::map<M, Sonda> kSondas{
        {M::DialogoHost,
         {[] { DesabilitaInterrupcaoResultado(); }, [] { return AbortaAoCancelar() != 0; }}},
        {M::ArmazemCampos,
         {[] {
              // The stored field and the network code fall under the same reset, so both are
              // moved; the code goes back to -1, not to 0.
              ArmazenaCampo(5, "4111111111111111");
              DefineCodigoRede(7);
          },
          [] { return ObtemCampo(5) == nullptr && ObtemCodigoRede() == -1; }}},
        {M::TextosMensagem,
         {[] { DefineTextoMensagem(22, "outro texto"); },
          [] { return std::strcmp(TextoMensagem(22), TextoMensagem(306)) == 0; }}},
        {M::Comprovante,
         {[] { ComprovanteInsereTextoVia(ComprovanteNavro(), 0, "linha", 0); },
          [] { return ComprovanteObtemVia(ComprovanteNavro(), 0) == nullptr; }}},
        {M::RespostaTransacao,
         {[] { IndicadoresResposta().RetemComprovante = 1; },
          [] { return IndicadoresResposta().RetemComprovante == 0; }}},
        {M::MontaRequisicao,
         {[] { IndicadoresTransacao().MarcaDebito = 1; },
          [] { return IndicadoresTransacao().MarcaDebito == 0; }}},
        {M::ConsultaCartao,
         {[] { *HabilitacaoOpcaoConsulta(OpcaoConsulta::PreDatado) = 1; },
          [] { return *HabilitacaoOpcaoConsulta(OpcaoConsulta::PreDatado) == 0; }}},
        {M::PassosColeta,
         {[] { DefineConfereCartaoRelido(1); }, [] { return ObtemConfereCartaoRelido() == 0; }}},
        {M::DiretivasColeta,
         {[] { DiretivasColeta().PermiteFallbackChip = 0; },
          [] { return DiretivasColeta().PermiteFallbackChip == 1; }}},
        {M::PassosMenu,
         {[] { DefineItemMenuIdentificado(1); }, [] { return ObtemItemMenuIdentificado() == 0; }}},
        {M::AcoesOpcaoMenu,
         {[] { *HabilitacaoAcaoMenu(HabilitacaoAcao::ColetaDadosCDC) = 1; },
          [] { return *HabilitacaoAcaoMenu(HabilitacaoAcao::ColetaDadosCDC) == 0; }}},
        {M::PassosCartao,
         {[] { *HabilitacaoCedulaIdentidade() = 1; },
          [] { return *HabilitacaoCedulaIdentidade() == 0; }}},
        {M::PassoSenha,
         {[] { *HabilitacaoCapacidade(Capacidade::SenhaObrigatoria) = 1; },
          [] { return *HabilitacaoCapacidade(Capacidade::SenhaObrigatoria) == 0; }}},
        {M::PassosPagamento,
         {[] { IniciaFluxoPreDatado(nullptr); }, [] { return ObtemFluxoPreDatado() == 0; }}},
        {M::PassosFinais,
         {[] { *HabilitacaoTipoCrediario() = 0; },
          [] { return *HabilitacaoTipoCrediario() == 1; }}},
        {M::SenhaOperador,
         {[] { MarcaRelatorioPorPeriodo(nullptr); },
          [] { return ObtemRelatorioPorPeriodo() == 0; }}},
        {M::Validadores,
         {[] { *HabilitacaoValidacao(HabilitacaoValidador::MesFechado) = 1; },
          [] { return *HabilitacaoValidacao(HabilitacaoValidador::MesFechado) == 0; }}},
        // A magnetic card read on the shared PIN pad (card type 0; -1 is "no read").
        {M::CartaoPinPadCompartilhado,
         {[] {
              // A record built by position: 11 digits, 76 spaces, 2 digits, 37 spaces, 3 digits
              // and so on, 342 characters in all. The second "00" group therefore starts at offset
              // 87, and changing one width shifts everything after it.
              const std::string saida = "000010100"
                                        "00" +
                                        std::string(76, ' ') + "00" + std::string(37, ' ') + "000" +
                                        std::string(104, ' ') + "00" + std::string(19, ' ') + "00" +
                                        std::string(16 + 3 + 26 + 6, ' ') + "00" +
                                        std::string(19, ' ') + std::string(8 + 3, ' ') + "000";
              TrataDadosCartaoLido(saida.data(), saida.size());
              DefineMensagemInsiraCartao(kMensagemInsiraCartaoChip);
              DefineDadosAdicionaisGoOnChip("9F3303E0F8C8");
          },
          [] {
              // The card read, the insert message and the extra chip data belong to one reset, so
              // all three must be back.
              return CartaoLidoPinPad().tipoCartao == -1 &&
                     MensagemInsiraCartao() == kMensagemInsiraOuPasseCartao &&
                     *DadosAdicionaisGoOnChip() == '\0';
          }}},
        {M::ControlePP,
         {[] { SolicitaNovaVerificacaoPinPad(); },
          [] { return ObtemNovaVerificacaoPinPad() == 0; }}},
        {M::MarcasModulos,
         {[] {
              MarcasDosModulos().PagamentoServicoComCartao = 1;
              DefineMarcasVendaAninhada(1, 1, 1);
              MarcasDosModulos().IndicadorRespostaA = 1;
          },
          [] {
              const MarcasModulos& m = MarcasDosModulos();
              // The nested-sale marks are looked at through vendaAninhadaTerceira. The mark never
              // sets continuacaoEmbutida; it only has to be null after the reset.
              return m.PagamentoServicoComCartao == 0 && m.vendaAninhadaTerceira == 0 &&
                     m.IndicadorRespostaA == 0 && m.continuacaoEmbutida == nullptr;
          }}},
        {M::RecargaCelular,
         {[] { DefineModoRecargaModulos(301, 0, 1); },
          [] { return ModoPagamentoRecargaCelular() == 1; }}},
        {M::CartaoTransporte,
         {[] { DefinePortaSPTrans("{PortaSPTrans=9}"); },
          [] { return PortaSPTransChamada() != 9; }}},
        {M::EPin,
         {[] { DefineModoRecargaModulos(656, 0, 1); }, [] { return ModoPinGenerico() == 1; }}},
        {M::Cheque, {[] { ProximoCheque(nullptr); }, [] { return IndiceCheque() == 0; }}},
        {M::EMS,
         {[] { DefineTipoSaidaConsultaEMS("S"); }, [] { return TipoSaidaConsultaEMS() == 'I'; }}},
        {M::NovaFormaPagamento,
         {[] {
              DefineCodigoFuncaoAtual(2);
              // Whatever modality the text yields, the probe only needs it to differ from -1, the
              // value after a reset.
              SalvaServicoNovaFormaPagamento(5, "2:4-9", 0);
          },
          [] { return ModalidadeNovaFormaPagamento() == -1; }}},
        {M::ValeGas, {[] { *ColetaValorValeGas() = 0; }, [] { return *ColetaValorValeGas() == 1; }}},
        {M::ChipPrivateLabel,
         {[] { DefineModoBremolda(641); }, [] { return ModoBremolda() == 0; }}},
        {M::Voucher,
         {[] {
              *HabilitacaoCodigoProdutoVoucher() = 1;
              *HabilitacaoIdentificacaoVoucher() = 1;
          },
          [] {
              return *HabilitacaoCodigoProdutoVoucher() == 0 &&
                     *HabilitacaoIdentificacaoVoucher() == 0;
          }}},
        {M::VarianteVenezuela,
         {[] { RedeConsultaModulos(200); }, [] { return OperacaoVenezuelaAtiva() == 0; }}},
        {M::CombustivelFrota,
         {[] { *nptc::FlagCIU() = 1; }, [] { return *nptc::FlagCIU() == 0; }}},
        {M::Visanet,
         {[] {
              visanet::E().cancelamentoGenerico = 1;
              std::strcpy(visanet::E().chaveResgate, "ABC123");
              // Unlike the two marks above, this one is not written straight into the state. The
              // reset must leave restricoesChamada null; an empty text would not do.
              DefineRestricoesModulos("0101");
          },
          [] {
              const visanet::Estado& e = visanet::E();
              return e.cancelamentoGenerico == 0 && e.chaveResgate[0] == '\0' &&
                     e.restricoesChamada == nullptr;
          }}},
        {M::Softway,
         {[] { MontaTabelaDeParcelasSoftway("505:03;573:00100;"); },
          [] { return JurosParcelasSoftway(3) == -1; }}},
    };
    return kSondas;
}

// Gives each test its own message catalogue and receipt. The parts themselves are process-wide and
// outlive the fixture, so what a test leaves in them would reach the next one without the reset in
// SetUp and the end in TearDown.
class VidaTransacaoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        catalogo = CriaCatalogoMensagens();
        DefineCatalogoDialogo(catalogo);
        CriaComprovanteNavro(0);
        ReiniciaEstadoTransacao();
    }
    void TearDown() override {
        EncerraTransacao();
        LiberaComprovanteNavro();
        // The dialogue has to let go of the catalogue before it is destroyed, or it would keep a
        // dangling pointer.
        DefineCatalogoDialogo(nullptr);
        DestroiCatalogoMensagens(catalogo);
    }
    CatalogoMensagens* catalogo = nullptr;
};

} // namespace

// Works in two passes. The first goes through the registry and requires a probe for each part that
// registers a reset; the second marks all the parts, resets once and reads them back. A new reset
// hook without a probe stops the test in the first pass.
TEST_F(VidaTransacaoTest, AStartAfterAFunctionLeavesEveryRegisteredPartAtItsReset) {
    int32_t registrados = 0;
    for (M modulo : OrdemMomento(MomentoModulo::Reinicio)) {
        if (!GanchosDoModulo(modulo).reinicia) continue;
        ++registrados;
        ASSERT_TRUE(Sondas().count(modulo))
            << NomeModulo(modulo) << " registers a reset this test does not look at";
    }
    // With an empty registry the loop above would pass without checking anything. The bound is a
    // minimum, so parts can be added without touching it.
    EXPECT_GE(registrados, 16);

    // A function leaves state in every part; the next one starts.
    for (const auto& [modulo, sonda] : Sondas()) {
        sonda.marca();
        // Without this check, a mark that no longer changes anything would let the expectation
        // after the reset pass for nothing.
        ASSERT_FALSE(sonda.reiniciado()) << NomeModulo(modulo) << ": the mark did not stick";
    }
    ReiniciaEstadoTransacao();
    // Walks the probes and not the registry, so a part that lost its reset hook, and was therefore
    // skipped by the first pass, still fails here if its state stays. EXPECT lets the loop go on
    // and name each such part.
    for (const auto& [modulo, sonda] : Sondas())
        EXPECT_TRUE(sonda.reiniciado()) << NomeModulo(modulo) << " kept the last function's state";
}

// Counts from 0 up to Quantidade, so the values of ModuloNavro must be contiguous with Quantidade
// last.
TEST(VidaTransacao, EveryPartHasItsOwnName) {
    std::set<std::string> nomes;
    for (int i = 0; i < static_cast<int>(M::Quantidade); ++i) {
        const char* nome = NomeModulo(static_cast<M>(i));
        // Has to stop the test: the next line builds a std::string from the name, which is
        // undefined for a null pointer.
        ASSERT_NE(nome, nullptr) << i;
        EXPECT_TRUE(nomes.insert(nome).second) << nome;
    }
    // Names shifted by one place against the enumeration would still be unique; pinning two of
    // them to their values catches that.
    EXPECT_STREQ(NomeModulo(M::DiretivasColeta), "DiretivasColeta");
    EXPECT_STREQ(NomeModulo(M::Bonus), "Bonus");
}

// Compares what the parts registered (GanchosDoModulo) with the list each moment goes through
// (OrdemMomento). A hook whose part is not in the list would silently never run. The reverse is
// allowed: a part may be listed without having the hook.
TEST(VidaTransacao, EveryRegisteredFunctionHasItsPlaceInTheOrderOfItsMoment) {
    struct Momento {
        MomentoModulo momento;
        bool (*usa)(const GanchosModulo&);
    };
    const Momento kMomentos[] = {
        {MomentoModulo::Reinicio, [](const GanchosModulo& g) { return g.reinicia != nullptr; }},
        {MomentoModulo::Fim, [](const GanchosModulo& g) { return g.libera != nullptr; }},
        {MomentoModulo::Encerramento, [](const GanchosModulo& g) { return g.finaliza != nullptr; }},
        {MomentoModulo::Configuracao,
         [](const GanchosModulo& g) { return g.carregaConfiguracao != nullptr; }},
        {MomentoModulo::Restricoes,
         [](const GanchosModulo& g) { return g.defineRestricoes != nullptr; }},
        {MomentoModulo::Segmento,
         [](const GanchosModulo& g) { return g.defineSegmento != nullptr; }},
        {MomentoModulo::Parametros,
         [](const GanchosModulo& g) { return g.interpretaParametros != nullptr; }},
        {MomentoModulo::Conexao, [](const GanchosModulo& g) { return g.conectado != nullptr; }},
        {MomentoModulo::RegistroConsulta,
         [](const GanchosModulo& g) { return g.registroConsulta != nullptr; }},
        {MomentoModulo::RedeConsulta,
         [](const GanchosModulo& g) { return g.redeConsulta != nullptr; }},
        {MomentoModulo::PagamentoCartao,
         [](const GanchosModulo& g) { return g.pagamentoCartaoAtivo != nullptr; }},
        {MomentoModulo::ModoRecarga,
         [](const GanchosModulo& g) { return g.defineModoRecarga != nullptr; }},
    };
    // A moment added to the enumeration stops the build until the table has a row for it.
    static_assert(std::size(kMomentos) == static_cast<std::size_t>(MomentoModulo::Quantidade));
    for (const Momento& m : kMomentos) {
        const auto ordem = OrdemMomento(m.momento);
        // The set drops repeats, so a list of five parts with one repeated gives a set of four and
        // fails the comparison below.
        const std::set<M> noMomento(ordem.begin(), ordem.end());
        EXPECT_EQ(noMomento.size(), ordem.size()) << "a part listed twice in one moment";
        for (int i = 0; i < static_cast<int>(M::Quantidade); ++i) {
            const M modulo = static_cast<M>(i);
            if (m.usa(GanchosDoModulo(modulo))) {
                EXPECT_TRUE(noMomento.count(modulo))
                    << NomeModulo(modulo) << " registered a function its moment never calls";
            }
        }
    }
}

// Checks the order first, then the effect of an end on filled buffers. Only the first five places
// are pinned; the modules after them may change places freely.
TEST_F(VidaTransacaoTest, TheEndReleasesTheSlotsTheBuffersAndTheMenuCopiesInTheTablesOrder) {
    // The end of a function: the field store first, the request and reply buffers, the card
    // data of the last PIN-pad read, the consultation's hash table, the reply's payment-kind
    // table, then the modules.
    const auto fim = OrdemMomento(MomentoModulo::Fim);
    // Must stop the test when the list is short, because the lines below index it directly.
    ASSERT_GE(fim.size(), 6u);
    EXPECT_EQ(fim[0], M::ArmazemCampos);
    EXPECT_EQ(fim[1], M::MontaRequisicao);
    EXPECT_EQ(fim[2], M::CartaoPinPadCompartilhado);
    EXPECT_EQ(fim[3], M::ConsultaCartao);
    EXPECT_EQ(fim[4], M::RespostaTransacao);
    // Compares the address of the hook, so putting another function around LimpaCartaoLidoPinPad
    // would fail here.
    EXPECT_EQ(GanchosDoModulo(M::CartaoPinPadCompartilhado).libera, &LimpaCartaoLidoPinPad);
    ASSERT_EQ(AlocaRequisicaoNavro(), 0);
    ASSERT_EQ(AlocaRespostaNavro(), 0);
    ArmazenaCampo(12, "100");
    // The data has zero bytes inside, so it is copied by count: 8 characters written out plus the
    // literal's own terminator make 9. A string copy would stop after the "5".
    std::memcpy(RequisicaoNavro(), "5\0ADM:x\0", 9);
    std::memcpy(RespostaNavro(), "\x01\x02\x03\x04\x05", 5);
    EncerraTransacao();
    EXPECT_EQ(ObtemCampo(12), nullptr);
    // The request and the reply are wiped whole.
    EXPECT_EQ(std::string(RequisicaoNavro(), kTamanhoRequisicaoNavro),
              std::string(kTamanhoRequisicaoNavro, '\0'));
    // The explicit length compares the buffer to its last byte. A string built from the pointer
    // alone would end at the first zero and miss anything left behind it.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(RespostaNavro()), kTamanhoRespostaNavro),
              std::string(kTamanhoRespostaNavro, '\0'));
    EncerraTransacao(); // a second end frees nothing more
    // The end wipes these two buffers but keeps them allocated, which is why they could still be
    // read above and are released here.
    LiberaRequisicaoNavro();
    LiberaRespostaNavro();
}
