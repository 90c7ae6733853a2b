// The class a FROM CLASS rule pays from, and the group that a group's
// start-group rules run in.
#include "payment/cmopay_int.h"

namespace cmopay {

PAY_RULE_ARG *from_class_item(CMO *cmop, PAY_RULE *from_class_rule) {
  PAY_RULE_ARG *a = from_class_rule && from_class_rule->pr_nargsects > 0 && from_class_rule->pr_argsects
                        ? from_class_rule->pr_argsects[0]
                        : nullptr;
  // Sub-account and percentage items may stand before the class.
  for (int i = 0; i < 2 && a && !is_classno(cmop, a->pra_intval); i++)
    a = a->pra_next;
  return a;
}

}  // namespace cmopay

CMO__GROUP *cm_find_start_group_rules_groupp(CMO *cmop, int groupno) {
  return groupno < 1 ? nullptr : cmopay::group_of(cmop, groupno)->group_start_group_rules_groupp;
}
