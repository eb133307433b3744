/*
 * Finds and opens cameras through libgphoto2 and turns their folders into flat file lists and byte
 * reads. devices() yields entries whose model and port open() looks up in the loaded tables; the
 * camera it opens goes to a Gphoto2Device, which makes the later calls on it. devices(),
 * addDevice() and open() take lock_, under which librariesLocked() loads the tables once, while a
 * device has no lock and relies on use by one thread at a time. A device shares ownership of the
 * context, so it can outlive the backend.
 */
#include "share/platform/camera_gphoto2.h"

#include <gphoto2/gphoto2.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

struct ContextDeleter {
    void operator()(GPContext *context) const { gp_context_unref(context); }
};
struct AbilitiesDeleter {
    void operator()(CameraAbilitiesList *list) const { gp_abilities_list_free(list); }
};
struct PortsDeleter {
    void operator()(GPPortInfoList *list) const { gp_port_info_list_free(list); }
};
struct ListDeleter {
    void operator()(CameraList *list) const { gp_list_unref(list); }
};
// Ends the connection before dropping the reference. It also runs on the early returns of open(),
// for a camera that was never initialised, and passes no context, so it does not depend on one.
struct CameraDeleter {
    void operator()(Camera *camera) const
    {
        gp_camera_exit(camera, nullptr);
        gp_camera_unref(camera);
    }
};
struct FileDeleter {
    void operator()(CameraFile *file) const { gp_file_unref(file); }
};

using ListPtr = std::unique_ptr<CameraList, ListDeleter>;

ListPtr newList()
{
    CameraList *list = nullptr;
    if (gp_list_new(&list) < GP_OK) {
        return nullptr;
    }
    return ListPtr(list);
}

// The root needs its own case to avoid a double slash: "/" and "DCIM" give "/DCIM", then "/DCIM"
// and "100CANON" give "/DCIM/100CANON".
std::string joinFolder(const std::string &folder, const char *name)
{
    return folder == "/" ? "/" + std::string(name) : folder + "/" + name;
}

class Gphoto2Device : public CameraDevice {
public:
    Gphoto2Device(std::shared_ptr<GPContext> context, std::unique_ptr<Camera, CameraDeleter> camera)
        : context_(std::move(context)), camera_(std::move(camera))
    {
    }

    bool listFiles(std::vector<CameraFileEntry> &files) override { return walk("/", files, 0); }

    ReadStatus readRange(const CameraFileEntry &file, uint64_t offset, void *buffer, uint64_t count,
                         uint64_t *got) override
    {
        // In and out value: the library reads it as the room in the buffer and overwrites it with
        // the number of bytes delivered, which may be fewer. The caller's count is set only on
        // success.
        uint64_t size = count;
        const int result = gp_camera_file_read(camera_.get(), file.folder.c_str(), file.name.c_str(),
                                               GP_FILE_TYPE_NORMAL, offset, static_cast<char *>(buffer), &size,
                                               context_.get());
        // Kept apart from other errors so that the caller can turn to fetchWhole() instead of
        // giving up.
        if (result == GP_ERROR_NOT_SUPPORTED) {
            return ReadStatus::NotSupported;
        }
        if (result < GP_OK) {
            return ReadStatus::Failed;
        }
        *got = size;
        return ReadStatus::Ok;
    }

    bool fetchWhole(const CameraFileEntry &file, int fd) override
    {
        // libgphoto2 closes the descriptor it is given when the file is freed.
        const int own = dup(fd);
        if (own < 0) {
            return false;
        }
        CameraFile *raw = nullptr;
        // Once this succeeds the CameraFile owns the duplicate; until then it must be closed here.
        // The duplicate shares its file offset with the caller's descriptor, so the caller's
        // position moves with the bytes written.
        if (gp_file_new_from_fd(&raw, own) < GP_OK) {
            close(own);
            return false;
        }
        std::unique_ptr<CameraFile, FileDeleter> target(raw);
        return gp_camera_file_get(camera_.get(), file.folder.c_str(), file.name.c_str(), GP_FILE_TYPE_NORMAL,
                                  target.get(), context_.get()) >= GP_OK;
    }

private:
    // Adds the files of `folder` first, then descends into its subfolders in the order the camera
    // gives them. The root is depth 0, so folders down to depth 64 are read and deeper ones are
    // skipped without an error.
    bool walk(const std::string &folder, std::vector<CameraFileEntry> &files, int depth)
    {
        if (depth > 64) {
            return true;  // a camera that reports a loop of folders
        }
        ListPtr names = newList();
        if (!names) {
            return false;
        }
        // A folder whose files cannot be listed adds none, but its subfolders are still tried.
        if (gp_camera_folder_list_files(camera_.get(), folder.c_str(), names.get(), context_.get()) >= GP_OK) {
            for (int i = 0; i < gp_list_count(names.get()); ++i) {
                const char *name = nullptr;
                if (gp_list_get_name(names.get(), i, &name) < GP_OK || name == nullptr) {
                    continue;
                }
                CameraFileEntry entry;
                entry.folder = folder;
                entry.name = name;
                // The size is taken only when the driver marks the field as filled in; otherwise
                // the entry is still listed, with size 0 and sizeKnown false.
                CameraFileInfo info {};
                if (gp_camera_file_get_info(camera_.get(), folder.c_str(), name, &info, context_.get()) >= GP_OK &&
                    (info.file.fields & GP_FILE_INFO_SIZE) != 0) {
                    entry.size = info.file.size;
                    entry.sizeKnown = true;
                }
                files.push_back(std::move(entry));
            }
        }
        // The same list is used again for the folder names, so the file names must be cleared
        // first or they would be walked as folders.
        gp_list_reset(names.get());
        if (gp_camera_folder_list_folders(camera_.get(), folder.c_str(), names.get(), context_.get()) < GP_OK) {
            return true;
        }
        std::vector<std::string> subfolders;
        for (int i = 0; i < gp_list_count(names.get()); ++i) {
            const char *name = nullptr;
            if (gp_list_get_name(names.get(), i, &name) >= GP_OK && name != nullptr) {
                subfolders.push_back(joinFolder(folder, name));
            }
        }
        for (const std::string &sub : subfolders) {
            walk(sub, files, depth + 1);
        }
        return true;
    }

