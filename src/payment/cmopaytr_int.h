// Helpers shared by the files of the tranche close.
#ifndef OCMO_PAYMENT_CMOPAYTR_INT_H
#define OCMO_PAYMENT_CMOPAYTR_INT_H

#include <cstddef>
#include <cstring>

#include "deal/cmoerr.h"
#include "payment/cmopaytr.h"

namespace paytr {

constexpr double ZERO_PMT = 5e-5;
constexpr double ZERO_BAL = 0.0005;

inline bool is_collat_pseudo(const TRANCHE *trp) {
  const signed char k = trp->t_pseudo_type;
  return k == 4 || k == 14 || k >= 100;
}

/* Position of an interface vector name, found once. */
int vector_index(const char *name);
/* A vector name as a template argument. */
template <size_t N>
struct VectorName {
  char s[N];
  constexpr VectorName(const char (&a)[N]) {
    for (size_t i = 0; i < N; i++)
      s[i] = a[i];
  }
};

/* Whether the interface vector of that name is wanted for stored records.
   The close asks every period of every tranche: each name is looked up once. */
template <VectorName name>
inline bool wanted(CMO *cmop) {
  static const int k = vector_index(name.s);
  return k >= 0 && cmop->cmo_dskio_make_vectors[k] != 0;
}

/* The QA level of a run's messages: 12 in a child deal, else 10. */
inline int qa_level(CMO *cmop) {
  return cmop->cmo_where_is_mommy ? 12 : 10;
}

template <class... A>
void qa(CMO *cmop, const char *fmt, A... args) {
  const int level = qa_level(cmop);
  if (cm_checking(cmop, level))
    cm_checkf(cmop, level, fmt, args...);
}

/* Whether a block pays in period per (the paying-period test of its own period). */
int block_pays_at(CMO *cmop, PAYBLOCK *blkp, int per);

/* The period and pay date of the deal, put back on every way out. */
struct KeepCurper {
  KeepValue<int> curper;
  KeepValue<long> paydate;
  explicit KeepCurper(CMO *c) : curper(c->cmo_curper), paydate(c->cmo_cur_paydate) {}
};

}  // namespace paytr

#endif /* OCMO_PAYMENT_CMOPAYTR_INT_H */
