// The built-in keys and constants of the security modules, replaced by the [Seguranca]
// settings of CliNavro.ini when the file gives them.
#pragma once

// Hands each secret setting the file gives to its module. A value of the wrong form is
// refused (traced by its key only) and the value in force stays.
void CarregaAjustesSeguranca(const char* arquivo);
