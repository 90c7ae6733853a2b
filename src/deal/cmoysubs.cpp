// The deal record's error state: allocation and teardown, scratch buffers,
// the file-name copy of the error information, parse-error copies.
#include <cstring>
#include <initializer_list>

#include "deal/cmoutil.h"

void cmo_orvelsys_errdie(void *userp, const char *message) {
  cm_errdie((CMO *)userp, 0, nullptr, message, "", "");
}

CMO *cm_alloc_cmop(const char *dealname) {
  auto *cmop = (CMO *)orvelsys_sizemalloc_exact(sizeof(CMO), nullptr, nullptr);
  auto *errp = (CMOERR *)orvelsys_sizemalloc_exact(sizeof(CMOERR), nullptr, nullptr);
  auto *envp = (CMOENV *)orvelsys_sizemalloc_exact(sizeof(CMOENV), nullptr, nullptr);
  if (!cmop || !errp || !envp) {
    orvelsys_free(cmop, sizeof(CMO), nullptr, nullptr);
    orvelsys_free(errp, sizeof(CMOERR), nullptr, nullptr);
    orvelsys_free(envp, sizeof(CMOENV), nullptr, nullptr);
    return nullptr;
  }
  cmop->cmo_cmoerrp = errp;
  cmop->cmo_cmoenvp = envp;
  cmop->cmo_orvelsys.orvelsys_errdie_fcn = cmo_orvelsys_errdie;
  cmop->cmo_orvelsys.orvelsys_errdie_userp = cmop;
  cmop->cmo_where_is_matriarch = cmop;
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
  if (cmop->cmo_cmoerrp) {
    cm_free_cmoerr_pars_fn(cmop, cmop->cmo_cmoerrp);
    orvelsys_free(cmop->cmo_cmoerrp, sizeof(CMOERR), nullptr, nullptr);
  }
  if (cmop->cmo_cmoenvp) {
    cm_free_tmpbuff_lists(cmop->cmo_cmoenvp);
    orvelsys_free(cmop->cmo_cmoenvp, sizeof(CMOENV), nullptr, nullptr);
  }
  orvelsys_free(cmop, sizeof(CMO), nullptr, nullptr);
  *loc_cmop = nullptr;
}

void cm_free_pi_cmop(CMO *, CMO *child_cmop, int) {
  if (!child_cmop || child_cmop->cmo_in_progress)
    return;
  cm_free_cmop(&child_cmop);
}

void cm_free_cmoerr_pars_fn(CMO *, CMOERR *cmoerrp) {
  if (!cmoerrp)
    return;
  // The copy is owned by the record whether or not the error information
  // still points to it; a caller's own text is never freed here.
  if (cmoerrp->cmoerr_pars_fn)
    orvelsys_errmsg_free(&cmoerrp->cmoerr_pars_fn, nullptr, nullptr);
  cmoerrp->cmoerr_pars_fn = nullptr;
  cmoerrp->cmoerr_errinfo.errinfo_pars_fn = nullptr;
}

static char *caller_copy(const char *text) {
  char *copy = try_cpymalloc(text ? text : "");
  return copy == ORVEL_OUT_OF_MEMORY_MSG ? nullptr : copy;
}

void cmoy_parserr_info(CMO *cmop, int *loc_recnum, int *loc_reccol, int *loc_errwhen, char **loc_pars_fn,
                       char **loc_errmsg1, char **loc_errmsg2, char **loc_errmsg3, char **loc_errrec) {
  if (loc_recnum)
    *loc_recnum = cmop->cmo_pars_recnum;
  if (loc_reccol)
    *loc_reccol = cmop->cmo_pars_reccol;
  if (loc_errwhen)
    *loc_errwhen = cmop->cmo_pars_errwhen;
  if (loc_pars_fn)
    *loc_pars_fn = cmop->cmo_pars_fn ? caller_copy(cmop->cmo_pars_fn) : nullptr;
  if (loc_errmsg1)
    *loc_errmsg1 = caller_copy(cmop->cmo_pars_errmsg1);
  if (loc_errmsg2)
    *loc_errmsg2 = caller_copy(cmop->cmo_pars_errmsg2);
  if (loc_errmsg3)
    *loc_errmsg3 = caller_copy(cmop->cmo_pars_errmsg3);
  if (loc_errrec)
    *loc_errrec = caller_copy(cmop->cmo_pars_errrec);
}

