// Preparing an ingestion: the settings summary, the argument vector built from
// the Master and the caller's folders, and the labelled parameter text.
#include "share/FVP/presets/FVParams.h"

#include "share/FVP/catalog/dbif.h"
#include "share/FVP/presets/FVPresetKeys.h"
#include "share/shell/shell.h"
#include "share/util/logfmt.h"
#include "share/util/strutil.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include <sys/stat.h>

namespace {

// The index is the entry's position in the argument vector, so this table, the assignments in
// prepareForIngestion and kDetailOrder must change together.
constexpr const char *kArgLabels[FVParams::kArgCount] = {
    "utility",  "action",    "Source",    "BckupPre",   "Primary",   "DNGcvrt",    "WantPre",
    "FileFmt",  "FldrFmt",   "Partition", "Include?",   "Extensions", "Preview",   "Embed",
    "VerifyRaw", "Template", "VerifyJPG", "StartNum",   "NRdigits",  "IngstID",    "Client",
    "Project",  "CRDeflts",  "NRsource",  "ImgList",    "BckupPost", "WantPost",   "[not used]",
    "MergeXMP", "ExtractJPG", "ConverterParams",
};

// The order of the entries in the parameter text.
constexpr int kDetailOrder[] = {2,  24, 4,  3,  25, 6,  26, 7,  8,  23, 18, 9,  17, 10, 11,
                                5,  12, 13, 14, 16, 28, 15, 22, 20, 21, 19, 27, 29, 30};

// Longest line of the parameter text, without its line end.
constexpr size_t kDetailLineMax = 999;

// A null pointer must not reach strlen or a std::string constructor, so optional texts pass
// through here first.
const char *orEmpty(const char *text) { return text != nullptr ? text : ""; }
const char *flag(bool on) { return on ? "1" : "0"; }

bool endsWith(const std::string &text, const char *suffix, std::string &stem) {
    // Only the first occurrence counts: a name holding the suffix earlier is
    // not one of these names even if it also ends with it.
    const size_t at = text.find(suffix);
    // For "Sky (LR)" the suffix " (LR)" is found at 3, and 3 + 5 is the size 8, so the stem is
    // "Sky". In "A (LR) B (LR)" it is found at 1, and 6 is not 13, so the test fails.
    if (at == std::string::npos || at + strlen(suffix) != text.size()) return false;
    stem = text.substr(0, at);
    return true;
}

// Reads the Master's keys with their usual defaults.
class MasterValues {
public:
    explicit MasterValues(FVPreset *master) : master_(master) {}
    bool on(const char *key) const { return master_->PropGetInt(key, 0, presetIntDefault(key)) != 0; }
    int number(const char *key) const { return master_->PropGetInt(key, 0, presetIntDefault(key)); }
    std::string text(const char *key) const { return orEmpty(master_->PropGetStr(key, 0, presetTextDefault(key))); }

private:
    FVPreset *master_;
};

// The converter's preview choice as the summary words it.
const char *previewWords(const std::string &preview) {
    if (preview.size() < 3) return "";
    switch (preview[2]) {
        case '0': return " (No JPEG preview";
        case '1': return " (Medium-size JPEG preview";
        case '2': return " (Full-size JPEG preview";
        default: return "";
    }
}

void writeSummary(const MasterValues &m, const char *const *fileArray, const char *cardFolder,
                  const char *primaryFolder, const char *backupFolder, const char *backupFolderPost,
                  const std::string &crDefaults, const char *startingNumber) {
    // A file array takes precedence over the card folder here, although the argument vector
    // carries both.
    writeLogFmt("Card Folder: %s\n",
                fileArray != nullptr ? "[multi-camera or user-chosen image files]" : orEmpty(cardFolder));
    writeLogFmt("Primary Folder: %s\n", orEmpty(primaryFolder));
    writeLogFmt("Backup Folder (Pre-Conversion): %s%s\n", orEmpty(backupFolder),
                m.on("WantBackup") ? "" : " [not used]");
    writeLogFmt("Backup Folder (Post-Conversion): %s%s\n", orEmpty(backupFolderPost),
                m.on("WantBackupPost") ? "" : " [not used]");

    std::string converter = "Run Adobe DNG Converter: ";
    if (m.on("KeepRaw")) {
        converter += "Yes";
        if (m.on("VerifyOnly")) {
            converter += " (verify only)";
        } else {
            // previewWords supplies the opening bracket and the line after the embed test closes
            // it. A third character of "1" with "Embed" on gives "Yes (Medium-size JPEG preview;
            // embed raw)".
            converter += previewWords(m.text("Preview"));
            if (m.on("Embed")) converter += "; embed raw";
            converter += ")";
        }
    } else {
        converter += "No";
    }
    writeLogFmt("%s\n", converter.c_str());
    writeLogFmt("Metadata Template: %s\n", m.on("EnableMeta") ? preset_text::kTemplateName : "[disabled]");
    writeLogFmt("Camera Raw/Develop Settings: %s\n", crDefaults.c_str());
    writeLogFmt("Primary Folder Arrangement:%s\n", m.text("FolderFormat").c_str());
    writeLogFmt("Starting Number: %s\n", startingNumber);
}

// The develop-settings file a "CRDefaults" name stands for ("" for none).
// Fails after an alert when the name or the path is too long.
bool developSettingsPath(const std::string &name, const char *lrFolder, const char *crFolder, std::string &path) {
    path.clear();
    // Having no develop settings is a success with an empty path, so callers must go by the result
    // and not by the path to detect a failure.
    if (name.empty() || name == "[none]" || name == "None") return true;
    if (name.size() > 199) {
        logfmt_alert("CRdefaults/LRdevelop preset name is too long");
        return false;
    }
    const size_t longestFolder = std::max(strlen(orEmpty(lrFolder)), strlen(orEmpty(crFolder)));
    // 25 is the longest text added around a name: "/User Presets/" has 14 characters and
    // ".lrtemplate" has 11. The branch is not chosen yet, so the longer folder is counted. A name
    // of 199 characters leaves room for a folder of 776.
    if (name.size() + 25 + longestFolder > 1000) {
        logfmt_alert("CRdefaults/LRdevelop paths are too long");
        return false;
    }
    std::string stem;
    // The suffix picks folder and extension: "Sky (LR)" becomes "Sky.lrtemplate" in the Lightroom
    // folder, "Sky (LR User Preset)" the same file under "User Presets", and plain "Sky" becomes
    // "Sky.xmp" in the Camera Raw folder. The two suffixes cannot be confused, since " (LR)" needs
    // the bracket right after "LR".
    if (endsWith(name, " (LR)", stem)) {
        path = std::string(orEmpty(lrFolder)) + "/" + stem + ".lrtemplate";
    } else if (endsWith(name, " (LR User Preset)", stem)) {
        path = std::string(orEmpty(lrFolder)) + "/User Presets/" + stem + ".lrtemplate";
    } else {
        path = std::string(orEmpty(crFolder)) + "/" + name + ".xmp";
    }
    return true;
}

std::string rangeDigits(int digits) {
    // The engine understands 4, 5 and 6 digits; a hand-edited set may hold
    // anything, which is brought to the nearest of them.
    return std::to_string(std::clamp(digits, 4, 6));
}

}  // namespace

