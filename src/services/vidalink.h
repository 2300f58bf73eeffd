// Vidalink: the consultation, authorisation and cancellations of the exports FuncaoVidalink
// and InformaProdutoVidalinkIntNavro, through network 25, service "35".
#pragma once

void RegistraVidalink();
