/*
 * Builds the file tree of a disc image in memory with libisofs and can list it again. create()
 * starts the disc libraries and makes an empty image, then each addFile() makes the folders it
 * lacks and hangs one source file in the last of them. The state lives in Impl, including the
 * folder used last, which spares files of the same folder the walk from the root. Failures come
 * back as a false or null result with a text in `error`, which must not be null.
 */
#include "share/platform/discimage_impl.h"

#include <functional>
#include <new>

namespace {

// Empty parts are dropped, so "/a//b/" gives "a" and "b", and "" or "/" gives nothing.
std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '/') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

std::string libraryMessage(int code) {
    const char* text = iso_error_to_msg(code);
    return text ? text : "Unknown libisofs error";
}

}  // namespace

// shortcutDir points into the image's tree and is not released by itself. The image is still null
// when create() failed to make one.
DiscImage::Impl::~Impl() {
    if (image) iso_image_unref(image);
}

DiscImage::DiscImage(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

DiscImage::~DiscImage() = default;

std::unique_ptr<DiscImage> DiscImage::create(const std::string& volumeId, std::string* error) {
    if (!discrecorder_init(error)) return nullptr;
    try {
        auto impl = std::make_unique<Impl>();
        int ret = iso_image_new(volumeId.c_str(), &impl->image);
        if (ret < 0) {
            *error = libraryMessage(ret);
            return nullptr;
        }
        // Links stay links on the disc; the planner measured them unfollowed.
        iso_tree_set_follow_symlinks(impl->image, 0);
        impl->volumeId = volumeId;
        return std::unique_ptr<DiscImage>(new DiscImage(std::move(impl)));
    } catch (const std::bad_alloc&) {
        *error = "Out of memory";
        return nullptr;
    }
}

const std::string& DiscImage::volumeId() const { return impl_->volumeId; }

int DiscImage::fileCount() const { return impl_->files; }

bool DiscImage::addFile(const std::string& relativePath, const std::string& sourcePath, std::string* error) {
    Impl& d = *impl_;
    std::vector<std::string> parts = components(relativePath);
    if (parts.empty()) {
        *error = "Empty file name";
        return false;
    }
    const std::string leaf = parts.back();
    parts.pop_back();
    std::string parentPath;
    for (const std::string& p : parts) parentPath += "/" + p;

    IsoDir* dir = nullptr;
    // The pointer is tested as well as the path: a file at the root has the parent path "", which
    // equals the initial shortcutPath before any folder is known. For "2024/May/a.jpg" the parent
    // path is "/2024/May".
    if (d.shortcutDir && parentPath == d.shortcutPath) {
        dir = d.shortcutDir;
    } else {
        dir = iso_image_get_root(d.image);
        for (const std::string& name : parts) {
            IsoNode* node = nullptr;
            int found = iso_dir_get_node(dir, name.c_str(), &node);
            if (found < 0) {
                *error = libraryMessage(found);
                return false;
            }
            if (found == 1) {
                // The cast below is valid only for a folder node, so a file of that name ends the
                // walk.
                if (iso_node_get_type(node) != LIBISO_DIR) {
                    *error = "A file is in the place of folder " + name;
                    return false;
                }
                dir = reinterpret_cast<IsoDir*>(node);
                continue;
            }
            IsoDir* made = nullptr;
            int ret = iso_tree_add_new_dir(dir, name.c_str(), &made);
            if (ret < 0) {
                *error = libraryMessage(ret);
                return false;
            }
            dir = made;
        }
        // Set only after the whole walk succeeded, so path and folder always match; a failed walk
        // leaves the earlier pair in use.
        d.shortcutPath = parentPath;
        d.shortcutDir = dir;
    }

    if (iso_dir_get_node(dir, leaf.c_str(), nullptr) == 1) return true;  // added before: kept once
    // The file's contents are read later, when the image is generated, so the source must stay in
    // place until then.
    int ret = iso_tree_add_new_node(d.image, dir, leaf.c_str(), sourcePath.c_str(), nullptr);
    if (ret < 0) {
        *error = libraryMessage(ret);
        return false;
    }
    ++d.files;
    return true;
}

std::vector<std::string> DiscImage::paths() const {
    std::vector<std::string> out;
    // A std::function so that the lambda can call itself. A folder is listed with a trailing slash
    // ahead of its contents: "May/", then "May/a.jpg". One whose children cannot be read adds
    // nothing below its own name.
    std::function<void(IsoDir*, const std::string&)> walk = [&](IsoDir* dir, const std::string& prefix) {
        IsoDirIter* iter = nullptr;
        if (iso_dir_get_children(dir, &iter) != 1) return;
        IsoNode* node = nullptr;
        while (iso_dir_iter_next(iter, &node) == 1) {
            std::string path = prefix + iso_node_get_name(node);
            if (iso_node_get_type(node) == LIBISO_DIR) {
                out.push_back(path + "/");
                walk(reinterpret_cast<IsoDir*>(node), path + "/");
            } else {
                out.push_back(path);
            }
        }
        iso_dir_iter_free(iter);
    };
    walk(iso_image_get_root(impl_->image), "");
    return out;
}
