#pragma once
// The program's traces that tell a run's story, each as the whole format the
// program writes (its "%s", "%d" and "%i" included), with what the summary
// makes of it. A format here must stand verbatim in the program's sources: a
// test reads them and fails on one that was reworded. No Windows headers.
#include <cstddef>

// What a matched trace does to the summary's steps.
enum TraceRole
{
    TRACE_FACT,        // no step; only its hook reads it
    TRACE_OPENS,       // a new step of the kind, without a result yet
    TRACE_ALONE,       // a new step of the kind with its result
    TRACE_ENDS,        // the result of the kind's open step (a new one when none is open)
    TRACE_ENDS_NOTE,   // ends the kind's open step with the trace's text as its note
    TRACE_NOTE_STEP,   // a new step of the kind with the trace's text as its note
};

// Which %-value of a trace is which; NO_VALUE when none, RESULT_OK for a
// trace that itself says the step succeeded.
const int NO_VALUE = -1;
const int RESULT_OK = -2;

// Code that only some traces need (CLogSummary::RunHook).
enum TraceHook
{
    HOOK_NONE,
    HOOK_COMMAND_LINE,    // the first one is the run's command line
    HOOK_VERSION,         // the first one is the program's version
    HOOK_FIRMWARE_INFO,   // the modem's carrier ID, technology and GPS capability
    HOOK_CARRIER_FOLDER,  // the folder the carrier maps to
    HOOK_HOST_MODEM,      // the version check's build IDs of a host folder
    HOOK_HOST_PRI,
    HOOK_HOST_MIXED,      // the folder had no modem image: the default folder's was read
    HOOK_TRIES,           // a connection retry: the count of tries so far
    HOOK_FOLDER_COUNT,    // download-all's target is the number of folders
    HOOK_RESET,           // the reset after an accepted preference
    HOOK_GPS_VALUE,       // the failed GPS step's value is the command line's
    HOOK_REPEATED_CONNECT,// the agent repeats the store's report of a failed connection
    HOOK_IMAGE_TYPE,      // an image list's element: its type, then its build ID
    HOOK_BUILD_ID,
};

struct TraceFormat
{
    const char* pszFormat;
    const char* pszKind;  // the step's kind ("upgrade", "preference", ...), or "" for a fact
    TraceRole role;
    int nTarget;          // the %-value that names the step's target
    int nResult;          // the %-value that is the step's result code
    TraceHook hook;
};

// The traces that decide the course of a run: the decision rows of the
// agent and its early stops. Matched as whole texts.
struct DecisionTrace
{
    const char* pszText;
    const char* pszMode;  // the update mode the row belongs to, or ""
};

// Traces that tell how the run went without being an operation of their own.
struct NoteTrace
{
    const char* pszText;
    bool bError;          // the program writes it at the error level
};

// Errors that a run which went well writes too, as whole texts.
struct HarmlessError
{
    const char* pszText;
    const char* pszScope;  // the timed operation it comes from
    const char* pszWhy;
};

// The store's connection retry: harmless when a later try answered.
extern const char g_pszRetryFormat[];

extern const TraceFormat g_traceFormats[];
extern const size_t g_nTraceFormats;
extern const DecisionTrace g_decisionTraces[];
extern const size_t g_nDecisionTraces;
extern const NoteTrace g_noteTraces[];
extern const size_t g_nNoteTraces;
extern const HarmlessError g_harmlessErrors[];
extern const size_t g_nHarmlessErrors;
