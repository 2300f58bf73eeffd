#include "session/EstadoPersistente.h"

#include "foundation/BytesLE.h"
#include "foundation/FuncoesHash.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/ListaRegistro.h"
#include "foundation/ListasSalvas.h"
#include "foundation/TotaisRecarga.h"
#include "foundation/TravaPasta.h"
#include "foundation/biblsalvadados.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Estado {
    DadosVenda venda{};
    uint16_t nConfirmacoes = 0;
    uint8_t sequencia = 0;
    uint8_t reservado = 0;
    RegistroConfirmacao registros[kMaximoConfirmacoes]{};
    DadosBonus bonus{};
    int32_t proximoPagamento = 0;
    TabelaHash* adicionais = nullptr;
    // The sale context as the store holds it: a write that changes nothing is skipped.
    uint8_t vendaNoDisco[kTamanhoDadosVenda] = {};
    bool vendaConhecida = false;
    // Records removed once their message was answered and not yet written: the table goes
    // to the disk with the next change that must (an approval, a decision) or at the end.
    bool remocaoAdiada = false;
    bool insercaoGravada = false;
};
Estado estado;

template <std::size_t N> void CopiaCampo(char (&destino)[N], const char* texto) {
    CopiaTextoLimitado(destino, texto ? texto : "", N);
}

// A text kept only at its exact length, else empty.
const char* TextoExato(const char* texto, std::size_t n) {
    return texto && std::strlen(texto) == n ? texto : "";
}

const char* TextoAte(const char* texto, std::size_t n) {
    return texto && std::strlen(texto) <= n ? texto : "";
}

void LeTextoFixo(const uint8_t* bytes, char* destino, std::size_t n) {
    std::memcpy(destino, bytes, n);
    destino[n - 1] = '\0';
}

void EscreveTextoFixo(uint8_t* bytes, const char* texto, std::size_t n) {
    std::memset(bytes, 0, n);
    std::memcpy(bytes, texto, strnlen(texto, n - 1));
}

bool GravaVenda() {
    uint8_t imagem[kTamanhoDadosVenda];
    SerializaDadosVenda(estado.venda, imagem);
    if (estado.vendaConhecida && std::memcmp(imagem, estado.vendaNoDisco, sizeof imagem) == 0)
        return true;
    estado.vendaConhecida = false;
    if (GravaDadosVenda(imagem) != kTamanhoDadosVenda) return false;
    std::memcpy(estado.vendaNoDisco, imagem, sizeof imagem);
    estado.vendaConhecida = true;
    return true;
}

std::vector<uint8_t> ImagemTabela() {
    std::vector<uint8_t> imagem(static_cast<std::size_t>(kCabecalhoConfirmacoes) +
                                static_cast<std::size_t>(estado.nConfirmacoes) *
                                    kTamanhoRegistroConfirmacao);
    EscreveU16LE(imagem.data(), estado.nConfirmacoes);
    imagem[2] = estado.sequencia;
    imagem[3] = estado.reservado;
    for (int32_t i = 0; i < estado.nConfirmacoes; ++i)
        SerializaRegistroConfirmacao(estado.registros[i], imagem.data() + kCabecalhoConfirmacoes +
                                                              i * kTamanhoRegistroConfirmacao);
    return imagem;
}

// Completa for a change that must be on disk before the call goes on (an approval, a
// decision); Dados for the table written back at the end with the records removed since.
bool GravaTabela(DescargaSubstituicao descarga = DescargaSubstituicao::Completa) {
    // A table that lost records must never reach the disk before a deletion made earlier (the
    // unanswered request of an approval, marked with the record's sequence: with the record
    // gone it would read as one to undo).
    if (estado.remocaoAdiada) DescarregaPastaChaves(kParTerminal);
    const std::vector<uint8_t> imagem = ImagemTabela();
    if (GravaConfirmacoes(imagem.data(), estado.nConfirmacoes, descarga) <= 0) return false;
    estado.remocaoAdiada = false;
    return true;
}

