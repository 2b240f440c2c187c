/* The C entries of the carvolane_engine shared library.
 *
 * The application opens the library by name, compares engine_interface_hash()
 * with the value it was built against and refuses a library that differs. */
#ifndef CARVOLANE_ENGINE_H
#define CARVOLANE_ENGINE_H

#include <stdint.h>

#if defined(CARVOLANE_ENGINE_BUILDING)
#define CARVOLANE_EXPORT __attribute__((visibility("default")))
#else
#define CARVOLANE_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The content hash of the call interface: 0xEDFE6DA9. No side effect; may be
 * called before any other entry. */
CARVOLANE_EXPORT int32_t engine_interface_hash(void);

#ifdef __cplusplus
}
#endif

#endif
