/*
 * Captures both sides of a cheque with a scanner library loaded at run time and sends the two
 * images to the server in numbered packets. CapturaImagemCheque drives the whole run: it loads the
 * library, opens the device, scans, closes, sends the front and then the back, frees the buffers
 * and unloads. The library handle, the settings and the results share one static state, so a new
 * capture replaces the results of the last one. DefineParametrosScanner has to run before a
 * capture for its values to count; otherwise device 0 and 1024-byte packets are used.
 */
#include "services/atp.h"

#include "engine/ServicosModulos.h"
#include "foundation/BytesLE.h"
#include "foundation/FuncoesBiblioteca.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/TabelaAjustes.h"
#include "messages/EscritorCampos.h"
#include "messages/PercorreResposta.h"

#include <cstdio>
#include <cstring>
#include <string>

#if defined(_WIN32)
// Must match the library's own convention, or the stack is corrupted on return. The "@20" in the
// name of the scan entry is its argument bytes: five 4-byte pointers.
#define ATP_CALL __stdcall
#else
#define ATP_CALL
#endif

namespace {

using IsOpen = int32_t(ATP_CALL*)();
using Open = int32_t(ATP_CALL*)(int32_t);
using Scan = int32_t(ATP_CALL*)(unsigned char**, uint32_t*, unsigned char**, uint32_t*, char**);
using Close = int32_t(ATP_CALL*)();
using Free = void(ATP_CALL*)(void*);

// The entry pointers are valid only while modulo is loaded. The device, packet size and result
// texts outlive the unload.
struct EstadoScanner {
    void* modulo = nullptr;
    IsOpen isOpen = nullptr;
    Open open = nullptr;
    Scan scan = nullptr;
    Close close = nullptr;
    Free libera = nullptr;
    int32_t dispositivo = 0;
    // Stays within 256 to 1024, so dividing an image size by it is sound.
    int32_t tamanhoPacote = 1024;
    char cmc7[30 + 1] = {};
    char etiqueta[6 + 1] = {};
};
EstadoScanner estado;

// Codes 1 to 16 index the table from zero, so 12 gives "SAL_ERROR_SCAN". Higher codes get the
// unknown text; zero and negatives, such as the -1 used for failures found here, get an empty
// name.
const char* NomeErro(int32_t codigo) {
    static const char* const kNomes[] = {"SAL_ERROR_DEVICENOTSUPPORTED",
                                         "SAL_ERROR_INVALIDPOINTER",
                                         "SAL_ERROR_INVALIDPARAM",
                                         "SAL_ERROR_ALREADYOPEN",
                                         "SAL_ERROR_ALREADYCLOSED",
                                         "SAL_ERROR_OPEN",
                                         "SAL_ERROR_CLOSE",
                                         "SAL_ERROR_CLOSED",
                                         "SAL_ERROR_TEMPPATH",
                                         "SAL_ERROR_DELTEMPDIR",
                                         "SAL_ERROR_CREATETEMPDIR",
                                         "SAL_ERROR_SCAN",
                                         "SAL_ERROR_FILEOPEN",
                                         "SAL_ERROR_FILEREAD",
                                         "SAL_ERROR_ARGUMENTNULL",
                                         "SAL_ERROR_NOTSUPPORTED"};
    if (codigo >= 1 && codigo <= 16) return kNomes[codigo - 1];
    return codigo > 0 ? "ERRO DESCONHECIDO" : "";
}

void GeraTraceATP(const char* texto, int32_t codigo) {
    if (!texto) return;
    char rotulo[128];
    // The text is cut at 50 characters, which leaves room in the 128 bytes for the labels and two
    // full-length integers.
    std::snprintf(rotulo, sizeof rotulo, "%.50s - Dispositivo: %d - Erro: %d", texto,
                  static_cast<int>(estado.dispositivo), static_cast<int>(codigo));
    TraceTexto("GeraTraceATP", rotulo, NomeErro(codigo));
}

// May be called with nothing loaded. The pointers are cleared along with the module because they
// point into its code.
void LiberaScanner() {
    if (estado.modulo) DescarregaBiblioteca(estado.modulo);
    estado.modulo = nullptr;
    estado.isOpen = nullptr;
    estado.open = nullptr;
    estado.scan = nullptr;
    estado.close = nullptr;
    estado.libera = nullptr;
}

// Returns 0 when ready, -1 when the library does not load, -2 when an entry point is missing;
// after a failure nothing stays loaded.
int32_t AbreScanner() {
    LiberaScanner();
    char nome[128 + 1] = {};
    LeAjusteTexto(ArquivoConfiguracao(), "ATP", "Biblioteca", nome);
    estado.modulo = CarregaBiblioteca(nome);
    if (!estado.modulo) {
        TraceTexto("AbreScanner", "ATP", "Erro na carga da dll(1)");
        return -1;
    }
    void* entradas[7] = {};
    const char* const kNomes[7] = {"_SAL_IsOpen@0", "_SAL_Open@4",  "_SAL_Scan@20",
                                   "_SAL_Close@0",  "_SAL_Eject@0", "_SAL_GetMessage@4",
                                   "_SAL_Free@4"};
    // All seven names must resolve, although entries 4 and 5 are only checked. The indexes used
    // below follow the order of kNomes.
    for (int i = 0; i < 7; ++i) {
        entradas[i] = ObtemEnderecoFuncao(estado.modulo, kNomes[i]);
        if (!entradas[i]) {
            LiberaScanner();
            TraceTexto("AbreScanner", "ATP", "Erro na carga da dll(2)");
            return -2;
        }
    }
    estado.isOpen = reinterpret_cast<IsOpen>(entradas[0]);
    estado.open = reinterpret_cast<Open>(entradas[1]);
    estado.scan = reinterpret_cast<Scan>(entradas[2]);
    estado.close = reinterpret_cast<Close>(entradas[3]);
    estado.libera = reinterpret_cast<Free>(entradas[6]);
    return 0;
}

// One packet: "191", ADM, "01", the side, then total size, number and length (little
// endian) and the bytes. The label from the reply's 'H' record.
int32_t EnviaImagemATP(const unsigned char* pacote, int32_t tamanho, uint32_t total,
                       uint16_t numero, int32_t lado) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    char textoLado[8];
    std::snprintf(textoLado, sizeof textoLado, "%02d", static_cast<int>(lado));
    e.Texto("191").Adm().Texto("01").Texto(textoLado);
    // The 8 bytes are the binary header: 4 of total size, 2 of packet number, 2 of packet length.
    // The check comes before the raw writes below, which have no bounds check of their own.
    if (e.Excedida() || tamanho < 0 || e.Tamanho() + 8 + tamanho > kTamanhoRequisicaoNavro)
        return -100;
    uint8_t* p = reinterpret_cast<uint8_t*>(RequisicaoNavro()) + e.Tamanho();
    EscreveU32LE(p, total);
    EscreveU16LE(p + 4, numero);
    EscreveU16LE(p + 6, static_cast<uint16_t>(tamanho));
    std::memcpy(p + 8, pacote, static_cast<std::size_t>(tamanho));
    uint16_t codigo = 0;
    const int32_t n = EnviaRecebeNavro(0, 240, 0, e.Tamanho() + 8 + tamanho, &codigo, 1);
    if (RequisicaoRecusada()) return -100;
    if (n < 0) {
        TraceTexto("EnviaImagemATP", "ATP", "Erro de comunicacao");
        return -5;
    }
    // A reply that arrived can still carry a refusal; its message is shown to the operator before
    // giving up.
    if (codigo != 0) {
        ExibeMensagemResposta(codigo, RespostaNavro(), n);
        return -5;
    }
    std::string h;
    bool temH = false;
    PercorreRegistrosResposta(n, [&](const RegistroServicoBruto& s) {
        // Only the first 'H' record counts. Its bytes are copied because the label is taken after
        // the walk ends.
        if (!s.estendido && s.codigo == 'H' && !temH) {
            h.assign(reinterpret_cast<const char*>(s.dados),
                     static_cast<std::size_t>(std::min(s.tamanho, 85)));
            temH = true;
        }
    });
    if (!temH) {
        TraceTexto("EnviaImagemATP", "ATP", "Nao veio servico H");
        return -100;
    }
    estado.etiqueta[0] = '\0';
    // The label is the 6 bytes at offsets 77 to 82, hence the minimum of 83; the 7 counts the
    // terminator. A shorter record leaves the label empty but the packet still succeeds. Each
    // packet rewrites it, so the last one sent decides.
    if (h.size() >= 83) CopiaTextoLimitado(estado.etiqueta, h.c_str() + 77, 7);
    return 0;
}

