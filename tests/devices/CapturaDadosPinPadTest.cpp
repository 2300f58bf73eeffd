// Numbers typed by the customer on the shared PIN pad, through the exports: the simulated
// libvdppemv, provisioned for capture, enciphers the typed digits under the capture key the
// library hands it; the library opens them back, has them confirmed on the PIN pad and
// returns them. The capture keys come from the [CapturaPinPad] settings.
#include "CliNavro.h"
#include "PlatAleatorio.h"
#include "devices/CapturaDadosPinPad.h"
#include "devices/PontePPComp.h"
#include "devices/TipoPinPad.h"
#include "engine/ConfiguracaoNavro.h"
#include "foundation/FuncoesString.h"
#include "foundation/ProcessoDll.h"
#include "security/Base64.h"
#include "security/Des.h"
#include "security/Md5.h"
#include "security/ProtecaoCaptura.h"
#include "session/ArmazemCampos.h"
#include "session/Configuracao.h"
#include "session/TabelaFuncoesPinPad.h"
#include "support/HostRoteirizado.h"
#include "support/PastaTemporaria.h"
#include "support/PinPadSimulado.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The kind argument of the exports is the password of the capture keys.
constexpr const char* kSenha = "01";
// Goes both to the ini and to DefineConstantesCaptura in the helpers below. The two must agree,
// because the slot material and its check value are computed under these constants.
constexpr const char* kConstantes = "A5DEADBEEF";
// PreparaPadrao gives this text to the ini and to the simulated device; a capture opens only when
// both sides hold the same one.
constexpr const char* kEmbaralhamento = "0F1E2D3C4B5A69788E";
// Put in front of the password to form the text whose MD5 enciphers a key block.
constexpr const char* kDerivacao = "Ferrovia Quartzo (z)";

int32_t CLINAVRO_CALL ColetaNula(int32_t, int32_t, int16_t, int16_t, char*, char* buffer) {
    if (buffer) buffer[0] = '\0';
    return 0;
}
int32_t CLINAVRO_CALL ResultadoNulo(int32_t, char*) {
    return 0;
}
// The system's random source replaced: slot 0 and zero digits in the account.
int32_t CLINAVRO_CALL AleatorioZero(void* destino, int32_t n) {
    // With zeros the library picks slot 0, the one slot that SlotProvisionado prepares, and the
    // runs become repeatable.
    std::memset(destino, 0, static_cast<std::size_t>(n));
    return 0;
}

// The 16 bytes of slot material from which slot s yields the working key w for the password
// (the inverse of the library's derivation), under the slot constant in force.
void MaterialSlot(const uint8_t (&w)[8], const char* senha, int32_t slot, uint8_t* m) {
    // The password's MD5 supplies the DES keys. Each byte is combined with the slot's own byte, so
    // the same password gives different keys per slot, and the result depends on the constants set
    // at the time of the call.
    uint8_t d[16];
    Md5Calcula(senha, std::strlen(senha), d);
    for (uint8_t& x : d)
        x ^= ByteSlotCaptura(slot);
    // The working key fills the first half; the second half is filler, 0x48 to 0x4F.
    std::memcpy(m, w, 8);
    for (int i = 8; i < 16; ++i) m[i] = static_cast<uint8_t>(0x40 + i);
    // The three steps work on overlapping windows, bytes 4 to 11, 8 to 15 and 0 to 7, each with
    // the digest bytes at the same offset. Because of the overlap the order matters: the reader
    // has to undo them backwards, starting with bytes 0 to 7, to get w back.
    DesProcessaBloco(DES_CRIPTOGRAFA, m + 4, d + 4, m + 4);
    DesProcessaBloco(DES_DECRIPTOGRAFA, m + 8, d + 8, m + 8);
    DesProcessaBloco(DES_CRIPTOGRAFA, m, d, m);
}

// The 40 hexadecimal characters of a provisioned slot whose slot 0 yields a working key for
// the password (its sixth byte is the slot), under the slot constant and check seed given
// (nullptr: the built-in ones).
std::string SlotProvisionado(const char* senha, const char* constantes) {
    // The capture settings belong to the process. They are reset here so that earlier values do
    // not mix in, and again before returning, which also means that calling this after the library
    // is configured would discard the settings read from the ini.
    RestauraConfiguracaoCaptura();
    if (constantes) {
        EXPECT_EQ(DefineConstantesCaptura(constantes), 0);
    }
    const uint8_t w[8] = {0x3A, 0x51, 0x9C, 0x27, 0xE4, 0x00, 0x6B, 0xD2};
    uint8_t m[20] = {};
    MaterialSlot(w, senha, 0, m);
    // Must be computed while the given constants are still in force, since the check depends on
    // their seed.
    const uint32_t v = VerificacaoChaveCaptura(w);
    // Stored low byte first: 0x11223344 would give 44 33 22 11 in m[16] to m[19], after the 16
    // bytes of slot material.
    for (int i = 0; i < 4; ++i) m[16 + i] = static_cast<uint8_t>(v >> (8 * i));
    RestauraConfiguracaoCaptura();
    char hex[41];
    BytesParaHex(hex, m, 20);
    hex[40] = '\0';
    return hex;
}

