// The raw client of the sale benchmarks: request frames replayed to a loopback server
// without the library, a fresh connection per group, every frame answered before the next.
#pragma once
#include "servidor/SocketServidor.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

inline bool Replay(uint16_t porta, const std::vector<std::vector<std::vector<uint8_t>>>& conexoes) {
    const std::atomic<bool> nunca{false};
    for (const auto& quadros : conexoes) {
        int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sa.sin_port = htons(porta);
        if (connect(c, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
            close(c);
            return false;
        }
        for (const auto& q : quadros)
            if (!EscreveBytes(c, q, -1, nunca) || !LeQuadroBruto(c, 5000, nunca)) {
                FechaConexao(c);
                return false;
            }
        FechaConexao(c);
    }
    return true;
}
