#include "foundation/FuncoesTrace.h"

#include "PlatCaminho.h"
#include "PlatArquivo.h"
#include "PlatRelogio.h"
#include "PlatSistema.h"
#include "PlatTrava.h"
#include "foundation/FormatoTrace.h"
#include "foundation/FuncoesArquivo.h"
#include "foundation/NumerosDatas.h"
#include "foundation/FuncoesEventos.h"
#include "foundation/FuncoesMemoria.h"
#include "foundation/FuncoesSemaforo.h"
#include "foundation/FuncoesString.h"
#include "foundation/ListaCamposTexto.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kTamanhoCampo = 129;
constexpr const char* kOrigemComum = "Comum   ";
constexpr const char* kTextoCensurado = "parametro censurado";

// Plain storage: the leak report at unload writes here after the C++ statics are gone.
struct EstadoErro {
    char diretorio[4096];
};
EstadoErro estadoErro{};

struct EstadoTrace {
    ContextoTrace* atual; // read and changed under the lock only
    // Entries are held until the library may wait (TraceRetemEntradas).
    bool reter;
    // The file kept open between entries while an export runs (under the lock).
    bool manter;
    HandleArquivo* mantido;
    int32_t cacheMantido;
    char caminhoMantido[4096];
};
EstadoTrace estado{};

// An entry written while another is being written on the same thread (a fault reported
// by the file layer, say) is dropped instead of recursing.
thread_local bool gravando = false;

struct MarcaGravando {
    MarcaGravando() { gravando = true; }
    ~MarcaGravando() { gravando = false; }
    MarcaGravando(const MarcaGravando&) = delete;
    MarcaGravando& operator=(const MarcaGravando&) = delete;
};

// The trace lock, in plain storage and never destroyed: a thread that writes an entry while
// another closes or reopens the trace (a reconfiguration, the unload) always finds it.
void* TravaTrace() {
    alignas(std::max_align_t) static unsigned char memoria[128];
    static void* const trava = [] {
        if (plat::TravaTamanho() > sizeof memoria) return static_cast<void*>(nullptr);
        plat::TravaInicia(memoria);
        return static_cast<void*>(memoria);
    }();
    return trava;
}

// Store codes and terminal ids come from the host: they are name parts, never folders.
void LimpaParteNome(char* texto) {
    for (char* p = texto; *p; ++p)
        if (*p == '/' || *p == '\\') *p = '_';
}

// Puts valor in place of <marca/>, or removes ".<marca/>" (and a bare token) when valor
// is empty.
void SubstituiMarca(char* padrao, std::size_t tamanho, const char* marca, const char* valor) {
    if (valor && *valor) {
        SubstituiTexto(padrao, tamanho, marca, valor);
        return;
    }
    const std::string comPonto = std::string(".") + marca;
    SubstituiTexto(padrao, tamanho, comPonto.c_str(), nullptr);
    SubstituiTexto(padrao, tamanho, marca, nullptr);
}

// Under the trace lock.
void FechaMantido() {
    ArquivoFecha(estado.mantido);
    estado.mantido = nullptr;
    estado.caminhoMantido[0] = '\0';
}

std::string CaminhoNaPasta(const char* diretorio, const char* nome) {
    std::string s = diretorio;
    s += plat::SeparadorDiretorio();
    s += nome;
    return s;
}

// The file of an entry: the context's name pattern expanded at that time, in its folder.
// Kept while the pattern, the folder and the second stay the same (under the lock).
const std::string& CaminhoArquivo(const ContextoTrace* contexto, const plat::DataHora& dh) {
    struct Nome {
        std::string padrao, diretorio, caminho;
        int32_t instante[6] = {-1, -1, -1, -1, -1, -1};
    };
    static Nome nome;
    const int32_t instante[6] = {dh.ano, dh.mes, dh.dia, dh.hora, dh.minuto, dh.segundo};
    if (nome.padrao != contexto->padrao || nome.diretorio != contexto->diretorio ||
        !std::equal(instante, instante + 6, nome.instante)) {
        char texto[kTamanhoCampo] = {};
        CopiaTextoLimitado(texto, contexto->padrao, sizeof texto);
        ExpandeMarcasDataHoraEm(texto, dh);
        nome.padrao = contexto->padrao;
        nome.diretorio = contexto->diretorio;
        nome.caminho = CaminhoNaPasta(contexto->diretorio, texto);
        std::copy(instante, instante + 6, nome.instante);
    }
    return nome.caminho;
}