// A key block as its producer hands it: 8 slots (slot s's key has s in its sixth byte), the
// MD5 of the first 193 bytes, enciphered under the MD5 of the derivation text and the
// password, in Base64.
std::string BlocoChaves(const char* senha) {
    RestauraConfiguracaoCaptura();
    EXPECT_EQ(DefineConstantesCaptura(kConstantes), 0);
    // Layout: 8 slots of 20 bytes take 0 to 159, filler runs to 192, and the 16 bytes of MD5 take
    // 193 to 208.
    uint8_t b[209] = {};
    // A pattern that wraps at 256: index 0 gives 3, 36 gives 255 and 37 gives 6. MaterialSlot
    // writes 16 of a slot's 20 bytes, so the last 4 of each slot keep this filler instead of a
    // check value.
    for (int i = 0; i < 209; ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
    for (int32_t slot = 0; slot < 8; ++slot) {
        const uint8_t w[8] = {0x13, static_cast<uint8_t>(0x20 + slot), 0x5C, 0x77, 0x81,
                              static_cast<uint8_t>(slot), 0xA9, 0x3E};
        MaterialSlot(w, senha, slot, b + 20 * slot);
    }
    // Taken over the plain bytes, so it has to come after the slots are written and before
    // anything is enciphered.
    Md5Calcula(b, 193, b + 193);
    std::string texto = std::string(kDerivacao) + senha;
    uint8_t d[16];
    Md5Calcula(texto.data(), texto.size(), d);
    // The 26 blocks cover 208 bytes, so the last byte of the MD5 stays in clear. The key is an
    // 8-byte window that slides over the digest: block 0 uses bytes 0 to 7, block 7 uses 7 to 14,
    // and block 8 starts again at 0.
    for (int i = 0; i < 26; ++i) DesProcessaBloco(DES_CRIPTOGRAFA, b + 8 * i, d + i % 8, b + 8 * i);
    RestauraConfiguracaoCaptura();
    // 209 bytes become 280 Base64 characters, which fit with their terminator.
    char base64[300] = {};
    EXPECT_GT(Base64Codifica(b, 209, base64, sizeof base64), 0);
    return base64;
}

// One item of a request.
std::string Item(int minimo, int maximo, const std::string& display, const std::string& titulo,
                 const std::string& mascara = "") {
    char cab[5];
    // Two digits for each limit, so 9 and 11 give "0911". Limits must stay within 0 to 99, or the
    // text would be cut to four characters and the fields would shift.
    std::snprintf(cab, sizeof cab, "%02d%02d", minimo, maximo);
    return cab + PinPadSimulado::Fixo(32, display) + titulo + mascara;
}
std::string Requisicao(const std::vector<std::string>& itens) {
    char n[3];
    // The count is two digits as well, so a request built here can hold at most 99 items. Nothing
    // checks it against the items, which is why the tests with a wrong count write their text by
    // hand.
    std::snprintf(n, sizeof n, "%02zu", itens.size());
    std::string s = n;
    for (const auto& i : itens) s += i;
    return s;
}

// Runs the library in a folder of its own with the simulated PIN pad. A test calls Prepara or
// PreparaPadrao once, before any capture: a second call would make copy_file throw, because the
// library file is already in the folder.
class CapturaDadosPinPadTest : public ::testing::Test {
  protected:
    // The host goes first, then the device is finalized while sim and the folder still exist as
    // members. The capture settings and the random source are process-wide, so without the last
    // two lines they would reach the next test.
    void TearDown() override {
        host.reset();
        FinalizaPinPad();
        ReiniciaPontePPComp();
        ReiniciaTipoPinPad();
        ReiniciaConfiguracao();
        RestauraConfiguracaoCaptura();
        plat::AleatorioDefineTeste(nullptr);
    }
    // secao: the [CapturaPinPad] lines; the device's scrambler (nullptr: the built-in one).
    void Prepara(const std::string& secao, const char* embaralhamentoDispositivo) {
        // The section text ends the file, so its lines fall under [CapturaPinPad] without a header
        // of their own.
        EscreveArquivoCrLf(pasta.arquivo("CliNavro.ini"),
                           "[SalvaEstado]\nDiretorioBase=" + pasta.caminho() +
                               "\n[CliNavro]\nDiretorioTrace=" + pasta.caminho() +
                               "\n[PinPadCompartilhado]\nPorta=COM1\n[CapturaPinPad]\n" + secao);
        fs::copy_file(std::string(CLINAVRO_BIN_DIR) + "/tests/libs/libvdppemv.so",
                      pasta.arquivo("libvdppemv.so"));
        // The simulator is set up before the library is initialised and configured, so the device
        // data, its mode and its scrambler are already there when the library first talks to it.
        sim = std::make_unique<PinPadSimulado>(pasta.arquivo("libvdppemv.so"));
        sim->Info(0, 0, PinPadSimulado::Fixo(80, "FABRICANTE") + PinPadSimulado::Fixo(20, "SERIE1"));
        sim->ModoIndice3(1);
        ASSERT_EQ(sim->EmbaralhamentoCaptura(embaralhamentoDispositivo), 0);
        plat::AleatorioDefineTeste(&AleatorioZero);
        DefineCaminhosProcesso(pasta.arquivo("libclinavro.so"));
        const std::string ini = pasta.arquivo("CliNavro.ini");
        char* textos[] = {const_cast<char*>(ini.c_str())};
        InicializaCliNavro(1, textos);
        std::string servidor = "127.0.0.1", loja = "LOJA0001", terminal = "TERM0001";
        ASSERT_EQ(ConfiguraIntNavro(servidor.data(), loja.data(), terminal.data(), 0, ColetaNula,
                                    ResultadoNulo),
                  0);
        host = std::make_unique<HostRoteirizado>();
        // Queued "0" answers let the waits go on. The log is cleared afterwards, so the calls made
        // while configuring do not count in a test's checks.
        for (int i = 0; i < 100; ++i) host->RespondeComando(CMD_VERIFICA_INTERRUPCAO, "0");
        sim->LimpaLog();
    }
    // SlotProvisionado is evaluated as part of the argument, before the body of Prepara runs. That
    // order matters, because the helper resets the capture settings that Prepara then loads from
    // the ini.
    void PreparaPadrao() {
        Prepara("Constantes=" + std::string(kConstantes) + "\nChaveEmbaralhamento=" +
                    kEmbaralhamento + "\nTextoDerivacao=" + kDerivacao +
                    "\nSlotProvisionado=" + SlotProvisionado(kSenha, kConstantes) + "\n",
                kEmbaralhamento);
    }
    // The Direto form without checks: its result and the datum.
    int32_t Captura(const std::string& requisicao, std::string* dado = nullptr) {
        // Zeroed, so that the copy into dado ends at a terminator even when the capture fails
        // early. The caller gets the buffer's text whatever the result is, and has to check the
        // returned value as well.
        char saida[TAMANHO_RESULTADO_CAPTURA] = {};
        std::string senha = kSenha, entrada = requisicao;
        const int32_t r = ObtemDadoPinPadDiretoEx(nullptr, senha.data(), entrada.data(), saida);
        if (dado) *dado = saida;
        return r;
    }
    // The PIN-entry inputs so far: minimum, maximum and prompt of each.
    struct Entrada {
        std::string minimo, maximo, prompt;
    };
    std::vector<Entrada> Entradas() {
        std::vector<Entrada> v;
        // In a logged call the minimum is at 57, the maximum at 59 and the 32-character prompt at
        // 61, which ends at 93. Shorter entries are left out, so a test that counts entries relies
        // on complete ones.
        for (const auto& c : sim->Chamadas("PP_StartGetPIN"))
            if (c.size() >= 93) v.push_back({c.substr(57, 2), c.substr(59, 2), c.substr(61, 32)});
        return v;
    }
    // A text on the PIN pad's display (the line breaks it gets there left out).
    bool Mostrou(const std::string& texto) {
        // Taken by value because the line breaks are erased from the copy. The search is for a
        // part of the text, so a title and the value on the next display line can be looked for as
        // one string.
        for (auto l : sim->Chamadas("PP_DisplayEx")) {
            std::erase(l, '\r');
            if (l.find(texto) != std::string::npos) return true;
        }
        return false;
    }
    // No file of the folder (the trace included) holds the digits.
    void SemDigitos(const std::string& digitos) {
        for (const auto& e : fs::recursive_directory_iterator(pasta.caminho())) {
            // The copied library is skipped; the ini, the trace and whatever else the library
            // wrote here are searched as plain text. Digits stored in another form would not be
            // found.
            if (!e.is_regular_file() || e.path().extension() == ".so") continue;
            EXPECT_EQ(LeArquivoTodo(e.path().string()).find(digitos), std::string::npos) << e.path();
        }
    }

    // Members are destroyed from the last to the first, so the folder goes after the simulator
    // that uses a library inside it.
    PastaTemporaria pasta;
    std::unique_ptr<PinPadSimulado> sim;
    std::unique_ptr<HostRoteirizado> host;
};

// A title in brackets may be shorter than 16 characters and is shown padded to 16; without
// brackets it takes exactly 16, as "CONFIRME NUMERO " does.
const std::string kTituloCpf = "[CONFIRME O CPF]";
// The two digits after the bar give the mask's length: "xxx.xxx.xxx-xx" has 14 characters, and
// each x takes one typed digit.
const std::string kMascaraCpf = "|14xxx.xxx.xxx-xx";

} // namespace

