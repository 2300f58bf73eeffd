// The test programs link the core without the library's load entry; they compose the
// library as its load does, before any test runs.
#include "api/Composicao.h"

namespace {

const bool composta = (CompoeBiblioteca(), true);

} // namespace
