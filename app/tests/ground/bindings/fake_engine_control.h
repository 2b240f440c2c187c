/* The test-only entries of the fake engine library, resolved by name. */
#ifndef CARVOLANE_FAKE_ENGINE_CONTROL_H
#define CARVOLANE_FAKE_ENGINE_CONTROL_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Reply codes beyond the envelope's own bytes. */
enum { kFakeEmptyReply = 1000, kFakeTruncatedSuccess = 1001 };

typedef struct FakeCounters {
  int sync_calls, async_calls, reply_frees, posted_frees, retains, releases, refused_posts;
} FakeCounters;

void fake_set_hash(int32_t hash);
/* -1: each function's normal reply; 1 or 3: an error or panic with a text;
 * kFakeEmptyReply, kFakeTruncatedSuccess; any other value: that lone byte. */
void fake_set_reply_code(int code);
/* While held, asynchronous replies wait before they are posted. */
void fake_hold_replies(bool hold);
/* Before each asynchronous reply (and before a held one waits), `count`
 * progress reports: 1 of count, 2 of count ... count of count. */
void fake_set_progress_reports(int count);
/* Returns once every asynchronous call's reports were posted (or refused). */
void fake_wait_for_reports(void);
/* Returns once every asynchronous reply was posted (or refused). */
void fake_wait_for_posts(void);
/* Called on entering each synchronous call, before its arguments are read;
 * null for none. */
void fake_set_sync_probe(void (*probe)(void));
FakeCounters fake_counters(void);
int32_t fake_events(char* out, int32_t capacity);
/* The id of the last call; its argument bytes into `out`. */
int32_t fake_last_call(uint8_t* out, int32_t capacity);

#ifdef __cplusplus
}
#endif

#endif
