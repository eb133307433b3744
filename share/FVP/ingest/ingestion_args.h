// The ingestion argument vector: 31 entries in a fixed order, built from the
// presets when an ingestion starts.  Entry 24 is a list of files rather than
// a text; it travels beside the texts.
#pragma once

#include <string>
#include <vector>

enum IngestionArg {
    kArgUtility = 0,        // "imageCopy"
    kArgAction,             // "copy"
    kArgCardFolder,         // the source
    kArgBackupFolder,
    kArgPrimaryFolder,
    kArgConverterPath,
    kArgWantBackup,
    kArgNameFormat,
    kArgFolderFormat,
    kArgPartitionSize,
    kArgIncludeExtensions,
    kArgExtensions,
    kArgPreview,
    kArgEmbed,
    kArgVerifyOnly,
    kArgSidecarTemplate,
    kArgWantJpegVerify,
    kArgStartingNumber,
    kArgNumberRangeDigits,
    kArgIngestionId,
    kArgClientName,
    kArgProjectName,
    kArgDevelopDefaults,
    kArgNumberRangeSource,
    kArgFileArray,          // a list, not text
    kArgBackupFolderPost,
    kArgWantBackupPost,
    kArgConvertDngs,
    kArgXmpToJpeg,
    kArgExtractJpeg,
    kArgConverterParams,
    kIngestionArgCount
};

struct IngestionArgs {
    std::vector<std::string> text;        // kIngestionArgCount entries; entry 24 unused
    bool hasFileArray = false;
    std::vector<std::string> fileArray;   // full paths, in the order given

    // Copies a C vector whose entry 24 is a null-terminated array of paths
    // (or null when there is no file list).
    static IngestionArgs fromC(int argc, const char* const* argv);
};
