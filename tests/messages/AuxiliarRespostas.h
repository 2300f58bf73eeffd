// Service records of replies and the opening reply of a server, for the connection and
// exchange tests: those of the sample server's library, and an approval's records.
#pragma once
#include "servidor/QuadrosServidor.h"

#include <string>
#include <vector>

namespace aux {
using namespace servidor;

// The 'H' record of an approval: code, date, time, NSU, host texts, authorisation.
inline std::string RegistroHAprovacao() {
    return "00" "1227" "101500" "123456789" "ABCDEFGHIJKLMNO" "654321" + std::string(19, ' ') +
           "REF0000000000001" "AUT123" "15";
}

// An approval with its confirmation data "CONF-1" and both receipt copies.
inline Bytes RegistrosAprovacao() {
    return Registro('Z', B("CONF-1")) + Registro('H', B(RegistroHAprovacao())) +
           Registro('I', B("VIA CLIENTE")) + Registro('/', {}) + Registro('I', B("VIA LOJA"));
}

// A card consultation's records: '1' (network 15, instalments 1 to 12) and '2' (debit at
// sight).
inline Bytes RegistrosConsultaDebito() {
    const std::string r1 = std::string("0015") + "00000" + "00" + "0" + "0" + "000" + "1" + "0" +
                           "0112" + "00" + "31122099" + "31122099" + "00" + "0";
    return Registro('1', B(r1)) + Registro('2', B("1000000000"));
}

// The 'X' record of a reply to the service-49 plan query: any real code, "0O", 16 characters,
// the two-digit count and per plan its 49 characters: code (4), number (2), name (40, blanks
// after it), flag (1) and two more; then resto bytes of an entry cut short.
struct PlanoServico49 {
    std::string codigo, nome;
};
inline Bytes RegistroPlanosServico49(const std::string& contagem,
                                     const std::vector<PlanoServico49>& planos,
                                     std::size_t resto = 0) {
    std::string d = "0O" + std::string(16, ' ') + contagem;
    for (const PlanoServico49& p : planos)
        d += p.codigo + "06" + p.nome + std::string(40 - p.nome.size(), ' ') + "1" + "xx";
    d += std::string(resto, 'z');
    return RegistroX('A', B(d));
}

} // namespace aux
