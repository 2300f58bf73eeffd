#include "messages/Pendente.h"

#include "messages/FormasPagamento.h"
#include "session/ArmazemCampos.h"
#include "session/Configuracao.h"
#include "session/DialogoHost.h"
#include "session/EstadoPersistente.h"
#include "session/Ajustes.h"
#include "foundation/BytesLE.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/biblsalvadados.h"
#include "messages/Comunicacao.h"
#include "messages/ConfirmacaoBonus.h"
#include "messages/Conexao.h"
#include "messages/EnviaRecebeNavro.h"
#include "messages/RegistrosPendentes.h"
#include "messages/RequisicaoNavro.h"
#include "messages/ServicoIdentidadePinPad.h"
#include "messages/protocolo4.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t kResultadoCodigoRequisicao = 2;
constexpr int32_t kResultadoNumeroPagamento = 161;
constexpr int32_t kCampoValor = 0;
constexpr int32_t kCampoCodigoFuncao = 12;
constexpr std::size_t kMaximoDigitosValor = 12; // a money value of the host
constexpr int32_t kCampoExtraConfirmacao = 82;
constexpr int32_t kPosicaoMarca = 6;
constexpr int32_t kRequisicaoProtocolo4 = 256;
constexpr uint16_t kRespostaDesfeita = 131;
constexpr int32_t kSemComunicacao = -5;
constexpr int32_t kTamanhoRegistroBruto =
    kCabecalhoRequisicaoPendente + kMaximoRequisicaoPendente + 32;

struct EstadoPendencias {
    ObservadorEtapaPendente observador = nullptr;
};
EstadoPendencias estado;

void Etapa(EtapaPendente etapa) {
    if (estado.observador) estado.observador(etapa);
}

// Stored requests and re-sends may carry card data: wiped before release.
// Starts zeroed; a read that fills only its first bytes says so (Usados), so that only
// those are wiped.
struct BlocoLimpo {
    std::vector<uint8_t> bytes;
    std::size_t usados;
    explicit BlocoLimpo(int32_t n) : bytes(static_cast<std::size_t>(n), 0), usados(bytes.size()) {}
    ~BlocoLimpo() { ApagaBufferSeguro(bytes.data(), usados); }
    void Usados(int32_t n) {
        usados = n <= 0 ? 0 : std::min(bytes.size(), static_cast<std::size_t>(n));
    }
    BlocoLimpo(const BlocoLimpo&) = delete;
    BlocoLimpo& operator=(const BlocoLimpo&) = delete;
    uint8_t* dados() { return bytes.data(); }
    int32_t tamanho() const { return static_cast<int32_t>(bytes.size()); }
};

bool ServidorValido(int32_t servidor) {
    return servidor >= 0 && servidor < Configuracao().quantidadeServidores &&
           servidor < kMaximoServidores;
}

bool MesmoRegistro(const RegistroConfirmacao& r, int32_t servidor, uint8_t sequencia,
                   int32_t codigo) {
    return r.servidor == static_cast<uint32_t>(servidor) && r.sequencia == sequencia &&
           r.CodigoRequisicao == static_cast<uint16_t>(codigo);
}

// The pending record of that approval in the table in memory.
bool ExisteConfirmacao(int32_t servidor, uint8_t sequencia, int32_t codigo) {
    RegistroConfirmacao r;
    for (int32_t i = 0; ObtemConfirmacao(&r, i) > 0; ++i)
        if (MesmoRegistro(r, servidor, sequencia, codigo)) return true;
    return false;
}

// The same on disk: the record just inserted, with the table's save complete.
bool ConfirmacaoEmDisco(int32_t servidor, uint8_t sequencia, int32_t codigo) {
    RegistroConfirmacao ultimo;
    return UltimaInsercaoGravada() && ObtemConfirmacao(&ultimo, QuantidadeConfirmacoes() - 1) > 0 &&
           MesmoRegistro(ultimo, servidor, sequencia, codigo);
}

