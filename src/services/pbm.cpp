/*
 * Runs the exchange of network 148 and turns each reply into numbered result fields for the host.
 * EnviaRecebePbm sends what an EscritorCampos holds, and LeListas sorts the reply's records into
 * the lists of the shared estado and into a RespostaPbm. The operation and the reply code then
 * decide what is shown, handed over or confirmed. ProcessaFuncaoPBM depends on that shared state:
 * a consultation leaves its products and its key behind, and a later continuation is answered from
 * them without another exchange.
 */
#include "services/pbm.h"

#include "engine/ServicosModulos.h"
#include "foundation/FuncoesMemoria.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/ListaCamposTexto.h"
#include "foundation/TabelaAjustes.h"
#include "services/convenio.h"
#include "services/epharma.h"
#include "services/farmaciapopular.h"
#include "services/fidelize.h"
#include "services/operadoras.h"
#include "services/funcionalcard.h"
#include "services/vidalink.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int32_t kRedePbm = 148;
constexpr int32_t kSemResposta = -5;
constexpr int32_t kSemMemoria = -4;
constexpr int32_t kListaNaoEntregue = -100;
constexpr int32_t kChaveDiferente = -110;
constexpr int32_t kProdutoNaoEncontrado = -111;
constexpr int32_t kNaoOferecido = -20;
constexpr std::size_t kMaximoChave = 256;
constexpr std::size_t kMaximoConfirmacao = 512;
constexpr std::size_t kMaximoQ = 12;
constexpr std::size_t kMaximoM = 256;
constexpr std::size_t kMaximoA = 16;
constexpr std::size_t kMaximoValorPRODX = 128;

// Fixed-width records of the reply lists.
constexpr std::size_t kTamanhoProdutoAutorizado = 59;
constexpr std::size_t kTamanhoResumoProduto = 19;

// The lists belong to this struct and outlive the call that filled them. They are replaced by the
// next reply or freed by the release hook, so a pointer taken from one must not be kept across
// either.
struct EstadoPbm {
    Lista* medicamentos = nullptr;
    Lista* autorizados = nullptr;     // ProdutoAutorizadoPbm, 59 bytes
    Lista* resumo = nullptr;          // ResumoProdutoPbm, 19 bytes
    Lista* situacao = nullptr;        // SituacaoProdutoPbm, NUL-terminated texts
    TextoFixoPbm<kMaximoChave> chave; // the key of the last consultation
    int32_t enviaVRSQTD = 0;
};
EstadoPbm estado;

// Taking the pointer by reference lets it be nulled here, so a second release of the same list
// does nothing.
void Libera(Lista*& lista) {
    if (lista) ListaDestroiLiberandoItens(lista);
    lista = nullptr;
}

// On failure the old list is already gone and lista is nullptr, which the readers below accept as
// an empty list.
bool Recria(Lista*& lista) {
    Libera(lista);
    lista = ListaCriaHandle();
    return lista != nullptr;
}

// Cuts at the first NUL or at n characters. A two-character amount stored in a four-byte slot
// therefore comes back as two characters, without its padding.
std::string TextoFixo(const char* p, std::size_t n) {
    return std::string(p, strnlen(p, n));
}

bool Entrega(int32_t tipo, const std::string& texto) {
    return RecebeResultado(tipo, texto.c_str()) == 0;
}

// Two digits at the start of d; -1 when not there.
int32_t Contagem(std::string_view d) {
    // isdigit is undefined for negative char values, hence the cast to unsigned char.
    if (d.size() < 2 || !std::isdigit(static_cast<unsigned char>(d[0])) ||
        !std::isdigit(static_cast<unsigned char>(d[1])))
        return -1;
    // "07" gives 7, and the largest count possible is 99.
    return (d[0] - '0') * 10 + (d[1] - '0');
}

// Copies at most tamanho bytes into a zeroed block. Asking for more than n leaves the tail as
// NULs, which LeSituacao uses to end its text. Once inserted, the block belongs to the list; when
// the insertion fails it is still ours and is freed here.
int32_t Acrescenta(Lista* lista, const void* dados, std::size_t n, std::size_t tamanho) {
    char* item = static_cast<char*>(NovoItemPbm(tamanho));
    if (!item) return kSemMemoria;
    std::memcpy(item, dados, std::min(n, tamanho));
    if (!ListaInsereFim(lista, item)) {
        MEMORIA_LIBERA(item);
        return kSemMemoria;
    }
    return 0;
}

