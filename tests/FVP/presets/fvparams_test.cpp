/*
 * Checks how FVParams turns a Master preset and the folders of one run into three results: the
 * 31-entry argument vector, the summary shown by the host, and the parameter text stored with the
 * ingestion record. The fixture inserts an ingestion into a fresh database and keeps its id, which
 * prepare() passes on and storedParams() reads back. Tests set properties first, then prepare,
 * then compare entries by index. Some table tests build a new environment and FVParams for each
 * row, so no setting carries over.
 */
#include "share/FVP/presets/FVParams.h"

#include "share/FVP/catalog/dbif.h"
#include "share/shell/shell.h"
#include "tests/support/preset_env.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using Strings = std::vector<std::string>;

// The destructor body runs before the members are destroyed, so the database is reset while env_
// and its temp folder are still there. env_ is declared ahead of params_ and therefore also
// outlives it.
class IngestionParamsTest : public ::testing::Test {
protected:
    // The parameter text goes to the ingestion record the run was given.
    IngestionParamsTest() {
        // The database is reached through free functions without a handle, so whatever an earlier
        // test left open is reset before a new one is opened in this fixture's temp folder.
        DbResetForTests();
        EXPECT_TRUE(DbInit(env_.temp.file("fv_main.sqlite3").c_str()));
        EXPECT_TRUE(DbInstallAddDefaultEntities());
        ingestionId_ = DbInsertIngestion("Client_001", "Project_001", "#001", 0, 0, 0, nullptr);
        EXPECT_GT(ingestionId_, 0);
        params_ = std::make_unique<FVParams>();
    }
    ~IngestionParamsTest() override { DbResetForTests(); }

    std::string storedParams() const {
        char buffer[4000] = "";
        DbGetIngestionParams(ingestionId_, buffer, sizeof buffer);
        return buffer;
    }

    FVPreset &master() { return *params_->Master(); }

    // A Master as a studio shooting raw might keep it.
    void typicalMaster() {
        master().PropPutInt("KeepRaw", 0, 1);
        master().PropPutStr("ConverterApp", 0, "/opt/dng/converter");
        master().PropPutStr("Preview", 0, "-p1");
        master().PropPutInt("Embed", 0, 1);
        master().PropPutInt("WantBackup", 0, 1);
        master().PropPutStr("FolderFormat", 0, "{@datetimeany,1,4}/{@qf.job}");
        master().PropPutInt("WantPartition", 0, 1);
        master().PropPutStr("PartitionSize", 0, "250");
        master().PropPutMRU("ExtensionsMRU", "Include: NEF CR2");
        master().PropPutInt("WantJPEGVerify", 0, 1);
        master().PropPutInt("NumberRangeDigits", 0, 5);
        master().PropPutInt("NumberRangeSource", 0, 2);
        master().PropPutStr("CRDefaults", 0, "Portrait (LR)");
        master().PropPutInt("ExtractJPG", 0, 1);
        master().PropPutStr("ConvertParams", 0, "-c");
        params_->setStartingNumber("120");
    }

    // The folders differ in text, so two swapped arguments show up as wrong entries.
    int prepare(const char *const **argv, const char *const *fileArray = nullptr,
                const char *templateFolder = "/tpl", const char *lrFolder = "/lr", const char *crFolder = "/cr") {
        return params_->prepareForIngestion(argv, fileArray, ingestionId_, "/media/card", "/pics", "/backup", "/post",
                                            templateFolder, lrFolder, crFolder, "Acme", "Spring");
    }

    static Strings entries(const char *const *argv) {
        Strings out;
        for (int i = 0; i < FVParams::kArgCount; ++i) {
            // The file array travels in the vector as a pointer to a list, not as text, so it is
            // shown by a marker. The other entries are copied as strings and must not be null.
            out.emplace_back(i == FVParams::kFileArrayArg ? (argv[i] ? "<files>" : "<null>") : argv[i]);
        }
        return out;
    }

    PresetEnvironment env_;
    int ingestionId_ = 0;
    std::unique_ptr<FVParams> params_;
};

