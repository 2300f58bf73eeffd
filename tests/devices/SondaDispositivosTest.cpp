// Every device service a module takes by address is in the devices' one header.
#include "support/SondaDispositivos.h"

#include <gtest/gtest.h>

TEST(SondaDispositivos, EveryServiceOfTheHeaderIsThere) {
    for (const auto servico : sonda_dispositivos::kServicos) EXPECT_NE(servico, nullptr);
}