// Sub-records of fixed width after the two-digit count: only whole ones inside the record
// are read; a count that claims more stops at the last whole one.
template <typename F>
int32_t LeSubRegistrosFixos(const char* tag, std::string_view d, std::size_t largura, F&& f) {
    // With count "03", width 57 and 130 bytes of data, records are read at 2 and 59. The third
    // would end at 173, so the walk stops there and traces 2.
    const int32_t n = Contagem(d);
    // A record without a readable count adds nothing and is not an error.
    if (n < 0) return 0;
    std::size_t p = 2;
    for (int32_t i = 0; i < n; ++i, p += largura) {
        if (p + largura > d.size()) {
            TraceInteiro(tag, "SubRegistrosLidos", i);
            break;
        }
        // Any result other than 0 from f, such as -4 for no memory, ends the walk and goes up to
        // the caller.
        if (const int32_t r = f(d.substr(p, largura)); r != 0) return r;
    }
    return 0;
}

// Both wire forms are stored in one 59-byte layout: 13 characters of code, a four-byte slot and 42
// more characters. The wide form is 13 + 4 + 42 = 59 and the narrow one 13 + 2 + 42 = 57.
// EntregaProdutosAutorizadosPbm can thus read fixed offsets whichever form arrived.
int32_t LeAutorizados(std::string_view d, bool quantidade4) {
    const std::size_t largura = quantidade4 ? 59 : 57;
    return LeSubRegistrosFixos("PbmX25", d, largura, [&](std::string_view s) {
        char r[kTamanhoProdutoAutorizado] = {};
        const std::size_t q = quantidade4 ? 4 : 2;
        std::memcpy(r, s.data(), 13);
        // In the narrow form only two bytes of the slot are filled and the other two stay NUL, so
        // what follows still starts at 17.
        std::memcpy(r + 13, s.data() + 13, q);
        std::memcpy(r + 17, s.data() + 13 + q, 42);
        return Acrescenta(estado.autorizados, r, sizeof r, sizeof r);
    });
}

// Same idea as LeAutorizados with a shorter tail: 13 + 4 + 2 = 19 or 13 + 2 + 2 = 17 on the wire,
// and 19 bytes once stored.
int32_t LeResumo(std::string_view d, bool quantidade4) {
    const std::size_t largura = quantidade4 ? 19 : 17;
    return LeSubRegistrosFixos("PbmX26", d, largura, [&](std::string_view s) {
        char r[kTamanhoResumoProduto] = {};
        const std::size_t q = quantidade4 ? 4 : 2;
        std::memcpy(r, s.data(), 13);
        std::memcpy(r + 13, s.data() + 13, q);
        std::memcpy(r + 17, s.data() + 13 + q, 2);
        return Acrescenta(estado.resumo, r, sizeof r, sizeof r);
    });
}

// Variable sub-records: 20 characters and the description whose length is at 17-19.
int32_t LeSituacao(std::string_view d) {
    const int32_t n = Contagem(d);
    if (n < 0) return 0;
    std::size_t p = 2;
    for (int32_t i = 0; i < n; ++i) {
        std::size_t descricao = 0;
        // The 20 fixed characters must be present before the three length digits among them are
        // read.
        bool valido = p + 20 <= d.size();
        for (std::size_t k = 17; valido && k < 20; ++k) {
            const char c = d[p + k];
            valido = std::isdigit(static_cast<unsigned char>(c)) != 0;
            descricao = descricao * 10 + static_cast<std::size_t>(c - '0');
        }
        if (!valido || p + 20 + descricao > d.size()) {
            TraceInteiro("PbmX90", "SubRegistrosLidos", i);
            break;
        }
        const std::size_t largura = 20 + descricao;
        // One byte more than the data is asked for, so the description ends in a NUL. A length of
        // "025" makes 45 characters in a block of 46.
        if (const int32_t r = Acrescenta(estado.situacao, d.data() + p, largura, largura + 1);
            r != 0)
            return r;
        p += largura;
    }
    return 0;
}

// What a reply carried besides the lists. The flags tell that a record arrived even when its text
// or list came out empty, and EnviaRecebePbm and Aprovacao decide by them.
struct RespostaPbm {
    std::string z, q, m, a;
    bool temZ = false, temQ = false, temA = false;
    bool x25 = false, x26 = false, x27 = false, x28 = false, x90 = false, x91 = false;
};

