#include "foundation/biblsalvadados.h"

#include "foundation/FormatoArquivoChave.h"
#include "foundation/FuncoesEventos.h"
#include "foundation/FuncoesArquivo.h"
#include "foundation/FuncoesMemoria.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/ProcessoDll.h"
#include "foundation/TravaPasta.h"

#include "PlatArquivo.h"
#include "PlatCaminho.h"
#include "PlatRelogio.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

constexpr const char* kPastaChaves = "ChavesCliNavro";
constexpr const char* kSufixoTrabalho = ".tmp";
constexpr int32_t kMaximoNomeChave = 64;
// Widths of the stamps of the PIN-pad information record.
constexpr int32_t kLarguraServidorInformacoes = 81;
constexpr int32_t kLarguraLojaInformacoes = 10;
constexpr int32_t kLarguraTerminalInformacoes = 9;

struct ParDiretorios {
    std::string primeiro;
    std::string segundo;
};

struct EstadoArmazem {
    bool aberto = false;
    std::string base;
    ParDiretorios terminal;
    ParDiretorios pinPad;
    bool pinPadSelecionado = false;
    // The last number used; the store holds the last one of the block reserved.
    uint16_t nid = 0;
    int32_t nidsReservados = 0;
    // The block was written with its data flushed only, its folder not yet.
    bool nidSemPasta = false;
    // Folders whose entries changed after their last flush (a write that flushed only its
    // data, a deletion).
    std::vector<std::string> pastasSemDescarga;
    // The statistics block as last read or written, to skip a write that changes nothing.
    uint8_t estatisticas[kTamanhoEstatisticasRedecard] = {};
    bool estatisticasConhecidas = false;
};
EstadoArmazem estado;

// Whether key files exist, as last seen by this store during one export (ArmazemMantem-
// Existencias): a sale asks a few dozen times about the same handful of keys. The store's
// own writes and deletions keep it true; any other change of the folders it makes, and a
// path handed out of the store, forget it all. The keys found absent in the terminal's
// folder stay known from one export to the next while this library holds that folder
// (TravaPastaEstado: no other program of the terminal writes there); between exports the
// store's own checks, writes and deletions keep them true.
struct Existencias {
    bool ativo = false;
    std::unordered_map<std::string, bool> caminhos;
    // Folders this export wrote a key into.
    std::vector<std::string> pastas;
    // The holding of the terminal's folder the absent keys kept between exports belong to.
    uint32_t posse = 0;

    void Esquece() {
        caminhos.clear();
        pastas.clear();
        posse = 0;
    }
} existencias;

bool ChaveExiste(const std::string& caminho) {
    auto i = existencias.caminhos.find(caminho);
    if (existencias.ativo && i != existencias.caminhos.end()) return i->second;
    const bool existe = plat::CaminhoSOExiste(caminho.c_str());
    if (existencias.ativo)
        existencias.caminhos.emplace(caminho, existe);
    else if (i != existencias.caminhos.end())
        i->second = existe;
    return existe;
}

void SabeExistencia(const std::string& caminho, bool existe) {
    if (existencias.ativo) {
        existencias.caminhos[caminho] = existe;
        return;
    }
    auto i = existencias.caminhos.find(caminho);
    if (i != existencias.caminhos.end()) i->second = existe;
}

// Every change of the store's folders other than a key replaced or deleted starts here.
void PreparaEscrita() {
    existencias.Esquece();
    ArquivoPreparaEscrita(0);
}

// A name that becomes one folder level: no separator, no climbing, not empty.
bool NomePastaSeguro(const char* nome) {
    if (!nome || !nome[0]) return false;
    if (std::strcmp(nome, ".") == 0 || std::strstr(nome, "..")) return false;
    return !std::strchr(nome, '/') && !std::strchr(nome, '\\');
}

// The eight asterisks of a missing store code or terminal id are not a legal folder name
// on every system: they become underscores in the folder.
std::string NomePasta(const char* nome) {
    std::string pasta = nome;
    for (char& c : pasta)
        if (c == '*') c = '_';
    return pasta;
}

bool NomeChaveValido(const char* chave) {
    return NomePastaSeguro(chave) && std::strlen(chave) < kMaximoNomeChave;
}

const ParDiretorios& Par(int32_t flag) {
    return flag == kParPinPad ? estado.pinPad : estado.terminal;
}

std::string Pasta(int32_t flag) {
    if (!estado.aberto) return {};
    const char sep = plat::SeparadorDiretorio();
    const ParDiretorios& par = Par(flag);
    std::string pasta = estado.base;
    if (pasta.empty() || pasta.back() != sep) pasta += sep;
    pasta += kPastaChaves;
    pasta += sep;
    pasta += par.primeiro;
    pasta += sep;
    pasta += par.segundo;
    return pasta;
}

// The one place where the path of a key is built. Empty when it cannot be.
std::string Caminho(const char* chave, int32_t flag) {
    if (!NomeChaveValido(chave)) return {};
    std::string pasta = Pasta(flag);
    if (pasta.empty()) return {};
    pasta += plat::SeparadorDiretorio();
    pasta += chave;
    return pasta;
}

std::string PastaDe(const std::string& caminho) {
    const std::size_t p = caminho.rfind(plat::SeparadorDiretorio());
    return p == std::string::npos ? std::string(".") : caminho.substr(0, p);
}

// The folders of the key's path exist: made, or known from an earlier write of this
// export (true, nothing asked of the disk).
bool CriaPastasChave(const std::string& caminho) {
    const std::string pasta = PastaDe(caminho);
    auto& p = existencias.pastas;
    if (std::find(p.begin(), p.end(), pasta) != p.end()) return true;
    if (ArquivoCriaDiretorios(caminho.c_str()) == 0 && existencias.ativo) p.push_back(pasta);
    return false;
}

void TraceFalhaArquivo(const std::string& caminho) {
    ErroSistema(caminho.c_str());
    TracePermissoesCaminho(caminho.c_str());
}

// Tracked work buffer, wiped and released on every path out. The heap hands it out
// zeroed, so only the first usados bytes can ever have held data (a read sets it).
struct BufferTrabalho {
    uint8_t* dados = nullptr;
    int32_t tamanho = 0;
    int32_t usados = 0;
    explicit BufferTrabalho(int32_t n) : tamanho(n), usados(n) {
        if (n > 0) dados = static_cast<uint8_t*>(MEMORIA_ALOCA(static_cast<std::size_t>(n)));
    }
    void Usados(int32_t n) { usados = n < 0 ? 0 : n > tamanho ? tamanho : n; }
    ~BufferTrabalho() {
        if (!dados) return;
        ApagaBufferSeguro(dados, static_cast<std::size_t>(usados));
        dados = static_cast<uint8_t*>(MEMORIA_LIBERA(dados));
    }
    BufferTrabalho(const BufferTrabalho&) = delete;
    BufferTrabalho& operator=(const BufferTrabalho&) = delete;
};

struct ArquivoAberto {
    HandleArquivo* h;
    explicit ArquivoAberto(HandleArquivo* arquivo) : h(arquivo) {}
    ~ArquivoAberto() { ArquivoFecha(h); }
    ArquivoAberto(const ArquivoAberto&) = delete;
    ArquivoAberto& operator=(const ArquivoAberto&) = delete;
};

// Whole content of a file, at most maximo bytes. Bytes read, -30 when it cannot be opened.
int32_t LeArquivoChave(const std::string& caminho, uint8_t* destino, int32_t maximo) {
    ArquivoAberto arquivo(ArquivoAbre(caminho.c_str(), "rb"));
    if (!arquivo.h) return kErroArquivoAbre;
    return ArquivoLe(arquivo.h, destino, 1, maximo);
}

// A folder flushed covers every change of its entries made before.
void PastaDescarregada(const std::string& pasta) {
    auto& p = estado.pastasSemDescarga;
    p.erase(std::remove(p.begin(), p.end(), pasta), p.end());
}

void PastaSemDescarga(const std::string& pasta) {
    auto& p = estado.pastasSemDescarga;
    if (std::find(p.begin(), p.end(), pasta) == p.end()) p.push_back(pasta);
}

