#include "messages/EnviaRecebeNavro.h"

#include "CliNavro.h"
#include "PlatRelogio.h"
#include "session/ArmazemCampos.h"
#include "session/Configuracao.h"
#include "session/DialogoHost.h"
#include "session/Ajustes.h"
#include "session/ContextoChamada.h"
#include "session/OperacoesModulos.h"
#include "session/PontoAborto.h"
#include "session/TabelaFuncoesPinPad.h"
#include "foundation/FuncoesMemoria.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/biblsalvadados.h"
#include "messages/Comunicacao.h"
#include "messages/Conexao.h"
#include "messages/DiretivasColeta.h"
#include "messages/EstadoModulos.h"
#include "messages/Pendente.h"
#include "messages/RequisicaoNavro.h"
#include "messages/RespostaNavro.h"
#include "messages/ServicoIdentidadePinPad.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

constexpr int32_t kMensagemSemConexao = 1;
constexpr int32_t kMensagemAguarde = 5;
constexpr int32_t kMensagemFinalizadoCliente = 100; // "Finalizado pelo Cliente"
constexpr uint16_t kCodigoConfirmacaoCliente = 77;  // the customer must confirm and resend
// The host is shown the countdown at this rhythm at the most; the link is watched in
// between so a reply is taken the moment it is whole.
constexpr int32_t kPassoEsperaMs = 500;
// A reply of message code 0 and this request code asks for more time.
constexpr uint16_t kRequisicaoMaisTempo = 15;
constexpr int32_t kTentativasConexao = 3;
// The unanswered request could not be kept: nothing is sent.
constexpr int32_t kErroRegistroPendente = -2;

struct EstadoEnviaRecebe {
    uint8_t* resposta = nullptr;
    int32_t tempoResposta = -1; // -1: none from an opening exchange yet
};
EstadoEnviaRecebe estado;

uint64_t Agora() {
    return plat::RelogioMilissegundos();
}

// Waits for the link up to ms (at most one countdown step), or until the next whole second
// since inicio when the countdown is on screen.
void EsperaPasso(uint64_t inicio, int64_t restanteMs, bool contagem) {
    int64_t passo = std::min<int64_t>(kPassoEsperaMs, restanteMs);
    if (contagem) {
        const int64_t proximoSegundo = 1000 - static_cast<int64_t>((Agora() - inicio) % 1000);
        passo = std::min(passo, proximoSegundo);
    }
    if (passo < 1) passo = 1;
    AguardaDadosCanalNavro(static_cast<int32_t>(passo));
}

// Between the send and the wait: the PIN pad's identity read again; whatever it says, the
// exchange goes on (a change is recorded for the next open).
void ConfereIdentidadeAntesEspera() {
    if (auto confere = ControleIdentidade().confere) confere(nullptr);
}

} // namespace

// ---- Reply buffer and settings ----

int32_t AlocaRespostaNavro() {
    if (estado.resposta) return 0;
    estado.resposta = static_cast<uint8_t*>(MEMORIA_ALOCA(kTamanhoRespostaNavro));
    if (!estado.resposta) {
        TraceInteiro("AlocaRespostaNavro", "FaltaMemoria", kTamanhoRespostaNavro);
        return -1;
    }
    std::memset(estado.resposta, 0, kTamanhoRespostaNavro);
    return 0;
}

void LiberaRespostaNavro() {
    // Replies carry card data and receipts.
    if (estado.resposta) ApagaBufferSeguro(estado.resposta, kTamanhoRespostaNavro);
    estado.resposta = MEMORIA_LIBERA_SE(estado.resposta);
}

uint8_t* RespostaNavro() {
    if (!estado.resposta) AlocaRespostaNavro();
    return estado.resposta;
}

void EncerraRequisicaoResposta() {
    LimpaRequisicaoNavro();
    DefineInicioCartaoRequisicao(0);
    // The function's replies (key blocks, card data, receipts) go with it. The whole buffer
    // (a reception that failed half-way wrote into it too) up to its zero tail.
    if (estado.resposta) ApagaBufferSeguroUsado(estado.resposta, kTamanhoRespostaNavro);
}

int32_t TempoRespostaServidor() {
    if (estado.tempoResposta >= 0) return estado.tempoResposta;
    return SomaSegundos(kTempoRespostaPadrao, Ajustes().tempoAdicionalEspera);
}

int32_t SomaSegundos(int64_t a, int64_t b) {
    return static_cast<int32_t>(std::clamp<int64_t>(a + b, 0, INT32_MAX));
}

void DefineTempoRespostaServidor(int32_t segundos) {
    estado.tempoResposta = segundos < 0 ? 0 : segundos;
    TraceInteiro("DefineTempoRespostaServidor", "Segundos", estado.tempoResposta);
}