TEST_F(IngestionParamsTest, TypicalMasterGivesItsVectorSummaryAndParameterText) {
    typicalMaster();
    const char *const *argv = nullptr;
    ASSERT_EQ(prepare(&argv), 31);
    ASSERT_NE(argv, nullptr);
    EXPECT_EQ(params_->argc(), 31);

    // Backup stands before primary here (entries 3 and 4), the reverse of the argument order of
    // prepareForIngestion. The filter "Include: NEF CR2" is split into entry 10, 1 for include,
    // and entry 11, the bare list. typicalMaster sets no NameFormat, so entry 7 is the default.
    EXPECT_EQ(entries(argv), (Strings{
                                 "imageCopy", "copy", "/media/card", "/backup", "/pics", "/opt/dng/converter", "1",
                                 "{@prefix,1,-1,_}{@datetimeany,1,8}_{@filename,-4}", "{@datetimeany,1,4}/{@qf.job}",
                                 "250", "1", "NEF CR2", "-p1", "-e", "-", "/tpl/Ferrovale-IPTC.3.4.xmp", "1", "120",
                                 "5", std::to_string(ingestionId_), "Acme", "Spring", "/lr/Portrait.lrtemplate", "2", "<null>", "/post", "0",
                                 "1", "0", "1", "-c",
                             }));

    // WantBackupPost was never set, so the post-conversion folder is named but marked as not used,
    // and entry 26 is 0. The preview option -p1 is spelled out as medium-size.
    EXPECT_EQ(env_.host.resultsText(),
              "Card Folder: /media/card\n"
              "Primary Folder: /pics\n"
              "Backup Folder (Pre-Conversion): /backup\n"
              "Backup Folder (Post-Conversion): /post [not used]\n"
              "Run Adobe DNG Converter: Yes (Medium-size JPEG preview; embed raw)\n"
              "Metadata Template: Ferrovale-IPTC.3.4\n"
              "Camera Raw/Develop Settings: Portrait (LR)\n"
              "Primary Folder Arrangement:{@datetimeany,1,4}/{@qf.job}\n"
              "Starting Number: 120\n");

    // The parameter text has its own order and, unlike the summary, gives /post plainly with
    // WantPost: 0 beside it.
    const std::string expected = std::string(
                                     "Source: /media/card\n"
                                     "ImgList: [no image list]\n"
                                     "Primary: /pics\n"
                                     "BckupPre: /backup\n"
                                     "BckupPost: /post\n"
                                     "WantPre: 1\n"
                                     "WantPost: 0\n"
                                     "FileFmt: {@prefix,1,-1,_}{@datetimeany,1,8}_{@filename,-4}\n"
                                     "FldrFmt: {@datetimeany,1,4}/{@qf.job}\n"
                                     "NRsource: 2\n"
                                     "NRdigits: 5\n"
                                     "Partition: 250\n"
                                     "StartNum: 120\n"
                                     "Include?: 1\n"
                                     "Extensions: NEF CR2\n"
                                     "DNGcvrt: /opt/dng/converter\n"
                                     "Preview: -p1\n"
                                     "Embed: -e\n"
                                     "VerifyRaw: -\n"
                                     "VerifyJPG: 1\n"
                                     "MergeXMP: 0\n"
                                     "Template: /tpl/Ferrovale-IPTC.3.4.xmp\n"
                                     "CRDeflts: /lr/Portrait.lrtemplate\n"
                                     "Client: Acme\n"
                                     "Project: Spring\n"
                                     "IngstID: ") + std::to_string(ingestionId_) + "\n"
                                     "[not used]: 1\n"
                                     "ExtractJPG: 1\n"
                                     "ConverterParams: -c\n"
                                     "\nFVversion: " +
                                 getFVVersion() + " Linux\nOSversion: " + getOSVersion() + "\n";
    EXPECT_EQ(params_->details(), expected);
    EXPECT_EQ(storedParams(), expected);
    EXPECT_NE(std::string(getOSVersion()).find("Linux"), std::string::npos);
    EXPECT_EQ(std::string(master().PropGetStr("LastDB_Ingestion", 0, "")), std::to_string(ingestionId_));
    EXPECT_EQ(env_.host.alerts(), Strings{});
}

TEST_F(IngestionParamsTest, VectorKeepsItsTextsWhenThePresetsChangeAfterwards) {
    typicalMaster();
    const char *const *argv = nullptr;
    ASSERT_EQ(prepare(&argv), 31);
    // A copy of the texts; argv itself is read again at the end, so entries that pointed into
    // preset storage would show the changed values.
    const Strings before = entries(argv);

    // Every value the vector was built from is replaced or freed.
    for (const char *key : {"ConverterApp", "FolderFormat", "PartitionSize", "Preview", "ConvertParams", "ExtensionsMRU"}) {
        master().PropPutStr(key, 0, "changed afterwards");
    }
    master().switchPreset("NoSuchSet");
    params_->setStartingNumber("999");
    params_->getStartingNumber();
    EXPECT_EQ(entries(argv), before);
}

