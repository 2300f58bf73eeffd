#include "session/TabelaFuncoesPinPad.h"

#include "devices/TipoPinPad.h"
#include "messages/TransporteInterno.h"

namespace {

constexpr TabelaFuncoesPinPad kPadrao{
    InicializaPinPad,          FinalizaPinPad,
    LeCartaoPinPad,            LeSenhaPinPad,
    VerificaPinPadConectado,   PerguntaSimNaoPinPad,
    ConectaNavroInterna,       DesconectaNavroInterna,
    EnviaNavroInterna,         RecebeNavroInterna,
    StatusConexaoNavroInterna, LeCartaoMensagemPinPad,
};

TabelaFuncoesPinPad tabela = kPadrao;

} // namespace

TabelaFuncoesPinPad& FuncoesPinPad() {
    return tabela;
}

TabelaFuncoesPinPad FuncoesPinPadPadrao() {
    return kPadrao;
}
