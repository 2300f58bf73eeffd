#include "messages/Conexao.h"
#include "messages/ServicoIdentidadePinPad.h"

#include "CliNavro.h"
#include "session/TabelaFuncoesPinPad.h"
#include "session/ServicosChip.h"
#include "messages/CartaoCapturado.h"
#include "session/Configuracao.h"
#include "session/ContextoChamada.h"
#include "session/DialogoHost.h"
#include "session/Ajustes.h"
#include "session/Modulos.h"
#include "session/OperacoesModulos.h"
#include "messages/RetornoResultados.h"
#include "messages/BibliotecasComunicacao.h"
#include "foundation/BytesLE.h"
#include "foundation/FuncoesMemoria.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/biblsalvadados.h"
#include "messages/Comunicacao.h"
#include "messages/EnviaRecebeNavro.h"
#include "messages/RequisicaoNavro.h"
#include "messages/ServicoNavro.h"
#include "messages/TransporteInterno.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint16_t kVersaoAbertura = 0x0300;
constexpr uint8_t kRequisicaoAbertura = 1;

// Messages of the catalogue.
constexpr int32_t kMensagemSemConexao = 1;
constexpr int32_t kMensagemFormatoData = 24;
constexpr int32_t kMensagemFornecaDataPreDatado = 101;
constexpr int32_t kMensagemServicoIndisponivel = 143;
constexpr int32_t kMensagemConectado = 178;
constexpr int32_t kMensagemConectando = 179;
constexpr int32_t kMensagemNavro = 186;
constexpr int32_t kMensagemPromptPreDatado = 306;
constexpr int32_t kIdConectado = 5008;

// Configuration record 'C'.
constexpr int32_t kPosicaoCredito = 8;
constexpr int32_t kPosicaoDebito = 9;
constexpr int32_t kPosicaoCancelamentos = 11;
constexpr int32_t kPosicaoAno = 20;
constexpr int32_t kPosicaoMes = 24;
constexpr int32_t kPosicaoDia = 26;
constexpr int32_t kPosicaoTempoResposta = 72;

constexpr int32_t kQuantidadeOpcoes = 6;

struct EstadoConexao {
    int32_t conectado = 0;
    int32_t perdida = 0;
    int32_t aberturaPendente = 1;
    // The server (and the identity it saw) of the last completed opening exchange.
    int32_t temUltimo = 0;
    char ultimoEndereco[sizeof ServidorNavro{}.endereco] = {};
    uint16_t ultimaPorta = 0;
    char ultimaLoja[sizeof ConfiguracaoNavro{}.codigoLoja] = {};
    char ultimoTerminal[sizeof ConfiguracaoNavro{}.idTerminal] = {};
    uint8_t registro[kTamanhoRegistroConfiguracaoServidor] = {};
    int32_t habilitacao[kQuantidadeOpcoes] = {1, 1, 1, 1, 1, 1};
};
EstadoConexao estado;

// Installed from above; not part of the state ReiniciaConexao clears.
ConsultaAposAbertura consultaAposAbertura = nullptr;

int32_t& Habilitacao(OpcaoServidor opcao) {
    return estado.habilitacao[static_cast<int32_t>(opcao)];
}

void DefineTexto(char* texto, const char* valor) {
    if (texto) CopiaTextoLimitado(texto, valor, kTamanhoTextoConexao + 1);
}

// A block of the tracked heap wiped before it goes back: the opening reply carries the
// key of the secure card table, and the saved request may carry card data.
struct BlocoSeguro {
    uint8_t* bytes = nullptr;
    int32_t tamanho = 0;
    explicit BlocoSeguro(int32_t n) : tamanho(n) {
        bytes = static_cast<uint8_t*>(MEMORIA_ALOCA(static_cast<std::size_t>(n)));
        if (bytes) std::memset(bytes, 0, static_cast<std::size_t>(n));
    }
    ~BlocoSeguro() {
        if (bytes) ApagaBufferSeguro(bytes, static_cast<std::size_t>(tamanho));
        bytes = static_cast<uint8_t*>(MEMORIA_LIBERA(bytes));
    }
    BlocoSeguro(const BlocoSeguro&) = delete;
    BlocoSeguro& operator=(const BlocoSeguro&) = delete;
};

