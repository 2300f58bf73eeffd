// The chip card's steps on the simulated shared PIN pad, with the protocol's data given by
// the test (the R21 entry, the consultation's key blocks, a server's table reply): the card's
// input and the PIN under its keys, the finish's input from the issuer's records, the
// request fields (golden bytes, enciphered fields read back by the OpenSSL oracle), the
// table list and the download reply, and the malformed data each of them refuses.
#include "CliNavro.h"
#include "devices/CargaTabelasPP.h"
#include "devices/ControleTabelasPP.h"
#include "devices/LeituraCartaoPP.h"
#include "devices/PontePPComp.h"
#include "devices/SenhaPP.h"
#include "devices/TipoPinPad.h"
#include "devices/TratamentoChip.h"
#include "engine/ConfiguracaoNavro.h"
#include "session/ArmazemCampos.h"
#include "session/Configuracao.h"
#include "session/ConfirmacaoCliente.h"
#include "session/ServicosChip.h"
#include "foundation/ProcessoDll.h"
#include "foundation/biblsalvadados.h"
#include "support/CriptogramaChipSimulado.h"
#include "support/HostRoteirizado.h"
#include "support/OraculoDes.h"
#include "support/PastaTemporaria.h"
#include "support/PinPadSimulado.h"

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>


namespace fs = std::filesystem;

namespace {

constexpr const char* kPan = "4000000000000002";
constexpr const char* kChaveTrabalho = "0123456789ABCDEF";

int32_t CLINAVRO_CALL ColetaNula(int32_t, int32_t, int16_t, int16_t, char*, char* buffer) {
    if (buffer) buffer[0] = '\0';
    return 0;
}
int32_t CLINAVRO_CALL ResultadoNulo(int32_t, char*) {
    return 0;
}

// What the protocol would give: the test's R21 entry, key blocks and server reply.
struct Protocolo {
    std::string r21;
    std::string chaveR21 = "R21[005]";
    std::string chaves;      // record '3'
    std::string chavesCartao; // record '6'
    int32_t modo = 0;
    std::string r10; // the consultation's 'R' 10 block, sub-type digits first
    std::vector<uint8_t> resposta;
    uint16_t codigo = 0;
};
Protocolo protocolo;

FontesChip FontesTeste() {
    FontesChip f = ObtemFontesChip();
    f.entradaR21 = [](const char* chave) -> const char* {
        return protocolo.r21.empty() || std::string(chave) != protocolo.chaveR21 ? nullptr
                                                                         : protocolo.r21.c_str();
    };
    f.chavesConsulta = []() -> const uint8_t* {
        return protocolo.chaves.empty() ? nullptr
                                        : reinterpret_cast<const uint8_t*>(protocolo.chaves.data());
    };
    f.chavesDadosCartao = []() -> const uint8_t* {
        return protocolo.chavesCartao.empty()
                   ? nullptr
                   : reinterpret_cast<const uint8_t*>(protocolo.chavesCartao.data());
    };
    f.modoChip = [] { return protocolo.modo; };
    f.blocoConsulta = [](int32_t subtipo, const uint8_t** d) {
        const bool r10 = subtipo == 10 && !protocolo.r10.empty();
        *d = r10 ? reinterpret_cast<const uint8_t*>(protocolo.r10.data()) : nullptr;
        return r10 ? static_cast<int32_t>(protocolo.r10.size()) : 0;
    };
    f.solicitaBlocoTabelas = [](const uint8_t*, int32_t, uint16_t* codigo) {
        *codigo = protocolo.codigo;
        return static_cast<int32_t>(protocolo.resposta.size());
    };
    f.respostaServidor = []() -> const uint8_t* { return protocolo.resposta.data(); };
    return f;
}

// An R21 entry of network 5: the parameters with the DES key fields, K acquirer characters
// and the two tag lists (their counts as given).
std::string EntradaR21(const std::string& k = "000", const std::string& adquirente = "",
                       const std::string& lista1 = "0169F029F039F269F27",
                       const std::string& lista2 = "0049F36") {
    std::string parametros = std::string("001") + "0" + "08" + kChaveTrabalho;
    parametros.resize(59, '0');
    return "005" + parametros + k + adquirente + lista1 + lista2;
}

class TratamentoChipTest : public ::testing::Test {
  protected:
    void SetUp() override {
        EscreveArquivoTodo(pasta.arquivo("CliNavro.ini"),
                           "[SalvaEstado]\r\nDiretorioBase=" + pasta.arquivo("estado") +
                               "\r\n[PinPadCompartilhado]\r\nPorta=COM1\r\n");
        fs::copy_file(std::string(CLINAVRO_BIN_DIR) + "/tests/libs/libvdppemv.so",
                      pasta.arquivo("libvdppemv.so"));
        sim = std::make_unique<PinPadSimulado>(pasta.arquivo("libvdppemv.so"));
        sim->Info(0, 0, PinPadSimulado::Fixo(80, "FABRICANTE") + PinPadSimulado::Fixo(20, "SERIE0001"));
        DefineCaminhosProcesso(pasta.arquivo("libclinavro.so"));
        std::string ini = pasta.arquivo("CliNavro.ini");
        const char* textos[] = {ini.c_str()};
        InicializaCliNavro(1, const_cast<char**>(textos));
        std::string servidor = "127.0.0.1", loja = "LOJA0001", terminal = "TERM0001";
        ASSERT_EQ(ConfiguraIntNavro(servidor.data(), loja.data(), terminal.data(), 0, ColetaNula,
                                    ResultadoNulo),
                  0);
        host = std::make_unique<HostRoteirizado>();
        host->RespondeSempre(CMD_MENSAGEM_ESPERA, "");
        host->RespondeSempre(CMD_VERIFICA_INTERRUPCAO, "0");
        originais = ObtemFontesChip();
        protocolo = Protocolo{};
        protocolo.chaves = std::string("08") + kChaveTrabalho;
        protocolo.chaves.resize(52, '0');
        DefineFontesChip(FontesTeste());
        DefineCodigoRede(5);
        LimpaDadosChip();
    }
    void TearDown() override {
        DefineFontesChip(originais);
        host.reset();
        ReiniciaTratamentoChip();
        LiberaListaTabelasPP();
        ReiniciaCargaTabelasPP();
        LimpaCartaoLidoPinPad();
        FinalizaPinPad();
        ReiniciaPontePPComp();
        ReiniciaTipoPinPad();
        ReiniciaConfiguracao();
    }
    // A chip card read on the simulator (status, card type 3).
    void LeCartaoChip(int32_t status = 0) {
        PinPadSimulado::Cartao c;
        c.tipo = 3;
        c.status = status;
        c.trilha2 = std::string(kPan) + "=28122011234";
        c.pan = kPan;
        c.sequencia = 1;
        sim->SaidaCartao(PinPadSimulado::SaidaDe(c));
        ASSERT_EQ(LeCartaoPinPadCompartilhado(3, "1000", "20261227", "101500", 0, nullptr, 0), 0);
    }
    // The session key of the DES working key under the simulator's master key of an index.
    void Sessao(int32_t indice, uint8_t* sessao) {
        uint8_t mestra[16], wk[8];
        sim->ChaveMestra(indice, mestra);
        chipsim::Bytes(kChaveTrabalho, wk, 8);
        oraculo::SessaoDes(mestra, wk, sessao);
    }