// The records of a reply's tamanho bytes at p, the walk bounded by them.
template <typename F> void PercorreRegistros(const uint8_t* p, int32_t tamanho, F&& f) {
    RegistroServicoBruto s{};
    // Both the pointer and the remaining size move by what was consumed, so they must be changed
    // together. Any result other than 1 ends the walk.
    while (p && LeRegistroServico(p, tamanho, &s) == 1) {
        f(s);
        p += s.consumidos;
        tamanho -= s.consumidos;
    }
}

int32_t LeResposta(const uint8_t* dados, int32_t tamanho, RespostaPbm& r) {
    int32_t erro = 0;
    PercorreRegistros(dados, tamanho, [&](const RegistroServicoBruto& s) {
        // The walk cannot be stopped from inside the callback, so after the first error the
        // remaining records are passed over and that error is the one returned.
        if (erro) return;
        const std::string_view d(reinterpret_cast<const char*>(s.dados),
                                 static_cast<std::size_t>(s.tamanho));
        // Extended records are told apart by codigoReal and the others by their letter.
        if (s.estendido) {
            switch (s.codigoReal) {
            // 25 and 27 differ only in the width of the field after the code, two characters or
            // four, and fill the same list.
            case 25:
            case 27:
                (s.codigoReal == 25 ? r.x25 : r.x27) = true;
                erro = LeAutorizados(d, s.codigoReal == 27);
                break;
            case 26:
            case 28:
                (s.codigoReal == 26 ? r.x26 : r.x28) = true;
                erro = LeResumo(d, s.codigoReal == 28);
                break;
            // 90 and 91 share one format and one list. The flags are what later tells them apart.
            case 90:
            case 91:
                (s.codigoReal == 90 ? r.x90 : r.x91) = true;
                erro = LeSituacao(d);
                break;
            default:
                break;
            }
            return;
        }
        switch (std::toupper(s.codigo)) {
        // A later 'Z' replaces an earlier one. This text becomes the pending record and the
        // confirmation in Aprovacao.
        case 'Z':
            r.z.assign(d.substr(0, kMaximoConfirmacao));
            r.temZ = true;
            break;
        case 'Q':
            r.q.assign(d.substr(0, kMaximoQ));
            r.temQ = true;
            break;
        case 'D':
            DefineTextoDisplay(d.data(), static_cast<int32_t>(d.size()));
            break;
        // Several 'M' records are joined into one message with a line break between them, and '@'
        // inside the text also becomes a line break.
        case 'M': {
            if (!r.m.empty() && r.m.size() < kMaximoM) r.m += '\n';
            std::string t(d);
            std::replace(t.begin(), t.end(), '@', '\n');
            // The whole message is held to 256 characters. With 200 already there the separator
            // makes 201, so 55 more are taken.
            r.m += t.substr(0, kMaximoM - std::min(kMaximoM, r.m.size()));
            break;
        }
        case 'A':
            r.a.assign(d.substr(0, kMaximoA));
            r.temA = true;
            break;
        case '5': {
            // The copy supplies the NUL that the view into the reply does not have.
            const std::string diretivas(d);
            int32_t dataEmissao = 0;
            TrataDiretivasColeta(ObtemCodigoFuncaoAtual(), diretivas.c_str(),
                                 static_cast<int32_t>(diretivas.size()), &dataEmissao);
            break;
        }
        default:
            break;
        }
    });
    return erro;
}

// The three lists are emptied before the first record is read, so products of an earlier reply
// cannot mix with those of this one.
int32_t LeListas(const uint8_t* dados, int32_t tamanho, RespostaPbm& r) {
    if (!Recria(estado.autorizados) || !Recria(estado.resumo) || !Recria(estado.situacao))
        return kSemMemoria;
    return LeResposta(dados, tamanho, r);
}

void ExibeTextoM(const std::string& m) {
    if (m.empty()) return;
    // The setting chooses between a message that waits and one that is shown while the flow goes
    // on.
    if (Ajustes().obtemQualquerTeclaServicoM == 1)
        ColetaCampo(CMD_MENSAGEM_ESPERA, MSG_ID_SERVIDOR, 1, 1, m.c_str(), nullptr);
    else
        ColetaCampo(CMD_MENSAGEM, MSG_ID_SERVIDOR, 0, 0, m.c_str(), nullptr);
}

