/*
 * Takes a payment through a card device on a serial port, with the server on both sides of the
 * exchange. One step sends the server the sale's value; the next relays the block held in
 * transaction field 120 to the device and reports the device's answer back. Packets pass through a
 * frame layer with CRC and acknowledgement. When the device gives no answer, a status query built
 * from the same block is tried before the exchange counts as failed. The steps run in the order of
 * the flow table at the end, and the second one combines the server's and the device's codes into
 * the result.
 */
#include "networks/smartnet.h"

#include "engine/ServicosModulos.h"
#include "foundation/FuncoesMemoria.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/NumerosDatas.h"
#include "foundation/TabelaAjustes.h"

#include "PlatRelogio.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;
constexpr uint8_t kAck = 0x06;
// A refusal on this line is 0x00, not the ASCII NAK (0x15).
constexpr uint8_t kNak = 0x00;
// Shared by TxPacote and RxPacote, so a change alters both the sending and the receiving tries.
constexpr int32_t kTentativas = 3;
constexpr int32_t kEsperaByteEnvioMs = 100;
constexpr int32_t kEsperaAckMs = 2000;
constexpr int32_t kPausaRemocaoMs = 2000;

constexpr int32_t kRedeSmartNet = 154;
constexpr int32_t kRequisicaoPreparo = 512;
constexpr int32_t kRequisicaoConclusao = 514;
constexpr int32_t kCampoValor = 0;
constexpr int32_t kCampoTransacaoOriginal = 63;
constexpr int32_t kCampoBlocoServidor = 120;
constexpr int32_t kSemRespostaServidor = 50;
constexpr int32_t kFalhaIdentificador = -3;
constexpr int32_t kFalhaResposta = -4;

constexpr int32_t kMensagemErroLeitora = 8450;
constexpr int32_t kMensagemInsiraCartao = 8451;
constexpr int32_t kMensagemRetireCartao = 8452;

// Server block offsets.
constexpr int32_t kPosicaoTempo = 4;
constexpr int32_t kPosicaoIdentificador = 7;
constexpr int32_t kPosicaoTexto1 = 45, kTamanhoTexto1 = 8;
// The two texts lie side by side: 45 + 8 = 53 and 53 + 15 = 68, the same value as kBlocoCompleto.
constexpr int32_t kPosicaoTexto2 = 53, kTamanhoTexto2 = 15;
constexpr int32_t kBlocoCompleto = 68;
constexpr int32_t kTempoPadrao = 30;
// Device answer offsets.
constexpr int32_t kPosicaoCodigo = 68;
constexpr int32_t kPosicaoCartao = 106;
constexpr int32_t kUltimoCartao = 124;
// The search for the number's last digit stops here: with 106-109 kept in front and the last two
// digits kept behind, a number ending at 111 has nothing left to mask.
constexpr int32_t kPrimeiroFinalCartao = 111;
// Server reply: the operator text.
constexpr int32_t kPosicaoTextoServidor = 70;
constexpr int32_t kTamanhoTextoServidor = 16;

constexpr char kTrace[] = "PgtoSmartNet";

// Owns the protocol-4 list for the length of one step, so every early return releases it. Copying
// is off because two owners would release the same list.
struct ListaItens {
    ItemProtocolo4* lista = Protocolo4CriaLista();
    ~ListaItens() { Protocolo4LiberaLista(lista); }
    ListaItens(const ListaItens&) = delete;
    ListaItens& operator=(const ListaItens&) = delete;
    ListaItens() = default;
    // The range check comes before the cast to 16 bits; without it a length of 65536 would be sent
    // as 0. A list that could not be created makes every insertion fail, so callers need no
    // separate check.
    bool Insere(uint16_t codigo, uint8_t atributo, const void* dados, int32_t n) {
        return lista && n >= 0 && n <= 0xFFFF &&
               Protocolo4InsereItemTipo6(lista, codigo, atributo, static_cast<uint16_t>(n), dados);
    }
    // The text must not be null, since its length is measured here; the steps check their fields
    // with Preenchido first.
    bool Insere(uint16_t codigo, uint8_t atributo, const char* texto) {
        return Insere(codigo, atributo, texto, static_cast<int32_t>(std::strlen(texto)));
    }
};

