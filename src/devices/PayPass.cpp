/*
 * Talks to a contactless card reader over a serial port and runs the operator's wait for a tap. A
 * command is framed by MontaQuadroPayPass and written by PayPassEnvia; its answer comes back
 * through PayPassRecebe, which hands the whole frame to InterpretaRespostaPayPass, and card data
 * then goes to SeparaTrilhasPayPass. LeitorSemContato carries the settings and the open handle
 * between calls: fill it, open it, read, close it. With pollMode set each read asks the reader for
 * a card; otherwise one read is armed beforehand and its answer is collected later.
 * AguardaCartaoSemContato drives the whole sequence and turns the negative frame codes into a
 * retry or -1.
 */
#include "devices/PayPass.h"

#include "devices/NavPin.h"
#include "devices/PontePPComp.h"
#include "session/Configuracao.h"
#include "session/DialogoHost.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/NumerosDatas.h"
#include "foundation/TabelaAjustes.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr char kMarca[] = "ViVOtech2"; // with its NUL, 10 bytes
constexpr std::size_t kMarcaTamanho = sizeof kMarca;
constexpr std::array<uint8_t, 13> kDadosInicio{0xFF, 0xF7, 0x01, 0x00, 0xFF, 0xFC, 0x01,
                                               0x01, 0xFF, 0xF3, 0x02, 0x00, 0x01};
constexpr uint16_t kCrcInicial = 0xFFFF;

// Bytes of one answer follow each other closely once it has started.
constexpr int32_t kTempoRestoMs = 200;

// Reads exactly n bytes: the first read within tempoMs, what is still missing with a short
// wait of its own.
bool LeTudo(SerialHandle porta, uint8_t* destino, int32_t n, int32_t tempoMs, bool inicio) {
    // A read may return fewer bytes than asked, so the loop goes on from lidos until n are in.
    // With inicio true, tempoMs applies until the first byte arrives and kTempoRestoMs to each
    // read after it. A read giving 0 or less fails the whole call.
    int32_t lidos = 0;
    while (lidos < n) {
        const int32_t espera = lidos == 0 && inicio ? tempoMs : kTempoRestoMs;
        const int32_t r = SerialLe(porta, destino + lidos, n - lidos, espera);
        if (r <= 0) return false;
        lidos += r;
    }
    return true;
}

uint16_t Crc(const uint8_t* dados, std::size_t n) {
    return CalculaCrc16Inicial(dados, static_cast<int32_t>(n), kCrcInicial);
}

// Traces a result and hands it back, so that each exit of PayPassRecebe stays a single return.
int32_t Rastreia(uint8_t comando, int32_t r) {
    TraceInteiro("PayPassRecebe", "ucComando", comando);
    TraceInteiro("PayPassRecebe", "iRtn", r);
    return r;
}

// Finds chave by exact case at the start of an entry, with "=" right after it. For
// "PollMode=1;Timeout=20" and "Timeout", the first entry fails the comparison, p jumps to the ";"
// and the second gives 20. The first match wins, and a value that is not a number gives 0 from
// atoi, not padrao.
int32_t LeParametro(const char* parametros, const char* chave, int32_t padrao) {
    if (!parametros) return padrao;
    const std::size_t n = std::strlen(chave);
    for (const char* p = parametros; *p;) {
        while (*p == ';' || *p == ' ') ++p;
        if (std::strncmp(p, chave, n) == 0 && p[n] == '=') return std::atoi(p + n + 1);
        const char* fim = std::strchr(p, ';');
        if (!fim) break;
        p = fim;
    }
    return padrao;
}

} // namespace

int32_t MontaQuadroPayPass(uint8_t comando, uint8_t subComando, const uint8_t* dados, int32_t n,
                           uint8_t* quadro, std::size_t tamanho) {
    // n is known not to be negative before the cast to size_t. Null dados is accepted only with n
    // 0, which gives a frame of 16 bytes.
    if (n < 0 || n > 0xFFFF || (n > 0 && !dados) || !quadro ||
        tamanho < PAYPASS_CABECALHO + 2 + static_cast<std::size_t>(n))
        return PAYPASS_SEM_MEMORIA;
    std::memcpy(quadro, kMarca, kMarcaTamanho);
    quadro[10] = comando;
    quadro[11] = subComando;
    quadro[12] = static_cast<uint8_t>(n >> 8);
    quadro[13] = static_cast<uint8_t>(n);
    if (n > 0) std::memcpy(quadro + PAYPASS_CABECALHO, dados, static_cast<std::size_t>(n));
    const std::size_t fim = PAYPASS_CABECALHO + static_cast<std::size_t>(n);
    const uint16_t crc = Crc(quadro, fim);
    // Low byte first in a command, the reverse of an answer: a CRC of 0x1234 is sent as 34 12.
    quadro[fim] = static_cast<uint8_t>(crc);
    quadro[fim + 1] = static_cast<uint8_t>(crc >> 8);
    return static_cast<int32_t>(fim + 2);
}

