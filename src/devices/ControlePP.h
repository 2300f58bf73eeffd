// PIN-pad identity control: when the server switches it on, the shared PIN pad in use must
// be the one registered for the terminal. Each open reads the PIN pad's identity (its
// 100-character general information) and registers a new or changed one with the server
// (service 901), which may ask for the PIN-pad authoriser's password, typed on the PIN pad.
// Failures stay in the control record (key 1C) and are reported at the next chance.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int32_t kTamanhoIdentidadePinPad = 100;

// What the control needs from above: the server's service 901 (0 with a reply and its code
// and 'D' text, -1 no reply, -100 not sent) and the operator's confirmation of a cancel
// (1: the operation goes on).
struct ServicosControlePP {
    int32_t (*envia)(const char* campos, int32_t tamanho, int32_t* codigo, char* textoD,
                     std::size_t tamanhoTextoD) = nullptr;
    int32_t (*confirmaCancelamento)() = nullptr;
};
void DefineServicosControlePP(const ServicosControlePP& servicos);

// First-call initialisation: state cleared, record 1C read, the installation date and
// time written when it has none.
void InicializaControlePP();
// The server's switch: on when the text's first character is not '0' (empty: off).
void DefineControlePPHabilitado(const char* texto, int32_t tamanho);
int32_t ControlePinPadAtivo();
void DefineControlePinPadAtivo(int32_t ativo);
// The next transaction checks the PIN pad again (the registered identity is forgotten).
void SolicitaNovaVerificacaoPinPad();
int32_t ObtemNovaVerificacaoPinPad();
// Start of a transaction: the refusal of the call cleared, a recheck applied.
void ReiniciaControlePP();
// Clears the refused-in-this-call flag.
void ReiniciaVerificacaoIdentidadePP();

// Called by the open of the shared PIN pad: 1 accept, 0 refuse.
int32_t VerificaIdentidadePinPad();
// Called between the send and the wait of server exchanges: 1 same PIN pad, 0 changed (the
// change is only recorded; nothing is sent and the open's check does not run).
int32_t ConfereIdentidadePinPad(const char* identidade);
// A confirmation or undo is being sent: its text joins the pending operation, which is
// then confirmed. 1 confirmed, 0 not.
int32_t ConfirmaPendenciaControlePP(const char* texto);
// 1 while the control itself is reading the identity (the open then checks nothing).
int32_t ControlePPEmVerificacao();

// The PIN entry of an authoriser password into field campo, under the key derived from the
// authoriser code. 0x4400 stored, -4 not stored, the host's answer to the operator message,
// or the entry's failure.
int32_t LeSenhaRegistroPinPad(int32_t campo, const char* codigoAutorizador,
                              int32_t mensagemOperador, int32_t mensagemPinPad, char* status);
// Key data of that entry: "50" and 16 upper-case hexadecimal characters (19 bytes).
void MontaBlocoChaveRegistro(const char* codigoAutorizador, char* saida);

// Step of the authoriser-password change (fields 256, 254, 253 collected): 0 accepted,
// 0x4A0A asked again (back to label 10), -40 refused, -5 no reply.
int32_t ConsultaPinPadServidor();