    PastaTemporaria pasta;
    std::unique_ptr<PinPadSimulado> sim;
    std::unique_ptr<HostRoteirizado> host;
    FontesChip originais{};
};

// ---- GoOnChip ----

TEST_F(TratamentoChipTest, CardInputFromTheR21EntryAndThePinUnderItsKeys) {
    LeCartaoChip();
    protocolo.r21 = EntradaR21();
    sim->Senha("4321");
    ASSERT_EQ(ProcessaChipPadrao("1000", "0"), 0);
    const auto entradas = sim->Chamadas("PP_StartGoOnChip");
    ASSERT_EQ(entradas.size(), 1u);
    // Amount, no cashback, the entry's three flags; the tag lists with halved counts.
    EXPECT_EQ(entradas[0], "000000001000000000000000001|0089F029F039F269F27|0029F36)=0");
    const DadosChipPinPad& d = DadosChipAtual();
    EXPECT_EQ(d.decisao, 2);
    EXPECT_EQ(d.flags[6], 1);
    uint8_t sessao[16];
    Sessao(8, sessao);
    EXPECT_EQ(oraculo::DecifraBloco(d.blocoSenha, sessao, false, kPan), "044321FFFFFFFFFF");
    const std::string emv = d.emv;
    EXPECT_NE(emv.find("9F0206000000001000"), std::string::npos) << emv;
    char arqc[17];
    CriptogramaChip(arqc, sizeof arqc);
    EXPECT_EQ(arqc, chipsim::Arqc("000000001000", "000000000000"));
}

// Network 5 on a PIN pad of version 1.06 or later: the amount prompt takes the place
// of the entry's acquirer data; otherwise the acquirer data go as the entry has them.
TEST_F(TratamentoChipTest, AmountPromptInPlaceOfTheAcquirerDataForNetwork5OnNewerPinPads) {
    struct Caso {
        const char* especificacao;
        int32_t rede;
        const char* esperado;
    };
    const std::string prompt = std::string("VALOR      10,00SENHA:") + std::string(10, ' ');
    for (const Caso& c : {Caso{"1.06", 5, ""}, Caso{"1.10", 5, ""}, Caso{"1.05", 5, "003ABC"},
                          Caso{"1.06", 125, "003ABC"}}) {
        SCOPED_TRACE(std::string(c.especificacao) + "/" + std::to_string(c.rede));
        sim->Info(0, 0, PinPadSimulado::Fixo(60, "FABRICANTE") +
                            PinPadSimulado::Fixo(20, c.especificacao) +
                            PinPadSimulado::Fixo(20, "SERIE0001"));
        sim->LimpaLog();
        LeCartaoChip();
        ObtemInformacoesPinPad(1);
        DefineCodigoRede(c.rede);
        protocolo.r21 = EntradaR21("003", "ABC");
        protocolo.chaveR21 = c.rede == 5 ? "R21[005]" : "R21[125]";
        sim->Senha("4321");
        ASSERT_EQ(ProcessaChipPadrao("1000", "0"), 0);
        const auto entradas = sim->Chamadas("PP_StartGoOnChip.84");
        ASSERT_EQ(entradas.size(), 1u);
        EXPECT_EQ(entradas[0], (*c.esperado ? std::string(c.esperado) : "032" + prompt) + ")");
        // The tag lists still follow the entry's acquirer data.
        EXPECT_EQ(sim->Chamadas("PP_StartGoOnChip")[0].substr(27), "|0089F029F039F269F27|0029F36)=0");
    }
}

// The acquirer data a module sets follow the entry's own in every input, counted with them,
// until the next transaction.
TEST_F(TratamentoChipTest, AcquirerDataOfTheModuleFollowTheEntrysOwnUntilTheNextStart) {
    DefineCodigoRede(125);
    protocolo.chaveR21 = "R21[125]";
    protocolo.r21 = EntradaR21("003", "ABC");
    EXPECT_EQ(DefineDadosAdicionaisGoOnChip(std::string(513, 'F').c_str()), -1);
    EXPECT_STREQ(DadosAdicionaisGoOnChip(), "");
    ASSERT_EQ(DefineDadosAdicionaisGoOnChip("9F3303E0F8C8"), 0);
    for (const char* esperado : {"015ABC9F3303E0F8C8", "003ABC"}) {
        SCOPED_TRACE(esperado);
        sim->LimpaLog();
        LeCartaoChip();
        sim->Senha("4321");
        ASSERT_EQ(ProcessaChipPadrao("1000", "0"), 0);
        EXPECT_EQ(sim->Chamadas("PP_StartGoOnChip.84"), std::vector<std::string>{std::string(esperado) + ")"});
        EXPECT_EQ(sim->Chamadas("PP_StartGoOnChip")[0].substr(27), "|0089F029F039F269F27|0029F36)=0");
        ReiniciaTratamentoChip();
    }
}

// The R10 parameters with the module's three options, and the outputs of each decision.
TEST_F(TratamentoChipTest, ParametrisedProcessingFromR10ByTheCardsDecision) {
    std::string bloco = "000008" + std::string(kChaveTrabalho);
    bloco.resize(59, '0');
    protocolo.r10 = "10" + bloco + "0169F029F039F269F27" + "0049F36";
    struct Caso {
        int32_t decisao, cvm, retorno;
        const char* codigo;
        const char* prefixoEmv; // of the stored EMV data
        bool campo82, offline, semSenha;
    };
    for (const Caso& c : {Caso{0, 0, 0, "Y1", "9F", true, true, true},
                          Caso{2, 2, 0, "00", "9F", false, false, false},
                          Caso{1, 0, -1, "Z1", "1;9F", false, false, true}}) {
        SCOPED_TRACE(c.decisao);
        ReiniciaTratamentoChip();
        LiberaCampo(82);
        sim->LimpaLog();
        LeCartaoChip();
        sim->CartaoChip(kPan, c.cvm, c.decisao);
        DefineOpcoesChipParametrizado(1, 0, 1);
        DefineDadosAdicionaisGoOnChip("ABCD");
        ASSERT_EQ(ProcessaChipParametrizado("1000", "250"), c.retorno);
        EXPECT_EQ(sim->Chamadas("PP_StartGoOnChip"),
                  std::vector<std::string>{"000000001000000000000250101|0089F029F039F269F27|0029F36)=0"});
        EXPECT_EQ(sim->Chamadas("PP_StartGoOnChip.84"), std::vector<std::string>{"004ABCD)"});
        const DadosChipPinPad& d = DadosChipAtual();
        EXPECT_STREQ(d.codigoResposta, c.codigo);
        EXPECT_EQ(std::string(d.emv).rfind(c.prefixoEmv, 0), 0u) << d.emv;
        EXPECT_EQ(d.aprovadoOffline, c.offline ? 1 : 0);
        EXPECT_EQ(d.semSenha, c.semSenha ? 1 : 0);
        const char* campo = ObtemCampo(82);
        EXPECT_EQ(campo ? std::string(campo) : "", c.campo82 ? "5:" + std::string(d.emv) : "");
    }
    // Without R10, or with tag lists past its data, nothing reaches the PIN pad.
    for (const std::string& r10 : {std::string(), "10" + bloco + "0169F02"}) {
        protocolo.r10 = r10;
        sim->LimpaLog();
        EXPECT_EQ(ProcessaChipParametrizado("1000", "0"), -100);
        EXPECT_FALSE(sim->Chamou("PP_StartGoOnChip"));
    }
}

// Counts of the entry that run past its data: nothing goes to the PIN pad.
// The PIN step after the chip processing: the card's own PIN block, no entry on the PIN pad.
TEST_F(TratamentoChipTest, PinCaptureTakesWhatTheCardCapturedByKeyMode) {
    protocolo.r21 = EntradaR21();
    struct Caso {
        const char* nome;
        int32_t cvm, tdes;
        bool bloco, tdesPrefixo;
        char flag;
    } casos[] = {
        {"online PIN, DES keys", 1, 0, true, false, '1'},
        {"online PIN, 3DES keys", 1, 1, true, true, '2'},
        {"PIN verified offline", 2, 0, false, false, '0'},
        {"no PIN, chip mode 0, network 5", 0, 0, false, false, '0'},
    };
    for (const auto& c : casos) {
        ReiniciaTratamentoChip();
        DefineMarcasChavesSenhaPinPad(c.tdes, 0, nullptr);
        LeCartaoChip();
        sim->CartaoChip(kPan, c.cvm, 2);
        ASSERT_EQ(ProcessaChipPadrao("1000", "0"), 0) << c.nome;
        sim->LimpaLog();
        char bloco[33] = {}, ksn[21] = {};
        ASSERT_EQ(CapturaSenhaCartao(bloco, sizeof bloco, ksn, sizeof ksn, 1000, nullptr, kPan,
                                     "SENHA", "SENHA"),
                  0)
            << c.nome;
        const std::string esperado = !c.bloco        ? ""
                                     : c.tdesPrefixo ? std::string("TDES:") + DadosChipAtual().blocoSenha
                                                     : DadosChipAtual().blocoSenha;
        EXPECT_EQ(bloco, esperado) << c.nome;
        EXPECT_EQ(FlagsCriptografia()[0], c.flag) << c.nome;
        EXPECT_FALSE(sim->Chamou("PP_StartGetPIN")) << c.nome;
    }
    DefineMarcasChavesSenhaPinPad(0, 0, nullptr);
}

TEST_F(TratamentoChipTest, R21EntryCountsPastTheEntryGiveMinus100) {
    LeCartaoChip();
    const std::string casos[] = {
        EntradaR21("010", "ABC"),                          // K past the entry
        EntradaR21("000", "", "0209F02", "0049F36"),       // first list past the entry
        EntradaR21("000", "", "0169F029F039F269F27", "0"), // second count cut
        EntradaR21().substr(0, 64),                        // the count K cut
    };
    for (const auto& e : casos) {
        protocolo.r21 = e;
        EXPECT_EQ(ProcessaChipPadrao("1000", "0"), -100) << e;
    }
    EXPECT_FALSE(sim->Chamou("PP_StartGoOnChip"));
}

TEST_F(TratamentoChipTest, OutputReadersRefuseLengthsPastTheirOutput) {
    const std::string bloco(16, 'A'), ksn(20, ' ');
    struct Caso {
        std::string saida;
        int32_t goOnChip;
    } casos[] = {
        {"200001" + bloco + ksn + "002" + "9F27", 0},
        {"200001" + bloco + ksn + "003" + "9F27", -1},
        {"200001" + bloco + ksn + "999", -1},
        {"200001" + bloco, -1},
        {"2X0001" + bloco + ksn + "000", -1},
    };
    for (const auto& c : casos) {
        DadosChipPinPad d;
        EXPECT_EQ(LeSaidaGoOnChip(c.saida.c_str(), static_cast<int32_t>(c.saida.size()), d) ? 0 : -1,
                  c.goOnChip)
            << c.saida;
    }
    const std::string finish[] = {"0002ABCD000", "0003ABCD000", "0000001", "0000"};
    const int32_t esperado[] = {0, -1, -1, -1};
    for (std::size_t i = 0; i < std::size(finish); ++i) {
        SaidaFinish o;
        EXPECT_EQ(LeSaidaFinish(finish[i].c_str(), static_cast<int32_t>(finish[i].size()), o) ? 0 : -1,
                  esperado[i])
            << finish[i];
    }
}

// ---- FinishChip ----

TEST_F(TratamentoChipTest, FinishInputFromAScriptRecordAndRefusalOfIssuerDataThatDoNotFit) {
    LeCartaoChip();
    protocolo.r21 = EntradaR21();
    ASSERT_EQ(ProcessaChipPadrao("1000", "0"), 0);
    RespostaChip r{};
    std::snprintf(r.script, sizeof r.script, "%s", "8612345678");
    r.tamanhoScript = 10;
    ExecutaFinishChip(0, r, 5);
    // "0", "0", the two characters after the sub-type, the halved rest, the rest, "000".
    EXPECT_EQ(sim->UltimoFinish(), "0086" "004" "12345678" "000" "|0018D");

    sim->LimpaLog();
    const struct {
        const char* nome;
        std::string r11;
    } casos[] = {
        {"first count past the record", "1000" "099" "ABCD"},
        {"second count past the record", "1000" "004ABCD" "050"},
        {"tag list past the record", "1000" "004ABCD" "000" "0089F27"},
    };
    for (const auto& c : casos) {
        RespostaChip x{};
        std::snprintf(x.r11, sizeof x.r11, "%s", c.r11.c_str());
        x.tamanhoR11 = static_cast<int32_t>(c.r11.size());
        x.veioR11 = 1;
        EXPECT_EQ(ExecutaFinishChip(0, x, 5), PP_ERRO_LEITURA) << c.nome;
    }
    RespostaChip excedido{};
    excedido.scriptExcedido = 1;
    EXPECT_EQ(ExecutaFinishChip(0, excedido, 5), PP_ERRO_LEITURA);
    EXPECT_FALSE(sim->Chamou("PP_FinishChip"));
}

TEST_F(TratamentoChipTest, IssuerScriptResultsAndChipDataItems) {
    EXPECT_EQ(TrataResultadoScriptEmissor("20000000002100000000", 20), 0);
    EXPECT_EQ(TrataResultadoScriptEmissor("20000000001100000000", 20), -1);
    EXPECT_EQ(TrataResultadoScriptEmissor("200000000021000", 15), -1);
    EXPECT_EQ(TrataResultadoScriptEmissor(nullptr, 0), -1);
    const char* dados = nullptr;
    EXPECT_EQ(ObtemDadosDPCHIP("DPCHIP:03011abcdefghijk;02004WXYZ", "02", &dados), 4);
    EXPECT_EQ(std::string(dados, 4), "WXYZ");
    EXPECT_EQ(ObtemDadosDPCHIP("DPCHIP:03011abcdefghijk;02009WXYZ", "02", &dados), 0);
    EXPECT_EQ(dados, nullptr);
    EXPECT_EQ(ObtemDadosDPCHIP("DPCHIP:03011abcdefghijk", "05", &dados), 0);
    EXPECT_EQ(ObtemDadosDPCHIP("EMVCNF:0301abcdefghijk", "03", &dados), 0);
}

// ---- Request fields ----

std::string PrimeiroCampo(const char* buffer) {
    return std::string(buffer);
}

TEST_F(TratamentoChipTest, ChipDataFieldsByModeAndCard) {
    protocolo.r21 = EntradaR21();
    char buffer[2048];
    struct Caso {
        const char* nome;
        int32_t modo, status, cvm;
        const char* digitado;
        std::string esperado; // the field after the EMV data
    } casos[] = {
        {"online PIN", 0, 0, 1, "", ";05110;1;01"},
        {"offline PIN", 0, 0, 2, "", ";05910;1;02"},
        {"chip status 1", 0, 1, 1, "", ";80110;1;11"},
    };
    for (const auto& c : casos) {
        protocolo.modo = c.modo;
        LeCartaoChip(c.status);
        sim->CartaoChip(kPan, c.cvm, 2);
        ASSERT_EQ(ProcessaChipPadrao("1000", "0"), 0);
        if (c.cvm == 1) ArmazenaCampo(9, DadosChipAtual().blocoSenha);
        else LiberaCampo(9);
        std::memset(buffer, 0, sizeof buffer);
        ASSERT_GT(MontaCamposDadosChip(buffer, sizeof buffer), 0);
        const std::string campo = PrimeiroCampo(buffer);
        ASSERT_EQ(campo.rfind("EMV:" + std::string(DadosChipAtual().emv), 0), 0u) << c.nome;
        EXPECT_EQ(campo.substr(4 + std::strlen(DadosChipAtual().emv)), c.esperado) << c.nome;
        // "DPIN:" and, for network 5, "ESPEC:L0403" follow.
        const std::string dpin = buffer + campo.size() + 1;
        EXPECT_EQ(dpin.rfind("DPIN:SERIE0001;", 0), 0u) << c.nome;
    }
    // Chip mode 1: the card's item, the decision item and the EMV data.
    protocolo.modo = 1;
    LeCartaoChip(0);
    ASSERT_EQ(ProcessaChipPadrao("1000", "0"), 0);
    std::memset(buffer, 0, sizeof buffer);
    ASSERT_GT(MontaCamposDadosChip(buffer, sizeof buffer), 0);
    char esperado[64];
    std::snprintf(esperado, sizeof esperado, "DPCHIP:03011030010100%02d;04005%d0000;01%03zu",
                  1, 2, std::strlen(DadosChipAtual().emv));
    EXPECT_EQ(PrimeiroCampo(buffer), esperado + std::string(DadosChipAtual().emv));
    EXPECT_EQ(MontaCamposDadosChip(buffer, 40), -1);
}

TEST_F(TratamentoChipTest, CardFieldsEncipheredOnThePinPadReadBackByTheOracle) {
    // Card-data key block: DES ('1'), index 01 (the PIN pad's DES index 09), the key.
    protocolo.chavesCartao = std::string("1") + "01" + kChaveTrabalho;
    protocolo.chavesCartao.resize(53, '0');
    const std::string trilha1 = "B4000000000000002^SILVA/JOAO^28122011234";
    ASSERT_EQ(trilha1.size(), 40u);
    ArmazenaCampo(7, "1234567890123");
    ArmazenaCampo(8, trilha1.c_str());
    ArmazenaCampo(14, kPan);
    char buffer[512] = {};
    const int32_t n = MontaCamposCartaoCriptografados(buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    std::vector<std::string> campos;
    for (int32_t p = 0; p < n; p += static_cast<int32_t>(std::strlen(buffer + p)) + 1)
        campos.emplace_back(buffer + p);
    ASSERT_EQ(campos.size(), 3u);
    uint8_t sessao[16];
    Sessao(9, sessao);
    ASSERT_EQ(campos[0].size(), 7u + 16);
    EXPECT_EQ(campos[0].substr(0, 7), "TR2CRP:");
    EXPECT_EQ(oraculo::Decifra(campos[0].substr(7), sessao, false), "1234567890123FFF");
    // Track 1: 48 characters; positions 4-19 hold 'F' and characters 4-11, enciphered.
    ASSERT_EQ(campos[1].size(), 7u + 48);
    EXPECT_EQ(campos[1].substr(7, 3), "B40");
    EXPECT_EQ(oraculo::Decifra(campos[1].substr(10, 16), sessao, false), "F0F0F0F0F0F0F0F0");
    // From position 20 the track from its 12th character.
    EXPECT_EQ(campos[1].substr(26), trilha1.substr(11));
    ASSERT_EQ(campos[2].size(), 7u + 16);
    EXPECT_EQ(oraculo::Decifra(campos[2].substr(7), sessao, false), kPan);
    EXPECT_EQ(FlagsCriptografia()[1], '1');

    // A failed encryption: no field, nothing of the tracks left in the buffer, flag '3'.
    sim->Roteiro("PP_EncryptBuffer", "11");
    std::memset(buffer, 0, sizeof buffer);
    EXPECT_EQ(MontaCamposCartaoCriptografados(buffer, sizeof buffer), 0);
    EXPECT_EQ(std::string(buffer, sizeof buffer).find("1234567890123"), std::string::npos);
    EXPECT_EQ(FlagsCriptografia()[1], '3');
    char tipo[16] = {};
    ASSERT_EQ(MontaCampoTipoCriptografia(tipo, sizeof tipo), 10);
    EXPECT_STREQ(tipo, "TCRIP:030");
}

// The 3DES card-data key: index and key after the DES part of the block (the DUKPT reading
// has them after the method); the server reads the fields under that key alone.
TEST_F(TratamentoChipTest, CardDataUnderA3DesKeyReadBackByTheOracle) {
    const std::string chaveTdes = "00112233445566778899AABBCCDDEEFF";
    const struct Caso {
        const char* nome;
        std::string bloco;
        int32_t dukpt;
    } casos[] = {
        {"3DES after the DES part", "201" + std::string(kChaveTrabalho) + "05" + chaveTdes, 0},
        {"DUKPT: after the method", "205" + chaveTdes, 1},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        protocolo.chavesCartao = c.bloco;
        protocolo.chavesCartao.resize(53, '0');
        DefineMarcasChavesSenhaPinPad(0, c.dukpt, protocolo.chavesCartao.c_str());
        sim->LimpaLog();
        LiberaCampo(8);
        LiberaCampo(14);
        ArmazenaCampo(7, "1234567890123");
        char buffer[128] = {};
        ASSERT_EQ(MontaCamposCartaoCriptografados(buffer, sizeof buffer), 7 + 16 + 1);
        const auto entradas = sim->ChamadasAberto("PP_EncryptBuffer");
        ASSERT_EQ(entradas.size(), 1u);
        EXPECT_EQ(entradas[0].substr(0, 3), "105");
        // The session key: the 3DES working key deciphered under the master key of index 05.
        uint8_t mestra[16], sessao[16];
        sim->ChaveMestra(5, mestra);
        const std::string s = oraculo::Decifra(chaveTdes.substr(0, 16), mestra, true) +
                              oraculo::Decifra(chaveTdes.substr(16), mestra, true);
        chipsim::Bytes(s, sessao, 16);
        EXPECT_EQ(oraculo::Decifra(std::string(buffer + 7, 16), sessao, true), "1234567890123FFF");
        EXPECT_EQ(FlagsCriptografia()[1], '2');
    }
    DefineMarcasChavesSenhaPinPad(0, 0, nullptr);
    // A number wider than any card's: no card field goes, and the flag says not enciphered.
    ArmazenaCampo(14, std::string(130, '9').c_str());
    char buffer[512] = {};
    EXPECT_EQ(MontaCamposCartaoCriptografados(buffer, sizeof buffer), 0);
    EXPECT_EQ(FlagsCriptografia()[1], '3');
}

// ---- Customer confirmation ----

TEST_F(TratamentoChipTest, TypedRecordsBecomePinEntriesWithTheirDigitCountsAndPrompts) {
    LeCartaoChip();
    RegistroCNFP registros[2] = {};
    registros[0].quantidade = 1;
    registros[0].itens[0] = {1, "CPF", 11, 1, 0};
    registros[1].quantidade = 3;
    registros[1].itens[0] = {1, "DDD", 2, 1, 0};
    registros[1].itens[1] = {2, "TELEFONE", 9, 1, 0};
    registros[1].itens[2] = {3, "RAMAL", 4, 1, 0};
    ASSERT_EQ(ConfirmaRegistrosPinPad(2, registros), 0);
    const auto entradas = sim->ChamadasAberto("PP_StartGetPIN");
    ASSERT_EQ(entradas.size(), 2u);
    // DES key fields (the key record's index "08" addresses DES index 03), the account, the
    // count, the entries: digit counts twice and the prompt.
    EXPECT_EQ(entradas[0].substr(0, 3), "003");
    EXPECT_EQ(entradas[0].substr(35, 22), "164000000000000002   1");
    EXPECT_EQ(entradas[0].substr(57, 36), "1111CPF" + std::string(29, ' '));
    EXPECT_EQ(entradas[1].substr(56, 1), "3");
    EXPECT_EQ(entradas[1].substr(57, 12), "0202DDD     ");
    EXPECT_EQ(entradas[1].substr(93, 12), "0909TELEFONE");
    EXPECT_EQ(entradas[1].substr(129, 9), "0404RAMAL");
    EXPECT_EQ(std::strlen(registros[0].resultado), 16u);
    EXPECT_EQ(std::strlen(registros[1].resultado), 16u);
    EXPECT_EQ(FlagsCriptografia()[2], '1');

    // Counts the device cannot take: nothing is sent.
    sim->LimpaLog();
    RegistroCNFP ruim[2] = {};
    ruim[0].quantidade = 6;
    ruim[1].quantidade = 1;
    ruim[1].itens[0] = {1, "X", 100, 1, 0};
    EXPECT_EQ(ConfirmaRegistroPinPad(kPan, &ruim[0]), -1);
    EXPECT_EQ(ConfirmaRegistroPinPad(kPan, &ruim[1]), -1);
    EXPECT_FALSE(sim->Chamou("PP_StartGetPIN"));
}

// ---- Tables ----

std::string RegistroTabela(int32_t id, char d1, char d2, char status = '1') {
    char t[8];
    std::snprintf(t, sizeof t, "%04d", id);
    return t + std::string(32, d1) + std::string(32, d2) + status;
}

TEST_F(TratamentoChipTest, TableListRecordsAndTheVersionGivenToThePinPad) {
    char versao[11];
    MontaVersaoTabela("2612270001", versao, sizeof versao);
    EXPECT_STREQ(versao, "2612270001"); // no list yet
    const std::string r12 = "12002" + RegistroTabela(5, '1', '2') + RegistroTabela(125, '3', '4', '2');
    ASSERT_EQ(TrataServicoR12(r12.c_str(), static_cast<int32_t>(r12.size())), 1);
    EXPECT_EQ(ObtemStatusTabelaPP(125), '2');
    EXPECT_EQ(ObtemStatusTabelaPP(21), '1');
    MontaVersaoTabela("2612270001", versao, sizeof versao);
    EXPECT_STREQ(versao, "2612270054");
    MontaVersaoTabela("2612270047", versao, sizeof versao);
    EXPECT_STREQ(versao, "2612270000");
    // One byte short: ignored, and the list it would have replaced stays.
    const std::string curto = r12.substr(0, r12.size() - 1);
    EXPECT_EQ(TrataServicoR12(curto.c_str(), static_cast<int32_t>(curto.size())), 0);
    EXPECT_EQ(ObtemStatusTabelaPP(125), '2');
    EXPECT_EQ(TrataServicoR12("12", 2), 0);
    EXPECT_EQ(ExisteListaTabelasPP(), 1);
}

TEST_F(TratamentoChipTest, LoadDecisionWithoutAListAndForAPinPadOfAnotherStore) {
    // Stored tables with their time stamp, no control items.
    ASSERT_EQ(IniciaCargaTabelasPinPad(), 0);
    ASSERT_EQ(EfetivaCargaTabelasPinPad("2612270001"), 0);
    EXPECT_EQ(VerificaRealizaCargaTabelaPP("0000000000"), 100);
    EXPECT_EQ(VerificaRealizaCargaTabelaPP("2612270002"), 1);

    // With a list: the tables loaded for it in this store, then the PIN pad moved.
    const std::string r12 = "12001" + RegistroTabela(5, '1', '2');
    ASSERT_EQ(TrataServicoR12(r12.c_str(), static_cast<int32_t>(r12.size())), 1);
    // A working file left by an interrupted run is not appended to.
    ASSERT_EQ(GravaChave("17.tmp", "LIXO", 4, kParTerminal), 4);
    ASSERT_EQ(GravaControleTabelasPP(), 0);
    char item[69];
    EXPECT_EQ(LeControleTabelaPinPad(0, item), 69);
    EXPECT_EQ(LeControleTabelaPinPad(1, item), 0);
    ASSERT_EQ(CopiaTabelasPinPadParaDiretorioPinPad(), 0);
    EXPECT_EQ(VerificaRealizaCargaTabelaPP("2612270001"), 0);
    ASSERT_EQ(GravaChave("19", "OUTRA001", 8, kParPinPad), 8);
    ASSERT_EQ(GravaChave("1A", "20991235", 8, kParPinPad), 8);
    EXPECT_EQ(VerificaRealizaCargaTabelaPP("2612270001"), 0);
    ASSERT_EQ(GravaChave("1A", "20000101", 8, kParPinPad), 8);
    EXPECT_EQ(VerificaRealizaCargaTabelaPP("2612270001"), 1);
}

// Blocks by their table's status: acquirers 1-3 and 4 only with the PIN pad's acquirer-4
// status "00"; status '2' only through the extended entry, which this device lacks.
TEST_F(TratamentoChipTest, LoadSendsBlocksByTableStatusAndAcquirer) {
    const std::string r12 = "12003" + RegistroTabela(5, '1', '2', '1') + RegistroTabela(7, '3', '4', '2') +
                            RegistroTabela(9, '5', '6', '3');
    ASSERT_EQ(TrataServicoR12(r12.c_str(), static_cast<int32_t>(r12.size())), 1);
    ASSERT_EQ(IniciaCargaTabelasPinPad(), 0);
    const std::string a1 = "0241020107A0000000031010", a4 = "0241040207A0000000041010";
    ASSERT_GT(AcrescentaParametroAID(5, a1.c_str()), 0);
    ASSERT_GT(AcrescentaParametroAID(6, a4.c_str()), 0); // no list entry: status '1'
    ASSERT_GT(AcrescentaParametroAID(7, a1.c_str()), 0);
    ASSERT_GT(AcrescentaParametroAID(9, a1.c_str()), 0);
    ASSERT_EQ(EfetivaCargaTabelasPinPad("2612270001"), 0);
    DefineTimestampTabelas("2612270001");
    ASSERT_EQ(AtualizaTabelasPinPad(0), 0);
    const auto tabelas = sim->Tabelas();
    ASSERT_EQ(tabelas.size(), 2u);
    EXPECT_EQ(tabelas[0], "2612270054");
    EXPECT_EQ(tabelas[1], a1);
    // The version cleared first, then loaded; one block sent.
    const auto inicios = sim->ChamadasAberto("PP_TableLoadInit");
    ASSERT_EQ(inicios.size(), 2u);
    EXPECT_EQ(inicios[0], "000000000000)=0");
    EXPECT_EQ(inicios[1], "002612270054)=0");
    EXPECT_EQ(sim->ChamadasAberto("PP_TableLoadRec").size(), 1u);
}

TEST_F(TratamentoChipTest, OfflineTableFileIsImportedOnceForItsTimeStamp) {
    const std::string arquivo = pasta.arquivo("tabelas.ini");
    EscreveArquivoTodo(arquivo, "[Tabela]\r\nTimestamp=2612279999\r\nQtdRegistros=2\r\n"
                                "Registro1=0241020107A0000000031010\r\n"
                                "Registro2=07220201" + std::string(64, 'A') + "\r\n");
    EscreveArquivoTodo(pasta.arquivo("CliNavro.ini"),
                       "[SalvaEstado]\r\nDiretorioBase=" + pasta.arquivo("estado") +
                           "\r\n[PinPadCompartilhado]\r\nPorta=COM1\r\n"
                           "[TratamentoChipOffline]\r\nNomeArquivoTabelasPinPad=" + arquivo + "\r\n");
    ASSERT_EQ(ImportaTabelasPPCompInterno(), 0);
    const auto tabelas = sim->Tabelas();
    ASSERT_EQ(tabelas.size(), 3u);
    EXPECT_EQ(tabelas[0], "2612279999");
    EXPECT_EQ(TabelaImportadaEmVigor(), 1);
    EXPECT_EQ(DeveCarregarTabelasPinPad(), 0);
    // The same time stamp again: nothing goes to the PIN pad.
    sim->LimpaLog();
    EXPECT_EQ(ImportaTabelasPPCompInterno(), -1);
    EXPECT_FALSE(sim->Chamou("PP_TableLoadInit"));
    DefineTimestampPinPad(nullptr, 0);
    EXPECT_EQ(TabelaImportadaEmVigor(), 0);
}

// The download reply: N texts, each whole inside the record and no larger than its item.
TEST_F(TratamentoChipTest, DownloadBlocksThatDoNotReadWholeAreRefused) {
    const auto bloco = [](uint16_t n, const std::vector<std::string>& textos) {
        std::vector<uint8_t> d = {'0', '5'};
        for (char c : std::string("2612270001")) d.push_back(static_cast<uint8_t>(c));
        d.push_back(static_cast<uint8_t>(n));
        d.push_back(static_cast<uint8_t>(n >> 8));
        for (const auto& t : textos) {
            d.insert(d.end(), t.begin(), t.end());
            d.push_back(0);
        }
        const std::size_t l = d.size() + 1;
        std::vector<uint8_t> r = {0, 'X', static_cast<uint8_t>(l), static_cast<uint8_t>(l >> 8), 'R'};
        for (uint8_t b : d) r.push_back(b);
        return r;
    };
    char registros[4][1024];
    const std::string aid = "0241020107A0000000031010";
    protocolo.resposta = bloco(2, {aid, aid});
    EXPECT_EQ(SolicitaTabelasPinPadServidor(5, 1, 1, registros, 4, 0), 2);
    EXPECT_STREQ(registros[1], aid.c_str());
    const struct {
        const char* nome;
        std::vector<uint8_t> resposta;
    } casos[] = {
        {"fewer texts than the count", bloco(3, {aid, aid})},
        {"a text without its NUL", [&] {
             auto r = bloco(1, {aid});
             r.pop_back();
             r[2] = static_cast<uint8_t>(r[2] - 1);
             return r;
         }()},
        {"an application record larger than its item", bloco(1, {"0221" + std::string(290, '0')})},
        {"more records than asked", bloco(5, {aid, aid, aid, aid, aid})},
        {"another record first", {3, 'Z', 'A', 'B'}},
    };
    for (const auto& c : casos) {
        protocolo.resposta = c.resposta;
        EXPECT_EQ(SolicitaTabelasPinPadServidor(5, 1, 1, registros, 4, 0), -100) << c.nome;
    }
    protocolo.resposta = bloco(1, {aid});
    protocolo.codigo = 51;
    EXPECT_EQ(SolicitaTabelasPinPadServidor(5, 1, 1, registros, 4, 0), -100);
}

} // namespace