// A result is the item count, then a length and the digits for each item: "011112345678909" reads
// 01, 11, 12345678909. One entry takes up to 12 digits, so longer items are split. Limits 13 to 14
// become 12 to 12 and then 1 to 2; limits 1 to 24 become 1 to 12 and then 0 to 12. Commas in
// digitados separate the entries, and those in teclas separate the confirmations.
TEST_F(CapturaDadosPinPadTest, TypedDigitsComeBackConfirmedAsTheRequestAsks) {
    PreparaPadrao();
    struct Caso {
        const char* nome;
        std::string requisicao;
        const char* digitados;
        const char* teclas; // PP_GetKey: 0 yes, 13 no
        std::string esperado;
        std::vector<std::vector<std::string>> entradas; // minimum, maximum, prompt start
        const char* confirmacao;
    } casos[] = {
        {"CPF under its mask", Requisicao({Item(11, 11, "DIGITE O CPF", kTituloCpf, kMascaraCpf)}),
         "12345678909", "0", "011112345678909", {{"11", "11", "DIGITE O CPF"}},
         "CONFIRME O CPF  123.456.789-09"},
        {"nine digits leave two blanks",
         Requisicao({Item(9, 11, "DIGITE O CPF", kTituloCpf, kMascaraCpf)}), "123456789", "0",
         "0109123456789", {{"09", "11", "DIGITE O CPF"}}, "CONFIRME O CPF  123.456.789-  "},
        {"minimum 13, maximum 14: 12 digits then 1 to 2 under Continue",
         Requisicao({Item(13, 14, "DIGITE O NUMERO", "CONFIRME NUMERO ")}), "123456789012,34", "0",
         "011412345678901234",
         {{"12", "12", "DIGITE O NUMERO"}, {"01", "02", "CONTINUE"}},
         "CONFIRME NUMERO 12345678901234"},
        {"maximum 24: the second part up to 12",
         Requisicao({Item(1, 24, "DIGITE", "TITULO DE 16 CAR")}), "111111111111,22", "0",
         "01141111111111112" "2",
         {{"01", "12", "DIGITE"}, {"00", "12", "CONTINUE"}}, nullptr},
        {"a no repeats both parts, the first under the item's own text",
         Requisicao({Item(13, 13, "DIGITE O NUMERO", "[OK?]")}), "999999999999,9,123456789012,3",
         "13,0", "01131234567890123",
         {{"12", "12", "DIGITE O NUMERO"}, {"01", "01", "CONTINUE"},
          {"12", "12", "DIGITE O NUMERO"}, {"01", "01", "CONTINUE"}},
         nullptr},
        {"two items", Requisicao({Item(8, 8, "RAIZ", "[RAIZ]"), Item(6, 6, "FILIAL", "[FILIAL]")}),
         "11222333,000181", "0,0", "020811222333" "06000181",
         {{"08", "08", "RAIZ"}, {"06", "06", "FILIAL"}}, nullptr},
        {"a count of zero asks nothing", "00", "", "", "00", {}, nullptr},
    };
    // The cases share one configured library, so the log is cleared and the digits and keys are
    // set anew for each; otherwise the entries of an earlier case would be counted here.
    for (const auto& c : casos) {
        sim->LimpaLog();
        sim->Senhas(c.digitados);
        sim->Roteiro("PP_GetKey", c.teclas);
        std::string dado;
        EXPECT_EQ(Captura(c.requisicao, &dado), 0) << c.nome;
        EXPECT_EQ(dado, c.esperado) << c.nome;
        const auto entradas = Entradas();
        // Stops the test on a different count, because the loop below indexes both lists by the
        // same position.
        ASSERT_EQ(entradas.size(), c.entradas.size()) << c.nome;
        for (std::size_t i = 0; i < entradas.size(); ++i) {
            EXPECT_EQ(entradas[i].minimo, c.entradas[i][0]) << c.nome << " " << i;
            EXPECT_EQ(entradas[i].maximo, c.entradas[i][1]) << c.nome << " " << i;
            // A match at position 0 means the prompt starts with the text; the rest of its 32
            // characters is not compared.
            EXPECT_EQ(entradas[i].prompt.rfind(c.entradas[i][2], 0), 0u)
                << c.nome << " " << entradas[i].prompt;
        }
        if (c.confirmacao) {
            EXPECT_TRUE(Mostrou(c.confirmacao)) << c.nome;
        }
    }
    // Searched after the loop, when the files cover the whole table. The second text is the first
    // part of a split item, so a trace of single parts would be caught too.
    SemDigitos("12345678909");
    SemDigitos("123456789012");
}