// A record removed once its message was answered costs no write of its own: a crash before
// the table's next write leaves it on disk, and its message (a confirmation, an undo, as
// decided) is sent once more by the next process.
void RemocaoAdiada() {
    estado.remocaoAdiada = true;
}

// The removals not yet written, before the store is let go. A table erased meanwhile (the
// stored keys cleared) stays erased.
void GravaRemocoesAdiadas() {
    if (!estado.remocaoAdiada) return;
    if (ExisteArquivoChave("01", kParTerminal)) GravaTabela(DescargaSubstituicao::Dados);
    estado.remocaoAdiada = false;
}

int32_t CalculaProximoPagamento() {
    int32_t maior = -1;
    for (int32_t i = 0; i < estado.nConfirmacoes; ++i)
        if (estado.registros[i].status == kDecisaoPendente)
            maior = std::max(maior, static_cast<int32_t>(estado.registros[i].numeroPagamento));
    return maior + 1;
}

// Removes the records of these sequence types (all of them for nullptr) from both saved
// lists, rewriting a list only when something left it. Records of a confirmed transaction
// stay until their own send was answered.
void RemoveDasListas(const std::vector<uint8_t>* tipos) {
    for (int32_t flag : {0, 1})
        FiltraListaSalva(
            flag,
            [](Registro* r, void* contexto) {
                if (RegistroConfirmado(r)) return true;
                const auto* t = static_cast<const std::vector<uint8_t>*>(contexto);
                if (!t) return false;
                for (uint8_t tipo : *t)
                    if (RegistroTipoIgual(r, tipo)) return false;
                return true;
            },
            const_cast<std::vector<uint8_t>*>(tipos));
}

void LimpaAdicionais() {
    if (estado.adicionais) HashLimpa(estado.adicionais);
}

bool MesmaVenda(const char* data, const char* cupom) {
    return ComparaTextoSemCaixa(data, estado.venda.DataPdv) == 0 &&
           ComparaTextoSemCaixa(cupom, estado.venda.NumeroCupon) == 0;
}

bool DadosIguais(const RegistroConfirmacao& r, const void* dados, int32_t tamanho) {
    if (!dados || tamanho < 0) return false;
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(tamanho), kTamanhoDadosConfirmacao);
    return std::memcmp(r.dados, dados, n) == 0;
}

// The record of that sequence (nullptr none): the table's sequence names one record,
// whatever server took it.
RegistroConfirmacao* RegistroSequencia(int32_t sequencia) {
    if (sequencia < 0 || sequencia > 255) return nullptr;
    for (int32_t i = 0; i < estado.nConfirmacoes; ++i) {
        RegistroConfirmacao& r = estado.registros[i];
        if (r.sequencia == static_cast<uint8_t>(sequencia)) return &r;
    }
    return nullptr;
}

int32_t DecideUltimaPendente(int32_t decisao, uint32_t servidor, uint16_t codigo, const void* dados,
                             int32_t tamanho, int32_t vinculada = -1) {
    if (estado.nConfirmacoes == 0) return 0;
    RegistroConfirmacao& r = estado.registros[estado.nConfirmacoes - 1];
    if (r.status == kDecisaoPendente && r.servidor == servidor && r.CodigoRequisicao == codigo &&
        DadosIguais(r, dados, tamanho)) {
        r.status = decisao;
        // A nested approval handed back with this one is undone with it, in one write.
        if (RegistroConfirmacao* v = RegistroSequencia(vinculada);
            v && v != &r && decisao == kDecisaoDesfaz && v->status == kDecisaoPendente)
            v->status = kDecisaoDesfaz;
        GravaTabela();
    }
    return 0;
}