// Replaces the file with these bytes, creating its folders. 0, -30 or -31.
int32_t GravaArquivoChave(const std::string& caminho, const uint8_t* dados, int32_t n,
                          DescargaSubstituicao descarga = DescargaSubstituicao::Completa) {
    // The other keys stay as they were: the replace's temporary file never has a key's name.
    ArquivoPreparaEscrita(0);
    const bool pastaConhecida = CriaPastasChave(caminho);
    bool noLugar = false;
    int32_t r = ArquivoSubstituiAtomicoDescarga(caminho.c_str(), dados, n, descarga, &noLugar);
    // A folder removed behind the store's back since it was known is made again, as it was
    // before every write.
    if (r != 0 && pastaConhecida && !plat::DiretorioSOExiste(PastaDe(caminho).c_str())) {
        existencias.Esquece();
        if (ArquivoCriaDiretorios(caminho.c_str()) == 0)
            r = ArquivoSubstituiAtomicoDescarga(caminho.c_str(), dados, n, descarga, &noLugar);
    }
    if (r == 0) {
        SabeExistencia(caminho, true);
        if (descarga == DescargaSubstituicao::Completa) PastaDescarregada(PastaDe(caminho));
        const bool renomeou = descarga == DescargaSubstituicao::Dados ||
                              (descarga == DescargaSubstituicao::SobrescreveDados && !noLugar);
        if (renomeou) PastaSemDescarga(PastaDe(caminho));
        return 0;
    }
    // A failed replace may leave its temporary file behind.
    existencias.Esquece();
    TraceFalhaArquivo(caminho);
    return r == kErroArquivoAbre ? kErroArquivoAbre : kErroArquivoLeGrava;
}

// A deletion reaches the disk before it is reported, unless it may wait for the folder's
// next flush.
int32_t ApagaArquivoCaminho(const std::string& caminho, bool descarrega = true) {
    ArquivoPreparaEscrita(0);
    if (!ChaveExiste(caminho)) return 0;
    if (ArquivoApaga(caminho.c_str()) != 0) {
        existencias.Esquece();
        TraceFalhaArquivo(caminho);
        return kErroArquivoAbre;
    }
    SabeExistencia(caminho, false);
    const std::string pasta = PastaDe(caminho);
    if (!descarrega) {
        PastaSemDescarga(pasta);
        return 0;
    }
    if (plat::DiretorioSODescarrega(pasta.c_str()) == 0) PastaDescarregada(pasta);
    return 0;
}

// Appends bytes written through to the disk. 0, -30 or -31.
int32_t AcrescentaArquivoChave(const std::string& caminho, const uint8_t* dados, int32_t n,
                               int32_t tamanhoItem) {
    PreparaEscrita();
    ArquivoCriaDiretorios(caminho.c_str());
    ArquivoAberto arquivo(ArquivoAbreEx(caminho.c_str(), "ab", 0));
    if (!arquivo.h) {
        TraceFalhaArquivo(caminho);
        return kErroArquivoAbre;
    }
    // A torn item left by an earlier failure would shift every later one: refuse.
    if (ArquivoTamanho(arquivo.h) % static_cast<uint32_t>(tamanhoItem) != 0)
        return kErroArquivoLeGrava;
    if (ArquivoEscreve(arquivo.h, dados, 1, n) != n || ArquivoDescarrega(arquivo.h) != 0) {
        TraceFalhaArquivo(caminho);
        return kErroArquivoLeGrava;
    }
    return 0;
}

int32_t LeItemArquivoChave(const std::string& caminho, int64_t posicao, uint8_t* destino,
                           int32_t n) {
    ArquivoAberto arquivo(ArquivoAbre(caminho.c_str(), "rb"));
    if (!arquivo.h) return kErroArquivoAbre;
    if (posicao > INT32_MAX || ArquivoPosiciona(arquivo.h, static_cast<int32_t>(posicao), 0) != 0)
        return kErroArquivoLeGrava;
    return ArquivoLe(arquivo.h, destino, 1, n) == n ? 0 : kErroArquivoLeGrava;
}

void EscreveU16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void EscreveU32(uint8_t* p, uint32_t v) {
    for (int32_t k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
}
uint32_t LeU16(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
}
uint32_t LeU32(const uint8_t* p) {
    uint32_t v = 0;
    for (int32_t k = 0; k < 4; ++k) v |= static_cast<uint32_t>(p[k]) << (8 * k);
    return v;
}

std::string ChaveIndice(const char* formato, int32_t a) {
    char chave[kMaximoNomeChave];
    std::snprintf(chave, sizeof chave, formato, a);
    return chave;
}
std::string ChaveIndice(const char* formato, int32_t a, int32_t b) {
    char chave[kMaximoNomeChave];
    std::snprintf(chave, sizeof chave, formato, a, b);
    return chave;
}

std::string ChaveTrabalho(const char* chave) {
    return std::string(chave) + kSufixoTrabalho;
}

// Length of a text stored in a field of a record, never past the field.
int32_t TamanhoCampo(const uint8_t* campo, int32_t largura) {
    int32_t n = 0;
    while (n < largura && campo[n]) ++n;
    return n;
}

bool CampoIgual(const uint8_t* campo, int32_t largura, const char* texto) {
    const int32_t n = TamanhoCampo(campo, largura);
    const std::size_t t = std::strlen(texto);
    return t == static_cast<std::size_t>(n) && std::memcmp(campo, texto, t) == 0;
}

void CarimbaCampo(uint8_t* campo, int32_t largura, const char* texto) {
    std::memset(campo, 0, static_cast<std::size_t>(largura));
    CopiaTextoLimitado(reinterpret_cast<char*>(campo), texto, static_cast<std::size_t>(largura));
}

// Today as YYYYMMDD with somaDias added to the day of the month, not normalised.
void DataHoje(char (&destino)[16], int32_t somaDias) {
    plat::DataHora dh{};
    plat::DataHoraLocal(dh);
    const auto parte = [](int32_t v, int32_t limite) {
        return static_cast<unsigned>(v < 0 ? 0 : v % limite);
    };
    std::snprintf(destino, sizeof destino, "%04u%02u%02u", parte(dh.ano, 10000),
                  parte(dh.mes, 100), parte(dh.dia + somaDias, 100));
}

} // namespace

// ---- Folders ----

std::string MapeiaDiretorioBase(const char* base) {
    const std::string dll = DiretorioDll() ? DiretorioDll() : "";
    if (!base || !base[0]) return dll;
    const bool unidade = ((base[0] >= 'A' && base[0] <= 'Z') || (base[0] >= 'a' && base[0] <= 'z')) &&
                         base[1] == ':';
    // A drive path is a folder of its own where the system has drives, else the DLL's.
    if (unidade && !plat::CaminhoAbsoluto(base)) return dll;
    std::string caminho = base;
    const char sep = plat::SeparadorDiretorio();
    for (char& c : caminho)
        if (c == '\\' || c == '/') c = sep;
    if (plat::CaminhoAbsoluto(caminho.c_str())) return caminho;
    if (caminho.size() >= 2 && caminho[0] == '.' && caminho[1] == sep) caminho.erase(0, 2);
    if (caminho == ".") caminho.clear();
    if (dll.empty()) return caminho.empty() ? std::string(".") : caminho;
    return caminho.empty() ? dll : dll + sep + caminho;
}

int32_t DefineDiretoriosChaves(const char* base, const char* loja, const char* terminal) {
    if (!NomePastaSeguro(loja) || !NomePastaSeguro(terminal)) {
        TraceTexto("DDC", "Err.NomeInvalido", loja);
        ReiniciaArmazemChaves();
        return -1;
    }
    existencias.Esquece();
    estado.base = MapeiaDiretorioBase(base);
    estado.terminal = {NomePasta(loja), NomePasta(terminal)};
    if (!estado.pinPadSelecionado) estado.pinPad = estado.terminal;
    estado.aberto = true;
    estado.estatisticasConhecidas = false;
    return 0;
}

int32_t DefineDiretoriosPinPad(const char* primeiro, const char* segundo) {
    if (!NomePastaSeguro(primeiro) || !NomePastaSeguro(segundo)) return -1;
    existencias.Esquece();
    estado.pinPad = {NomePasta(primeiro), NomePasta(segundo)};
    estado.pinPadSelecionado = true;
    return 0;
}

