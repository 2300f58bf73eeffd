/*
 * Prepares payment flows and handles the choices they offer. The start steps record which flow is
 * running in estado, and the Obtem functions let other code read it. The service 49 plans follow a
 * longer path: ConsultaListaServico49 asks the server, TrataRespostaServico49 fills the list,
 * GeraOpcoesServico49 shows it, DefineOpcaoServico49 notes the choice and DefinePlanoParceleMais
 * writes it to slot 42. The list lives apart from estado, because it belongs to an opening and
 * must outlast the reset made by ReiniciaPassosPagamento.
 */
#include "engine/PassosPagamento.h"

#include "devices/PontePPComp.h"
#include "devices/TipoPinPad.h"
#include "engine/AcoesOpcaoMenu.h"
#include "session/ArmazemCampos.h"
#include "session/DialogoHost.h"
#include "engine/Inicializacao.h"
#include "engine/InterpretaFluxo.h"
#include "session/ParametrosAdicionais.h"
#include "engine/PassosMenu.h"
#include "session/RegistroProduto.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/Lista.h"
#include "messages/EnviaRecebeNavro.h"
#include "messages/RequisicaoNavro.h"
#include "messages/ServicoNavro.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// One plan entry: 4 digits of code, 2 digits, 40 characters of text and 1 digit take up positions
// 0 to 46; the last 2 characters are not read.
constexpr int32_t kTamanhoEntradaServico49 = 49;

struct EstadoPagamento {
    char tipoTransacaoChip[4] = "000";
    int32_t preDatado = 0;
    int32_t preAutorizacao = 0;
    int32_t campoSeparado = 0;
    // Holds 1 from the start of the flow until a plan is chosen, then the code of that plan.
    int32_t parcelaMaisPlano = 0;
    int32_t planoEscolhido = 0; // a plan of the list was chosen (its code may be 1)
};
EstadoPagamento estado;

struct EstadoServico49 {
    // Doubles as a menu enable through HabilitacaoServico49, so 0 hides an option that points to
    // it.
    int32_t disponivel = 0;
    Lista* planos = nullptr;
};
EstadoServico49 servico49;

bool TemTexto(const char* t) {
    return t && *t;
}

int32_t Mostra(int32_t mensagem) {
    return ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(mensagem), nullptr);
}

void DefineChip(const char* tipo) {
    CopiaTextoLimitado(estado.tipoTransacaoChip, tipo, sizeof estado.tipoTransacaoChip);
}

// n characters of p as a number; -1 when one is not a digit.
int32_t Numero(const uint8_t* p, int32_t n) {
    int32_t v = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9') return -1;
        v = v * 10 + (p[i] - '0');
    }
    return v;
}

// n characters of p as an owned text without trailing blanks.
int32_t TextoCampo(char** destino, const uint8_t* p, int32_t n) {
    // The local text limits n to 63; the entries use 40.
    char texto[64];
    std::memcpy(texto, p, static_cast<std::size_t>(n));
    texto[n] = '\0';
    RemoveEspacosExtremos(texto);
    return DefineTextoProduto(destino, texto);
}

void EsvaziaServico49() {
    servico49.disponivel = 0;
    if (servico49.planos)
        ListaEsvaziaComCallback(servico49.planos, [](void* item) {
            LiberaRegistroProduto(static_cast<RegistroProduto*>(item));
        });
}

RegistroProduto* Plano(int32_t item) {
    // Menu items count from 1 and list positions from 0. The null for a position past the end is
    // what stops GeraOpcoesServico49.
    if (!servico49.planos || item < 1) return nullptr;
    return static_cast<RegistroProduto*>(ListaObtemPosicao(servico49.planos, item - 1));
}