uint32_t TextoParaU32(const char* texto) {
    if (!texto) return 0;
    const int64_t v = ConverteTextoParaInt64(texto);
    return v < 0 ? 0u : v > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

void LimpaImagens() {
    estado.venda = DadosVenda{};
    estado.nConfirmacoes = 0;
    estado.sequencia = estado.reservado = 0;
    estado.bonus = DadosBonus{};
    estado.proximoPagamento = 0;
    estado.vendaConhecida = false;
    estado.remocaoAdiada = false;
    estado.insercaoGravada = false;
}

// Records the opening reads and, but for the bonus record, writes back.
constexpr const char* kChavesAbertura[] = {"00", "01", "08"};

// A record read whole or absent can be used; one that exists but cannot be read is set
// aside and the opening fails, as it does when the read itself could not be made.
bool Aproveitavel(SituacaoChave situacao, const char* chave) {
    if (situacao == SituacaoChave::Lida || situacao == SituacaoChave::Ausente) return true;
    TraceTexto("AbreEstadoPersistente", "Ilegivel", chave);
    if (situacao == SituacaoChave::Ilegivel) SeparaChaveIlegivel(chave, kParTerminal);
    return false;
}

void LiberaAdicionais() {
    if (estado.adicionais) {
        HashDestroi(estado.adicionais);
        estado.adicionais = nullptr;
    }
}

int32_t FalhaAbertura() {
    LiberaPastaEstado();
    LimpaImagens();
    ReiniciaArmazemChaves();
    return -1;
}

} // namespace

// ---- Byte forms ----

void SerializaDadosVenda(const DadosVenda& d, uint8_t* b) {
    EscreveTextoFixo(b + 0, d.DataPdv, 9);
    EscreveTextoFixo(b + 9, d.Horario, 7);
    EscreveTextoFixo(b + 16, d.NumeroCupon, 21);
    EscreveTextoFixo(b + 37, d.Operador, 21);
    EscreveTextoFixo(b + 58, d.LojaECF, 21);
    EscreveTextoFixo(b + 79, d.CaixaECF, 21);
    EscreveTextoFixo(b + 100, d.NumeroSerieECF, 21);
}

void CarregaDadosVendaBytes(const uint8_t* b, DadosVenda& d) {
    LeTextoFixo(b + 0, d.DataPdv, 9);
    LeTextoFixo(b + 9, d.Horario, 7);
    LeTextoFixo(b + 16, d.NumeroCupon, 21);
    LeTextoFixo(b + 37, d.Operador, 21);
    LeTextoFixo(b + 58, d.LojaECF, 21);
    LeTextoFixo(b + 79, d.CaixaECF, 21);
    LeTextoFixo(b + 100, d.NumeroSerieECF, 21);
}

void SerializaRegistroConfirmacao(const RegistroConfirmacao& r, uint8_t* b) {
    std::memset(b, 0, kTamanhoRegistroConfirmacao);
    EscreveU32LE(b + 0, r.servidor);
    b[4] = r.sequencia;
    EscreveU16LE(b + 6, r.CodigoRequisicao);
    EscreveU32LE(b + 8, static_cast<uint32_t>(r.status));
    EscreveU32LE(b + 12, static_cast<uint32_t>(r.valor));
    EscreveU32LE(b + 16, static_cast<uint32_t>(r.codigoFuncao));
    EscreveU32LE(b + 20, r.tipoPagamento);
    EscreveU32LE(b + 24, r.rede);
    EscreveU32LE(b + 28, r.numeroPagamento);
    std::memcpy(b + 32, r.dados, kTamanhoDadosConfirmacao);
    b[544] = 0;
}

void CarregaRegistroConfirmacaoBytes(const uint8_t* b, RegistroConfirmacao& r) {
    r.servidor = LeU32LE(b + 0);
    r.sequencia = b[4];
    r.CodigoRequisicao = LeU16LE(b + 6);
    r.status = static_cast<int32_t>(LeU32LE(b + 8));
    r.valor = static_cast<int32_t>(LeU32LE(b + 12));
    r.codigoFuncao = static_cast<int32_t>(LeU32LE(b + 16));
    r.tipoPagamento = LeU32LE(b + 20);
    r.rede = LeU32LE(b + 24);
    r.numeroPagamento = LeU32LE(b + 28);
    std::memcpy(r.dados, b + 32, kTamanhoDadosConfirmacao);
    r.dados[kTamanhoDadosConfirmacao] = 0;
}

