/*
 * Answers small questions of start-up from the arguments given, with no state kept between calls.
 * templateNeedsInstall measures against templateCutoff; findOnPath and resourcePath also look at
 * the disk, trying folders in order and returning the first match.
 */
#include "app/main/StartupSteps.h"

#include <sys/stat.h>
#include <unistd.h>

bool logWantsClearing(long long sizeInBytes) { return sizeInBytes > kLogClearThreshold; }

std::time_t templateCutoff() {
    struct tm cutoff {};
    cutoff.tm_year = 2007 - 1900;
    // Months count from 0, so 7 is August.
    cutoff.tm_mon = 7;
    cutoff.tm_mday = 31;
    // -1 lets mktime work out whether daylight saving held on that day in the local zone; 0 would
    // put the result an hour off where it did.
    cutoff.tm_isdst = -1;
    return std::mktime(&cutoff);
}

bool templateNeedsInstall(std::optional<std::time_t> installedModified) {
    return !installedModified || *installedModified < templateCutoff();
}

std::optional<int> incompatibilityCountAfterLaunch(std::optional<int> stored) {
    // With nothing stored, and each result stored by the caller, successive launches give 9, 8, 7
    // and then none.
    const int count = stored.value_or(10);
    if (count > 7) return count - 1;
    return std::nullopt;
}

std::string findOnPath(const std::string &program, const char *pathList) {
    // A name with a slash is already a path and is returned without a check.
    if (program.find('/') != std::string::npos) return program;
    const std::string list = pathList != nullptr ? pathList : "";
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        const std::string folder = list.substr(start, end - start);
        // Empty and relative entries, which a shell resolves against the current folder, are
        // skipped, so the answer does not depend on where the program was started.
        if (!folder.empty() && folder[0] == '/') {
            const std::string candidate = folder + "/" + program;
            struct stat info {};
            // X_OK alone would also accept a folder that may be entered.
            if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        start = end + 1;
    }
    return program;
}

std::string resourcePath(const std::string &name, const std::string &dataDir, const std::string &sourceResources) {
    for (const std::string &folder : {dataDir, sourceResources}) {
        // An empty folder would turn the candidate into "/" + name, at the root.
        if (folder.empty()) continue;
        const std::string candidate = folder + "/" + name;
        struct stat info {};
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return candidate;
    }
    return std::string();
}

std::string disclaimerText() {
    return "\nWARRANTY\n\n"
           "THIS SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, "
           "INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR "
           "PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR "
           "ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, "
           "ARISING FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE "
           "SOFTWARE. KEEP A COPY OF YOUR IMAGES ON THE CARD UNTIL YOU HAVE CHECKED THE COPIES.\n\n"
           "This program works with GPSBabel and ExifTool, which are distributed separately under their "
           "own licences; their sources are available from https://www.gpsbabel.org and "
           "https://exiftool.org.\n";
}
