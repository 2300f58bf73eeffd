// CNFP records: items the server asks the customer to type on the PIN pad, each record with
// the result of that entry; and the customer's confirmation of them, which the PIN-pad layer
// installs (the protocol reaches it without knowing the devices).
#pragma once
#include <cstdint>

constexpr int32_t kMaximoRegistrosCNFP = 3;
constexpr int32_t kMaximoItensCNFP = 5;
struct ItemCNFP {
    int32_t codigo;
    char mensagem[16 + 1];
    int32_t digitos;
    int32_t estado1;       // first state character is '1'
    int32_t estado2Zero;   // second state character is '0'
};
struct RegistroCNFP {
    char cabecalho[3 + 1];
    int32_t quantidade;
    ItemCNFP itens[kMaximoItensCNFP];
    char resultado[21]; // the 16-character entry of the customer
};

// The customer types the records on the PIN pad, each result into its record: 0 when every
// record was confirmed, else the first failing code. 0 for no record; -43 while no PIN-pad
// layer installed its confirmation.
using FuncaoConfirmacaoCliente = int32_t (*)(int32_t quantidade, RegistroCNFP* registros);
void InstalaConfirmacaoClientePinPad(FuncaoConfirmacaoCliente funcao);
int32_t SolicitaConfirmacaoClientePinPad(int32_t quantidade, RegistroCNFP* registros);
