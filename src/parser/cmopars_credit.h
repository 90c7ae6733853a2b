// The credit model of a deal: the credit-support basis, class and tranche
// support matrices, next-junior chains, credit enhancements attached to
// what they protect, and the tranches' credit-support records.
#ifndef OCMO_PARSER_CMOPARS_CREDIT_H
#define OCMO_PARSER_CMOPARS_CREDIT_H

#include "deal/cmoutil.h"

/* The deal's credit list */
void cm_chk_malloc_cmo_credit_vectors(CMO *cmop);
CREDIT *cm_add_credit(CMO *cmop, const char *name);

/* Credit-support basis */
void cm_validate_credit_support_basis(CMO *cmop);

/* Class support matrices and the class-tree model */
unsigned char **allocate_matrix(CMO *cmop, int n);
void set_class_support_matrix_relation(CMO *cmop, CLASS *left_classp, CLASS *right_classp, int relation);
void cm_build_tree_credit_model(CMO *cmop, CLASS *top_classp);
void cm_build_subtree_credit_model(CMO *cmop, CLASS *classp);
void check_for_loop_in_class_next_junior(CMO *cmop);
int cm_check_exist_stdvar(CMO *cmop, int stdvar_type, int groupno);
CLASS *cm_xrs_class_promote_to_class(CMO *cmop, CLASS *classp, int issue_error);
void cm_validate_ocy_groups_strv(CMO *cmop, CLASS *classp, CMO__GROUP *groupp);
void set_class_support_matrix_from_combine_class(CMO *cmop, CLASS *top_classp);
void set_tranche_support_matrix_from_exchange(CMO *cmop, EXCHANGE *egp);
/* PO and IO strip classes, as the support relations see them */
int cm_class_is_po(CLASS *classp);
int cm_class_is_io_strip(CLASS *classp);

/* The credit model */
void cm_build_credit_model(CMO *cmop);
void cm_build_generalized_exhanges(CMO *cmop);
/* The stated excess capacity at issue against the one at pricing; a report
   of level 12 when they differ. */
void cm_validate_excess_capacity(CMO *cmop);
void cm_mark_entity_credit_enhanced(CMO *cmop, int credit_no, int entity_type, int entity_no);
int cm_set_group_subgroup_enhanced(CMO *cmop, CMO__GROUP *groupp, int credit_no);
void cm_propagate_support_credits(CMO *cmop, CLASS *classp);
void cm_set_class_po_related_senior_subtree(CMO *cmop, CLASS *classp, CLASS *senior_classp);
void cm_addto_class_writedown_bal_ancestor_types(CMO *cmop, CLASS *classp, int flag);
void check_for_inconsistent_mez_jun_tranche_type(CMO *cmop);

#endif