void ChaveRequisicaoPendente(char* chave, std::size_t tamanho, int32_t servidor) {
    std::snprintf(chave, tamanho, "03%02d", static_cast<int>(servidor));
}

// Marks the server's unanswered request as answered and recorded under that sequence.
// 1 when marked; 0 when there is none; -1 when it cannot be rewritten.
int32_t MarcaRequisicaoRespondida(int32_t servidor, uint8_t sequencia) {
    char chave[16];
    ChaveRequisicaoPendente(chave, sizeof chave, servidor);
    BlocoLimpo registro(kTamanhoRegistroBruto);
    const int32_t n = LeChave(chave, registro.dados(), registro.tamanho(), kParTerminal);
    registro.Usados(n);
    if (n <= kCabecalhoRequisicaoPendente) return 0;
    const uint16_t marca = static_cast<uint16_t>(kMarcaRespostaRegistrada | sequencia);
    // Most often the record was written with this mark before the request went out.
    if (LeU16LE(registro.dados() + kPosicaoMarca) == marca) return 1;
    EscreveU16LE(registro.dados() + kPosicaoMarca, marca);
    return GravaChave(chave, registro.dados(), n, kParTerminal) == n ? 1 : -1;
}

// The server's unanswered request: its length (0 when none) with the head's words.
struct RequisicaoGuardada {
    BlocoLimpo dados{kMaximoRequisicaoPendente + 32};
    int32_t tamanho = 0;
    int32_t codigo = 0;
    int32_t nid = 0;
    int32_t valor16 = 0;
    int32_t marca = 0;
};

void LeRequisicaoGuardada(int32_t servidor, RequisicaoGuardada& g) {
    char chave[16];
    ChaveRequisicaoPendente(chave, sizeof chave, servidor);
    if (!ExisteArquivoChave(chave, kParTerminal)) {
        g.dados.Usados(0);
        return;
    }
    g.tamanho = LeRequisicaoPendente(servidor, g.dados.dados(), g.dados.tamanho(), &g.codigo,
                                     &g.nid, &g.valor16, &g.marca);
    g.dados.Usados(g.tamanho);
}

bool Marcada(const RequisicaoGuardada& g) {
    return (g.marca & kMarcaRespostaRegistrada) != 0;
}

// The record of a decided approval whose unanswered request is still marked on its server
// (its deletion failed): that request is settled first, so the undo can never follow the
// confirmation.
bool AguardaRequisicaoMarcada(const RegistroConfirmacao& r) {
    const int32_t servidor = static_cast<int32_t>(r.servidor);
    if (!ServidorValido(servidor)) return false;
    RequisicaoGuardada g;
    LeRequisicaoGuardada(servidor, g);
    return g.tamanho > 0 && Marcada(g) && (g.marca & 0xFF) == r.sequencia &&
           g.codigo == r.CodigoRequisicao;
}


// ---- Finishing data ----

// Payment type of the pending records for a payment-form type of the finishing data.
int32_t TipoPagamentoForma(int32_t tipo) {
    switch (tipo) {
    case 2: return 2;
    case 3: return 3;
    case 4: return 8;
    case 5: return 7;
    case 6: return 9;
    case 7:
    case 8: return 10;
    default: return -1;
    }
}

// Appends text to a bounded output; false (nothing written) when it does not fit with its
// terminator.
struct Saida {
    char* texto;
    int32_t tamanho;
    int32_t usado = 0;
    bool Acrescenta(const char* s, std::size_t n) {
        if (static_cast<int64_t>(usado) + static_cast<int64_t>(n) + 1 > tamanho) return false;
        std::memcpy(texto + usado, s, n);
        usado += static_cast<int32_t>(n);
        texto[usado] = '\0';
        return true;
    }
    bool Acrescenta(const char* s) { return Acrescenta(s, std::strlen(s)); }
    // Closes the current field: its NUL stays, the next field starts after it.
    void FechaCampo() { ++usado; }
};

