// Files of the public token parser: slots of the deal's parse states.
#include "api/ocmolib_int.h"
#include "parser/cmoread.h"

extern "C" int ocmo_parser_open(OCMO *ocmop, char *pars_fn, int max_rec_size, CMO_OCMOPARSER_ERRDIE_FCN errdie_fcn) {
  return ocmoy_frame(ocmop, "OCMO_PARSER_OPEN", -1,
                     [&](CMO *cmop) { return cm_parser_open_slot(cmop, pars_fn, max_rec_size, errdie_fcn); });
}

extern "C" int ocmo_parser_close(OCMO *ocmop, int pfile_id) {
  return ocmoy_frame(ocmop, "OCMO_PARSER_CLOSE", -1, [&](CMO *cmop) {
    cm_parser_close_slot(cmop, pfile_id);
    return 0;
  });
}
