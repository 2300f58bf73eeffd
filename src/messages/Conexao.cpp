#include "messages/Conexao.h"

#include "CliNavro.h"
#include "foundation/FuncoesTrace.h"
#include "messages/FuncoesComunicacao.h"

namespace {

struct EstadoConexao {
    int32_t conectado = 0;
};
EstadoConexao estado;

} // namespace

int32_t ConectaServidorNavro(int32_t servidor, int32_t, int32_t) {
    TraceInteiro("CSN", "Indisponivel", servidor);
    return NAVRO_SEM_COMUNICACAO;
}

void DesconectaServidor() {
    if (!estado.conectado) return;
    estado.conectado = 0;
    if (auto desconecta = ObtemFuncoesComunicacao().desconecta) desconecta();
}

int32_t ServidorConectado() {
    return estado.conectado;
}