// The items every request starts with: the ADM field and the value's digits.
bool ItensIniciais(ListaItens& itens, bool semZeros) {
    char adm[512];
    const int32_t n = TextoCampoADM(adm, sizeof adm);
    char valor[32];
    // Filtered in a local copy, because the digit helpers change the text in place and the sale's
    // field has to stay as it is.
    CopiaTextoLimitado(valor, ObtemCampo(kCampoValor), sizeof valor);
    if (semZeros)
        ExtraiDigitosSemZeros(valor);
    else
        MantemSomenteDigitos(valor);
    // A zero or negative ADM length becomes an empty item instead of failing the request.
    return itens.Insere(2000, 0, adm, n > 0 ? n : 0) && itens.Insere(602, 16, valor);
}

// The list's kind-6 block into the request buffer and the protocol-4 exchange.
int32_t EnviaItens(const ListaItens& itens, int32_t flags, int32_t requisicao, int32_t modo) {
    const LimpezaRequisicaoNavro limpeza;
    LimpaRequisicaoNavro();
    auto* buffer = reinterpret_cast<uint8_t*>(RequisicaoNavro());
    const int32_t n =
        buffer ? Protocolo4MontaBlocoTipo6(buffer, kTamanhoRequisicaoNavro, itens.lista) : -1;
    // A missing buffer and a block that does not fit share this path: -100 is returned before
    // anything is sent, and PgtoSmartNet passes that code on without showing a server text.
    if (n < 0) {
        TraceInteiro(kTrace, "BlocoNaoCabe", requisicao);
        return -100;
    }
    return EnviaRecebeNavro4(flags, requisicao, kRedeSmartNet, n, modo);
}

bool Preenchido(int32_t campo) {
    const char* t = ObtemCampo(campo);
    return t && *t;
}

// Open, one packet out and, when it went, one in; closed again. The answer's length or 0.
int32_t TrocaDispositivo(const char* porta, const uint8_t* dados, int32_t n, uint8_t* resposta,
                         int32_t tamanho, int32_t tempo) {
    // The port is opened and closed for each exchange, so the status query starts on a fresh
    // connection. A port that does not open, an unacknowledged packet and a missing answer all
    // give 0, and the caller cannot tell them apart.
    SerialHandle h = 0;
    if (SerialAbre(&h, porta, 9600, 'n', 8, 1) != 0) {
        TraceTexto(kTrace, "FalhaAbrePorta", porta);
        return 0;
    }
    int32_t r = 0;
    if (TxPacote(h, dados, n) > 0) r = RxPacote(h, resposta, tamanho, tempo);
    SerialFecha(&h);
    return r;
}

// One byte more than the largest data, for the NUL that RxPacote writes after it. The destructor
// erases the bytes on every way out of the step, since the answer carries card digits.
struct RespostaDispositivo {
    uint8_t dados[kTamanhoMaximoSmartNet + 1] = {};
    int32_t tamanho = 0;
    ~RespostaDispositivo() { ApagaBufferSeguro(dados, sizeof dados); }
};

} // namespace

// ---- Readers ----

int32_t TempoEsperaSmartNet(const uint8_t* bloco, int32_t n) {
    // The default is returned as it is, without the margin added at the end.
    if (!bloco || n < kBlocoCompleto) return kTempoPadrao;
    int32_t t = 0;
    for (int32_t i = kPosicaoTempo; i < kPosicaoTempo + 3; ++i) {
        if (bloco[i] < '0' || bloco[i] > '9') return kTempoPadrao;
        t = t * 10 + (bloco[i] - '0');
    }
    // The margin is a third of the time, but at least 5 seconds: "060" gives 60 + 20 = 80, while
    // "010" gives 10 + 5 = 15.
    return t + std::max(t / 3, 5);
}