int32_t SelecionaDiretorioPinPad(const char* serial, int32_t tamanho) {
    if (!serial || tamanho <= 0) return -1;
    char parte[128];
    const std::size_t n = static_cast<std::size_t>(tamanho) < sizeof parte - 1
                              ? static_cast<std::size_t>(tamanho)
                              : sizeof parte - 1;
    std::size_t k = 0;
    while (k < n && serial[k]) {
        parte[k] = serial[k];
        ++k;
    }
    parte[k] = '\0';
    char letras[128];
    ExtraiLetrasDigitos(parte, letras, sizeof letras);
    return DefineDiretoriosPinPad("PinPad", letras);
}

std::string DiretorioChaves(int32_t flag) {
    existencias.Esquece();
    return Pasta(flag);
}

int32_t MontaCaminhoChave(char* buffer, int32_t tamanho, const char* chave, int32_t flag) {
    // Its holder may write there.
    existencias.Esquece();
    if (!buffer || tamanho <= 0) return -1;
    buffer[0] = '\0';
    const std::string caminho = Caminho(chave, flag);
    if (caminho.empty() || caminho.size() >= static_cast<std::size_t>(tamanho)) return -1;
    std::memcpy(buffer, caminho.c_str(), caminho.size() + 1);
    return 0;
}

const char* LojaChaves() {
    return estado.terminal.primeiro.c_str();
}

const char* TerminalChaves() {
    return estado.terminal.segundo.c_str();
}

void ArmazemMantemExistencias(bool manter) {
    existencias.ativo = manter;
    existencias.pastas.clear();
    // Kept across exports: what the store knows is absent from the folder it holds.
    const std::string pasta = Pasta(kParTerminal);
    const uint32_t posse = pasta.empty() ? 0 : PosseAtualPastaEstado(pasta);
    if (manter) {
        if (posse == 0 || posse != existencias.posse) existencias.Esquece();
        return;
    }
    if (posse == 0) {
        existencias.Esquece();
        return;
    }
    const char sep = plat::SeparadorDiretorio();
    auto naPasta = [&](const std::string& c) {
        return c.size() > pasta.size() + 1 && c.compare(0, pasta.size(), pasta) == 0 &&
               c[pasta.size()] == sep && c.find(sep, pasta.size() + 1) == std::string::npos;
    };
    for (auto i = existencias.caminhos.begin(); i != existencias.caminhos.end();)
        i = i->second || !naPasta(i->first) ? existencias.caminhos.erase(i) : std::next(i);
    existencias.posse = posse;
}

void ReiniciaArmazemChaves() {
    estado = EstadoArmazem{};
    existencias.Esquece();
}

// ---- Core operations ----

int32_t LeChave(const char* chave, void* buffer, int32_t tamanho, int32_t flag) {
    return LeChaveSituacao(chave, buffer, tamanho, flag, nullptr);
}

int32_t LeChaveSituacao(const char* chave, void* buffer, int32_t tamanho, int32_t flag,
                        SituacaoChave* situacao) {
    if (situacao) *situacao = SituacaoChave::Ausente;
    if (!buffer || tamanho < 0) return 0;
    std::memset(buffer, 0, static_cast<std::size_t>(tamanho));
    const std::string caminho = Caminho(chave, flag);
    if (caminho.empty()) return 0;
    // From here a record that does not come back whole exists but cannot be read.
    if (!ChaveExiste(caminho)) return 0;
    if (situacao) *situacao = SituacaoChave::Ilegivel;
    // One byte more than a full record tells a longer file apart.
    const int32_t maximo = tamanho + kTamanhoChecksumChave + 1;
    BufferTrabalho trabalho(maximo);
    if (!trabalho.dados) {
        TraceInteiro("LC", "Err.FaltaMemoria", maximo);
        if (situacao) *situacao = SituacaoChave::Falha;
        return 0;
    }
    int32_t lidos = LeArquivoChave(caminho, trabalho.dados, maximo);
    trabalho.Usados(lidos);
    if (lidos < 0) return 0;
    if (lidos < kTamanhoChecksumChave) {
        TraceTexto("LC", "Err.DadosInsufic", chave);
        return 0;
    }
    const bool longo = lidos == maximo;
    if (longo) lidos = maximo - 1;
    uint32_t calculado = 0;
    const int32_t n = ConfereArquivoChave(trabalho.dados, lidos, &calculado);
    if (n < 0 || longo) {
        char texto[16];
        std::snprintf(texto, sizeof texto, "%x", calculado);
        TraceTexto("LC", "Err.CRC", texto);
        return 0;
    }
    std::memcpy(buffer, trabalho.dados, static_cast<std::size_t>(n));
    if (situacao) *situacao = SituacaoChave::Lida;
    return n;
}

namespace {

std::string CaminhoSeparado(const char* chave, int32_t flag) {
    const std::string caminho = Caminho(chave, flag);
    return caminho.empty() ? caminho : caminho + kSufixoChaveSeparada;
}

void RegistraOcorrencia(const std::string& texto) {
    TraceTexto("SCI", "Ocorrencia", texto.c_str());
    GravaLinhaErro(texto.c_str());
    RegistraEvento(0, texto.c_str());
}

} // namespace

int32_t SeparaChaveIlegivel(const char* chave, int32_t flag) {
    const std::string caminho = Caminho(chave, flag);
    const std::string separado = CaminhoSeparado(chave, flag);
    if (caminho.empty()) return -1;
    if (plat::CaminhoSOExiste(separado.c_str())) {
        // The one set aside earlier is evidence too: this one stays where it is.
        RegistraOcorrencia("Registro ilegivel mantido (ja existe " + separado + "): " + caminho);
        return -1;
    }
    PreparaEscrita();
    if (ArquivoMove(caminho.c_str(), separado.c_str()) != 0) {
        TraceFalhaArquivo(caminho);
        RegistraOcorrencia("Registro ilegivel nao separado: " + caminho);
        return -1;
    }
    plat::DiretorioSODescarrega(PastaDe(caminho).c_str());
    RegistraOcorrencia("Registro ilegivel separado: " + caminho + " -> " + separado);
    return 0;
}

int32_t ExisteChaveSeparada(const char* chave, int32_t flag) {
    const std::string separado = CaminhoSeparado(chave, flag);
    return !separado.empty() && plat::CaminhoSOExiste(separado.c_str()) ? 1 : 0;
}

int32_t GravaChave(const char* chave, const void* dados, int32_t n, int32_t flag) {
    return GravaChaveDescarga(chave, dados, n, flag, DescargaSubstituicao::Completa);
}

int32_t GravaChaveDescarga(const char* chave, const void* dados, int32_t n, int32_t flag,
                           DescargaSubstituicao descarga) {
    if (n < 0 || (n > 0 && !dados) || n > kMaximoRegistroChave) return 0;
    const std::string caminho = Caminho(chave, flag);
    if (caminho.empty()) return 0;
    BufferTrabalho trabalho(n + kTamanhoChecksumChave);
    if (!trabalho.dados) {
        TraceInteiro("GC", "Err.FaltaMemoria", n);
        return 0;
    }
    MontaArquivoChave(static_cast<const uint8_t*>(dados), n, trabalho.dados);
    if (GravaArquivoChave(caminho, trabalho.dados, trabalho.tamanho, descarga) != 0) return 0;
    return n;
}

int32_t ApagaChave(const char* chave, int32_t flag) {
    const std::string caminho = Caminho(chave, flag);
    if (caminho.empty()) return kErroArquivoAbre;
    return ApagaArquivoCaminho(caminho);
}

int32_t ApagaChaveAdiada(const char* chave, int32_t flag) {
    const std::string caminho = Caminho(chave, flag);
    if (caminho.empty()) return kErroArquivoAbre;
    return ApagaArquivoCaminho(caminho, false);
}

int32_t DescarregaPastaChaves(int32_t flag) {
    const std::string pasta = Pasta(flag);
    const auto& p = estado.pastasSemDescarga;
    if (pasta.empty() || std::find(p.begin(), p.end(), pasta) == p.end()) return 0;
    if (plat::DiretorioSODescarrega(pasta.c_str()) != 0) return -1;
    PastaDescarregada(pasta);
    return 0;
}

