// Test program of the Windows platform layer; also runs as its own child process.
#include "ProcessoWin32.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    int codigo = 0;
    if (ExecutaModoFilho(argc, argv, codigo)) return codigo;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
