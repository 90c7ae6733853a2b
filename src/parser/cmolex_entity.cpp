// Names of groups, payment blocks, classes and tranches as messages, traces
// and the debugger show them; the tranche that owns a payment block.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "parser/cmolex.h"

TRANCHE *trp_from_blockno(CMO *cmop, int blockno, int die_if_err, int *loc_ith_bpct) {
  if (blockno > 0) {
    PAYBLOCK *b = cmop->cmo_vblocks && blockno < cmop->cmo_n_vblocks ? cmop->cmo_vblocks[blockno] : nullptr;
    if (!b)
      b = cmo_blockno_p(cmop, blockno);
    if (b && b->pb_trp) {
      if (loc_ith_bpct)
        *loc_ith_bpct = b->pb_tr_ith_bpct;
      return b->pb_trp;
    }
  }
  for (TRANCHE *t = cmop->cmo_tranches; t; t = t->t_next) {
    int pos = 0;
    for (const BLOCKPCT *bp = t->t_binfop; bp; bp = bp->bpct_next) {
      pos++;
      if (bp->bpct_blockno == blockno) {
        if (loc_ith_bpct)
          *loc_ith_bpct = pos;
        return t;
      }
    }
  }
  if (die_if_err)
    cm_errdieno(cmop, "TRP_FROM_BLOCKNO: no tranche for block#", blockno);
  return nullptr;
}

static int count_blocks(const TRANCHE *t) {
  int n = 0;
  for (const BLOCKPCT *bp = t->t_binfop; bp; bp = bp->bpct_next)
    n++;
  return n;
}

int cm_sprintf_block_name(CMO *cmop, int blockno, char *buff, int buff_size) {
  int pos = 0;
  const TRANCHE *t = trp_from_blockno(cmop, blockno, 0, &pos);
  int n;
  if (!t)
    n = snprintf(buff, buff_size, "Block %d", blockno);
  else if (count_blocks(t) <= 1)
    n = snprintf(buff, buff_size, "%s", cm_longname((char *)t->t_name));
  else
    n = snprintf(buff, buff_size, "%s#%d", cm_longname((char *)t->t_name), pos);
  return n < 0 ? 0 : n >= buff_size ? buff_size - 1 : n;
}

// The debug buffer of the deal receives text cut to its size: a long name
// never runs past it.
static char *put_dbg_name(CMO *cmop, const std::string &text) {
  char *out = cmop->cmo_dbginfop->dbg_name;
  const size_t n = std::min(text.size(), sizeof cmop->cmo_dbginfop->dbg_name - 1);
  memcpy(out, text.data(), n);
  out[n] = 0;
  return out;
}

char *dbgname_from_blockno(CMO *cmop, int blockno) {
  char name[256];
  cm_sprintf_block_name(cmop, blockno, name, (int)sizeof name);
  if (trp_from_blockno(cmop, blockno, 0, nullptr))
    return put_dbg_name(cmop, std::string("\"") + name + "\"");
  return put_dbg_name(cmop, name);
}

char *dbgname_from_blkp(CMO *cmop, PAYBLOCK *blkp) {
  if (blkp->pb_blockno == 0)
    for (IRR *irr = cmop->cmo_irr_list; irr; irr = irr->irr_next)
      if (&irr->irr_pseudo_block == blkp)
        return put_dbg_name(cmop, std::string("\"") + cm_longname(irr->irr_name) + "\"");
  return dbgname_from_blockno(cmop, blkp->pb_blockno);
}

char *cm_entity_name(CMO *cmop, int entity_type, int entity_no) {
  char *buff = cm_alloc_tmpbuff(cmop);
  struct GiveBack {
    CMO *cmop;
    char *buff;
    ~GiveBack() { cm_free_tmpbuff(cmop, &buff); }
  } give_back{cmop, buff};
  switch (entity_type) {
    case CM_ENTITY_GROUP: {
      const int g = entity_no < 0 ? 0 : entity_no;
      CMO__GROUP *gp = cmop->cmo_vgroupp && g <= cmop->cmo_max_groupno ? cmop->cmo_vgroupp[g] : nullptr;
      if (!gp)
        gp = cm_group_errdieno(cmop, g);
      if (!gp)
        snprintf(buff, CMO_TMPBUFF, "GROUP %d", g);
      else if (gp->group_name[0])
        snprintf(buff, CMO_TMPBUFF, "GROUP \"%s\"", cm_longname(gp->group_name));
      else
        snprintf(buff, CMO_TMPBUFF, "GROUP %d", g);
      break;
    }
    case CM_ENTITY_BLOCK: {
      const char *dbg = dbgname_from_blockno(cmop, entity_no);
      if (strlen(dbg) > 5 && strncmp(dbg, "Block ", 6) == 0)
        snprintf(buff, CMO_TMPBUFF, "%s", dbg);
      else
        snprintf(buff, CMO_TMPBUFF, "BLOCK %s", dbg);
      break;
    }
    case CM_ENTITY_CLASS: {
      CLASS *c = nullptr;
      if (entity_no >= 1 && entity_no <= cmop->cmo_nclasses)
        c = cmop->cmo_vclasses ? cmop->cmo_vclasses[entity_no] : cmo_classno_p(cmop, entity_no);
      else
        c = cm_class_errdieno(cmop, entity_no);
      if (c)
        snprintf(buff, CMO_TMPBUFF, "CLASS \"%s\"", cm_longname(c->class_name));
      else
        snprintf(buff, CMO_TMPBUFF, "CLASS %d", entity_no);
      break;
    }
    case CM_ENTITY_TRANCHE: {
      TRANCHE *t = nullptr;
      if (entity_no >= 0 && entity_no <= cmop->cmo_ntranches)
        t = cmop->cmo_vtranches ? cmop->cmo_vtranches[entity_no] : cmo_trancheno_p(cmop, entity_no);
      else
        t = cm_tranche_errdieno(cmop, entity_no);
      if (t)
        snprintf(buff, CMO_TMPBUFF, "TRANCHE \"%s\"", cm_longname(t->t_name));
      else
        snprintf(buff, CMO_TMPBUFF, "TRANCHE %d", entity_no);
      break;
    }
    default:
      cm_errdie(cmop, 0, nullptr, "CM_ENTITY_NAME: bad entity_type!", "", "");
      buff[0] = 0;
  }
  return buff;
}
