/*
 * Consults products on network 25 and authorises or cancels with them, keeping the last
 * consultation's product records in memory so that follow-up calls can be answered without the
 * server. Requests of the three kinds share one sending path; a consultation ends in the saved
 * list, while the others end in an approval stored as pending before the host gets results. The
 * configured version sets the record width, the result types and part of the request, so it must
 * be in place before a reply is read.
 */
#include "services/vidalink.h"

#include "engine/ServicosModulos.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "messages/EscritorCampos.h"
#include "services/CamposHAprovacao.h"
#include "services/pbm.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr int32_t kRedeVidalink = 25;
constexpr int32_t kSemResposta = -5;
constexpr int32_t kListaNaoEntregue = -100;
constexpr int32_t kChaveDiferente = -110;
constexpr int32_t kProdutoNaoEncontrado = -111;
constexpr int32_t kNaoOferecido = -20;
constexpr std::size_t kMaximoChave = 256;
// Room for 23 whole records of 57 characters (1311) or 19 of 67 (1273).
constexpr std::size_t kAreaProdutos = 1337;
constexpr std::size_t kMaximoConfirmacao = 512;
constexpr std::size_t kMaximoA = 22;
constexpr std::size_t kMaximoH = 85;
constexpr std::size_t kMaximoQ001 = 96;
constexpr std::size_t kMaximoQ011 = 12;

struct EstadoVidalink {
    int32_t versao = -1;
    TextoFixoPbm<kMaximoChave> chave; // the data text of the last consultation
    int32_t quantidade = 0;
    TextoFixoPbm<kAreaProdutos> area; // the product records of the last reply, whole ones
};
EstadoVidalink estado;

std::size_t TamanhoRegistro() {
    // A record is a 13-character code, 2 more characters and six fields of 7, which makes 57;
    // version 3 appends two fields of 5.
    return estado.versao == 3 ? 67 : 57;
}

std::string Cupom(const char* cupom) {
    const std::string c = CampoOuVazio(cupom);
    // Keeps the last six characters: "12345678" gives "345678", and a shorter coupon goes whole.
    return c.size() > 6 ? c.substr(c.size() - 6) : c;
}

EscritorCampos& Cabecalho(EscritorCampos& e, const char* operacao) {
    return e.Texto("25").Adm().Texto("35").Texto(operacao);
}

EscritorCampos& Versao(EscritorCampos& e) {
    // Versions below 1, including the initial -1, send no tag. The remainder keeps the number
    // within three digits: 3 gives "VRS:003".
    if (estado.versao >= 1) {
        char t[16];
        std::snprintf(t, sizeof t, "VRS:%03d", static_cast<int>(estado.versao % 1000));
        e.Texto(t);
    }
    return e;
}

struct RespostaVidalink {
    std::string z, a, h, q001, q011;
    bool temZ = false, temA = false, temH = false, temQ001 = false, temQ011 = false;
    bool temProdutos = false;
};

// The product data: count and records, kept only as far as whole records came.
void GuardaProdutos(std::string_view d) {
    // The casts are needed because isdigit is undefined for negative char values. Data without a
    // two-digit count is ignored and leaves the stored list as it was.
    if (d.size() < 2 || !std::isdigit(static_cast<unsigned char>(d[0])) ||
        !std::isdigit(static_cast<unsigned char>(d[1])))
        return;
    const int32_t contagem = (d[0] - '0') * 10 + (d[1] - '0');
    const std::string_view dados = d.substr(2, kAreaProdutos);
    const std::size_t inteiros = dados.size() / TamanhoRegistro();
    // Takes the smaller of the announced and the received count. With width 57, a count of 5 and
    // 200 characters of data, three records are kept and 171 characters stored, so every index
    // below quantidade has a full record.
    estado.quantidade = std::min<int32_t>(contagem, static_cast<int32_t>(inteiros));
    if (estado.quantidade != contagem) TraceInteiro("Vidalink", "ProdutosLidos", estado.quantidade);
    estado.area.Define(
        dados.substr(0, static_cast<std::size_t>(estado.quantidade) * TamanhoRegistro()));
}