int32_t InterpretaRespostaPayPass(const uint8_t* resposta, std::size_t n, uint8_t comando,
                                  uint8_t* buffer, std::size_t tamanho) {
    // The order of the checks gives the codes their meaning: lengths first, so that the CRC is
    // computed inside the bytes given, then the CRC, and only then the command and status.
    // PAYPASS_STATUS therefore means an intact answer to this very command.
    if (!resposta || n < PAYPASS_CABECALHO + 2) return PAYPASS_INCOMPLETA;
    // High byte first: 01 02 is 258 bytes of data.
    const std::size_t dados = static_cast<std::size_t>(resposta[12]) << 8 | resposta[13];
    if (PAYPASS_CABECALHO + dados + 2 > n) return PAYPASS_INCOMPLETA;
    const std::size_t fim = PAYPASS_CABECALHO + dados;
    const uint16_t crc = static_cast<uint16_t>(resposta[fim] << 8 | resposta[fim + 1]);
    if (crc != Crc(resposta, fim)) return PAYPASS_CRC;
    if (resposta[10] != comando) return PAYPASS_INCOMPLETA;
    // Byte 11 holds the sub-command in a command but the status in an answer.
    if (resposta[11] != 0) return PAYPASS_STATUS;
    if (dados > tamanho || (dados > 0 && !buffer)) return PAYPASS_INCOMPLETA;
    if (dados > 0) std::memcpy(buffer, resposta + PAYPASS_CABECALHO, dados);
    return static_cast<int32_t>(dados);
}

int32_t SeparaTrilhasPayPass(const uint8_t* dados, std::size_t n, char* trilha1, char* trilha2) {
    if (!dados || n < 1) return PAYPASS_INCOMPLETA;
    const std::size_t n1 = dados[0];
    // The 1 + n1 + 1 counts both length bytes, so dados[1 + n1] can be read below. For 02 A B 01
    // C, n is 5: 4 bytes are needed here, n2 is 1, and the next check needs exactly 5. Both
    // lengths are checked before the first copy, so a refusal leaves the tracks untouched.
    if (n1 > PAYPASS_TRILHA || 1 + n1 + 1 > n) return PAYPASS_INCOMPLETA;
    const std::size_t n2 = dados[1 + n1];
    if (n2 > PAYPASS_TRILHA || 2 + n1 + n2 > n) return PAYPASS_INCOMPLETA;
    std::memcpy(trilha1, dados + 1, n1);
    trilha1[n1] = '\0';
    std::memcpy(trilha2, dados + 2 + n1, n2);
    trilha2[n2] = '\0';
    return 0;
}

int32_t PayPassEnvia(SerialHandle porta, uint8_t comando, uint8_t subComando, const uint8_t* dados,
                     int32_t n) {
    TraceInteiro("PayPassEnvia", "ucComando", comando);
    TraceInteiro("PayPassEnvia", "ucSubComando", subComando);
    if (n > 0 && dados) TraceBinario("PayPassEnvia", "lpcDados", dados, n);
    // Checked before the vector is sized: a negative n cast to size_t would ask for an enormous
    // buffer.
    if (n < 0 || n > 0xFFFF) return PAYPASS_SEM_MEMORIA;
    std::vector<uint8_t> quadro(PAYPASS_CABECALHO + 2 + static_cast<std::size_t>(n));
    int32_t r = MontaQuadroPayPass(comando, subComando, dados, n, quadro.data(), quadro.size());
    if (r > 0) {
        SerialLimpa(porta);
        // A partial write counts as a failure; success is the full frame length, 16 + n.
        r = SerialEscreve(porta, quadro.data(), r, PAYPASS_TEMPO_COMANDO_MS) == r ? r : PAYPASS_FALHA_ESCRITA;
    }
    TraceInteiro("PayPassEnvia", "iRtn", r);
    return r;
}

