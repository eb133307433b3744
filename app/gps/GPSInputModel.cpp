/*
 * Reads and writes the GPS settings through four small preset helpers, and derives from them the
 * seconds that turn camera time into UTC. The zone choice feeds the correction, which in turn goes
 * to loaded track data and photo times. Both load functions drop the current data set, create a
 * new one with that correction, read into it and let finishLoad judge the result. The data set and
 * the engine's clock adjustment are global state, so a load or a stored adjustment affects every
 * user of them.
 */
#include "app/gps/GPSInputModel.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <new>

#include "share/FVP/gps/gpx.h"
#include "share/FVP/gps/gpxnum.h"
#include "share/FVP/gps/gpxtag.h"
#include "share/FVP/macro/macro.h"
#include "share/FVP/presets/FVPreset.h"

namespace {

constexpr const char* kWantGPS = "WantGPS";
constexpr const char* kSource = "GPSSource";
constexpr const char* kDevice = "GPSDevice";
constexpr const char* kSaveFile = "GPSSaveFile";
constexpr const char* kZone = "CameraZone";
constexpr const char* kZoneDST = "CameraZoneDST";
constexpr const char* kAdjustEXIF = "CameraAdjustEXIF";
constexpr const char* kAdjustActual = "CameraAdjustActual";

bool isSeparator(const char* row) { return std::strcmp(row, "-") == 0; }

// A read that ends without a single track point loaded nothing to tag with:
// the set is dropped so that nothing takes it for loaded data.
GPSInputModel::LoadResult finishLoad(GPX* gpx, bool ok, const char* msg, const char* fallback) {
    // An empty message counts as none, so the caller's fallback text keeps the alert from being
    // blank.
    if (!ok) {
        GPXcleanup();
        return {false, (msg && *msg) ? msg : fallback};
    }
    // Sums over all tracks: two tracks with 0 and 5 points pass, while two empty ones fail even
    // though the read itself succeeded.
    std::uint64_t points = 0, dropped = 0;
    for (std::uint32_t i = 0; i < gpx->trackCount(); ++i) {
        points += gpx->track(i)->count();
        dropped += gpx->track(i)->droppedSentences();
    }
    if (points == 0) {
        GPXcleanup();
        if (dropped > 0) return {false, "No track points found; " + droppedSentencesText(dropped) + "."};
        return {false, "No track points found."};
    }
    return {true, {}};
}

}  // namespace

GPSInputModel::GPSInputModel(FVPreset* preset)
    : preset_(preset), now_([] { return std::time(nullptr); }) {}

int GPSInputModel::getInt(const char* key, int dflt) const {
    return preset_ ? preset_->PropGetInt(key, 0, dflt) : dflt;
}

// The second check covers a preset that returns null, from which a std::string must not be built.
// The default must therefore never be null itself.
std::string GPSInputModel::getStr(const char* key, const char* dflt) const {
    const char* v = preset_ ? preset_->PropGetStr(key, 0, dflt) : dflt;
    return v ? v : dflt;
}

// Without a preset the value is silently discarded, and the getters go on returning their
// defaults.
void GPSInputModel::putInt(const char* key, int value) {
    if (preset_) preset_->PropPutInt(key, 0, value);
}

void GPSInputModel::putStr(const char* key, const std::string& value) {
    if (preset_) preset_->PropPutStr(key, 0, value.c_str());
}

bool GPSInputModel::wantGPS() const { return getInt(kWantGPS, 0) != 0; }
int GPSInputModel::source() const { return getInt(kSource, kFiles); }
std::string GPSInputModel::device() const { return getStr(kDevice, "USB"); }
bool GPSInputModel::saveFile() const { return getInt(kSaveFile, 0) != 0; }
std::string GPSInputModel::zone() const { return getStr(kZone, "???"); }
bool GPSInputModel::zoneDST() const { return getInt(kZoneDST, 0) != 0; }
// Both moments are stored as int but widened here, so the subtraction in presetAdjustment is done
// in 64 bits.
std::int64_t GPSInputModel::adjustEXIF() const { return getInt(kAdjustEXIF, 0); }
std::int64_t GPSInputModel::adjustActual() const { return getInt(kAdjustActual, 0); }

void GPSInputModel::setWantGPS(bool on) { putInt(kWantGPS, on ? 1 : 0); }
void GPSInputModel::setSource(int source) { putInt(kSource, source); }
void GPSInputModel::setDevice(const std::string& port) { putStr(kDevice, port); }
void GPSInputModel::setSaveFile(bool on) { putInt(kSaveFile, on ? 1 : 0); }
void GPSInputModel::setZone(const std::string& row) { putStr(kZone, row); }
void GPSInputModel::setZoneDST(bool on) { putInt(kZoneDST, on ? 1 : 0); }

GPSInputModel::ControlStates GPSInputModel::controlStates() const {
    return {wantGPS(), source() >= kGarmin};
}

GPSInputModel::ZoneChoice GPSInputModel::zoneChoice() const {
    const char* const* rows = GPXTimeZones();
    const std::string stored = zone();
    // Separator rows are skipped but still counted, so the index returned also fits the window's
    // zone list, which has an entry for each separator.
    for (int i = 0; rows[i]; ++i)
        if (!isSeparator(rows[i]) && stored == rows[i]) return {i, zoneDST()};

    std::time_t now = now_();
    std::tm local{};
    if (!localtime_r(&now, &local)) return {-1, false};
    // A negative tm_isdst means the state is unknown and is treated as no daylight-saving time.
    const bool dst = local.tm_isdst > 0;
    // tm_gmtoff already includes daylight saving, while rows are compared by standard offset. A
    // system at 7200 in summer gives 7200 - 3600 = 3600, the same row as in winter.
    const long standard = local.tm_gmtoff - (dst ? 3600 : 0);
    for (int i = 0; rows[i]; ++i)
        if (!isSeparator(rows[i]) && GPXTimeZoneOffset(rows[i]) == standard) return {i, dst};
    return {-1, dst};
}

