/*
 * Turns a CLogSummary into a verdict. Gather reads the summary's steps once into Facts: the first
 * failed step, whether a step that changes the modem succeeded, and the -DEFAULTIMAGE value. Judge
 * then walks the kRules table from the top, takes the first rule whose test holds, and fills that
 * rule's reason and advice placeholders from the facts and the failed step's code. FindLeftOn
 * replays, on its own, the steps that move the modem, to learn which folder it was left on.
 * OneLine, ToText and CheckExitCode only read what Judge stored, so Judge must run before them.
 */
#include "RunVerdict.h"

#include <stdio.h>

#include <algorithm>
#include <iterator>
#include <vector>

namespace
{
typedef CLogSummary::Step Step;

// What the rules look at, gathered once from the summary.
struct Facts
{
    // Points into the summary given to Gather, and pFailed points into its m_steps, so a Facts is
    // valid only while that summary lives and its steps are unchanged.
    const CLogSummary* pSummary = nullptr;
    // Gather also sets this for mode "unknown" when the summary has at least one step.
    bool bAgent = false;          // an agent run, also when the log lost its command line
    // Chosen by Failed below. It is the first such step in log order; later failures are never
    // looked at.
    const Step* pFailed = nullptr;  // the first step that failed
    bool bChanged = false;        // a step that changes the modem succeeded
    // Each successful changing step overwrites this, so it describes the last one.
    std::string sDone;            // what the last such step did, in words
    std::string sDefaultImage;    // the value of -DEFAULTIMAGE
};

// Looks at notes of every step kind except decisions. The match is on the whole text and its case,
// so a rule's text must equal the trace's words exactly.
bool HasNote(const CLogSummary& s, const char* pszText)
{
    return std::any_of(s.m_steps.begin(), s.m_steps.end(),
                       [pszText](const Step& step) { return step.sKind != "decision" && step.sNote == pszText; });
}

// A decision row or an early stop of the agent.
bool Decided(const Facts& f, const char* pszText)
{
    // Only steps of kind "decision" count, with the same exact whole-text match as HasNote.
    return std::any_of(f.pSummary->m_steps.begin(), f.pSummary->m_steps.end(),
                       [pszText](const Step& step) { return step.sKind == "decision" && step.sNote == pszText; });
}

// False when no step failed or the failed step has no code, so a failure known only from its note
// never matches a code rule.
bool FailedWith(const Facts& f, long lCode)
{
    return f.pFailed && f.pFailed->bHasResult && f.pFailed->lResult == lCode;
}

// The rules, first match wins. A row names the situation in the log, then
// the outcome, whether running again later may help, the reason and the
// advice. In the texts {step}, {code}, {meaning}, {folder} and {done} stand
// for the failing step, its code, ": " and the code's meaning (when it has
// one), the -DEFAULTIMAGE folder, and what the run changed.
struct Rule
{
    bool (*pfnApplies)(const Facts&);
    CRunVerdict::Outcome outcome;
    bool bRetry;
    const char* pszReason;
    const char* pszAdvice;
};

// The order carries meaning. Overlap and a missing footer come first, so a partial log never gets
// a done or failed verdict. The code rules come before the generic failure rules, and code 6 comes
// before the -1 folder rule, so an unreachable modem is reported as worth a retry even for such an
// upgrade. The failed-step rules come before DONE, so a run with one success and one failure is
// judged failed. The last row always applies.
const Rule kRules[] = {
    // Lines of two runs mixed in one log cannot be told apart: no verdict is
    // safer than a wrong one.
    {[](const Facts& f) { return f.pSummary->Overlapping(); }, CRunVerdict::INCOMPLETE, false,
     "two runs wrote into this log at once, and their lines cannot be told apart",
     "read the log (tovilog show); run again when no other ToviImgMgr runs"},
    // Without the footer nothing says how the run ended; what it did is still told.
    {[](const Facts& f) { return !f.pSummary->m_bFooter; }, CRunVerdict::INCOMPLETE, false,
     "the log has no footer: the run was killed, crashed, or is still running",
     "if no ToviImgMgr is running any more, run it again with the same switches"},
    {[](const Facts& f) { return f.pSummary->m_sMode == "version box"; }, CRunVerdict::NO_AGENT_RUN, false,
     "started without switches: the program showed its version box", "none"},
    {[](const Facts& f) { return f.pSummary->m_sMode == "window"; }, CRunVerdict::NO_AGENT_RUN, false,
     "the image manager window (-SHOWMETHEGUI): what the user did in it is not judged", "none"},
    {[](const Facts& f) { return Decided(f, "No switches were given on the command line"); }, CRunVerdict::NO_AGENT_RUN,
     false, "the command line has no switch", "none"},
    // Start-up.
    {[](const Facts& f) { return HasNote(*f.pSummary, "Failed to load ToviApi"); }, CRunVerdict::FAILED, false,
     "the modem library ToviApi.dll did not load", "reinstall the modem's driver package"},
    {[](const Facts& f) { return Decided(f, "None of -FWUPDATE, -AUTOUPDATE, or -DOWNLOADALL is provided."); },
     CRunVerdict::FAILED, false, "the command line has none of -FWUPDATE, -AUTOUPDATE and -DOWNLOADALL",
     "add -FWUPDATE AUTO (or -AUTOUPDATE, or -DOWNLOADALL) to the command line"},
    {[](const Facts& f) { return Decided(f, "No carrier index specified with -DEFAULTIMAGE option."); },
     CRunVerdict::FAILED, false, "-DEFAULTIMAGE has no folder after it",
     "give the folder after -DEFAULTIMAGE, for example -DEFAULTIMAGE 6"},
    // A failed step, by its code.
    {[](const Facts& f) { return FailedWith(f, 6); }, CRunVerdict::FAILED, true, "{step} failed with 6{meaning}",
     "switch the modem on, or wait until it is back, and run again"},
    {[](const Facts& f)
     { return f.pFailed && f.pFailed->sKind == "upgrade" && FolderOfPath(f.pFailed->sTarget) == "-1"; },
     CRunVerdict::FAILED, false,
     "the modem's carrier has no folder (it maps to -1): {step} failed with {code}{meaning}",
     "run with -FWUPDATE FORCE -DEFAULTIMAGE n, n the folder of the carrier the notebook should use"},
    {[](const Facts& f) { return FailedWith(f, 112); }, CRunVerdict::FAILED, false, "{step} failed with 112{meaning}",
     "delete unused images from the modem (ToviImgMgr -SHOWMETHEGUI) and run again"},
    {[](const Facts& f) { return FailedWith(f, 3); }, CRunVerdict::FAILED, false, "{step} failed with 3{meaning}",
     "check the folder given with -DEFAULTIMAGE against the image store's folders, or reinstall the modem's "
     "driver package"},
    {[](const Facts& f) { return FailedWith(f, 2) || FailedWith(f, 11) || FailedWith(f, 18); }, CRunVerdict::FAILED,
     false, "{step} failed with {code}{meaning}", "reinstall the modem's driver package"},
    {[](const Facts& f) { return FailedWith(f, 2250); }, CRunVerdict::FAILED, true, "{step} failed with 2250{meaning}",
     "run again; if it fails the same way, reinstall the modem's driver package"},
    {[](const Facts& f) { return f.pFailed && f.pFailed->bHasResult; }, CRunVerdict::FAILED, false,
     "{step} failed with {code}{meaning}", "run again; if it fails the same way, send the log to the service desk"},
    {[](const Facts& f) { return f.pFailed != nullptr; }, CRunVerdict::FAILED, false, "{step} failed",
     "run again; if it fails the same way, send the log to the service desk"},
    {[](const Facts& f) { return HasNote(*f.pSummary, "Failed to initialize HiddenAgent"); }, CRunVerdict::FAILED,
     false, "the agent could not start: the modem's image store did not answer",
     "run again; if it fails the same way, reinstall the modem's driver package"},
    {[](const Facts& f) { return HasNote(*f.pSummary, "Failed to delete all images."); }, CRunVerdict::FAILED, false,
     "-DELETEALLIMAGES 1 could not delete the images",
     "run again; if it fails the same way, send the log to the service desk"},
    // -FWUPDATE OFF only switches to images the modem already stores.
    {[](const Facts& f)
     { return Decided(f, "-FWUPDATE OFF. Desired firmware doesn't exists on the modem") && !f.sDefaultImage.empty(); },
     CRunVerdict::FAILED, false, "folder {folder}'s images are not on the modem, and -FWUPDATE OFF downloads nothing",
     "run with -FWUPDATE FORCE -DEFAULTIMAGE {folder} to download them"},
    {[](const Facts& f) { return f.bChanged; }, CRunVerdict::DONE, false, "{done}", "none"},
    {[](const Facts& f)
     { return Decided(f, "-FWUPDATE AUTO. Firmware will not be updated as the host firmware is not newer"); },
     CRunVerdict::NOTHING_TO_DO, false, "the host firmware is not newer than the modem's", "none"},
    {[](const Facts& f)
     { return Decided(f, "-FWUPDATE AUTO. Host FW is newer, but no FW update as FW is already on the modem."); },
     CRunVerdict::NOTHING_TO_DO, false, "the host firmware is already on the modem", "none"},
    {[](const Facts& f) { return f.bAgent; }, CRunVerdict::NOTHING_TO_DO, false, "no operation was needed", "none"},
    {[](const Facts&) { return true; }, CRunVerdict::NO_AGENT_RUN, false, "the log holds no agent run", "none"},
};

// Only these kinds can make a run DONE; a successful connect or download-all never does so by
// itself.
const char* const kChangingKinds[] = {"upgrade", "preference", "gps", "deletion"};

bool Changes(const Step& step)
{
    return std::find_if(std::begin(kChangingKinds), std::end(kChangingKinds),
                        [&step](const char* pszKind) { return step.sKind == pszKind; }) != std::end(kChangingKinds);
}

// Decisions, notes and resets never count as failures. Any other step fails on a nonzero code or
// on any note, so a step with result 0 that also has a note still counts as failed.
bool Failed(const Step& step)
{
    if (step.sKind == "decision" || step.sKind == "note" || step.sKind == "reset")
        return false;
    return (step.bHasResult && step.lResult != 0) || !step.sNote.empty();
}

std::string Number(long long value)
{
    // 32 bytes hold any long long: at most 19 digits, a sign and the terminator.
    char sz[32];
    snprintf(sz, sizeof(sz), "%lld", value);
    return sz;
}

// Puts a blank before a non-empty text, so an empty target adds nothing and leaves no trailing
// blank.
std::string AfterBlank(const std::string& text)
{
    return text.empty() ? std::string() : " " + text;
}

// The failing step as the reason names it.
std::string StepName(const Step& step)
{
    // Example: an upgrade whose target is "C:\Store\3" gives "UpgradeFirmware3k from folder 3". A
    // kind with no branch here is named by the kind itself.
    const std::string folder = FolderOfPath(step.sTarget);
    if (step.sKind == "upgrade")
        return "UpgradeFirmware3k" + (folder.empty() ? std::string() : " from folder " + folder);
    // A preference step whose note is "GetImageIDs Failed." is named after that call rather than
    // SetImagesPreference.
    if (step.sKind == "preference")
        return (step.sNote == "GetImageIDs Failed." ? "GetImageIDs" : "SetImagesPreference") +
               (folder.empty() ? std::string() : " for folder " + folder);
    if (step.sKind == "connect")
        return "the connection to the modem (QCWWANConnect" + AfterBlank(step.sTarget) + ")";
    if (step.sKind == "download-all")
        return "DownloadAllImages";
    if (step.sKind == "gps")
        return "SetPortAutomaticTracking" + AfterBlank(step.sTarget);
    if (step.sKind == "deletion")
        return "DeleteStoredImage";
    if (step.sKind == "folder-list")
        return "the listing of the image store's folders";
    if (step.sKind == "image-store")
        return "GetImageStoreW";
    if (step.sKind == "default-image")
        return "SetDownloadedDefaultImage";
    if (step.sKind == "firmware-info")
        return "GetFirmwareInfo";
    return step.sKind;
}

std::string DoneText(const Step& step)
{
    // Called only for kinds in kChangingKinds, so any kind that reaches the last return is a
    // deletion.
    const std::string folder = FolderOfPath(step.sTarget);
    if (step.sKind == "upgrade")
        return "the modem was upgraded from folder " + folder;
    if (step.sKind == "preference")
        return "the modem was switched to folder " + folder + "'s stored images";
    if (step.sKind == "gps")
        return "GPS tracking was switched on with " + step.sTarget;
    return "the images were deleted";
}

// Splits at blanks and tabs only and compares each token with the switch exactly, case included.
// Returns the token after the first occurrence whose next token does not start with '-'. Example:
// "-FWUPDATE FORCE -DEFAULTIMAGE 6" gives "6". Both "-DEFAULTIMAGE -FWUPDATE OFF" and a switch
// that is the last token give an empty string.
std::string ValueAfter(const std::string& commandLine, const char* pszSwitch)
{
    std::vector<std::string> tokens;
    size_t i = 0;
    while (i < commandLine.size())
    {
        while (i < commandLine.size() && (commandLine[i] == ' ' || commandLine[i] == '\t'))
            ++i;
        size_t start = i;
        while (i < commandLine.size() && commandLine[i] != ' ' && commandLine[i] != '\t')
            ++i;
        if (i > start)
            tokens.push_back(commandLine.substr(start, i - start));
    }
    // Tokens are never empty, so tokens[t + 1][0] always reads a real character.
    for (size_t t = 0; t + 1 < tokens.size(); ++t)
    {
        if (tokens[t] == pszSwitch && tokens[t + 1][0] != '-')
            return tokens[t + 1];
    }
    return std::string();
}

Facts Gather(const CLogSummary& s)
{
    Facts f;
    f.pSummary = &s;
    f.bAgent = s.m_sMode == "agent" || (s.m_sMode == "unknown" && !s.m_steps.empty());
    f.sDefaultImage = ValueAfter(s.m_sCommandLine, "-DEFAULTIMAGE");
    for (const Step& step : s.m_steps)
    {
        // Only the first failure is kept, but the loop goes on to collect the changing steps.
        if (!f.pFailed && Failed(step))
            f.pFailed = &step;
        // A failure elsewhere does not clear bChanged; the rule order decides which of the two
        // wins.
        if (Changes(step) && step.bHasResult && step.lResult == 0)
            f.bChanged = true, f.sDone = DoneText(step);
        // This decision counts as a change although no step records the reset's result. sDone uses
        // the -DEFAULTIMAGE value, which may be empty.
        if (step.sKind == "decision" && step.sNote == "-FWUPDATE OFF. Modem is reset as desired firmware exists")
            f.bChanged = true, f.sDone = "the modem was reset to folder " + f.sDefaultImage + "'s stored images";
    }
    return f;
}

void Replace(std::string* pText, const char* pszName, const std::string& value)
{
    const std::string name(pszName);
    // The search resumes after the inserted value, so a value that contains the name is not
    // expanded again.
    for (size_t at = pText->find(name); at != std::string::npos; at = pText->find(name, at + value.size()))
        pText->replace(at, name.size(), value);
}
}