void SerializaDadosBonus(const DadosBonus& d, uint8_t* b) {
    std::memset(b, 0, kTamanhoDadosBonus);
    EscreveU32LE(b + 0, static_cast<uint32_t>(d.marca));
    EscreveU16LE(b + 4, d.CodigoRequisicao);
    EscreveU32LE(b + 6, static_cast<uint32_t>(d.status));
    EscreveTextoFixo(b + 10, d.NsuBonus, 7);
    EscreveU32LE(b + 17, d.valorTotalCupon);
    EscreveU32LE(b + 21, d.valorBonus);
    EscreveU32LE(b + 25, d.codigoBonus);
    EscreveTextoFixo(b + 29, d.confirmacao, 513);
}

void CarregaDadosBonusBytes(const uint8_t* b, DadosBonus& d) {
    d.marca = static_cast<int32_t>(LeU32LE(b + 0));
    d.CodigoRequisicao = LeU16LE(b + 4);
    d.status = static_cast<int32_t>(LeU32LE(b + 6));
    LeTextoFixo(b + 10, d.NsuBonus, 7);
    d.valorTotalCupon = LeU32LE(b + 17);
    d.valorBonus = LeU32LE(b + 21);
    d.codigoBonus = LeU32LE(b + 25);
    LeTextoFixo(b + 29, d.confirmacao, 513);
}

// ---- Open and close ----

int32_t AbreEstadoPersistente(const char* base, const char* loja, const char* terminal) {
    GravaRemocoesAdiadas();
    LiberaAdicionais(); // the folder's lock stays while the same folder is opened again
    // Nothing of the store open before survives, and a failure leaves the store closed:
    // no later write can mix one terminal's records into another's, nor overwrite records
    // that were never read.
    LimpaImagens();
    estado.adicionais = HashCria(7, 1);
    if (DefineDiretoriosChaves(base, loja, terminal) != 0) {
        LiberaPastaEstado();
        return -1;
    }
    // One program per terminal: a second one never shares the records of the first.
    if (TravaPastaEstado(DiretorioChaves(kParTerminal)) != ResultadoTravaPasta::Obtida)
        return FalhaAbertura();

    // A record set aside earlier keeps the store closed until an operator removes it or
    // puts it back: what it holds (an undo to deliver, a bonus to confirm) is never
    // replaced by an empty record behind the operator's back.
    for (const char* chave : kChavesAbertura)
        if (ExisteChaveSeparada(chave, kParTerminal)) {
            TraceTexto("AbreEstadoPersistente", "Separado", chave);
            const std::string texto = std::string("Estado salvo nao aberto: o registro ") +
                                      chave + kSufixoChaveSeparada + " aguarda o operador em " +
                                      DiretorioChaves(kParTerminal);
            GravaLinhaErro(texto.c_str());
            return FalhaAbertura();
        }

    uint8_t venda[kTamanhoDadosVenda] = {};
    SituacaoChave situacao = SituacaoChave::Ausente;
    LeChaveSituacao("00", venda, kTamanhoDadosVenda, kParTerminal, &situacao);
    if (!Aproveitavel(situacao, "00")) return FalhaAbertura();
    CarregaDadosVendaBytes(venda, estado.venda);
    // Written back only when the store lacks it or holds it otherwise than it is kept.
    if (situacao == SituacaoChave::Lida) {
        std::memcpy(estado.vendaNoDisco, venda, sizeof venda);
        estado.vendaConhecida = true;
    }
    if (!GravaVenda()) return FalhaAbertura();

    std::vector<uint8_t> tabela(kTamanhoConfirmacoes);
    const int32_t n = LeConfirmacoes(tabela.data(), kTamanhoConfirmacoes, &situacao);
    if (!Aproveitavel(situacao, "01")) return FalhaAbertura();
    const bool tabelaLida = situacao == SituacaoChave::Lida;
    {
        // Read now, loaded below: a damaged bonus record is not taken as none either.
        uint8_t bonus[kTamanhoDadosBonus];
        LeChaveSituacao("08", bonus, kTamanhoDadosBonus, kParTerminal, &situacao);
        if (!Aproveitavel(situacao, "08")) return FalhaAbertura();
    }
    estado.nConfirmacoes = 0;
    estado.sequencia = estado.reservado = 0;
    if (n >= kCabecalhoConfirmacoes) {
        const int32_t noArquivo = (n - kCabecalhoConfirmacoes) / kTamanhoRegistroConfirmacao;
        const int32_t quantidade = std::min<int32_t>({LeU16LE(tabela.data()), noArquivo, kMaximoConfirmacoes});
        estado.nConfirmacoes = static_cast<uint16_t>(quantidade);
        estado.sequencia = tabela[2];
        estado.reservado = tabela[3];
        for (int32_t i = 0; i < quantidade; ++i)
            CarregaRegistroConfirmacaoBytes(tabela.data() + kCabecalhoConfirmacoes +
                                                i * kTamanhoRegistroConfirmacao,
                                            estado.registros[i]);
    }
    const std::vector<uint8_t> lida = ImagemTabela();
    const bool comoLida = tabelaLida && n == static_cast<int32_t>(lida.size()) &&
                          std::memcmp(tabela.data(), lida.data(), lida.size()) == 0;
    if (!comoLida && !GravaTabela(DescargaSubstituicao::Dados)) return FalhaAbertura();
    estado.proximoPagamento = CalculaProximoPagamento();
    ApagaArquivosAntigos();
    CarregaDadosBonus();
    CarregaNid();
    return 0;
}

