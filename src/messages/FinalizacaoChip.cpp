/*
 * Lets the chip card have the last word on a reply before it is processed. The card's cryptogram
 * is first written into the reply, the records the card needs are then collected from it, and the
 * chip service's finish function is called with them. Its result, the server's reply code and the
 * configured chip mode together decide whether the reply stands, the transaction is undone, or the
 * same request is sent again. A return of 0 lets the caller process the reply; anything else stops
 * it. The reply buffer is changed in place, and a second send overwrites the reply code and
 * length.
 */
#include "messages/FinalizacaoChip.h"

#include "messages/DiretivasColeta.h"
#include "messages/EnviaRecebeNavro.h"
#include "messages/Pendente.h"
#include "messages/RequisicaoNavro.h"
#include "messages/ServicoNavro.h"
#include "session/ArmazemCampos.h"
#include "session/DialogoHost.h"
#include "session/EstadoPersistente.h"
#include "session/ServicosChip.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t kMensagemNaoAutorizadaCartao = 4628;
constexpr int32_t kMensagemServicoIndisponivel = 143;

void Espera(const char* texto) {
    char resposta[2] = {};
    ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, texto, resposta);
}

// Copies at most tamanho - 1 bytes and always ends the text. A length of 0 or less gives an empty
// text, and tamanho must be at least 1 or the subtraction wraps.
void CopiaLimitada(char* destino, std::size_t tamanho, const uint8_t* dados, int32_t n) {
    std::size_t k = n > 0 ? static_cast<std::size_t>(n) : 0;
    if (k > tamanho - 1) k = tamanho - 1;
    std::memcpy(destino, dados, k);
    destino[k] = '\0';
}

} // namespace

// The records the finish reads, each bounded by its record and its copy; the 'Z' record's
// data (the confirmation text) into textoZ.
void ColetaRespostaChip(const uint8_t* resposta, int32_t tamanho, RespostaChip& r,
                        char (&textoZ)[kTamanhoDadosConfirmacao + 1]) {
    // The caller hands over an uninitialized structure, so records that do not come must read as
    // empty text and zero flags.
    std::memset(&r, 0, sizeof r);
    textoZ[0] = '\0';
    std::size_t m = 0;
    for (int32_t p = 0;;) {
        RegistroServicoBruto s{};
        if (LeRegistroServico(resposta + p, tamanho - p, &s) <= 0) break;
        p += s.consumidos;
        if (s.estendido) {
            if (s.codigoReal == 'R' && s.tamanho >= 2 && std::memcmp(s.dados, "11", 2) == 0) {
                CopiaLimitada(r.r11, sizeof r.r11, s.dados + 2, s.tamanho - 2);
                r.tamanhoR11 = static_cast<int32_t>(std::strlen(r.r11));
                r.veioR11 = 1;
            }
            continue;
        }
        switch (s.codigo) {
        case 'D': CopiaLimitada(r.textoD, sizeof r.textoD, s.dados, s.tamanho); break;
        case 'M':
            // Several 'M' records are joined with a line break between them, and '@' also breaks
            // the line: "AB@C" followed by "D" gives the three lines AB, C and D. The bound keeps
            // one byte for the NUL.
            for (int32_t i = 0; i < s.tamanho && m + 1 < sizeof r.textoM; ++i) {
                if (i == 0 && m > 0) r.textoM[m++] = '\n';
                if (m + 1 >= sizeof r.textoM) break;
                const char c = static_cast<char>(s.dados[i]);
                r.textoM[m++] = c == '@' ? '\n' : c;
            }
            r.textoM[m] = '\0';
            r.veioM = 1;
            break;
        case 'H': CopiaLimitada(r.textoH, sizeof r.textoH, s.dados, s.tamanho); break;
        case 's':
            if (ObtemCodigoRede() == 125 && s.tamanho >= 12) {
                CopiaLimitada(r.valorS, sizeof r.valorS, s.dados, s.tamanho);
                r.veioS = 1;
            }
            break;
        case 'Z':
            r.veioZ = 1;
            CopiaLimitada(textoZ, sizeof textoZ, s.dados, s.tamanho);
            break;
        case 'R':
            // The script arrives in pieces: each one loses its two-digit prefix and is appended to
            // those before it. A piece that does not fit is left out whole, and scriptExcedido
            // records it.
            if (s.tamanho >= 2 && s.dados[0] == '0' && (s.dados[1] == '3' || s.dados[1] == '4')) {
                const int32_t n = s.tamanho - 2;
                if (r.tamanhoScript + n > static_cast<int32_t>(sizeof r.script) - 1) {
                    r.scriptExcedido = 1;
                    break;
                }
                std::memcpy(r.script + r.tamanhoScript, s.dados + 2, static_cast<std::size_t>(n));
                r.tamanhoScript += n;
                r.script[r.tamanhoScript] = '\0';
            }
            break;
        default: break;
        }
    }
}