std::string FolderOfPath(const std::string& path)
{
    // Either separator counts. A path that ends in a separator gives an empty name.
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

const char* CRunVerdict::OutcomeName(Outcome outcome)
{
    // Every value not listed, NO_AGENT_RUN included, is named "no agent run".
    switch (outcome)
    {
    case DONE: return "done";
    case NOTHING_TO_DO: return "nothing to do";
    case FAILED: return "failed";
    case INCOMPLETE: return "incomplete";
    default: return "no agent run";
    }
}

// Part of them are the platform's error codes, which the modem library
// passes on; the rest are the library's own.
const char* CRunVerdict::CodeMeaning(long lCode)
{
    // For an unlisted code the empty string makes Judge leave out the ": " part of {meaning}, so
    // the reason ends at the code.
    switch (lCode)
    {
    case 2: return "an image file is missing";
    case 3: return "the folder or the image store is missing";
    case 6: return "no modem, or the modem is not back yet after a reset";
    case 8: return "the modem library ran out of memory";
    case 11: return "not an image file, or not one modem and one PRI image";
    case 18: return "the image store has no folder";
    case 87: return "the modem library refused a parameter";
    case 112: return "the modem's image store is full";
    case 122: return "the modem's answer did not fit";
    case 170: return "the image is running or preferred";
    case 1168: return "no such image is stored on the modem";
    case 1392: return "the modem's state is unreadable";
    case 1460: return "the modem did not answer in time";
    case 2250: return "the program had no connection to the modem";
    default: return "";
    }
}

void CRunVerdict::Judge(const CLogSummary& summary)
{
    *this = CRunVerdict();
    // The assignment above resets every field first, so a reused verdict keeps nothing from an
    // earlier summary.
    const Facts f = Gather(summary);
    m_sTarget = f.sDefaultImage;
    if (f.pFailed)
    {
        m_sFailingStep = f.pFailed->sKind;
        // m_bHasCode tells whether m_lCode came from the log; the code is copied either way.
        m_bHasCode = f.pFailed->bHasResult;
        m_lCode = f.pFailed->lResult;
    }
    // kRules ends with a row that always applies, so this loop always sets the outcome, retry
    // flag, reason and advice.
    for (const Rule& rule : kRules)
    {
        if (!rule.pfnApplies(f))
            continue;
        m_outcome = rule.outcome;
        m_bRetry = rule.bRetry;
        m_sReason = rule.pszReason;
        m_sAdvice = rule.pszAdvice;
        break;
    }
    const std::string meaning = m_bHasCode ? CodeMeaning(m_lCode) : "";
    // Both texts get the same substitutions. Example: a failed upgrade from folder 3 with code 112
    // turns "{step} failed with 112{meaning}" into "UpgradeFirmware3k from folder 3 failed with
    // 112: the modem's image store is full".
    for (std::string* pText : {&m_sReason, &m_sAdvice})
    {
        Replace(pText, "{step}", f.pFailed ? StepName(*f.pFailed) : std::string());
        Replace(pText, "{code}", Number(m_lCode));
        Replace(pText, "{meaning}", meaning.empty() ? std::string() : ": " + meaning);
        Replace(pText, "{folder}", f.sDefaultImage);
        Replace(pText, "{done}", f.sDone);
    }
    // Runs after the rules and never changes the outcome; the left-on folder is reported
    // separately from it.
    FindLeftOn(summary);
}

// Follows the steps that can move the modem to other images; a step whose
// end the log does not show leaves the folder unknown.
void CRunVerdict::FindLeftOn(const CLogSummary& s)
{
    // When two runs are mixed in one log, no step can be tied to this run, so the folder stays
    // unknown.
    if (s.Overlapping())
    {
        m_sLeftOn.clear();
        m_sLeftOnWhy = "two runs wrote into this log at once";
        return;
    }
    // Starts from the folder the log proved before any step. Each later moving step can replace it
    // or make it unknown.
    m_sLeftOn = s.m_sFolderBefore;
    if (!m_sLeftOn.empty())
        m_sLeftOnWhy = "unchanged: the modem's images are those of folder " + m_sLeftOn;
    else if (!s.m_sModemBefore.empty())
        m_sLeftOnWhy = "unchanged, the images it ran before (" + s.m_sModemBefore + " + " + s.m_sPriBefore +
                       "), which the log ties to no folder";
    else
        m_sLeftOnWhy = "the log does not show which images the modem ran";
    // Steps are replayed in order, so the last moving step decides. Example: an upgrade from
    // folder 3 and then a successful switch to 6 that is not the final step leave 6.
    for (const Step& step : s.m_steps)
    {
        bool bMoves = step.sKind == "upgrade" || step.sKind == "preference";
        if (bMoves && step.bHasResult && step.lResult == 0)
        {
            // A successful preference that is the log's last step leaves the folder unknown,
            // because the reset that follows it is not in the log.
            if (step.sKind == "preference" && &step == &s.m_steps.back())
            {
                m_sLeftOn.clear();
                m_sLeftOnWhy = "the preference was taken but the log ends before the reset";
                continue;
            }
            m_sLeftOn = FolderOfPath(step.sTarget);
            m_sLeftOnWhy = (step.sKind == "upgrade" ? "upgraded from folder " : "switched to the stored images of folder ") +
                           m_sLeftOn;
        }
        else if (bMoves && !step.bHasResult && step.sNote.empty())
        {
            // A moving step with neither a result nor a note never ended in the log. A failure
            // with a code or a note matches no branch and leaves the earlier folder standing.
            m_sLeftOn.clear();
            m_sLeftOnWhy = "the log ends before the " + step.sKind + " from folder " + FolderOfPath(step.sTarget) +
                           " reported its result";
        }
        else if (step.sKind == "decision" && step.sNote == "-FWUPDATE OFF. Modem is reset as desired firmware exists")
        {
            // The reset switches the images without a trace of its result.
            m_sLeftOn.clear();
            m_sLeftOnWhy = "the reset's result is not in the log";
        }
    }
    // Steps beyond the kept ones were not replayed and may have moved the modem, so any folder
    // found above is dropped.
    if (s.m_nStepsLeftOut > 0)
    {
        m_sLeftOn.clear();
        m_sLeftOnWhy = "the log has more steps than a summary keeps";
    }
}

// NO_AGENT_RUN falls to the default and exits as a failure, so a log without an agent run never
// reads as success.
int CheckExitCode(const CRunVerdict& verdict)
{
    switch (verdict.m_outcome)
    {
    case CRunVerdict::DONE:
    case CRunVerdict::NOTHING_TO_DO:
        return CHECK_SUCCESS;
    case CRunVerdict::INCOMPLETE:
        return CHECK_INCOMPLETE;
    case CRunVerdict::FAILED:
        // Only the rows with bRetry set, codes 6 and 2250, give the retry exit code.
        return verdict.m_bRetry ? CHECK_RETRY : CHECK_FAILED;
    default:
        return CHECK_FAILED;
    }
}

std::string CRunVerdict::OneLine() const
{
    // Example: "nothing to do: the host firmware is already on the modem", with no advice part
    // because that row's advice is "none".
    std::string line = std::string(OutcomeName(m_outcome)) + (m_bRetry ? " (retry)" : "") + ": " + m_sReason;
    if (m_sAdvice != "none")
        line += "; advice: " + m_sAdvice;
    return line;
}

std::string CRunVerdict::ToText(const CLogSummary& s) const
{
    std::string out;
    // Pads each label with blanks to 12 columns so the values line up, and an empty label gets no
    // padding. Every label used here is shorter than 12 characters.
    auto add = [&out](const char* label, const std::string& value) {
        out += std::string(label) + std::string(label[0] ? 12 - std::string(label).size() : 0, ' ') + value + "\n";
    };
    add("Outcome:", std::string(OutcomeName(m_outcome)) + (m_bRetry ? " (worth running again later)" : ""));
    add("Reason:", m_sReason);
    add("Advice:", m_sAdvice);
    std::string before;
    // The carrier, its folder and the running images are each optional. A missing one of the two
    // images shows as "?", and with none of them the line says they are not in the log.
    if (!s.m_sCarrierBefore.empty())
        before = "carrier " + s.m_sCarrierBefore + (s.m_sCarrierFolder.empty() ? "" : " (folder " + s.m_sCarrierFolder + ")");
    if (!s.m_sModemBefore.empty() || !s.m_sPriBefore.empty())
        before += std::string(before.empty() ? "" : ", ") + "running " + (s.m_sModemBefore.empty() ? "?" : s.m_sModemBefore) +
                  " + " + (s.m_sPriBefore.empty() ? "?" : s.m_sPriBefore);
    add("Before:", before.empty() ? "(not in the log)" : before);
    add("Target:", m_sTarget.empty() ? "(no -DEFAULTIMAGE)" : m_sTarget);
    add("Left on:", (m_sLeftOn.empty() ? std::string("unknown") : m_sLeftOn) + " (" + m_sLeftOnWhy + ")");
    if (s.Overlapping())
        add("Warning:", "two runs wrote into this log at once: the verdict may mix them");
    return out;
}