// Configured network of the option: -100 for an index outside 0..4 or a network that is
// not configured.
int32_t DefineRedeConfigurada(PassoFluxo* passo, const RedeAdicional (&redes)[5],
                              int32_t codigoDigitado, int32_t codigoMagnetico) {
    const int32_t i = passo ? passo->Valor : -1;
    if (i < 0 || i > 4) {
        TraceInteiro("DefineRedeConfigurada", "IndiceInvalido", i);
        return -100;
    }
    const RedeAdicional& r = redes[i];
    DefineCodigoRede(r.codigo);
    DefineTipoTransacao(r.codigo);
    // The setting says enabled and the call wants disabled, hence the inversion: 0 disables the
    // code, another positive value enables it. A negative setting leaves the code as it was.
    if (r.digitado >= 0) DefineCodigoDesabilitado(codigoDigitado, r.digitado ? 0 : 1);
    if (r.magnetico >= 0) DefineCodigoDesabilitado(codigoMagnetico, r.magnetico ? 0 : 1);
    return RET_PROXIMO;
}

} // namespace

const char* ObtemTipoTransacaoChip() {
    return estado.tipoTransacaoChip;
}
int32_t ObtemFluxoPreDatado() {
    return estado.preDatado;
}
int32_t ObtemFluxoPreAutorizacao() {
    return estado.preAutorizacao;
}
int32_t ObtemFluxoCampoSeparado() {
    return estado.campoSeparado;
}
int32_t ObtemParcelaMaisPlano() {
    return estado.parcelaMaisPlano;
}

int32_t IniciaFluxoPreDatado(PassoFluxo*) {
    estado.preDatado = 1;
    DefineChip("023");
    return RET_PROXIMO;
}

int32_t IniciaFluxoDebito(PassoFluxo*) {
    DefineCodigoFuncaoAtual(2);
    DefineChip("024");
    return RET_PROXIMO;
}

int32_t IniciaFluxoParceleMais(PassoFluxo* passo) {
    estado.parcelaMaisPlano = 1;
    // Clears the choice of an earlier pass, so the plan has to be chosen after this step for slot
    // 42 to be filled.
    estado.planoEscolhido = 0;
    return IniciaFluxoDebito(passo);
}

int32_t IniciaFluxoPreAutorizacao(PassoFluxo*) {
    DefineCodigoFuncaoAtual(3);
    DefineChip("028");
    estado.preAutorizacao = 1;
    return RET_PROXIMO;
}

int32_t IniciaFluxoPreAutorizacaoCombustivel(PassoFluxo*) {
    DefineCodigoFuncaoAtual(7);
    // Same chip type and same mark as the other pre-authorization; what differs is the function
    // code, 7 instead of 3.
    DefineChip("028");
    estado.preAutorizacao = 1;
    return RET_PROXIMO;
}

int32_t MarcaFluxoCampoSeparado(PassoFluxo*) {
    estado.campoSeparado = 1;
    return RET_PROXIMO;
}

int32_t SomaValorAdicional(PassoFluxo*) {
    const char* a = ObtemCampo(298);
    const char* b = ObtemCampo(299);
    const char* v = ObtemCampo(0);
    // Unless slots 298, 299 and 0 are all filled, the value stays as it is. With "1000" in slot 0
    // and "250" in slot 299 the new value is "1250".
    if (!TemTexto(a) || !TemTexto(b) || !TemTexto(v)) return RET_PROXIMO;
    char soma[32];
    std::snprintf(soma, sizeof soma, "%lld",
                  static_cast<long long>(TextoParaInt64(v) + TextoParaInt64(b)));
    return ArmazenaCampo(0, soma) != 0 ? -4 : RET_PROXIMO;
}

int32_t ValidaKilometragem(PassoFluxo*) {
    const char* km = ObtemCampo(116);
    // A reading made up of zeros, such as "000", is refused just like an empty one.
    if (TemTexto(km) && TextoSoDigitos(km) && TextoParaInt64(km) != 0) return RET_PROXIMO;
    Mostra(5379);
    return RET_REPETE;
}

int32_t ValidaQuantidadeLitros(PassoFluxo*) {
    char* litros = ObtemCampo(117);
    if (litros) {
        char digitos[64];
        // Separators are dropped and the result is written back, so "12,5" is kept as "125".
        ExtraiSoDigitos(litros, digitos, sizeof digitos);
        if (ArmazenaCampo(117, digitos) != 0) return -4;
        // Read again because the store may have replaced the block the old pointer referred to.
        litros = ObtemCampo(117);
    }
    if (TemTexto(litros) && TextoParaInt64(litros) != 0) return RET_PROXIMO;
    Mostra(4127);
    return RET_REPETE;
}

