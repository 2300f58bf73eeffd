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

} // namespace aux