int32_t AcrescentaItemChave(const char* chave, const void* item, int32_t s, int32_t flag) {
    if (!item || s <= 0 || s > kMaximoRegistroChave) return 0;
    const std::string caminho = Caminho(chave, flag);
    if (caminho.empty()) return 0;
    BufferTrabalho trabalho(s + kTamanhoChecksumChave);
    if (!trabalho.dados) return 0;
    MontaArquivoChave(static_cast<const uint8_t*>(item), s, trabalho.dados);
    return AcrescentaArquivoChave(caminho, trabalho.dados, trabalho.tamanho, trabalho.tamanho) == 0
               ? s
               : 0;
}

int32_t LeItemChave(const char* chave, int32_t i, int32_t s, void* buffer, int32_t tamanho,
                    int32_t flag) {
    if (!buffer || s <= 0 || s > tamanho) return -1;
    if (i < 0 || s > kMaximoRegistroChave) return 0;
    const std::string caminho = Caminho(chave, flag);
    if (caminho.empty()) return 0;
    BufferTrabalho trabalho(s + kTamanhoChecksumChave);
    if (!trabalho.dados) return 0;
    const int64_t posicao = static_cast<int64_t>(i) * trabalho.tamanho;
    if (LeItemArquivoChave(caminho, posicao, trabalho.dados, trabalho.tamanho) != 0) return 0;
    if (ConfereArquivoChave(trabalho.dados, trabalho.tamanho, nullptr) != s) return 0;
    std::memcpy(buffer, trabalho.dados, static_cast<std::size_t>(s));
    return s;
}

// ---- File operations of the store ----

int32_t ExisteArquivoChave(const char* chave, int32_t flag) {
    const std::string caminho = Caminho(chave, flag);
    return !caminho.empty() && ChaveExiste(caminho) ? 1 : 0;
}

int32_t CriaChaveVazia(const char* chave, int32_t flag) {
    const std::string caminho = Caminho(chave, flag);
    if (caminho.empty()) return kErroArquivoAbre;
    return GravaArquivoChave(caminho, nullptr, 0);
}

int32_t ApagaArquivoChave(const char* chave, int32_t flag) {
    return ApagaChave(chave, flag);
}

int32_t EfetivaArquivoChaveTemporario(const char* chave, int32_t flag) {
    const std::string caminho = Caminho(chave, flag);
    if (caminho.empty()) return -1;
    PreparaEscrita();
    // The rename replaces the key in one step: no moment without a table.
    if (ArquivoMove((caminho + kSufixoTrabalho).c_str(), caminho.c_str()) != 0) {
        TraceFalhaArquivo(caminho);
        return -1;
    }
    if (plat::DiretorioSODescarrega(PastaDe(caminho).c_str()) == 0)
        PastaDescarregada(PastaDe(caminho));
    return 0;
}

namespace {

int32_t CopiaChaveEntrePares(const char* chave, int32_t de, int32_t para) {
    const std::string origem = Caminho(chave, de);
    const std::string destino = Caminho(chave, para);
    if (origem.empty() || destino.empty()) return kErroArquivoAbre;
    if (origem == destino) return 0;
    if (!plat::CaminhoSOExiste(origem.c_str())) return kErroArquivoAbre;
    PreparaEscrita();
    ArquivoCriaDiretorios(destino.c_str());
    if (ArquivoCopia(origem.c_str(), destino.c_str()) != 0) {
        TraceFalhaArquivo(destino);
        return kErroArquivoLeGrava;
    }
    return 0;
}

} // namespace

int32_t CopiaChaveParaPinPad(const char* chave) {
    return CopiaChaveEntrePares(chave, kParTerminal, kParPinPad);
}

int32_t CopiaChaveDoPinPad(const char* chave) {
    return CopiaChaveEntrePares(chave, kParPinPad, kParTerminal);
}

// ---- Typed records ----

int32_t LeDadosVenda(void* registro) {
    return LeChave("00", registro, kTamanhoDadosVenda, kParTerminal);
}
// Written over the record already there, in one write of its 125 bytes at the start of the
// file and its data flush: a write of at most 512 bytes within the file's first sector is
// laid down by the disk whole or not at all (the assumption a well-known database makes for
// its control file, kept under 512 bytes for that reason), so the old record or the new one
// survives a power loss.
// A new record (none yet, or one of another size) is replaced as a file, its folder entry
// reaching the disk with the next complete write. Either way its data is on disk before any
// request of this sale goes out or any approval of it is recorded.
static_assert(kTamanhoDadosVenda + kTamanhoChecksumChave <= kMaximoEscritaNoLugar,
              "the sale context must fit one write within the first sector");
int32_t GravaDadosVenda(const void* registro) {
    return GravaChaveDescarga("00", registro, kTamanhoDadosVenda, kParTerminal,
                              DescargaSubstituicao::SobrescreveDados);
}

int32_t LeConfirmacoes(void* imagem, int32_t tamanho, SituacaoChave* situacao) {
    if (situacao) *situacao = SituacaoChave::Falha;
    if (!imagem || tamanho < kCabecalhoConfirmacoes) return 0;
    const int32_t maximo = tamanho < kTamanhoConfirmacoes ? tamanho : kTamanhoConfirmacoes;
    const int32_t n = LeChaveSituacao("01", imagem, maximo, kParTerminal, situacao);
    if (n % kTamanhoRegistroConfirmacao == kCabecalhoConfirmacoes) return n;
    // A table of another size is no table: it cannot be read.
    if (situacao && *situacao == SituacaoChave::Lida) *situacao = SituacaoChave::Ilegivel;
    return 0;
}

int32_t GravaConfirmacoes(const void* imagem, int32_t quantidade, DescargaSubstituicao descarga) {
    TraceInteiro("GravaConfirmacoes", "qtd", quantidade);
    if (quantidade < 0 || quantidade > kMaximoConfirmacoes) return 0;
    return GravaChaveDescarga("01", imagem,
                              kCabecalhoConfirmacoes + quantidade * kTamanhoRegistroConfirmacao,
                              kParTerminal, descarga);
}

int32_t LeChaveReenvio4(void* buffer, int32_t tamanho) {
    return LeChave("02", buffer, tamanho, kParTerminal);
}
int32_t GravaChaveReenvio4(const void* dados, int32_t n) {
    return GravaChave("02", dados, n, kParTerminal);
}
int32_t ApagaChaveReenvio4() {
    return ApagaChave("02", kParTerminal);
}

int32_t LeComprovanteSalvo(void* buffer, int32_t tamanho) {
    return LeChave("04", buffer, tamanho, kParTerminal);
}

// The receipts kept for a reprint carry no money: written where they are, nothing waits
// for the disk, and a crash may lose them (a short or torn record reads as none).
int32_t GravaComprovanteSalvo(const void* dados, int32_t n) {
    // The old receipt's further copy goes first: never beside a receipt it does not belong to.
    ApagaChaveAdiada("05", kParTerminal);
    return GravaChaveDescarga("04", dados, n, kParTerminal, DescargaSubstituicao::NoLugar);
}

int32_t LeViaComprovanteSalva(void* buffer, int32_t tamanho) {
    return LeChave("05", buffer, tamanho, kParTerminal);
}
int32_t GravaViaComprovanteSalva(const void* dados, int32_t n) {
    return GravaChaveDescarga("05", dados, n, kParTerminal, DescargaSubstituicao::Nenhuma);
}

int32_t LeEstadoCaixaCB(void* registro) {
    return LeChave("07", registro, kTamanhoEstadoCaixaCB, kParTerminal);
}
int32_t GravaEstadoCaixaCB(const void* registro) {
    return GravaChave("07", registro, kTamanhoEstadoCaixaCB, kParTerminal);
}

int32_t LeDadosBanrisul(void* registro) {
    return LeChave("09", registro, kTamanhoDadosBanrisul, kParTerminal);
}
int32_t GravaDadosBanrisul(const void* registro) {
    return GravaChave("09", registro, kTamanhoDadosBanrisul, kParTerminal);
}