int32_t VerificaRedeParcelado(PassoFluxo*) {
    if (ObtemCodigoRede() == 5) return RET_PROXIMO;
    Mostra(3);
    return -100;
}

int32_t DesviaRedeProprietaria(PassoFluxo*) {
    const ParametrosChamada& p = ParametrosChamadaAtual();
    const int32_t rede = ObtemCodigoRede();
    // Both limits are needed: the count says how many entries are filled, the constant how many
    // the array can hold.
    for (int32_t i = 0; i < p.quantidadeRedesProprietarias && i < kMaximoListaRedes; ++i)
        if (p.redesProprietarias[i] == rede) return RET_DESVIA;
    return RET_PROXIMO;
}

int32_t TrataRespostaServico49(const uint8_t* resposta, int32_t tamanho) {
    // A reply replaces what an earlier opening brought.
    EsvaziaServico49();
    RegistroServicoBruto r{};
    int32_t pos = 0;
    bool achou = false;
    // Walks the reply record by record and stops at the first extended one, or when the rest
    // cannot be read as a record.
    while (pos < tamanho && LeRegistroServico(resposta + pos, tamanho - pos, &r) == 1) {
        if (r.estendido) {
            achou = true;
            break;
        }
        pos += r.consumidos;
    }
    // The record's data count from its real code: 'O' at position 2.
    if (!achou || r.tamanho < 2 || r.dados[1] != 'O') return 0;
    if (!servico49.planos) servico49.planos = ListaCriaHandle();
    if (!servico49.planos) return -4;
    servico49.disponivel = 1;
    const uint8_t* base = r.dados + 2; // the character after the 'O'
    const int32_t resto = r.tamanho - 2;
    // The count sits 16 characters after the 'O'. If it is missing or not numeric, -1 makes the
    // loop below do nothing, and the service stays available with an empty list.
    const int32_t quantidade = resto >= 18 ? Numero(base + 16, 2) : -1;
    // Only entries that lie whole inside the record are read.
    for (int32_t i = 0; i < quantidade; ++i) {
        // The second entry starts at 18 + 49 = 67, so two whole entries need 116 characters after
        // the 'O'.
        const int32_t inicio = 18 + i * kTamanhoEntradaServico49;
        if (inicio + kTamanhoEntradaServico49 > resto) {
            TraceInteiro("ConsultaListaServico49", "EntradasCortadas", quantidade - i);
            break;
        }
        const uint8_t* e = base + inicio;
        // The code goes to the request as its 4 digits: an entry without them is skipped.
        if (Numero(e, 4) < 0) {
            TraceInteiro("ConsultaListaServico49", "CodigoInvalido", i + 1);
            continue;
        }
        RegistroProduto* plano = CriaRegistroProduto();
        if (!plano) return -4;
        plano->nSeq = Numero(e, 4);
        // This number and the one at position 46 may come out as -1 when they are not digits;
        // unlike the code, they do not exclude the entry.
        plano->q = Numero(e + 4, 2);
        plano->escolhido = Numero(e + 46, 1);
        plano->TC = 5;
        // The list owns the record once it is inserted; until then a failure has to release it
        // here.
        if (TextoCampo(&plano->identificador, e + 6, 40) != 0 ||
            !ListaInsereFim(servico49.planos, plano)) {
            LiberaRegistroProduto(plano);
            return -4;
        }
    }
    return 0;
}

