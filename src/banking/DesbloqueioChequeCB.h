// The correspondent's cheque unblocking: the customer's blocked chequebooks listed by the
// server, one chosen, unblocked with the customer's card and PIN.
#pragma once

struct PassoFluxo;

PassoFluxo* FluxoDesbloqueioChequeCB();