int32_t FechaEstadoPersistente() {
    GravaRemocoesAdiadas();
    LiberaAdicionais();
    LiberaPastaEstado();
    return 0;
}

// ---- Sale context ----

int32_t DefineDadosVenda(const char* data, const char* hora, const char* cupom,
                         const char* operador, const char* lojaECF, const char* caixaECF,
                         const char* numeroSerieECF) {
    DadosVenda nova{};
    CopiaCampo(nova.DataPdv, TextoExato(data, 8));
    CopiaCampo(nova.Horario, TextoExato(hora, 6));
    CopiaCampo(nova.NumeroCupon, cupom);
    CopiaCampo(nova.Operador, operador);
    CopiaCampo(nova.LojaECF, lojaECF);
    CopiaCampo(nova.CaixaECF, caixaECF);
    CopiaCampo(nova.NumeroSerieECF, numeroSerieECF);

    if (!MesmaVenda(nova.DataPdv, nova.NumeroCupon)) {
        LimpaAdicionais();
        estado.proximoPagamento = 0;
        if (estado.nConfirmacoes == 0) {
            RemoveDasListas(nullptr);
        } else {
            // An approval of an earlier coupon that nobody decided is undone with the server
            // (the resolver sends it and removes the record once answered), never dropped:
            // the server would keep a payment no one confirms.
            bool marcou = false;
            for (int32_t i = 0; i < estado.nConfirmacoes; ++i)
                if (estado.registros[i].status == kDecisaoPendente) {
                    estado.registros[i].status = kDecisaoDesfaz;
                    marcou = true;
                }
            if (marcou) GravaTabela();
        }
    }
    estado.venda = nova;
    return GravaVenda() ? 0 : -1;
}

int32_t ObtemDadosVenda(uint8_t* buffer) {
    if (buffer) SerializaDadosVenda(estado.venda, buffer);
    return estado.venda.NumeroCupon[0] ? 0 : -1;
}

const DadosVenda& DadosVendaAtual() {
    return estado.venda;
}

TabelaHash* DadosAdicionaisVenda() {
    return estado.adicionais;
}

// ---- Decisions ----

int32_t DecisaoConfirmacao(int32_t confirma) {
    if (confirma == 9 || confirma == 10) return kDecisaoRetaguarda;
    return confirma != 0 ? kDecisaoConfirma : kDecisaoDesfaz;
}