// Confirmation data up to the first '|' of the first record of that payment type and value.
void DadosFormaPagamento(int32_t tipoPagamento, int64_t valor, char* destino, std::size_t n) {
    destino[0] = '\0';
    RegistroConfirmacao r;
    for (int32_t i = 0; ObtemConfirmacao(&r, i) > 0; ++i) {
        if (static_cast<int32_t>(r.tipoPagamento) != tipoPagamento ||
            static_cast<int64_t>(r.valor) != valor)
            continue;
        const char* d = reinterpret_cast<const char*>(r.dados);
        const std::size_t k = std::min(std::strcspn(d, "|"), n - 1);
        std::memcpy(destino, d, k);
        destino[k] = '\0';
        return;
    }
}

} // namespace

void DefineObservadorEtapaPendente(ObservadorEtapaPendente observador) {
    estado.observador = observador;
}

uint16_t MarcaPrevistaRequisicao() {
    // The sequence the approval's pending record will take. A record that already holds it
    // (the sequence went round) would read as this request's approval: no mark then, and
    // the approval writes it.
    const uint8_t sequencia = static_cast<uint8_t>(SequenciaConfirmacoes() + 1);
    RegistroConfirmacao r;
    for (int32_t i = 0; ObtemConfirmacao(&r, i) > 0; ++i)
        if (r.sequencia == sequencia) return 0;
    return static_cast<uint16_t>(kMarcaRespostaRegistrada | sequencia);
}

// ---- The approval ----

int32_t DefineEstadoPendenteTerminal(int32_t codigoRequisicao, uint32_t rede, const void* dados,
                                     int32_t tamanho, uint32_t tipoPagamento, bool* gravado) {
    const char* funcao = "DefineEstadoPendenteTerminal";
    if (gravado) *gravado = false;
    RecebeResultadoInteiro(kResultadoCodigoRequisicao, codigoRequisicao);
    const int32_t servidor = Configuracao().servidorAtual;
    const uint8_t sequencia = static_cast<uint8_t>(SequenciaConfirmacoes() + 1);

    // The unanswered request is deleted only once the pending record is on disk; the mark
    // tells a later run which of the two a crash left behind.
    const int32_t marca = MarcaRequisicaoRespondida(servidor, sequencia);
    if (marca < 0) {
        // Unmarked, a crash before its deletion would have it undone beside its pending
        // record: it stays to be undone instead.
        TraceInteiro(funcao, "Marca", servidor);
        DesconectaServidor();
        return -1;
    }
    if (marca > 0) Etapa(EtapaPendente::RequisicaoMarcada);
    int32_t numero = -1;
    const int32_t r = InsereConfirmacaoPendente(
        static_cast<uint32_t>(servidor), static_cast<uint16_t>(codigoRequisicao), rede, dados,
        tamanho, ObtemCampo(kCampoValor), ObtemCampo(kCampoCodigoFuncao),
        tipoPagamento, ObtemCampo(kCampoExtraConfirmacao), &numero);
    if (r != 0) {
        // The request stays to be undone; no new request may take its place on this link.
        TraceInteiro(funcao, "Insere", r);
        DesconectaServidor();
        return r;
    }
    if (!ConfirmacaoEmDisco(servidor, sequencia, codigoRequisicao)) {
        TraceTexto(funcao, "Sts/0", "confirmacao nao gravada");
        RegistroConfirmacao ultimo;
        if (ObtemConfirmacao(&ultimo, QuantidadeConfirmacoes() - 1) > 0 &&
            MesmoRegistro(ultimo, servidor, sequencia, codigoRequisicao))
            RemoveUltimaConfirmacao();
        DesconectaServidor();
        return -1;
    }
    // From here the approval exists on disk: whatever stops this call now (a failure, a
    // host cancel, memory) leaves it marked to be undone, never pending for a later
    // confirmation of a payment the host was told failed.
    if (gravado) *gravado = true;
    const auto desfaz = [&] {
        EncerraUltimaPendente(static_cast<uint32_t>(servidor),
                              static_cast<uint16_t>(codigoRequisicao), dados, tamanho);
    };
    try {
        Etapa(EtapaPendente::ConfirmacaoInserida);
        // Marked, the request left on disk by a crash is never undone beside its record, so
        // its deletion needs no flush of its own; a table that loses this record flushes it
        // first.
        if (ApagaRequisicaoPendenteServidor(servidor, false) != 0) {
            TraceInteiro(funcao, "Sts/1", servidor);
            desfaz();
            DesconectaServidor();
            return -1;
        }
        Etapa(EtapaPendente::RequisicaoApagada);
        if (numero >= 0) RecebeResultadoInteiro(kResultadoNumeroPagamento, numero);
    } catch (...) {
        desfaz();
        throw;
    }
    return 0;
}