void ExibeDisplay() {
    // The text comes from a 'D' record of the current reply, because EnviaRecebePbm clears it
    // before reading.
    if (TextoDisplayRecebido()) ColetaCampo(CMD_MENSAGEM, -1, 0, 0, TextoDisplay(), nullptr);
}

// "vl" must stay first: EntregaDadosPRODX uses the first tag to find out whether a record exists.
// Aprovacao passes the number of rows as a literal, so a new row needs that changed too.
constexpr TagPRODX kTabelaPRODXPbm[] = {{"vl", 4030}, {"vt", 4004}, {"vr", 4028}, {"vd", 4029}};

// Operations 2 and 3 approved: the pending record, then everything of the approval.
int32_t Aprovacao(const RespostaPbm& r, bool comprovanteCarregado) {
    Comprovante* comprovante = ComprovanteNavro();
    // An approval cannot be completed without the confirmation text and a loaded receipt, so it
    // ends here as if no answer had come.
    if (!r.temZ || !comprovanteCarregado || !comprovante) {
        ExibeMensagemResposta(0, RespostaNavro(), 0);
        return kSemResposta;
    }
    // The pending record is written before anything reaches the host and concluded only after
    // everything was accepted. Each return in between leaves without Conclui, so new steps belong
    // between Grava and Conclui.
    GuardaPendenteTerminal pendente(kRequisicaoPbm);
    if (pendente.Grava(kRedePbm, r.z.data(), static_cast<int32_t>(r.z.size()), 0) != 0) {
        TraceTexto("Pbm", "Pendente", "nao gravado");
        return -30;
    }
    if (r.x26 || r.x28) {
        if (EntregaResumoProdutosPbm() != 0) return kListaNaoEntregue;
    }
    if (r.x91 && ExibeSituacaoProdutosPbm(r.x90, r.x91) != 0) return kListaNaoEntregue;
    ExibeTextoM(r.m);
    if (EntregaDadosPRODX(kTabelaPRODXPbm, 4) != 0) return -2;
    // The order matters: customer copy, establishment copy, then the confirmation text. The first
    // refusal stops the rest, so the confirmation is not handed over without both copies.
    if (ComprovanteEntregaVias(comprovante, kViaCliente, 0) != 0 ||
        ComprovanteEntregaVias(comprovante, kViaEstabelecimento, 0) != 0 ||
        RecebeResultadoComServidor(r.z.c_str()) != 0)
        return -2;
    ComprovanteGuardaReimpressao(comprovante, kViaEstabelecimento);
    pendente.Conclui();
    return 0;
}

int32_t EnviaConsultaPbm(const char* dados) {
    // Lives until the return, so the cleanup comes after the reply has been read.
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    CabecalhoPbm(e, "1").Texto(dados);
    CampoVRSQTDPbm(e);
    // A request that did not fit is given up before sending, with the same -100 that
    // EnviaRecebePbm gives for a refused one.
    if (e.Excedida()) return kListaNaoEntregue;
    return EnviaRecebePbm(e.Tamanho(), kOperacaoConsultaPbm);
}

// The length of continuacao selects the mode. One character starts a new consultation: "1" hands
// over the whole list and any other only reports the result. Any other length is answered from the
// stored list: an empty text gives all of it and a longer one the first product whose code begins
// with it.
int32_t ProcessaFuncaoPBM(const char* dados, const char* continuacao, const char*, const char*,
                          const char*, const char*) {
    // The key is kept whole: a cut key could answer another consultation's continuation.
    if (std::strlen(dados) > kMaximoChave) return kNaoOferecido;
    if (std::strlen(continuacao) != 1) {
        // The stored list belongs to the consultation whose key was kept, so a different key gets
        // -110 instead of another consultation's products.
        if (estado.chave.Vista() != dados) return kChaveDiferente;
        return EntregaProdutosAutorizadosPbm(continuacao);
    }
    if (const int32_t r = EnviaConsultaPbm(dados); r != 0) return r;
    // Recorded only after the consultation returned 0. Define would cut a longer text, and the
    // length test at the top keeps that from happening.
    estado.chave.Define(dados);
    if (std::strcmp(continuacao, "1") == 0) return EntregaProdutosAutorizadosPbm(nullptr);
    EsvaziaProdutosVidalink();
    return 0;
}