int32_t ConsultaListaServico49() {
    // Every opening asks again: nothing of an earlier server is offered after a failure.
    EsvaziaServico49();
    char* buffer = RequisicaoNavro();
    if (!buffer) return -4;
    LimpaRequisicaoNavro();
    int32_t n = 0;
    // Each field of the request carries its terminator, so "5" takes 2 bytes and "49" takes 3.
    std::memcpy(buffer, "5", 2);
    n += 2;
    const int32_t adm = MontaCampoADM(buffer + n);
    if (adm < 1 || n + adm + 3 > kTamanhoRequisicaoNavro) return -5;
    n += adm;
    std::memcpy(buffer + n, "49", 3);
    n += 3;
    uint16_t codigo = 0;
    // Its own reply block: the query runs inside an opening, which may come while a caller
    // still reads the shared reply.
    std::vector<uint8_t> resposta(kTamanhoRespostaNavro);
    const int32_t r = EnviaRecebeSimples(240, 0, buffer, n, resposta.data(), kTamanhoRespostaNavro,
                                         &codigo, 0);
    if (r < 0) return -5;
    // Codes 0 and 1 both bring a usable reply. Code 131 is reported as -5, like a failed exchange,
    // and the others as -1.
    if (codigo != 0 && codigo != 1) return codigo == 131 ? -5 : -1;
    return TrataRespostaServico49(resposta.data(), r);
}

int32_t* HabilitacaoServico49() {
    // The address stays valid for the whole run: even LiberaPassosPagamento assigns into the same
    // object.
    return &servico49.disponivel;
}

Lista* ListaPlanosServico49() {
    return servico49.planos;
}

int32_t GeraOpcoesServico49(PassoFluxo*) {
    char* texto = TextoMenu();
    texto[0] = '\0';
    int32_t n = 0;
    for (RegistroProduto* p = Plano(1); p; p = Plano(n + 1)) {
        std::string item = ItemMenuServidor(n + 1, p->identificador ? p->identificador : "");
        if (item.size() > 63) item = item.substr(0, 62) + ";"; // an item keeps its end
        ConcatenaTextoLimitado(texto, item.c_str(), TAMANHO_TEXTO_MENU);
        ++n;
    }
    return n;
}

int32_t DefineOpcaoServico49(int32_t item, PassoFluxo**) {
    // The item is looked up by position, so the list must not have been refilled since the menu
    // was shown.
    const RegistroProduto* p = Plano(item);
    if (!p) {
        Mostra(3);
        return -100;
    }
    estado.parcelaMaisPlano = p->nSeq;
    estado.planoEscolhido = 1;
    return RET_PROXIMO;
}

int32_t DefinePlanoParceleMais(PassoFluxo*) {
    constexpr int32_t kCampoPlano = 42;
    // A plan already in slot 42 is kept, and without a choice nothing is written, since the
    // starting value 1 could pass for a code.
    if (!estado.planoEscolhido || TemTexto(ObtemCampo(kCampoPlano))) return RET_PROXIMO;
    char codigo[12];
    // The code recovers its leading zeros: plan 12 is stored as "0012".
    std::snprintf(codigo, sizeof codigo, "%04d", static_cast<int>(estado.parcelaMaisPlano));
    return ArmazenaCampo(kCampoPlano, codigo) == 0 ? RET_PROXIMO : -4;
}

int32_t PreparaMenuDiasParcelas(PassoFluxo*) {
    char* texto = TextoMenu();
    texto[0] = '\0';
    const char* lista = ObtemCampo(228);
    if (!lista) return 0;
    int32_t n = 0;
    for (const char* p = lista; *p;) {
        const char* fim = std::strchr(p, ',');
        const std::size_t tam = fim ? static_cast<std::size_t>(fim - p) : std::strlen(p);
        // Empty pieces take no number: "30,,60" gives item 1 for 30 and item 2 for 60.
        // DefineDiasParcelas must count in the same way.
        if (tam > 0) {
            char valor[32];
            // The size includes the terminator, so a piece of tam characters asks for tam + 1,
            // limited to the buffer.
            CopiaTextoLimitado(valor, p, tam + 1 < sizeof valor ? tam + 1 : sizeof valor);
            const std::string item =
                ItemMenuServidor(++n, std::string(valor) + " " + TextoMensagem(324));
            ConcatenaTextoLimitado(texto, item.c_str(), TAMANHO_TEXTO_MENU);
        }
        if (!fim) break;
        p = fim + 1;
    }
    return n;
}