int32_t MontaConsultaStatusSmartNet(const uint8_t* bloco, int32_t n, char* saida, int32_t tamanho) {
    if (!saida || tamanho < 1) return -1;
    std::string consulta = "3100";
    // A piece that starts at or past the block's end is left out and one that crosses it is cut.
    // With n = 50 the first text gives bytes 45-49 and the second gives nothing. A full query has
    // 4 + 6 + 8 + 15 = 33 characters.
    auto trecho = [&](int32_t pos, int32_t len) {
        if (!bloco || n <= pos) return;
        consulta.append(reinterpret_cast<const char*>(bloco) + pos,
                        static_cast<std::size_t>(std::min(len, n - pos)));
    };
    trecho(kPosicaoIdentificador, kTamanhoIdentificadorSmartNet);
    trecho(kPosicaoTexto1, kTamanhoTexto1);
    trecho(kPosicaoTexto2, kTamanhoTexto2);
    if (static_cast<int32_t>(consulta.size()) + 1 > tamanho) return -1;
    std::memcpy(saida, consulta.data(), consulta.size());
    saida[consulta.size()] = '\0';
    return static_cast<int32_t>(consulta.size());
}

int32_t IdentificadorConfereSmartNet(const uint8_t* bloco, int32_t nBloco, const uint8_t* resposta,
                                     int32_t nResposta) {
    constexpr int32_t fim = kPosicaoIdentificador + kTamanhoIdentificadorSmartNet;
    // Both sides must reach byte 12, the identifier's last; a shorter block or answer counts as a
    // mismatch.
    if (!bloco || !resposta || nBloco < fim || nResposta < fim) return 0;
    return std::memcmp(bloco + kPosicaoIdentificador, resposta + kPosicaoIdentificador,
                       kTamanhoIdentificadorSmartNet) == 0
               ? 1
               : 0;
}