// Entries held instead of written, in the order they came: those of a group open on this
// thread (GrupoTrace) and, while an export runs, every entry until the library may block
// (TraceRetemEntradas). Plain storage: a thread-local object with a destructor would keep
// the library from being unloaded. The entries go out in one write when the outermost
// group ends outside an export, at each point where the library may wait
// (TraceEscreveRetidas, also called by the platform seam before each of its waits), at the
// export's return, before an entry for another file, and when the next entry no longer fits.
constexpr std::size_t kTamanhoRetidas = 8192;
struct EntradasRetidas {
    int32_t cache;
    std::size_t usados;
    char caminho[1024];
    uint8_t bytes[kTamanhoRetidas];
};
EntradasRetidas retidas{}; // under the trace lock
thread_local int32_t profundidadeGrupo = 0;

// Appends whole entries to the file with one write, so that writers of other processes do
// not cut into them. Under the trace lock.
void EscreveEntradasTravada(const char* caminho, int32_t cache, const uint8_t* bytes,
                            std::size_t n) {
    // Terminals of one shop share the file: appended, never written at a position. A new
    // name (the day turned, another context) closes the kept file.
    HandleArquivo* arquivo = nullptr;
    if (estado.mantido && estado.cacheMantido == cache &&
        std::strcmp(caminho, estado.caminhoMantido) == 0)
        arquivo = estado.mantido;
    else {
        FechaMantido();
        arquivo = ArquivoAbreAcrescimoCompartilhado(caminho, cache);
    }
    if (!arquivo) {
        RegistraEvento(0, "erro acesso arq trace");
        return;
    }
    // A failed write closes the file: the next entry opens it again.
    const bool escreveu =
        ArquivoEscreve(arquivo, bytes, 1, static_cast<int32_t>(n)) == static_cast<int32_t>(n);
    if (escreveu && estado.manter && std::strlen(caminho) < sizeof estado.caminhoMantido) {
        estado.mantido = arquivo;
        estado.cacheMantido = cache;
        CopiaTextoLimitado(estado.caminhoMantido, caminho, sizeof estado.caminhoMantido);
    } else {
        ArquivoFecha(arquivo);
        if (arquivo == estado.mantido) {
            estado.mantido = nullptr;
            estado.caminhoMantido[0] = '\0';
        }
    }
}

// Under the trace lock, with gravando set.
void EscreveRetidasTravado() {
    if (retidas.usados > 0)
        EscreveEntradasTravada(retidas.caminho, retidas.cache, retidas.bytes, retidas.usados);
    retidas.usados = 0;
}

// Under the trace lock.
void GravaEntradaTravada(ContextoTrace* contexto, const char* funcao, const char* rotulo,
                         uint16_t tipo, const void* dados, int32_t tamanho) {
    if (!contexto || !contexto->habilitado || gravando) return;
    MarcaGravando marca;

    // One reading of the clock serves the entry's time and its file's name.
    plat::DataHora dh{};
    plat::DataHoraLocal(dh);
    char hora[64] = {};
    FormataDataHoraTiques(dh, hora);
    const std::string& caminho = CaminhoArquivo(contexto, dh);

    const char* origem = std::strlen(contexto->terminal) == 8 ? contexto->terminal : kOrigemComum;
    const uint32_t endereco = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(dados));
    const std::size_t tamanhoEntrada = TraceTamanhoEntrada(hora, funcao, rotulo, dados, tamanho);
    // Behind entries already held, an entry waits its turn: the file gets them in order.
    if (estado.reter || profundidadeGrupo > 0 || retidas.usados > 0) {
        // An entry for another file, or one that no longer fits, sends those before it first.
        if (retidas.usados > 0 &&
            (std::strcmp(retidas.caminho, caminho.c_str()) != 0 ||
             retidas.cache != contexto->cache || retidas.usados + tamanhoEntrada > kTamanhoRetidas))
            EscreveRetidasTravado();
        if (tamanhoEntrada <= kTamanhoRetidas && caminho.size() < sizeof retidas.caminho) {
            if (retidas.usados == 0) {
                std::memcpy(retidas.caminho, caminho.c_str(), caminho.size() + 1);
                retidas.cache = contexto->cache;
            }
            retidas.usados +=
                TraceCodificaEntradaEm(retidas.bytes + retidas.usados, contexto->id, hora, origem,
                                       funcao, rotulo, endereco, tipo, dados, tamanho);
            return;
        }
    }
    std::vector<uint8_t> entrada(tamanhoEntrada);
    TraceCodificaEntradaEm(entrada.data(), contexto->id, hora, origem, funcao, rotulo, endereco,
                           tipo, dados, tamanho);
    EscreveEntradasTravada(caminho.c_str(), contexto->cache, entrada.data(), entrada.size());
}

