/*
 * Builds a record per paid document in two in-memory lists, moves them to saved lists and later
 * sends them to the server. InsereRegistroPendente reads the documents through registered
 * callbacks; GravaRegistrosPendentes stamps each record with its server and files it under the
 * current confirmation sequence, so that confirmation must already be recorded. A saved record
 * then waits until MarcaRegistrosConfirmacao marks its sequence, because ReenviaRegistrosPendentes
 * passes over unmarked ones. The lists and callbacks share one state.
 */
#include "messages/RegistrosPendentes.h"

#include "session/ArmazemCampos.h"
#include "session/Configuracao.h"
#include "session/EstadoPersistente.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/ListaRegistro.h"
#include "foundation/ListasSalvas.h"
#include "foundation/Registro.h"
#include "messages/Comunicacao.h"
#include "messages/Conexao.h"
#include "messages/EnviaRecebeNavro.h"
#include "messages/RequisicaoNavro.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int32_t kCampoRede = 0;
constexpr int32_t kCampoDocumento = 1;
constexpr int32_t kCampoValor = 2;
constexpr int32_t kCampoData = 3;
constexpr int32_t kDocumentoTexto = 137;
constexpr int32_t kDocumentoValor = 139;
constexpr int32_t kDocumentoOriginal = 141;
constexpr int32_t kDocumentoDesconto = 142;
constexpr int32_t kDocumentoAcrescimo = 140;
constexpr int32_t kDocumentoCodigo = 135;
constexpr int32_t kCampoDataTransacao = 37;
constexpr int32_t kMaximoCampoRede = 129;
constexpr int32_t kTamanhoCampoRegistro = 2048;
constexpr int32_t kEsperaRegistro = 6;
constexpr uint8_t kRequisicao[2] = {197, 198};
constexpr const char* kTag[2] = {"ERL", "ECRL"};

// A list stays null until ReiniciaListaRegistrosPendentes creates it, and is null again once
// freed, so the functions that use one test the pointer first.
struct Estado {
    ListaRegistro* listas[2] = {};
    DocumentosRegistrosPendentes documentos;
};
Estado estado;

bool ListaValida(int32_t lista) {
    return lista == 0 || lista == 1;
}

// A missing callback and an absent field both read as empty text, so callers can build strings and
// parse amounts without null checks.
const char* CampoDocumento(int32_t documento, int32_t campo) {
    const char* t = estado.documentos.campo ? estado.documentos.campo(documento, campo) : nullptr;
    return t ? t : "";
}

int64_t NumeroDigitos(const char* texto) {
    char d[32];
    ExtraiSoDigitos(texto, d, sizeof d);
    return TextoParaInt64(d);
}

void InsereTexto(Registro* r, int32_t id, const std::string& t) {
    RegistroInsereCampo(r, static_cast<uint8_t>(id), static_cast<int32_t>(t.size()), t.data());
}

std::string Campo(const Registro* r, int32_t id) {
    std::string t(kTamanhoCampoRegistro, '\0');
    const int32_t n = RegistroObtemCampo(r, static_cast<uint8_t>(id), t.data(),
                                         static_cast<int32_t>(t.size()));
    t.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return t;
}

// The server of the record's transaction: the one that approved it, or -1 (the server in
// use) for a record saved without one or naming a server no longer configured.
int32_t ServidorDoRegistro(const Registro* r) {
    uint8_t indice = 0;
    if (RegistroObtemCampo(r, kCampoRegistroServidor, &indice, 1) != 1) return -1;
    return indice < Configuracao().quantidadeServidores ? indice : -1;
}

// The server of the confirmation record of that sequence, else the one in use.
uint8_t ServidorDaSequencia(uint8_t sequencia) {
    // Confirmations are read from index 0 until none is left; the first with this sequence gives
    // the server.
    RegistroConfirmacao c;
    for (int32_t i = 0; ObtemConfirmacao(&c, i) > 0; ++i)
        if (c.sequencia == sequencia) return static_cast<uint8_t>(c.servidor);
    return static_cast<uint8_t>(Configuracao().servidorAtual);
}

