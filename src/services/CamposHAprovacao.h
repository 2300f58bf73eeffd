// The results of the 'H' record of an approval that the service modules hand alike:
// 133, 134 (only without the module's own 134), 135, 105, 158, 156 and 157, each only when
// the record holds its positions.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

// false when the host refused one (delivery stops there).
bool EntregaCamposHAprovacao(std::string_view h, bool tem134);

// n digits at p of a reply field as a number; -1 when not all there or not digits.
int64_t DigitosCampo(std::string_view d, std::size_t p, std::size_t n);