int32_t ResolveConfirmacoesVenda(int32_t decisao, int32_t rede, const char* data,
                                 const char* hora, const char* cupom, int32_t numeroPagamento) {
    (void)TextoExato(hora, 6);
    if (!MesmaVenda(TextoExato(data, 8), TextoAte(cupom, 20))) return -1;

    uint8_t banrisul[kTamanhoDadosBanrisul] = {};
    const bool temBanrisul = LeDadosBanrisul(banrisul) == kTamanhoDadosBanrisul;
    char ultimoNsu[11] = {}, proximoNsu[11] = {}, textoBanrisul[514] = {};
    if (temBanrisul) {
        std::memcpy(ultimoNsu, banrisul, 10);
        std::memcpy(textoBanrisul, banrisul + 10, 513);
        std::memcpy(proximoNsu, banrisul + 523, 10);
    }
    {
        GrupoTrace grupo;
        TraceTexto("FO", "DadosVenda.DataPdv", estado.venda.DataPdv);
        TraceTexto("FO", "DadosVenda.NumeroCupon", estado.venda.NumeroCupon);
        TraceTexto("FO", "DadosBanrisul.UltimoNsuCBBanrisul", ultimoNsu);
        TraceTexto("FO", "DadosBanrisul.ProximoNsuCBBanrisul", proximoNsu);
        TraceInteiro("FO", "nConfirmacoes", estado.nConfirmacoes);
        TraceInteiro("FO", "RedeConfirmacao", rede);
        TraceInteiro("FO", "NumeroPagamentoCupom", numeroPagamento);
    }

    bool mudou = false;
    bool banrisulMudou = false;
    for (int32_t i = 0; i < estado.nConfirmacoes; ++i) {
        RegistroConfirmacao& r = estado.registros[i];
        if (r.status != kDecisaoPendente) continue;
        if (rede >= 1 && static_cast<uint32_t>(rede) != r.rede) continue;
        if (numeroPagamento >= 0 && static_cast<uint32_t>(numeroPagamento) != r.numeroPagamento)
            continue;
        r.status = decisao;
        mudou = true;
        if (decisao != kDecisaoConfirma) continue;
        // An empty text held by the Banrisul record matches no record.
        const std::size_t n = std::strlen(textoBanrisul);
        if (temBanrisul && n > 0 && std::memcmp(r.dados, textoBanrisul, n) == 0) {
            std::memcpy(banrisul, banrisul + 523, 10);
            banrisulMudou = true;
        }
        if (r.codigoFuncao == 300 || r.codigoFuncao == 655 || r.codigoFuncao == 656)
            AcumulaTotaisRecarga(r.codigoFuncao, r.valor, reinterpret_cast<const char*>(r.dados));
    }
    TraceInteiro("FO", "HouveMudanca", mudou ? 1 : 0);
    if (mudou) {
        GravaTabela();
        if (banrisulMudou) GravaDadosBanrisul(banrisul);
        LimpaAdicionais();
    }
    return 0;
}

// ---- The table ----