int32_t PayPassRecebe(SerialHandle porta, uint8_t comando, uint8_t* buffer, int32_t tamanho,
                      int32_t tempoMs) {
    // At least 16 bytes are demanded whatever the answer's length, so a caller expecting no data
    // still passes a buffer.
    if (!buffer || tamanho < 16) return Rastreia(comando, PAYPASS_SEM_MEMORIA);
    uint8_t cabecalho[PAYPASS_CABECALHO];
    if (!LeTudo(porta, cabecalho, sizeof cabecalho, tempoMs, true)) return Rastreia(comando, PAYPASS_INCOMPLETA);
    const std::size_t dados = static_cast<std::size_t>(cabecalho[12]) << 8 | cabecalho[13];
    // The body is read only when the caller's buffer holds it.
    if (dados > static_cast<std::size_t>(tamanho)) return Rastreia(comando, PAYPASS_INCOMPLETA);
    // Header and body are joined again because the CRC covers the header too.
    std::vector<uint8_t> resposta(PAYPASS_CABECALHO + dados + 2);
    std::memcpy(resposta.data(), cabecalho, sizeof cabecalho);
    // The two CRC bytes follow even when there is no data. With inicio false tempoMs plays no part
    // here.
    if (!LeTudo(porta, resposta.data() + PAYPASS_CABECALHO, static_cast<int32_t>(dados + 2), tempoMs, false))
        return Rastreia(comando, PAYPASS_INCOMPLETA);
    const int32_t r = InterpretaRespostaPayPass(resposta.data(), resposta.size(), comando, buffer,
                                                static_cast<std::size_t>(tamanho));
    ApagaBufferSeguro(resposta.data(), resposta.size());
    return Rastreia(comando, r);
}

int32_t PayPassComando(SerialHandle porta, uint8_t comando, uint8_t subComando, const uint8_t* dados,
                       int32_t n, uint8_t* resposta, int32_t tamanho, int32_t tempoMs) {
    const int32_t r = PayPassEnvia(porta, comando, subComando, dados, n);
    // A failed send returns at once instead of waiting for an answer; on success the data length
    // of the answer is returned, which may be 0.
    if (r < 0) return r;
    return PayPassRecebe(porta, comando, resposta, tamanho, tempoMs);
}

void CriaLeitorSemContato(LeitorSemContato& leitor, const char* parametros) {
    char porta[64 + 1] = {};
    LeAjusteTexto(ArquivoConfiguracao(), "PayPass", "Porta", porta);
    leitor.porta = porta;
    leitor.velocidade = LeAjusteInteiro(ArquivoConfiguracao(), "PayPass", "Velocidade");
    leitor.pollMode = LeParametro(parametros, "PollMode", 0);
    leitor.timeout = LeParametro(parametros, "Timeout", 30);
    leitor.handle = 0;
}

// Sends the read command without taking its answer, which LeCartaoLeitorSemContato collects later
// as command 2. Polling needs no arming. The timeout travels as one byte, so only 0 to 255 arrive
// unchanged.
int32_t ArmaLeituraSemContato(LeitorSemContato& leitor) {
    if (leitor.pollMode) return 0;
    const uint8_t tempo = static_cast<uint8_t>(leitor.timeout);
    const int32_t r = PayPassEnvia(leitor.handle, 2, 1, &tempo, 1);
    return r < 0 ? r : 0;
}

int32_t AbreLeitorSemContato(LeitorSemContato& leitor) {
    if (SerialAbre(&leitor.handle, leitor.porta.c_str(), leitor.velocidade, 'n', 8, 1) != 0) {
        leitor.handle = 0;
        return -1;
    }
    uint8_t resposta[64];
    const uint8_t modo = leitor.pollMode ? 0 : 1;
    int32_t r = PayPassComando(leitor.handle, 4, 0, kDadosInicio.data(), kDadosInicio.size(), resposta,
                               sizeof resposta, PAYPASS_TEMPO_COMANDO_MS);
    if (r >= 0)
        r = PayPassComando(leitor.handle, 1, 1, &modo, 1, resposta, sizeof resposta, PAYPASS_TEMPO_COMANDO_MS);
    // Arming comes last because its answer stays pending; a further PayPassComando would expect an
    // answer to its own command.
    if (r >= 0) r = ArmaLeituraSemContato(leitor);
    if (r < 0) {
        SerialFecha(&leitor.handle);
        return r;
    }
    return 0;
}

int32_t LeCartaoLeitorSemContato(LeitorSemContato& leitor, char* trilha1, char* trilha2) {
    // Two full tracks with their length bytes take 258 of the 274 bytes.
    BufferSigiloso<2 * (PAYPASS_TRILHA + 1) + 16> dados;
    uint8_t* d = reinterpret_cast<uint8_t*>(dados.dados);
    int32_t n;
    if (leitor.pollMode) {
        n = PayPassComando(leitor.handle, 3, 0, nullptr, 0, d, sizeof dados.dados, PAYPASS_TEMPO_COMANDO_MS);
        // Three zero bytes mean no card. Without this test they would pass SeparaTrilhasPayPass as
        // two empty tracks and be reported as a card read.
        if (n == 3 && d[0] == 0 && d[1] == 0 && d[2] == 0) return PAYPASS_INCOMPLETA;
    } else {
        n = PayPassRecebe(leitor.handle, 2, d, sizeof dados.dados, 0);
    }
    if (n < 0) return n;
    // Not -4: that reads as "no card yet" and the same bad answer would be polled for ever.
    if (SeparaTrilhasPayPass(d, static_cast<std::size_t>(n), trilha1, trilha2) != 0) {
        TraceInteiro("PayPass", "DadosCartao", PAYPASS_DADOS_CARTAO);
        return PAYPASS_DADOS_CARTAO;
    }
    // Needs both tracks already terminated, and writes into trilha2, whose 129 bytes exceed the 38
    // required.
    ConverteTrilha1Trilha2(trilha1, trilha2);
    return 0;
}