int32_t DefineDiasParcelas(int32_t item, PassoFluxo**) {
    const char* lista = ObtemCampo(228);
    if (!lista || item < 1) return -41;
    int32_t n = 0;
    for (const char* p = lista; *p;) {
        const char* fim = std::strchr(p, ',');
        const std::size_t tam = fim ? static_cast<std::size_t>(fim - p) : std::strlen(p);
        // The counter advances for non-empty pieces alone. Item 2 of "30,,60" therefore stores
        // "60" in slot 23; an item past the end gives -41.
        if (tam > 0 && ++n == item) {
            char valor[20];
            CopiaTextoLimitado(valor, p, tam + 1 < sizeof valor ? tam + 1 : sizeof valor);
            return ArmazenaCampo(23, valor) != 0 ? -4 : RET_PROXIMO;
        }
        if (!fim) break;
        p = fim + 1;
    }
    return -41;
}

int32_t DefineRedeCredito(PassoFluxo* passo) {
    // 29 and 30 are option codes handed to DefineCodigoDesabilitado, not slots; the step's Valor,
    // 0 to 4, picks the network.
    return DefineRedeConfigurada(passo, Ajustes().credito, 29, 30);
}

int32_t DefineRedeDebito(PassoFluxo* passo) {
    return DefineRedeConfigurada(passo, Ajustes().debito, 42, 43);
}

int32_t EhMenuFormaPagamento(int32_t tipoCampo) {
    return tipoCampo == 731 ? 1 : 0;
}

int32_t CampoDoTipo(int32_t tipoCampo) {
    switch (tipoCampo) {
    case 135: return 25;
    case 500: return 27;
    case 505: return 17;
    case 519: return 42;
    case 720: return 1;
    case 721: return 274;
    // A type without a slot gives -1, and ColetaListaCamposHost passes over it without an error.
    default: return -1;
    }
}

int32_t ColetaListaCamposHost(PassoFluxo*) {
    // One field per round until the host answers with an empty text. With "505=3" slot 17 receives
    // "3". Fields stored before a return or a cancellation stay in their slots.
    for (;;) {
        // Cleared in every round, so an answer left untouched reads as the end of the list.
        char resposta[512 + 1] = {};
        const int32_t r = ColetaCampo(CMD_OBTEM_LISTA_CAMPOS, -1, 0, 512, "", resposta);
        if (r == 1) return RET_VOLTA_1;
        if (r == -1) return -2;
        if (!resposta[0]) return RET_PROXIMO;
        const char* igual = std::strchr(resposta, '=');
        if (!igual) return -41;
        const int32_t campo = CampoDoTipo(ConverteTextoParaInt(resposta));
        if (campo >= 0 && ArmazenaCampo(campo, igual + 1) != 0) return -4;
    }
}

int32_t ConfirmaCancelamentoOperacao() {
    EscreveMensagemPinPadTipo(TextoMensagem(4660));
    char pergunta[96];
    // At most 79 characters plus the question mark and the terminator, 81 in all, fit the buffer.
    std::snprintf(pergunta, sizeof pergunta, "%.79s?", TextoMensagem(4629));
    char resposta[4] = {};
    ColetaCampo(CMD_PERGUNTA_SIM_NAO, 5013, 1, 1, pergunta, resposta);
    ColetaCampo(CMD_REMOVE_MENSAGEM, -1, 0, 0, nullptr, nullptr);
    // Just '1' keeps the operation going. The result of the question is not examined, so a
    // question that fails leaves the answer empty and counts as a cancellation.
    if (resposta[0] == '1') return 1;
    // Cancelled: the card comes out of the shared PIN pad's reader.
    AguardaRemocaoCartaoPinPad(nullptr, nullptr);
    return 0;
}

void ReiniciaPassosPagamento() {
    estado = EstadoPagamento{};
}

void LiberaPassosPagamento() {
    LiberaListaProdutos(servico49.planos);
    // Leaves the list pointer null, so a later reply creates a new list instead of using the
    // released one.
    servico49 = EstadoServico49{};
}
