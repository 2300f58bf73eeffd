// Fidelize (network 163): consultation of a benefit (530), sale (531), cancellation
// returning products or whole (532, 533); and the customer-code programme of network 39:
// sale (673) and cancellation (674).
#pragma once

void RegistraFidelize();
