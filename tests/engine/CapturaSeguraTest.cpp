// The secure-capture and server-key exports through the C API: digits and encrypted fields
// read as PIN entries on the simulated shared PIN pad (loaded by the library's own loader),
// the security key and password of service 35 from the loopback server, the pending work
// flushed before closing, and the state settled after a host fault.
#include "CliNavro.h"
#include "engine/Inicializacao.h"
#include "foundation/FormatoTrace.h"
#include "foundation/FuncoesString.h"
#include "foundation/ProcessoDll.h"
#include "foundation/biblsalvadados.h"
#include "messages/AuxiliarRespostas.h"
#include "security/ArquivoChaves.h"
#include "security/Des.h"
#include "security/TabelaDigitosPinPad.h"
#include "session/OperacoesModulos.h"
#include "session/EstadoPersistente.h"
#include "session/PontoAborto.h"
#include "support/ArquivoChavesTeste.h"
#include "support/ConfiguraApiTeste.h"
#include "support/HostRoteirizado.h"
#include "support/PastaTemporaria.h"
#include "support/PinPadSimulado.h"
#include "support/ServidorNavroFalso.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace aux;
namespace fs = std::filesystem;

std::vector<uint8_t> Hex(const std::string& h) {
    std::vector<uint8_t> b(h.size() / 2);
    for (std::size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<uint8_t>(std::stoi(h.substr(2 * i, 2), nullptr, 16));
    return b;
}
std::string ParaHex(const uint8_t* b, std::size_t n) {
    std::string s;
    char t[3];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(t, sizeof t, "%02X", b[i]);
        s += t;
    }
    return s;
}

// The block the simulated PIN pad returns for digits under a DES working key of the index
// (its master key deciphers it) and the account: ISO 9564-1 format 0.
std::string BlocoEsperado(PinPadSimulado& sim, int32_t indice, const std::string& chave,
                          const std::string& conta, const std::string& digitos) {
    std::string campo = "0" + std::to_string(digitos.size()) + digitos;
    campo.resize(16, 'F');
    std::string c = conta.substr(0, conta.size() - 1);
    if (c.size() > 12) c = c.substr(c.size() - 12);
    c.insert(0, 16 - c.size(), '0');
    auto pin = Hex(campo), pan = Hex(c), wk = Hex(chave);
    uint8_t bloco[8], mestra[16], sessao[8], saida[8];
    for (int i = 0; i < 8; ++i)
        bloco[i] = pin[i] ^ pan[i];
    sim.ChaveMestra(indice, mestra);
    DesProcessaBloco(DES_DECRIPTOGRAFA, wk.data(), mestra, sessao);
    DesProcessaBloco(DES_CRIPTOGRAFA, bloco, sessao, saida);
    return ParaHex(saida, 8);
}

class CapturaSeguraTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::copy_file(std::string(CLINAVRO_BIN_DIR) + "/tests/libs/libvdppemv.so",
                      pasta.arquivo("libvdppemv.so"));
        sim = std::make_unique<PinPadSimulado>(pasta.arquivo("libvdppemv.so"));
        sim->Info(0, 0,
                  PinPadSimulado::Fixo(80, "FABRICANTE") + PinPadSimulado::Fixo(20, "SERIE0001"));
        EscreveArquivoTodo(pasta.arquivo("VDCLICTL.BIN"), ArquivoChavesTeste());
    }
    void TearDown() override {
        host.reset();
        // Shut down as at the end of a process: a run repeated in this one starts afresh.
        EncerraCliNavro();
        RestauraDigitosPinPad();
        RestauraConfiguracaoArquivoChaves();
    }
    // The library in the test's folder with the shared PIN pad on COM1; porta 0: a closed
    // port.
    void Configura(uint16_t porta = 0, const std::string& mais = "",
                   const std::string& seguranca = "") {
        if (porta == 0) porta = PortaFechada();
        EscreveArquivoTodo(pasta.arquivo("CliNavro.ini"),
                           "[SalvaEstado]\r\nDiretorioBase=" + pasta.caminho() +
                               "\r\n[CliNavro]\r\nDiretorioTrace=" + pasta.caminho() +
                               "\r\n[Navro]\r\nMantemConexaoAtiva=1\r\nTempoEsperaConexao=1\r\n"
                               "TempoEsperaDesfazimento=1\r\nTempoEsperaConfirmacao=1\r\n"
                               "[Seguranca]\r\nValorVerificacaoArquivoChaves=" +
                               kVerificacaoArquivoChavesTeste + "\r\n" + seguranca +
                               "[PinPadCompartilhado]\r\nPorta=COM1\r\n" + mais);
        DefineCaminhosProcesso(pasta.arquivo("libclinavro.so"));
        std::string ini = pasta.arquivo("CliNavro.ini");
        char* textos[] = {ini.data()};
        InicializaCliNavro(1, textos);
        std::string enderecos = "127.0.0.1:" + std::to_string(porta) + ";";
        std::string loja = "LOJA0001", terminal = "TERM0001";
        ASSERT_EQ(ConfiguraIntNavro(enderecos.data(), loja.data(), terminal.data(), 0,
                                    ColetaNulaTeste, ResultadoNuloTeste),
                  0);
        host = std::make_unique<HostRoteirizado>();
        sim->LimpaLog();
    }
    // Every file the library wrote (trace, key store, data) holds none of the texts.
    void NenhumArquivoContem(const std::vector<std::string>& segredos) {
        int comTerminal = 0;
        for (const auto& e : fs::recursive_directory_iterator(pasta.caminho())) {
            const auto nome = e.path().filename();
            if (!e.is_regular_file() || nome == "libvdppemv.so" || nome == "CliNavro.ini") continue;
            const std::string conteudo = LeArquivoTodo(e.path().string());
            if (conteudo.find("TERM0001") != std::string::npos) ++comTerminal;
            for (const auto& s : segredos)
                EXPECT_EQ(conteudo.find(s), std::string::npos) << s << " in " << e.path();
            // The trace scrambles its data: each entry is read back as well.
            std::vector<EntradaTraceLida> entradas;
            TraceLeEntradas(reinterpret_cast<const uint8_t*>(conteudo.data()), conteudo.size(),
                            entradas);
            for (const auto& en : entradas)
                for (const auto& s : segredos)
                    EXPECT_EQ(TraceDadosComoTexto(en).find(s), std::string::npos)
                        << s << " traced under " << en.funcao << " " << en.rotulo;
        }
        // The trace and the key store were there to be read.
        EXPECT_GT(comTerminal, 0);
    }
    // Input of the PIN entries started, as the device got them.
    std::vector<std::string> Entradas() {
        std::vector<std::string> v;
        for (auto& c : sim->ChamadasAberto("PP_StartGetPIN"))
            v.push_back(c.substr(0, c.find(')')));
        return v;
    }

    PastaTemporaria pasta;
    std::unique_ptr<PinPadSimulado> sim;
    std::unique_ptr<HostRoteirizado> host;
};

// ---- Digits ----