// A refusal must come before the device or the host is touched, so each case checks three things:
// the -20, no PIN entry in the log and no new call to the host.
TEST_F(CapturaDadosPinPadTest, MalformedRequestsAndOtherKindsAreRefusedBeforeAnyPrompt) {
    PreparaPadrao();
    // Exactly the 32 characters a display text takes, so in the cases that use it the refusal
    // comes from the field named and not from the display text.
    const std::string display(32, 'D');
    const struct Caso {
        const char* nome;
        std::string requisicao;
    } casos[] = {
        {"minimum over 24", "01" "2525" + display + kTituloCpf},
        {"maximum below minimum", "01" "1110" + display + kTituloCpf},
        {"digits that are not", "01" "1a11" + display + kTituloCpf},
        {"display text cut", "01" "1111" + std::string(20, 'D')},
        {"title without its bracket within 16", "01" "1111" + display + "[" + std::string(17, 'T') + "]"},
        {"plain title shorter than 16", "01" "1111" + display + "CURTO"},
        {"mask over 32", "01" "1111" + display + kTituloCpf + "|33" + std::string(33, 'x')},
        {"mask past the request", "01" "1111" + display + kTituloCpf + "|14xxx"},
        {"an item missing", "02" "1111" + display + kTituloCpf},
        {"a result that cannot fit",
         Requisicao({Item(24, 24, "A", kTituloCpf), Item(24, 24, "B", kTituloCpf),
                     Item(24, 24, "C", kTituloCpf), Item(24, 24, "D", kTituloCpf),
                     Item(24, 24, "E", kTituloCpf)})},
        {"count not digits", "x1"},
    };
    // The case that cannot fit has valid items, but its result would need 2 + 5 * (2 + 24) = 132
    // characters, more than the 128 bytes of the result. Four such items would need 106.
    for (const auto& c : casos) {
        sim->LimpaLog();
        const std::size_t mensagens = host->coletas.size();
        std::string dado;
        EXPECT_EQ(Captura(c.requisicao, &dado), -20) << c.nome;
        EXPECT_FALSE(sim->Chamou("PP_StartGetPIN")) << c.nome;
        EXPECT_EQ(host->coletas.size(), mensagens) << c.nome;
    }
    // Only the shared PIN-pad library captures.
    DefineTipoPinPad(2);
    // The request is well formed, so the -20 comes from the kind set above. The log was last
    // cleared in the final turn of the loop, which captured nothing, so the next check still
    // holds.
    EXPECT_EQ(Captura(Requisicao({Item(11, 11, "CPF", kTituloCpf)})), -20);
    EXPECT_FALSE(sim->Chamou("PP_StartGetPIN"));
}