int32_t InsereConfirmacaoPendente(uint32_t servidor, uint16_t codigoRequisicao, uint32_t rede,
                                  const void* dados, int32_t tamanho, const char* valor,
                                  const char* codigoFuncao, uint32_t tipoPagamento,
                                  const char* extra, int32_t* numeroPagamento, int32_t decisao,
                                  int32_t devolveSequencia) {
    if (!dados || tamanho < 1) {
        TraceInteiro("ADC", "TamDadosConfirmacao", tamanho);
        return -1;
    }
    if (estado.nConfirmacoes >= kMaximoConfirmacoes) {
        DescarregaPastaChaves(kParTerminal);
        // The oldest record leaves the full table with its records still to be sent: the
        // sequence they carry will name a later transaction.
        const std::vector<uint8_t> tipo{estado.registros[0].sequencia};
        RemoveDasListas(&tipo);
        std::copy(estado.registros + 1, estado.registros + kMaximoConfirmacoes, estado.registros);
        estado.nConfirmacoes = kMaximoConfirmacoes - 1;
    }
    ++estado.sequencia;
    RegistroConfirmacao& r = estado.registros[estado.nConfirmacoes];
    r = RegistroConfirmacao{};
    r.servidor = servidor;
    r.sequencia = estado.sequencia;
    r.CodigoRequisicao = codigoRequisicao;
    r.status = decisao;
    r.valor = valor ? ConverteTextoParaInt(valor) : 0;
    r.codigoFuncao = codigoFuncao ? ConverteTextoParaInt(codigoFuncao) : 0;
    r.tipoPagamento = tipoPagamento;
    r.rede = rede;
    r.numeroPagamento = static_cast<uint32_t>(estado.proximoPagamento);
    if (numeroPagamento) *numeroPagamento = estado.proximoPagamento;
    ++estado.proximoPagamento;
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(tamanho), kTamanhoDadosConfirmacao);
    std::memcpy(r.dados, dados, n);
    if (extra && *extra) {
        std::size_t fim = strnlen(reinterpret_cast<const char*>(r.dados), kTamanhoDadosConfirmacao);
        if (fim < kTamanhoDadosConfirmacao) r.dados[fim++] = '|';
        const std::size_t resto = std::min(std::strlen(extra), kTamanhoDadosConfirmacao - fim);
        std::memcpy(r.dados + fim, extra, resto);
    }
    // The nested approval written undone waits for the host again only with this record.
    if (RegistroConfirmacao* v = RegistroSequencia(devolveSequencia);
        v && v != &r && v->status == kDecisaoDesfaz)
        v->status = kDecisaoPendente;
    ++estado.nConfirmacoes;
    estado.insercaoGravada = GravaTabela();
    return 0;
}

bool UltimaInsercaoGravada() {
    return estado.insercaoGravada;
}

int32_t ConfirmaUltimaPendente(uint32_t servidor, uint16_t codigoRequisicao, const void* dados,
                               int32_t tamanho) {
    return DecideUltimaPendente(kDecisaoConfirma, servidor, codigoRequisicao, dados, tamanho);
}

int32_t EncerraUltimaPendente(uint32_t servidor, uint16_t codigoRequisicao, const void* dados,
                              int32_t tamanho, int32_t vinculada) {
    return DecideUltimaPendente(kDecisaoDesfaz, servidor, codigoRequisicao, dados, tamanho,
                                vinculada);
}

int32_t DecideConfirmacaoSequencia(int32_t sequencia, int32_t decisao) {
    RegistroConfirmacao* r = RegistroSequencia(sequencia);
    if (!r || (r->status != kDecisaoPendente && r->status != kDecisaoDesfaz) ||
        r->status == decisao)
        return 0;
    r->status = decisao;
    GravaTabela();
    return 1;
}

int32_t EncerraUltimaConfirmacao() {
    if (estado.nConfirmacoes == 0) return 0;
    estado.registros[estado.nConfirmacoes - 1].status = kDecisaoDesfaz;
    GravaTabela();
    return 0;
}

int32_t QuantidadeConfirmacoes() {
    return estado.nConfirmacoes;
}

uint8_t SequenciaConfirmacoes() {
    return estado.sequencia;
}

int32_t ObtemConfirmacao(RegistroConfirmacao* registro, int32_t i) {
    if (!registro || i < 0 || i >= estado.nConfirmacoes) return 0;
    *registro = estado.registros[i];
    return kTamanhoRegistroConfirmacao;
}

int32_t AtualizaConfirmacao(const RegistroConfirmacao* registro, int32_t i) {
    if (!registro || i < 0 || i >= estado.nConfirmacoes) return 0;
    estado.registros[i] = *registro;
    estado.registros[i].dados[kTamanhoDadosConfirmacao] = 0;
    return kTamanhoRegistroConfirmacao;
}

int32_t RemoveConfirmacao(int32_t i) {
    if (i < 0 || i >= estado.nConfirmacoes) return 0;
    const std::vector<uint8_t> tipo{estado.registros[i].sequencia};
    RemoveDasListas(&tipo);
    std::copy(estado.registros + i + 1, estado.registros + estado.nConfirmacoes, estado.registros + i);
    --estado.nConfirmacoes;
    RemocaoAdiada();
    return kTamanhoRegistroConfirmacao;
}