// One record sent. 1 answered, 0 not sendable (it is dropped), -1 no answer.
int32_t EnviaRegistro(const Registro* r, int32_t lista) {
    const char* tag = kTag[lista];
    std::string rede = Campo(r, kCampoRede);
    if (rede.size() > kMaximoCampoRede) rede.resize(kMaximoCampoRede);
    const std::string documento = Campo(r, kCampoDocumento);
    // The document text needs three characters: the first selects the flag, the second is skipped
    // and the number starts at the third. Without that or a network no retry could succeed, so 0
    // lets the caller drop the record.
    if (rede.empty() || documento.size() < 3) {
        TraceTamanho(tag, "Descartado", static_cast<int32_t>(documento.size()));
        return 0;
    }
    const std::string valor = Campo(r, kCampoValor);
    // NUL-ended fields: network, an empty one, value, flag, document number, then the date for
    // list 1. Network 005, value 1500 and document 0:123 give 005, empty, 1500, 1, 123; a first
    // character other than 0 gives flag 0.
    std::string dados = rede + '\0' + '\0' + valor + '\0' + (documento[0] == '0' ? '1' : '0') +
                        '\0' + documento.substr(2) + '\0';
    TraceTexto(tag, "Rede", rede.c_str());
    TraceTexto(tag, "Valor", valor.c_str());
    TraceTexto(tag, "Documento", documento.c_str());
    if (lista == 1) {
        const std::string data = Campo(r, kCampoData);
        TraceTexto(tag, "Data", data.c_str());
        dados += data + '\0';
    }
    if (dados.size() > static_cast<std::size_t>(kTamanhoRequisicaoNavro)) return 0;
    const int32_t servidor = ServidorDoRegistro(r);
    // Server -1 means no preference, so a working link is kept; only a configured server other
    // than the current one forces a new connection.
    const bool outro = servidor >= 0 && servidor != Configuracao().servidorAtual;
    if ((outro || !ConexaoAtiva() || !ServidorConectado()) &&
        ConectaServidorNavro(servidor, 0, 3) != 0)
        return -1;
    uint16_t codigo = 0;
    const int32_t n = EnviaRecebeSimples(kRequisicao[lista], 0, dados.data(),
                                         static_cast<int32_t>(dados.size()), RespostaNavro(),
                                         kTamanhoRespostaNavro, &codigo, kEsperaRegistro);
    TraceInteiro(tag, "Sts", n);
    // An answer settles the record whatever reply code came in codigo; a failed exchange keeps it
    // for a later run.
    return n >= 0 ? 1 : -1;
}

struct Envio {
    int32_t lista;
    int32_t sequencia;
    int32_t respondidos = 0;
    bool semResposta = false;
};

} // namespace

void DefineDocumentosRegistrosPendentes(const DocumentosRegistrosPendentes& documentos) {
    estado.documentos = documentos;
}

void ReiniciaListaRegistrosPendentes(int32_t lista) {
    if (!ListaValida(lista)) return;
    if (estado.listas[lista])
        ListaRegistroRemoveTodos(estado.listas[lista]);
    else
        estado.listas[lista] = ListaRegistroCria();
}