// The built-in table is the one its key and account give on the PIN pad, and every entry
// typed comes back as its index; the request carries "50" and the built-in key.
TEST_F(CapturaSeguraTest, EveryDigitEntryIsFoundInTheBuiltInTable) {
    Configura();
    char chave[17], conta[17];
    CopiaChaveDigitosPinPad(chave);
    CopiaContaDigitosPinPad(conta);
    std::string tabela;
    for (int e = 0; e < kEntradasDigitosPinPad; ++e) {
        char curto[8], longo[8];
        std::snprintf(curto, sizeof curto, "%d", e);
        std::snprintf(longo, sizeof longo, "%04d", e);
        tabela += BlocoEsperado(*sim, 3, chave, conta, curto) +
                  BlocoEsperado(*sim, 3, chave, conta, longo);
    }
    EXPECT_EQ(tabela,
              "727507C593A0A25681CFCB181CD6A72DC20E2B24291CD690C1FE60D97C54E5EC55520E41ACEB775E"
              "B0711E921688E924949DB425934B843F7CEE0A62CC5F67603193C7415DAFE79B84D99D8D6F35E9D3"
              "B6B197C180FB38567E947F97DF366E52C13E5A43E312DF11B513BE5B44D6B626DDFB9A3AFCACE533"
              "C128B903C93CA70B65FCEB015555667F7661BFC2D25F91DE4F9CC8B47186F21C9B6E59E6A7E2395D"
              "AE36B8057FBF4E7158CDAF385ACA3548");
    for (int e = 0; e < kEntradasDigitosPinPad; ++e) {
        const std::string d = std::to_string(e);
        sim->Senha(d.c_str());
        char digito[3] = "x";
        char prompt[] = "DIGITE A OPCAO";
        EXPECT_EQ(LeDigitoPinPad(prompt, digito), 0) << e;
        EXPECT_EQ(std::string(digito), d);
    }
    const auto entradas = Entradas();
    ASSERT_EQ(entradas.size(), 11u);
    // Method 0, index 03, the key, the account, "1", lengths 01-02, the prompt.
    EXPECT_EQ(entradas[0].substr(0, 35), std::string("003") + chave + std::string(16, '0'));
    EXPECT_EQ(entradas[0].substr(35, 21), std::string("16") + conta + "   ");
    EXPECT_EQ(entradas[0].substr(56, 5), "10102");
    EXPECT_EQ(entradas[0].substr(61, 14), "DIGITE A OPCAO");
    NenhumArquivoContem({chave, conta, sim->UltimoBloco()});
}

// A device that refuses the 1-to-2-digit read is read again with 4 digits and the fallback
// texts match; a block of no entry empties the output and still gives 0; a read that fails
// gives -43 and also empties it.
TEST_F(CapturaSeguraTest, DigitFallbackNoMatchAndFailure) {
    Configura();
    sim->MinimoSenha(4);
    sim->Senha("0007");
    char digito[3] = "9";
    EXPECT_EQ(LeDigitoPinPad(nullptr, digito), 0);
    EXPECT_STREQ(digito, "7");
    const auto entradas = Entradas();
    ASSERT_EQ(entradas.size(), 2u);
    EXPECT_EQ(entradas[0].substr(56, 5), "10102");
    EXPECT_EQ(entradas[1].substr(56, 5), "10404");

    sim->MinimoSenha(0);
    sim->Senha("12");
    std::strcpy(digito, "9");
    EXPECT_EQ(LeDigitoPinPad(nullptr, digito), 0);
    EXPECT_STREQ(digito, "");

    sim->Roteiro("PP_StartGetPIN", "31");
    std::strcpy(digito, "9");
    EXPECT_EQ(LeDigitoPinPad(nullptr, digito), -43);
    EXPECT_STREQ(digito, "");
    EXPECT_EQ(LeDigitoPinPad(nullptr, nullptr), -20);
}

TEST_F(CapturaSeguraTest, TwoDigitsAreCharacters13To16OfTheBlock) {
    Configura();
    sim->Senha("42");
    char saida[5] = {};
    EXPECT_EQ(LeDoisDigitosPinPad(nullptr, saida), 0);
    EXPECT_EQ(std::string(saida), sim->UltimoBloco().substr(12, 4));
    EXPECT_EQ(Entradas().at(0).substr(56, 5), "10202");
    sim->Roteiro("PP_GetPIN", "11");
    EXPECT_EQ(LeDoisDigitosPinPad(nullptr, saida), -43);
    EXPECT_EQ(LeDoisDigitosPinPad(nullptr, nullptr), -20);
}

// The digit secrets come from the settings; a value of the wrong form keeps the built-in one.
TEST_F(CapturaSeguraTest, TheDigitKeyAndAccountAreSettings) {
    Configura(0, "",
              "ChaveDigitosPinPad=00112233445566AB\r\nContaDigitosPinPad=12345\r\n"
              "ContaCampoPinPad=1111222233334444\r\n");
    char conta[17];
    CopiaContaDigitosPinPad(conta);
    EXPECT_STREQ(conta, "5091784362017254");
    CopiaContaCampoPinPad(conta);
    EXPECT_STREQ(conta, "1111222233334444");
    char digito[3];
    LeDigitoPinPad(nullptr, digito);
    EXPECT_EQ(Entradas().at(0).substr(0, 19), "00300112233445566AB");
    NenhumArquivoContem({"00112233445566AB", "1111222233334444"});
}

