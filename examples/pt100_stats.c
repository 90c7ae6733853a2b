/* The 100 PSA pass-through deal through the public interface: load PT100,
   run its cash flows at 100 PSA, and print tranche A's first months, its
   average life and its price at a yield.

   usage: pt100_stats DEAL_DIR [YIELD]
   DEAL_DIR holds pt100.cdi and the update folders 2401/... (tests/data/deals).
   The loader lower-cases whole paths, so DEAL_DIR must be in lower case. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "api/ocmo.h"

#define PSA_SPEED_TYPE 13
#define SEASONED_DEAL_MODE 1
#define PRICE_FROM_YIELD 5
#define MONTHS_SHOWN 6

static const char *text(const char *s) { return s ? s : ""; }

/* A failed load leaves its reason in the options record: up to three
   messages (for a missing deal file, the second is the path tried) and,
   for a bad line of a deal file, where it stopped. */
static void print_load_error(const OCMOMISC *misc) {
  const char *msgs[3] = {misc->ocmomisc_pars_errmsg1, misc->ocmomisc_pars_errmsg2, misc->ocmomisc_pars_errmsg3};
  fprintf(stderr, "load failed: %s", msgs[0] && *msgs[0] ? msgs[0] : "unknown error");
  for (int i = 1; i < 3; i++)
    if (msgs[i] && *msgs[i])
      fprintf(stderr, ": %s", msgs[i]);
  fputc('\n', stderr);
  if (misc->ocmomisc_pars_recnum > 0)
    fprintf(stderr, "  at %s record %d column %d: %s\n", text(misc->ocmomisc_pars_fn), misc->ocmomisc_pars_recnum,
            misc->ocmomisc_pars_reccol, text(misc->ocmomisc_pars_errrec));
}

/* The error of the last call on a loaded deal, or null. */
static const char *call_error(OCMO *ocmop) {
  ERRINFO *e = ocmo_errinfo(ocmop);
  return e ? text(e->errinfo_errmsg) : NULL;
}

/* Runs the scenario and prints tranche A's first months, WAL and price. */
static int run_and_print(OCMO *ocmop, double yield) {
  double speeds[2] = {0, 100}; /* speeds[1..n_speeds]: 100 PSA */
  const char *err;
  ocmo_cashflows(ocmop, 20240101, PSA_SPEED_TYPE, 1, speeds, NULL, NULL, OCMOCFS_MEMSTORE, NULL);
  if ((err = call_error(ocmop)) != NULL) {
    fprintf(stderr, "run failed: %s\n", err);
    return 1;
  }
  int a = -1;
  for (int i = 0; i <= ocmop->ocmo_n_tranches; i++)
    if (ocmop->ocmo_tranche_names[i] && strcmp(ocmop->ocmo_tranche_names[i], "A") == 0)
      a = i;
  if (a < 0) {
    fprintf(stderr, "the deal has no tranche A\n");
    return 1;
  }
  /* Tranche a, its whole face (0), priced from a yield. */
  if (ocmo_stats(ocmop, a, 0, PRICE_FROM_YIELD, yield) != 0) {
    fprintf(stderr, "statistics failed: %s\n", text(call_error(ocmop)));
    return 1;
  }
  printf("tranche A at 100 PSA\n%5s %16s %16s %16s %16s\n", "month", "principal", "interest", "cash flow",
         "balance");
  for (int m = 1; m <= MONTHS_SHOWN && m <= ocmop->ocmot_matures; m++)
    printf("%5d %16.2f %16.2f %16.2f %16.2f\n", m, ocmop->ocmot_vprincipal[m], ocmop->ocmot_vinterest[m],
           ocmop->ocmot_vcashflow[m], ocmop->ocmot_vbalance[m]);
  printf("WAL: %.3f\n", ocmop->ocmot_wal);
  printf("price at %.6f: %.4f\n", yield, ocmop->ocmot_price100);
  return 0;
}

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
  if (!misc) {
    fprintf(stderr, "no options record\n");
    return 1;
  }
  /* A bad deal file is reported through the options record, not on the
     console. */
  misc->ocmomisc_hide_errmsgs = 1;
  OCMO *ocmop = ocmo_deal(misc, dirs, dealname, SEASONED_DEAL_MODE, 20240101, 0, 0, NULL, NULL);
  if (!ocmop) {
    print_load_error(misc);
    ocmo_free_struct(NULL, 0, (void **)&misc);
    return 1;
  }
  /* From here on a failed call returns and ocmo_errinfo tells why; without
     this an error ends the process. */
  ocmop->ocmo_return_if_error = 1;

  const int status = run_and_print(ocmop, yield);
  ocmo_free(&ocmop);
  ocmo_free_struct(NULL, 0, (void **)&misc);
  return status;
}
