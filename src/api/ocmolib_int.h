// The frame of every public call that takes an interface record.
#ifndef OCMO_API_OCMOLIB_INT_H
#define OCMO_API_OCMOLIB_INT_H

#include <type_traits>

#include "deal/cmocallbk.h"
#include "deal/cmoiface.h"
#include "deal/cmoutil.h"

/* Checks the interface record before any member is read; a null or foreign
   record ends the process with "<NAME>: bad ocmop". */
void ocmoy_check_ocmop(OCMO *ocmop, const char *upper_name);

/* Entry of the frame: the identity check, the chosen error record cleared
   and the deal's per-call state reset. Gives the deal. */
CMO *ocmoy_frame_begin(OCMO *ocmop, const char *upper_name);

/* The error path once the trap has put its saved state back: returns when
   the function is to return its error value; otherwise the error goes on
   to an outer trap of the library or ends the process. */
void ocmoy_frame_failed(OCMO *ocmop, int saved_step, int code);

/* Outsourcing inside the frame. A function whose outsourced deal has no
   slot refuses; one with a slot gets it ("OUTSRC function is null in %s"
   when the caller left it empty). */
void ocmoy_outsrc_refuse(OCMO *ocmop, const char *lower_name);
template <class S> S ocmoy_outsrc_slot(OCMO *ocmop, S OUTSRC_FCNS::*slot, const char *lower_name);
void ocmoy_outsrc_null_slot(OCMO *ocmop, const char *lower_name);

template <class S> S ocmoy_outsrc_slot(OCMO *ocmop, S OUTSRC_FCNS::*slot, const char *lower_name) {
  auto *table = static_cast<OUTSRC_FCNS *>(ocmop->ocmo_outsrcp);
  S fcn = table ? table->*slot : nullptr;
  if (!fcn)
    ocmoy_outsrc_null_slot(ocmop, lower_name);
  return fcn;
}

/* Runs body(cmop) as the public function upper_name: gives body's result,
   or error_value after an error that the frame returns (with
   ocmo_return_if_error, or the quiet code). A failure nested in a library
   frame goes on to that frame's trap; no error ever reaches a caller
   outside the library. */
template <class R, class Body> R ocmoy_frame(OCMO *ocmop, const char *upper_name, R error_value, Body &&body) {
  const int saved_step = ocmop && ocmop->ocmo_id == OCMO_VALID_ID ? ocmop->ocmo_step : 0;
  CMO *cmop = ocmoy_frame_begin(ocmop, upper_name);
  R result = error_value;
  const int code = CMO_SETUP_LONGJMP(cmop, [&] { result = body(cmop); });
  if (code == 0)
    return result;
  ocmoy_frame_failed(ocmop, saved_step, code);
  return error_value;
}

/* The same for a function without a result. */
template <class Body> void ocmoy_frame_void(OCMO *ocmop, const char *upper_name, Body &&body) {
  ocmoy_frame(ocmop, upper_name, 0, [&](CMO *cmop) {
    body(cmop);
    return 0;
  });
}

extern "C" {
/* Tells the caller's call-start callback that a public call is starting. */
void ocmo_invoke_call_start(OCMOMISC *ocmomiscp, OCMO *ocmop, OCMO_FCN_ID fcnid);
/* Filling and releasing the interface record. */
void ocmo_deal_fill_ocmop(OCMO *ocmop, CMO *cmop);
void ocmo_setup_ocmo_defaults(OCMO *ocmop, CMO *cmop);
void ocmo_deal_free_ocmop(OCMO *ocmop);
void ocmo_free_tranche_block_list(OCMO *ocmop);
/* Token-parser files of the deal; -999 closes all. */
int ocmo_parser_open(OCMO *ocmop, char *pars_fn, int max_rec_size, CMO_OCMOPARSER_ERRDIE_FCN errdie_fcn);
int ocmo_parser_close(OCMO *ocmop, int file_id);
}

/* Frees the load's error outputs of an options record (its messages, error
   record and file name) and clears them. */
void ocmoy_free_misc_error_outputs(OCMOMISC *ocmomiscp);
/* Position t of the record's per-tranche vectors, from the deal. */
void ocmoy_refresh_tranche(OCMO *ocmop, CMO *cmop, int t);
/* Points the record's tranche result vectors and memory store at the
   scenario chosen for a run (ocmo_stat_scenario 0) or for reading stored
   results; 1 when no store holds it and the load-time values are shown. */
int ocmo_memstore_ith_scenario(OCMO *ocmop, int ocmo_stat_scenario);
/* Mode 0 keeps the run assumptions' sub-record pointers aside, any other
   mode puts them back. */
void cmo_update_cfassum_ptrs(CMO *cmop, int update_mode);

/* Before a run: forecasts of every index the deal references, asked from
   index_fcn (once per index or per subname), or the latest values when it
   is null; the same for one index. */
extern "C" void ocmo_setup_index_vects(OCMO *ocmop, OCMO_INDEX_FCN index_fcn);
void cmo_setup_one_index_vect(OCMO *ocmop, CMO *cmop, int ith_index, OCMO_INDEX_FCN index_fcn);
/* After deal text parsed past the load added indices to a deal: the
   interface's index information of the top deal brought up to date. */
void cm_refresh_matriarch_new_ocmo_vindex_info(CMO *cmop, int save_cmo_max_n_index_info, int *tmp_v_index_deps,
                                               int tmp_n_index_deps);

/* The options record's private area. */
CMO_OCMOMISC_INTERNAL_INFO ocmoy_misc_internal(const OCMOMISC *ocmomiscp);
void ocmoy_set_misc_internal(OCMOMISC *ocmomiscp, const CMO_OCMOMISC_INTERNAL_INFO &info);

#endif /* OCMO_API_OCMOLIB_INT_H */