int32_t GuardaPendenteTerminal::Grava(uint32_t rede, const void* dados, int32_t tamanho,
                                      uint32_t tipoPagamento) {
    dados_ = dados;
    tamanho_ = tamanho;
    return DefineEstadoPendenteTerminal(requisicao_, rede, dados, tamanho, tipoPagamento,
                                        &gravado_);
}

void GuardaPendenteTerminal::Desfaz(const void* dados, int32_t tamanho) noexcept {
    if (!gravado_ || decidido_) return;
    decidido_ = true;
    try {
        MarcaPendenteDesfazer(requisicao_, dados, tamanho);
    } catch (...) {
        TraceTexto("GuardaPendenteTerminal", "Desfaz", "falhou");
    }
}

int32_t MarcaPendenteDesfazer(int32_t codigoRequisicao, const void* dados, int32_t tamanho) {
    return EncerraUltimaPendente(static_cast<uint32_t>(Configuracao().servidorAtual),
                                 static_cast<uint16_t>(codigoRequisicao), dados, tamanho);
}

int32_t MarcaPendenteConfirmar(int32_t codigoRequisicao, const void* dados, int32_t tamanho) {
    return ConfirmaUltimaPendente(static_cast<uint32_t>(Configuracao().servidorAtual),
                                  static_cast<uint16_t>(codigoRequisicao), dados, tamanho);
}

int32_t ApagaRequisicaoPendente() {
    return ApagaRequisicaoPendenteServidor(Configuracao().servidorAtual);
}

// ---- Undo of an unanswered request ----

int32_t ExecutaDesfazimentoTransacao(int32_t servidor) {
    const char* funcao = "ExecutaDesfazimentoTransacao";
    if (!NavroConfigurado() || !ServidorValido(servidor)) return 1;
    RequisicaoGuardada g;
    LeRequisicaoGuardada(servidor, g);
    if (g.tamanho <= 0) return 1;
    TraceInteiro(funcao, "Navro/0", servidor);

    // The reply came and its approval is recorded: the pending record settles it.
    if (Marcada(g) && ExisteConfirmacao(servidor, static_cast<uint8_t>(g.marca & 0xFF), g.codigo)) {
        TraceInteiro(funcao, "Registrada", g.marca & 0xFF);
        if (ApagaRequisicaoPendenteServidor(servidor) != 0) TraceInteiro(funcao, "Apaga", servidor);
        return 1;
    }
    if (ReconectaServidor(servidor) != 0) {
        TraceInteiro(funcao, "Navro/1", servidor);
        return 1;
    }
    // The same request again as an undo, with the stored NID + 1; the counter stays.
    const uint8_t nid = static_cast<uint8_t>(g.nid + 1);
    const bool protocolo4 = g.codigo >= kRequisicaoProtocolo4;
    const int32_t envio =
        protocolo4 ? EnviaTrn4Desfazimento(static_cast<uint16_t>(g.codigo), nid,
                                           static_cast<uint16_t>(g.valor16), g.dados.dados(),
                                           g.tamanho)
                   : EnviaTrnDesfazimento(static_cast<uint8_t>(g.codigo), nid, 0, g.dados.dados(),
                                          g.tamanho);
    if (envio != 0) {
        TraceInteiro(funcao, "Navro/2", envio);
        DesconectaServidor();
        return 1;
    }
    Etapa(EtapaPendente::DesfazimentoEnviado);
    const int32_t resposta = AguardaFuncaoResposta(
        protocolo4 ? RecebeRespostaDesfazimentoNavro4 : RecebeRespostaDesfazimento,
        Ajustes().tempoEsperaDesfazimento);
    if (resposta != 1) {
        // A link left open would let the next request overwrite the record.
        TraceInteiro(funcao, "Navro/3", resposta);
        DesconectaServidor();
        return 1;
    }
    Etapa(EtapaPendente::DesfazimentoRespondido);
    if (ApagaRequisicaoPendenteServidor(servidor) != 0) {
        TraceInteiro(funcao, "Apaga", servidor);
        DesconectaServidor();
        return 1;
    }
    TraceInteiro(funcao, "Navro/4", servidor);
    return 0;
}