// A text of the secure card table as it came or as it is stored (wiped on release).
struct TextoCartaoSeguro {
    char texto[kTamanhoTabelaCartaoSeguro + 1] = {};
    int32_t tamanho = 0;
    ~TextoCartaoSeguro() { ApagaBufferSeguro(texto, sizeof texto); }
    // The received data, when they fit the stored record. false: nothing kept.
    bool Define(const uint8_t* dados, int32_t n, int32_t maximo) {
        if (n < 0 || n > maximo) return false;
        std::memcpy(texto, dados, static_cast<std::size_t>(n));
        texto[n] = 0;
        tamanho = n;
        return true;
    }
    bool Igual(const TextoCartaoSeguro& outro) const {
        return tamanho == outro.tamanho &&
               std::memcmp(texto, outro.texto, static_cast<std::size_t>(tamanho)) == 0;
    }
};

// The secure card table and its key as the opening reply brought them.
struct CartaoSeguroRecebido {
    TextoCartaoSeguro tabela, chave;
    bool veioTabela = false, veioChave = false;
};

// What the walk of the opening reply gathers besides the records it applies at once.
struct AberturaRecebida {
    CartaoSeguroRecebido cartao;
    bool veioTexto = false;
    bool veioR12 = false;    // an R12 was taken
    bool tabelas = false;    // the server announced its PIN-pad tables
};

// The PIN-pad table records 'R' (or 'X' 'R') 01 and 12; an R01 after a taken R12 is left.
void TrataRegistroTabelasPinPad(const RegistroServicoBruto& r, AberturaRecebida& a) {
    const ServicosChip& chip = ObtemServicosChip();
    const char* d = reinterpret_cast<const char*>(r.dados);
    if (chip.trataR12 && chip.trataR12(d, r.tamanho) == 1) {
        a.veioR12 = true;
        a.tabelas = true;
    } else if (chip.trataR01 && chip.trataR01(d, r.tamanho, a.veioR12) == 1) {
        a.tabelas = true;
    }
}

void AplicaRegistroConfiguracao(const uint8_t* dados, int32_t tamanho) {
    const int32_t n = std::min(tamanho, kTamanhoRegistroConfiguracaoServidor);
    std::memcpy(estado.registro, dados, static_cast<std::size_t>(n));
    const uint8_t* c = estado.registro;
    Habilitacao(OpcaoServidor::Credito) = (c[kPosicaoCredito] & 0x01) ? 1 : 2;
    Habilitacao(OpcaoServidor::Debito) = (c[kPosicaoDebito] & 0x0F) ? 1 : 2;
    Habilitacao(OpcaoServidor::CancelamentoCredito) = (c[kPosicaoCancelamentos] & 0x01) ? 1 : 0;
    Habilitacao(OpcaoServidor::CancelamentoDebito) = (c[kPosicaoCancelamentos] & 0x10) ? 1 : 0;

    // The prompt of the pre-dated date shows the server's date.
    char data[16];
    std::snprintf(data, sizeof data, "%.2s/%.2s/%.4s", reinterpret_cast<const char*>(c + kPosicaoDia),
                  reinterpret_cast<const char*>(c + kPosicaoMes),
                  reinterpret_cast<const char*>(c + kPosicaoAno));
    char prompt[128];
    std::snprintf(prompt, sizeof prompt, "%.50s %s (%.20s)",
                  TextoMensagem(kMensagemFornecaDataPreDatado), data,
                  TextoMensagem(kMensagemFormatoData));
    DefineTextoMensagem(kMensagemPromptPreDatado, prompt);

    estado.aberturaPendente = 0;
    // A record too short to hold the reply time-out, or a time-out of 0, keeps the one in
    // force: a zero time-out would give up every reply at once.
    if (tamanho >= kPosicaoTempoResposta + 2) {
        const int32_t t = LeU16LE(c + kPosicaoTempoResposta);
        if (t > 0)
            DefineTempoRespostaServidor(SomaSegundos(t + t / 6, Ajustes().tempoAdicionalEspera));
        else
            TraceInteiro("Conecta", "TempoRespostaInvalido", t);
    }
}