TEST_F(IngestionParamsTest, SingleSettingsMapToTheirEntries) {
    struct Case {
        const char *key;
        int value;
        int entry;
        const char *expected;
    };
    // Out-of-range numbers are brought to the nearest limit: 9 digits become 6, 2 become 4, and
    // source 3 becomes 2. A setting that is off still fills its slot: no partition gives 1000000,
    // no converter gives none, and no embedding or metadata gives an empty string.
    const Case cases[] = {
        {"WantPartition", 0, 9, "1000000"}, {"NumberRangeSource", 3, 23, "2"}, {"NumberRangeSource", 1, 23, "1"},
        {"NumberRangeDigits", 9, 18, "6"},  {"NumberRangeDigits", 2, 18, "4"}, {"KeepRaw", 0, 5, "none"},
        {"VerifyOnly", 1, 14, "verifyOnly"}, {"Embed", 0, 13, ""},             {"EnableMeta", 0, 15, ""},
        {"WantBackupPost", 1, 26, "1"},     {"XMPtoJPG", 1, 28, "1"},          {"WantBackup", 0, 6, "0"},
    };
    for (const Case &c : cases) {
        PresetEnvironment env;
        FVParams params;
        // KeepRaw and Embed are switched on before the row's own value is written, so that the
        // rows setting one of them to 0 override it.
        params.Master()->PropPutInt("KeepRaw", 0, 1);
        params.Master()->PropPutInt("Embed", 0, 1);
        params.Master()->PropPutInt(c.key, 0, c.value);
        const char *const *argv = nullptr;
        ASSERT_EQ(params.prepareForIngestion(&argv, nullptr, 1, "/c", "/p", "/b", "/q", "/t", "/lr", "/cr", "", ""),
                  31);
        EXPECT_STREQ(argv[c.entry], c.expected) << c.key << "=" << c.value;
    }
}

TEST_F(IngestionParamsTest, ConverterSummaryFollowsPreviewVerifyAndEmbed) {
    struct Case {
        int keepRaw, verifyOnly, embed;
        const char *preview;
        const char *line;
    };
    // The settings have a precedence. With KeepRaw 0 the line is No whatever the others say;
    // VerifyOnly then hides the preview and embed choices, as in the second row, where -p1 and
    // embed are set but not mentioned.
    const Case cases[] = {
        {0, 1, 1, "-p1", "Run Adobe DNG Converter: No\n"},
        {1, 1, 1, "-p1", "Run Adobe DNG Converter: Yes (verify only)\n"},
        {1, 0, 0, "-p0", "Run Adobe DNG Converter: Yes (No JPEG preview)\n"},
        {1, 0, 0, "-p2", "Run Adobe DNG Converter: Yes (Full-size JPEG preview)\n"},
        {1, 0, 1, "-p2", "Run Adobe DNG Converter: Yes (Full-size JPEG preview; embed raw)\n"},
    };
    for (const Case &c : cases) {
        PresetEnvironment env;
        FVParams params;
        params.Master()->PropPutInt("KeepRaw", 0, c.keepRaw);
        params.Master()->PropPutInt("VerifyOnly", 0, c.verifyOnly);
        params.Master()->PropPutInt("Embed", 0, c.embed);
        params.Master()->PropPutStr("Preview", 0, c.preview);
        const char *const *argv = nullptr;
        ASSERT_EQ(params.prepareForIngestion(&argv, nullptr, 1, "/c", "/p", "/b", "/q", "/t", "/lr", "/cr", "", ""),
                  31);
        // The text is looked up in the row's own environment, not in env_. The closing bracket in
        // the expected line keeps "Full-size JPEG preview)" from matching the longer form with
        // embed raw.
        EXPECT_NE(env.host.resultsText().find(c.line), std::string::npos) << c.line;
    }
}

TEST_F(IngestionParamsTest, DevelopSettingsNameGivesItsFile) {
    struct Case {
        const char *stored;  // null: no CRDefaults
        const char *path;
    };
    // A mark picks the folder and extension only when its first occurrence ends the name. So
    // "Portrait (LR)" loses the mark and goes to /lr as .lrtemplate, while "Soft (LR) Skin" and "A
    // (LR) B (LR)" stay whole and go to /cr as .xmp. None, [none] and an absent setting give an
    // empty path.
    const Case cases[] = {
        {"Portrait (LR User Preset)", "/lr/User Presets/Portrait.lrtemplate"},
        {"Portrait (LR)", "/lr/Portrait.lrtemplate"},
        {"Portrait", "/cr/Portrait.xmp"},
        {"Soft (LR) Skin", "/cr/Soft (LR) Skin.xmp"},
        {"A (LR) B (LR)", "/cr/A (LR) B (LR).xmp"},
        {"None", ""},
        {"[none]", ""},
        {nullptr, ""},
    };
    for (const Case &c : cases) {
        if (c.stored != nullptr) {
            master().PropPutStr("CRDefaults", 0, c.stored);
        } else {
            // The rows share one Master, so the setting of the row before must be deleted to test
            // an absent one.
            master().PropDelete("CRDefaults");
        }
        const char *const *argv = nullptr;
        ASSERT_EQ(prepare(&argv), 31);
        EXPECT_STREQ(argv[22], c.path) << (c.stored ? c.stored : "absent");
    }
}

