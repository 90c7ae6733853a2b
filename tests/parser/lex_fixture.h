// A set-up deal whose current record is a test text, with the errors that
// the deal's error handling either stops at or lets pass.
#ifndef OCMO_TESTS_PARSER_LEX_FIXTURE_H
#define OCMO_TESTS_PARSER_LEX_FIXTURE_H

#include <string>
#include <vector>

#include "../deal/deal_fixture.h"
#include "parser/cmolex.h"

namespace lextest {

struct Lex {
  dealtest::Deal d;
  CMO *c = d.c;
  std::string rec;
  std::vector<std::string> passed; /* errors let pass, in order */

  Lex() = default;
  explicit Lex(const std::string &text) { set(text); }
  ~Lex() {
    c->cmo_trap_errdie_fcn = nullptr;
    c->cmo_pars_rdrec = c->cmo_pars_tknp = nullptr;
  }
  Lex(const Lex &) = delete;
  Lex &operator=(const Lex &) = delete;

  void set(const std::string &text) {
    rec = text;
    c->cmo_pars_rdrec = rec.data();
    c->cmo_pars_tknp = rec.data();
  }
  long pos() const { return (long)(c->cmo_pars_tknp - c->cmo_pars_rdrec); }
  std::string rest() const { return c->cmo_pars_tknp; }

  /* Errors return to the reader, which goes on; each message is kept. */
  void let_errors_pass() {
    c->cmo_trap_errdie_fcn = [](CMO *, void *userp, int, const char *msg) {
      static_cast<std::vector<std::string> *>(userp)->push_back(msg);
      return 1;
    };
    c->cmo_trap_errdie_userp = &passed;
  }

  /* Runs body under the deal's trap; gives "" when it returned, else the
     message that stopped it. */
  template <class F>
  std::string stops(F &&body) {
    const int code = deal_trap(c, [&] { body(); });
    return code ? std::string(c->cmo_cmoerrp->cmoerr_errbuff) : std::string();
  }
  void checking_level(int level) { cm_get_cur_cmoerrp(c)->cmoerr_error_checking_level = level; }
};

}  // namespace lextest

#endif
