/*
 * Runs the ingestion engine in a child process and brings its figures back through a small text
 * file. runEngineProcess turns the settings into command-line switches, starts the program again
 * and waits for it. In that process engineProcessMain builds a fresh environment, prepares one job
 * per card on a shared Control, runs the jobs on parallel threads and writes the outcome. The
 * setup has to be complete before the jobs are made, since they use the catalog's ingestion id and
 * the presets.
 */
#include "bench/bench_engine.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "bench/bench_process.h"
#include "share/FVP/catalog/dbif.h"
#include "share/FVP/gps/gpxtag.h"
#include "share/FVP/ingest/control.h"
#include "share/FVP/ingest/ingest.h"
#include "share/FVP/presets/FVParams.h"
#include "share/platform/userdefaults.h"
#include "share/util/logfmt.h"
#include "share/util/proper.h"
#include "tests/support/fake_shell_host.h"

namespace bench {
namespace {

namespace fs = std::filesystem;

long peakResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The line reads like "VmHWM:   204800 kB": atol starts after the six characters of the
        // label, skips the blanks and stops before the unit.
        if (line.compare(0, 6, "VmHWM:") == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

// The Master as a fresh installation has it, with the benchmark's switches.
void applySettings(FVParams& params, const EngineSettings& s) {
    FVPreset& master = *params.Master();
    master.PropPutInt("WantBackup", 0, s.backup ? 1 : 0);
    master.PropPutInt("WantJPEGVerify", 0, s.verify ? 1 : 0);
    // Without `bare` the presets keep their own metadata switch and name formats.
    if (s.bare) {
        master.PropPutInt("EnableMeta", 0, 0);
        master.PropPutStr("NameFormat", 0, "{@datetime}_{@sequence}");
        master.PropPutStr("FolderFormat", 0, "{@datetime,1,4}/{@datetime,1,8}");
    }
}

}  // namespace

std::string primaryRoot(const std::string& root) { return root + "/engine/primary"; }
std::string backupRoot(const std::string& root) { return root + "/engine/backup"; }
std::string cardRoot(const std::string& root, int index) { return root + "/card" + std::to_string(index); }

int engineProcessMain(const std::string& root, const EngineSettings& settings, const std::string& resultPath) {
    const std::string env = root + "/engine-env";
    std::error_code ec;
    // Removes what an earlier run left, so each run starts with an empty catalog, property store
    // and defaults.
    fs::remove_all(env, ec);
    fs::create_directories(env + "/prefs", ec);
    setenv("TZ", "UTC", 1);
    tzset();
    reopenProcessUserDefaults(env + "/defaults.conf");
    logfmt_setpath((env + "/FerrovalePro.log").c_str());
    if (!PropInit((env + "/prefs").c_str()) || !DbInit((env + "/catalog.sqlite3").c_str()) ||
        !DbInstallAddDefaultEntities()) {
        fprintf(stderr, "could not set up the property store or the catalog in %s\n", env.c_str());
        return 1;
    }
    if (!settings.gpsTrack.empty()) {
        // The track a photographer loads in the GPS window before the card.
        const std::string exifTool = findProgram("exiftool");
        GPX* data = exifTool.empty() ? nullptr : GPXcreate(0);
        const char* paths[] = {settings.gpsTrack.c_str()};
        const char* message = nullptr;
        // The null test comes first, so readGPX is not called without an object. A missing
        // exiftool ends the run here too, because `data` is then null.
        if (data == nullptr || !data->readGPX(paths, 1, &message)) {
            fprintf(stderr, "could not load the track %s: %s\n", settings.gpsTrack.c_str(),
                    exifTool.empty() ? "exiftool is not installed" : message ? message : "");
            return 1;
        }
        GPXsetpathExifTool(exifTool.c_str());
    }
    const int ingestionId = DbInsertIngestion("Client_001", "Project_001", "#001", 0, 0, 0, nullptr);

    FakeShellHost host;
    FVParams params;
    applySettings(params, settings);
    host.setMasterPropSet(params.Master()->propSet());
    host.setMetadataPropSet(MetadataKind::Photographer, params.Photographer()->propSet());
    host.setMetadataPropSet(MetadataKind::Content, params.Content()->propSet());
    host.setMetadataPropSet(MetadataKind::Rights, params.Rights()->propSet());

    auto control = std::make_shared<Control>();
    control->setMulti(settings.cards > 1);
    control->setIngestionId(ingestionId);
    std::vector<std::shared_ptr<Ingest>> jobs;
    for (int slot = 0; slot < kControlSlots; ++slot) {
        // Cards fill the slots from 0 upwards, so jobs[i] belongs to slot i. The remaining slots
        // are marked as not taking part, and no job is made beyond kControlSlots.
        if (slot >= settings.cards) {
            control->setState(slot, CONTROL_NOT_TAKING_PART);
            continue;
        }
        const std::string card = cardRoot(root, slot);
        const char* const* argv = nullptr;
        // Each card gets its own argument vector. Any count other than kArgCount ends the process
        // before a worker starts, as fromC is told to read exactly that many.
        if (params.prepareForIngestion(&argv, nullptr, ingestionId, card.c_str(), primaryRoot(root).c_str(),
                                       backupRoot(root).c_str(), (root + "/engine/post").c_str(),
                                       FV_SOURCE_RESOURCES, env.c_str(), env.c_str(), "Client_001",
                                       "Project_001") != FVParams::kArgCount) {
            fprintf(stderr, "the argument vector could not be prepared\n");
            return 1;
        }
        auto job = std::make_shared<Ingest>(control, slot, ("CARD" + std::to_string(slot)).c_str());
        job->setArguments(IngestionArgs::fromC(FVParams::kArgCount, argv));
        job->setSourceRoot(card.c_str());
        control->prepareStart(slot);
        jobs.push_back(job);
    }

    // Taken after all jobs are prepared, so the time covers the workers and not the setup.
    const auto start = std::chrono::steady_clock::now();
    // One char per job rather than a vector<bool>, whose packed bits would make threads that write
    // neighbouring results race.
    std::vector<char> results(jobs.size(), 0);
    std::vector<std::thread> workers;
    for (size_t i = 0; i < jobs.size(); ++i) {
        // `i` is captured by value because the loop changes it while earlier workers run; the rest
        // is captured by reference and outlives them, as all are joined below.
        workers.emplace_back([&, i] {
            std::string primary, pre, post;
            results[i] = jobs[i]->Go(primary, pre, post, i + 1) ? 1 : 0;
        });
    }
    for (std::thread& t : workers) t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    bool ok = true;
    std::string failure;
    for (size_t i = 0; i < jobs.size(); ++i) {
        if (results[i] != 0) continue;
        ok = false;
        failure += jobs[i]->getWriteLog();
    }
    std::ofstream out(resultPath, std::ios::trunc);
    // Writes a line such as "1 12.5 204800", then the logs of the failed jobs; runEngineProcess
    // reads them in this order.
    out << (ok ? 1 : 0) << ' ' << seconds << ' ' << peakResidentKb() << '\n' << failure;
    // Closed before good() is asked, since buffered text may fail to reach the file only now.
    out.close();
    DbResetForTests();
    GPXcleanup();
    // A failed ingestion still exits with 0 once its outcome is written; the first number in the
    // file tells of it.
    return out.good() ? 0 : 1;
}

EngineOutcome runEngineProcess(const std::string& self, const std::string& root, const EngineSettings& settings) {
    EngineOutcome outcome;
    const std::string resultPath = root + "/engine-result.txt";
    std::vector<std::string> argv = {self, "--engine-process", root, resultPath, "--cards",
                                     std::to_string(settings.cards)};
    // Only departures from the defaults become switches: backup is on unless switched off, the
    // others are off unless named.
    if (!settings.backup) argv.push_back("--no-backup");
    if (settings.verify) argv.push_back("--verify");
    if (settings.bare) argv.push_back("--bare");
    if (!settings.gpsTrack.empty()) {
        argv.push_back("--gps");
        argv.push_back(settings.gpsTrack);
    }
    // A failed process returns before the file is read, so a result left by an earlier run is not
    // taken for this one.
    if (!runProgram(argv)) {
        outcome.failure = "the engine process failed";
        return outcome;
    }
    std::ifstream in(resultPath);
    int ok = 0;
    in >> ok >> outcome.seconds >> outcome.peakKb;
    // Takes everything after the third number, beginning with the newline that ends that line.
    std::stringstream rest;
    rest << in.rdbuf();
    outcome.ok = ok == 1;
    outcome.failure = rest.str();
    return outcome;
}

}  // namespace bench