TEST_F(IngestionParamsTest, OverlongPathsRefuseThePreparationAndKeepTheLastVector) {
    // A refused preparation leaves the vector of the last good one alone.
    const char *const *argv = nullptr;
    ASSERT_EQ(prepare(&argv), 31);
    const Strings before = entries(argv);
    master().PropPutStr("CRDefaults", 0, std::string(300, 'n').c_str());
    const char *const *again = nullptr;
    EXPECT_EQ(prepare(&again), 0);
    EXPECT_EQ(again, nullptr);
    EXPECT_EQ(entries(argv), before);
    EXPECT_EQ(params_->argc(), 31);

    struct Case {
        int enableMeta;
        size_t templateLength;
        std::string crDefaults;
        size_t lrLength;
        const char *alert;  // null: the preparation succeeds
    };
    // Neighbouring rows sit on either side of a limit. A 953-character folder plus
    // /Ferrovale-IPTC.3.4.xmp makes a path of 976 and passes, 954 makes 977 and is refused; with
    // EnableMeta 0 even 2000 is accepted. The 777-character LR folder is refused although a name
    // without the (LR) mark resolves under /cr.
    const Case cases[] = {
        {1, 954, "", 3, "metadata template path is too long"},
        {1, 953, "", 3, nullptr},
        {0, 2000, "", 3, nullptr},
        {1, 3, std::string(200, 'n'), 3, "CRdefaults/LRdevelop preset name is too long"},
        {1, 3, std::string(199, 'n'), 776, nullptr},
        {1, 3, std::string(199, 'n'), 777, "CRdefaults/LRdevelop paths are too long"},
    };
    for (const Case &c : cases) {
        PresetEnvironment env;
        FVParams params;
        params.Master()->PropPutInt("EnableMeta", 0, c.enableMeta);
        params.Master()->PropPutStr("CRDefaults", 0, c.crDefaults.c_str());
        // The lengths include the leading slash, so they must be at least 1; 0 would wrap around
        // in size_t.
        const std::string templateFolder = "/" + std::string(c.templateLength - 1, 't');
        const std::string lrFolder = "/" + std::string(c.lrLength - 1, 'l');
        const char *const *out = nullptr;
        const int result = params.prepareForIngestion(&out, nullptr, 7, "/c", "/p", "/b", "/q", templateFolder.c_str(),
                                                      lrFolder.c_str(), "/cr", "", "");
        SCOPED_TRACE(c.alert ? c.alert : "accepted");
        if (c.alert != nullptr) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(out, nullptr);
            EXPECT_EQ(env.host.alerts(), Strings{c.alert});
        } else {
            EXPECT_EQ(result, 31);
            EXPECT_EQ(env.host.alerts(), Strings{});
        }
    }

}

TEST_F(IngestionParamsTest, FileListIsCarriedAndNamedInTheSummary) {
    const char *files[] = {"/media/a/IMG_0001.CR2", "/media/a/IMG_0002.CR2", nullptr};
    const char *const *argv = nullptr;
    ASSERT_EQ(prepare(&argv, files), 31);
    // Compares addresses, not texts: the vector carries the caller's own null-terminated array,
    // which must therefore stay alive as long as the vector is used.
    EXPECT_EQ(ingestionFileArray(argv), files);
    // rfind from position 0 succeeds only at the very start, so this tests the first line.
    EXPECT_EQ(env_.host.resultsText().rfind("Card Folder: [multi-camera or user-chosen image files]\n", 0), 0u);
    EXPECT_NE(params_->details().find("ImgList: [image list]\n"), std::string::npos);
}

TEST_F(IngestionParamsTest, ParameterTextOnlyWhileDetailsAreWanted) {
    setGlobalPropInt("WantIngestionDetails", 0);
    const char *const *argv = nullptr;
    ASSERT_EQ(prepare(&argv), 31);
    // The switch governs the parameter text alone: the record reads back as this sentence and
    // details() is empty, but the argument vector is still built.
    EXPECT_EQ(storedParams(), "No parameters stored.");
    EXPECT_EQ(params_->details(), "");
    EXPECT_STREQ(argv[0], "imageCopy");

    setGlobalPropInt("WantIngestionDetails", 1);
    ASSERT_EQ(prepare(&argv), 31);
    EXPECT_EQ(storedParams(), params_->details());
}

