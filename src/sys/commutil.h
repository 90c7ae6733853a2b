// System layer: strings and keyword lists, containers, sorting and hashing,
// numeric helpers, text encodings, check digits, the file signature, the
// scrambler and the deal error record.
#ifndef OCMO_SYS_COMMUTIL_H
#define OCMO_SYS_COMMUTIL_H

#include "sys/portable.h"

/* ==== strings and keyword lists ==== */

/* ==== vectors, lists, sorting, hash tables ==== */

/* ==== numeric helpers ==== */

/* ==== CRC-32, data-file control record, file signature ==== */

/* ==== text encoders and the keyed byte scrambler ==== */

/* ==== identifier check digits ==== */

/* ==== text encodings ==== */

/* ==== error record, error information, fatal error raiser ==== */

#endif /* OCMO_SYS_COMMUTIL_H */