int32_t DesfazPendenteAnterior(int32_t interativo) {
    const char* funcao = "DesfazPendenteAnterior";
    const int32_t servidor = Configuracao().servidorAtual;
    if (ObtemTamanhoRequisicaoPendente(servidor) <= 0) return 0;
    TraceInteiro(funcao, "Servidor", servidor);
    ExecutaDesfazimentoTransacao(servidor);
    if (ObtemTamanhoRequisicaoPendente(servidor) > 0) {
        // Not settled: the server is left out until it is.
        DesconectaServidor();
        MarcaConexaoPerdida();
        return kSemComunicacao;
    }
    if (ConexaoAtiva() && ServidorConectado()) return 0;
    DesconectaServidor();
    return ConectaServidorNavro(-1, interativo, 3) == 0 ? 0 : -1;
}

// ---- Confirmation and undo of a finished transaction ----

int32_t EnviaConfirmacaoDesfazimento(int32_t servidor, int32_t codigoRequisicao,
                                     int32_t confirma, const char* dados) {
    const char* funcao = "EnviaConfirmacaoDesfazimento";
    if (ConectaServidorNavro(servidor, 0, 1) != 0) {
        TraceInteiro(funcao, "Conecta", servidor);
        return 1;
    }
    if (!dados) dados = "";
    if (auto confirmaPendencia = ControleIdentidade().confirmaPendencia) confirmaPendencia(dados);
    const uint8_t mensagem = confirma ? kMensagemConfirmacao : kMensagemDesfazimentoFinalizada;
    const bool protocolo4 = codigoRequisicao >= kRequisicaoProtocolo4;
    int32_t envio = -100;
    if (protocolo4) {
        // "word:content" carries the header word; the content goes as one kind-6 item.
        uint16_t palavra = 0;
        const char* conteudo = dados;
        if (const char* dois = std::strchr(dados, ':')) {
            palavra = static_cast<uint16_t>(ConverteTextoParaInt(dados));
            conteudo = dois + 1;
        }
        const int32_t n = static_cast<int32_t>(std::strlen(conteudo));
        std::vector<uint8_t> corpo(static_cast<std::size_t>(n) + 63);
        ItemProtocolo4* lista = Protocolo4CriaLista();
        const int32_t k =
            lista && Protocolo4InsereItemTipo6(lista, 1, 0, static_cast<uint16_t>(n), conteudo)
                ? Protocolo4MontaBlocoTipo6(corpo.data(), static_cast<int32_t>(corpo.size()), lista)
                : -1;
        Protocolo4LiberaLista(lista);
        if (k > 0)
            envio = EnviaFimTrnNavro4(mensagem, static_cast<uint8_t>(ProximoNid()),
                                      static_cast<uint16_t>(codigoRequisicao), palavra,
                                      corpo.data(), k);
    } else {
        envio = EnviaFimTrnTexto(static_cast<uint8_t>(codigoRequisicao), mensagem,
                                 static_cast<uint8_t>(ProximoNid()), dados);
    }
    if (envio != 0) {
        TraceInteiro(funcao, "Envio", envio);
        DesconectaServidor();
        return 1;
    }
    Etapa(EtapaPendente::FinalizacaoEnviada);
    if (AguardaFuncaoResposta(protocolo4 ? RecebeFimTrnNavro4 : RecebeRespostaConfirmacao,
                              Ajustes().tempoEsperaConfirmacao) != 1) {
        TraceInteiro(funcao, "SemResposta", servidor);
        DesconectaServidor();
        return 1;
    }
    return 0;
}