// Registered as the module's release hook. The consultation key is not touched here; FinalizaPbm
// clears it.
void LiberaDadosTransacaoPbm() {
    Libera(estado.resumo);
    Libera(estado.autorizados);
    Libera(estado.medicamentos);
    Libera(estado.situacao);
    LiberaDependentesConvenio();
}

void FinalizaPbm() {
    LiberaDadosTransacaoPbm();
    FinalizaFuncionalCard();
    FinalizaOperadoras();
    FinalizaConvenios();
    FinalizaVidalink();
    estado.chave.Limpa();
}

void CarregaConfiguracaoFarmaciaPopular() {
    LimpaFuncionalCard();
    // Read when the configuration hook runs and kept, so requests use this copy and not the file.
    estado.enviaVRSQTD = LeAjusteInteiro(ArquivoConfiguracao(), "FarmaciaPopular", "VRSQTD");
}

} // namespace

// Returned by reference so that a caller can replace the pointer itself. Whatever is stored in it
// is freed by LiberaDadosTransacaoPbm, items included.
Lista*& ListaMedicamentosPbm() {
    return estado.medicamentos;
}

Lista* RecriaListaMedicamentosPbm() {
    Recria(estado.medicamentos);
    return estado.medicamentos;
}

// The zero fill is part of the contract: Acrescenta relies on it for the padding and the final NUL
// of its records.
void* NovoItemPbm(std::size_t n) {
    void* p = MEMORIA_ALOCA(n);
    if (p) std::memset(p, 0, n);
    return p;
}

void ExibeTamanhoInvalidoPbm() {
    ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(305), nullptr);
}

// A text such as "0.012-3" is first reduced to "00123" and then to "123". The order matters, since
// a separator could otherwise hide zeros behind it.
void SoDigitosSemZerosPbm(const char* texto, char* destino, std::size_t tamanho) {
    ExtraiSoDigitos(CampoOuVazio(texto), destino, tamanho);
    RemoveZerosEsquerda(destino);
}

int32_t EnviaVRSQTDPbm() {
    return estado.enviaVRSQTD;
}

// Returns the same writer, so the caller can chain the fields of its operation right after the
// header.
EscritorCampos& CabecalhoPbm(EscritorCampos& e, const char* operacao) {
    return e.Texto("148").Adm().Texto("").Texto(operacao);
}

EscritorCampos& CampoVRSQTDPbm(EscritorCampos& e) {
    return e.Se(estado.enviaVRSQTD != 0, "VRSQTD:1");
}

// One exchange from sending to handing over the results. Consultations and refused replies end in
// the first branch, authorizations in the second, and only approved sales and cancellations go on
// to Aprovacao with its receipt and confirmation.
int32_t EnviaRecebePbm(int32_t tamanho, int32_t operacao, uint16_t palavra) {
    uint16_t codigo = 0;
    const int32_t n = EnviaRecebeNavro(1, kRequisicaoPbm, palavra, tamanho, &codigo, 1);
    // Tested before the length, so that a refused request is reported as -100 and not as a missing
    // answer.
    if (RequisicaoRecusada()) return kListaNaoEntregue;
    if (n < 1) return kSemResposta;
    // Must come before LeListas, which sets the display text again from the 'D' records.
    LimpaTextoDisplay();
    bool comprovanteCarregado = false;
    if (Comprovante* c = ComprovanteNavro()) {
        ComprovanteLimpa(c);
        comprovanteCarregado = ComprovanteCarregaResposta(c, "10", 1, 2, RespostaNavro(), n, 0) > 0;
    }
    RespostaPbm r;
    // The length is held to the size of the reply buffer, so the walk over the records cannot pass
    // its end.
    if (const int32_t erro = LeListas(RespostaNavro(), std::min(n, kTamanhoRespostaNavro), r);
        erro != 0)
        return erro;
    // The first three characters must read as 4; then one character goes as 1209 and up to eight
    // as 1208. "004212345678" gives "2" and "12345678". With just four characters 1208 is an empty
    // text. This happens before the reply code is looked at, so a refusal hands them over too.
    if (r.temQ && r.q.size() >= 4 && ConverteTextoParaInt(r.q.substr(0, 3).c_str()) == 4) {
        if (!Entrega(1209, r.q.substr(3, 1)) || !Entrega(1208, r.q.substr(4, 8))) return -2;
    }
    // Reply codes 0 and 1 both count as approved. A consultation ends here even when approved, as
    // it has nothing to confirm.
    if (operacao == kOperacaoConsultaPbm || (codigo != 0 && codigo != 1)) {
        ApagaRequisicaoPendente();
        // An approved consultation without any product is presented like a refusal, through the
        // reply's message.
        if ((codigo == 0 || codigo == 1) && ListaObtemQuantidade(estado.autorizados) > 0) {
            ExibeDisplay();
            ExibeTextoM(r.m);
        } else {
            ExibeMensagemResposta(codigo, RespostaNavro(), n);
            TraceInteiro("Pbm", "Erro - CodigoResposta", codigo);
        }
        // The host's answer is left out of the result here: the caller gets the reply code.
        if (r.x90 || r.x91) ExibeSituacaoProdutosPbm(r.x90, r.x91);
        return codigo;
    }
    ExibeDisplay();
    // An authorization hands over its products but has no receipt or confirmation step, so its
    // request is erased at once.
    if (operacao == kOperacaoAutorizacaoPbm) {
        ApagaRequisicaoPendente();
        if (r.temA && !Entrega(1030, r.a)) return -2;
        if ((r.x25 || r.x27) && EntregaProdutosAutorizadosPbm(nullptr) != 0)
            return kListaNaoEntregue;
        if (r.x90 && ExibeSituacaoProdutosPbm(r.x90, r.x91) != 0) return -2;
        return 0;
    }
    return Aprovacao(r, comprovanteCarregado);
}

