// Scratch text buffers of an environment, long names embedded behind short
// names, and the traversal slots of deal-tree walks.
#include <cstddef>
#include <cstring>

#include "deal/cmoutil.h"

/* An internal consistency error: raised at level 12 inside an
   error-checking bracket. */
static void raise_checking_error(CMO *cmop, const char *msg) { cm_errdie_checking(cmop, 12, msg); }

static XENV *thread_xenv(CMO *cmop) {
  CMOENV *envp = cm_get_cur_cmoenvp(cmop);
  return envp ? envp->cmoenv_xenvp : nullptr;
}

static CMO_TMPBUFF_NODE *node_of(char *buff) {
  return (CMO_TMPBUFF_NODE *)(buff - offsetof(CMO_TMPBUFF_NODE, tmpbuff_buffer));
}

char *cm_alloc_tmpbuff(CMO *cmop) {
  XENV *x = thread_xenv(cmop);
  if (!x) {
    auto *node = (CMO_TMPBUFF_NODE *)orvelsys_sizemalloc_exact(sizeof(CMO_TMPBUFF_NODE), &cmop->cmo_orvelsys, nullptr);
    return node ? node->tmpbuff_buffer : nullptr;
  }
  CMO_TMPBUFF_NODE *node = x->xenv_tmpbuff_recycle_list;
  if (node) {
    x->xenv_tmpbuff_recycle_list = node->tmpbuff_next;
  } else {
    CMOENV *envp = cm_get_cur_cmoenvp(cmop);
    // The raiser formats its message in a buffer of its own: checking again
    // from inside it would raise while raising and end the process.
    if (x->xenv_n_tmpbuff_allocated >= CMO_TMPBUFF_MAX_IN_USE && !envp->cmoenv_xenv_alloc_by_ocmomisc &&
        !cmop->cmo_errdie_inprog && cm_get_cur_cmoerrp(cmop)->cmoerr_error_checking_level > 11)
      raise_checking_error(cmop, "CMOUTIL2: assert(xenvp->xenv_n_tmpbuff_allocated < 10) hit");
    node = (CMO_TMPBUFF_NODE *)orvelsys_sizemalloc_exact(sizeof(CMO_TMPBUFF_NODE), &cmop->cmo_orvelsys, nullptr);
    if (!node)
      return nullptr;
    x->xenv_n_tmpbuff_allocated++;
  }
  node->tmpbuff_next = x->xenv_tmpbuff_active_list;
  x->xenv_tmpbuff_active_list = node;
  return node->tmpbuff_buffer;
}

void cm_free_tmpbuff(CMO *cmop, char **loc_buff) {
  char *buff = loc_buff ? *loc_buff : nullptr;
  if (!buff)
    return;
  *loc_buff = nullptr;
  CMO_TMPBUFF_NODE *node = node_of(buff);
  XENV *x = cmop ? thread_xenv(cmop) : nullptr;
  if (!x) {
    orvelsys_free(node, 0, cmop ? &cmop->cmo_orvelsys : nullptr, nullptr);
    return;
  }
  for (CMO_TMPBUFF_NODE **link = &x->xenv_tmpbuff_active_list; *link; link = &(*link)->tmpbuff_next) {
    if (*link == node) {
      *link = node->tmpbuff_next;
      node->tmpbuff_next = x->xenv_tmpbuff_recycle_list;
      x->xenv_tmpbuff_recycle_list = node;
      return;
    }
  }
  if (cm_get_cur_cmoerrp(cmop)->cmoerr_error_checking_level >= 12)
    raise_checking_error(cmop, "CMOUTIL2: assert(0) hit");
}

void cm_free_active_tmpbuffs(CMO *cmop) {
  XENV *x = cmop ? thread_xenv(cmop) : nullptr;
  if (!x || !x->xenv_tmpbuff_active_list)
    return;
  CMO_TMPBUFF_NODE *last = x->xenv_tmpbuff_active_list;
  while (last->tmpbuff_next)
    last = last->tmpbuff_next;
  last->tmpbuff_next = x->xenv_tmpbuff_recycle_list;
  x->xenv_tmpbuff_recycle_list = x->xenv_tmpbuff_active_list;
  x->xenv_tmpbuff_active_list = nullptr;
}

/* ---------------------------------------------------------------- */
/* Long names: '@', short name, NUL, '@', 8-byte address              */
/* ---------------------------------------------------------------- */

// A key is '@' and at most 10 characters, so that the second '@' and the
// reference fit a 21-byte name field; a longer name is plain, and nothing
// past its field is read.
static constexpr size_t MAX_KEY_LEN = 11;

static char *embedded_slot(char *sname) {
  if (!sname || sname[0] != '@')
    return nullptr;
  const size_t n = strnlen(sname, MAX_KEY_LEN + 1);
  if (n > MAX_KEY_LEN)
    return nullptr;
  return sname[n + 1] == '@' ? sname + n + 2 : nullptr;
}

char *cm_longname(char *sname) {
  char *slot = embedded_slot(sname);
  if (!slot)
    return sname;
  char *longname;
  memcpy(&longname, slot, sizeof longname);
  return longname ? longname : sname;
}

void cmo_free_embed_longname(CMO *cmop, char *shortname) {
  char *slot = embedded_slot(shortname);
  if (!slot)
    return;
  char *longname;
  memcpy(&longname, slot, sizeof longname);
  if (!longname)
    return;
  orvelsys_free(longname, 0, cmop ? &cmop->cmo_orvelsys : nullptr, nullptr);
  longname = nullptr;
  memcpy(slot, &longname, sizeof longname);
}

/* ---------------------------------------------------------------- */
/* Traversal slots                                                    */
/* ---------------------------------------------------------------- */

// A worker thread walks with slots borrowed from the top deal's environment;
// the main thread uses that environment's slots directly.
static bool borrows_slots(CMO *cmop, CMOENV *cmoenvp) {
  CMOTH_CTRL *ctrl = cmop->cmo_thread_ctrlp;
  if (!ctrl || !ctrl->cmoth_ctrl_active || !cmoenvp)
    return false;
  CMO *top = cm_thread_get_matriarch_cmop(cmop);
  return top && cmoenvp != top->cmo_cmoenvp;
}

void cm_traverse_get_recursion_slots(CMO *cmop, CMOENV *cmoenvp, int max_recursion_level) {
  if (borrows_slots(cmop, cmoenvp))
    cm_thread_get_traverse_recursion_slots(cmop, cmoenvp, max_recursion_level);
}

void cm_traverse_release_recursion_slots(CMO *cmop, CMOENV *cmoenvp) {
  if (borrows_slots(cmop, cmoenvp))
    cm_thread_release_traverse_recursion_slots(cmop, cmoenvp);
}