// ---- Waits ----

void ExibeContagemEspera(int32_t segundos) {
    char texto[128];
    std::snprintf(texto, sizeof texto, "%s(%d)", TextoMensagem(kMensagemAguarde),
                  static_cast<int>(segundos < 0 ? 0 : segundos));
    ColetaCampo(CMD_MENSAGEM, -1, 0, 0, texto, nullptr);
}

int32_t AguardaRespostaTrn(void* buffer, int32_t maximo, uint16_t* mensagem,
                           uint16_t* requisicao, int32_t protocolo4, int32_t tempoLimite,
                           int32_t exibeContagem) {
    const char* funcao = "AguardaRespostaTrn";
    const bool contagem = exibeContagem && Ajustes().mostradorComunicacaoHabilitado;
    uint64_t inicio = Agora();
    int32_t ultimoExibido = -1;
    for (;;) {
        const int32_t r = protocolo4 ? RecebeTrnNavro4(buffer, maximo, mensagem, requisicao)
                                     : RecebeTrnNavro(buffer, maximo, mensagem, requisicao);
        if (r >= 0) {
            if (mensagem && requisicao && *mensagem == 0 && *requisicao == kRequisicaoMaisTempo) {
                TraceInteiro(funcao, "MaisTempo", tempoLimite);
                inicio = Agora();
                continue;
            }
            return r;
        }
        if (r != kRecepcaoIncompleta) {
            TraceInteiro(funcao, "Sts", r);
            return r;
        }
        const uint64_t decorrido = Agora() - inicio;
        const int64_t restante = static_cast<int64_t>(tempoLimite) -
                                 static_cast<int64_t>(decorrido / 1000);
        if (contagem && restante != ultimoExibido) {
            ultimoExibido = static_cast<int32_t>(restante);
            ExibeContagemEspera(ultimoExibido);
        }
        if (restante <= 0) {
            TraceInteiro(funcao, "TempoEsgotado", tempoLimite);
            return kRecepcaoIncompleta;
        }
        EsperaPasso(inicio, static_cast<int64_t>(tempoLimite) * 1000 -
                                static_cast<int64_t>(decorrido), contagem);
    }
}

namespace {

template <class Recebe> int32_t AguardaAteResponder(Recebe&& recebe, int32_t tempoLimite) {
    const uint64_t inicio = Agora();
    const int64_t limiteMs = static_cast<int64_t>(tempoLimite) * 1000;
    for (;;) {
        const int32_t r = recebe();
        const int64_t decorrido = static_cast<int64_t>(Agora() - inicio);
        if (r != 0 || decorrido >= limiteMs) return r;
        EsperaPasso(inicio, limiteMs - decorrido, false);
    }
}

} // namespace

int32_t AguardaFuncaoResposta(FuncaoRecebeFinalizacao recebe, int32_t tempoLimite) {
    if (!recebe) return -10;
    return AguardaAteResponder(recebe, tempoLimite);
}

int32_t AguardaRespostaFinalizacao(void* buffer, uint16_t* tamanho, uint16_t* mensagem,
                                   uint16_t* requisicao, int32_t tempoLimite) {
    return AguardaAteResponder(
        [&] { return RecebeRespostaFinalizacao(buffer, tamanho, mensagem, requisicao); },
        tempoLimite);
}

// ---- Exchanges ----

namespace {
// The offset the unanswered-request record masks from when it is not the header word's
// (0: the header word). A one-shot value holds for one send; a scope holds while it lives.
uint16_t inicioMascaraPendente = 0;
uint16_t inicioMascaraEscopo = 0;
} // namespace

DeslocamentoCartaoRegistro::DeslocamentoCartaoRegistro(uint16_t deslocamento)
    : anterior_(inicioMascaraEscopo) {
    inicioMascaraEscopo = deslocamento;
}
DeslocamentoCartaoRegistro::~DeslocamentoCartaoRegistro() {
    inicioMascaraEscopo = static_cast<uint16_t>(anterior_);
}

void DefineInicioCartaoRequisicao(uint16_t deslocamento) {
    inicioMascaraPendente = deslocamento;
}