// ---- Encrypted fields ----

struct CasoCampo {
    const char* nome;
    bool ex;
    const char* chave; // nullptr: NULL
    const char* pan;
    bool saida;
    int32_t esperado;
};

class CampoCriptografadoTest : public CapturaSeguraTest,
                               public ::testing::WithParamInterface<CasoCampo> {};

TEST_P(CampoCriptografadoTest, RefusesUnusableKeysBeforeTheRead) {
    const CasoCampo& c = GetParam();
    Configura();
    std::string chave = c.chave ? c.chave : "", pan = c.pan ? c.pan : "";
    char senha[160] = {};
    const int32_t r = c.ex ? LeCampoCriptografadoPinPadEx(nullptr, c.chave ? chave.data() : nullptr,
                                                          c.pan ? pan.data() : nullptr,
                                                          c.saida ? senha : nullptr, 4, 8)
                           : LeCampoCriptografadoPinPad(nullptr, c.chave ? chave.data() : nullptr,
                                                        c.saida ? senha : nullptr, 4, 8);
    EXPECT_EQ(r, c.esperado);
    EXPECT_TRUE(Entradas().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Casos, CampoCriptografadoTest,
    ::testing::Values(CasoCampo{"SemChave", false, nullptr, nullptr, true, -10},
                      CasoCampo{"SemSaida", false, "00", nullptr, false, -10},
                      CasoCampo{"ChaveVazia", false, "", nullptr, true, -20},
                      CasoCampo{"ChaveNaoHex", false, "0123456789ABCDEF0123456789ABCDEF0123456Z",
                                nullptr, true, -20},
                      CasoCampo{"ChaveCurta", false, "0123456789ABCDEF", nullptr, true, -20},
                      CasoCampo{"ExSemPan", true, "010123456789ABCDEF", nullptr, true, -10},
                      CasoCampo{"ExSemChave", true, nullptr, "4000000000000002", true, -10},
                      CasoCampo{"ExChaveVazia", true, "", "4000000000000002", true, -20},
                      CasoCampo{"ExChaveDeDois", true, "01", "4000000000000002", true, -20}),
    [](const auto& info) { return std::string(info.param.nome); });

// A local read copies the block: under the unscrambled host key with the second built-in
// account, and in the Ex form under the key text with the PAN; a read not ending in 0x4400
// gives -43.
TEST_F(CapturaSeguraTest, LocalFieldReadsCopyTheBlock) {
    Configura();
    sim->Senha("31415");
    std::string chave = "00112233445566778899AABBCCDDEEFF0011223344";
    char senha[17] = {};
    ASSERT_EQ(LeCampoCriptografadoPinPad(nullptr, chave.data(), senha, 4, 8), 0);
    EXPECT_EQ(std::string(senha), sim->UltimoBloco());
    uint8_t bytes[20];
    for (int i = 0; i < 20; ++i)
        bytes[i] = static_cast<uint8_t>(std::stoi(chave.substr(2 * i, 2), nullptr, 16));
    DesembaralhaBytes(bytes, 20);
    char conta[17];
    CopiaContaCampoPinPad(conta);
    EXPECT_EQ(Entradas().at(0).substr(0, 19), "003" + ParaHex(bytes + 12, 8));
    EXPECT_EQ(senha, BlocoEsperado(*sim, 3, ParaHex(bytes + 12, 8), conta, "31415"));
    EXPECT_EQ(Entradas().at(0).substr(56, 5), "10408");

    std::string chaveEx = "010123456789ABCDEF", pan = "4000000000000002";
    ASSERT_EQ(LeCampoCriptografadoPinPadEx(nullptr, chaveEx.data(), pan.data(), senha, 4, 6), 0);
    EXPECT_EQ(std::string(senha), BlocoEsperado(*sim, 9, "0123456789ABCDEF", pan, "31415"));

    sim->Roteiro("PP_GetPIN", "11");
    EXPECT_EQ(LeCampoCriptografadoPinPad(nullptr, chave.data(), senha, 4, 8), -43);
    sim->Roteiro("PP_GetPIN", "11");
    EXPECT_EQ(LeCampoCriptografadoPinPadEx(nullptr, chaveEx.data(), pan.data(), senha, 4, 6), -43);
    NenhumArquivoContem({chave, chaveEx, pan, sim->UltimoBloco()});
}

// A remote PIN pad: key and PAN arrive enciphered with the key file; the answer is the length,
// the block over the key's start and the rest of the key, enciphered with it.
TEST_F(CapturaSeguraTest, RemoteFieldReadDeciphersAndEnciphersWithTheKeyFile) {
    Configura(0, "Remoto=1\r\n");
    sim->Senha("2718");
    std::vector<uint8_t> arquivo(kTamanhoArquivoChaves + 1);
    ASSERT_EQ(CarregaArquivoChaves(pasta.arquivo("VDCLICTL.BIN").c_str(), arquivo.data(),
                                   static_cast<int32_t>(arquivo.size())),
              1);
    const std::string chaveClara = "010123456789ABCDEFEXTRA1234", panClaro = "5000000000000009";
    auto cifra = [](const std::string& t) {
        char b[200];
        const int32_t n = CriptografaDadosProtegidos(reinterpret_cast<const uint8_t*>(t.data()),
                                                     static_cast<int32_t>(t.size()), b, sizeof b);
        return std::string(b, static_cast<std::size_t>(n));
    };
    std::string chave = cifra(chaveClara), pan = cifra(panClaro);
    char senha[145] = {};
    ASSERT_EQ(LeCampoCriptografadoPinPadEx(nullptr, chave.data(), pan.data(), senha, 4, 6), 0);
    const std::string bloco = BlocoEsperado(*sim, 9, "0123456789ABCDEF", panClaro, "2718");
    EXPECT_EQ(Entradas().at(0).substr(0, 19), "0090123456789ABCDEF");
    EXPECT_EQ(Entradas().at(0).substr(35, 18), "16" + panClaro);
    // Golden bytes of the key file's keys.
    EXPECT_EQ(std::string(senha), cifra("25" + bloco + "EXTRA1234"));
    EXPECT_EQ(std::string(senha),
              "E50F6E64D6618B26CE11FAF797CB31CDA0F873588B328DE371DD64C12F3AB5CD234");
    uint8_t claro[64] = {};
    const int32_t n = DecriptografaDadosProtegidos(senha, static_cast<int32_t>(std::strlen(senha)),
                                                   claro, sizeof claro);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(claro), static_cast<std::size_t>(n)),
              "25" + bloco + "EXTRA1234");

    // Texts that do not decipher, or no key file: -20, nothing read.
    std::string torto = "nao cifrado";
    sim->LimpaLog();
    EXPECT_EQ(LeCampoCriptografadoPinPadEx(nullptr, torto.data(), pan.data(), senha, 4, 6), -20);
    fs::remove(pasta.arquivo("VDCLICTL.BIN"));
    EXPECT_EQ(LeCampoCriptografadoPinPadEx(nullptr, chave.data(), pan.data(), senha, 4, 6), -20);
    EXPECT_TRUE(Entradas().empty());
    NenhumArquivoContem({chaveClara, panClaro, bloco});
}

