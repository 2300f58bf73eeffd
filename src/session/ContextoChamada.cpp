/*
 * Keeps one file-local record of the running call and hands out its fields through small
 * accessors. ContextoDaChamada gives a writable reference to that same record, so a change made
 * through it shows in the next getter call.
 */
#include "session/ContextoChamada.h"

namespace {

ContextoChamada contexto;

} // namespace

ContextoChamada& ContextoDaChamada() {
    return contexto;
}

int32_t ObtemCategoriaFuncao() {
    return contexto.categoria;
}
int32_t ObtemAutoAtendimento() {
    return contexto.autoAtendimento;
}
const char* ObtemMatriculaOperador() {
    return contexto.matriculaOperador;
}
int32_t ObtemInibePBM() {
    return contexto.inibePBM;
}
int32_t ObtemVendaNPTC() {
    return contexto.vendaNPTC;
}
int32_t* HabilitacaoVendaNPTC() {
    return &contexto.vendaNPTC;
}
int32_t ObtemExecutaAteLeituraCartao() {
    return contexto.executaAteLeituraCartao;
}
int32_t ObtemConexaoOffline() {
    return contexto.conexaoOffline;
}
void DefineMarcaPassoFinal(int32_t marca) {
    contexto.marcaPassoFinal = marca;
}
int32_t ObtemMarcaPassoFinal() {
    return contexto.marcaPassoFinal;
}
const char* ObtemOperadorChamada() {
    return contexto.operador;
}
void DefineUltimoCodigoResposta(int32_t codigo) {
    contexto.ultimoCodigoResposta = codigo;
}
int32_t ObtemUltimoCodigoResposta() {
    return contexto.ultimoCodigoResposta;
}

void DefineItemMenuIdentificado(int32_t ativo) {
    contexto.itemMenuIdentificado = ativo;
}
int32_t ObtemItemMenuIdentificado() {
    return contexto.itemMenuIdentificado;
}

void ReiniciaContextoChamada() {
    // Assigning a fresh record brings back the member defaults, so the step marker and the reply
    // code return to -1, not 0. Pointers handed out earlier still point into the record.
    contexto = ContextoChamada{};
}
