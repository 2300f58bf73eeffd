// Name resolution shared by the systems' socket layers: both offer the same BSD calls.
// Included by a platform source after its own socket headers.
#pragma once

#include <cstdint>
#include <cstring>

namespace plat {

int32_t SocketResolveIPv4(const char* host, uint32_t* endereco) {
    if (!host || !endereco) return -1;
    in_addr a{};
    if (inet_pton(AF_INET, host, &a) == 1) {
        *endereco = a.s_addr;
        return 0;
    }
    addrinfo dica{};
    dica.ai_family = AF_INET;
    dica.ai_socktype = SOCK_STREAM;
    addrinfo* lista = nullptr;
    if (getaddrinfo(host, nullptr, &dica, &lista) != 0 || !lista) return -1;
    int32_t r = -1;
    for (addrinfo* i = lista; i; i = i->ai_next) {
        if (i->ai_family == AF_INET && i->ai_addrlen >= sizeof(sockaddr_in)) {
            sockaddr_in sa;
            std::memcpy(&sa, i->ai_addr, sizeof sa);
            *endereco = sa.sin_addr.s_addr;
            r = 0;
            break;
        }
    }
    freeaddrinfo(lista);
    return r;
}

} // namespace plat
