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
/* Starts every switched-on engine; returns at once. */
VOSTRA_EXPORT void Translate(const vostra_char16* text, int32_t sourceLang, int32_t targetLang,
                             TTsCallback onBegin, void* beginContext, TTsCallback onResult,
                             void* resultContext);
/* Starts the engine of that display name (A-Z compared without case), switched on or not. */
VOSTRA_EXPORT void TranslateEx(const vostra_char16* text, int32_t sourceLang, int32_t targetLang,
                               const vostra_char16* engineName, TTsCallback onBegin,
                               void* beginContext, TTsCallback onResult, void* resultContext);
/* Cancels every running engine: none of them delivers a result afterwards. Returns at once. */
VOSTRA_EXPORT void Cancel(void);
/* Nonzero when no engine is running. Never blocks. */
VOSTRA_EXPORT uint8_t Completed(void);

/* Beside the six: how each engine run of the current query ended, as a JSON array
 * [{"EngineName":…,"Outcome":"answered"|"not-found"|"direction-unsupported"|"not-configured"|
 *   "cannot-connect"|"timed-out"|"http-status"|"too-many-requests"|"unreadable"|"cancelled"|
 *   "internal"|"suspended"|"running","Status":N,"Detail":…,"Ms":N,"Requests":[…]}, …].
 * Translate starts a new list; TranslateEx replaces the entry of its engine. The text stays valid
 * until the next call on the same thread. Optional: a host looks it up by name and does without. */
VOSTRA_EXPORT const vostra_char16* getRunOutcomes(void);

#ifdef __cplusplus
}
#endif

#endif