TEST_F(CapturaDadosPinPadTest, StopsWrongPasswordsAndArgumentsEndTheCapture) {
    PreparaPadrao();
    // The host stops at the confirmation prompt of the second item: the written part of the
    // result is zeroed.
    sim->Senhas("11222333,000181");
    // A new host drops the hundred answers queued by Prepara, leaving just the script below.
    host.reset();
    host = std::make_unique<HostRoteirizado>();
    // Each item sends two messages, one for the entry and one for the confirmation. The first
    // three let the capture go on; the fourth, the confirmation of FILIAL, answers -1.
    host->Acrescenta({CMD_MENSAGEM_CLIENTE, {}, "", 0})
        .Acrescenta({CMD_MENSAGEM_CLIENTE, {}, "", 0})
        .Acrescenta({CMD_MENSAGEM_CLIENTE, {}, "", 0})
        .Acrescenta({CMD_MENSAGEM_CLIENTE, {}, "", -1});
    char resultado[TAMANHO_RESULTADO_CAPTURA];
    // Filled with a letter, so zeros found later can only have been written by the call.
    std::memset(resultado, 'Z', sizeof resultado);
    const std::string dois = Requisicao({Item(8, 8, "RAIZ", "[RAIZ]"), Item(6, 6, "FILIAL", "[FILIAL]")});
    EXPECT_EQ(ObtemDadoPinPadInterno(nullptr, kSenha, dois.c_str(), resultado, sizeof resultado, 1),
              -2);
    // By then the first item had been written: "02", "08" and "11222333", 12 characters in all.
    EXPECT_EQ(std::string(resultado, 12), std::string(12, '\0'));

    // A password that does not meet the slot's check: -100 before anything is typed.
    sim->LimpaLog();
    char saida[TAMANHO_RESULTADO_CAPTURA] = {};
    std::string outra = "02", entrada = Requisicao({Item(11, 11, "CPF", kTituloCpf)});
    EXPECT_EQ(ObtemDadoPinPadDiretoEx(nullptr, outra.data(), entrada.data(), saida), -100);
    EXPECT_FALSE(sim->Chamou("PP_StartGetPIN"));

    // Missing arguments.
    std::string senha = kSenha;
    // One argument is missing in each call: the output buffer, then the password, then the
    // request. These are argument errors, so they answer -20 and not the -100 of a key that fails
    // its check.
    EXPECT_EQ(ObtemDadoPinPadDireto(senha.data(), entrada.data(), nullptr), -20);
    EXPECT_EQ(ObtemDadoPinPad(nullptr, entrada.data()), -20);
    EXPECT_EQ(ObtemDadoPinPadEx(nullptr, senha.data(), nullptr), -20);
}