int32_t LeEstatisticasRedecard(void* registro) {
    if (!registro) return 1;
    const bool lido = LeChave("0A", registro, kTamanhoEstatisticasRedecard, kParTerminal) ==
                      kTamanhoEstatisticasRedecard;
    if (!lido) std::memset(registro, 0, kTamanhoEstatisticasRedecard);
    std::memcpy(estado.estatisticas, registro, kTamanhoEstatisticasRedecard);
    estado.estatisticasConhecidas = lido;
    return lido ? 0 : 1;
}

// Counters without money: written once per call when they changed, nothing waits for the
// disk, and a power loss may lose them (a damaged block reads as zeros).
int32_t GravaEstatisticasRedecard(const void* registro) {
    if (!registro) return 1;
    if (estado.estatisticasConhecidas &&
        std::memcmp(estado.estatisticas, registro, kTamanhoEstatisticasRedecard) == 0)
        return 0;
    if (GravaChaveDescarga("0A", registro, kTamanhoEstatisticasRedecard, kParTerminal,
                           DescargaSubstituicao::Nenhuma) != kTamanhoEstatisticasRedecard)
        return 1;
    std::memcpy(estado.estatisticas, registro, kTamanhoEstatisticasRedecard);
    estado.estatisticasConhecidas = true;
    return 0;
}

int32_t LeInformacoesPinPadEnviadas(void* registro, const char* servidor) {
    if (!registro) return 1;
    auto* r = static_cast<uint8_t*>(registro);
    const int32_t n = LeChave("0C", r, kTamanhoInformacoesPinPad, kParTerminal);
    if (n == kTamanhoInformacoesPinPad &&
        CampoIgual(r, kLarguraServidorInformacoes, servidor ? servidor : "") &&
        CampoIgual(r + kPosicaoLojaInformacoesPinPad, kLarguraLojaInformacoes, LojaChaves()) &&
        CampoIgual(r + kPosicaoTerminalInformacoesPinPad, kLarguraTerminalInformacoes,
                   TerminalChaves()))
        return n;
    std::memset(r, 0, kTamanhoInformacoesPinPad);
    return 1;
}

int32_t GravaInformacoesPinPadEnviadas(void* registro, const char* servidor) {
    if (!registro) return 1;
    auto* r = static_cast<uint8_t*>(registro);
    CarimbaCampo(r, kLarguraServidorInformacoes, servidor ? servidor : "");
    CarimbaCampo(r + kPosicaoLojaInformacoesPinPad, kLarguraLojaInformacoes, LojaChaves());
    CarimbaCampo(r + kPosicaoTerminalInformacoesPinPad, kLarguraTerminalInformacoes,
                 TerminalChaves());
    return GravaChave("0C", r, kTamanhoInformacoesPinPad, kParTerminal) ==
                   kTamanhoInformacoesPinPad
               ? 0
               : 1;
}

int32_t LeDataInformacoesPinPad(char* data) {
    if (!data) return 1;
    const int32_t n = LeChave("10", data, kTamanhoData, kParTerminal);
    if (n == kTamanhoData) return n;
    std::memcpy(data, "00000000", kTamanhoData);
    return 1;
}

int32_t GravaDataInformacoesPinPad(const char* data) {
    return GravaChave("10", data, kTamanhoData, kParTerminal) == kTamanhoData ? 0 : 1;
}

int32_t LeTabelaCartaoSeguro(void* buffer, int32_t tamanho) {
    return LeChave("11", buffer, tamanho, kParTerminal);
}
int32_t GravaTabelaCartaoSeguro(const void* dados, int32_t n) {
    if (n > kTamanhoTabelaCartaoSeguro) return 0;
    return GravaChave("11", dados, n, kParTerminal);
}
int32_t LeChaveTabelaCartaoSeguro(void* buffer, int32_t tamanho) {
    return LeChave("12", buffer, tamanho, kParTerminal);
}
int32_t GravaChaveTabelaCartaoSeguro(const void* dados, int32_t n) {
    if (n > kTamanhoChaveTabelaCartaoSeguro) return 0;
    return GravaChave("12", dados, n, kParTerminal);
}

int32_t LeControlePinPad(void* registro) {
    return LeChave("1C", registro, kTamanhoControlePinPad, kParTerminal);
}
int32_t GravaControlePinPad(const void* registro) {
    if (!registro) return 0;
    // Written at every configuration: the disk is left alone when nothing changed.
    uint8_t atual[kTamanhoControlePinPad];
    if (LeChave("1C", atual, kTamanhoControlePinPad, kParTerminal) == kTamanhoControlePinPad &&
        std::memcmp(atual, registro, kTamanhoControlePinPad) == 0)
        return kTamanhoControlePinPad;
    return GravaChave("1C", registro, kTamanhoControlePinPad, kParTerminal);
}

int32_t LeDadosVoucher(void* buffer, int32_t tamanho) {
    return LeChave("1D", buffer, tamanho, kParTerminal);
}
int32_t GravaDadosVoucher(const void* dados, int32_t n) {
    return GravaChave("1D", dados, n, kParTerminal);
}
int32_t ApagaDadosVoucher() {
    return ApagaChave("1D", kParTerminal);
}

int32_t LeDadosRecarga0D(int32_t grupo, void* buffer, int32_t tamanho) {
    return LeChave(ChaveIndice("0D_%d", grupo).c_str(), buffer, tamanho, kParTerminal);
}
int32_t GravaDadosRecarga0D(int32_t grupo, const void* dados, int32_t n) {
    return GravaChave(ChaveIndice("0D_%d", grupo).c_str(), dados, n, kParTerminal);
}
int32_t ApagaDadosRecarga0D(int32_t grupo) {
    return ApagaChave(ChaveIndice("0D_%d", grupo).c_str(), kParTerminal);
}
int32_t LeDadosRecarga1F(int32_t grupo, void* buffer, int32_t tamanho) {
    return LeChave(ChaveIndice("1F_%d", grupo).c_str(), buffer, tamanho, kParTerminal);
}
int32_t GravaDadosRecarga1F(int32_t grupo, const void* dados, int32_t n) {
    return GravaChave(ChaveIndice("1F_%d", grupo).c_str(), dados, n, kParTerminal);
}
int32_t ApagaDadosRecarga1F(int32_t grupo) {
    return ApagaChave(ChaveIndice("1F_%d", grupo).c_str(), kParTerminal);
}
int32_t LeDadosRecarga1G(int32_t grupo, void* buffer, int32_t tamanho) {
    return LeChave(ChaveIndice("1G_%d", grupo).c_str(), buffer, tamanho, kParTerminal);
}
int32_t GravaDadosRecarga1G(int32_t grupo, const void* dados, int32_t n) {
    return GravaChave(ChaveIndice("1G_%d", grupo).c_str(), dados, n, kParTerminal);
}
int32_t ApagaDadosRecarga1G(int32_t grupo) {
    return ApagaChave(ChaveIndice("1G_%d", grupo).c_str(), kParTerminal);
}

int32_t LeBlocoRecarga0F(int32_t grupo, void* buffer, int32_t tamanho, int32_t parte) {
    return LeChave(ChaveIndice("0F_%d_%d", grupo, parte).c_str(), buffer, tamanho, kParTerminal);
}

int32_t GravaBlocoRecarga0F(int32_t grupo, const void* dados, int32_t n, int32_t quantidade,
                            int32_t parte) {
    uint8_t contagem[4];
    EscreveU32(contagem, static_cast<uint32_t>(quantidade));
    if (GravaChave(ChaveIndice("0E_%d", grupo).c_str(), contagem, 4, kParTerminal) != 4) return 0;
    return GravaChave(ChaveIndice("0F_%d_%d", grupo, parte).c_str(), dados, n, kParTerminal);
}

int32_t ApagaBlocosRecarga0F(int32_t grupo) {
    const std::string chaveContagem = ChaveIndice("0E_%d", grupo);
    uint8_t contagem[4];
    if (LeChave(chaveContagem.c_str(), contagem, 4, kParTerminal) != 4) return 0;
    const int32_t quantidade = static_cast<int32_t>(LeU32(contagem));
    int32_t resultado = 0;
    for (int32_t k = 0; k < quantidade; ++k)
        if (ApagaChave(ChaveIndice("0F_%d_%d", grupo, k).c_str(), kParTerminal) != 0)
            resultado = kErroArquivoAbre;
    // The count goes last, and only when every part is gone, so none is left unreachable.
    if (resultado == 0) resultado = ApagaChave(chaveContagem.c_str(), kParTerminal);
    return resultado;
}

