// The services the engine gives its own steps.
#pragma once

// First configuration: the captured-card hand-off, the connection check, the secure card
// table, the payment-type table. Tests that replace one put these back.
void InstalaServicosMotor();