void FechaLeitorSemContato(LeitorSemContato& leitor) {
    if (!SerialHandleValido(leitor.handle)) return;
    // Only polling mode has to be undone: sub-command 1 with 1 puts the reader back on demand, as
    // opening does without pollMode. The result is ignored, since the port closes either way.
    if (leitor.pollMode) {
        // The answer is taken before the port closes: closing discards what is still
        // queued on the line, and an answer left unread would meet the next opening.
        const uint8_t sobDemanda = 1;
        uint8_t resposta[64];
        PayPassComando(leitor.handle, 1, 1, &sobDemanda, 1, resposta, sizeof resposta,
                       PAYPASS_TEMPO_COMANDO_MS);
    }
    SerialFecha(&leitor.handle);
}

namespace {

// Context passed as void* through AguardaPinPad. erro keeps the exact code, because ConsultaLeitor
// reports every failure as -1.
struct EsperaLeitor {
    LeitorSemContato* leitor;
    char* trilha1;
    char* trilha2;
    int32_t erro;
};

// For the device wait: PP_PROCESSANDO while no card is there, PP_OK with a card, -1 on an
// error (kept in erro).
int32_t ConsultaLeitor(void* contexto) {
    auto& e = *static_cast<EsperaLeitor*>(contexto);
    e.erro = LeCartaoLeitorSemContato(*e.leitor, e.trilha1, e.trilha2);
    if (e.erro == 0) return PP_OK;
    // PAYPASS_INCOMPLETA keeps the wait going; a CRC error, a status or bad card data ends it.
    return e.erro == PAYPASS_INCOMPLETA ? PP_PROCESSANDO : -1;
}

// A yes/no question to the operator; the display is cleared after it. '0' yes, '1' no,
// 'c' when the host gave anything but 0.
char Pergunta(int32_t mensagem) {
    char resposta[2] = {};
    const int32_t r = ColetaCampo(CMD_PERGUNTA_SIM_NAO, -1, 1, 1, TextoMensagem(mensagem), resposta);
    ColetaCampo(CMD_REMOVE_MENSAGEM, -1, 0, 0, nullptr, nullptr);
    // If the host gives 0 but leaves the buffer empty, the result is NUL, which makes the caller
    // go on waiting after either question.
    return r != 0 ? 'c' : resposta[0];
}

} // namespace

int32_t AguardaCartaoSemContato(LeitorSemContato& leitor, char* trilha1, char* trilha2,
                                FuncaoAbortaEspera aborta) {
    trilha1[0] = trilha2[0] = '\0';
    // A failed opening has already closed the port, so sai is not used here.
    if (AbreLeitorSemContato(leitor) != 0) return -1;
    auto sai = [&](int32_t r) {
        FechaLeitorSemContato(leitor);
        return r;
    };
    for (;;) {
        ColetaCampo(CMD_MENSAGEM, MSG_ID_CARTAO, 0, 0, TextoMensagem(8209), nullptr);
        // Made anew each round so that an earlier erro cannot decide this one.
        EsperaLeitor espera{&leitor, trilha1, trilha2, 0};
        int32_t abortado = 0;
        const int32_t r = AguardaPinPad(ConsultaLeitor, &espera, aborta, nullptr, &abortado);
        if (r == PP_OK) return sai(0);
        if (abortado) {
            // A host cancel counts as "yes, cancel".
            const char c = Pergunta(60);
            if (c == '0' || c == 'c') return sai(-1);
            // Resumes without arming again: the read already armed is still the one awaited.
            continue;
        }
        // Only a status reported by the reader offers another try; other failures end the wait.
        if (espera.erro != PAYPASS_STATUS) return sai(-1);
        const char c = Pergunta(4617);
        if (c == '1' || c == 'c') return sai(-1);
        // The status answer used up the armed read, so a new one is needed before looping; when
        // polling this does nothing and gives 0.
        if (ArmaLeituraSemContato(leitor) != 0) return sai(-1);
    }
}
