/* The process-wide last-resort error callback: the system layer calls it
   before it ends the process, and the public interface lets callers set it.
   Compiles as C and as C++. */
#ifndef OCMO_SYS_ERRFCN_H
#define OCMO_SYS_ERRFCN_H

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*OCMO_GLOBAL_ERRDIE_FCN)(char *message);

#ifdef __cplusplus
}
#endif

#endif /* OCMO_SYS_ERRFCN_H */