// A device that answers more digits than a part asked for: the capture fails whole, and
// nothing is written past the caller's 128 bytes however many parts there are.
TEST_F(CapturaDadosPinPadTest, APartOutsideItsLimitsFailsWithinTheCallersBuffer) {
    PreparaPadrao();
    // Eleven items that each allow one digit, all answered with twelve. If such answers were
    // accepted, the result would take 2 + 11 * (2 + 12) = 156 characters and run past the 128
    // bytes.
    std::vector<std::string> itens(11, Item(1, 1, "DIGITO", "[DIGITO]"));
    std::string digitados;
    for (std::size_t i = 0; i < itens.size(); ++i)
        digitados += (i ? "," : "") + std::string("123456789012");
    sim->Senhas(digitados.c_str());
    sim->Roteiro("PP_GetKey", "0,0,0,0,0,0,0,0,0,0,0");
    // Arrays of char need no padding, so guarda starts right after resultado and the first byte
    // written too far would change a 'G'.
    struct {
        char resultado[TAMANHO_RESULTADO_CAPTURA];
        char guarda[64];
    } saida;
    std::memset(saida.resultado, 0, sizeof saida.resultado);
    std::memset(saida.guarda, 'G', sizeof saida.guarda);
    std::string senha = kSenha, entrada = Requisicao(itens);
    EXPECT_EQ(ObtemDadoPinPadDiretoEx(nullptr, senha.data(), entrada.data(), saida.resultado),
              -100);
    EXPECT_EQ(std::string(saida.resultado, sizeof saida.resultado),
              std::string(sizeof saida.resultado, '\0'));
    EXPECT_EQ(std::string(saida.guarda, sizeof saida.guarda),
              std::string(sizeof saida.guarda, 'G'));
    // The capture ends at the first bad part; the other ten items are not asked.
    EXPECT_EQ(Entradas().size(), 1u);
    SemDigitos("123456789012");

    // Fewer digits than the part's minimum fail the same way.
    sim->LimpaLog();
    sim->Senhas("1234");
    // Four digits typed where at least six are required.
    entrada = Requisicao({Item(6, 8, "DIGITE", "[NUMERO]")});
    EXPECT_EQ(ObtemDadoPinPadDiretoEx(nullptr, senha.data(), entrada.data(), saida.resultado),
              -100);
    // These four bytes are where the count and the first length would stand.
    EXPECT_EQ(std::string(saida.resultado, 4), std::string(4, '\0'));
}