// ---- Re-sends ----

int32_t EnviaReenvio(int32_t codigoRequisicao, uint16_t palavra, int32_t tamanho,
                     const void* dados) {
    if (!dados || tamanho < 0 || tamanho > kTamanhoRequisicaoNavro) {
        TraceInteiro("EnviaReenvio", "TamanhoExcedido", tamanho);
        return -100;
    }
    // Sent from the caller's copy: the request buffer may hold a request that waits for
    // its retry on the next server (the re-sends run while pending work is resolved).
    uint16_t codigo = 0;
    const int32_t r = EnviaRecebeSimples(static_cast<uint8_t>(codigoRequisicao), palavra, dados,
                                         tamanho, RespostaNavro(), kTamanhoRespostaNavro, &codigo,
                                         kTempoEsperaReenvio);
    return r < 0 ? kSemComunicacao : codigo;
}

void ReenviaNavro() {
    const char* funcao = "ReenviaNavro";
    uint32_t mapa = 0;
    if (LeMapaReenvio(&mapa) != 4 || mapa == 0) return;
    BlocoLimpo slot(kTamanhoRequisicaoNavro);
    for (int32_t i = 0; i < kQuantidadeSlotsReenvio; ++i) {
        if (!(mapa & (1u << i))) continue;
        if (!ConexaoAtiva() || !ServidorConectado()) {
            DesconectaServidor();
            if (ConectaServidorNavro(-1, 0, 3) != 0) {
                TraceTexto(funcao, "Sts", "Sem conexao");
                return;
            }
        }
        SituacaoChave situacao = SituacaoChave::Ausente;
        const int32_t n = LeReenvioNavro(i, slot.dados(), slot.tamanho(), &situacao);
        TraceTamanho(funcao, "pReenvio", n);
        // A slot that cannot be read is not malformed: it is set aside (its bit freed only
        // then), never dropped.
        if (situacao == SituacaoChave::Falha) continue;
        if (situacao == SituacaoChave::Ilegivel) {
            char chave[16];
            std::snprintf(chave, sizeof chave, "20_%d", static_cast<int>(i));
            if (SeparaChaveIlegivel(chave, kParTerminal) == 0) ApagaReenvioNavro(i);
            continue;
        }
        const uint8_t* s = slot.dados();
        const int32_t guardado = n >= kCabecalhoReenvio ? LeU16LE(s + kPosicaoTamanhoReenvio) : -1;
        if (n < 10 || LeU16LE(s) != kVersaoReenvio || guardado > n - kCabecalhoReenvio) {
            TraceInteiro(funcao, "Descartado", i);
            ApagaReenvioNavro(i);
            continue;
        }
        const int32_t r = EnviaReenvio(kRequisicaoReenvio, 0, guardado, s + kCabecalhoReenvio);
        TraceInteiro(funcao, "Resposta", r);
        if (r == kSemComunicacao || r == kRespostaDesfeita) continue;
        Etapa(EtapaPendente::ReenvioRespondido);
        ApagaReenvioNavro(i);
    }
}