// Record '0': the options at its positions, as digits.
void AplicaRegistroOpcoes(const uint8_t* dados, int32_t tamanho) {
    struct Posicao {
        int32_t posicao;
        OpcaoServidor opcao;
    };
    constexpr Posicao kPosicoes[] = {{4, OpcaoServidor::Cheque},
                                     {6, OpcaoServidor::Credito},
                                     {7, OpcaoServidor::Digitado},
                                     {8, OpcaoServidor::Debito}};
    for (const Posicao& p : kPosicoes)
        if (p.posicao < tamanho && dados[p.posicao] >= '0' && dados[p.posicao] <= '9')
            Habilitacao(p.opcao) = dados[p.posicao] - '0';
}

bool ComecaCom(const RegistroServicoBruto& r, const char* prefixo) {
    const int32_t n = static_cast<int32_t>(std::strlen(prefixo));
    return r.tamanho >= n && std::memcmp(r.dados, prefixo, static_cast<std::size_t>(n)) == 0;
}

void TrataRegistroAbertura(const RegistroServicoBruto& r, char* texto, AberturaRecebida& a) {
    const char* funcao = "Conecta";
    if (r.estendido && r.codigoReal == 'Q' && ComecaCom(r, "013")) {
        a.cartao.veioTabela = a.cartao.tabela.Define(r.dados + 3, r.tamanho - 3,
                                                     kTamanhoTabelaCartaoSeguro);
        TraceTamanho(funcao, "TabelaCartaoSeguro", r.tamanho - 3);
        return;
    }
    if (r.estendido && r.codigoReal == 'Q' && ComecaCom(r, "014")) {
        a.cartao.veioChave = a.cartao.chave.Define(r.dados + 3, r.tamanho - 3,
                                                   kTamanhoChaveTabelaCartaoSeguro);
        TraceTamanho(funcao, "ChaveTabelaCartaoSeguro", r.tamanho - 3);
        return;
    }
    if (r.codigoReal == 'R') {
        TrataRegistroTabelasPinPad(r, a);
        return;
    }
    if (r.estendido) return;
    switch (r.codigo) {
    case '9':
        if (auto habilita = ControleIdentidade().defineHabilitado)
            habilita(reinterpret_cast<const char*>(r.dados), r.tamanho);
        break;
    case 'Q':
        if (r.tamanho > 3 && ComecaCom(r, "027")) {
            ArmazenaCamposServico(r.dados + 3, r.tamanho - 3);
        } else if (auto saudacao = OperacoesDosModulos().saudacaoServidor) {
            // Any other greeting goes to the module that shows it.
            const ConfiguracaoNavro& cfg = Configuracao();
            saudacao(cfg.idTerminal, cfg.codigoLoja, r.dados, r.tamanho);
        }
        break;
    case 'C':
        AplicaRegistroConfiguracao(r.dados, r.tamanho);
        break;
    case '0':
        AplicaRegistroOpcoes(r.dados, r.tamanho);
        break;
    case 'D':
        if (texto) {
            const int32_t n = std::min(r.tamanho, kTamanhoTextoConexao);
            std::memcpy(texto, r.dados, static_cast<std::size_t>(n));
            texto[n] = 0;
        }
        a.veioTexto = true;
        break;
    default:
        break;
    }
}

// 1 when every record of the reply is whole (a record of length 0, or one running past
// the reply, makes it malformed).
bool RespostaBemFormada(const uint8_t* resposta, int32_t tamanho) {
    for (int32_t p = 0;;) {
        RegistroServicoBruto r;
        const int32_t k = LeRegistroServico(resposta + p, tamanho - p, &r);
        if (k == 0) return true;
        if (k < 0) return false;
        p += r.consumidos;
    }
}