// Without a prefix the count goes first and each product carries its position. With one, only the
// first match is handed over, with neither of them. Results are joined with |=, so a refusal does
// not stop the list and the return only tells 0 from not 0.
int32_t EntregaProdutosAutorizadosPbm(const char* prefixo) {
    Lista* l = estado.autorizados;
    const bool comPrefixo = prefixo && *prefixo;
    int32_t r = 0;
    if (!comPrefixo) r |= RecebeResultadoInteiro(1010, std::max(0, ListaObtemQuantidade(l)));
    int32_t posicao = 0;
    for (void* item = l ? ListaObtemPrimeiro(l) : nullptr; item; item = ListaObtemProximo(l)) {
        const char* p = static_cast<const char*>(item);
        ++posicao;
        const std::string codigo = TextoFixo(p, 13);
        // A prefix longer than the stored code cannot match, because the comparison includes the
        // length.
        if (comPrefixo && codigo.compare(0, std::strlen(prefixo), prefixo) != 0) continue;
        if (!comPrefixo) r |= RecebeResultadoInteiro(1011, posicao);
        r |= RecebeResultado(1012, codigo.c_str());
        r |= RecebeResultado(1013, TextoFixo(p + 13, 4).c_str());
        // Three fields of seven characters at 24, 31 and 38 of the 59-byte record. Bytes 17 to 23
        // and 45 to 58 are not handed over.
        r |= RecebeResultado(1015, TextoFixo(p + 24, 7).c_str());
        r |= RecebeResultado(1016, TextoFixo(p + 31, 7).c_str());
        r |= RecebeResultado(1017, TextoFixo(p + 38, 7).c_str());
        if (comPrefixo) return r;
    }
    return comPrefixo ? kProdutoNaoEncontrado : r;
}

// Reads the 19-byte layout built by LeResumo: code at 0, four-byte slot at 13, two characters at
// 17. The count goes first, and a missing list gives 0.
int32_t EntregaResumoProdutosPbm() {
    Lista* l = estado.resumo;
    int32_t r = RecebeResultadoInteiro(1010, std::max(0, ListaObtemQuantidade(l)));
    for (void* item = l ? ListaObtemPrimeiro(l) : nullptr; item; item = ListaObtemProximo(l)) {
        const char* p = static_cast<const char*>(item);
        r |= RecebeResultado(1012, TextoFixo(p, 13).c_str());
        r |= RecebeResultado(1031, TextoFixo(p + 13, 4).c_str());
        r |= RecebeResultado(1032, TextoFixo(p + 17, 2).c_str());
    }
    return r;
}