// ---- Everything ----

void DesfazRequisicoesNaoRespondidas() {
    if (!NavroConfigurado()) return;
    for (int32_t s = 0; s < Configuracao().quantidadeServidores && s < kMaximoServidores; ++s)
        ExecutaDesfazimentoTransacao(s);
}

int32_t ResolvePendencias() {
    const char* tag = "AEUT";
    if (!NavroConfigurado()) return 0;

    TraceTexto(tag, "ExecutaDesfazimentoTransacao", "");
    DesfazRequisicoesNaoRespondidas();

    // What an earlier run could not send after its confirmation goes first.
    ReenviaRegistrosPendentes(-1);
    TraceInteiro(tag, "LeConfirmacao", QuantidadeConfirmacoes());
    RegistroConfirmacao r;
    for (int32_t i = 0; ObtemConfirmacao(&r, i) > 0;) {
        if (r.status == kDecisaoPendente) {
            TraceInteiro(tag, "Pendente", i);
            ++i;
            continue;
        }
        if (r.status == kDecisaoRetaguarda) {
            TraceInteiro(tag, "Retaguarda", i);
            RemoveConfirmacao(i);
            continue;
        }
        TraceInteiro(tag, "DadosConfirmacao", r.status);
        if (AguardaRequisicaoMarcada(r) ||
            EnviaConfirmacaoDesfazimento(static_cast<int32_t>(r.servidor), r.CodigoRequisicao,
                                         r.status == kDecisaoConfirma ? 1 : 0,
                                         reinterpret_cast<const char*>(r.dados)) != 0) {
            ++i;
            continue;
        }
        Etapa(EtapaPendente::FinalizacaoRespondida);
        // The records that follow a confirmation are marked first: removing the record
        // then leaves them, and each stays until its own send was answered.
        if (r.status == kDecisaoConfirma) {
            MarcaRegistrosConfirmacao(r.sequencia);
            ReenviaRegistrosPendentes(r.sequencia);
        }
        RemoveConfirmacao(i);
    }

    TraceTexto(tag, "LeConfirmacaoBonus", "");
    {
        DadosBonus bonus{};
        ObtemDadosBonus(&bonus);
        if (bonus.status != 0 && bonus.status != kDecisaoPendente) {
            uint8_t imagem[kTamanhoDadosBonus];
            SerializaDadosBonus(bonus, imagem);
            TraceBinario("AEUTb", "ConfirmacaoBonus", imagem, kTamanhoDadosBonus);
            EnviaConfirmacaoBonus(bonus);
        }
    }

    TraceTexto(tag, "LeReenvio", "");
    {
        BlocoLimpo reenvio(kTamanhoReenvio4);
        const uint8_t* r = reenvio.dados();
        SituacaoChave situacao = SituacaoChave::Ausente;
        const int32_t n =
            LeChaveSituacao("02", reenvio.dados(), reenvio.tamanho(), kParTerminal, &situacao);
        const int32_t corpo = n >= kCabecalhoReenvio ? LeU16LE(r + kPosicaoTamanhoReenvio) : -1;
        if (situacao == SituacaoChave::Ilegivel) {
            // Not a malformed record: one that cannot be read is set aside, not deleted.
            SeparaChaveIlegivel("02", kParTerminal);
        } else if (situacao == SituacaoChave::Falha) {
            TraceTexto(tag, "Reenvio4", "nao lido");
        } else if (n >= 10 && LeU16LE(r) == kVersaoProtocolo4 && corpo <= n - kCabecalhoReenvio) {
            // The exchange deletes the record once its reply was taken.
            TraceTamanho(tag, "Reenvio4", corpo);
            EnviaRecebeReenvioNavro4(r[6], LeU16LE(r + 2), LeU16LE(r + 4), r + kCabecalhoReenvio,
                                     corpo, 0);
        } else if (ExisteArquivoChave("02", kParTerminal)) {
            ApagaChaveReenvio4();
        }
    }

    ReenviaNavro();
    TraceTexto(tag, "Saiu", "");
    return 0;
}

