/* The C interface of the three plug-in libraries (libProseFetch.so, libLexFetch.so,
 * libSampleFetch.so). Texts are zero-terminated UTF-16; a text passed to a callback is valid only
 * during the call. */
#ifndef VOSTRA_PLUGIN_API_H
#define VOSTRA_PLUGIN_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
typedef char16_t vostra_char16;
#else
typedef uint16_t vostra_char16;
#endif

typedef void (*TTsCallback)(void* context, const vostra_char16* text);

#define VOSTRA_EXPORT __attribute__((visibility("default")))

/* Display names of all engines, each followed by ",". */
VOSTRA_EXPORT const vostra_char16* getEngineList(void);
/* Re-reads the engine switches (files/cnfg.ini) and the service addresses (files/services.ini). */
VOSTRA_EXPORT void UpdateConfig(void);
/* Starts every switched-on engine; returns at once. A later Translate or TranslateEx supersedes the
 * run of an engine that still runs: it never delivers. */
VOSTRA_EXPORT void Translate(const vostra_char16* text, int32_t sourceLang, int32_t targetLang,
                             TTsCallback onBegin, void* beginContext, TTsCallback onResult,
                             void* resultContext);
/* Starts the engine of that display name (A-Z compared without case), switched on or not. */
VOSTRA_EXPORT void TranslateEx(const vostra_char16* text, int32_t sourceLang, int32_t targetLang,
                               const vostra_char16* engineName, TTsCallback onBegin,
                               void* beginContext, TTsCallback onResult, void* resultContext);
/* Cancels every engine run of Translate and TranslateEx: none of them delivers a result
 * afterwards. Returns at once. */
VOSTRA_EXPORT void Cancel(void);
/* Nonzero when no engine run of Translate and TranslateEx is running. Never blocks. */
VOSTRA_EXPORT uint8_t Completed(void);

/* Beside the six: how each engine run of the current query ended, as a JSON array
 * [{"EngineName":…,"Outcome":"answered"|"not-found"|"direction-unsupported"|"not-configured"|
 *   "cannot-connect"|"timed-out"|"http-status"|"too-many-requests"|"unreadable"|"cancelled"|
 *   "internal"|"suspended"|"running","Status":N,"Detail":…,"Ms":N,"Requests":[…]}, …].
 * Translate starts a new list; TranslateEx replaces the entry of its engine. The text stays valid
 * until the next call on the same thread. Optional: a host looks it up by name and does without. */
VOSTRA_EXPORT const vostra_char16* getRunOutcomes(void);

/* Queries of their own, beside the functions above and independent of them and of each other:
 * any number run at once, each with its own direction, engines, callbacks and outcomes, and
 * Cancel, Completed and getRunOutcomes do not touch them. Optional, as getRunOutcomes. */
typedef struct VostraQuery VostraQuery;

/* What a query reports, on the library's worker threads (several at once for one query). Each
 * text is valid only during the call; a null function is not called. */
typedef struct TQueryCallbacks {
  void* context;
  TTsCallback onBegin;    /* an engine started: its display name */
  TTsCallback onResult;   /* an engine ended: its result document */
  TTsCallback onOutcome;  /* right after a result: that run's entry of the outcomes, one JSON
                             object as in getRunOutcomes */
  TTsCallback onFinished; /* once, after the last run ended (also when none ran): the query's
                             outcomes, a JSON array as getQueryOutcomes gives it */
} TQueryCallbacks;

/* Starts a query and returns at once. engineNames null: every switched-on engine; otherwise the
 * engines of those display names (A-Z compared without case), each followed by ",", switched on
 * or not; unknown names are skipped. Null when text or callbacks are null. The handle stays valid
 * until QueryRelease. */
VOSTRA_EXPORT VostraQuery* QueryStart(const vostra_char16* text, int32_t sourceLang,
                                      int32_t targetLang, const vostra_char16* engineNames,
                                      const TQueryCallbacks* callbacks);
/* Cancels the query's runs: once it returns, no callback of the query is running (unless it is
 * called from one of the query's callbacks) and none follows. Returns at once. */
VOSTRA_EXPORT void QueryCancel(VostraQuery* query);
/* Nonzero when none of the query's runs is still running. Never blocks. */
VOSTRA_EXPORT uint8_t QueryCompleted(VostraQuery* query);
/* The query's outcomes as getRunOutcomes gives them; valid until the next call on the thread. */
VOSTRA_EXPORT const vostra_char16* getQueryOutcomes(VostraQuery* query);
/* Cancels the query and frees the handle. */
VOSTRA_EXPORT void QueryRelease(VostraQuery* query);

#ifdef __cplusplus
}
#endif

#endif