int32_t ExibeSituacaoProdutosPbm(bool veioX90, bool) {
    Lista* l = estado.situacao;
    int32_t r = 0;
    for (void* item = l ? ListaObtemPrimeiro(l) : nullptr; item; item = ListaObtemProximo(l)) {
        // Each field read at its place (the block holds 20 characters, the description and
        // a NUL): a NUL in the data ends only its own field.
        const char* p = static_cast<const char*>(item);
        const std::string codigo = TextoFixo(p, 13), resultado = TextoFixo(p + 13, 4);
        const std::string descricao(p + 20);
        // "00" with EM or SM selects message 4115 and "01" with either 4117. Everything else, an
        // empty result included, falls to 4116.
        const int32_t mensagem = resultado == "00EM" || resultado == "00SM"   ? 4115
                                 : resultado == "01EM" || resultado == "01SM" ? 4117
                                                                              : 4116;
        std::string texto = std::string(TextoMensagem(mensagem)) + " " + codigo + " \n" +
                            TextoMensagem(194) + ": " + resultado + " \n" + TextoMensagem(4122) +
                            ": " + descricao;
        r |= RecebeResultado(1012, codigo.c_str());
        // Records 90 and 91 share the list, so when both came in one reply every result goes as
        // 1030.
        r |= RecebeResultado(veioX90 ? 1030 : 1032, resultado.c_str());
        ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, texto.c_str(), nullptr);
    }
    return r;
}

int32_t EntregaDadosPRODX(const TagPRODX* tabela, int32_t quantidade) {
    const char* texto = ObtemCampo(263);
    if (!texto || quantidade < 1) return 0;
    int32_t r = 0;
    // The loop has no fixed limit and ends at the first record number whose first tag is missing.
    // If records 0 and 1 have it and 2 does not, two are handed over, whatever follows.
    for (int32_t n = 0;; ++n) {
        if (ObtemValorCampoLista(texto, "PRODX:", n, tabela[0].tag, nullptr, 1) !=
            kCampoTextoEncontrado)
            break;
        // Only the first tag is required. Another one missing from a record is skipped without
        // ending the delivery.
        for (int32_t i = 0; i < quantidade; ++i) {
            char valor[kMaximoValorPRODX + 1] = {};
            char* saida = valor;
            if (ObtemValorCampoLista(texto, "PRODX:", n, tabela[i].tag, &saida,
                                     static_cast<int32_t>(sizeof valor)) == kCampoTextoEncontrado)
                r |= RecebeResultado(tabela[i].tipoCampo, valor);
        }
    }
    return r;
}

// Reads a reply without an exchange, but with the same effects: the lists are replaced, and 'D'
// and '5' records still act on the display text and the collection directives.
int32_t LeRespostaPbm(const uint8_t* dados, int32_t tamanho) {
    RespostaPbm r;
    return LeListas(dados, tamanho, r);
}

// The list stays with the module, so the caller must not free it. Any value other than 0 and 1
// gives the situacao list.
Lista* ListaRespostaPbm(int32_t qual) {
    return qual == 0 ? estado.autorizados : qual == 1 ? estado.resumo : estado.situacao;
}

// Does what the release hook does, so the medicines and the dependents of the agreements go as
// well as the reply lists.
void LiberaListasPbm() {
    LiberaDadosTransacaoPbm();
}

// The families are registered from here too, so one call brings in the whole module.
void RegistraModuloPbm() {
    RegistraModulo(ModuloNavro::BeneficiosFarmacia,
                   {.libera = LiberaDadosTransacaoPbm,
                    .finaliza = FinalizaPbm,
                    .carregaConfiguracao = CarregaConfiguracaoFarmaciaPopular});
    OperacoesModulos op;
    op.pbm = ProcessaFuncaoPBM;
    RegistraOperacoesModulo(op);
    RegistraFarmaciaPopular();
    RegistraVidalink();
    RegistraFuncionalCard();
    RegistraEPharma();
    RegistraFidelize();
    RegistraOperadoras();
    RegistraConvenio();
}

// Empty parts are kept so that positions hold: "a;;b" gives "a", "" and "b", and an empty line
// gives one empty part. linha must not be null.
std::vector<std::string> PartesPbm(const char* linha) {
    std::vector<std::string> v(1);
    for (const char* p = linha; *p; ++p) {
        if (*p == ';')
            v.emplace_back();
        else
            v.back() += *p;
    }
    return v;
}