// Sends one side in order and stops at the first failure; every failure becomes -100. Number 0
// marks the final packet and the others count from 1. With 1024-byte packets, 2500 bytes go as 1,
// 2 and 0 (the last with 452 bytes), and 2048 bytes go as 1 and 0.
int32_t EnviaPacotesATP(const unsigned char* imagem, uint32_t tamanho, int32_t lado) {
    if (!imagem || tamanho < 1) {
        TraceTexto("EnviaPacotesATP", "ATP", "Parametros nulos");
        return -100;
    }
    const uint32_t p = static_cast<uint32_t>(estado.tamanhoPacote);
    const uint32_t cheios = tamanho / p, resto = tamanho % p;
    // The packet number is 16 bits: an image that needs more packets is refused whole.
    if (tamanho > p && cheios + (resto ? 1u : 0u) > 65535u) {
        TraceTexto("EnviaPacotesATP", "ATP", "Imagem excede os pacotes");
        return -100;
    }
    if (tamanho <= p) {
        if (EnviaImagemATP(imagem, static_cast<int32_t>(tamanho), tamanho, 0, lado) != 0) {
            TraceTexto("EnviaPacotesATP", "ATP", "EnviaImagemATP retornou erro(1)");
            return -100;
        }
        return 0;
    }
    for (uint32_t i = 0; i < cheios; ++i) {
        // With no remainder the last full packet is the final one, so it takes the 0 here.
        const uint16_t numero = (resto == 0 && i + 1 == cheios) ? 0 : static_cast<uint16_t>(i + 1);
        if (EnviaImagemATP(imagem + static_cast<std::size_t>(i) * p, static_cast<int32_t>(p),
                           tamanho, numero, lado) != 0) {
            TraceTexto("EnviaPacotesATP", "ATP", "EnviaImagemATP retornou erro(1)");
            return -100;
        }
    }
    if (resto && EnviaImagemATP(imagem + static_cast<std::size_t>(cheios) * p,
                                static_cast<int32_t>(resto), tamanho, 0, lado) != 0) {
        TraceTexto("EnviaPacotesATP", "ATP", "EnviaImagemATP retornou erro(2)");
        return -100;
    }
    return 0;
}

} // namespace

