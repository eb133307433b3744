// Second copies of an ingestion with a backup: the first copies (in the
// pre-conversion backup root) are copied folder by folder into the primary
// root, raws converted to DNG by the DNG converter run as a child process,
// or, with "verify only", converted into a temporary folder that is thrown
// away while every file is copied as it is.  Each second copy then gets its
// JPEG preview, its GPS tags and a third copy in the post-conversion root.
//
// A converter that reports a bad raw costs only that raw: it counts as
// corrupt and the converter runs again for the raws after it.  A raw whose
// DNG would replace a file already there, or whose DNG is missing after a
// run, and a file whose second copy fails, cost that file alone (a folder
// that cannot be made under the primary root, its own files): the failure
// is recorded and named, every other file goes on, and the ingestion fails.
// Any other converter failure ends the step.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

class Ingestion;

inline constexpr size_t kConverterTextSize = 2000;   // converter text kept, terminator included
inline constexpr int kConverterBatchSize = 100;      // raws per converter run
inline constexpr size_t kConverterParamsLimit = 199; // characters of the parameters setting read
inline constexpr int kConverterParamTokens = 4;      // blank-separated parameters passed on

class SecondCopies {
public:
    explicit SecondCopies(Ingestion& ingestion) : ing_(ingestion) {}

    // The whole step.  False on failure; `message` then holds the converter
    // text (or a description of the converter failure) to report, or is
    // empty when the failure is already recorded in the ingestion.
    bool copy_to_primary(std::string& message);

    // Converts and copies one group of first copies (all in one folder) into
    // `folder` under the primary root.
    bool convert_or_copy_folder(const std::string& converterPath, const std::vector<std::string>& files,
                                const std::string& folder, std::string& message);

    // Runs the converter with `argv` (program, options, "-d", output folder,
    // then raws from index `firstFile` on), again for the raws after each raw
    // it reports as bad.  `corrupt` receives the raws it reported.
    bool exec_converter_repeat(std::vector<std::string> argv, size_t firstFile,
                               std::vector<std::string>& corrupt, std::string& message);

    // The third copy of the second copy at `path`; `made`, when given, tells
    // whether this call made it (false when an earlier run had).  When
    // another picture holds its name, the copy takes a numbered name made
    // from `nameAsMade` (a file name; empty: the name of `path`).
    bool do_post_backup(const std::string& path, bool* made = nullptr, const std::string& nameAsMade = "");

    // The converter's argument vector up to and including the output folder.
    std::vector<std::string> converterArguments(const std::string& converterPath,
                                                const std::string& outputFolder) const;

private:
    enum class RunEnd { Succeeded, Failed, Recorded };
    // One converter run.  Failed: `text` holds what it wrote to its standard
    // error and `describe` a description of how it ended.  Recorded: the
    // failure is already recorded in the ingestion (cancel, could not start).
    RunEnd exec_converter(const std::vector<std::string>& argv, std::string& text, std::string& describe);

    // `noDng`: the raws that have no DNG to finish (reported bad, refused or
    // missing after the run).  A raw an earlier run converted has its DNG
    // found where it stands, and goes on from there.
    // The second copy of `file` in `folder`; a raw's DNG is taken from
    // `dngFolder`, where the converter wrote it.
    bool secondCopyOf(const std::string& file, const std::string& folder, const std::string& dngFolder,
                      bool copied, const std::vector<std::string>& noDng);
    // The copy of `file` when the file at `target` holds another picture or
    // one that cannot be compared with it: copied under a free name, made
    // from `searchFrom` (the name the image's format made, under the same
    // folder), or found under one of those names, made by an earlier run;
    // with a line in the job log that says why.  `target` becomes that name;
    // `copiedNow` tells whether this call copied.  `step` names the copy in
    // the results view ("2nd copy", "3rd copy").
    struct OwnNameCopy {
        const char* step;
        bool uncomparable;
        bool countCopy;      // counted as copied without conversion
        bool allowMissing;   // a source that went missing is no failure
        bool takenMeanwhile = false;   // another program took `target` since it was found free
    };
    bool copyUnderOwnName(const std::string& file, std::string& target, const std::string& searchFrom,
                          bool& copiedNow, const OwnNameCopy& how);
    // The path under `folder` of the name the format made for the first
    // copy `file` (its own name when the run did not name it).
    std::string pathAsMade(const std::string& file, const std::string& folder) const;
    // The preview and, with `tag`, the GPS tags of the second copy `target`
    // of `file`.
    bool previewAndTags(const std::string& file, const std::string& target, bool tag = true);
    // Gives the converted DNG of `raw` the raw's time and its final name
    // `target`, never replacing a file there: when another picture holds the
    // name, `target` becomes the numbered name the DNG took.  `published`
    // tells whether this call put it there (false when the same DNG stood
    // there already).  Only a regular file of its own in a working folder
    // this run made is published.
    // A clash is searched from `searchFrom`, the DNG name of the name the
    // raw's format made.
    bool publishDng(const std::string& raw, const std::string& converted, std::string& target,
                    const std::string& searchFrom, bool& published);
    // A folder made for the converter to write into, noted so that what it
    // holds is later taken only from that very folder.
    bool makeWorkingFolder(const std::string& folder, std::string& path);
    bool workingFolderIntact(const std::string& path) const;
    // Records every raw passed to the converter whose DNG is missing from
    // `outputFolder` (naming it in `folder`, where it belongs), and adds it
    // to `missing`.
    void checkConverted(const std::vector<std::string>& raws, const std::vector<std::string>& corrupt,
                        const std::string& outputFolder, const std::string& folder,
                        std::vector<std::string>& missing);

    Ingestion& ing_;
    // First copies that were under the first root before this run.
    std::unordered_set<std::string> existingFirstCopies_;
    // Raws of those whose own DNG an earlier run made under the primary
    // root, with that DNG's path: it is their second copy.
    std::map<std::string, std::string> convertedEarlier_;
    // Each first copy's file name as its format made it, before numbering.
    std::map<std::string, std::string> namesAsMade_;
    struct FolderIdentity {
        dev_t device;
        ino_t inode;
    };
    std::map<std::string, FolderIdentity> workingFolders_;
};

// The full paths ("%s/%s") of every entry of `folder` except "." and "..".
// False with a message when the folder cannot be listed.
bool get_dir_list(const std::string& folder, std::vector<std::string>& entries, const char** message);

// Removes `folder` with everything in it.  A failure is named in the job
// log as a warning; it fails no image.
bool rmdir_all(Ingestion& ingestion, const std::string& folder);

// The step installed into the engine for ingestions with a backup.
bool copyToPrimaryStep(Ingestion& ingestion, std::string& message);