TEST_F(IngestionParamsTest, ParameterTextLinesAreCutOnACharacterBoundary) {
    std::string name = "x";
    for (int i = 0; i < 600; ++i) name += "\xC3\xA9";  // é, two bytes each
    master().PropPutStr("NameFormat", 0, name.c_str());
    const char *const *argv = nullptr;
    ASSERT_EQ(prepare(&argv), 31);
    EXPECT_EQ(std::string(argv[7]), name);  // the vector itself is whole
    const std::string &details = params_->details();
    const size_t start = details.find("FileFmt: ");
    const std::string line = details.substr(start, details.find('\n', start) - start);
    // The label takes 9 bytes and the x 1, so whole characters end at even sizes: 10 + 494 * 2 =
    // 998, the last that stays within 999. The vector entry above keeps its 1201 bytes.
    EXPECT_EQ(line.size(), 998u);  // 999 would end inside a character
    EXPECT_EQ(line.substr(line.size() - 2), "\xC3\xA9");
}

TEST_F(IngestionParamsTest, ConverterNeedsAPreConversionBackup) {
    struct Case {
        int keepRaw;
        int wantBackup;  // -1: not set
        bool consistent;
    };
    // An unset WantBackup (-1) counts as wanted, so only an explicit 0 clashes with KeepRaw.
    // Without the converter no pre-conversion backup is needed, hence the last row.
    const Case cases[] = {{1, 0, false}, {1, 1, true}, {1, -1, true}, {0, 0, true}};
    for (const Case &c : cases) {
        PresetEnvironment env;
        FVParams params;
        params.File()->PropPutInt("KeepRaw", 0, c.keepRaw);
        if (c.wantBackup >= 0) params.Destination()->PropPutInt("WantBackup", 0, c.wantBackup);
        EXPECT_EQ(params.checkInconsistencies(), c.consistent) << c.keepRaw << "/" << c.wantBackup;
        EXPECT_EQ(env.host.alerts().size(), c.consistent ? 0u : 1u);
        if (!c.consistent) {
            EXPECT_EQ(env.host.alerts()[0],
                      "DNG Converter can be run only if there's a pre-conversion backup. Change either the "
                      "Destination or File Handling settings.");
        }
    }
}

TEST_F(IngestionParamsTest, ConverterSettingNamesTheProgramToRun) {
    env_.temp.makeFolder("Converter.app/Contents/MacOS");
    env_.temp.write("Converter.app/Contents/MacOS/Adobe DNG Converter", "#!/bin/sh\n");
    env_.temp.makeFolder("Empty.app");
    env_.temp.write("dngconvert", "#!/bin/sh\n");
    const std::string program = env_.temp.file("Converter.app/Contents/MacOS/Adobe DNG Converter");
    struct Case {
        std::string setting;
        std::string entry;
    };
    // A bundle folder, with or without a final slash, is replaced by the program inside its
    // Contents/MacOS. When nothing is found there, as in Empty.app, or the path does not exist,
    // the setting is passed on as it stands and the preparation still succeeds.
    const Case cases[] = {
        {env_.temp.file("Converter.app"), program},
        {env_.temp.file("Converter.app") + "/", program},
        {program, program},
        {env_.temp.file("dngconvert"), env_.temp.file("dngconvert")},
        {env_.temp.file("Empty.app"), env_.temp.file("Empty.app")},
        {"/no/such/converter", "/no/such/converter"},
    };
    master().PropPutInt("KeepRaw", 0, 1);
    for (const Case &c : cases) {
        master().PropPutStr("ConverterApp", 0, c.setting.c_str());
        const char *const *argv = nullptr;
        ASSERT_EQ(prepare(&argv), 31);
        EXPECT_EQ(argv[5], c.entry) << c.setting;
        // Entry 5 is already resolved, so this shows that resolving a second time changes nothing.
        EXPECT_EQ(dngConverterExecutable(argv[5]), c.entry) << c.setting;
    }
}

TEST_F(IngestionParamsTest, StartingNumberDefaultsToOne) {
    EXPECT_STREQ(params_->getStartingNumber(), "1");
    params_->setStartingNumber("77");
    EXPECT_STREQ(params_->getStartingNumber(), "77");
}

}  // namespace
