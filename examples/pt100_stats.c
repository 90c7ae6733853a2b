/* The 100 PSA pass-through deal through the public interface: load PT100,
   run its cash flows at 100 PSA, and print tranche A's first month, its
   average life and its price at a yield.

   usage: pt100_stats DEAL_DIR [YIELD]
   DEAL_DIR holds pt100.cdi and the update folder 2401/ (tests/data/deals). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "api/ocmo.h"

#define PSA_SPEED_TYPE 13
#define SEASONED_DEAL_MODE 1

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s DEAL_DIR [YIELD]\n", argv[0]);
    return 2;
  }
  const double yield = argc > 2 ? atof(argv[2]) : 7.5;
  /* The deal file's directory, then the updates' directory. */
  char dirs[4096];
  if (snprintf(dirs, sizeof dirs, "%s %s", argv[1], argv[1]) >= (int)sizeof dirs) {
    fprintf(stderr, "directory name too long\n");
    return 2;
  }
  char dealname[] = "PT100";

  ocmo_init();
  OCMOMISC *misc = ocmo_setup_ocmomiscp(NULL, 1);
  OCMO *ocmop = ocmo_deal(misc, dirs, dealname, SEASONED_DEAL_MODE, 20240101, 0, 0, NULL, NULL);
  if (!ocmop) {
    fprintf(stderr, "load failed: %s\n", misc->ocmomisc_pars_errmsg1 ? misc->ocmomisc_pars_errmsg1 : "?");
    ocmo_free_struct(NULL, 0, (void **)&misc);
    return 1;
  }
  ocmop->ocmo_return_if_error = 1;

  int status = 1;
  double speeds[2] = {0, 100};
  ocmo_cashflows(ocmop, 20240101, PSA_SPEED_TYPE, 1, speeds, NULL, NULL, OCMOCFS_MEMSTORE, NULL);
  int a = -1;
  for (int i = 0; i <= ocmop->ocmo_n_tranches; i++)
    if (ocmop->ocmo_tranche_names[i] && strcmp(ocmop->ocmo_tranche_names[i], "A") == 0)
      a = i;
  if (ocmop->ocmo_step < 4 || a < 0) {
    ERRINFO *e = ocmo_errinfo(ocmop);
    fprintf(stderr, "run failed: %s\n", e && e->errinfo_errmsg ? e->errinfo_errmsg : "no tranche A");
  } else if (ocmo_stats(ocmop, a, 0, 5, yield) != 0) {
    fprintf(stderr, "statistics failed: %s\n", ocmo_errinfo(ocmop)->errinfo_errmsg);
  } else {
    printf("month 1: %.2f\n", ocmop->ocmot_vcashflow[1]);
    printf("WAL: %.3f\n", ocmop->ocmot_wal);
    printf("price at %.6f: %.4f\n", yield, ocmop->ocmot_price100);
    status = 0;
  }
  ocmo_free(&ocmop);
  ocmo_free_struct(NULL, 0, (void **)&misc);
  return status;
}