std::string dngConverterExecutable(const std::string &setting) {
    static constexpr const char *kBundleProgram = "/Contents/MacOS/Adobe DNG Converter";
    struct stat info;
    // Whatever is not an existing folder is returned unchanged, including a path that does not
    // exist. A program found below is a regular file, so a second call ends here.
    if (stat(setting.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return setting;
    // Trailing slashes go before the joining, because the appended part begins with one; a lone
    // "/" is kept.
    std::string folder = setting;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const std::string program = folder + kBundleProgram;
    // A folder without a regular file at that place is handed back as it was set, with its
    // trailing slashes.
    if (stat(program.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return setting;
    return program;
}

const char *FVParams::argLabel(int index) {
    return index >= 0 && index < kArgCount ? kArgLabels[index] : nullptr;
}

// Works in three stages: the summary and the id are written, the lengths are checked, then the
// vector is built and taken over. A failed check returns 0 with the first stage already done, so
// the log and the Master show the attempt while argv() still gives the earlier vector.
int FVParams::prepareForIngestion(const char *const **argvOut, const char *const *fileArray, int ingestionId,
                                  const char *cardFolder, const char *primaryFolder, const char *backupFolder,
                                  const char *backupFolderPost, const char *templateFolder,
                                  const char *lrPresetsFolder, const char *crSettingsFolder,
                                  const char *clientName, const char *projectName) {
    const MasterValues m(Master());
    const std::string crDefaults = m.text("CRDefaults");
    // Copied, because getStartingNumber returns a buffer that its next call rewrites.
    const std::string startingNumber = getStartingNumber();
    writeSummary(m, fileArray, cardFolder, primaryFolder, backupFolder, backupFolderPost, crDefaults,
                 startingNumber.c_str());

    const std::string id = std::to_string(ingestionId);
    Master()->PropPutStr("LastDB_Ingestion", 0, id.c_str());

    const bool enableMeta = m.on("EnableMeta");
    // Checked only with metadata enabled, since entry 15 stays empty otherwise and the folder is
    // not used.
    if (enableMeta && strlen(orEmpty(templateFolder)) > 953) {
        logfmt_alert("metadata template path is too long");
        return 0;
    }
    std::string developPath;
    if (!developSettingsPath(crDefaults, lrPresetsFolder, crSettingsFolder, developPath)) return 0;

    bool include = false;
    // One call supplies two entries: the flag goes into entry 10 and the list into entry 11, where
    // a null list becomes an empty text.
    const char *extensionList = Master()->extensions(&include);

    // Built apart and taken over only when complete, so a failed preparation
    // leaves the previous vector as it was.
    std::array<std::string, kArgCount> text;
    // Entry 24 gets no text in this block; its pointer is set separately once the texts are in
    // place.
    text[0] = "imageCopy";
    text[1] = "copy";
    text[2] = orEmpty(cardFolder);
    text[3] = orEmpty(backupFolder);
    text[4] = orEmpty(primaryFolder);
    // With "KeepRaw" off the word "none" stands in for the program path, and the "ConverterApp"
    // setting is not looked at.
    text[5] = m.on("KeepRaw") ? dngConverterExecutable(m.text("ConverterApp")) : "none";
    text[6] = flag(m.on("WantBackup"));
    text[7] = m.text("NameFormat");
    text[8] = m.text("FolderFormat");
    text[9] = m.on("WantPartition") ? m.text("PartitionSize") : "1000000";
    text[10] = flag(include);
    text[11] = orEmpty(extensionList);
    text[12] = m.text("Preview");
    text[13] = m.on("Embed") ? "-e" : "";
    text[14] = m.on("VerifyOnly") ? "verifyOnly" : "-";
    text[15] = enableMeta ? std::string(orEmpty(templateFolder)) + "/" + preset_text::kTemplateName + ".xmp" : "";
    text[16] = flag(m.on("WantJPEGVerify"));
    text[17] = startingNumber;
    text[18] = rangeDigits(m.number("NumberRangeDigits"));
    text[19] = id;
    text[20] = orEmpty(clientName);
    text[21] = orEmpty(projectName);
    text[22] = developPath;
    // Any setting other than 1 is passed on as "2".
    text[23] = m.number("NumberRangeSource") == 1 ? "1" : "2";
    text[25] = orEmpty(backupFolderPost);
    text[26] = flag(m.on("WantBackupPost"));
    text[27] = "1";
    text[28] = flag(m.on("XMPtoJPG"));
    text[29] = flag(m.on("ExtractJPG"));
    text[30] = m.text("ConvertParams");

    argText_ = std::move(text);
    fileArray_ = fileArray;
    // The pointers are taken after the move, from the member strings. A short string may keep its
    // characters inside the string object, so a pointer into the local array could dangle once
    // this method returns.
    for (int i = 0; i < kArgCount; ++i) argv_[i] = argText_[i].c_str();
    // This entry is really a list of paths behind a cast, which ingestionFileArray undoes; reading
    // it as a text would be wrong. The list is not copied, so the caller must keep it alive as
    // long as the vector is used.
    argv_[kFileArrayArg] = reinterpret_cast<const char *>(fileArray_);
    argc_ = kArgCount;
    if (argvOut != nullptr) *argvOut = argv_.data();

    // Comes last because storeArgs reads the member texts, the file array and argc_, all set just
    // above.
    storeArgs(ingestionId);
    return kArgCount;
}

void FVParams::storeArgs(int ingestionId) {
    // Nothing happens before the first successful preparation. With the setting off, details_
    // keeps the text of an earlier one.
    if (!getGlobalPropBool("WantIngestionDetails", true) || argc_ != kArgCount) return;
    details_.clear();
    auto appendLine = [this](std::string line) {
        // The cut comes before the line end is added, so an overlong value cannot swallow the
        // newline and run into the next entry.
        cutUtf8(line, kDetailLineMax);
        details_ += line;
        details_ += '\n';
    };
    // The order list leaves out entries 0 and 1, so the fixed words "imageCopy" and "copy" do not
    // appear in the text.
    for (int index : kDetailOrder) {
        std::string value;
        // The stored text of this entry is empty, so the line only says whether a list was given,
        // not which files it names.
        if (index == kFileArrayArg) {
            value = fileArray_ != nullptr ? "[image list]" : "[no image list]";
        } else {
            value = argText_[static_cast<size_t>(index)];
        }
        appendLine(std::string(kArgLabels[index]) + ": " + value);
    }
    details_ += '\n';
    appendLine(std::string("FVversion: ") + orEmpty(getFVVersion()) + " Linux");
    appendLine(std::string("OSversion: ") + orEmpty(getOSVersion()));

    // The database and the log receive the same text, and details_ keeps it for details().
    DbAddIngestionArgs(ingestionId, details_.c_str());
    logfmt("Ingestion Parameters\n%s", details_.c_str());
}