// ---- PIN-pad tables ----

namespace {

constexpr const char* kChaveParametrosAID = "15";
constexpr const char* kChaveChavesPublicas = "16";
constexpr const char* kChaveControleTabelas = "17";
constexpr const char* kChaveTimeStamp = "1E";

int32_t LeItemNumerado(const char* chave, int32_t tamanhoItem, int32_t i, int32_t* numero,
                       char* texto, int32_t tamanho) {
    if (texto && tamanho > 0) texto[0] = '\0';
    if (numero) *numero = 0;
    BufferTrabalho item(tamanhoItem + 1);
    if (!item.dados) return 0;
    const int32_t n = LeItemChave(chave, i, tamanhoItem, item.dados, tamanhoItem, kParTerminal);
    if (n != tamanhoItem) return 0;
    item.dados[tamanhoItem] = 0;
    if (numero) *numero = ConverteDigitosParaInt(reinterpret_cast<const char*>(item.dados), 4);
    if (texto && tamanho > 0)
        CopiaTextoLimitado(texto, reinterpret_cast<const char*>(item.dados) + 4,
                           static_cast<std::size_t>(tamanho));
    return n;
}

int32_t AcrescentaItemNumerado(const char* chave, int32_t tamanhoItem, int32_t numero,
                               const char* texto) {
    if (!texto || numero < 0 || numero > 9999) return 0;
    const std::size_t t = std::strlen(texto);
    if (t > static_cast<std::size_t>(tamanhoItem - 4)) return 0;
    BufferTrabalho item(tamanhoItem + 1);
    if (!item.dados) return 0;
    std::snprintf(reinterpret_cast<char*>(item.dados), 5, "%04d", numero);
    std::memcpy(item.dados + 4, texto, t);
    return AcrescentaItemChave(ChaveTrabalho(chave).c_str(), item.dados, tamanhoItem,
                               kParTerminal);
}

} // namespace

int32_t LeParametroAID(int32_t i, int32_t* numero, char* texto, int32_t tamanho) {
    return LeItemNumerado(kChaveParametrosAID, kTamanhoItemParametroAID, i, numero, texto,
                          tamanho);
}
int32_t LeChavePublica(int32_t i, int32_t* numero, char* texto, int32_t tamanho) {
    return LeItemNumerado(kChaveChavesPublicas, kTamanhoItemChavePublica, i, numero, texto,
                          tamanho);
}
int32_t AcrescentaParametroAID(int32_t numero, const char* texto) {
    return AcrescentaItemNumerado(kChaveParametrosAID, kTamanhoItemParametroAID, numero, texto);
}
int32_t AcrescentaChavePublica(int32_t numero, const char* texto) {
    return AcrescentaItemNumerado(kChaveChavesPublicas, kTamanhoItemChavePublica, numero, texto);
}

int32_t LeControleTabelaPinPad(int32_t i, void* item) {
    return LeItemChave(kChaveControleTabelas, i, kTamanhoItemControleTabela, item,
                       kTamanhoItemControleTabela, kParTerminal);
}
int32_t AcrescentaControleTabelaPinPad(const void* item) {
    return AcrescentaItemChave(ChaveTrabalho(kChaveControleTabelas).c_str(), item,
                               kTamanhoItemControleTabela, kParTerminal);
}
int32_t EfetivaControleTabelasPinPad() {
    return EfetivaArquivoChaveTemporario(kChaveControleTabelas, kParTerminal);
}

int32_t ApagaTabelasPinPad() {
    int32_t resultado = 0;
    for (const char* chave : {kChaveTimeStamp, kChaveParametrosAID, kChaveChavesPublicas,
                              kChaveControleTabelas})
        if (ApagaChave(chave, kParTerminal) != 0) resultado = kErroArquivoAbre;
    return resultado;
}

int32_t IniciaCargaTabelasPinPad() {
    for (const char* chave : {kChaveParametrosAID, kChaveChavesPublicas}) {
        const std::string trabalho = ChaveTrabalho(chave);
        const int32_t r = CriaChaveVazia(trabalho.c_str(), kParTerminal);
        if (r != 0) return r;
    }
    return 0;
}

int32_t EfetivaCargaTabelasPinPad(const char* timeStamp) {
    if (EfetivaArquivoChaveTemporario(kChaveParametrosAID, kParTerminal) != 0) return -1;
    if (EfetivaArquivoChaveTemporario(kChaveChavesPublicas, kParTerminal) != 0) return -1;
    return GravaTimeStampTabelasPinPad(timeStamp) > 0 ? 0 : kErroArquivoLeGrava;
}

int32_t LeTimeStampTabelasPinPad(char* timeStamp, int32_t flag) {
    if (!timeStamp) return 1;
    const int32_t n = LeChave(kChaveTimeStamp, timeStamp, kTamanhoTimeStampTabelas, flag);
    timeStamp[kTamanhoTimeStampTabelas - 1] = '\0';
    if (n > 0) return n;
    std::memset(timeStamp, 0, kTamanhoTimeStampTabelas);
    return 1;
}

int32_t GravaTimeStampTabelasPinPad(const char* timeStamp) {
    char registro[kTamanhoTimeStampTabelas] = {};
    CopiaTextoLimitado(registro, timeStamp ? timeStamp : "", sizeof registro);
    return GravaChave(kChaveTimeStamp, registro, kTamanhoTimeStampTabelas, kParTerminal);
}

int32_t LeLojaTabelasPinPad(char* buffer, int32_t tamanho) {
    if (!buffer || tamanho <= 0) return 0;
    const int32_t n = LeChave("19", buffer, tamanho - 1, kParPinPad);
    buffer[n] = '\0';
    return n;
}

int32_t LeDataTabelasPinPad(char* data) {
    return LeChave("1A", data, kTamanhoData, kParPinPad);
}

int32_t GravaValidadeTabelasPinPad() {
    char data[16];
    DataHoje(data, 7);
    return GravaChave("1A", data, kTamanhoData, kParPinPad);
}

int32_t CopiaTabelasPinPadParaDiretorioPinPad() {
    const char* loja = LojaChaves();
    if (GravaChave("19", loja, static_cast<int32_t>(std::strlen(loja)), kParPinPad) <= 0)
        return kErroArquivoLeGrava;
    char data[16];
    DataHoje(data, 0);
    if (GravaChave("1A", data, kTamanhoData, kParPinPad) != kTamanhoData) return kErroArquivoLeGrava;
    int32_t resultado = 0;
    for (const char* chave : {kChaveControleTabelas, kChaveParametrosAID, kChaveChavesPublicas,
                              kChaveTimeStamp}) {
        const int32_t r = CopiaChaveParaPinPad(chave);
        if (r != 0 && resultado == 0) resultado = r;
    }
    return resultado;
}

int32_t CopiaTabelasPinPadDoDiretorioPinPad() {
    int32_t resultado = 0;
    for (const char* chave : {kChaveControleTabelas, kChaveParametrosAID, kChaveChavesPublicas,
                              kChaveTimeStamp}) {
        const int32_t r = CopiaChaveDoPinPad(chave);
        if (r != 0 && resultado == 0) resultado = r;
    }
    return resultado;
}

int32_t VerificaArquivosTabelasPinPad() {
    int32_t mascara = 0;
    if (!ExisteArquivoChave(kChaveTimeStamp, kParTerminal)) mascara |= 1;
    if (!ExisteArquivoChave(kChaveParametrosAID, kParTerminal)) mascara |= 2;
    if (!ExisteArquivoChave(kChaveChavesPublicas, kParTerminal)) mascara |= 4;
    if (!ExisteArquivoChave(kChaveControleTabelas, kParTerminal)) mascara |= 8;
    return mascara;
}

// ---- Unanswered requests ----

