// The deal's list of credit enhancements and its two parallel vectors.
#include <cstring>

#include "parser/cmolex.h"
#include "parser/cmopars_credit.h"

void cm_chk_malloc_cmo_credit_vectors(CMO *cmop) {
  // The three vectors always grow together, so one capacity serves all.
  ORVELSYS *sysp = &cmop->cmo_orvelsys;
  const int64_t n = cmop->cmo_n_credits;
  cmop->cmo_credit_list =
      (CREDIT **)orvelsys_extend_vect_loc((void **)&cmop->cmo_credit_list, n, n + 1, 8, 10, sysp, nullptr);
  cmop->cmo_credit_curbals =
      (double *)orvelsys_extend_vect_loc((void **)&cmop->cmo_credit_curbals, n, n + 1, 8, 10, sysp, nullptr);
  cmop->cmo_credit_accums =
      (double *)orvelsys_extend_vect_loc((void **)&cmop->cmo_credit_accums, n, n + 1, 8, 10, sysp, nullptr);
}

CREDIT *cm_add_credit(CMO *cmop, const char *name) {
  CREDIT *cr = orvelsys_alloc_n<CREDIT>(1, &cmop->cmo_orvelsys);
  const size_t len = strlen(name);
  if (len <= 20) {
    memcpy(cr->cred_name, name, len);
  } else if (cm_embed_longname_in_shortname2(cmop, 0, cr->cred_name, 20, name, (int)len, 1)) {
    orvelsys_free(cr, 0, &cmop->cmo_orvelsys, nullptr);
    cm_fatalf(cmop, "Credit enhancement name, %.200s, exceeds max length, %d", name, 20);
  }
  cm_chk_malloc_cmo_credit_vectors(cmop);
  cr->cred_creditno = cmop->cmo_n_credits;
  cmop->cmo_credit_list[cmop->cmo_n_credits++] = cr;
  return cr;
}