    // Declared before camera_ so that it is destroyed after it: members go in reverse order.
    std::shared_ptr<GPContext> context_;
    std::unique_ptr<Camera, CameraDeleter> camera_;
};

}  // namespace

struct Gphoto2Backend::Libraries {
    std::shared_ptr<GPContext> context;
    std::unique_ptr<CameraAbilitiesList, AbilitiesDeleter> abilities;
    std::unique_ptr<GPPortInfoList, PortsDeleter> ports;
};

Gphoto2Backend::Gphoto2Backend() = default;
Gphoto2Backend::~Gphoto2Backend() = default;

// The caller must hold lock_. The tables are built in a local object and stored only when every
// load has succeeded, so a failure frees the partial set, returns null and lets the next call try
// again.
Gphoto2Backend::Libraries *Gphoto2Backend::librariesLocked()
{
    if (libraries_) {
        return libraries_.get();
    }
    auto libraries = std::make_unique<Libraries>();
    GPContext *context = gp_context_new();
    if (context == nullptr) {
        return nullptr;
    }
    libraries->context = std::shared_ptr<GPContext>(context, ContextDeleter());
    CameraAbilitiesList *abilities = nullptr;
    if (gp_abilities_list_new(&abilities) < GP_OK) {
        return nullptr;
    }
    libraries->abilities.reset(abilities);
    if (gp_abilities_list_load(abilities, context) < GP_OK) {
        return nullptr;
    }
    GPPortInfoList *ports = nullptr;
    if (gp_port_info_list_new(&ports) < GP_OK) {
        return nullptr;
    }
    libraries->ports.reset(ports);
    if (gp_port_info_list_load(ports) < GP_OK) {
        return nullptr;
    }
    libraries_ = std::move(libraries);
    return libraries_.get();
}

// Either test is enough: "disk:/media/card" matches by its prefix whatever the model, and the
// model name matches on any port.
bool Gphoto2Backend::isMassStorageEntry(const std::string &model, const std::string &port)
{
    return port.rfind("disk:", 0) == 0 || model == "Mass Storage Camera";
}

void Gphoto2Backend::addDevice(const CameraDeviceEntry &entry)
{
    std::lock_guard<std::mutex> guard(lock_);
    added_.push_back(entry);
}

std::vector<CameraDeviceEntry> Gphoto2Backend::devices()
{
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<CameraDeviceEntry> found;
    // Without the library tables, or when autodetection fails, the added devices are still
    // returned.
    if (Libraries *libraries = librariesLocked()) {
        ListPtr detected = newList();
        if (detected && gp_camera_autodetect(detected.get(), libraries->context.get()) >= GP_OK) {
            for (int i = 0; i < gp_list_count(detected.get()); ++i) {
                const char *model = nullptr;
                const char *port = nullptr;
                // Autodetection stores the model as the name of a list item and the port path as
                // its value.
                if (gp_list_get_name(detected.get(), i, &model) < GP_OK ||
                    gp_list_get_value(detected.get(), i, &port) < GP_OK || model == nullptr || port == nullptr) {
                    continue;
                }
                if (isMassStorageEntry(model, port)) {
                    continue;
                }
                found.push_back({model, model, port});
            }
        }
    }
    // Added devices skip the mass-storage test, so one on a "disk:" port stays in the result.
    found.insert(found.end(), added_.begin(), added_.end());
    return found;
}

std::unique_ptr<CameraDevice> Gphoto2Backend::open(const CameraDeviceEntry &entry)
{
    std::lock_guard<std::mutex> guard(lock_);
    Libraries *libraries = librariesLocked();
    if (libraries == nullptr) {
        return nullptr;
    }
    Camera *raw = nullptr;
    if (gp_camera_new(&raw) < GP_OK) {
        return nullptr;
    }
    // Owned from here on, so each early return below releases the camera.
    std::unique_ptr<Camera, CameraDeleter> camera(raw);
    // A failed lookup gives a negative index, which must be caught before it is used. The driver
    // and the port both have to be set before gp_camera_init(), which connects using them.
    const int modelIndex = gp_abilities_list_lookup_model(libraries->abilities.get(), entry.model.c_str());
    CameraAbilities abilities {};
    if (modelIndex < GP_OK ||
        gp_abilities_list_get_abilities(libraries->abilities.get(), modelIndex, &abilities) < GP_OK ||
        gp_camera_set_abilities(camera.get(), abilities) < GP_OK) {
        return nullptr;
    }
    const int portIndex = gp_port_info_list_lookup_path(libraries->ports.get(), entry.port.c_str());
    GPPortInfo portInfo = nullptr;
    if (portIndex < GP_OK || gp_port_info_list_get_info(libraries->ports.get(), portIndex, &portInfo) < GP_OK ||
        gp_camera_set_port_info(camera.get(), portInfo) < GP_OK) {
        return nullptr;
    }
    if (gp_camera_init(camera.get(), libraries->context.get()) < GP_OK) {
        return nullptr;
    }
    return std::make_unique<Gphoto2Device>(libraries->context, std::move(camera));
}