/* ---------------------------------------------------------------- */
/* Scratch buffers                                                    */
/* ---------------------------------------------------------------- */

// Buffers come from the plain system allocator; only the deal's error report is kept.
static CMO_TMPBUFF_NODE *new_node(CMO *cmop) {
  ORVELSYS sys{cmop->cmo_orvelsys.orvelsys_errdie_fcn, cmop->cmo_orvelsys.orvelsys_errdie_userp, nullptr};
  return (CMO_TMPBUFF_NODE *)orvelsys_sizemalloc_exact(sizeof(CMO_TMPBUFF_NODE), &sys, nullptr);
}

static CMO_TMPBUFF_NODE *node_of(char *buff) {
  return (CMO_TMPBUFF_NODE *)(buff - offsetof(CMO_TMPBUFF_NODE, tmpb_text));
}

char *cm_alloc_tmpbuff(CMO *cmop) {
  CMOENV *envp = cm_get_cur_cmoenvp(cmop);
  if (!envp) {
    CMO_TMPBUFF_NODE *node = new_node(cmop);
    return node ? node->tmpb_text : nullptr;
  }
  CMO_TMPBUFF_NODE *node = envp->cmoenv_tmpbuff_recycle;
  bool leak_suspected = false;
  if (node) {
    envp->cmoenv_tmpbuff_recycle = node->tmpb_nextp;
  } else {
    node = new_node(cmop);
    if (!node)
      return nullptr;
    // Reported once, when the count first passes the limit: the raiser takes
    // a buffer of its own, which must not report again.
    leak_suspected = ++envp->cmoenv_n_tmpbuffs == CMO_TMPBUFF_MAX_IN_USE + 1;
  }
  node->tmpb_nextp = envp->cmoenv_tmpbuff_active;
  envp->cmoenv_tmpbuff_active = node;
  if (leak_suspected && cm_get_cur_cmoerrp(cmop)->cmoerr_error_checking_level > 11)
    cm_errdie(cmop, 12, nullptr, "CM_ALLOC_TMPBUFF: internal error, more scratch buffers allocated than expected", "",
              "");
  return node->tmpb_text;
}

void cm_free_tmpbuff(CMO *cmop, char **loc_buff) {
  char *buff = loc_buff ? *loc_buff : nullptr;
  if (!buff)
    return;
  *loc_buff = nullptr;
  CMOENV *envp = cm_get_cur_cmoenvp(cmop);
  CMO_TMPBUFF_NODE *node = node_of(buff);
  if (!envp) {
    orvelsys_free(node, sizeof(CMO_TMPBUFF_NODE), nullptr, nullptr);
    return;
  }
  for (CMO_TMPBUFF_NODE **link = &envp->cmoenv_tmpbuff_active; *link; link = &(*link)->tmpb_nextp) {
    if (*link == node) {
      *link = node->tmpb_nextp;
      node->tmpb_nextp = envp->cmoenv_tmpbuff_recycle;
      envp->cmoenv_tmpbuff_recycle = node;
      return;
    }
  }
  if (cm_get_cur_cmoerrp(cmop)->cmoerr_error_checking_level >= 12)
    cm_errdie(cmop, 12, nullptr, "CM_FREE_TMPBUFF: internal error, buffer is not in use", "", "");
}

void cm_free_active_tmpbuffs(CMO *cmop) {
  CMOENV *envp = cm_get_cur_cmoenvp(cmop);
  if (!envp)
    return;
  while (CMO_TMPBUFF_NODE *node = envp->cmoenv_tmpbuff_active) {
    envp->cmoenv_tmpbuff_active = node->tmpb_nextp;
    node->tmpb_nextp = envp->cmoenv_tmpbuff_recycle;
    envp->cmoenv_tmpbuff_recycle = node;
  }
}

void cm_free_tmpbuff_lists(CMOENV *cmoenvp) {
  for (CMO_TMPBUFF_NODE **list : {&cmoenvp->cmoenv_tmpbuff_active, &cmoenvp->cmoenv_tmpbuff_recycle}) {
    while (CMO_TMPBUFF_NODE *node = *list) {
      *list = node->tmpb_nextp;
      orvelsys_free(node, sizeof(CMO_TMPBUFF_NODE), nullptr, nullptr);
    }
  }
  cmoenvp->cmoenv_n_tmpbuffs = 0;
}
