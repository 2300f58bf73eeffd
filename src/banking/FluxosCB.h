// The banking correspondent's flows: the top menu, the bill payment and its cash payment;
// the module's registration.
#pragma once

void RegistraModuloCB();