void GravaEntrada(ContextoTrace* contexto, const char* funcao, const char* rotulo, uint16_t tipo,
                  const void* dados, int32_t tamanho) {
    if (!contexto || gravando) return;
    SemaforoEscopo escopo(TravaTrace());
    GravaEntradaTravada(contexto, funcao, rotulo, tipo, dados, tamanho);
}

} // namespace

ContextoTrace* TraceAbre(uint16_t id, const char* diretorio, const char* padrao, const char* loja,
                         const char* terminal, int32_t habilitado, const char* parametros) {
    auto* c = static_cast<ContextoTrace*>(MEMORIA_ALOCA(sizeof(ContextoTrace)));
    if (!c) return nullptr;
    *c = ContextoTrace{};
    c->habilitado = habilitado;
    c->id = id;
    c->cache = ObtemValorParametroInt(parametros, "HabilitaTraceCache", 1);
    c->nivel = ObtemValorParametroInt(parametros, "NivelTrace", 1);
    char chave[284] = {};
    if (ObtemValorParametro(parametros, "ChaveTrace", chave, sizeof chave)) {
        CopiaTextoLimitado(c->chave[0], chave, sizeof c->chave[0]);
        if (std::strlen(chave) > 8) CopiaTextoLimitado(c->chave[1], chave + 8, sizeof c->chave[1]);
        ApagaBufferSeguro(chave, sizeof chave);
    }
    CopiaTextoLimitado(c->diretorio, (diretorio && *diretorio) ? diretorio : ".",
                       sizeof c->diretorio);
    CopiaTextoLimitado(c->padraoOriginal, padrao ? padrao : "", sizeof c->padraoOriginal);

    char lojaLimpa[kTamanhoCampo] = {};
    CopiaTextoLimitado(lojaLimpa, loja ? loja : "", sizeof lojaLimpa);
    LimpaParteNome(lojaLimpa);
    CopiaTextoLimitado(c->terminal, terminal ? terminal : "", sizeof c->terminal);
    LimpaParteNome(c->terminal);
    // Room for every token of a 128-character pattern replaced by a 128-character code.
    char trabalho[kTamanhoCampo * 20] = {};
    CopiaTextoLimitado(trabalho, c->padraoOriginal, sizeof trabalho);
    SubstituiMarca(trabalho, sizeof trabalho, "<LOJA/>", lojaLimpa);
    SubstituiMarca(trabalho, sizeof trabalho, "<TERM/>", c->terminal);
    CopiaTextoLimitado(c->padrao, trabalho, sizeof c->padrao);

    TraceDefineDiretorioErro(c->diretorio);
    {
        SemaforoEscopo escopo(TravaTrace());
        estado.atual = c;
    }
    return c;
}

GrupoTrace::GrupoTrace() {
    ++profundidadeGrupo;
}

GrupoTrace::~GrupoTrace() {
    if (--profundidadeGrupo > 0 || gravando) return;
    SemaforoEscopo escopo(TravaTrace());
    // Inside an export the entries stay held until the next point where it may wait.
    if (estado.reter) return;
    MarcaGravando marca;
    EscreveRetidasTravado();
}

void TraceEscreveRetidas() {
    if (gravando) return;
    SemaforoEscopo escopo(TravaTrace());
    MarcaGravando marca;
    EscreveRetidasTravado();
}

void TraceRetemEntradas(bool reter) {
    {
        SemaforoEscopo escopo(TravaTrace());
        estado.reter = reter;
        if (!reter && !gravando) {
            MarcaGravando marca;
            EscreveRetidasTravado();
        }
    }
    plat::avisoEspera.store(reter ? TraceEscreveRetidas : nullptr, std::memory_order_release);
}

void TraceMantemArquivo(bool manter) {
    SemaforoEscopo escopo(TravaTrace());
    estado.manter = manter;
    if (!manter) FechaMantido();
}

