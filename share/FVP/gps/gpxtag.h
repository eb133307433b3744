// What the rest of the system uses of the GPS data: registering copies for
// tagging, tagging them through ExifTool, the status texts, the tool paths,
// the camera time zones and the camera clock adjustment.
//
// The engine calls these only while holding its thread lock; the GPS window
// and the shell call them on the main thread while no ingestion runs.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "share/FVP/gps/gpx.h"

class StringArray;

// Appends a copy of `path` to `files` when GPS data is loaded.
void GPXregisterImageFile(const char* path, StringArray* files);

// Tags every listed file with its interpolated position and empties the list.
// Adds to the three counters. An image gets an altitude only when the track
// knows one where it was taken. ExifTool writes the tagged file beside the
// image, which that file replaces in one step (see gpxexiftool.h). A file
// counts as tagged only when ExifTool ended well, reports the tagged file
// created and that file took the image's place; what it says on standard
// error about a file it wrote is logged as a warning for that file. True
// when no data is loaded (the list is left as it is) and after a full pass;
// false when ExifTool is missing the first time, or when `cancelled`
// answered true. A Stop is honoured between files: a running ExifTool
// finishes the file it writes, and only when it takes longer than the stop
// grace is it interrupted with SIGINT; it is then waited for. Each image is
// so either untouched or completely tagged, whenever and however the tool
// ends, and no temporary file stays beside it. The fourth argument is not
// used.
//
// Each image counted as an error is named in the results view, one line
// "ERROR processing PATH: WHY\n": "no capture time" for an image whose
// capture time cannot be read, else what went wrong with ExifTool.
// `erred`, when given, is told each such line as well, so that the caller
// can name the image where it reports the counts.
bool GPXtagImageFiles(int* errors, int* tagged, int* outOfRange, bool wantBackup, StringArray* files,
                      const std::function<bool()>& cancelled = {},
                      const std::function<void(const std::string& line)>& erred = {});

bool GPXactive();

// "no data loaded", or the data set's status line; with `shortForm` it ends
// right after the point count's "points". Overwritten by the next call.
const char* GPXstatus(bool shortForm);

void GPXsetpathGPSBabel(const char* path);
void GPXsetpathExifTool(const char* path);
const char* GPXpathGPSBabel();
const char* GPXpathExifTool();

// The camera time zones, ended by a null entry.
const char* const* GPXTimeZones();
// Seconds east of UTC of a zone row: the number after its last blank, in
// hours, times 3600, truncated toward zero; 0 when there is none or when it
// lies more than a day from UTC (no zone does).
int GPXTimeZoneOffset(const char* zone);

// Seconds added to every image time (actual time minus the camera's).
void GPXSetAdjustment(int seconds);
int GPXAdjustment();

// Makes a new data set, which becomes the current one and is owned here
// (the previous one is deleted); null when memory runs out.
GPX* GPXcreate(int correction);
// Deletes the current data set.
void GPXcleanup();
// Stops the Details of the current data set, if they are being written,
// with `why` in their last line (see GPX::stopDetails).
void GPXstopDetails(const char* why);

// How long a running ExifTool may go on with its file after a Stop before it
// is interrupted (10 s unless a test sets it).
void GPXsetStopGraceForTests(std::chrono::milliseconds grace);

// For tests: no data set, no adjustment, no tool paths, the missing-ExifTool
// message armed again.
void GPXresetForTests();
