// The acquirer's event counters.
#include "session/EstatisticasRedecard.h"

#include <gtest/gtest.h>

namespace {

TEST(EstatisticasRedecard, CountersOfNetworks0And5WrapAt65536) {
    const int32_t antes = ObtemEstatisticaRedecard(3);
    // Network 7 is not one of the counted networks, so the value read into antes must come back
    // unchanged.
    IncrementaEstatisticaRedecard(7, 3);
    EXPECT_EQ(ObtemEstatisticaRedecard(3), antes);
    // Adding 65535 - antes reaches the limit whatever earlier tests had counted.
    SomaEstatisticaRedecard(5, 3, 65535 - antes);
    EXPECT_EQ(ObtemEstatisticaRedecard(3), 65535);
    IncrementaEstatisticaRedecard(0, 3);
    EXPECT_EQ(ObtemEstatisticaRedecard(3), 0);
    EXPECT_EQ(EstatisticasRedecard()[51 + 6], 0);
    IncrementaEstatisticaRedecard(0, 12); // no such counter
    IncrementaEstatisticaRedecard(0, -1);
    EXPECT_EQ(EstatisticasRedecard()[50], 0);
}

} // namespace