// A missing table empties the table and its key; a missing key empties the key. Keys "11"
// and "12" are rewritten only when what the server gave differs from what they hold.
void GravaCartaoSeguro(const CartaoSeguroRecebido& recebido) {
    TextoCartaoSeguro tabelaAtual, chaveAtual;
    tabelaAtual.tamanho = LeTabelaCartaoSeguro(tabelaAtual.texto, kTamanhoTabelaCartaoSeguro);
    chaveAtual.tamanho = LeChaveTabelaCartaoSeguro(chaveAtual.texto, kTamanhoChaveTabelaCartaoSeguro);
    const TextoCartaoSeguro vazio;
    const TextoCartaoSeguro& tabela = recebido.veioTabela ? recebido.tabela : vazio;
    const TextoCartaoSeguro& chave =
        (recebido.veioTabela && recebido.veioChave) ? recebido.chave : vazio;
    if (tabela.Igual(tabelaAtual) && chave.Igual(chaveAtual)) return;
    TraceTamanho("Conecta", "GravaTabelaCartaoSeguro", tabela.tamanho);
    TraceTamanho("Conecta", "GravaChaveTabelaCartaoSeguro", chave.tamanho);
    if (GravaTabelaCartaoSeguro(tabela.texto, tabela.tamanho) != tabela.tamanho)
        TraceTexto("Conecta", "GravaTabelaCartaoSeguro", "falha");
    if (GravaChaveTabelaCartaoSeguro(chave.texto, chave.tamanho) != chave.tamanho)
        TraceTexto("Conecta", "GravaChaveTabelaCartaoSeguro", "falha");
    RestauraTabelaCartaoSeguro();
}

// The opening request in the request buffer; its length.
int32_t MontaRequisicaoAbertura(char* req) {
    LimpaRequisicaoNavro();
    int32_t n = 0;
    req[n++] = 0;
    n += MontaCampoADM(req + n);
    const auto literal = [&](const char* texto) {
        const std::size_t k = std::strlen(texto) + 1;
        std::memcpy(req + n, texto, k);
        n += static_cast<int32_t>(k);
    };
    if (ObtemFontesRequisicao().pinPadCompartilhado) literal("Emv");
    literal("MONIT:");
    literal("HabDadosCartao");
    literal("VRSCLI:Cc102");
    literal("CPLCLI:012");
    n += MontaCampoPeriferico(req + n);
    return n;
}

// The query that follows a completed opening. It may find a caller's request in the request
// buffer (a request being retried on the next server) and puts it back; its outcome is not
// the opening's, unless the link died under it: 0 then, so that nothing is sent on a dead
// link.
int32_t ExecutaConsultaAposAbertura() {
    if (!consultaAposAbertura) return 1;
    GuardaRequisicaoNavro guarda;
    if (!guarda.Pronta()) return 1;
    const int32_t falha = ObtemFalhaConexao();
    const int32_t r = consultaAposAbertura();
    if (r == 0) return 1;
    TraceInteiro("Conecta", "ConsultaAposAbertura", r);
    if (!ConexaoAtiva()) return 0;
    DefineFalhaConexao(falha);
    return 1;
}

// The modules' connection moment. Their exchanges leave the caller's request in the buffer,
// and a failure of theirs on a link still alive does not count against the server. 0 when
// one of their exchanges failed and took the link with it.
int32_t ChamaConectadoModulos(int32_t abertura) {
    // A connection a module's exchange makes anew does not call the modules again.
    static bool emCurso = false;
    if (emCurso) return 1;
    struct Marca {
        Marca() { emCurso = true; }
        ~Marca() { emCurso = false; }
    } marca;
    // Their exchanges go on the link just opened.
    estado.conectado = 1;
    GuardaRequisicaoNavro guarda;
    if (!guarda.Pronta()) return 1;
    const int32_t falha = ObtemFalhaConexao();
    DefineFalhaConexao(0);
    ConectadoModulos(abertura);
    if (ObtemFalhaConexao() == 0) {
        DefineFalhaConexao(falha);
        return 1;
    }
    if (!ConexaoAtiva()) return 0;
    DefineFalhaConexao(falha);
    return 1;
}

// The link failed before or while the opening exchange ran.
int32_t FalhaAbertura(char* texto) {
    DefineTexto(texto, TextoMensagem(kMensagemSemConexao));
    DefineFalhaConexao(1);
    DesconectaServidor();
    return 1;
}