namespace {

std::string ChaveRequisicao(int32_t servidor) {
    return ChaveIndice("03%02d", servidor);
}

// Length of the NUL-terminated field at p, never past fim.
int32_t TamanhoCampoRequisicao(const uint8_t* p, const uint8_t* fim) {
    int32_t n = 0;
    while (p + n < fim && p[n]) ++n;
    return n;
}

// Builds the stored copy of the request after the head; returns its length.
int32_t MontaCopiaRequisicao(int32_t codigo, int32_t valor, int32_t deslocamento,
                             const uint8_t* req, int32_t tamanho, uint8_t* saida) {
    const uint8_t* fim = req + tamanho;
    if (codigo >= 256) {
        const int32_t n = tamanho < 32 ? tamanho : 32;
        std::memcpy(saida, req, static_cast<std::size_t>(n));
        return n;
    }
    if (deslocamento <= 0 || deslocamento >= tamanho) {
        std::memcpy(saida, req, static_cast<std::size_t>(tamanho));
        return tamanho;
    }
    if (codigo == 242) {
        // The card number at the offset keeps only its first 9 digits.
        std::memcpy(saida, req, static_cast<std::size_t>(tamanho));
        const int32_t n = TamanhoCampoRequisicao(req + deslocamento, fim);
        if (n >= 10) std::memset(saida + deslocamento + 9, '0', static_cast<std::size_t>(n - 9));
        return tamanho;
    }
    int32_t o = 0;
    const int32_t n1 = TamanhoCampoRequisicao(req, fim);
    const bool primeiroVazio = n1 == 0;
    if (primeiroVazio && valor > 0) {
        o += std::snprintf(reinterpret_cast<char*>(saida), 16, "%d", valor);
    } else {
        std::memcpy(saida, req, static_cast<std::size_t>(n1));
        o += n1;
    }
    saida[o++] = 0;
    const uint8_t* p = req + n1 + (req + n1 < fim ? 1 : 0);
    const int32_t n2 = TamanhoCampoRequisicao(p, fim);
    std::memcpy(saida + o, p, static_cast<std::size_t>(n2));
    o += n2;
    saida[o++] = 0;
    p += n2 + (p + n2 < fim ? 1 : 0);
    int32_t limite = deslocamento + (primeiroVazio ? 9 : 0);
    if (limite > tamanho) limite = tamanho;
    const int32_t meio = static_cast<int32_t>(req + limite - p);
    if (meio > 0) {
        std::memcpy(saida + o, p, static_cast<std::size_t>(meio));
        o += meio;
    }
    std::memcpy(saida + o, "000000000", 9);
    return o + 9;
}

} // namespace

int32_t GravaRequisicaoPendente(int32_t codigoRequisicao, int32_t segundoCodigo, int32_t valor,
                                int32_t deslocamento, const void* requisicao, int32_t tamanho,
                                int32_t servidor, uint16_t marca) {
    if (!requisicao || tamanho < 1 || tamanho > kMaximoRequisicaoPendente) return 0;
    // One left behind that cannot be read may still be owed its undo: it is set aside, never
    // overwritten (and nothing is written when it cannot be).
    const std::string chave = ChaveRequisicao(servidor);
    if (ExisteArquivoChave(chave.c_str(), kParTerminal)) {
        const int32_t maximo = kCabecalhoRequisicaoPendente + kMaximoRequisicaoPendente + 32;
        BufferTrabalho anterior(maximo);
        SituacaoChave situacao = SituacaoChave::Falha;
        if (anterior.dados)
            LeChaveSituacao(chave.c_str(), anterior.dados, maximo, kParTerminal, &situacao);
        if (situacao == SituacaoChave::Falha ||
            (situacao == SituacaoChave::Ilegivel &&
             SeparaChaveIlegivel(chave.c_str(), kParTerminal) != 0))
            return 0;
    }
    // Room for the head, the request, a value written as text and the filler.
    BufferTrabalho registro(kCabecalhoRequisicaoPendente + tamanho + 32);
    if (!registro.dados) {
        TraceInteiro("GDT", "Erro alocacao", tamanho);
        return 0;
    }
    uint8_t* r = registro.dados;
    EscreveU32(r, static_cast<uint32_t>(valor));
    EscreveU16(r + 4, static_cast<uint32_t>(codigoRequisicao));
    EscreveU16(r + 6, marca);
    EscreveU16(r + 8, static_cast<uint32_t>(segundoCodigo));
    const int32_t n =
        MontaCopiaRequisicao(codigoRequisicao, valor, deslocamento,
                             static_cast<const uint8_t*>(requisicao), tamanho,
                             r + kCabecalhoRequisicaoPendente);
    TraceInteiro("GDT", "Tam", n);
    return GravaChave(chave.c_str(), r, kCabecalhoRequisicaoPendente + n, kParTerminal);
}

int32_t LeRequisicaoPendente(int32_t servidor, void* buffer, int32_t tamanho,
                             int32_t* codigoRequisicao, int32_t* segundoCodigo,
                             int32_t* valor16, int32_t* zero) {
    for (int32_t* saida : {codigoRequisicao, segundoCodigo, valor16, zero})
        if (saida) *saida = 0;
    // Most often there is none: no work buffer for it.
    if (!ExisteArquivoChave(ChaveRequisicao(servidor).c_str(), kParTerminal)) return 0;
    const int32_t maximo = kCabecalhoRequisicaoPendente + kMaximoRequisicaoPendente + 32;
    BufferTrabalho registro(maximo);
    if (!registro.dados) {
        TraceInteiro("LDT", "Erro alocacao", maximo);
        return 0;
    }
    const int32_t n = LeChave(ChaveRequisicao(servidor).c_str(), registro.dados, maximo, kParTerminal);
    registro.Usados(n);
    if (n <= kCabecalhoRequisicaoPendente) {
        if (n > 0) TraceInteiro("LDT", "Tam", n);
        return 0;
    }
    const int32_t t = n - kCabecalhoRequisicaoPendente;
    if (!buffer || t > tamanho) return 0;
    const uint8_t* r = registro.dados;
    if (valor16) *valor16 = static_cast<int32_t>(LeU16(r));
    if (codigoRequisicao) *codigoRequisicao = static_cast<int32_t>(LeU16(r + 4));
    if (zero) *zero = static_cast<int32_t>(LeU16(r + 6));
    if (segundoCodigo) *segundoCodigo = static_cast<int32_t>(LeU16(r + 8));
    std::memcpy(buffer, r + kCabecalhoRequisicaoPendente, static_cast<std::size_t>(t));
    return t;
}

int32_t ObtemTamanhoRequisicaoPendente(int32_t servidor) {
    if (!ExisteArquivoChave(ChaveRequisicao(servidor).c_str(), kParTerminal)) return 0;
    const int32_t maximo = kCabecalhoRequisicaoPendente + kMaximoRequisicaoPendente + 32;
    BufferTrabalho registro(maximo);
    if (!registro.dados) return 0;
    const int32_t n = LeChave(ChaveRequisicao(servidor).c_str(), registro.dados, maximo, kParTerminal);
    registro.Usados(n);
    return n > kCabecalhoRequisicaoPendente ? n - kCabecalhoRequisicaoPendente : 0;
}

int32_t GravaLojaRequisicaoPendente(int32_t servidor, const char* loja) {
    const std::string chave = ChaveIndice("03%02dL", servidor);
    if (!loja) {
        if (!ExisteArquivoChave(chave.c_str(), kParTerminal)) return 0;
        return ApagaChave(chave.c_str(), kParTerminal) == 0 ? 0 : -1;
    }
    uint8_t codigo[8] = {};
    std::memcpy(codigo, loja, strnlen(loja, 8));
    return GravaChave(chave.c_str(), codigo, 8, kParTerminal) == 8 ? 0 : -1;
}

int32_t LeLojaRequisicaoPendente(int32_t servidor, char* loja) {
    loja[0] = '\0';
    const std::string chave = ChaveIndice("03%02dL", servidor);
    if (!ExisteArquivoChave(chave.c_str(), kParTerminal)) return 0;
    uint8_t codigo[8] = {};
    if (LeChave(chave.c_str(), codigo, 8, kParTerminal) != 8) return 0;
    std::memcpy(loja, codigo, 8);
    loja[8] = '\0';
    return 1;
}