// ---- Server keys and passwords ----

GeradorResposta Abertura() {
    return [](const RequisicaoDecodificada& req) {
        return MontaRespostaV1(req, 0, RegistroConfiguracao(60));
    };
}
GeradorResposta Com(uint8_t codigo, Bytes dados) {
    return [=](const RequisicaoDecodificada& req) { return MontaRespostaV1(req, codigo, dados); };
}

const std::string k64 = "K123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz01";

struct CasoChave {
    const char* nome;
    uint8_t codigo;
    std::string dados; // of service 35
    int32_t esperado;
};

class ChaveSegurancaTest : public CapturaSeguraTest,
                           public ::testing::WithParamInterface<CasoChave> {};

TEST_P(ChaveSegurancaTest, TheKeyIsThe64BytesOfA68ByteService35) {
    const CasoChave& c = GetParam();
    ServidorNavroFalso s;
    s.Aceita()
        .RespondeAbertura(Abertura())
        .Recebe()
        .Responde(Com(c.codigo, Registro(35, B(c.dados))));
    s.Inicia();
    Configura(s.Porta());
    std::string a = "PRIMEIRO", b = "SEGUNDO";
    char saida[64];
    std::memset(saida, '#', sizeof saida);
    EXPECT_EQ(ObtemChaveSeguranca(a.data(), b.data(), saida), c.esperado);
    if (c.esperado == 0)
        EXPECT_EQ(std::string(saida, 64), k64);
    else
        EXPECT_EQ(std::string(saida, 64), std::string(64, '#'));
    ASSERT_TRUE(s.Termina());
    const auto recebidas = s.RecebidasSemServico49();
    ASSERT_EQ(recebidas.size(), 2u);
    EXPECT_EQ(recebidas[1].quadro[3], 240);
    const auto campos = Campos(recebidas[1].quadro);
    ASSERT_GE(campos.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(campos.begin(), campos.begin() + 6),
              (std::vector<std::string>{"", "", "37", "0", "PRIMEIRO", "SEGUNDO"}));
    NenhumArquivoContem({k64});
}

