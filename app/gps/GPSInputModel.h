// What the GPS window knows without a display: the GPS keys of the File
// Handling preset it edits, the camera time correction, the zone shown for a
// preset, the ports offered, which controls are usable, the clock adjustment,
// a photo's capture moment, and loading the current GPS data set from files
// or a device.
//
// The window shows this and hands the user's acts to it; nothing here writes
// the preset except the setters and storeAdjustment.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

class FVPreset;

class GPSInputModel {
public:
    enum Source { kFiles = 0, kGarmin = 1, kMagellan = 2 };

    // Which controls the user may use, and which are shown.
    struct ControlStates {
        bool readEnabled;     // load button, details, zone, DST, source, device
        bool deviceVisible;   // device pop-up and save-file check box
    };

    // The zone row to select, and whether the DST box shows ticked.
    struct ZoneChoice {
        int row;   // index in GPXTimeZones(), -1 when none fits
        bool dst;
    };

    struct LoadResult {
        bool ok;
        std::string message;  // the alert text of a failed load
    };

    explicit GPSInputModel(FVPreset* preset = nullptr);

    void setPreset(FVPreset* preset) { preset_ = preset; }
    FVPreset* preset() const { return preset_; }
    // The present moment, for the system zone's daylight-saving state.
    void setClock(std::function<std::time_t()> now) { now_ = std::move(now); }

    // The preset's GPS keys (index 0; defaults when absent or no preset).
    bool wantGPS() const;
    int source() const;
    std::string device() const;
    bool saveFile() const;
    std::string zone() const;
    bool zoneDST() const;
    std::int64_t adjustEXIF() const;
    std::int64_t adjustActual() const;

    void setWantGPS(bool on);
    void setSource(int source);
    void setDevice(const std::string& port);
    void setSaveFile(bool on);
    void setZone(const std::string& row);
    void setZoneDST(bool on);

    ControlStates controlStates() const;

    // The stored zone's row with the stored DST state; when the stored text is
    // no row of the table (a fresh preset holds "???"), the first row whose
    // offset is the system zone's standard offset now, with the system's DST
    // state. Writes nothing.
    ZoneChoice zoneChoice() const;

    // Seconds to add to a camera time to get UTC: -(offset of the row +
    // 3600 with DST); 0 without a row.
    static int correction(const char* zoneRow, bool dst);
    // The correction the preset holds: that of the zone and DST state
    // zoneChoice shows for it. The one rule by which loaded data is
    // corrected, whichever window asks.
    int presetCorrection() const;
    // The clock adjustment the preset holds: actual minus camera moment.
    int presetAdjustment() const;

    // Makes the loaded GPS data follow the preset in force, as a
    // daylight-saving click does: the positions are UTC and stay, and the
    // data takes the preset's correction; the engine takes its clock
    // adjustment. Call it whenever another preset (or another state of it)
    // comes into force, so that tagging never matches images by a camera
    // zone the preset shown does not hold. Nothing to do without data.
    void applyToLoadedData() const;

    // "USB" first, then the serial devices present in table order; a stored
    // port among neither is listed last, so it stays selectable.
    static std::vector<std::string> deviceChoices(const std::vector<std::string>& present,
                                                  const std::string& stored);
    // The USB and ACM serial devices in `devFolder`, sorted by name.
    static std::vector<std::string> serialDevices(const std::string& devFolder = "/dev");

    // Stores both moments ("CameraAdjustEXIF", "CameraAdjustActual"), sets the
    // engine's adjustment to actual minus camera, and returns it.
    int storeAdjustment(std::int64_t exifTime, std::int64_t actualTime);

    // The moment a photo was taken, as UTC, from its recorded capture time
    // and the camera correction; false when the photo has no readable one.
    static bool photoMoment(const std::string& path, int correction, std::int64_t* moment);

    // Replace the current data set by what the files or the device hold.
    // A failed load leaves no data set.
    static LoadResult loadFiles(const std::vector<std::string>& paths, int correction);
    static LoadResult loadDevice(int source, const std::string& port, const std::string& saveFile, int correction);

private:
    int getInt(const char* key, int dflt) const;
    std::string getStr(const char* key, const char* dflt) const;
    void putInt(const char* key, int value);
    void putStr(const char* key, const std::string& value);

    FVPreset* preset_;
    std::function<std::time_t()> now_;
};
