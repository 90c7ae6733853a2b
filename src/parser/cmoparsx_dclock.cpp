// The deal clock's main and amended entry lists: while amendments are in
// force each list may be cut, the main part linked to the amended one and the
// cut-off entries held in tails; putting them back restores both lists whole.
#include "deal/cmoutil.h"

static DEAL_CLOCK_INFO *last_of(DEAL_CLOCK_INFO *d) {
  while (d && d->dci_next)
    d = d->dci_next;
  return d;
}

void cm_reset_deal_clock_info_lists(CMO *cmop) {
  if (!cmop)
    return;
  // The cut-off entries come back; a link into the amended list goes.
  if (cmop->cmo_last_used_main_dcip)
    cmop->cmo_last_used_main_dcip->dci_next = cmop->cmo_tail_main_dcip;
  cmop->cmo_last_used_main_dcip = last_of(&cmop->cmo_deal_clock_info);
  cmop->cmo_tail_main_dcip = nullptr;
  if (cmop->cmo_last_used_amended_dcip)
    cmop->cmo_last_used_amended_dcip->dci_next = cmop->cmo_tail_amended_dcip;
  cmop->cmo_last_used_amended_dcip = last_of(cmop->cmo_amended_deal_clock_info_list);
  cmop->cmo_tail_amended_dcip = nullptr;
}