void TraceFecha(ContextoTrace* contexto) {
    // No entry can be using the context once it is no longer current under the lock.
    SemaforoEscopo escopo(TravaTrace());
    if (!gravando) {
        MarcaGravando marca;
        EscreveRetidasTravado();
    }
    estado.atual = nullptr;
    FechaMantido();
    if (!contexto) return;
    ApagaBufferSeguro(contexto->chave, sizeof contexto->chave);
    MEMORIA_LIBERA(contexto);
}

ContextoTrace* TraceContextoAtual() {
    SemaforoEscopo escopo(TravaTrace());
    return estado.atual;
}

void TraceGrava(const char* funcao, const char* rotulo, uint16_t tipo, const void* dados,
                int32_t tamanho) {
    if (gravando) return;
    SemaforoEscopo escopo(TravaTrace());
    GravaEntradaTravada(estado.atual, funcao, rotulo, tipo, dados, tamanho);
}

void TraceTexto(const char* funcao, const char* rotulo, const char* texto) {
    TraceGrava(funcao, rotulo, kTraceTexto, texto,
               texto ? static_cast<int32_t>(std::strlen(texto)) : 0);
}

void TraceInteiro(const char* funcao, const char* rotulo, int32_t valor) {
    uint8_t bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>((static_cast<uint32_t>(valor) >> (8 * i)) & 0xFF);
    TraceGrava(funcao, rotulo, kTraceInteiro, bytes, 4);
}

void TraceBinario(const char* funcao, const char* rotulo, const void* dados, int32_t tamanho) {
    TraceGrava(funcao, rotulo, kTraceBinario, dados, tamanho);
}

void TraceTextoContexto(ContextoTrace* contexto, const char* funcao, const char* rotulo,
                        const char* texto) {
    GravaEntrada(contexto, funcao, rotulo, kTraceTexto, texto,
                 texto ? static_cast<int32_t>(std::strlen(texto)) : 0);
}

void TraceBinarioContexto(ContextoTrace* contexto, const char* funcao, const char* rotulo,
                          const void* dados, int32_t tamanho) {
    GravaEntrada(contexto, funcao, rotulo, kTraceBinario, dados, tamanho);
}

void TraceTamanho(const char* funcao, const char* rotulo, int32_t tamanho) {
    TraceInteiro(funcao, rotulo, tamanho);
}

void TraceTamanhoTexto(const char* funcao, const char* rotulo, const char* texto) {
    TraceInteiro(funcao, rotulo, texto ? static_cast<int32_t>(std::strlen(texto)) : 0);
}

// Items whose value must never reach the trace: the enciphered card number and the keys of
// the phone capture on the PIN pad.
const char* TextoParametrosCensurado(const char* texto) {
    if (!texto) return texto;
    for (const char* item :
         {"NumCartaoCripto=", "ChaveColetaTelefonePinPad=", "ChaveAcessoColetaTelefonePinPad="})
        if (std::strstr(texto, item)) return kTextoCensurado;
    return texto;
}

void TraceParametrosAdicionais(const char* funcao, const char* texto) {
    TraceTexto(funcao, "pParamAdic", TextoParametrosCensurado(texto));
}

void TraceDefineCallback(ContextoTrace* contexto, void* callback) {
    if (contexto) contexto->callback = callback;
}

void TraceObtemConfiguracao(ContextoTrace* contexto, char* buffer, int32_t tamanho) {
    if (!buffer || tamanho <= 0) return;
    buffer[0] = '\0';
    if (!contexto) return;
    std::snprintf(buffer, static_cast<std::size_t>(tamanho), "DiretorioTrace=%s,ArquivoTrace=%s",
                  contexto->diretorio, contexto->padrao);
}