int32_t ExecutaAbertura(char* texto, const ServidorNavro& servidor, uint16_t porta) {
    const char* funcao = "Conecta";
    // Only a configuration record completes the exchange; until then (and after any failure
    // on the way) the next connection repeats it, whichever server completed one before.
    estado.aberturaPendente = 1;
    std::memset(estado.registro, 0, sizeof estado.registro);
    BlocoSeguro resposta(kTamanhoRespostaNavro);
    if (!resposta.bytes) return FalhaAbertura(texto);
    {
        GuardaRequisicaoNavro guarda;
        if (!guarda.Pronta()) return FalhaAbertura(texto);
        const int32_t n = MontaRequisicaoAbertura(guarda.buffer);
        const uint16_t nid = ProximoNid();
        const int32_t r = EnviaTrnTransacao(kRequisicaoAbertura, static_cast<uint8_t>(nid), 0,
                                            guarda.buffer, n);
        if (r != 0) {
            TraceInteiro(funcao, "FalhaEnvio", r);
            return FalhaAbertura(texto);
        }
    }
    uint16_t mensagem = 0, requisicao = 0;
    const int32_t lidos = AguardaRespostaTrn(resposta.bytes, kTamanhoRespostaNavro, &mensagem,
                                             &requisicao, 0, TempoRespostaServidor(), 0);
    if (lidos < 0) {
        TraceInteiro(funcao, "SemResposta", lidos);
        return FalhaAbertura(texto);
    }

    // The PIN-pad identity control stays off until the server switches it on; the cheque
    // option is shown unless the server says otherwise.
    Habilitacao(OpcaoServidor::Cheque) = 1;
    if (auto defineAtivo = ControleIdentidade().defineAtivo) defineAtivo(0);
    if (!RespostaBemFormada(resposta.bytes, lidos)) {
        // Nothing of a damaged reply is taken, and what is stored stays.
        TraceInteiro(funcao, "RespostaMalFormada", lidos);
        DefineTexto(texto, TextoMensagem(kMensagemServicoIndisponivel));
        estado.aberturaPendente = 1;
        DesconectaServidor();
        return 1;
    }
    AberturaRecebida recebida;
    const ServicosChip& chip = ObtemServicosChip();
    if (chip.liberaListaTabelas) chip.liberaListaTabelas();
    for (int32_t p = 0;;) {
        RegistroServicoBruto r;
        if (LeRegistroServico(resposta.bytes + p, lidos - p, &r) != 1) break;
        TrataRegistroAbertura(r, texto, recebida);
        p += r.consumidos;
    }
    if (!recebida.tabelas && chip.marcaTabelasAtualizadas) chip.marcaTabelasAtualizadas(0);
    if (mensagem != 0) {
        TraceInteiro(funcao, "Recusada", mensagem);
        if (!recebida.veioTexto) DefineTexto(texto, TextoMensagem(kMensagemServicoIndisponivel));
        estado.aberturaPendente = 1;
    }
    GravaCartaoSeguro(recebida.cartao);

    RetornaCamposAdicionais();
    if (estado.aberturaPendente) {
        DesconectaServidor();
        return 1;
    }
    // Only on a server that accepted the opening: a refused link is dropped at once. A link
    // lost during the modules' exchanges or the query fails the opening, and the next
    // connection repeats it.
    if (!ChamaConectadoModulos(1) || !ExecutaConsultaAposAbertura()) {
        TraceTexto(funcao, "Sts", "conexao perdida na consulta apos a abertura");
        estado.aberturaPendente = 1;
        return FalhaAbertura(texto);
    }
    estado.conectado = 1;
    const ConfiguracaoNavro& cfg = Configuracao();
    estado.temUltimo = 1;
    CopiaTextoLimitado(estado.ultimoEndereco, servidor.endereco, sizeof estado.ultimoEndereco);
    estado.ultimaPorta = porta;
    CopiaTextoLimitado(estado.ultimaLoja, cfg.codigoLoja, sizeof estado.ultimaLoja);
    CopiaTextoLimitado(estado.ultimoTerminal, cfg.idTerminal, sizeof estado.ultimoTerminal);
    return 0;
}

// The server's communication library, or the functions of hook slots 6 to 10, whose
// default entries are the built-in TCP client.
int32_t InstalaTransporteServidor(const ServidorNavro& servidor) {
    if (!servidor.biblioteca) {
        TabelaFuncoesPinPad& t = FuncoesPinPad();
        if (!t.Conecta) t.Conecta = ConectaNavroInterna;
        if (!t.Desconecta) t.Desconecta = DesconectaNavroInterna;
        if (!t.Envia) t.Envia = EnviaNavroInterna;
        if (!t.Recebe) t.Recebe = RecebeNavroInterna;
        if (!t.StatusConexao) t.StatusConexao = StatusConexaoNavroInterna;
    }
    return InstalaFuncoesComunicacao(servidor.biblioteca);
}