RespostaVidalink LeResposta(const uint8_t* p, int32_t tamanho) {
    RespostaVidalink r;
    RegistroServicoBruto s{};
    auto registro = [&](const RegistroServicoBruto& s) {
        const std::string_view d(reinterpret_cast<const char*>(s.dados),
                                 static_cast<std::size_t>(s.tamanho));
        if (s.estendido) {
            // Either code carries the list, and a second such record replaces the first. The
            // products go into the shared state, not into the returned struct.
            if (s.codigoReal == 25 || s.codigoReal == 26) {
                r.temProdutos = true;
                GuardaProdutos(d);
            }
            return;
        }
        // Lower-case record codes are accepted as well.
        switch (std::toupper(s.codigo)) {
        case 'Z':
            r.z.assign(d.substr(0, kMaximoConfirmacao));
            r.temZ = true;
            break;
        case 'D':
            DefineTextoDisplay(d.data(), static_cast<int32_t>(d.size()));
            break;
        case 'A':
            r.a.assign(d.substr(0, kMaximoA));
            r.temA = true;
            break;
        case 'Q':
            if (d.size() <= 3) break;
            if (d.substr(0, 3) == "001") {
                r.q001.assign(d.substr(3, kMaximoQ001));
                r.temQ001 = true;
            } else if (d.substr(0, 3) == "011") {
                r.q011.assign(d.substr(3, kMaximoQ011));
                r.temQ011 = true;
            }
            break;
        case 'H':
            r.h.assign(d.substr(0, kMaximoH));
            r.temH = true;
            break;
        default:
            break;
        }
    };
    while (p && LeRegistroServico(p, tamanho, &s) == 1) {
        registro(s);
        p += s.consumidos;
        tamanho -= s.consumidos;
    }
    return r;
}

bool Entrega(int32_t tipo, std::string_view texto) {
    const std::string t(texto);
    return RecebeResultado(tipo, t.c_str()) == 0;
}

std::string_view Trecho(std::string_view d, std::size_t p, std::size_t n) {
    return p < d.size() ? d.substr(p, n) : std::string_view();
}

// Without a prefix it delivers the count and then every product with its 1-based number. With one
// it delivers only the first product whose code begins with it, without count or number, and
// returns -111 if none does.
int32_t EntregaProdutosVidalink(const char* prefixo) {
    const bool comPrefixo = prefixo && *prefixo;
    const std::size_t largura = TamanhoRegistro();
    if (!comPrefixo) {
        if (const int32_t r = RecebeResultadoInteiro(1010, estado.quantidade); r != 0) return r;
    }
    static constexpr int32_t kCampos[] = {1014, 1015, 1016, 1017, 1018, 1019};
    // The six fields sit at the same positions in both layouts; only the result type each one is
    // handed over as changes with the version.
    static constexpr int32_t kCamposVersao3[] = {1014, 1016, 1033, 1034, 1019, 1017};
    for (int32_t i = 0; i < estado.quantidade; ++i) {
        const std::string_view p =
            estado.area.Vista().substr(static_cast<std::size_t>(i) * largura, largura);
        const std::string_view codigo = p.substr(0, 13);
        // A prefix longer than 13 characters can never match, as it is compared with at most the
        // whole code.
        if (comPrefixo && codigo.substr(0, std::strlen(prefixo)) != prefixo) continue;
        int32_t r = comPrefixo ? 0 : RecebeResultadoInteiro(1011, i + 1);
        if (r == 0) r = RecebeResultado(1012, std::string(codigo).c_str());
        if (r == 0) r = RecebeResultado(1013, std::string(p.substr(13, 2)).c_str());
        // Field k starts at 15 + 7k, so the last one covers 50 to 56. The loop stops at the first
        // refusal, and r carries that answer out.
        for (int32_t k = 0; k < 6 && r == 0; ++k)
            r = RecebeResultado(
                estado.versao == 3 ? kCamposVersao3[k] : kCampos[k],
                std::string(p.substr(15 + 7 * static_cast<std::size_t>(k), 7)).c_str());
        if (estado.versao == 3) {
            if (r == 0) r = RecebeResultado(1035, std::string(p.substr(57, 5)).c_str());
            if (r == 0) r = RecebeResultado(1036, std::string(p.substr(62, 5)).c_str());
        }
        if (r != 0 || comPrefixo) return r;
    }
    return comPrefixo ? kProdutoNaoEncontrado : 0;
}