int32_t ApagaRequisicaoPendenteServidor(int32_t servidor, bool descarrega) {
    const std::string chave = ChaveRequisicao(servidor);
    const int32_t r = descarrega ? ApagaChave(chave.c_str(), kParTerminal)
                                 : ApagaChaveAdiada(chave.c_str(), kParTerminal);
    // Its store code goes after it (a code left alone is replaced by the next request's).
    if (r == 0) {
        const std::string loja = ChaveIndice("03%02dL", servidor);
        if (ExisteArquivoChave(loja.c_str(), kParTerminal))
            ApagaChaveAdiada(loja.c_str(), kParTerminal);
    }
    return r == 0 ? 0 : -1;
}

// ---- Message sequence number ----

namespace {

// Once the key exists its 6 bytes are written where they are (one write within the first
// sector, as "00"), so a block costs one data flush. A new key is renamed in: its folder is
// flushed here, or by the complete write that follows (semPasta).
int32_t GravaTopoNid(uint16_t topo, bool semPasta = false) {
    uint8_t dados[2];
    EscreveU16(dados, topo);
    const int32_t n =
        GravaChaveDescarga("06", dados, 2, kParTerminal, DescargaSubstituicao::SobrescreveDados);
    if (n == 2 && !semPasta && DescarregaPastaChaves(kParTerminal) != 0) return 0;
    return n;
}

} // namespace

// "06" holds a number no request has gone past: the last of the block reserved (an older
// build stored the last one used, which reads the same way). A new process resumes after
// it, so the numbers a crash left unused are skipped, never given twice.
int32_t CarregaNid() {
    uint8_t dados[2];
    estado.nidsReservados = 0;
    estado.nidSemPasta = false;
    if (LeChave("06", dados, 2, kParTerminal) == 2) {
        estado.nid = static_cast<uint16_t>(LeU16(dados));
        return 0;
    }
    // A new store: the seed and the first block in one write.
    const uint16_t semente = static_cast<uint16_t>(plat::RelogioMilissegundos());
    if (GravaTopoNid(static_cast<uint16_t>(semente + kBlocoNid)) != 2) {
        estado.nid = semente;
        return -1;
    }
    estado.nid = semente;
    estado.nidsReservados = kBlocoNid;
    return 0;
}

uint16_t ObtemNid() {
    return estado.nid;
}

int32_t GravaNid(uint16_t nid) {
    estado.nid = nid;
    estado.nidsReservados = 0;
    estado.nidSemPasta = false;
    return GravaTopoNid(nid);
}

uint16_t ProximoNid(bool gravacaoCompletaSegue) {
    if (estado.nidSemPasta && !gravacaoCompletaSegue) {
        // The block's entry must be on disk before a number of it goes out.
        estado.nidSemPasta = false;
        if (DescarregaPastaChaves(kParTerminal) != 0) estado.nidsReservados = 0;
    }
    if (estado.nidsReservados == 0) {
        // The next block is on disk before its first number is used: with its folder's flush
        // here, or with the complete write of the unanswered request that comes before the
        // request goes out.
        const uint16_t topo = static_cast<uint16_t>(estado.nid + kBlocoNid);
        if (GravaTopoNid(topo, gravacaoCompletaSegue) == 2) {
            estado.nidsReservados = kBlocoNid;
            estado.nidSemPasta = gravacaoCompletaSegue;
        } else {
            TraceInteiro("ProximoNid", "Err.Grava", topo);
        }
    }
    if (estado.nidsReservados > 0) --estado.nidsReservados;
    estado.nid = static_cast<uint16_t>(estado.nid + 1);
    return estado.nid;
}

// ---- Re-send slots ----

namespace {

constexpr const char* kChaveMapaReenvio = "20";

std::string ChaveSlot(int32_t slot) {
    return ChaveIndice("20_%d", slot);
}

int32_t GravaMapaReenvio(uint32_t mapa) {
    uint8_t dados[4];
    EscreveU32(dados, mapa);
    return GravaChave(kChaveMapaReenvio, dados, 4, kParTerminal);
}

} // namespace

int32_t LeMapaReenvio(uint32_t* mapa) {
    uint8_t dados[4];
    uint32_t lido = 0;
    int32_t n = LeChave(kChaveMapaReenvio, dados, 4, kParTerminal);
    if (n == 4) {
        lido = LeU32(dados);
    } else if (ExisteArquivoChave(kChaveMapaReenvio, kParTerminal)) {
        // A damaged bitmap is rebuilt from the slots on disk, so that no stored re-send is
        // forgotten or overwritten by the next one.
        for (int32_t slot = 0; slot < kQuantidadeSlotsReenvio; ++slot)
            if (ExisteArquivoChave(ChaveSlot(slot).c_str(), kParTerminal)) lido |= 1u << slot;
        TraceInteiro("LeMapaReenvio", "Reconstruido", static_cast<int32_t>(lido));
        n = 4;
    }
    if (mapa) *mapa = lido;
    return n == 4 ? 4 : 0;
}

int32_t LeReenvioNavro(int32_t slot, void* buffer, int32_t tamanho, SituacaoChave* situacao) {
    if (situacao) *situacao = SituacaoChave::Ausente;
    if (slot < 0 || slot >= kQuantidadeSlotsReenvio) return 0;
    return LeChaveSituacao(ChaveSlot(slot).c_str(), buffer, tamanho, kParTerminal, situacao);
}

int32_t GravaReenvioNavro(const void* dados, int32_t n) {
    uint32_t mapa = 0;
    LeMapaReenvio(&mapa);
    int32_t slot = 0;
    while (slot < kQuantidadeSlotsReenvio && (mapa & (1u << slot))) ++slot;
    if (slot == kQuantidadeSlotsReenvio) return -1;
    const std::string chave = ChaveSlot(slot);
    TraceTexto("GravaReenvioNavro", "caChave", chave.c_str());
    TraceTamanho("GravaReenvioNavro", "pDados", n);
    // The slot is complete on disk before its bit says so.
    if (n <= 0 || GravaChave(chave.c_str(), dados, n, kParTerminal) != n) return -1;
    if (GravaMapaReenvio(mapa | (1u << slot)) != 4) {
        // A replace that fails after its rename (the folder flush) leaves the new bitmap:
        // its bit then keeps the slot.
        uint32_t gravado = 0;
        if (LeMapaReenvio(&gravado) != 4 || !(gravado & (1u << slot))) {
            ApagaChave(chave.c_str(), kParTerminal);
            return -1;
        }
    }
    TraceInteiro("GravaReenvioNavro", "iIndice", slot);
    return slot;
}

int32_t ApagaReenvioNavro(int32_t slot) {
    if (slot < 0 || slot >= kQuantidadeSlotsReenvio) {
        TraceInteiro("ApagaReenvioNavro", "iIndice", slot);
        return -1;
    }
    uint32_t mapa = 0;
    if (LeMapaReenvio(&mapa) == 4 && (mapa & (1u << slot))) {
        // The bit goes first: no bit may point at a slot that is gone.
        if (GravaMapaReenvio(mapa & ~(1u << slot)) != 4) return -1;
    }
    return ApagaChave(ChaveSlot(slot).c_str(), kParTerminal) == 0 ? 0 : -1;
}

// ---- Clean-up ----

int32_t ApagaChavesArmazenadas() {
    static constexpr const char* kChaves[] = {"00", "01", "02", "04", "05", "06", "07",
                                              "08", "09", "0A", "0B", "0C", "10", "11",
                                              "12", "13", "14", "15", "16", "17", "18",
                                              "19", "1A", "1B", "1C", "1E"};
    int32_t resultado = 0;
    for (int32_t flag : {kParPinPad, kParTerminal})
        for (const char* chave : kChaves)
            if (ApagaChave(chave, flag) != 0) resultado = kErroArquivoAbre;
    return resultado;
}

void ApagaArquivosAntigos() {
    static constexpr const char* kAntigos[] = {
        "DadosFiscais",      "Confirmacoes", "Offline",          "Comprovante",
        "Promissoria",       "Nid",          "TotaisCB",         "Bonus",
        "CBBanrisul",        "EstatisticaPinPad", "Aid",         "TabelaAid",
        "PinPad",            "Concessionarias", "DataBaixaTecnica", "ChaveAcesso",
        "ChaveCriptografia", "RestabLimite", "CancRestabLimite", "ParametrosAID",
        "Publicacoes"};
    for (const char* nome : kAntigos) ApagaChave(nome, kParTerminal);
}