// Another store or terminal runs an opening of its own even on the same server: what the
// opening brings (the options, the secure card table, the PIN-pad tables) belongs to that
// terminal, and the tables are kept in its folder.
bool MesmoServidorEIdentidade(const ServidorNavro& servidor, uint16_t porta) {
    const ConfiguracaoNavro& cfg = Configuracao();
    return estado.temUltimo && porta == estado.ultimaPorta &&
           std::strcmp(servidor.endereco, estado.ultimoEndereco) == 0 &&
           std::strcmp(cfg.codigoLoja, estado.ultimaLoja) == 0 &&
           std::strcmp(cfg.idTerminal, estado.ultimoTerminal) == 0;
}

void MostraConectando(int32_t indice, int32_t quantidade) {
    char texto[64];
    if (quantidade > 1)
        std::snprintf(texto, sizeof texto, "%.20s %.20s %d", TextoMensagem(kMensagemConectando),
                      TextoMensagem(kMensagemNavro), static_cast<int>(indice + 1));
    else
        std::snprintf(texto, sizeof texto, "%.20s %.20s", TextoMensagem(kMensagemConectando),
                      TextoMensagem(kMensagemNavro));
    ColetaCampo(CMD_MENSAGEM_OPERADOR, MSG_ID_CONEXAO, 0, 0, texto, nullptr);
}

void MostraConectado(int32_t indice, int32_t quantidade) {
    char texto[64];
    if (quantidade > 1)
        std::snprintf(texto, sizeof texto, "%.20s %d %.20s", TextoMensagem(kMensagemNavro),
                      static_cast<int>(indice + 1), TextoMensagem(kMensagemConectado));
    else
        std::snprintf(texto, sizeof texto, "%.20s %.20s", TextoMensagem(kMensagemNavro),
                      TextoMensagem(kMensagemConectado));
    ColetaCampo(CMD_MENSAGEM_OPERADOR, kIdConectado, 0, 0, texto, nullptr);
}

} // namespace

int32_t Conecta(char* texto, int32_t tentativas) {
    const char* funcao = "Conecta";
    estado.conectado = 0;
    DefineTexto(texto, "");
    char dica[32];
    std::snprintf(dica, sizeof dica, "{Tentativas=%d}", static_cast<int>(tentativas));

    const ConfiguracaoNavro& cfg = Configuracao();
    const int32_t indice = cfg.servidorAtual;
    if (indice < 0 || indice >= cfg.quantidadeServidores) {
        DefineTexto(texto, TextoMensagem(kMensagemSemConexao));
        return -1;
    }
    const ServidorNavro& servidor = cfg.servidores[indice];
    if (int32_t r = InstalaTransporteServidor(servidor)) {
        TraceInteiro(funcao, "Transporte", r);
        return r;
    }
    const uint16_t porta =
        servidor.porta ? servidor.porta : static_cast<uint16_t>(Ajustes().portaPadrao);
    const uint16_t tempo = static_cast<uint16_t>(std::clamp(Ajustes().tempoEsperaConexao, 0, 0xFFFF));
    if (AbreCanalNavro(servidor.endereco, porta, tempo, cfg.codigoLoja, cfg.idTerminal,
                       kVersaoAbertura, dica) != 0) {
        DefineTexto(texto, TextoMensagem(kMensagemSemConexao));
        return -1;
    }
    if (!estado.aberturaPendente && MesmoServidorEIdentidade(servidor, porta)) {
        TraceTexto(funcao, "SemAbertura", servidor.endereco);
        estado.conectado = 1;
        if (!ChamaConectadoModulos(0)) return FalhaAbertura(texto);
        return 0;
    }
    return ExecutaAbertura(texto, servidor, porta);
}

