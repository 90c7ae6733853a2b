/* Public interface of the deal library. Compiles as C and as C++. */
#ifndef OCMO_API_OCMO_H
#define OCMO_API_OCMO_H

#ifdef __cplusplus
extern "C" {
#endif

/* ocmo_id of a live interface record. */
#define OCMO_VALID_ID 13579

typedef struct CMO CMO;
typedef struct OCMO OCMO;

/* What a caller learns about the last error of a deal. */
typedef struct ERRINFO {
  char *errinfo_errmsg;
  int errinfo_pars_errwhen; /* 2 deal definition, 3 deal update, 4 index history, 0 none */
  int errinfo_pars_recnum;
  int errinfo_pars_reccol; /* 1-based; 0 when there is no read position */
  char *errinfo_pars_fn;
  OCMO *errinfo_assoc_ocmop;
} ERRINFO;

struct OCMO {
  int ocmo_id;
  CMO *ocmo_cmop;
  OCMO *ocmo_up_ocmop;
  int ocmo_return_if_error;
  int ocmo_ith_scenario;
};

/* Non-zero result: the error is fatal. */
typedef int (*OCMO_ERRMSG_FCN)(void *userp, int errlevel, char *message, OCMO *ocmop);

typedef struct OCMOMISC_ALTERUSE {
  OCMO_ERRMSG_FCN altu_errmsg_fcn;
  void *altu_errmsg_userp;
  int altu_ppmdl_type;
  char *altu_ppmdl_finetune;
  int altu_ppmdl_ratetype;
} OCMOMISC_ALTERUSE;

typedef struct OCMO_CURRENCY {
  char curr_code[4];
} OCMO_CURRENCY;

typedef void (*OCMO_DEAL_ERRDIE_FCN)(OCMO *ocmop, ERRINFO *errinfop);
typedef void (*OCMO_GLOBAL_ERRDIE_FCN)(char *message);

ERRINFO *ocmo_errinfo(OCMO *ocmop);
OCMO_GLOBAL_ERRDIE_FCN ocmo_set_global_errfcn(OCMO_GLOBAL_ERRDIE_FCN fcn);
OCMO_DEAL_ERRDIE_FCN ocmo_set_deal_errfcn(OCMO *ocmop, OCMO_DEAL_ERRDIE_FCN fcn);
/* For use inside a callback: the library raises the error once the callback returns. */
int ocmo_raise_errdie(OCMO *ocmop, ERRINFO *errinfop);

#ifdef __cplusplus
}
#endif

#endif /* OCMO_API_OCMO_H */