// Sizes from 1 to 255 rise to 256, and anything outside 1 to 1023 becomes 1024: 100 gives 256, 700
// stays, 0 and 5000 give 1024.
void DefineParametrosScanner(int32_t dispositivo, int32_t tamanhoPacote) {
    estado.dispositivo = dispositivo;
    if (tamanhoPacote >= 256 && tamanhoPacote <= 1023)
        estado.tamanhoPacote = tamanhoPacote;
    else if (tamanhoPacote >= 1 && tamanhoPacote <= 255)
        estado.tamanhoPacote = 256;
    else
        estado.tamanhoPacote = 1024;
}

// Points into the shared state, so the text changes with the next capture. It is filled before the
// images are sent, and a value here does not prove that the sending worked.
const char* ObtemCMC7Scanner() {
    return estado.cmc7;
}
const char* ObtemEtiquetaImagem() {
    return estado.etiqueta;
}

// Returns 0 only when both sides were sent, otherwise -100. Each exit unloads the library and
// removes the operator message.
int32_t CapturaImagemCheque() {
    estado.cmc7[0] = estado.etiqueta[0] = '\0';
    int32_t resultado = -100;
    ColetaCampo(CMD_MENSAGEM, -1, 0, 0, TextoMensagem(5), nullptr);
    if (AbreScanner() != 0) {
        GeraTraceATP("AbreScanner retornou erro", -1);
        ColetaCampo(CMD_REMOVE_MENSAGEM, -1, 0, 0, nullptr, nullptr);
        return resultado;
    }
    // A device still open is closed first so that the open below starts from a closed one; if that
    // fails, the capture is abandoned.
    if (estado.isOpen()) {
        const int32_t r = estado.close();
        if (r != 0) {
            GeraTraceATP("pSAL_Close(1) retornou erro", r);
            LiberaScanner();
            ColetaCampo(CMD_REMOVE_MENSAGEM, -1, 0, 0, nullptr, nullptr);
            return -100;
        }
    }
    unsigned char *frente = nullptr, *verso = nullptr;
    uint32_t tamanhoFrente = 0, tamanhoVerso = 0;
    char* cmc7 = nullptr;
    int32_t r = estado.open(estado.dispositivo);
    if (r == 0) {
        ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(5661), nullptr);
        r = estado.scan(&frente, &tamanhoFrente, &verso, &tamanhoVerso, &cmc7);
        if (r != 0) GeraTraceATP("pSAL_Scan retornou erro", r);
        // Closed even after a failed scan. A close error is only traced, since what follows
        // depends on the buffers and not on r.
        r = estado.close();
        if (r != 0) GeraTraceATP("pSAL_Close(2) retornou erro", r);
    } else {
        GeraTraceATP("pSAL_Open retornou erro", r);
    }
    // Both images and the CMC7 text are required; if one is missing nothing is sent and the result
    // stays -100.
    if (frente && tamanhoFrente && verso && tamanhoVerso && cmc7) {
        CopiaTextoLimitado(estado.cmc7, cmc7, sizeof estado.cmc7);
        resultado = EnviaPacotesATP(frente, tamanhoFrente, 1);
        if (resultado != 0)
            GeraTraceATP("Erro no envio da imagem frontal", -1);
        else {
            resultado = EnviaPacotesATP(verso, tamanhoVerso, 2);
            if (resultado != 0) GeraTraceATP("Erro no envio da imagem traseira", -1);
        }
    } else {
        if (!frente || !tamanhoFrente) GeraTraceATP("Imagem frontal nula", -1);
        if (!verso || !tamanhoVerso) GeraTraceATP("Imagem traseira nula", -1);
        if (!cmc7) GeraTraceATP("CMC7 nulo", -1);
    }
    // The buffers go back through the library's own free routine, so this must come before
    // LiberaScanner clears that pointer. It also covers a scan that filled only some of them.
    for (void* b :
         {static_cast<void*>(frente), static_cast<void*>(verso), static_cast<void*>(cmc7)})
        if (b) estado.libera(b);
    LiberaScanner();
    ColetaCampo(CMD_REMOVE_MENSAGEM, -1, 0, 0, nullptr, nullptr);
    return resultado;
}