int32_t LimpaLogAntigo(ContextoTrace* contexto, const char* padrao, int32_t dias) {
    if (!contexto) return -1;
    if (dias <= 0 || !padrao) return 0;
    struct Marca {
        const char* token;
        int32_t largura;
        char marcador;
    };
    // One marker character per token; control characters never appear in a pattern.
    static constexpr Marca kMarcas[] = {
        {"<LOJA/>", 8, '\x01'}, {"<TERM/>", 8, '\x02'}, {"<YYYY/>", 4, '\x03'},
        {"<YY/>", 2, '\x04'},   {"<MM/>", 2, '\x05'},   {"<DD/>", 2, '\x06'},
        {"<HH/>", 2, '\x07'},   {"<NN/>", 2, '\x0E'},   {"<SS/>", 2, '\x0F'},
    };
    char busca[kTamanhoCampo * 2] = {};
    char modelo[kTamanhoCampo * 2] = {};
    CopiaTextoLimitado(busca, padrao, sizeof busca);
    CopiaTextoLimitado(modelo, padrao, sizeof modelo);
    for (const Marca& m : kMarcas) {
        SubstituiTexto(busca, sizeof busca, m.token, std::string(m.largura, '?').c_str());
        SubstituiTexto(modelo, sizeof modelo, m.token, std::string(m.largura, m.marcador).c_str());
    }
    // The pattern may name a subfolder of the trace folder.
    std::string pasta = contexto->diretorio;
    std::string nomeBusca = busca;
    std::string nomeModelo = modelo;
    const std::size_t corte = nomeBusca.find_last_of("/\\");
    if (corte != std::string::npos) {
        pasta = CaminhoNaPasta(contexto->diretorio, nomeBusca.substr(0, corte).c_str());
        nomeBusca = nomeBusca.substr(corte + 1);
        nomeModelo = nomeModelo.substr(corte + 1);
    }
    const auto entradas = plat::DiretorioSOLista(pasta.c_str(), nomeBusca.c_str());
    int32_t encontrados = 0;
    plat::DataHora hoje{};
    plat::DataHoraLocal(hoje);
    const int32_t diaHoje = DataParaNumeroDias(hoje.ano, hoje.mes, hoje.dia);
    for (const auto& e : entradas) {
        if (e.diretorio) continue;
        ++encontrados;
        char ano[8] = {}, mes[4] = {}, dia[4] = {};
        int32_t valorAno = 0;
        if (ExtraiCampoPorPadrao(e.nome.c_str(), ano, nomeModelo.c_str(), "\x03\x03\x03\x03")) {
            if (!TextoSoDigitos(ano)) continue;
            valorAno = ConverteTextoParaInt(ano);
        } else if (ExtraiCampoPorPadrao(e.nome.c_str(), ano, nomeModelo.c_str(), "\x04\x04")) {
            if (!TextoSoDigitos(ano)) continue;
            valorAno = 2000 + ConverteTextoParaInt(ano);
        } else {
            continue;
        }
        if (!ExtraiCampoPorPadrao(e.nome.c_str(), mes, nomeModelo.c_str(), "\x05\x05") ||
            !ExtraiCampoPorPadrao(e.nome.c_str(), dia, nomeModelo.c_str(), "\x06\x06") ||
            !TextoSoDigitos(mes) || !TextoSoDigitos(dia))
            continue;
        const int32_t valorMes = ConverteTextoParaInt(mes);
        const int32_t valorDia = ConverteTextoParaInt(dia);
        if (valorAno < 1 || valorMes < 1 || valorMes > 12 || valorDia < 1 ||
            valorDia > DiasNoMes(valorMes, valorAno))
            continue;
        const int32_t idade = diaHoje - DataParaNumeroDias(valorAno, valorMes, valorDia);
        if (idade < dias) continue;
        const std::string caminho = CaminhoNaPasta(pasta.c_str(), e.nome.c_str());
        TraceTexto("LimpaLogAntigo", "Arquivo", caminho.c_str());
        ArquivoApaga(caminho.c_str());
    }
    return encontrados ? 0 : -2;
}

void ObtemTextoUltimoErro(char* buffer, int32_t tamanho) {
    if (!buffer || tamanho <= 0) return;
    const int32_t codigo = plat::ErroSistemaUltimo();
    const std::string mensagem = plat::ErroSistemaMensagem(codigo);
    char texto[256] = {};
    CopiaTextoLimitado(texto, mensagem.c_str(), sizeof texto);
    RemoveBrancosExtremos(texto);
    std::snprintf(buffer, static_cast<std::size_t>(tamanho), "%d - %s", static_cast<int>(codigo),
                  texto);
}