int32_t InsereRegistroPendente(const char* dado, int32_t lista) {
    // Nine characters are needed because offsets 4 and 5 hold the document number and 6 to 8 the
    // network code; strnlen stops at the NUL of a shorter text.
    if (!ListaValida(lista) || !dado || strnlen(dado, 9) < 9 ||
        !std::isdigit(static_cast<unsigned char>(dado[4])) ||
        !std::isdigit(static_cast<unsigned char>(dado[5])))
        return -1;
    const int32_t documento = (dado[4] - '0') * 10 + (dado[5] - '0');
    const int32_t quantidade = estado.documentos.quantidade ? estado.documentos.quantidade() : 0;
    if (documento < 1 || documento > quantidade) return -1;
    if (!estado.listas[lista]) ReiniciaListaRegistrosPendentes(lista);
    if (!estado.listas[lista]) return -1;

    std::string valor;
    if (lista == 0) {
        int64_t v = NumeroDigitos(CampoDocumento(documento, kDocumentoValor));
        // A zero value falls back to original minus discount plus surcharge: 10000 - 500 + 200
        // gives 9700. A discount larger than the other two together makes it negative, and the
        // record is refused.
        if (v == 0)
            v = NumeroDigitos(CampoDocumento(documento, kDocumentoOriginal)) -
                NumeroDigitos(CampoDocumento(documento, kDocumentoDesconto)) +
                NumeroDigitos(CampoDocumento(documento, kDocumentoAcrescimo));
        if (v < 0) {
            TraceTexto("ERL", "ValorNegativo", CampoDocumento(documento, kDocumentoTexto));
            return -1;
        }
        valor = std::to_string(v);
    } else {
        valor = CampoDocumento(1, kDocumentoCodigo);
    }
    Registro* r = RegistroCria(kRegistroTipoVazio);
    if (!r) return -1;
    InsereTexto(r, kCampoRede, std::string(dado + 6, 3));
    InsereTexto(r, kCampoDocumento, CampoDocumento(documento, kDocumentoTexto));
    InsereTexto(r, kCampoValor, valor);
    if (lista == 1) {
        const char* data = ObtemCampo(kCampoDataTransacao);
        InsereTexto(r, kCampoData, std::string(data ? data : "", data ? strnlen(data, 4) : 0));
    }
    // The list takes ownership only when the insertion succeeds; otherwise the record is freed
    // here.
    if (ListaRegistroInsere(estado.listas[lista], r) != 0) {
        RegistroLibera(r);
        return -1;
    }
    return 0;
}

int32_t GravaRegistrosPendentes(int32_t lista) {
    if (!ListaValida(lista) || !estado.listas[lista]) return 0;
    int32_t movidos = 0;
    const uint8_t sequencia = SequenciaConfirmacoes();
    const uint8_t servidor = ServidorDaSequencia(sequencia);
    Lista* registros = estado.listas[lista]->registros;
    for (auto* r = static_cast<Registro*>(ListaObtemPrimeiro(registros)); r;
         r = static_cast<Registro*>(ListaObtemProximo(registros))) {
        // The server goes into the record before it is saved, because the one in use may have
        // changed by the time ServidorDoRegistro reads it back for the send.
        RegistroInsereCampo(r, kCampoRegistroServidor, 1, &servidor);
        if (InsereRegistroListaSalva(r, sequencia, lista) > 0) ++movidos;
    }
    ListaRegistroRemoveTodos(estado.listas[lista]);
    return movidos;
}

int32_t QuantidadeRegistrosPendentes(int32_t lista) {
    if (!ListaValida(lista) || !estado.listas[lista]) return 0;
    return ListaObtemQuantidade(estado.listas[lista]->registros);
}

void MarcaRegistrosConfirmacao(uint8_t sequencia) {
    MarcaRegistrosConfirmados(sequencia);
}

int32_t ReenviaRegistrosPendentes(int32_t sequencia) {
    int32_t respondidos = 0;
    for (int32_t lista : {0, 1}) {
        Envio envio{lista, sequencia};
        FiltraListaSalva(
            lista,
            [](Registro* r, void* contexto) {
                auto& e = *static_cast<Envio*>(contexto);
                // True keeps the record in the saved list and false removes it. After one
                // unanswered send the rest are kept untried, which avoids another wait for each.
                if (e.semResposta || !RegistroConfirmado(r)) return true;
                if (e.sequencia >= 0 && !RegistroTipoIgual(r, static_cast<uint8_t>(e.sequencia)))
                    return true;
                const int32_t k = EnviaRegistro(r, e.lista);
                if (k < 0) {
                    e.semResposta = true;
                    return true;
                }
                // k is 1 for an answered record and 0 for an unsendable one: both leave the list,
                // but only the first is counted.
                e.respondidos += k;
                return false;
            },
            &envio);
        respondidos += envio.respondidos;
        // List 1 waits for the next run when the server stopped answering during list 0.
        if (envio.semResposta) break;
    }
    return respondidos;
}

void LiberaListasRegistrosPendentes() {
    // The loop variable is a reference, so the null reaches the state and a second call frees
    // nothing twice.
    for (ListaRegistro*& l : estado.listas) {
        if (l) ListaRegistroDestroi(l);
        l = nullptr;
    }
}

void ReiniciaRegistrosPendentes() {
    LiberaListasRegistrosPendentes();
    estado.documentos = {};
}
