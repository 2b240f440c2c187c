/* The C entries of the carvolane_engine shared library.
 *
 * The application opens the library by name, compares engine_interface_hash()
 * with the value it was built against and refuses a library that differs.
 *
 * Calls: write the arguments into a buffer from engine_buffer_alloc (grow it
 * with engine_buffer_resize) and hand pointer, capacity and data length to a
 * call entry; from then on the buffer belongs to the engine. Every reply starts
 * with one byte: 0 success (the value follows), 1 error (a message text
 * follows), 3 panic (a text follows). A text is an i32 little-endian byte count
 * and that many UTF-8 bytes.
 *
 * Function ids 1 to 51 (synchronous or asynchronous, each id has one fixed
 * mode) and the argument encoding are those of the engine's call interface.
 * An id outside the entry's table gets a panic reply naming the id. */
#ifndef CARVOLANE_ENGINE_H
#define CARVOLANE_ENGINE_H

#include <stdbool.h>
#include <stdint.h>

#if defined(CARVOLANE_ENGINE_BUILDING)
#define CARVOLANE_EXPORT __attribute__((visibility("default")))
#else
#define CARVOLANE_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A synchronous reply; release it with engine_reply_free(ptr, len). */
typedef struct EngineReply {
  uint8_t* ptr;
  int32_t len;
} EngineReply;

/* Delivers one asynchronous reply to a port. Returns false when the port is
 * closed; the engine then frees the bytes itself. On true the receiver owns
 * the bytes and frees them with engine_posted_free. Called from any thread.
 * A call with NULL bytes and length 0 delivers nothing: it asks whether the
 * port still waits for its reply (true) or was closed (false). Long work asks
 * it every few milliseconds and stops once the port is closed, so closing the
 * port of an abandoned call frees its worker. */
typedef bool (*EnginePostFn)(int64_t port, uint8_t* bytes, int32_t length);

/* ---- Interface check ---- */

/* The content hash of the call interface: 0xEDFE6DA9. No side effect; may be
 * called before any other entry. */
CARVOLANE_EXPORT int32_t engine_interface_hash(void);

/* ---- Argument buffers and replies ---- */

/* A zero-filled buffer of `capacity` bytes; NULL for a capacity of 0 or less. */
CARVOLANE_EXPORT uint8_t* engine_buffer_alloc(int32_t capacity);
/* Grows or shrinks a buffer from engine_buffer_alloc; added bytes are zero.
 * NULL (and the old buffer freed) for a new capacity of 0 or less. */
CARVOLANE_EXPORT uint8_t* engine_buffer_resize(uint8_t* buffer, int32_t old_capacity,
                                               int32_t new_capacity);
/* Releases a synchronous reply. */
CARVOLANE_EXPORT void engine_reply_free(uint8_t* ptr, int32_t length);
/* Releases the bytes of a reply that a post handed over. */
CARVOLANE_EXPORT void engine_posted_free(uint8_t* ptr, int32_t length);

/* ---- Set-up ---- */

/* The function that delivers asynchronous replies; set it before the first
 * asynchronous call. Without one, replies are dropped with a warning line. */
CARVOLANE_EXPORT void engine_set_post(EnginePostFn post);
/* Called once when the library is unloaded or the process ends. */
CARVOLANE_EXPORT void engine_set_shutdown_hook(void (*hook)(void));

/* ---- Calls ---- */

/* Runs a synchronous function on the calling thread. */
CARVOLANE_EXPORT EngineReply engine_call_sync(int32_t function_id, uint8_t* args,
                                              int32_t capacity, int32_t length);
/* The same as engine_call_sync, for a caller that may give up waiting: once
 * another thread sets *cancel_flag to non-zero (the engine reads it atomically
 * every few milliseconds while the function's long loops run), the call ends
 * soon with the error reply "The call was cancelled"; a reply that was already
 * made is returned as usual. The flag belongs to the caller and must live
 * until the call returns. A NULL flag makes this engine_call_sync. */
CARVOLANE_EXPORT EngineReply engine_call_sync_cancellable(int32_t function_id, uint8_t* args,
                                                          int32_t capacity, int32_t length,
                                                          const int32_t* cancel_flag);
/* How far a synchronous call got: `done` of `total`, rising, never the whole
 * (the reply is). Called at most about every 100 ms, one call at a time, on
 * the calling thread or on a worker thread of the call, and never after the
 * call returned. It must not call into the engine. */
typedef void (*EngineProgressFn)(void* context, uint64_t done, uint64_t total);
/* The same as engine_call_sync_cancellable, telling `progress` (when not
 * NULL) how far the function's long loops got, with `context` handed back
 * unchanged. Functions without long loops never call it. */
CARVOLANE_EXPORT EngineReply engine_call_sync_reporting(int32_t function_id, uint8_t* args,
                                                        int32_t capacity, int32_t length,
                                                        const int32_t* cancel_flag,
                                                        EngineProgressFn progress, void* context);
/* Reads the arguments now, runs the function on the engine's worker pool and
 * posts exactly one reply to `port`. */
CARVOLANE_EXPORT void engine_call_async(int32_t function_id, int64_t port, uint8_t* args,
                                        int32_t capacity, int32_t length);

/* ---- Session handles ---- */

CARVOLANE_EXPORT void engine_retain_simulation_session(uint64_t handle);
CARVOLANE_EXPORT void engine_release_simulation_session(uint64_t handle);
CARVOLANE_EXPORT void engine_retain_imported_simulation(uint64_t handle);
CARVOLANE_EXPORT void engine_release_imported_simulation(uint64_t handle);

#ifdef __cplusplus
}
#endif

#endif