namespace {

// The server holds the transaction the card or the issuer refused: its 'Z' text becomes a
// pending record marked to be undone (it replaces the unanswered request, so one undo goes
// out), then the pending work is settled.
void DesfazTransacaoZ(const char* textoZ, int32_t codigoRequisicao, int32_t tipoPagamento) {
    const int32_t n = static_cast<int32_t>(std::strlen(textoZ));
    const int32_t rede = ObtemCodigoRede();
    // The record is marked to be undone only if it could be kept; the pending work is settled
    // either way.
    if (DefineEstadoPendenteTerminal(codigoRequisicao, rede > 0 ? static_cast<uint32_t>(rede) : 0,
                                     textoZ, n, static_cast<uint32_t>(tipoPagamento)) == 0)
        MarcaPendenteDesfazer(codigoRequisicao, textoZ, n);
    ResolvePendencias();
}

// Chip mode 1 tells the server what the card finally decided by sending the same request
// again: its trailer is written anew, so it carries the finish's item. The reply is not
// processed; its code and length are handed back. 0 when nothing came back.
int32_t ReenviaRequisicao(int32_t salvaPendente, const RequisicaoChip& req,
                          uint16_t* codigoResposta, int32_t* tamanho) {
    // req.tamanho is the length before the trailer. One outside the buffer counts as no reply.
    if (req.tamanho < 1 || req.tamanho > kTamanhoRequisicaoNavro) return 0;
    uint16_t codigo = 0;
    const int32_t n = EnviaRecebeNavro(salvaPendente, req.codigo, req.palavra, req.tamanho,
                                       &codigo, 1);
    TraceInteiro("VerificaFinalizaProcessamentoEmvPadrao", "Reenvio", n);
    // The outputs stay untouched here, so the caller still holds the first reply's code and
    // length.
    if (n < 1) return 0;
    *codigoResposta = codigo;
    *tamanho = n;
    return n;
}

} // namespace

// Replaces the "[]" in an 'I' record that also contains "ARQC:" with the 16-character cryptogram.
// The reply grows by 14 bytes, 16 put in for 2 taken out: "ARQC:[]" goes from 7 to 21 bytes.
void ExtraiArqc(uint8_t* resposta, int32_t* tamanho, int32_t capacidade, const char* criptograma) {
    if (!resposta || !tamanho) return;
    const bool tem = criptograma && std::strlen(criptograma) == 16;
    for (int32_t p = 0;;) {
        RegistroServicoBruto s{};
        if (LeRegistroServico(resposta + p, *tamanho - p, &s) <= 0) break;
        if (!s.estendido && s.codigo == 'I' && s.tamanho >= 6 && s.tamanho <= 39) {
            uint8_t* dados = resposta + p + (s.consumidos - s.tamanho);
            char texto[40 + 1];
            CopiaLimitada(texto, sizeof texto, dados, s.tamanho);
            char* arqc = std::strstr(texto, "ARQC:");
            char* vazio = std::strstr(texto, "[]");
            if (arqc && vazio) {
                if (!tem || *tamanho + 14 > capacidade) {
                    // Without a 16-character cryptogram, or without room for 14 more bytes, the
                    // text is blanked at its old length, so the records after it stay where they
                    // are.
                    std::memset(dados, ' ', static_cast<std::size_t>(s.tamanho));
                } else {
                    const int32_t desloc = static_cast<int32_t>(vazio - texto);
                    uint8_t* fim = resposta + p + s.consumidos;
                    // The records that follow move first; otherwise the tail of this one, moved
                    // next, would overwrite them.
                    std::memmove(fim + 14, fim, static_cast<std::size_t>(*tamanho - (p + s.consumidos)));
                    uint8_t* alvo = dados + desloc;
                    std::memmove(alvo + 16, alvo + 2,
                                 static_cast<std::size_t>(s.tamanho - desloc - 2));
                    std::memcpy(alvo, criptograma, 16);
                    // The record's first byte grows with its data, and consumidos below does too,
                    // so that the walk lands on the next record at its new place.
                    resposta[p] = static_cast<uint8_t>(resposta[p] + 14);
                    *tamanho += 14;
                    s.consumidos += 14;
                }
            }
        }
        p += s.consumidos;
    }
}