INSTANTIATE_TEST_SUITE_P(Casos, ChaveSegurancaTest,
                         ::testing::Values(CasoChave{"Aceita", 0, "0001" + k64, 0},
                                           CasoChave{"Curta", 0, "0001" + k64.substr(1), -1},
                                           CasoChave{"Longa", 0, "0001" + k64 + "X", -1},
                                           CasoChave{"OutroPrefixo", 0, "0002" + k64, -1},
                                           CasoChave{"Recusada", 5, "0001" + k64, -1}),
                         [](const auto& info) { return std::string(info.param.nome); });

struct CasoSenha {
    const char* nome;
    std::string dados; // of service 35
    int32_t tamanho;
    int32_t esperado;
};

class ObtemSenhaTest : public CapturaSeguraTest, public ::testing::WithParamInterface<CasoSenha> {};

// The announced length must be below the out size and inside the data that arrived.
TEST_P(ObtemSenhaTest, ThePasswordIsTheAnnouncedBytes) {
    const CasoSenha& c = GetParam();
    ServidorNavroFalso s;
    s.Aceita().RespondeAbertura(Abertura()).Recebe().Responde(Com(0, Registro(35, B(c.dados))));
    s.Inicia();
    Configura(s.Porta());
    std::string id = "ID01", chave = k64, dados = "DADOS";
    char saida[32];
    std::memset(saida, '#', sizeof saida);
    EXPECT_EQ(ObtemSenha(id.data(), chave.data(), dados.data(), saida, c.tamanho), c.esperado);
    if (c.esperado == 0) {
        EXPECT_STREQ(saida, "SENHA12");
        EXPECT_EQ(saida[c.tamanho - 1], '\0');
    } else {
        EXPECT_EQ(saida[0], '#');
    }
    ASSERT_TRUE(s.Termina());
    const auto campos = Campos(s.RecebidasSemServico49().at(1).quadro);
    ASSERT_GE(campos.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(campos.begin(), campos.begin() + 7),
              (std::vector<std::string>{"", "", "37", "1", "05DADOS", k64, "ID01"}));
}

INSTANTIATE_TEST_SUITE_P(Casos, ObtemSenhaTest,
                         ::testing::Values(CasoSenha{"Aceita", "000207SENHA12", 16, 0},
                                           CasoSenha{"TamanhoIgualSaida", "000207SENHA12", 7, -1},
                                           CasoSenha{"AlemDosDados", "000209SENHA12", 16, -1},
                                           CasoSenha{"Zero", "000200", 16, -1},
                                           CasoSenha{"SemTamanho", "0002", 16, -1},
                                           CasoSenha{"OutroPrefixo", "000107SENHA12", 16, -1}),
                         [](const auto& info) { return std::string(info.param.nome); });

