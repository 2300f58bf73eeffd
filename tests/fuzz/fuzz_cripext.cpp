// Decryption of received frames on arbitrary bytes: never reads or writes past the frame,
// gives -1 or a length no longer than the input, and whatever it accepts comes back
// unchanged through the marked modes, and through mode 1 when it looks like a version-1
// frame (modes 0 and 1 are told apart by the frame's look, so only such frames use them).
#include "security/CripExt.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool PareceQuadroV1(const std::vector<uint8_t>& q) {
    if ((q[0] | q[1] << 8) >= 0x0400) return false;
    for (int i = 4; i < 12; ++i) {
        const uint8_t c = q[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ' '))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    if (tamanho > 65536) return 0;
    std::vector<uint8_t> q(dados, dados + tamanho); // exact size: the sanitizer sees over-reads
    const int32_t n = DecriptografaMensagemServidor(q.data(), static_cast<int32_t>(q.size()));
    if (n < -1 || n > static_cast<int32_t>(tamanho)) std::abort();
    if (n < 30) return 0;
    q.resize(static_cast<size_t>(n));
    for (int32_t modo : {0, 1, 128, 129, 130}) {
        std::vector<uint8_t> p(q);
        p.resize(q.size() + 13);
        const int32_t m = ProtegeQuadroCripExt(modo, p.data(), n, static_cast<int32_t>(p.size()));
        if (m < n) std::abort();
        p.resize(static_cast<size_t>(m));
        int32_t veio = -1;
        const int32_t r = DesprotegeQuadroCripExt(p.data(), m, &veio);
        if (r < -1 || r > m) std::abort();
        const bool univoco = modo >= 128 || (modo == 1 && PareceQuadroV1(q));
        if (univoco && (r != n || std::memcmp(p.data(), q.data(), static_cast<size_t>(n)) != 0))
            std::abort();
    }
    ReiniciaCripExt();
    return 0;
}
