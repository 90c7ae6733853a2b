// How deeply a child deal's own children are parsed: the collateral plug
// level that the #CDOCOLLAT_* variables give a deal, and the level a child
// inherits from its parent and from the parent's CHILD texts.
#include <cstring>

#include "deal/cmoutil.h"

namespace {

bool child_text_applies(const CHILDCONTEXT *cc, const char *child_dealname) {
  return strcmp(cc->childcontext_dealname, "*") == 0 ||
         (child_dealname && strcmp(cc->childcontext_dealname, child_dealname) == 0);
}

bool contains(const char *text, const char *word) { return text && strstr(text, word); }

}  // namespace

int cm_deal_cdocollat_plug_value(CMO *cmop) {
  if (cm_has_definedvar(cmop, "#CDOCOLLAT_BULLET_REREMIC") || cm_has_definedvar(cmop, "#CDOCOLLAT_PLUG_ME"))
    return 4;
  if (cm_has_definedvar(cmop, "#CDOCOLLAT_PLUG_CHILD"))
    return 3;
  if (cm_has_definedvar(cmop, "#CDOCOLLAT_PLUG_GRAND_CHILD"))
    return 2;
  if (cm_has_definedvar(cmop, "#CDOCOLLAT_PLUG_NONE"))
    return 1;
  return 0;
}

int cm_p2c_cdocollat_plug_value(CMO *cmop, int p_cdocollat_plug_val, char *child_dealname) {
  // One generation down: what plugs the grandchild plugs the child's child.
  int level = p_cdocollat_plug_val;
  if (level == 2)
    level = 3;
  else if (level == 3)
    level = 4;
  if (level >= 4)
    return level;
  for (const CHILDCONTEXT *cc = cmop->cmo_pars_childcontextp; cc; cc = cc->childcontext_next) {
    if (!child_text_applies(cc, child_dealname))
      continue;
    const char *text = cc->childcontext_rec;
    if (contains(text, "#CDOCOLLAT_BULLET_REREMIC"))
      return 4;
    if (!contains(text, "#CDOCOLLAT_PLUG"))
      continue;
    if (contains(text, "#CDOCOLLAT_PLUG_ME"))
      return 4;
    if (contains(text, "#CDOCOLLAT_PLUG_CHILD") && level < 3)
      level = 3;
    if (contains(text, "#CDOCOLLAT_PLUG_GRAND_CHILD") && level <= 1)
      level = 2;
    if (contains(text, "#CDOCOLLAT_PLUG_NONE") && level == 0)
      level = 1;
  }
  return level;
}

int cm_check_cdocollat_plug_badmatch(CMO *cmop, DEALREF *, CMO *ch__cmop) {
  return cm_deal_cdocollat_plug_value(ch__cmop) > 3 && cm_deal_cdocollat_plug_value(cmop) < 3 ? 1 : 0;
}