int32_t VerificaFinalizaProcessamentoEmvPadrao(uint16_t* codigoResposta, int32_t* tamanho,
                                               const RequisicaoChip& req, int32_t tipoPagamento) {
    const int32_t codigoRequisicao = req.codigo;
    const ServicosChip& chip = ObtemServicosChip();
    if (!chip.finaliza || !chip.cartaoChip) return 0;
    if (chip.entradaR21Ativa && chip.entradaR21Ativa() == 0) return 0;
    if (!chip.cartaoChip()) return 0;
    uint8_t* resposta = RespostaNavro();
    if (!resposta) return 0;
    char criptograma[16 + 1] = {};
    if (chip.criptograma) chip.criptograma(criptograma, sizeof criptograma);
    // Comes before the records are collected because it may move them and change *tamanho. Without
    // a cryptogram function the text stays empty and the placeholder record is blanked.
    ExtraiArqc(resposta, tamanho, kTamanhoRespostaNavro, criptograma);
    RespostaChip dados;
    char textoZ[kTamanhoDadosConfirmacao + 1];
    ColetaRespostaChip(resposta, *tamanho, dados, textoZ);
    // Kept apart because dados is wiped after the finish, while the choices below still need to
    // know whether a 'Z' record came.
    const bool veioZ = dados.veioZ != 0;
    // Saved now because a second send overwrites *codigoResposta.
    const int32_t resultado = *codigoResposta;
    const int32_t r = chip.finaliza(resultado, dados, ObtemCodigoRede());
    ApagaBufferSeguro(&dados, sizeof dados);
    TraceInteiro("VerificaFinalizaProcessamentoEmvPadrao", "Finaliza", r);
    const int32_t modo = DiretivasColeta().TipoDadosChip;
    if (modo == 0) {
        // -2021 is the card accepting the issuer's data: the reply stands.
        if (r != 0 && r != -2021 && resultado == 0) {
            ResolvePendencias();
            return 1;
        }
        return 0;
    }
    switch (r) {
    case -2024:
        if (veioZ) DesfazTransacaoZ(textoZ, codigoRequisicao, tipoPagamento);
        else ResolvePendencias();
        // An approval the card did not accept must not be processed; a refusal by the server goes
        // on to its normal processing.
        return resultado == 0 ? 1 : 0;
    case -2023: {
        bool guardada;
        {
            // Settling the refused approval may build other requests in the buffer (an
            // opening): the request is put back for the second send.
            GuardaRequisicaoNavro guarda;
            guardada = guarda.Pronta();
            // An approval is undone through its 'Z' text, or settled as pending work when none
            // came. After a refusal there is nothing to undo, so only the unanswered-request
            // record is erased.
            if (resultado == 0 && veioZ) DesfazTransacaoZ(textoZ, codigoRequisicao, tipoPagamento);
            else if (resultado == 0) ResolvePendencias();
            else ApagaRequisicaoPendente();
        }
        // The guard's scope has ended, so the buffer holds the request again. If it could not be
        // kept, nothing is sent and the operator sees the message.
        if (modo == 1 && guardada) {
            const int32_t n = ReenviaRequisicao(0, req, codigoResposta, tamanho);
            if (n > 0) return n;
        }
        Espera(TextoMensagem(kMensagemNaoAutorizadaCartao));
        return 1;
    }
    case -2021:
        // With the card accepting, only reply code 131 needs more work; any other reply is
        // processed as it came.
        if (resultado != 131) return 0;
        if (modo == 1) {
            // The server answered the first send (nothing was approved): the second one is
            // the request recorded as unanswered.
            ApagaRequisicaoPendente();
            const int32_t n = ReenviaRequisicao(1, req, codigoResposta, tamanho);
            if (n > 0) return n;
        }
        Espera(TextoMensagem(kMensagemServicoIndisponivel));
        return 1;
    default:
        // Any other finish result stops an approval, while a refusal by the server is still
        // processed.
        if (r == 0) return 0;
        return resultado == 0 ? 1 : 0;
    }
}