// These forms add a check of the document to the capture: a wrong CPF or CNPJ answers -41 and
// hands nothing over. A CNPJ may come as two items, 8 and 6 digits, whose digits are judged
// together.
TEST_F(CapturaDadosPinPadTest, DocumentFormsAcceptOnlyAValidCpfOrCnpj) {
    PreparaPadrao();
    std::string senha = kSenha;
    std::string cpf = Requisicao({Item(11, 11, "CPF", kTituloCpf, kMascaraCpf)});
    std::string cnpj = Requisicao({Item(8, 8, "RAIZ", "[RAIZ]"), Item(6, 6, "FILIAL", "[FILIAL]")});
    const struct Caso {
        const char* nome;
        std::string* requisicao;
        const char* digitos;
        int32_t esperado;
        std::string dado;
    } casos[] = {
        {"valid CPF", &cpf, "12345678909", 0, "011112345678909"},
        {"invalid CPF", &cpf, "12345678900", -41, ""},
        {"valid CNPJ as 8 + 6", &cnpj, "11222333,000181", 0, "020811222333" "06000181"},
        {"invalid CNPJ", &cnpj, "11222333,000182", -41, ""},
    };
    for (const auto& c : casos) {
        // One typed answer serves one call, so the digits are set again before the second form
        // below.
        sim->Senhas(c.digitos);
        char saida[TAMANHO_RESULTADO_CAPTURA];
        // The filler makes the empty text expected for a refused document meaningful: the call
        // itself has to put a terminator in the first byte.
        std::memset(saida, 'Z', sizeof saida);
        EXPECT_EQ(ObtemDadoPinPadDireto(senha.data(), c.requisicao->data(), saida), c.esperado)
            << c.nome;
        EXPECT_EQ(std::string(saida), c.dado) << c.nome;
        // The interactive form hands a valid datum to the host as field type 670.
        sim->Senhas(c.digitos);
        // Emptied, so that back() below can only be a result of this call.
        host->resultados.clear();
        EXPECT_EQ(ObtemDadoPinPad(senha.data(), c.requisicao->data()), c.esperado) << c.nome;
        // The empty test comes first because back() on an empty vector is undefined.
        const bool entregue = !host->resultados.empty() && host->resultados.back().tipoCampo == 670;
        EXPECT_EQ(entregue, c.esperado == 0) << c.nome;
        if (entregue) {
            EXPECT_EQ(host->resultados.back().texto, c.dado) << c.nome;
        }
    }
    EXPECT_FALSE(host->ChamadasDe(CMD_MENSAGEM_CLIENTE).empty());
    SemDigitos("12345678909");
    SemDigitos("11222333");

    // The refused texts include broken layouts as well as wrong check digits.
    // "0208112223330600018" announces 6 digits for its second item but has 5 left, "0110123456789"
    // announces 10 and has 9, and "01" announces an item that is not there.
    const struct {
        const char* texto;
        int32_t valido;
    } validacoes[] = {
        {"011112345678909", 1}, {"011112345678900", 0}, {"0208112223330600018", 0},
        {"020811222333" "06000181", 1}, {"01", 0}, {"0110123456789", 0}, {"", 0},
    };
    for (const auto& v : validacoes)
        EXPECT_EQ(ValidaDocumentoDigitadoPinPad(v.texto), v.valido) << v.texto;
}

// The digits are handed over through the field number given, here 120, and success is 0x4400
// instead of 0. Twelve digits in a single entry are accepted; the case with a thirteenth digit in
// a second entry ends in -100 and leaves the field unset.
TEST_F(CapturaDadosPinPadTest, OpenAnswerGoesToItsField) {
    PreparaPadrao();
    const struct Caso {
        const char* digitos;
        int32_t maximo;
        int32_t esperado;
        const char* campo;
    } casos[] = {
        {"7", 12, 0x4400, "7"},
        {"123456789012", 12, 0x4400, "123456789012"},
        {"123456789012,3", 13, -100, nullptr},
    };
    for (const auto& c : casos) {
        // Without this the value stored by the case before would still be in the field, and the
        // last case, which expects none, would fail.
        LiberaCampo(120);
        sim->Senhas(c.digitos);
        const std::string requisicao = Requisicao({Item(1, c.maximo, "NUMERO", "[NUMERO]")});
        EXPECT_EQ(ColetaDadoAbertoPinPad(nullptr, kSenha, requisicao.c_str(), 120), c.esperado)
            << c.digitos;
        if (c.campo)
            EXPECT_STREQ(ObtemCampo(120), c.campo);
        else
            EXPECT_EQ(ObtemCampo(120), nullptr);
    }
}