// For a row at 3600 with DST the result is -(3600 + 3600) = -7200, so a camera time of 14:00
// becomes 12:00 UTC.
int GPSInputModel::correction(const char* zoneRow, bool dst) {
    if (!zoneRow) return 0;
    return -(GPXTimeZoneOffset(zoneRow) + (dst ? 3600 : 0));
}

int GPSInputModel::presetCorrection() const {
    const ZoneChoice zone = zoneChoice();
    // Row -1 must not index the table; camera times are then taken as UTC.
    if (zone.row < 0) return 0;
    return correction(GPXTimeZones()[zone.row], zone.dst);
}

int GPSInputModel::presetAdjustment() const { return static_cast<int>(adjustActual() - adjustEXIF()); }

void GPSInputModel::applyToLoadedData() const {
    if (!preset_) return;
    // Set before the check for data, so the engine follows the preset even when nothing is loaded.
    GPXSetAdjustment(presetAdjustment());
    GPX* gpx = currentGPX;
    if (!gpx) return;
    const int corrected = presetCorrection();
    // Details being written keep going while nothing about them changes.
    if (gpx->correction() != corrected) gpx->setCorrection(corrected);
}

std::vector<std::string> GPSInputModel::deviceChoices(const std::vector<std::string>& present,
                                                      const std::string& stored) {
    std::vector<std::string> out{"USB"};
    for (const std::string& p : present)
        if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
    // Keeps a stored port whose device is unplugged. A stored "USB" is already in the list and is
    // not added twice.
    if (!stored.empty() && std::find(out.begin(), out.end(), stored) == out.end()) out.push_back(stored);
    return out;
}

std::vector<std::string> GPSInputModel::serialDevices(const std::string& devFolder) {
    std::vector<std::string> out;
    DIR* d = opendir(devFolder.c_str());
    // A folder that can't be opened gives an empty list, not an error.
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        std::string_view name = e->d_name;
        // rfind with position 0 tests for a prefix only, so "ttyUSB0" matches and "myttyUSB0" does
        // not.
        if (name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0) out.push_back(devFolder + "/" + e->d_name);
    }
    closedir(d);
    // readdir promises no order. The sort is by text, so ttyUSB10 comes before ttyUSB2.
    std::sort(out.begin(), out.end());
    return out;
}

// The casts to int need moments within 32 bits, which the window's pickers ensure. Without a
// preset nothing is stored, yet the engine still takes the adjustment.
int GPSInputModel::storeAdjustment(std::int64_t exifTime, std::int64_t actualTime) {
    putInt(kAdjustEXIF, static_cast<int>(exifTime));
    putInt(kAdjustActual, static_cast<int>(actualTime));
    const int adjustment = static_cast<int>(actualTime - exifTime);
    GPXSetAdjustment(adjustment);
    return adjustment;
}

bool GPSInputModel::photoMoment(const std::string& path, int correction, std::int64_t* moment) {
    std::int64_t taken = 0;
    // On failure *moment is left untouched, so callers must check the result before using it.
    if (!gpxnum::parseCaptureTime(read_EXIF_datetime(path.c_str()), &taken)) return false;
    *moment = taken + correction;
    return true;
}

GPSInputModel::LoadResult GPSInputModel::loadFiles(const std::vector<std::string>& paths, int correction) {
    GPXcleanup();
    std::vector<const char*> list;
    // This is the list's only allocation: with the room reserved, the push_back calls below can't
    // throw.
    try {
        list.reserve(paths.size());
    } catch (const std::bad_alloc&) {
        return {false, "Can't allocate memory"};
    }
    // The list borrows its pointers from the strings in paths, which must stay unchanged until
    // readGPX returns.
    for (const std::string& p : paths) list.push_back(p.c_str());
    GPX* gpx = GPXcreate(correction);
    if (!gpx) return {false, "Can't allocate memory"};
    const char* msg = nullptr;
    bool ok = gpx->readGPX(list.data(), list.size(), &msg);
    return finishLoad(gpx, ok, msg, "Unknown error reading GPX files");
}

GPSInputModel::LoadResult GPSInputModel::loadDevice(int source, const std::string& port,
                                                    const std::string& saveFile, int correction) {
    // The old set goes before the device is read, so a failed read does not bring it back.
    GPXcleanup();
    GPX* gpx = GPXcreate(correction);
    if (!gpx) return {false, "Can't allocate memory"};
    const char* msg = nullptr;
    // An empty name becomes null, which stands for not saving the device data.
    const char* save = saveFile.empty() ? nullptr : saveFile.c_str();
    if (source == kGarmin) {
        const bool ok = gpx->readGarmin(port.c_str(), &msg, save);
        return finishLoad(gpx, ok, msg, "Unknown error reading Garmin device");
    }
    // Every source but kGarmin ends up here, kFiles included, so callers must choose loadFiles for
    // that one, as the window's onReadClicked does.
    const bool ok = gpx->readMagellan(port.c_str(), &msg, save);
    return finishLoad(gpx, ok, msg, "Unknown error reading Magellan device");
}