int32_t LeRespostaDispositivoSmartNet(uint8_t* resposta, int32_t n) {
    if (!resposta || n < kTamanhoRespostaValidaSmartNet) return kFalhaResposta;
    // The last digit of the card number, from the end of its area down.
    for (int32_t p = kUltimoCartao; p >= kPrimeiroFinalCartao; --p) {
        // Whatever pads the area after the number is skipped. A 16-digit number at 106-121 stops
        // at p = 121, so 110-119 become asterisks and 120-121 stay readable.
        if (resposta[p] < '0' || resposta[p] > '9') continue;
        for (int32_t i = kPosicaoCartao + 4; i <= p - 2; ++i)
            resposta[i] = '*';
        break;
    }
    // Read after the masking, so an answer with an unusable code leaves here masked too. "00"
    // gives 0, which PgtoSmartNet treats as success; "51" gives 51.
    const uint8_t a = resposta[kPosicaoCodigo], b = resposta[kPosicaoCodigo + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return kFalhaResposta;
    return (a - '0') * 10 + (b - '0');
}

void TextoRespostaServidorSmartNet(const uint8_t* resposta, int32_t n, char* saida) {
    if (!saida) return;
    saida[0] = '\0';
    if (!resposta || n < 2) return;
    // The frame's own length word bounds what is read.
    const int32_t quadro = std::min<int32_t>(n, 2 + (resposta[0] | (resposta[1] << 8)));
    // A length word of 80 makes an 82-byte frame, which leaves 82 - 70 = 12 characters of text. A
    // frame that ends before offset 70 would give a negative count, which the clamp turns into an
    // empty text.
    const int32_t disponiveis =
        std::clamp(quadro - kPosicaoTextoServidor, 0, kTamanhoTextoServidor);
    int32_t i = 0;
    for (; i < disponiveis && resposta[kPosicaoTextoServidor + i] != 0; ++i)
        saida[i] = static_cast<char>(resposta[kPosicaoTextoServidor + i]);
    saida[i] = '\0';
}

// ---- Frames ----

void QuadroSmartNet::Reinicia() {
    // Erases the bytes before the counters go back, so that the next try starts waiting for an STX
    // again. The capacity is kept.
    ApagaBufferSeguro(buffer_, sizeof buffer_);
    gravados_ = 0;
    fim_ = -1;
}

QuadroSmartNet::~QuadroSmartNet() {
    ApagaBufferSeguro(buffer_, sizeof buffer_);
}

// Takes a frame through three stages: waiting for the STX, gathering data until the first ETX
// byte, then collecting two CRC bytes. The caller goes on feeding bytes while the result is
// Incompleto and calls Reinicia after a refused frame.
QuadroSmartNet::Estado QuadroSmartNet::Acrescenta(uint8_t byte) {
    if (gravados_ == 0) {
        // Nothing before the frame's start is kept.
        if (byte == kStx) buffer_[gravados_++] = byte;
        return Estado::Incompleto;
    }
    if (gravados_ >= kBuffer) return Estado::Excedido;
    buffer_[gravados_++] = byte;
    // With the STX left out, gravados_ - 1 is the number of data bytes. For a capacity of 1025 the
    // 1024th data byte is still accepted, which leaves room for the NUL, and the 1025th ends the
    // frame as Excedido.
    if (fim_ < 0) {
        if (byte == kEtx) fim_ = gravados_ - 1;
        // Data and their NUL past the caller's buffer: no use reading on.
        else if (gravados_ - 1 > capacidade_ - 1 || gravados_ - 1 > kTamanhoMaximoSmartNet)
            return Estado::Excedido;
        return Estado::Incompleto;
    }
    // Two data bytes put the ETX at index 3, so the frame is whole at 6 bytes: STX, two data
    // bytes, ETX and two CRC bytes.
    if (gravados_ < fim_ + 3) return Estado::Incompleto;
    const uint16_t recebido = static_cast<uint16_t>(buffer_[fim_ + 1] | (buffer_[fim_ + 2] << 8));
    // The CRC covers the data alone, from index 1 up to the byte before the ETX, matching what
    // TxPacote computes.
    const uint16_t calculado = CalculaCrc16(buffer_ + 1, fim_ - 1);
    if (recebido != calculado) {
        TraceInteiro("RxPacote", "Absurdo.i", 0);
        TraceInteiro("RxPacote", "Absurdo.j", fim_);
        TraceInteiro("RxPacote", "Absurdo.crc", recebido);
        TraceInteiro("RxPacote", "Absurdo.crcCalc", calculado);
        return Estado::CrcErrado;
    }
    return Estado::Completo;
}

int32_t TxPacote(SerialHandle porta, const uint8_t* dados, int32_t n) {
    if (!dados || n < 0 || n > kTamanhoMaximoSmartNet) return 0;
    const int32_t total = n + 4;
    auto* pacote = static_cast<uint8_t*>(MEMORIA_ALOCA(static_cast<std::size_t>(total)));
    if (!pacote) return 0;
    pacote[0] = kStx;
    std::memcpy(pacote + 1, dados, static_cast<std::size_t>(n));
    pacote[n + 1] = kEtx;
    const uint16_t crc = CalculaCrc16(dados, n);
    pacote[n + 2] = static_cast<uint8_t>(crc & 0xFF);
    pacote[n + 3] = static_cast<uint8_t>(crc >> 8);
    bool ack = false;
    for (int32_t tentativa = 1; tentativa <= kTentativas && !ack; ++tentativa) {
        TraceInteiro("TxPacote", "tentativas", tentativa);
        // Drops bytes left from an earlier try, which could otherwise be read as the
        // acknowledgement of this one.
        SerialLimpa(porta);
        int32_t escritos = 0;
        for (int32_t i = 0; i < total; ++i)
            if (SerialEscreve(porta, pacote + i, 1, kEsperaByteEnvioMs) == 1) ++escritos;
        // The acknowledgement is awaited only when every byte went out; a partly written packet
        // goes straight to the next try without the 2 s wait.
        if (escritos == total) {
            uint8_t resposta = 0xFF;
            if (SerialLe(porta, &resposta, 1, kEsperaAckMs) == 1 && resposta == kAck) ack = true;
        }
        if (!ack) SerialLimpa(porta);
    }
    // The packet is a second copy of the caller's data, so it is erased before the memory is
    // released, whether or not it was acknowledged.
    ApagaBufferSeguro(pacote, static_cast<std::size_t>(total));
    pacote = static_cast<uint8_t*>(MEMORIA_LIBERA(pacote));
    if (!ack) {
        TraceInteiro("TxPacote", "Saindo.tam", total);
        return 0;
    }
    return total;
}

int32_t RxPacote(SerialHandle porta, uint8_t* saida, int32_t tamanho, int32_t tempo) {
    if (!saida || tamanho < 1) return 0;
    // The wait is per byte and per try: with tempo = 30 each byte may take 10 s, so a silent
    // device ends the call after three tries, about 30 s.
    const int32_t esperaMs = std::max(tempo, 0) * 1000 / 3;
    QuadroSmartNet quadro(tamanho);
    for (int32_t tentativa = 0; tentativa < kTentativas; ++tentativa) {
        for (;;) {
            uint8_t byte = 0;
            // A silence ends the try but keeps the bytes already gathered, so a frame that pauses
            // can be finished in the next try. Only a refused frame is reset.
            if (SerialLe(porta, &byte, 1, esperaMs) != 1) break;
            const QuadroSmartNet::Estado e = quadro.Acrescenta(byte);
            if (e == QuadroSmartNet::Estado::Incompleto) continue;
            if (e == QuadroSmartNet::Estado::Completo) {
                const int32_t n = quadro.TamanhoDados();
                // The frame was built with tamanho as its capacity, so the n data bytes and the
                // NUL after them fit in saida.
                std::memcpy(saida, quadro.Dados(), static_cast<std::size_t>(n));
                saida[n] = 0;
                const uint8_t ack = kAck;
                SerialEscreve(porta, &ack, 1, kEsperaAckMs);
                return n;
            }
            // A bad CRC or a frame that cannot be held: refused, and the next try.
            if (e == QuadroSmartNet::Estado::Excedido)
                TraceInteiro("RxPacote", "Excedido", tamanho);
            // The reset comes before the refusal goes out, so that a repeated packet is gathered
            // from its own STX.
            quadro.Reinicia();
            const uint8_t nak = kNak;
            SerialEscreve(porta, &nak, 1, kEsperaAckMs);
            break;
        }
    }
    TraceInteiro("RxPacote", "Saindo.tam", tamanho);
    TraceInteiro("RxPacote", "Saindo.cursize", quadro.Gravados());
    TraceInteiro("RxPacote", "Saindo.i", quadro.Inicio());
    TraceInteiro("RxPacote", "Saindo.j", quadro.Fim());
    return 0;
}

// ---- Steps ----

int32_t MontaRequisicaoSmartNet(PassoFluxo*) {
    if (!Preenchido(kCampoValor)) return -41;
    DefineCodigoTransacao(kRedeSmartNet);
    ListaItens itens;
    if (!ItensIniciais(itens, true)) return -4;
    const int32_t r = EnviaItens(itens, 0, kRequisicaoPreparo, 0);
    // Zero from the server becomes RET_PROXIMO, which leads to the device step; any other code is
    // handed back as the step's result.
    return r != 0 ? r : RET_PROXIMO;
}

int32_t PgtoSmartNet(PassoFluxo*) {
    if (!Preenchido(kCampoValor) || !Preenchido(kCampoTransacaoOriginal)) return -41;
    ListaItens itens;
    if (!ItensIniciais(itens, false)) return -4;

    char porta[65];
    LeAjusteTexto(ArquivoConfiguracao(), "SmartNet", "Porta", porta);
    uint8_t bloco[kTamanhoMaximoSmartNet];
    const int32_t nBloco = LeCampoTransacao(kCampoBlocoServidor, bloco, sizeof bloco);
    int32_t tempo = kTempoPadrao;
    RespostaDispositivo resposta;
    int32_t resultado = 0;
    if (nBloco > 0) {
        TraceTamanho(kTrace, "bf.s", nBloco);
        ColetaCampo(CMD_MENSAGEM, -1, 0, 0, TextoMensagem(kMensagemInsiraCartao), nullptr);
        tempo = TempoEsperaSmartNet(bloco, nBloco);
        resultado =
            TrocaDispositivo(porta, bloco, nBloco, resposta.dados, sizeof resposta.dados, tempo);
    } else {
        TraceInteiro(kTrace, "SemBlocoServidor", nBloco);
    }
    resposta.tamanho = resultado;
    // Reached when a block was sent but nothing usable came back. The operator is told to remove
    // the card and given 2 s, then the device gets the status query instead of the same block
    // again.
    if (resultado < 1 && nBloco > 0) {
        TraceInteiro(kTrace, "tam/status", resultado);
        char consulta[64];
        const int32_t nConsulta =
            MontaConsultaStatusSmartNet(bloco, nBloco, consulta, sizeof consulta);
        TraceTexto(kTrace, "bf.rs", consulta);
        ColetaCampo(CMD_MENSAGEM, -1, 0, 0, TextoMensagem(kMensagemRetireCartao), nullptr);
        plat::Dorme(kPausaRemocaoMs);
        resposta.tamanho =
            TrocaDispositivo(porta, reinterpret_cast<const uint8_t*>(consulta), nConsulta,
                             resposta.dados, sizeof resposta.dados, tempo);
        resultado = resposta.tamanho;
        // A foreign identifier gives -3 only on an answer of full length. A 20-byte answer keeps
        // its length here and is turned into -4 by LeRespostaDispositivoSmartNet below.
        if (resultado > 0 &&
            !IdentificadorConfereSmartNet(bloco, nBloco, resposta.dados, resposta.tamanho) &&
            resultado >= kTamanhoRespostaValidaSmartNet) {
            TraceTexto(kTrace, "nid esperado", "");
            TraceTamanho(kTrace, "nid rec", resultado);
            resultado = kFalhaIdentificador;
        }
    }
    // From here on, resultado says whether a readable answer exists (positive) and codigo holds
    // what the step will return if the server accepts.
    int32_t codigo = kFalhaResposta;
    if (resultado > 0) {
        codigo = LeRespostaDispositivoSmartNet(resposta.dados, resposta.tamanho);
        if (codigo < 0) {
            TraceTamanho(kTrace, "tam inv", resposta.tamanho);
            TraceTamanho(kTrace, "bf.ul", resposta.tamanho);
            resultado = codigo;
        }
    } else if (resultado == kFalhaIdentificador) {
        codigo = kFalhaIdentificador;
    } else {
        resultado = kFalhaResposta;
    }
    // "0" means that a readable answer came back, not that the payment was approved: a device code
    // of 51 still reports "0", and the code itself travels inside item 2003.
    if (!itens.Insere(2002, 48, resultado < 1 ? "1" : "0")) return -4;
    if (resultado > 0) {
        // The card number was already masked in place by LeRespostaDispositivoSmartNet, so the
        // server receives the masked form.
        if (!itens.Insere(2003, 48, resposta.dados, resposta.tamanho)) return -4;
        TraceTamanho(kTrace, "bf.r", resposta.tamanho);
    }
    if (!itens.Insere(133, 48, ObtemCampo(kCampoTransacaoOriginal))) return -4;

    // Sent after a failed device exchange as well, so the server learns of the failure through
    // item 2002.
    const int32_t r = EnviaItens(itens, kFlagReenvio4, kRequisicaoConclusao, 2);
    if (r == -100) return r;
    if (r == kSemComunicacao4 || r == kErroCorpoProtocolo4) {
        ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(kMensagemErroLeitora), nullptr);
        return kSemRespostaServidor;
    }
    ColetaCampo(CMD_MENSAGEM, -1, 0, 0, TextoMensagem(kMensagemRetireCartao), nullptr);
    plat::Dorme(kPausaRemocaoMs);
    char texto[kTamanhoTextoServidor + 1];
    const uint8_t* quadro = RespostaNavro();
    // The size of the whole reply buffer is passed because the frame's own length word limits the
    // reading.
    TextoRespostaServidorSmartNet(quadro, quadro ? kTamanhoRespostaNavro : 0, texto);
    // The server's refusal outranks the device's code: r = 12 gives 12, while r = 0 with a device
    // code of 51 gives 51. Only 0 from both ends as a success.
    const int32_t final = r != 0 ? r : codigo;
    ColetaCampo(final == 0 ? CMD_MENSAGEM : CMD_MENSAGEM_ESPERA, -1, 0, 0, texto, nullptr);
    return final;
}

// ---- Flow and registration ----

namespace {

// The first row asks the server to prepare the transaction and the second ends the flow with the
// result of PgtoSmartNet.
PassoFluxo fluxoSmartNet[] = {
    PassoFluxo{PASSO_CHAMADA, 0, 0, 0, 0, 0, -1, nullptr, MontaRequisicaoSmartNet, nullptr,
               nullptr},
    PassoFluxo{PASSO_FIM, 0, 0, 0, 0, 0, -1, nullptr, PgtoSmartNet, nullptr, nullptr},
};

} // namespace

PassoFluxo* FluxoSmartNet() {
    return fluxoSmartNet;
}

void RegistraModuloSmartNet() {
    // Offered while the server allows debit cards.
    RegistraEntradaMenuModulo(EntradaMenuModulo::FormaPagamentoSmartNet, FluxoSmartNet(),
                              HabilitacaoOpcaoServidor(OpcaoServidor::Debito));
}
