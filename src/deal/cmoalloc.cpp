// The deal record: allocation with its error record and side buffers, and
// the error callback of its allocation context.
#include <cstring>
#include <initializer_list>

#include "deal/cmoutil.h"
#include "formula/expr.h"

void cmo_orvelsys_errdie(void *userp, const char *message) {
  cm_errdie((CMO *)userp, 0, nullptr, message, "", "");
}

template <class T>
static T *alloc_n(CMO *cmop, int64_t n) {
  return (T *)orvelsys_sizemalloc_exact(n * (int64_t)sizeof(T), &cmop->cmo_orvelsys, nullptr);
}

void cm_addl_alloc_cmop(CMO *cmop) {
  ORVELSYS *sysp = &cmop->cmo_orvelsys;
  cmop->cmo_dbginfop = alloc_n<DBG_INFO>(cmop, 1);
  cmop->cmo_pars_rdrec_raw_buff = alloc_n<char>(cmop, CMO_PARS_RDREC_RAW_SIZE);
  cmop->cmo_sysvar_used = alloc_n<int>(cmop, CMO_N_SYSVAR_USED);
  cmop->cmo_uniq_standardvarno = alloc_n<int>(cmop, CMO_N_UNIQ_STANDARDVARNO);
  cmop->cmo_cdotest_referenced = alloc_n<char>(cmop, CMO_N_CDOTEST);
  cmop->cmo_cdotest_referenced_trigno = alloc_n<int>(cmop, CMO_N_CDOTEST_TRIGNO);
  orvelsys_make_hash_table(nullptr, 0, cmo_hash_table_bits[12], sysp, &cmop->cmo_symvar_hash_table);
  orvelsys_make_hash_table(nullptr, 0, cmo_hash_table_bits[13], sysp, &cmop->cmo_loandata_hash_table);
  if (cmop->cmo_loandata_hash_table)
    cmop->cmo_loandata_hash_table->hasht_keys_alloced = 1;
  orvelsys_make_hash_table(nullptr, 0, cmo_hash_table_bits[13], sysp, &cmop->cmo_asset_expr_hash_table);
  if (cmop->cmo_asset_expr_hash_table)
    cmop->cmo_asset_expr_hash_table->hasht_keys_alloced = 1;
}

static void free_ptr(CMO *cmop, void *loc) {
  void **p = (void **)loc;
  if (*p)
    orvelsys_free(*p, 0, &cmop->cmo_orvelsys, nullptr);
  *p = nullptr;
}

void cm_free_addl_cmop(CMO *cmop) {
  if (!cmop)
    return;
  if (DBG_INFO *dbg = cmop->cmo_dbginfop) {
    while (DBG_WATCH *w = dbg->dbg_watchp) {
      dbg->dbg_watchp = w->dbgwatch_next;
      free_expr_unlink(w->dbgwatch_toptkn);
      orvelsys_free(w, 0, &cmop->cmo_orvelsys, nullptr);
    }
    free_ptr(cmop, &cmop->cmo_dbginfop);
  }
  free_ptr(cmop, &cmop->cmo_pars_rdrec_raw_buff);
  free_ptr(cmop, &cmop->cmo_sysvar_used);
  free_ptr(cmop, &cmop->cmo_uniq_standardvarno);
  free_ptr(cmop, &cmop->cmo_cdotest_referenced);
  free_ptr(cmop, &cmop->cmo_cdotest_referenced_trigno);
  for (HASH_TABLE **t :
       {&cmop->cmo_symvar_hash_table, &cmop->cmo_loandata_hash_table, &cmop->cmo_asset_expr_hash_table})
    Orvelsys_free_hash_table(t, &cmop->cmo_orvelsys, nullptr);
}

CMO *cmo_allocate_cmop(void) {
  // No allocation context yet: a failure comes back as NULL and raises nothing.
  auto *cmop = (CMO *)orvelsys_sizemalloc_exact(sizeof(CMO), nullptr, nullptr);
  if (!cmop)
    return nullptr;
  cm_addl_alloc_cmop(cmop);
  cmop->cmo_cmoerrp = (CMOERR *)orvelsys_sizemalloc_exact(sizeof(CMOERR), nullptr, nullptr);
  const bool complete = cmop->cmo_cmoerrp && cmop->cmo_dbginfop && cmop->cmo_pars_rdrec_raw_buff &&
                        cmop->cmo_sysvar_used && cmop->cmo_uniq_standardvarno && cmop->cmo_cdotest_referenced &&
                        cmop->cmo_cdotest_referenced_trigno && cmop->cmo_symvar_hash_table &&
                        cmop->cmo_loandata_hash_table && cmop->cmo_asset_expr_hash_table;
  if (!complete) {
    cm_free_addl_cmop(cmop);
    orvelsys_free(cmop->cmo_cmoerrp, 0, nullptr, nullptr);
    orvelsys_free(cmop, 0, nullptr, nullptr);
    return nullptr;
  }
  cmop->cmo_orvelsys.orvelsys_errdie_fcn = cmo_orvelsys_errdie;
  cmop->cmo_orvelsys.orvelsys_errdie_userp = cmop;
  return cmop;
}

CMO *cm_alloc_cmop(const char *dealname) {
  CMO *cmop = cmo_allocate_cmop();
  if (!cmop)
    return nullptr;
  cmop->cmo_where_is_matriarch = cmop;
  if (CMO_SETUP_LONGJMP(cmop, [&] { cm_link_cmoenvp(cmop, nullptr, nullptr); }) != 0) {
    cm_free_cmop(&cmop);
    return nullptr;
  }
  if (dealname) {
    char *name = try_cpymalloc(dealname);
    cmop->cmo_dealname = name == ORVEL_OUT_OF_MEMORY_MSG ? nullptr : name;
  }
  return cmop;
}

void cm_free_cmop(CMO **loc_cmop) {
  CMO *cmop = loc_cmop ? *loc_cmop : nullptr;
  if (!cmop)
    return;
  cmop->cmo_in_progress = 1;
  char **texts[] = {&cmop->cmo_pars_errmsg1, &cmop->cmo_pars_errmsg2, &cmop->cmo_pars_errmsg3,
                    &cmop->cmo_pars_errrec,  &cmop->cmo_pars_cdi_fn,  &cmop->cmo_dealname};
  for (char **t : texts)
    orvelsys_errmsg_free(t, nullptr, nullptr);
  if (CMOENV *envp = cmop->cmo_cmoenvp) {
    cmop->cmo_cmoenvp = nullptr;
    if (--envp->cmoenv_n_links <= 0)
      cmo_free_cmoenvp(cmop, envp);
  }
  cm_free_addl_cmop(cmop);
  if (cmop->cmo_cmoerrp) {
    cm_free_cmoerr_pars_fn(cmop, cmop->cmo_cmoerrp);
    orvelsys_free(cmop->cmo_cmoerrp, 0, nullptr, nullptr);
  }
  orvelsys_free(cmop, 0, nullptr, nullptr);
  *loc_cmop = nullptr;
}