int32_t ConectaServidorNavro(int32_t servidor, int32_t exibeMensagens, int32_t tentativas) {
    const char* funcao = "ConectaServidorNavro";
    const bool offline = ObtemConexaoOffline() != 0;
    // 1.
    if (!estado.perdida && ConexaoAtiva()) {
        if (offline) return 0;
    } else {
        DesconectaServidor();
        if (offline) return 0;
    }
    const ConfiguracaoNavro& cfg = Configuracao();
    const int32_t quantidade = cfg.quantidadeServidores;
    // 2.
    if (estado.conectado && (servidor == -1 || servidor == cfg.servidorAtual)) return 0;
    if (quantidade < 1 || servidor < -1 || servidor >= quantidade) {
        TraceInteiro(funcao, "Servidor", servidor);
        DefineFalhaConexao(1);
        return -1;
    }
    // 3.
    if (estado.perdida) {
        estado.perdida = 0;
        DefineServidorAtual((cfg.servidorAtual + 1) % quantidade);
    }
    // 4.
    DesconectaServidor();

    char texto[kTamanhoTextoConexao + 1] = {};
    int32_t resultado = -1;
    if (servidor == -1) {
        // 5.
        const int32_t inicio = (cfg.servidorAtual >= 0 && cfg.servidorAtual < quantidade)
                                   ? cfg.servidorAtual
                                   : 0;
        for (int32_t k = 0; k < quantidade; ++k) {
            const int32_t i = (inicio + k) % quantidade;
            if (!cfg.servidores[i].endereco[0]) continue;
            // Its unanswered request must be undone before it takes a new one.
            if (ObtemTamanhoRequisicaoPendente(i) > 0) {
                TraceInteiro(funcao, "RequisicaoPendente", i);
                continue;
            }
            DefineServidorAtual(i);
            if (exibeMensagens) MostraConectando(i, quantidade);
            resultado = Conecta(texto, tentativas);
            if (exibeMensagens) ColetaCampo(CMD_REMOVE_MENSAGEM, -1, 0, 0, nullptr, nullptr);
            if (resultado == 0) break;
        }
    } else {
        // 6.
        if (exibeMensagens) MostraConectando(servidor, quantidade);
        DefineServidorAtual(servidor);
        resultado = Conecta(texto, tentativas);
    }
    // 7.
    if (resultado != 0) {
        TraceInteiro(funcao, "Sts", resultado);
        if (exibeMensagens && texto[0]) ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, texto, nullptr);
        DefineFalhaConexao(1);
        return resultado;
    }
    if (exibeMensagens) MostraConectado(cfg.servidorAtual, quantidade);
    return 0;
}

int32_t ReconectaServidor(int32_t servidor) {
    if (estado.conectado && Configuracao().servidorAtual != servidor) DesconectaServidor();
    const int32_t r = ConectaServidorNavro(servidor, 0, 1);
    if (r != 0) DefineFalhaConexao(1);
    return r;
}

void DesconectaServidor() {
    estado.conectado = 0;
    FechaCanalNavro();
    // A built-in socket left by an earlier set-up (the transport now installed is not the one
    // that opened it) would be taken as the link to whatever server is connected next.
    if (SocketNavroInternoAberto()) DesconectaNavroInterna();
}

void DefineConsultaAposAbertura(ConsultaAposAbertura consulta) {
    consultaAposAbertura = consulta;
}

void DesconectaSeNaoMantida() {
    if (!Ajustes().mantemConexaoAtiva) DesconectaServidor();
}

int32_t ServidorConectado() {
    return estado.conectado;
}

void MarcaConexaoPerdida() {
    estado.perdida = 1;
}

int32_t ConexaoPerdida() {
    return estado.perdida;
}

void ExigeAberturaServidor() {
    estado.aberturaPendente = 1;
}

int32_t AberturaServidorPendente() {
    return estado.aberturaPendente;
}

const uint8_t* RegistroConfiguracaoServidor() {
    return estado.registro;
}

void CopiaDadosConexao(void* buffer) {
    if (buffer) std::memcpy(buffer, estado.registro, sizeof estado.registro);
}

void LimpaDadosConexao() {
    std::memset(estado.registro, 0, sizeof estado.registro);
}

int32_t* HabilitacaoOpcaoServidor(OpcaoServidor opcao) {
    return &Habilitacao(opcao);
}

void ReiniciaConexao() {
    estado.conectado = 0;
    estado.perdida = 0;
    estado.aberturaPendente = 1;
    estado.temUltimo = 0;
    estado.ultimoEndereco[0] = 0;
    estado.ultimaPorta = 0;
    estado.ultimaLoja[0] = 0;
    estado.ultimoTerminal[0] = 0;
    std::memset(estado.registro, 0, sizeof estado.registro);
    for (int32_t& h : estado.habilitacao)
        h = 1;
}