// An approved authorisation or cancellation: the pending record first, then its results.
int32_t Aprovacao(const RespostaVidalink& r, bool comprovanteCarregado) {
    Comprovante* comprovante = ComprovanteNavro();
    // Confirmation data and a loaded receipt are both required before anything is stored or
    // delivered.
    if (!r.temZ || !comprovanteCarregado || !comprovante) {
        ExibeMensagemResposta(0, RespostaNavro(), 0);
        return kSemResposta;
    }
    GuardaPendenteTerminal pendente(kRequisicaoPbm);
    // Written ahead of the first delivery, so an approval the host has seen in part is already on
    // record; Conclui is reached only when nothing was refused.
    if (pendente.Grava(kRedeVidalink, r.z.data(), static_cast<int32_t>(r.z.size()), 0) != 0) {
        TraceTexto("Vidalink", "Pendente", "nao gravado");
        return -30;
    }
    if (r.temQ011 && !Entrega(134, r.q011)) return -2;
    if (r.temH && !EntregaCamposHAprovacao(r.h, r.temQ011)) return -2;
    if (TextoDisplayRecebido()) ColetaCampo(CMD_MENSAGEM, -1, 0, 0, TextoDisplay(), nullptr);
    if (r.temProdutos && EntregaProdutosVidalink(nullptr) != 0) return kListaNaoEntregue;
    if (ComprovanteEntregaVias(comprovante, kViaCliente, 0) != 0 ||
        ComprovanteEntregaVias(comprovante, kViaEstabelecimento, 0) != 0)
        return -2;
    // The 22 characters kept of this record split into 14 and 8; a short record gives shorter or
    // empty texts.
    if (r.temA && (!Entrega(1020, Trecho(r.a, 0, 14)) || !Entrega(1021, Trecho(r.a, 14, 8))))
        return kListaNaoEntregue;
    if (RecebeResultadoComServidor(r.z.c_str()) != 0) return -2;
    ComprovanteGuardaReimpressao(comprovante, kViaEstabelecimento);
    pendente.Conclui();
    return 0;
}

int32_t EnviaRecebeVidalink(int32_t tamanho, bool consulta) {
    uint16_t codigo = 0;
    const int32_t n = EnviaRecebeNavro(1, kRequisicaoPbm, 0, tamanho, &codigo, 1);
    if (RequisicaoRecusada()) return kListaNaoEntregue;
    if (n < 1) return kSemResposta;
    // The old list goes only once a reply has arrived. The key goes with it, so a consultation
    // that then fails cannot leave its products under the earlier key.
    estado.chave.Limpa();
    estado.quantidade = 0;
    estado.area.Limpa();
    LimpaTextoDisplay();
    bool comprovanteCarregado = false;
    if (Comprovante* c = ComprovanteNavro()) {
        ComprovanteLimpa(c);
        comprovanteCarregado = ComprovanteCarregaResposta(c, "10", 1, 2, RespostaNavro(), n, 0) > 0;
    }
    const RespostaVidalink r = LeResposta(RespostaNavro(), std::min(n, kTamanhoRespostaNavro));
    // Only an accepted authorisation or cancellation goes on as pending. Consultations and
    // refusals drop the unanswered-request record just below.
    if (!consulta && codigo == 0) return Aprovacao(r, comprovanteCarregado);
    ApagaRequisicaoPendente();
    if (codigo == 0 && estado.quantidade != 0) {
        if (!r.temQ001) return 0;
        const std::string_view q = r.q001;
        // The pieces of 4, 30, 40, 14 and 8 add up to the 96 characters kept. The | makes all five
        // calls even if one is refused, and any refusal makes the result nonzero.
        return RecebeResultado(1037, std::string(Trecho(q, 0, 4)).c_str()) |
               RecebeResultado(1038, std::string(Trecho(q, 4, 30)).c_str()) |
               RecebeResultado(1039, std::string(Trecho(q, 34, 40)).c_str()) |
               RecebeResultado(1020, std::string(Trecho(q, 74, 14)).c_str()) |
               RecebeResultado(1021, std::string(Trecho(q, 88, 8)).c_str());
    }
    // An accepted consultation without products also gets here: the message is shown and the code
    // returned is still 0.
    ExibeMensagemResposta(codigo, RespostaNavro(), n);
    return codigo;
}

int32_t Envia(EscritorCampos& e, bool consulta) {
    // Added before the size test, so the test covers the version tag too.
    Versao(e);
    if (e.Excedida()) return kListaNaoEntregue;
    return EnviaRecebeVidalink(e.Tamanho(), consulta);
}