// ---- Finishing data ----

int64_t MontaDadosFinalizacao(char* saida, int32_t tamanho, const char* parametros) {
    const char* funcao = "MontaDadosFinalizacao";
    if (!saida || tamanho < 1) return 0;
    std::memset(saida, 0, static_cast<std::size_t>(tamanho));
    if (!parametros) return 0;
    Saida out{saida, tamanho};
    int64_t soma = 0;
    bool recusada = false;

    // The host's "{NFPAG=" forms, when they convert, stand for the payment forms.
    char convertido[kTamanhoDadosConfirmacao + 1];
    const char* formas = parametros;
    if (std::strstr(parametros, "{NFPAG=") &&
        MontaFormasPagamentoConfirmacao(convertido, sizeof convertido, parametros) == 1)
        formas = convertido;

    const char* lista = nullptr;
    for (const char* chave : {"{CartaoPrePago=", "{RecargaCelular=", "{FPAG="}) {
        if (const char* p = std::strstr(formas, chave)) {
            lista = p + std::strlen(chave);
            TraceTexto(funcao, "FFSI1", chave);
            break;
        }
    }
    if (lista) {
        bool cheio = !out.Acrescenta("FPAG:");
        const char* fim = std::strchr(lista, '}');
        if (!fim) fim = lista + std::strlen(lista);
        for (const char* item = lista; item < fim;) {
            const char* proximo = std::find(item, fim, ';');
            char texto[64] = {};
            std::memcpy(texto, item, std::min<std::size_t>(static_cast<std::size_t>(proximo - item),
                                                           sizeof texto - 1));
            item = proximo < fim ? proximo + 1 : fim;
            if (!texto[0]) continue;
            const int32_t tipo = ConverteTextoParaInt(texto);
            // The value: the digits after the ':' (a money value: at most 12 of them).
            const char* dois = std::strchr(texto, ':');
            const char* digitos = dois ? dois + 1 : "";
            const std::size_t quantos = std::strspn(digitos, "0123456789");
            if (quantos > kMaximoDigitosValor) {
                TraceInteiro(funcao, "ValorRecusado", static_cast<int32_t>(quantos));
                recusada = true;
                continue;
            }
            const int64_t valor = quantos ? ConverteTextoParaInt64(digitos) : 0;
            soma += valor;
            TraceInteiro(funcao, "FFSI2", tipo);
            TraceTexto(funcao, "FFSI3", std::to_string(valor).c_str());
            char dados[kTamanhoDadosConfirmacao + 1] = {};
            const int32_t tipoPagamento = TipoPagamentoForma(tipo);
            if (tipoPagamento >= 0) DadosFormaPagamento(tipoPagamento, valor, dados, sizeof dados);
            TraceTamanho(funcao, "FFSI4", static_cast<int32_t>(std::strlen(dados)));
            char forma[kTamanhoDadosConfirmacao + 40];
            std::snprintf(forma, sizeof forma, "%d:%lld:%s;", static_cast<int>(tipo),
                          static_cast<long long>(valor), dados);
            // What does not fit is left out; the sum still counts every form.
            if (!cheio && !out.Acrescenta(forma)) {
                TraceInteiro(funcao, "Excedido", tamanho);
                cheio = true;
            }
        }
        TraceTamanho(funcao, "FFSI5", out.usado);
        out.FechaCampo();
    }

    constexpr const char* kInformacoes = "{InformacoesProprietarias=";
    if (const char* p = std::strstr(parametros, kInformacoes)) {
        p += std::strlen(kInformacoes);
        const std::size_t n = std::strcspn(p, "}");
        if (out.usado < tamanho && !out.Acrescenta(p, n)) TraceInteiro(funcao, "Excedido", tamanho);
    }
    return recusada ? -1 : soma;
}