int32_t EnviaRecebeComTentativas(int32_t salvaPendente, int32_t requisicao, uint16_t palavra,
                                 int32_t total, uint16_t* codigoResposta, int32_t interativo) {
    const char* funcao = "EnviaRecebeComTentativas";
    const uint16_t mascara = inicioMascaraPendente ? inicioMascaraPendente
                             : inicioMascaraEscopo ? inicioMascaraEscopo
                                                   : palavra;
    inicioMascaraPendente = 0;
    const char* dados = RequisicaoNavro();
    uint8_t* resposta = RespostaNavro();
    if (!dados || !resposta) return -2;
    const int32_t tentativas =
        std::clamp(Configuracao().quantidadeServidores, 1, kMaximoServidores);
    int32_t resultado = -1;
    for (int32_t tentativa = 0; tentativa < tentativas; ++tentativa) {
        // 1. A link that is gone, or open without a completed opening exchange, is made anew
        // (on the next server after a failure).
        if (!ConexaoAtiva() || !ServidorConectado()) {
            DesconectaServidor();
            if (ConectaServidorNavro(-1, interativo, kTentativasConexao) != 0) return -1;
        }
        // An earlier request of this server still waiting for its undo is settled first:
        // its record must not be overwritten by this one.
        if (salvaPendente) {
            const int32_t livre = DesfazPendenteAnterior(interativo);
            if (livre == -1) return -1;
            if (livre != 0) {
                resultado = livre;
                continue;
            }
        }
        const int32_t servidor = Configuracao().servidorAtual;
        // 2 and 3. The sequence number is saved before use, and the request is on disk
        // before it leaves: a crash from here on leaves what the undo needs. The header
        // word is the offset of the card data, which the record keeps masked.
        const uint16_t nid = ProximoNid(salvaPendente != 0);
        // A request under another store code than the configured one keeps that code for
        // its undo.
        char loja[9] = {};
        if (MarcasDosModulos().LojaAlternativaAtiva) ObtemCodigoLojaMensagem(loja);
        if (salvaPendente &&
            GravaLojaRequisicaoPendente(servidor, loja[0] ? loja : nullptr) != 0) {
            TraceInteiro(funcao, "FalhaGravaPendente", servidor);
            return kErroRegistroPendente;
        }
        if (salvaPendente &&
            GravaRequisicaoPendente(requisicao, nid, ObtemCodigoRede(), mascara, dados, total,
                                    servidor, MarcaPrevistaRequisicao()) <= 0) {
            TraceInteiro(funcao, "FalhaGravaPendente", servidor);
            return kErroRegistroPendente;
        }
        // 4.
        const int32_t envio = EnviaTrnTransacao(static_cast<uint8_t>(requisicao),
                                                static_cast<uint8_t>(nid), palavra, dados, total);
        if (envio != 0) {
            TraceInteiro(funcao, "FalhaEnvio", envio);
            // Several servers: the request did not go out here and will be tried on the next.
            if (salvaPendente && Configuracao().quantidadeServidores > 1)
                ApagaRequisicaoPendenteServidor(servidor);
            DesconectaServidor();
            MarcaConexaoPerdida();
            resultado = envio;
            continue;
        }
        ConfereIdentidadeAntesEspera();
        // 5. The record stays until the reply has been processed (or the request undone).
        uint16_t mensagem = 0, requisicaoResposta = 0;
        int32_t r;
        try {
            r = AguardaRespostaTrn(resposta, kTamanhoRespostaNavro, &mensagem, &requisicaoResposta,
                                   0, TempoRespostaServidor(), interativo);
        } catch (...) {
            // A reply may still come on this link: it is left, and the server is not
            // chosen again before its unanswered request is undone.
            DesconectaServidor();
            MarcaConexaoPerdida();
            throw;
        }
        if (r >= 0) {
            if (codigoResposta) *codigoResposta = mensagem;
            return r;
        }
        // 6. The server may have taken the request: it is undone (on the link still open)
        // before the next server gets it; an undo that does not complete stays on disk and
        // keeps that server out of the rotation.
        ResolvePendencias();
        DesconectaServidor();
        MarcaConexaoPerdida();
        resultado = r;
    }
    return resultado;
}