int32_t ProcessaOperacao1Vidalink(const char* dados, const char* continuacao, const char*,
                                  const char*, const char*, const char*) {
    // The key is kept whole: a cut key could answer another consultation's continuation.
    if (std::strlen(dados) > kMaximoChave) return kNaoOferecido;
    // A continuation of one character asks the server; any other length reads the saved list,
    // provided the key matches. Thus "1" consults and delivers everything, "789" delivers the
    // first saved product starting with 789, and an empty text delivers the whole saved list.
    if (std::strlen(continuacao) != 1) {
        if (estado.chave.Vista() != dados) return kChaveDiferente;
        return EntregaProdutosVidalink(continuacao);
    }
    {
        const LimpezaRequisicaoNavro limpeza;
        EscritorCampos e;
        Cabecalho(e, "1").Texto(dados);
        // The inner block ends the life of limpeza and of the writer before any product is handed
        // to the host.
        if (const int32_t r = Envia(e, true); r != 0) return r;
    }
    // Set only after success: the reply cleared the old key, and setting it earlier would let a
    // refused consultation be continued.
    estado.chave.Define(dados);
    if (std::strcmp(continuacao, "1") == 0) return EntregaProdutosVidalink(nullptr);
    EsvaziaProdutosVidalink();
    return 0;
}

int32_t ProcessaOperacao2Vidalink(const char* dados, const char* cupom, const char*, const char*,
                                  const char*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    const int32_t n = QuantidadeProdutosVidalink();
    // The count precedes the products and must equal the number of items the loop writes, so both
    // use the same n.
    Cabecalho(e, "2").Texto(dados).Texto(Cupom(cupom).c_str()).Numero(n);
    const ProdutoVidalink* p = ProdutosVidalink();
    for (int32_t i = 0; i < n; ++i) {
        e.Texto(p[i].codigo).Numero(p[i].quantidade);
        // Version 3 requests leave the price out; the others send it as digits only.
        if (estado.versao != 3) {
            char preco[16];
            SoDigitosSemZerosPbm(p[i].valor, preco, sizeof preco);
            e.Texto(preco);
        }
    }
    return Envia(e, false);
}

// argumentos: texts 5, 6, date 7 (AAAAMMDD), text 8, coupon, fiscal date, time, operator.
int32_t ProcessaOperacao34Vidalink(int32_t operacao, const char* const argumentos[8]) {
    const LimpezaRequisicaoNavro limpeza;
    const std::string data = CampoOuVazio(argumentos[2]);
    // Reorders the date to day, month, year: "20240315" becomes "15032024". Fewer than eight
    // characters go unchanged.
    std::string ddmmaaaa =
        data.size() >= 8 ? data.substr(6, 2) + data.substr(4, 2) + data.substr(0, 4) : data;
    const std::string texto8 = CampoOuVazio(argumentos[3]);
    EscritorCampos e;
    // The c_str() pointers of the temporaries last until the end of this whole statement, so the
    // chain must not be split around them.
    Cabecalho(e, "3")
        .Texto(argumentos[0])
        .Texto(ddmmaaaa.c_str())
        .Texto(texto8.size() > 4 ? texto8.substr(4, 4).c_str() : "")
        .Texto(Cupom(argumentos[4]).c_str())
        .Texto(operacao == 3 ? "1" : "0");
    // Only operation 3 lists products, here with code and quantity but no price; operation 4 ends
    // after its "0".
    if (operacao == 3) {
        const int32_t n = QuantidadeProdutosVidalink();
        e.Numero(n);
        const ProdutoVidalink* p = ProdutosVidalink();
        for (int32_t i = 0; i < n; ++i)
            e.Texto(p[i].codigo).Numero(p[i].quantidade);
    }
    return Envia(e, false);
}

void DefineVersaoVidalink() {
    estado.versao = Ajustes().versaoVidalink;
}

} // namespace

void FinalizaVidalink() {
    // The version comes from the configuration and not from a call, so it has to survive the
    // reset.
    const int32_t versao = estado.versao;
    estado = EstadoVidalink{};
    estado.versao = versao;
}

int32_t LeRespostaVidalink(const uint8_t* dados, int32_t tamanho, int32_t versao) {
    estado.versao = versao;
    estado.quantidade = 0;
    // Emptied first because a reply without usable product data would leave the previous list in
    // place.
    estado.area.Limpa();
    LeResposta(dados, tamanho);
    return estado.quantidade;
}

int32_t EntregaResultadosVidalink(const char* prefixo) {
    return EntregaProdutosVidalink(prefixo);
}

void RegistraVidalink() {
    // Loading the configuration is what sets the version that both the requests and the record
    // width depend on.
    RegistraModulo(ModuloNavro::Vidalink, {.carregaConfiguracao = DefineVersaoVidalink});
    OperacoesModulos op;
    op.vidalinkContinua = ProcessaOperacao1Vidalink;
    op.vidalinkProdutos = ProcessaOperacao2Vidalink;
    op.vidalinkOperacao = ProcessaOperacao34Vidalink;
    RegistraOperacoesModulo(op);
}