// ---- Pending work and state ----

// The undo the server answered leaves nothing: 0. With the server away the unanswered
// request and a decided confirmation stay on disk: 1.
TEST_F(CapturaSeguraTest, FlushingReportsWhatIsStillWaiting) {
    ServidorNavroFalso s;
    s.Aceita().RespondeAbertura(Abertura()).Recebe().Responde(Com(0, {}));
    s.Inicia();
    Configura(s.Porta());
    const std::string req("20\0ADM:x\0", 9);
    ASSERT_GT(GravaRequisicaoPendente(20, 0, 0, 0, req.data(), static_cast<int32_t>(req.size()), 0),
              0);
    EXPECT_EQ(DescarregaMensagens(), 0);
    EXPECT_EQ(ObtemTamanhoRequisicaoPendente(0), 0);
    ASSERT_TRUE(s.Termina());
    EXPECT_EQ(s.RecebidasSemServico49().back().quadro[2], 2); // the undo
}

TEST_F(CapturaSeguraTest, FlushingWithTheServerAwayKeepsTheRecords) {
    Configura();
    const std::string req("20\0ADM:x\0", 9);
    ASSERT_GT(GravaRequisicaoPendente(20, 0, 0, 0, req.data(), static_cast<int32_t>(req.size()), 0),
              0);
    EXPECT_EQ(DescarregaMensagens(), 1);
    ASSERT_EQ(ApagaRequisicaoPendenteServidor(0), 0);
    EXPECT_EQ(DescarregaMensagens(), 0);

    const std::string dados = "CONF";
    ASSERT_EQ(InsereConfirmacaoPendente(0, 20, 1, dados.data(), 4, "1000", "3", 2, "", nullptr), 0);
    // Still waiting for the host's decision: nothing to send.
    EXPECT_EQ(DescarregaMensagens(), 0);
    RegistroConfirmacao r;
    ASSERT_GT(ObtemConfirmacao(&r, 0), 0);
    r.status = kDecisaoConfirma;
    ASSERT_GT(AtualizaConfirmacao(&r, 0), 0);
    EXPECT_EQ(DescarregaMensagens(), 1);
    EXPECT_EQ(QuantidadeConfirmacoes(), 1);
}

// After the settling, the PIN pad's operation is aborted and a host cancel outside any flow
// returns to its caller: the process goes on.
TEST_F(CapturaSeguraTest, SettlingAbortsThePinPadAndArmsNothing) {
    Configura();
    AcertaEstadoInterno();
    EXPECT_TRUE(sim->Chamou("PP_Abort"));
    EXPECT_EQ(PontoAbortoArmado(), 0);
    sim->Roteiro("PP_GetKey", "1+");
    host->RespondeComando(CMD_VERIFICA_INTERRUPCAO, "", COLETA_CANCELA);
    char pergunta[] = "CONFIRMA?";
    const int32_t r = LeSimNaoPinPadInterativo(pergunta);
    EXPECT_NE(r, 1);
    EXPECT_EQ(PontoAbortoArmado(), 0);
    // The library still answers.
    char digito[3];
    sim->Senha("5");
    EXPECT_EQ(LeDigitoPinPad(nullptr, digito), 0);
    EXPECT_STREQ(digito, "5");
}

TEST_F(CapturaSeguraTest, WithoutATransitCardModuleTheReaderIsNotReached) {
    EXPECT_EQ(ObtemStatusLeitoraSPTrans(), -1);
    Configura();
    EXPECT_EQ(ObtemStatusLeitoraSPTrans(), -5);
    // A registered module's answer is the export's.
    OperacoesModulos operacoes;
    operacoes.statusLeitoraTransporte = [] { return int32_t{3}; };
    DefineOperacoesModulos(operacoes);
    EXPECT_EQ(ObtemStatusLeitoraSPTrans(), 3);
    DefineOperacoesModulos({});
    EXPECT_EQ(ObtemStatusLeitoraSPTrans(), -5);
}

} // namespace