int32_t EnviaRecebeNavro(int32_t salvaPendente, int32_t requisicao, uint16_t palavra,
                         int32_t tamanho, uint16_t* codigoResposta, int32_t interativo) {
    const char* funcao = "EnviaRecebeNavro";
    if (codigoResposta) *codigoResposta = 0;
    if (requisicao < 0 || requisicao > 0xFF) {
        TraceInteiro(funcao, "Requisicao", requisicao);
        return kRecepcaoIncompleta;
    }
    if (interativo) ColetaCampo(CMD_MENSAGEM, -1, 0, 0, TextoMensagem(kMensagemAguarde), nullptr);
    // A second pass only when the customer confirmed what the server asked for; its
    // reply is the answer whatever it says.
    for (int32_t passagem = 0;; ++passagem) {
        const int32_t total =
            AcrescentaTrailerRequisicao(static_cast<uint16_t>(requisicao), palavra, tamanho);
        if (total < 0) return total;
        uint16_t codigo = 0;
        const int32_t r = EnviaRecebeComTentativas(salvaPendente, requisicao, palavra, total,
                                                   &codigo, interativo);
        if (r < 0) {
            TraceInteiro(funcao, "Sts", r);
            // A module's failure display first (base 0, code -1, no texts).
            const auto exibe = OperacoesDosModulos().exibeFalha;
            if (interativo && (!exibe || exibe(0, -1, ObtemCodigoRede(), nullptr, nullptr) != 1))
                ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(kMensagemSemConexao),
                            nullptr);
            DefineFalhaConexao(1);
            return r;
        }
        DefineUltimoCodigoResposta(codigo);
        if (codigoResposta) *codigoResposta = codigo;
        if (passagem > 0 || !VerificaReenvioServico5(codigo, RespostaNavro(), r)) return r;
        TraceInteiro(funcao, "Reenvio", codigo);
        // The server answered the first request (nothing was approved): there is nothing to
        // undo before the second one is recorded.
        if (salvaPendente) ApagaRequisicaoPendente();
    }
}

int32_t VerificaReenvioServico5(uint16_t codigoResposta, const uint8_t* resposta,
                                int32_t tamanho) {
    if (codigoResposta != kCodigoConfirmacaoCliente || ObtemCodigoRede() != 5 ||
        DiretivasColeta().TipoDadosChip == 0 || ObtemTipoPinPad() != PINPAD_COMPARTILHADO ||
        !resposta || tamanho < 1)
        return 0;
    int32_t quantidade = 0;
    {
        hRespNavro objeto = RespostaNavroCria(resposta, tamanho);
        const ServicoNavro* servico =
            objeto ? RespostaNavroLocalizaServico(objeto, '5', nullptr, 0) : nullptr;
        if (servico && servico->dados) {
            const std::string_view dados(reinterpret_cast<const char*>(servico->dados),
                                         servico->tamanho);
            const std::size_t inicio = dados.find("CNFP");
            // The records of this reply are the ones the customer confirms.
            LimpaRegistrosCNFP();
            if (inicio != std::string_view::npos)
                quantidade = InterpretaRegistrosCNFP(dados.data() + inicio,
                                                     static_cast<int32_t>(dados.size() - inicio));
        }
        RespostaNavroLibera(objeto);
    }
    // Nothing to confirm: the same request would get the same answer.
    if (quantidade < 1) return 0;
    int32_t n = 0;
    RegistroCNFP* registros = RegistrosCNFP(&n);
    if (SolicitaConfirmacaoClientePinPad(n, registros) == 0) return 1;
    ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(kMensagemFinalizadoCliente), nullptr);
    return 0;
}

int32_t EnviaTrnNavroComReconexao(uint8_t requisicao, uint8_t nid, uint16_t palavra,
                                  const void* dados, int32_t tamanho) {
    const char* funcao = "EnviaTrnNavroComReconexao";
    const int32_t r = EnviaTrnTransacao(requisicao, nid, palavra, dados, tamanho);
    if (r == 0) return 0;
    TraceTexto(funcao, "Sts", "Conexao caiu, tentando reconexao");
    DesconectaServidor();
    if (ConectaServidorNavro(-1, 0, kTentativasConexao) != 0) return r;
    TraceTexto(funcao, "Sts", "Reconectado");
    DefineFalhaConexao(0);
    const int32_t r2 = EnviaTrnTransacao(requisicao, nid, palavra, dados, tamanho);
    if (r2 != 0) TraceTexto(funcao, "Sts", "Nao enviou na reconexao");
    return r2;
}

int32_t EnviaRecebeSimples(uint8_t requisicao, uint16_t palavra, const void* dados,
                           int32_t tamanho, void* resposta, int32_t tamanhoResposta,
                           uint16_t* codigoResposta, int32_t tempoLimite) {
    const uint16_t nid = ProximoNid();
    const int32_t r = EnviaTrnTransacao(requisicao, static_cast<uint8_t>(nid), palavra, dados,
                                        tamanho);
    if (r != 0) {
        TraceInteiro("EnviaRecebeSimples", "FalhaEnvio", r);
        DefineFalhaConexao(1);
        return r;
    }
    ConfereIdentidadeAntesEspera();
    return AguardaRespostaTrn(resposta, tamanhoResposta, codigoResposta, nullptr, 0,
                              tempoLimite < 1 ? TempoRespostaServidor() : tempoLimite, 0);
}

void ReiniciaEnviaRecebe() {
    LiberaRespostaNavro();
    estado.tempoResposta = -1;
}