void ErroSistema(const char* texto) {
    char ultimo[300] = {};
    ObtemTextoUltimoErro(ultimo, sizeof ultimo);
    std::string s = "\n  LE: ";
    s += ultimo;
    s += "\n";
    if (texto) {
        s += "  BU: ";
        s += texto;
        s += "\n";
    }
    std::string usuario;
    int32_t erro = 0;
    if (!plat::UsuarioAtual(usuario, erro)) {
        usuario = std::to_string(erro) + " - " + plat::ErroSistemaMensagem(erro);
    }
    s += "  UN: ";
    s += usuario;
    s += "\n";
    TraceTexto("ErroSistema", "Erro", s.c_str());
}

void TracePermissoesCaminho(const char* caminho) {
    if (!caminho) return;
    const std::string completo = caminho;
    const char separador = plat::SeparadorDiretorio();
    // The root ("C:\" or "/") is not a level.
    const std::size_t inicio = separador == '\\' ? 3 : 1;
    for (std::size_t i = inicio; i < completo.size(); ++i) {
        if (completo[i] != separador) continue;
        const std::string nivel = completo.substr(0, i);
        plat::EstadoCaminho st{};
        if (!plat::CaminhoEstado(nivel.c_str(), st)) continue;
        // The 36-byte status record of the C library, field by field.
        uint8_t registro[36] = {};
        std::size_t p = 0;
        auto poe = [&](uint64_t v, std::size_t largura) {
            for (std::size_t b = 0; b < largura; ++b)
                registro[p++] = static_cast<uint8_t>(v >> (8 * b));
        };
        poe(st.dispositivo, 4);
        poe(st.inode, 2);
        poe(st.modo, 2);
        poe(st.ligacoes, 2);
        poe(st.usuario, 2);
        poe(st.grupo, 2);
        poe(0, 2);
        poe(st.dispositivoEspecial, 4);
        poe(static_cast<uint64_t>(st.tamanho), 4);
        poe(static_cast<uint64_t>(st.acesso), 4);
        poe(static_cast<uint64_t>(st.modificacao), 4);
        poe(static_cast<uint64_t>(st.mudanca), 4);
        TraceBinario("Prm", nivel.c_str(), registro, sizeof registro);
        const char* tipo = st.tipo == plat::TipoCaminho::Diretorio ? "Diretorio"
                           : st.tipo == plat::TipoCaminho::Arquivo ? "Arquivo"
                                                                   : "Desconhecido";
        char texto[1024];
        std::snprintf(texto, sizeof texto, "\n  FN: %s\n  FT: %s\n  PE: %4.4o\n  FS: %d\n",
                      nivel.c_str(), tipo, static_cast<unsigned>(st.modo & 07777u),
                      static_cast<int>(st.tamanho));
        TraceTexto("Prm", "Permissao", texto);
    }
}

void TraceDefineDiretorioErro(const char* diretorio) {
    if (!diretorio) diretorio = "";
    std::snprintf(estadoErro.diretorio, sizeof estadoErro.diretorio, "%s", diretorio);
}

void TraceCaminhoArquivoErro(char* destino, int32_t tamanho) {
    if (!destino || tamanho <= 0) return;
    destino[0] = '\0';
    if (!estadoErro.diretorio[0]) return;
    plat::DataHora dh{};
    plat::DataHoraLocal(dh);
    std::snprintf(destino, static_cast<std::size_t>(tamanho), "%s%cErro.%04d%02d%02d.dmp",
                  estadoErro.diretorio, plat::SeparadorDiretorio(), dh.ano, dh.mes, dh.dia);
}

int32_t GravaLinhaErro(const char* texto) {
    if (!texto || !estadoErro.diretorio[0]) return 0;
    char caminho[4200];
    TraceCaminhoArquivoErro(caminho, sizeof caminho);
    // Straight to the system: the leak report writes here while the tracker is closing.
    const plat::ArquivoSO f =
        plat::ArquivoSOAbre(caminho, plat::OpcoesAcrescimoCompartilhado(false));
    if (f == plat::kArquivoInvalido) return 0;
    plat::DataHora dh{};
    plat::DataHoraLocal(dh);
    char hora[16];
    std::snprintf(hora, sizeof hora, "%02u:%02u:%02u: ", static_cast<unsigned>(dh.hora),
                  static_cast<unsigned>(dh.minuto), static_cast<unsigned>(dh.segundo));
    // One write per line, so that lines of other processes never cut into it.
    std::string linha = hora;
    linha += texto;
    linha += '\n';
    plat::ArquivoSOEscreve(f, linha.data(), static_cast<int32_t>(linha.size()));
    return plat::ArquivoSOFecha(f);
}
