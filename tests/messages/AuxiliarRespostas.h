// Service records of replies and the opening reply of a server, for the connection and
// exchange tests: those of the sample server's library, and an approval's records.
#pragma once
#include "servidor/QuadrosServidor.h"

#include <string>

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

} // namespace aux