int32_t RemoveUltimaConfirmacao() {
    return estado.nConfirmacoes == 0 ? 0 : RemoveConfirmacao(estado.nConfirmacoes - 1);
}

int32_t RemoveConfirmacaoAcrescentada(uint8_t antes, int32_t codigoRequisicao) {
    const uint8_t agora = SequenciaConfirmacoes();
    if (agora == antes) return 0;
    RegistroConfirmacao c;
    for (int32_t i = QuantidadeConfirmacoes() - 1; i >= 0; --i)
        if (ObtemConfirmacao(&c, i) > 0 && c.sequencia == agora &&
            c.CodigoRequisicao == codigoRequisicao) {
            RemoveConfirmacao(i);
            return 1;
        }
    return 0;
}

int32_t ContaTransacoesPendentesCupom(const char* data, const char* cupom) {
    if (!MesmaVenda(TextoExato(data, 8), TextoAte(cupom, 20))) return 0;
    int32_t n = 0;
    for (int32_t i = 0; i < estado.nConfirmacoes; ++i)
        if (estado.registros[i].status == kDecisaoPendente) ++n;
    return n;
}

int32_t ContaConfirmacoesResolvidas() {
    int32_t n = 0;
    for (int32_t i = 0; i < estado.nConfirmacoes; ++i)
        if (estado.registros[i].status != kDecisaoPendente) ++n;
    return n;
}

// ---- Bonus ----

int32_t FinalizaDadosBonus(int32_t decisao, const char* data, const char* hora, const char* cupom,
                           const char* valorTotal, const char* valorBonus) {
    (void)hora;
    const char* d = TextoExato(data, 8);
    const char* c = TextoAte(cupom, 20);
    TraceTexto("FOb", "DadosVenda.DataPdv", estado.venda.DataPdv);
    TraceTexto("FOb", "DadosVenda.NumeroCupon", estado.venda.NumeroCupon);
    if (!MesmaVenda(d, c)) return -1;
    if (estado.bonus.status != kDecisaoPendente) return 0;
    estado.bonus.status = decisao;
    estado.bonus.valorTotalCupon = TextoParaU32(valorTotal);
    estado.bonus.valorBonus = TextoParaU32(valorBonus);
    return GravaDadosBonus() == kTamanhoDadosBonus ? 0 : -1;
}

int32_t ObtemDadosBonus(DadosBonus* bonus) {
    if (bonus) *bonus = estado.bonus;
    return kTamanhoDadosBonus;
}

int32_t DefineDadosBonus(const DadosBonus* bonus) {
    if (bonus) {
        estado.bonus = *bonus;
        estado.bonus.NsuBonus[6] = '\0';
        estado.bonus.confirmacao[512] = '\0';
    }
    // A record the disk refused is only in memory: say so.
    return GravaDadosBonus() == kTamanhoDadosBonus ? kTamanhoDadosBonus : 0;
}

int32_t CarregaDadosBonus() {
    uint8_t bytes[kTamanhoDadosBonus] = {};
    if (LeChave("08", bytes, kTamanhoDadosBonus, kParTerminal) != kTamanhoDadosBonus)
        std::memset(bytes, 0, sizeof bytes);
    CarregaDadosBonusBytes(bytes, estado.bonus);
    return 0;
}

int32_t GravaDadosBonus() {
    uint8_t bytes[kTamanhoDadosBonus];
    SerializaDadosBonus(estado.bonus, bytes);
    return GravaChave("08", bytes, kTamanhoDadosBonus, kParTerminal);
}

int32_t LimpaDadosBonus() {
    estado.bonus = DadosBonus{};
    GravaDadosBonus();
    ApagaChave("08", kParTerminal);
    return 0;
}

void ApagaRegistrosVenda(uint32_t flags) {
    if (flags & 0x10) ApagaChave("04", kParTerminal);
    if (flags & 0x20) ApagaChave("05", kParTerminal);
    if (flags & 0x200) ApagaChave("07", kParTerminal);
    if (flags & 0x400) ApagaChave("08", kParTerminal);
}