// Settings of the capture keys: the device must hold the same scrambler, and without the
// section the built-in values apply; a refused value keeps the built-in one.
TEST(CapturaDadosPinPadAjustes, TheDeviceOpensOnlyUnderTheSameValues) {
    // Each row needs its own folder, library set-up and device, and Prepara works once per fixture
    // object. So this is a plain TEST that builds a fixture in every turn of the loop.
    struct Caso {
        const char* nome;
        bool secaoCompleta;
        const char* embaralhamentoIni;
        const char* embaralhamentoDispositivo;
        bool abre;
    } casos[] = {
        {"same values on both sides", true, kEmbaralhamento, kEmbaralhamento, true},
        {"the device keeps the built-in scrambler", true, kEmbaralhamento, nullptr, false},
        {"built-in values on both sides", false, nullptr, nullptr, true},
        {"a refused value keeps the built-in one", false, "XYZ", nullptr, true},
    };
    for (const auto& c : casos) {
        // TestBody is pure virtual in the base class, so it needs a body here before an object can
        // be made. The using lines open the protected members to the test.
        struct Teste : CapturaDadosPinPadTest {
            void TestBody() override {}
            using CapturaDadosPinPadTest::Captura;
            using CapturaDadosPinPadTest::Prepara;
            using CapturaDadosPinPadTest::TearDown;
            using CapturaDadosPinPadTest::pasta;
            using CapturaDadosPinPadTest::sim;
        } t;
        std::string secao;
        // The slot has to be made under the constants that the ini will set: the given ones with
        // the full section, the built-in ones (nullptr) without it. With the wrong pair the slot's
        // check would fail and hide what the row is meant to show about the scrambler.
        if (c.secaoCompleta)
            secao = "Constantes=" + std::string(kConstantes) + "\nTextoDerivacao=" + kDerivacao +
                    "\nSlotProvisionado=" + SlotProvisionado(kSenha, kConstantes) + "\n";
        else
            secao = "SlotProvisionado=" + SlotProvisionado(kSenha, nullptr) + "\n";
        if (c.embaralhamentoIni) secao += "ChaveEmbaralhamento=" + std::string(c.embaralhamentoIni) + "\n";
        t.Prepara(secao, c.embaralhamentoDispositivo);
        t.sim->Senhas("12345678909");
        std::string dado;
        const int32_t r = t.Captura(Requisicao({Item(11, 11, "CPF", kTituloCpf)}), &dado);
        // Opening means both a zero result and the right digits, so an error and a wrong datum
        // count alike as not opened.
        EXPECT_EQ(r == 0 && dado == "011112345678909", c.abre) << c.nome;
        // A refused setting has to be reported by its name, without its value, in some file of the
        // folder.
        if (c.embaralhamentoIni && std::strcmp(c.embaralhamentoIni, "XYZ") == 0) {
            bool nome = false;
            for (const auto& e : fs::recursive_directory_iterator(t.pasta.caminho())) {
                // The ini is left out because it contains both the name and the refused value
                // itself.
                if (!e.is_regular_file() || e.path().extension() == ".so" ||
                    e.path().filename() == "CliNavro.ini")
                    continue;
                const std::string conteudo = LeArquivoTodo(e.path().string());
                EXPECT_EQ(conteudo.find("XYZ"), std::string::npos) << e.path();
                if (conteudo.find("ChaveEmbaralhamento") != std::string::npos) nome = true;
            }
            // At least one file must mention the name; without this check, writing no report at
            // all would pass the search for the value.
            EXPECT_TRUE(nome) << c.nome;
        }
        // The framework runs TearDown just for the tests it starts itself, so it is called by
        // hand. Without it the settings of this row would still be in force when the next one
        // builds its slot.
        t.TearDown();
    }
}

// The option word of the Ex forms: a key block for this call, under its own password.
TEST_F(CapturaDadosPinPadTest, AKeyBlockGivesTheCaptureKeysOfOneCall) {
    // Made before the configuration: the helpers work on the process's capture settings.
    std::string bloco = BlocoChaves("98765"), senha = "98765", outra = "12345";
    PreparaPadrao();
    // One item of exactly four digits, so the datum expected below reads 01, 04, 2468.
    std::string entrada = Requisicao({Item(4, 4, "CODIGO", "[CODIGO]")});
    char saida[TAMANHO_RESULTADO_CAPTURA] = {};
    sim->Senhas("2468");
    // The password belongs to the block and differs from the one of the provisioned slot, so the
    // capture can succeed only with keys taken from the block.
    EXPECT_EQ(ObtemDadoPinPadDiretoEx(bloco.data(), senha.data(), entrada.data(), saida), 0);
    EXPECT_STREQ(saida, "01042468");
    // A key block refused by its password, and one cut short.
    EXPECT_EQ(ObtemDadoPinPadDiretoEx(bloco.data(), outra.data(), entrada.data(), saida), -100);
    std::string curto = bloco.substr(0, 40);
    // The 40 characters kept decode to 30 bytes, far short of the 209 of a whole block.
    EXPECT_EQ(ObtemDadoPinPadDiretoEx(curto.data(), senha.data(), entrada.data(), saida), -100);
    // The handed datum of the interactive form.
    sim->Senhas("1357");
    // Leaves just what the next call hands over, so the last result is the datum of this capture.
    host->resultados.clear();
    EXPECT_EQ(ObtemDadoPinPadEx(bloco.data(), senha.data(), entrada.data()), 0);
    // Ends the test here when nothing was handed over, since the lines below read the last
    // element.
    ASSERT_FALSE(host->resultados.empty());
    EXPECT_EQ(host->resultados.back().tipoCampo, 670);
    EXPECT_EQ(host->resultados.back().texto, "01041357");
}
